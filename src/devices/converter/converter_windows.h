// Start-up window of the HV-04 serial-to-Ethernet converter.
#pragma once

namespace devices::hv {

void ProvideConverterWindows();

}  // namespace devices::hv
