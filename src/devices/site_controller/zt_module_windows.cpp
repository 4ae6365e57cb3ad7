// The site controller's module windows: created at start-up, reached through the main window's hooks, with
// the dispatcher handing each its replies.
#include <QPointer>

#include "app/main/startup_windows.h"
#include "devices/site_controller/TZT73_MainForm.h"
#include "devices/site_controller/zt_family.h"
#include "devices/site_controller/zt_module_panel.h"

namespace devices::zt {

void ProvideSiteControllerModuleWindows() {
  ZtHooks& h = hooks();
  h.rebuildModuleFrames = [](TZT73_MainForm& m) {
    if (auto* p = ZtModulePanel::of(m)) p->rebuild();
  };
  h.destroyModuleFrames = [](TZT73_MainForm& m) {
    if (auto* p = ZtModulePanel::of(m)) {
      p->destroyFrames();
      p->bridge().closeAll();
    }
  };
}

}  // namespace devices::zt
