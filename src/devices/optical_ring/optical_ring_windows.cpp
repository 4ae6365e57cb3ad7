// Start-up window of the optical ring terminal family.
#include "devices/optical_ring/optical_ring_windows.h"

#include <QPointer>

#include "app/main/device_window_opener.h"
#include "app/main/startup_windows.h"
#include "devices/optical_ring/Tfrm_JU21.h"
#include "devices/optical_ring/Tfrm_JU21_CONF.h"

namespace devices::ring {

// Only registers a factory; the window is created when the factory runs.
void ProvideOpticalRingWindows() {
  app::startupWindows().provide("Tfrm_JU21", [] {
    auto* w = new Tfrm_JU21();
    w->registerForPackets("Tfrm_JU21");
    // Becomes null when the window is destroyed, so the opener stored below then does nothing
    // instead of using a dangling pointer.
    QPointer<Tfrm_JU21> terminal(w);
    app::familyWindows().set(app::FamilyWindow::Tfrm_JU21, [terminal](const app::OpenRequest& r) {
      if (terminal && r.device) terminal->openFromTree(*r.device);
    });
    ProvideRingConfigEditors();
    return static_cast<QWidget*>(w);
  });
}

}  // namespace devices::ring
