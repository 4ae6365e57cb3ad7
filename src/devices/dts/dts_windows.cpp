// The ФНУ-83М window is created once at start-up and opened from the tree for device type 11, with the
// station's (.1) and the remote unit's (.2) addresses the opener chose.
#include "devices/dts/dts_windows.h"

#include <QPointer>

#include "app/main/device_window_opener.h"
#include "app/main/startup_windows.h"
#include "devices/dts/TFNU83M_wndMain.h"

namespace devices::dts {

void ProvideDtsWindows() {
  app::startupWindows().provide("TFNU83M_wndMain", [] {
    auto* w = new TFNU83M_wndMain();
    w->registerForPackets("TFNU83M_wndMain");
    QPointer<TFNU83M_wndMain> window(w);
    app::familyWindows().set(app::FamilyWindow::TFNU83M_wndMain, [window](const app::OpenRequest& r) {
      if (!window || !r.device) return;
      // Another pair: what runs with the one shown ends (or the operator keeps its edited configuration) before
      // the unit addresses change, so that a refusal leaves the window whole on its pair.
      if (window->isVisible() && window->DeviceAddress() != r.device->net_address && !window->leaveDevice(*r.device)) {
        window->raise();
        window->activateWindow();
        return;
      }
      common::Addr4 st = r.device->net_address, rm = r.device->net_address;
      st[3] = 1;
      rm[3] = 2;
      window->setUnitAddresses(r.choice.stationAddress.value_or(st), r.choice.remoteAddress.value_or(rm));
      window->openForDevice(*r.device);
    });
    return static_cast<QWidget*>(w);
  });
}

}  // namespace devices::dts
