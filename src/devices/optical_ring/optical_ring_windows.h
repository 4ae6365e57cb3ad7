// The optical ring terminal family's start-up window and its entry in the tree's opener.
#pragma once

namespace devices::ring {

// Provides Tfrm_JU21 (with its statistics window) to the start-up window table.
void ProvideOpticalRingWindows();

}  // namespace devices::ring
