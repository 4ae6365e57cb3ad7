// Factories of the remote shell, the transfer progress window and the file browser; the tree's commands.
#include "netui/service_windows.h"

#include <QPointer>
#include <mutex>

#include "app/main/TMainForm.h"
#include "app/main/startup_windows.h"
#include "app/session/packet_routing.h"
#include "common/cp1251.h"
#include "common/device_names.h"
#include "net/remote_shell_codec.h"
#include "netui/TfrmNMfftp.h"
#include "netui/Twnd_rsh.h"
#include "netui/TwndNmFs.h"

namespace netui {

namespace {

// A copy of the device record of a tree node id, taken under the poll-table lock.
bool deviceOf(std::uint16_t nodeId, app::DeviceRecord& out) {
  auto& t = app::deviceTables();
  std::lock_guard<std::mutex> g(t.PollLock);
  const app::DeviceRecord* rec = t.device(t.FindDeviceIndexById(nodeId));
  if (!rec) return false;
  out = *rec;
  return true;
}

}  // namespace

void ProvideServiceWindows() {
  auto& table = app::startupWindows();
  table.provide("Twnd_rsh", [] {
    auto* w = new Twnd_rsh();
    QPointer<Twnd_rsh> shell(w);
    if (app::TMainForm* f = app::mainForm())
      f->showRemoteShell = [shell](std::uint16_t nodeId) {
        app::DeviceRecord rec;
        if (!shell || !deviceOf(nodeId, rec)) return;
        app::packetRouter().RemoteShellPort = net::kRemoteShellPort;
        shell->openFor(rec);
      };
    return static_cast<QWidget*>(w);
  });
  table.provide("TfrmNMfftp", [] { return static_cast<QWidget*>(new TfrmNMfftp()); });
  table.provide("TwndNmFs", [] {
    auto* w = new TwndNmFs();
    QPointer<TwndNmFs> fs(w);
    if (app::TMainForm* f = app::mainForm())
      f->showFileSystem = [fs](std::uint16_t nodeId) {
        app::DeviceRecord rec;
        if (!fs || !deviceOf(nodeId, rec)) return;
        const auto& a = rec.net_address;
        fs->setWindowTitle(QStringLiteral("Файловая система: %1 [%2] %3.%4.%5.%6")
                               .arg(QString::fromStdString(common::cp1251ToUtf8(common::GetDeviceModelName(rec))),
                                    QString::fromStdString(common::cp1251ToUtf8(rec.nameText())))
                               .arg(a[0]).arg(a[1]).arg(a[2]).arg(a[3]));
        fs->openForDevice(rec);
      };
    return static_cast<QWidget*>(w);
  });
}

}  // namespace netui
