// The interface board and interface unit windows made at start-up and opened from the tree.
#pragma once

namespace devices::yh {
void ProvideInterfaceBoardWindows();
}  // namespace devices::yh
