// Start-up places and openers of the service tool windows.
#include "netui/service_tool_windows.h"

#include <QWidget>

#include "app/main/TMainForm.h"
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
  t.provide("TfrmTblHosts", [] { return static_cast<QWidget*>(new TfrmTblHosts()); });
  t.provide("TfrmTblLocalHosts", [] { return static_cast<QWidget*>(new TfrmTblLocalHosts()); });
  t.provide("TfrmPingDevice", [] { return static_cast<QWidget*>(new TfrmPingDevice()); });
  t.provide("TwndFirmware", [] { return static_cast<QWidget*>(new TwndFirmware()); });
  t.provide("TfrmHost_Test", [] { return static_cast<QWidget*>(new TfrmHost_Test()); });
  t.provide("TfrmARP_tab", [] {
    auto* w = new TfrmARP_tab();
    w->pollTimerRunning = [] {
      app::TMainForm* f = app::mainForm();
      return f && f->TimerState && f->TimerState->isActive();
    };
    return static_cast<QWidget*>(w);
  });
  // The two firmware forms of the families: the site controller window opens the first; nothing opens the
  // channel block's own.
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
  if (w->isVisible()) w->close();
  FwTarget t;
  t.address = d.net_address;
  t.deviceType = d.type_code;
  t.hardVersion = d.hw_version;
  t.softVersion = d.sw_version;
  t.port = d.type_code == 16 ? net::kFwPortChannelBlock : net::kFwPortGeneric;
  w->setTarget(t);
  app::packetRouter().FirmwarePort.store(t.port, std::memory_order_release);
  const auto& a = d.net_address;
  w->setWindowTitle(QStringLiteral("Обновление ПО: ") +
                    QString::fromStdString(common::cp1251ToUtf8(common::GetDeviceModelName(d))) + QStringLiteral(" [") +
                    QString::fromStdString(common::cp1251ToUtf8(d.nameText())) + QStringLiteral("] ") +
                    QStringLiteral("%1.%2.%3.%4").arg(a[0]).arg(a[1]).arg(a[2]).arg(a[3]));
  w->show();
}

}  // namespace netui
