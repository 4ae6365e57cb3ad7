// Makes the channel block's window known to the program: its place in the start-up table and its opener in
// the device tree's registry (type 16).
#pragma once

#include "devices/line_rack/TYQ47_MainForm.h"

namespace devices::yw {

class TYW_wndMain;
class TYW_wndConfig;
class TYW_wndYW065_State;

// Call before the windows are created (start-up).
void RegisterChannelBlockWindows();
// The created window, or null before start-up made it.
TYW_wndMain* channelBlockWindow();
// Creates the configuration editor, the set transfer window and the DSL unit state window for the main
// window and sets its hooks.
void AttachConfigEditor(TYW_wndMain& main);
// "Загрузка ПО": the program's firmware window TwndFirmware (from the start-up table) on the block's port,
// with the caption the main window gives and the replies of that port routed to it.
void AttachFirmwareUpload(TYW_wndMain& main);
// The DSL module's button of a block of software 1.22 or later: the line terminal window (another family's,
// when registered) opened on the block's address, the block heading its line path.
void AttachLineTerminal(TYW_wndMain& main);
TYW_wndConfig* channelBlockConfigEditor();
TYW_wndYW065_State* channelBlockDslState();
// The DSL unit state window of a rack slot holding a channel block of software 1.22 or later: made with the
// rack as owner and filled from the slot's data at every reply (address, slot, status, type, versions, the
// five state bytes and the option bits of byte 24). A slot window keeps the slot's own address.
devices::rack::TYQ47_MainForm::ChannelUnitWindow YwRackChannelUnitWindow();

}  // namespace devices::yw
