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
#include "netui/TwndWiznetProp.h"
#include "netui/Twnd_rsh.h"
#include "netui/TwndNmFs.h"

namespace netui {


// Registers four window factories. The shell and file browser factories also fill a hook on the
// main form, so a tree command reaches the window already created, while the other two only create
// theirs. Without a main form the windows are still made, but no hook is set.
void ProvideServiceWindows() {
  auto& table = app::startupWindows();
  table.provide("Twnd_rsh", [] {
    auto* w = new Twnd_rsh();
    // The hook outlives this factory call; QPointer turns null when the window is destroyed, and
    // the command then does nothing.
    QPointer<Twnd_rsh> shell(w);
    if (app::TMainForm* f = app::mainForm()) {
      f->showShell = [shell](const app::DeviceCommandRequest& r) {
        if (!shell) return;
        // Set before openFor, so the router already has the shell's port when the window opens for
        // the device.
        app::packetRouter().RemoteShellPort = net::kRemoteShellPort;
        shell->openFor(r.device);
      };
      f->updateWidgets();
    }
    return static_cast<QWidget*>(w);
  });
  table.provide("TfrmNMfftp", [] { return static_cast<QWidget*>(new TfrmNMfftp()); });
  table.provide("TwndWiznetProp", [] { return static_cast<QWidget*>(new TwndWiznetProp()); });
  table.provide("TwndNmFs", [] {
    auto* w = new TwndNmFs();
    QPointer<TwndNmFs> fs(w);
    if (app::TMainForm* f = app::mainForm()) {
      f->showFileSystem = [fs](const app::DeviceCommandRequest& r) {
        if (!fs) return;
        fs->setWindowTitle(r.caption);
        fs->openForDevice(r.device);
      };
      f->updateWidgets();
    }
    return static_cast<QWidget*>(w);
  });
}

}  // namespace netui
