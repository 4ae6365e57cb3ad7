// Start-up window of the polling controller ЯА-09, and the dispatcher's transfer pair it drives.
#pragma once

namespace devices::ja {

void ProvidePollingControllerWindows();
// "Диспетчерская связь" opens the dispatcher's console window of the controller, modally.
void InstallJaDispatcherWindow();

}  // namespace devices::ja
