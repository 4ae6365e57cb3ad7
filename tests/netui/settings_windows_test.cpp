// The settings window in the start-up table: created after the main window with its dialogs in their own
// places, and "Настройка..." shows it.
#include <gtest/gtest.h>

#include "app/main/TMainForm.h"
#include "app/main/startup_windows.h"
#include "netui/TdlgLinksSelect.h"
#include "netui/TwndConnections.h"
#include "netui/TwndRHost.h"
#include "netui/settings_windows.h"
#include "netui/Tfrm_comm_tune.h"
#include "netui/TfrmCommEditHost.h"
#include "netui/TfrmDialupConDlg.h"
#include "netui/TwndDialupHoldDlg.h"
#include "netui/dialup_windows.h"

namespace {

// Registration comes before createAll, which is what puts the settings window and its dialogs into
// the table. Lookups then go by class name.
TEST(SettingsWindows, ProvidedToTheStartupTable) {
  netui::provideSettingsWindows();
  auto& t = app::startupWindows();
  t.createAll();
  // The cast yields null both for a missing window and for one of another class, so a single check
  // covers both before w is used.
  auto* w = qobject_cast<netui::TwndConnections*>(t.window("TwndConnections"));
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(t.window("TwndRHost"), w->rhostDialog());
  EXPECT_EQ(t.window("TdlgLinksSelect"), static_cast<QWidget*>(w->linksDialog()));
  EXPECT_EQ(w->objectName(), QStringLiteral("wndConnections"));
  ASSERT_NE(app::mainForm(), nullptr);
  // Only the presence of the callback is checked; it is not called here.
  EXPECT_TRUE(bool(app::mainForm()->showSettingsWindow));
  t.destroyAll();
}

TEST(SettingsWindows, TheCOMDialogsTakeTheirPlaces) {
  netui::provideSettingsWindows();
  // Both providers run before the one createAll, so the dial-up dialogs and the settings window
  // exist together and can be linked.
  netui::provideDialupWindows();
  auto& t = app::startupWindows();
  t.createAll();
  auto* w = qobject_cast<netui::TwndConnections*>(t.window("TwndConnections"));
  ASSERT_NE(w, nullptr);
  // The tuning dialog must be a child of the settings window itself; the other dialogs are only
  // checked for presence and, mostly, for type.
  EXPECT_EQ(qobject_cast<netui::Tfrm_comm_tune*>(t.window("Tfrm_comm_tune"))->parent(), w);
  EXPECT_NE(qobject_cast<netui::TfrmCommEditHost*>(t.window("TfrmCommEditHost")), nullptr);
  EXPECT_NE(qobject_cast<netui::TfrmDialupConDlg*>(t.window("TfrmDialupConDlg")), nullptr);
  EXPECT_NE(t.window("TfrmDialupDisconDlg"), nullptr);
  EXPECT_NE(qobject_cast<netui::TwndDialupHoldDlg*>(t.window("TwndDialupHoldDlg")), nullptr);
  EXPECT_TRUE(bool(w->hooks().addCom));
  EXPECT_TRUE(bool(w->hooks().fillComPage));
  ASSERT_NE(app::mainForm(), nullptr);
  EXPECT_TRUE(bool(app::mainForm()->askDialupHold));
  t.destroyAll();
}

}  // namespace
