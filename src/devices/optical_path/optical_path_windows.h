// Start-up window of the optical path family.
#pragma once

namespace devices::jupath {

void ProvideOpticalPathWindows();

}  // namespace devices::jupath
