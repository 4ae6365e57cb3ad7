// The line rack family's start-up window and its entry in the tree's opener.
#pragma once

namespace devices::rack {

// Provides TYQ47_MainForm to the start-up window table (before start-up): it registers for the rack's
// packets, opens from the tree (type 14), and gives the firmware window the rack's send.
void ProvideLineRackWindows();

}  // namespace devices::rack
