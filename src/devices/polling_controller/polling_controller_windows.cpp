// The tuning window is created once at start-up and opened from the tree for device type 13; its write and
// read windows also carry the dispatcher's settings image.
#include "devices/polling_controller/polling_controller_windows.h"

#include <QPointer>

#include "app/main/device_window_opener.h"
#include "app/main/startup_windows.h"
#include "devices/common/device_send.h"
#include "devices/polling_controller/TwndJAtune.h"
#include "devices/polling_controller/ja_journal_windows.h"
#include "dispatch/windows/TwndJADs.h"

namespace devices::ja {

void InstallJaDispatcherWindow() {
  setJaDispatcherWindowHook([](QWidget*) { jaRunModal(dispatch::jaDsWindow()); });
}

void ProvidePollingControllerWindows() {
  InstallJaDispatcherWindow();
  app::startupWindows().provide("TwndJAtune", [] {
    auto* w = new TwndJAtune();
    w->registerForPackets("TwndJAtune");
    QPointer<TwndJAtune> window(w);
    // The day view takes the acknowledgement answers straight from the receive thread.
    auto* day = new Tfrm_JA_Show_log(w);
    day->registerForPackets("Tfrm_JA_Show_log");
    auto* log = new Tfrm_JA_Event_log(*w, *day, w);
    QPointer<Tfrm_JA_Event_log> browser(log);
    setJaJournalWindowHook([browser](QWidget*) { return browser ? browser->run() : int(kJaNoAnswer); });
    app::familyWindows().set(app::FamilyWindow::TwndJAtune, [window](const app::OpenRequest& r) {
      if (window && r.device) window->openForDevice(*r.device);
    });
    installJaDispatcherTransferHooks(
        [window](const std::vector<std::uint8_t>& q) {
          if (window) devices::sendToDevice(window, window->DeviceAddress(), kJaServicePort, q);
        },
        [window](JaPutConf& m) {
          if (window) window->runPut(m);
        },
        [window](JaGetConf& m) {
          if (window) window->runGet(m);
        });
    return static_cast<QWidget*>(w);
  });
}

}  // namespace devices::ja
