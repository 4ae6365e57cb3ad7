// The settings window and its dialogs in the start-up window table, and the main window's "Настройка..."
// pointed at it.
#pragma once

#include <functional>

class QWidget;

namespace netui {

// Provides TwndConnections (with TdlgAdapterInfo, TdlgLinksSelect, TdlgEthFind, TfrmTuneEthDev and TwndRHost)
// to the start-up table; call before the windows are created.
void provideSettingsWindows();

// What the dispatcher-settings page opens (the program's assembly fills it; unset, the page stays disabled).
std::function<void(QWidget* page)>& dsSettingsPageHook();

}  // namespace netui
