// Start-up places and openers of the service tool windows.
#include "netui/service_tool_windows.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "app/main/TMainForm.h"
#include "app/main/device_window_opener.h"
#include "app/profile/profile_load_steps.h"
#include "app/main/startup_windows.h"
#include "app/session/packet_routing.h"
#include "common/DeviceRecord.h"
#include "common/cp1251.h"
#include "common/device_names.h"
#include "netui/TYW_wndFirmware.h"
#include "netui/TZT_wndFirmware.h"
#include "netui/TfrmHost_Test.h"
#include "netui/TfrmPingDevice.h"
#include "netui/TwndFirmware.h"
#include "netui/host_table_windows.h"

namespace netui {
namespace {

template <class W>
W* windowOf(const char* className) {
  return qobject_cast<W*>(app::startupWindows().window(className));
}

void showOrRaise(QWidget* w) {
  if (!w) return;
  if (w->isVisible()) {
    if (w->isMinimized()) w->showNormal();
    w->raise();
    w->activateWindow();
  } else {
    w->show();
  }
}

}  // namespace

void ProvideServiceToolWindows() {
  auto& t = app::startupWindows();
  // Each window, once created, fills the main window's hook of the command that opens it (the main window is
  // created first) and so enables that command.
  auto hook = [](auto fill) {
    if (app::TMainForm* f = app::mainForm()) {
      fill(*f);
      f->updateWidgets();
    }
  };
  t.provide("TfrmTblHosts", [hook] {
    auto* w = new TfrmTblHosts();
    hook([](app::TMainForm& f) { f.showRemoteHosts = ShowRemoteHostTable; });
    return static_cast<QWidget*>(w);
  });
  t.provide("TfrmTblLocalHosts", [hook] {
    auto* w = new TfrmTblLocalHosts();
    hook([](app::TMainForm& f) { f.showLocalHosts = ShowLocalHostTable; });
    return static_cast<QWidget*>(w);
  });
  t.provide("TfrmPingDevice", [hook] {
    auto* w = new TfrmPingDevice();
    // The ping window names and pings a device of the profile: it closes with it.
    QPointer<QWidget> ping(w);
    app::addProfileLeaveStep([ping] { app::closeWindowAndDialogs(ping); });
    hook([](app::TMainForm& f) {
      f.showPingWindow = [](const app::DeviceCommandRequest& r) { ShowPingDevice(std::uint32_t(r.deviceIndex)); };
    });
    return static_cast<QWidget*>(w);
  });
  t.provide("TwndFirmware", [hook] {
    auto* w = new TwndFirmware();
    // An upload to a device of the profile ends, said, before the profile's session closes.
    QPointer<TwndFirmware> fw(w);
    app::addProfileLeaveStep([fw] {
      if (!fw) return;
      fw->endUpload(QStringLiteral("профиль закрыт"));
      app::closeWindowAndDialogs(fw);
    });
    hook([](app::TMainForm& f) {
      f.showFirmwareUpgrade = [](const app::DeviceCommandRequest& r) { ShowFirmwareUpgrade(r.device); };
    });
    return static_cast<QWidget*>(w);
  });
  t.provide("TfrmHost_Test", [hook] {
    auto* w = new TfrmHost_Test();
    hook([](app::TMainForm& f) { f.showHostTest = ShowHostTest; });
    return static_cast<QWidget*>(w);
  });
  t.provide("TfrmARP_tab", [hook] {
    auto* w = new TfrmARP_tab();
    w->pollTimerRunning = [] {
      app::TMainForm* f = app::mainForm();
      return f && f->TimerState && f->TimerState->isActive();
    };
    hook([](app::TMainForm& f) { f.showArpTable = ShowArpTable; });
    return static_cast<QWidget*>(w);
  });
  // The two firmware forms of the families: the site controller window's "Обновление ПО..." shows the first
  // modally and hands it its 'p' replies; the channel block uploads through TwndFirmware (port 11268), so
  // nothing opens the second.
  t.provide("TZT_wndFirmware", [] { return static_cast<QWidget*>(new TZT_wndFirmware()); }, 190);
  t.provide("TYW_wndFirmware", [] { return static_cast<QWidget*>(new TYW_wndFirmware()); }, 191);
}

void ShowRemoteHostTable() { showOrRaise(app::startupWindows().window("TfrmTblHosts")); }
void ShowLocalHostTable() { showOrRaise(app::startupWindows().window("TfrmTblLocalHosts")); }
void ShowArpTable() { showOrRaise(app::startupWindows().window("TfrmARP_tab")); }
void ShowHostTest() { showOrRaise(app::startupWindows().window("TfrmHost_Test")); }

void ShowPingDevice(std::uint32_t deviceIndex) {
  if (auto* w = windowOf<TfrmPingDevice>("TfrmPingDevice")) w->openForDevice(deviceIndex);
}

void ShowFirmwareUpgrade(const common::DeviceRecord& d) {
  auto* w = windowOf<TwndFirmware>("TwndFirmware");
  if (!w) return;
  FwTarget t;
  t.address = d.net_address;
  t.deviceType = d.type_code;
  t.hardVersion = d.hw_version;
  t.softVersion = d.sw_version;
  t.port = d.type_code == 16 ? net::kFwPortChannelBlock : net::kFwPortGeneric;
  const auto& a = d.net_address;
  const QString caption = QStringLiteral("Обновление ПО: ") +
                          QString::fromStdString(common::cp1251ToUtf8(common::GetDeviceModelName(d))) +
                          QStringLiteral(" [") + QString::fromStdString(common::cp1251ToUtf8(d.nameText())) +
                          QStringLiteral("] ") + QStringLiteral("%1.%2.%3.%4").arg(a[0]).arg(a[1]).arg(a[2]).arg(a[3]);
  // A running upload keeps the window and its port (the same device comes to the front, another is refused).
  if (w->uploading()) {
    w->openFor(t, caption, true);
    return;
  }
  app::packetRouter().FirmwarePort.store(t.port, std::memory_order_release);
  w->openFor(t, caption, true);
}

}  // namespace netui
