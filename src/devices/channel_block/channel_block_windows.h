// Makes the channel block's window known to the program: its place in the start-up table and its opener in
// the device tree's registry (type 16).
#pragma once

namespace devices::yw {

class TYW_wndMain;

// Call before the windows are created (start-up).
void RegisterChannelBlockWindows();
// The created window, or null before start-up made it.
TYW_wndMain* channelBlockWindow();

}  // namespace devices::yw
