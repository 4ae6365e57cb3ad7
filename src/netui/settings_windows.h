// The settings window and its dialogs in the start-up window table, and the main window's "Настройка..."
// pointed at it.
#pragma once

namespace netui {

// Provides TwndConnections (with TdlgAdapterInfo, TdlgLinksSelect, TdlgEthFind, TfrmTuneEthDev and TwndRHost)
// to the start-up table; call before the windows are created.
void provideSettingsWindows();

}  // namespace netui
