// Start-up registration of the COM call dialogs.
#include "netui/dialup_windows.h"

#include <QPointer>

#include "app/main/TMainForm.h"
#include "app/main/startup_windows.h"
#include "netui/TfrmDialupConDlg.h"
#include "netui/TfrmDialupDisconDlg.h"
#include "netui/TwndDialupHoldDlg.h"

namespace netui {

// Registers a factory for each call dialog under its class name; the two openers look the windows
// up by the same names, so the strings must match. An opener passes the link name through Tag and
// then runs the dialog modally, returning its result.
void provideDialupWindows() {
  auto& t = app::startupWindows();
  t.provide("TfrmDialupConDlg", [] { return static_cast<QWidget*>(new TfrmDialupConDlg()); });
  t.provide("TfrmDialupDisconDlg", [] { return static_cast<QWidget*>(new TfrmDialupDisconDlg()); });
  t.provide("TwndDialupHoldDlg", [] {
    auto* w = new TwndDialupHoldDlg();
    // The main window keeps the callback and may outlive the dialog. The QPointer turns null when
    // the dialog is deleted, and the question is then answered with kDialupNo.
    QPointer<TwndDialupHoldDlg> hold(w);
    if (app::TMainForm* f = app::mainForm())
      f->askDialupHold = [hold](int seconds) {
        if (!hold) return int(kDialupNo);
        hold->Tag = seconds;
        return hold->exec();
      };
    return static_cast<QWidget*>(w);
  });
}

int AskDialupConnect(const std::string& linkName) {
  auto* dlg = qobject_cast<TfrmDialupConDlg*>(app::startupWindows().window("TfrmDialupConDlg"));
  // The cast also gives null for a window of another class.
  if (!dlg) return kDialupNo;
  // Has to be set before exec, which returns only when the dialog closes.
  dlg->Tag = linkName;
  return dlg->exec();
}

int AskDialupDisconnect(const std::string& linkName) {
  auto* dlg = qobject_cast<TfrmDialupDisconDlg*>(app::startupWindows().window("TfrmDialupDisconDlg"));
  if (!dlg) return kDialupNo;
  dlg->Tag = linkName;
  return dlg->exec();
}

}  // namespace netui
