// The interface board window (type 2) and the interface unit's statistics window (type 1): one instance each.
#include "devices/interface_board/interface_board_windows.h"

#include <QPointer>

#include "app/main/device_window_opener.h"
#include "app/main/startup_windows.h"
#include "devices/interface_board/TWY007_wndStat.h"
#include "devices/interface_board/Tfrm_YH_25.h"

namespace devices::yh {

namespace {

template <class W>
void yhProvide(const char* className, app::FamilyWindow which) {
  app::startupWindows().provide(className, [className, which] {
    auto* w = new W();
    w->registerForPackets(className);
    QPointer<W> window(w);
    app::familyWindows().set(which, [window](const app::OpenRequest& r) {
      if (window && r.device) window->openForDevice(*r.device);
    });
    return static_cast<QWidget*>(w);
  });
}

}  // namespace

void ProvideInterfaceBoardWindows() {
  yhProvide<Tfrm_YH_25>("Tfrm_YH_25", app::FamilyWindow::Tfrm_YH_25);
  yhProvide<TWY007_wndStat>("TWY007_wndStat", app::FamilyWindow::TWY007_wndStat);
}

}  // namespace devices::yh
