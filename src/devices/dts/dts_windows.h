// Start-up window of the ФНУ-83М pair.
#pragma once

namespace devices::dts {

void ProvideDtsWindows();

}  // namespace devices::dts
