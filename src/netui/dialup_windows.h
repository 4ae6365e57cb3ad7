// The COM call dialogs in the start-up window table (TfrmDialupConDlg, TfrmDialupDisconDlg,
// TwndDialupHoldDlg), the main window's hold question pointed at the hold window, and the openers that the
// device windows use.
#pragma once

#include <string>

namespace netui {

void provideDialupWindows();

// Shows the call dialog for the COM connection with this link name; its modal result (1 up, 2 failed,
// 7 declined). 7 when the dialog is not there.
int AskDialupConnect(const std::string& linkName);
// Shows the hang-up dialog; 1 when the line is free again, 7 otherwise.
int AskDialupDisconnect(const std::string& linkName);

}  // namespace netui
