// The network scan window and its device properties dialog in the start-up window table, and the main
// window's "Настройка сети оборудования" pointed at it.
#pragma once

namespace netui {

// Provides TwndNetScan and TwndDeviceProp; call before the windows are created.
void provideScanWindows();

// After a save-and-close of the scan window: MainForm/Caption of the settings file, then the profile's tables
// reloaded through the profile load's steps with the session closed and opened again (the scanner has stopped
// by then, so no link or queue is taken from under it).
void reloadProfileAfterScan();

}  // namespace netui
