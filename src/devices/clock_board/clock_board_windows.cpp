// The ЖХ-42 clock/generator board window: one instance, opened from the tree for type 3.
#include "devices/clock_board/clock_board_windows.h"

#include <QPointer>

#include "app/main/device_window_opener.h"
#include "app/main/startup_windows.h"
#include "devices/clock_board/TJX42_FORM.h"

namespace devices::jx42 {

void ProvideClockBoardWindows() {
  app::startupWindows().provide("TJX42_FORM", [] {
    auto* w = new TJX42_FORM();
    w->registerForPackets("TJX42_FORM");
    QPointer<TJX42_FORM> window(w);
    app::familyWindows().set(app::FamilyWindow::TJX42_FORM, [window](const app::OpenRequest& r) {
      if (window && r.device) window->openForDevice(*r.device);
    });
    return static_cast<QWidget*>(w);
  });
}

}  // namespace devices::jx42
