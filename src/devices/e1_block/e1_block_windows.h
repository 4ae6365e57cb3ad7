// The 16-stream E1 block family's start-up window and its entry in the tree's opener.
#pragma once

namespace devices::qy51 {

// Provides Tfrm_QY51 (with its statistics window and date/time dialog) to the start-up window table.
void ProvideE1BlockWindows();

}  // namespace devices::qy51
