// Registration of the channel block's window.
#include "devices/channel_block/channel_block_windows.h"

#include <QPointer>

#include "app/main/device_window_opener.h"
#include "app/main/startup_windows.h"
#include "devices/channel_block/TYW_wndConfig.h"
#include "devices/channel_block/TYW_wndMain.h"
#include "devices/channel_block/TYW_wndRxTxCfg.h"

namespace devices::yw {

namespace {
QPointer<TYW_wndMain> g_main;
QPointer<TYW_wndConfig> g_config;
constexpr int kPosition = 100;  // the channel block family's place in the start-up order
}  // namespace

TYW_wndMain* channelBlockWindow() { return g_main.data(); }
TYW_wndConfig* channelBlockConfigEditor() { return g_config.data(); }

void AttachConfigEditor(TYW_wndMain& w) {
  auto* transfer = new TYW_wndRxTxCfg(w);
  auto* editor = new TYW_wndConfig(w, *transfer);
  QObject::connect(&w, &QObject::destroyed, editor, &QObject::deleteLater);
  g_config = editor;
  w.hooks.openConfigEditor = [editor] {
    editor->show();
    editor->raise();
  };
  w.hooks.closeConfigEditor = [editor] {
    if (editor->isVisible()) editor->close();
  };
  w.hooks.raiseConfigEditor = [editor] {
    if (editor->isVisible()) editor->raise();
  };
  w.hooks.startConfigAutoRead = [editor] { editor->tmrCallRxTxCfg->start(); };
  w.hooks.rxTxCfgVisible = [transfer] { return transfer->isVisible(); };
  w.hooks.rxTxCfgReply = [transfer](Payload p) { transfer->HandlePacket(p); };
  w.hooks.rxTxCfgRelease = [transfer] {
    if (transfer->isVisible()) transfer->close();
  };
}

void RegisterChannelBlockWindows() {
  app::startupWindows().provide("TYW_wndMain", [] {
    auto* w = new TYW_wndMain();
    g_main = w;
    AttachConfigEditor(*w);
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
