#include "dispatch/windows/ds_tree_hooks.h"

#include "app/profile/profiles.h"
#include "dispatch/engine/ds_tree_files.h"
#include "dispatch/windows/TwndDsRouting.h"

namespace dispatch::windows {

std::string dsTreeProfilePath(const engine::DsNet& engine) {
  return app::folderOfPath(engine.settingsFiles().dsCfg) + "/ds_tree.cfg";
}

int DsProfileSave(TwndDsRouting& window) {
  engine::DsNet& e = window.dsEngine();
  if (e.dsnet_current_operation() != 0) return -1;  // the engine owns the list while it works
  return engine::dsnet_save_tree(dsTreeProfilePath(e), e.nodes());
}

int DsProfileLoad(TwndDsRouting& window) {
  engine::DsNet& e = window.dsEngine();
  if (e.dsnet_current_operation() != 0) return -1;
  DsSelectedNode() = nullptr;
  DsSelectedPhone() = -1;
  const int rc = engine::dsnet_load_tree(dsTreeProfilePath(e), e.nodes());
  window.TreeRenew(true);
  window.DevicesRenew();
  window.PhoneRenew();
  window.DsRoutingNumberTableRenew();
  return rc;
}

void InstallDsTreeHooks() {
  auto& hooks = dsRoutingHooks();
  if (!hooks.saveProfile)
    hooks.saveProfile = [](QWidget* owner) {
      if (auto* w = qobject_cast<TwndDsRouting*>(owner)) DsProfileSave(*w);
    };
  if (!hooks.openProfile)
    hooks.openProfile = [](QWidget* owner) {
      if (auto* w = qobject_cast<TwndDsRouting*>(owner)) DsProfileLoad(*w);
    };
}

}  // namespace dispatch::windows
