// Start-up window of the 16-stream E1 block family.
#include "devices/e1_block/e1_block_windows.h"

#include <QPointer>

#include "app/main/device_window_opener.h"
#include "app/main/startup_windows.h"
#include "devices/e1_block/Tfrm_QY51.h"

namespace devices::qy51 {

void ProvideE1BlockWindows() {
  app::startupWindows().provide("Tfrm_QY51", [] {
    auto* w = new Tfrm_QY51();
    w->registerForPackets("Tfrm_QY51");
    QPointer<Tfrm_QY51> block(w);
    app::familyWindows().set(app::FamilyWindow::Tfrm_QY51, [block](const app::OpenRequest& r) {
      if (block && r.device) block->openFromTree(*r.device, r.index);
    });
    return static_cast<QWidget*>(w);
  });
}

}  // namespace devices::qy51
