// Start-up window of the optical path family.
#include "devices/optical_path/optical_path_windows.h"

#include <QPointer>

#include "app/main/device_window_opener.h"
#include "app/main/startup_windows.h"
#include "devices/optical_path/Tfrm_JU_MAIN.h"

namespace devices::jupath {

void ProvideOpticalPathWindows() {
  app::startupWindows().provide("Tfrm_JU_MAIN", [] {
    auto* w = new Tfrm_JU_MAIN();
    w->registerForPackets("Tfrm_JU_MAIN");
    QPointer<Tfrm_JU_MAIN> path(w);
    app::familyWindows().set(app::FamilyWindow::Tfrm_JU_MAIN, [path](const app::OpenRequest& r) {
      if (path && r.device) path->openFromTree(*r.device);
    });
    return static_cast<QWidget*>(w);
  });
}

}  // namespace devices::jupath
