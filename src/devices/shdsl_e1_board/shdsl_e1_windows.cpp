// Start-up windows of the SHDSL/E1 board family.
#include "devices/shdsl_e1_board/shdsl_e1_windows.h"

#include <QPointer>

#include "app/main/device_window_opener.h"
#include "app/main/startup_windows.h"
#include "devices/shdsl_e1_board/Tfrm_YQ32.h"
#include "devices/shdsl_e1_board/Tfrm_YQ32_CONFIG.h"
#include "devices/shdsl_e1_board/Tfrm_YQ32_RxTxCfg.h"
#include "devices/shdsl_e1_board/yq32_conference.h"

namespace devices::yq32 {

// The conference hook is installed here as well, so this one call, made before start-up, covers
// the whole family.
void ProvideShdslE1BoardWindows() {
  ProvideYq32ConferenceWindows();
  app::startupWindows().provide("Tfrm_YQ32", [] {
    auto* w = new Tfrm_YQ32();
    w->registerForPackets("Tfrm_YQ32");
    // The guarded pointer turns null once the window is destroyed. A later open request then does
    // nothing, as does one that carries no device.
    QPointer<Tfrm_YQ32> board(w);
    app::familyWindows().set(app::FamilyWindow::Tfrm_YQ32, [board](const app::OpenRequest& r) {
      if (board && r.device) board->openFromTree(*r.device, r.index);
    });
    return static_cast<QWidget*>(w);
  });
  app::startupWindows().provide("Tfrm_YQ32_RxTxCfg", [] { return static_cast<QWidget*>(new Tfrm_YQ32_RxTxCfg()); });
  app::startupWindows().provide("Tfrm_YQ32_CONFIG", [] {
    auto* w = new Tfrm_YQ32_CONFIG();
    // The hook asks for instance() at each call instead of keeping w, so a configuration window
    // that no longer exists is not touched.
    Tfrm_YQ32::setConfigWindowHook([](Tfrm_YQ32& board) {
      if (Tfrm_YQ32_CONFIG* c = Tfrm_YQ32_CONFIG::instance()) c->runFor(board);
    });
    return static_cast<QWidget*>(w);
  });
}

}  // namespace devices::yq32
