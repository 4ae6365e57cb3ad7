// The HV-04 converter window: one instance, opened from the tree for type 28.
#include "devices/converter/converter_windows.h"

#include <QPointer>

#include "app/main/device_window_opener.h"
#include "app/main/startup_windows.h"
#include "devices/converter/Tfrm_HV_Main.h"

namespace devices::hv {

void ProvideConverterWindows() {
  app::startupWindows().provide("Tfrm_HV_Main", [] {
    auto* w = new Tfrm_HV_Main();
    w->registerForPackets("Tfrm_HV_Main");
    QPointer<Tfrm_HV_Main> window(w);
    app::familyWindows().set(app::FamilyWindow::Tfrm_HV_Main, [window](const app::OpenRequest& r) {
      if (window && r.device) window->openForDevice(*r.device);
    });
    return static_cast<QWidget*>(w);
  });
}

}  // namespace devices::hv
