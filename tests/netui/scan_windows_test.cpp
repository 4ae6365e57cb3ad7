// The scan window in the start-up table: created in its place with its properties dialog, and "Настройка сети
// оборудования" of the main window shows it; the routing-table buttons wait for their commands.
#include <gtest/gtest.h>

#include <QAction>

#include "app/main/TMainForm.h"
#include "app/main/startup_windows.h"
#include "netui/TwndDeviceProp.h"
#include "netui/TwndNetScan.h"
#include "netui/scan_windows.h"

namespace {

TEST(ScanWindows, ProvidedToTheStartupTable) {
  netui::provideScanWindows();
  auto& t = app::startupWindows();
  t.createAll();
  auto* w = qobject_cast<netui::TwndNetScan*>(t.window("TwndNetScan"));
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(t.window("TwndDeviceProp"), static_cast<QWidget*>(w->deviceProp()));
  ASSERT_NE(app::mainForm(), nullptr);
  EXPECT_TRUE(bool(app::mainForm()->showNetScan));
  for (const char* name : {"btnLoad", "btnScanAll", "btnWriteRoutes", "btnReadRoutes", "mniScanNode", "mniDevProp",
                           "mniWriteRoutes", "mniResetErrCounter"})
    EXPECT_NE(w->findChild<QAction*>(QString::fromLatin1(name)), nullptr) << name;

  // Without the routing-table commands their buttons stay disabled, also once a scan enabled them.
  netui::TwndNetScan::setRoutesCommands({}, {});
  EXPECT_FALSE(w->btnWriteRoutes->isEnabled());
  int writes = 0;
  netui::TwndNetScan::setRoutesCommands([&](netui::TwndNetScan&) { ++writes; }, [](netui::TwndNetScan&) {});
  EXPECT_FALSE(w->btnWriteRoutes->isEnabled());  // not before a scan or a load
  w->btnWriteRoutesClick();
  EXPECT_EQ(writes, 1);
  netui::TwndNetScan::setRoutesCommands({}, {});
  t.destroyAll();
}

}  // namespace
