// Registration of the channel block's window.
#include "devices/channel_block/channel_block_windows.h"

#include <QPointer>
#include <algorithm>
#include <span>

#include "app/main/device_window_opener.h"
#include "app/main/startup_windows.h"
#include "app/session/device_binding.h"
#include "app/session/packet_routing.h"
#include "app/session/window_placement.h"
#include "devices/channel_block/TYW_wndConfig.h"
#include "devices/channel_block/TYW_wndMain.h"
#include "devices/channel_block/TYW_wndRxTxCfg.h"
#include "devices/channel_block/TYW_wndYW065_State.h"
#include "netui/TwndFirmware.h"

namespace devices::yw {

namespace {
QPointer<TYW_wndMain> g_main;
QPointer<TYW_wndConfig> g_config;
QPointer<TYW_wndYW065_State> g_dslState;
constexpr int kPosition = 100;  // the channel block family's place in the start-up order
}  // namespace

TYW_wndMain* channelBlockWindow() { return g_main.data(); }
TYW_wndConfig* channelBlockConfigEditor() { return g_config.data(); }
TYW_wndYW065_State* channelBlockDslState() { return g_dslState.data(); }

void AttachConfigEditor(TYW_wndMain& w) {
  auto* transfer = new TYW_wndRxTxCfg(w);
  auto* editor = new TYW_wndConfig(w, *transfer);
  // The editor and the DSL unit state window call into their block window from their timers, so they go with
  // it at once: a deferred delete would leave a timer tick between the two that reads a destroyed window.
  QObject::connect(&w, &QObject::destroyed, editor, [editor] { delete editor; });
  g_config = editor;
  w.hooks.openConfigEditor = [editor, &w] {
    // The editor stays above its block window, also while the transfer window of the block is up.
    app::showAboveOwner(*editor, w);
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
  // The DSL unit state window of a block below software 1.22, opened from the main window's module button.
  auto* state = new TYW_wndYW065_State();
  QObject::connect(&w, &QObject::destroyed, state, [state] { delete state; });
  g_dslState = state;
  TYW_wndMain* main = &w;
  w.hooks.openDslUnitState = [state, main](int position, std::uint16_t sw) {
    const int tag = std::clamp(position, 0, 2);
    state->setProperty("Tag", tag);
    state->unitRecord = [main, tag] { return std::span<const std::uint8_t>(main->config().dslUnits[std::size_t(tag)]); };
    state->addressAtShow = [main] { return main->DeviceAddress(); };
    state->presence = main->optionBits;
    state->software = sw;
    state->variant = main->blockList().variant;
    // The window stays up beside its block window without being its child: it talks to the block through a
    // binding taken from the block window's, so that it closes as soon as the block window turns to another
    // block or the profile's session closes.
    app::bindings().bindChild(state, main->binding());
    if (state->isVisible()) {
      state->raise();
      return;
    }
    state->show();
    state->raise();
  };
  w.hooks.dslUnitStateReply = [state](Payload p) {
    if (state->isVisible()) state->takeReply(p);
  };
}

namespace {
netui::TwndFirmware* firmwareWindow() {
  return qobject_cast<netui::TwndFirmware*>(app::startupWindows().window("TwndFirmware"));
}
}  // namespace

void AttachFirmwareUpload(TYW_wndMain& w) {
  // The firmware window comes later in the start-up order: it is looked up when the command runs.
  QPointer<TYW_wndMain> owner(&w);
  w.hooks.openFirmwareUpload = [owner](const common::Addr4& a, std::uint16_t type, std::uint16_t hw, std::uint16_t sw,
                                  std::uint16_t port, const QString& caption) {
    netui::TwndFirmware* fw = firmwareWindow();
    if (!fw) return;
    netui::FwTarget t;
    t.address = a;
    t.deviceType = type;
    t.hardVersion = hw;
    t.softVersion = sw;
    t.port = port;
    // A running upload keeps the window and its port (the same block comes to the front, another is refused).
    if (fw->uploading()) {
      if (fw->openFor(t, caption, true) && owner) fw->followOwner(owner->binding());
      return;
    }
    // The block's own window listens on the same port: the routing hands its replies to the firmware window.
    app::packetRouter().FirmwarePort.store(port, std::memory_order_release);
    fw->openFor(t, caption, true);
    if (owner) fw->followOwner(owner->binding());
  };
  w.hooks.firmwareUploadVisible = [] {
    netui::TwndFirmware* fw = firmwareWindow();
    return fw && fw->isVisible();
  };
  // A running upload is not cut here: the open that follows brings it to the front or refuses the block.
  w.hooks.closeFirmwareUpload = [] {
    if (netui::TwndFirmware* fw = firmwareWindow(); fw && !fw->uploading()) fw->close();
  };
}

void AttachLineTerminal(TYW_wndMain& w) {
  w.hooks.openLineTerminal = [](const common::Addr4& address) {
    if (!app::familyWindows().has(app::FamilyWindow::TYQ47_MainForm)) return false;
    common::DeviceRecord unit{};
    unit.net_address = address;
    unit.type_code = 14;
    app::OpenRequest r;
    r.device = &unit;
    r.choice = app::chooseDeviceWindow(unit);
    return app::familyWindows().open(r).outcome == app::OpenOutcome::Opened;
  };
}

devices::rack::TYQ47_MainForm::ChannelUnitWindow YwRackChannelUnitWindow() {
  return {[](QWidget* owner) -> app::TNetDevice* { return new TYW_wndYW065_State(owner); },
          [](app::TNetDevice& w, int slot, const devices::rack::UnitInfo& info) {
            auto* s = qobject_cast<TYW_wndYW065_State*>(&w);
            if (!s) return;
            s->setDeviceAddress(info.address());
            s->slot = slot;
            s->slotStatus = info.status();
            s->deviceType = std::uint8_t(info.type());
            s->hardware = std::uint16_t(info.at(14) << 8 | info.at(15));
            s->software = std::uint16_t(info.version());
            s->slotBytes = info.state();
            s->presence = info.at(24);
            if (s->isVisible()) s->RefreshView();
          }};
}

void RegisterChannelBlockWindows() {
  app::startupWindows().provide("TYW_wndMain", [] {
    auto* w = new TYW_wndMain();
    g_main = w;
    AttachConfigEditor(*w);
    AttachFirmwareUpload(*w);
    AttachLineTerminal(*w);
    app::familyWindows().set(app::FamilyWindow::TYW_wndMain, [](const app::OpenRequest& r) {
      if (g_main && r.device) g_main->openFromTree(*r.device, r.index);
    });
    return static_cast<QWidget*>(w);
  }, kPosition);
}

}  // namespace devices::yw
