// Registration of the channel block's window.
#include "devices/channel_block/channel_block_windows.h"

#include <QPointer>

#include "app/main/device_window_opener.h"
#include "app/main/startup_windows.h"
#include "devices/channel_block/TYW_wndMain.h"

namespace devices::yw {

namespace {
QPointer<TYW_wndMain> g_main;
constexpr int kPosition = 100;  // the channel block family's place in the start-up order
}  // namespace

TYW_wndMain* channelBlockWindow() { return g_main.data(); }

void RegisterChannelBlockWindows() {
  app::startupWindows().provide("TYW_wndMain", [] {
    auto* w = new TYW_wndMain();
    g_main = w;
    // A DSL unit of software 1.22 or later opens the line terminal window when that family is registered.
    w->hooks.openLineTerminal = [](const common::Addr4& address) {
      if (!app::familyWindows().has(app::FamilyWindow::TYQ47_MainForm)) return false;
      common::DeviceRecord unit{};
      unit.net_address = address;
      unit.type_code = 14;
      app::OpenRequest r;
      r.device = &unit;
      r.choice = app::chooseDeviceWindow(unit);
      return app::familyWindows().open(r).outcome == app::OpenOutcome::Opened;
    };
    app::familyWindows().set(app::FamilyWindow::TYW_wndMain, [](const app::OpenRequest& r) {
      if (g_main && r.device) g_main->openFromTree(*r.device, r.index);
    });
    return static_cast<QWidget*>(w);
  }, kPosition);
}

}  // namespace devices::yw
