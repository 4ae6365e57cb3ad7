// The settings window in the start-up table: created after the main window with its dialogs in their own
// places, and "Настройка..." shows it.
#include <gtest/gtest.h>

#include "app/main/TMainForm.h"
#include "app/main/startup_windows.h"
#include "netui/TdlgLinksSelect.h"
#include "netui/TwndConnections.h"
#include "netui/TwndRHost.h"
#include "netui/settings_windows.h"

namespace {

TEST(SettingsWindows, ProvidedToTheStartupTable) {
  netui::provideSettingsWindows();
  auto& t = app::startupWindows();
  t.createAll();
  auto* w = qobject_cast<netui::TwndConnections*>(t.window("TwndConnections"));
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(t.window("TwndRHost"), w->rhostDialog());
  EXPECT_EQ(t.window("TdlgLinksSelect"), static_cast<QWidget*>(w->linksDialog()));
  EXPECT_EQ(w->objectName(), QStringLiteral("wndConnections"));
  ASSERT_NE(app::mainForm(), nullptr);
  EXPECT_TRUE(bool(app::mainForm()->showSettingsWindow));
  t.destroyAll();
}

}  // namespace
