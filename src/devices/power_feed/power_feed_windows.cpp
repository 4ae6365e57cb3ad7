// Start-up windows of the line-power feed boards (ЗГ-72, ЗГ-77, ЗГ-78, ЗГ-79) and the power supplies
// (ЮД-55, УШ-36): one instance each, opened from the tree.
#include "devices/power_feed/power_feed_windows.h"

#include <QPointer>

#include "app/main/device_window_opener.h"
#include "app/main/startup_windows.h"
#include "devices/power_feed/TZG72_FORM.h"
#include "devices/power_feed/Tfrm_ZG77.h"
#include "devices/power_feed/Tfrm_ZG78_main.h"
#include "devices/power_supply/Tfrm_OY55.h"
#include "devices/power_supply/Tfrm_UW36.h"

namespace devices::feed {

namespace {

template <class W>
void providePowerWindow(const char* className, app::FamilyWindow which) {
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

void ProvidePowerFeedWindows() {
  providePowerWindow<TZG72_FORM>("TZG72_FORM", app::FamilyWindow::TZG72_FORM);
  providePowerWindow<Tfrm_ZG77>("Tfrm_ZG77", app::FamilyWindow::Tfrm_ZG77);
  providePowerWindow<Tfrm_ZG79>("Tfrm_ZG79", app::FamilyWindow::Tfrm_ZG79);
  providePowerWindow<Tfrm_ZG78_main>("Tfrm_ZG78_main", app::FamilyWindow::Tfrm_ZG78_main);
  providePowerWindow<supply::Tfrm_OY55>("Tfrm_OY55", app::FamilyWindow::Tfrm_OY55);
  providePowerWindow<supply::Tfrm_UW36>("Tfrm_UW36", app::FamilyWindow::Tfrm_UW36);
}

}  // namespace devices::feed
