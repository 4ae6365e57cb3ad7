// Start-up window of the polling controller ЯА-09, and the dispatcher's transfer pair it drives.
#pragma once

namespace devices::ja {

void ProvidePollingControllerWindows();

}  // namespace devices::ja
