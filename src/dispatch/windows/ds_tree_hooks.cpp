/*
 * Saves and loads the DS tree, either in the profile's own file or in a .dsc file the user picks,
 * and plugs these actions into the routing window's hooks. All four refuse to run while an engine
 * operation is active, because they read or replace the engine's node list. Loading drops the
 * selection before touching the list and renews the window's views afterwards, so nothing keeps
 * showing or pointing at old nodes.
 */
#include "dispatch/windows/ds_tree_hooks.h"

#include <QFileDialog>

#include "app/main/TMessageBoxAdv.h"
#include "app/profile/profiles.h"
#include "common/file_util.h"
#include "dispatch/engine/ds_tree_files.h"
#include "dispatch/windows/TwndDsRouting.h"

namespace dispatch::windows {

// The tree file lies in the same folder as the engine's DS settings file.
std::string dsTreeProfilePath(const engine::DsNet& engine) {
  return app::folderOfPath(engine.settingsFiles().dsCfg) + "/ds_tree.cfg";
}

int DsProfileSave(TwndDsRouting& window) {
  engine::DsNet& e = window.dsEngine();
  if (e.dsnet_current_operation() != 0) return -1;  // the engine owns the list while it works
  // The graph export is a by-product: it is skipped without a profile folder, and its result does
  // not affect the returned code.
  if (const std::string folder = window.profileFolder(); !folder.empty())
    engine::DsDotExport(folder, nullptr, e.nodes(), "dsprofile");
  return engine::dsnet_save_tree(dsTreeProfilePath(e), e.nodes());
}

int DsProfileLoad(TwndDsRouting& window) {
  engine::DsNet& e = window.dsEngine();
  if (e.dsnet_current_operation() != 0) return -1;
  // The selection is a raw pointer into the node list, so it is cleared before loading can replace
  // the nodes.
  DsSelectedNode() = nullptr;
  DsSelectedPhone() = -1;
  const int rc = engine::dsnet_load_tree(dsTreeProfilePath(e), e.nodes());
  // The views are renewed whatever the load returned, since the list may have changed either way.
  window.TreeRenew(true);
  window.DevicesRenew();
  window.PhoneRenew();
  window.DsRoutingNumberTableRenew();
  return rc;
}

void dsDscFileDialogSetup(QFileDialog& dialog, bool save) {
  dialog.setNameFilter(QStringLiteral("Файл конфигурации сети ДС (*.dsc)"));
  dialog.setDefaultSuffix(QStringLiteral("dsc"));
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
}

// Returned by reference so the dialog can be replaced by another function. An empty string means
// the user chose nothing.
std::function<std::string(QWidget*, bool)>& dsDscFileDialog() {
  static std::function<std::string(QWidget*, bool)> dialog = [](QWidget* owner, bool save) {
    QFileDialog d(owner, save ? QStringLiteral("Сохранить") : QStringLiteral("Открыть"));
    dsDscFileDialogSetup(d, save);
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return std::string();
    return d.selectedFiles().front().toStdString();
  };
  return dialog;
}

int DsConfigSave(TwndDsRouting& window) {
  engine::DsNet& e = window.dsEngine();
  // An empty network or a busy engine ends here without a message; only a failed write shows one.
  if (e.nodes().empty() || e.dsnet_current_operation() != 0) return -1;
  const std::string path = dsDscFileDialog()(&window, true);
  if (path.empty()) return -1;
  if (!common::writeFileAtomic(path, engine::encodeDsc(e.nodes()))) {
    app::MessageBoxAdvShow(&window, QStringLiteral("Ошибка записи файла."), QStringLiteral("Сохранить"),
                           app::kMbIconError);
    return -1;
  }
  return 0;
}

int DsConfigLoad(TwndDsRouting& window) {
  engine::DsNet& e = window.dsEngine();
  if (e.dsnet_current_operation() != 0) return -1;
  const std::string path = dsDscFileDialog()(&window, false);
  if (path.empty()) return -1;
  const auto readError = [&window] {
    app::MessageBoxAdvShow(&window, QStringLiteral("Ошибка чтения файла."), QStringLiteral("Открыть"),
                           app::kMbIconError);
    return -1;
  };
  const auto image = common::readWholeFile(path);
  if (!image) return readError();
  engine::DscLoad r = engine::dscCheckHead(*image);
  // A file of another kind is turned away before anything changes: the current nodes, selection
  // and views stay.
  if (r == engine::DscLoad::BadMagic) return readError();
  // The configuration is applied onto scanned nodes, so an unscanned network is scanned first, and
  // only once the file's head has passed. A failed scan is treated as a mismatch, which skips
  // applying and empties the list.
  if (r == engine::DscLoad::Ok && !window.scanned()) {
    window.btnKnetScanClick();
    if (e.dsnet_result() != 0) r = engine::DscLoad::Mismatch;
  }
  if (r == engine::DscLoad::Ok) r = engine::applyDsc(*image, e.nodes());
  DsSelectedNode() = nullptr;
  DsSelectedPhone() = -1;
  // A file that does not fit the network leaves nothing half-applied: the network is to be scanned again.
  if (r != engine::DscLoad::Ok) e.nodes().clear();
  // Done on failure as well, so that the window shows the emptied list.
  window.TreeRenew(true);
  window.DsRoutingNumberTableRenew();
  window.DevicesRenew();
  window.PhoneRenew();
  if (r != engine::DscLoad::Ok) {
    app::MessageBoxAdvShow(&window, QStringLiteral("Ошибка."), QStringLiteral("Открыть"), app::kMbIconError);
    return -1;
  }
  // Reached only when the whole file was applied.
  window.enableWriting();
  return 0;
}

// Fills only hooks that are still empty, so one installed earlier is kept and a repeated call
// changes nothing. An owner that is not the routing window is ignored, and the return codes are
// dropped.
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
  if (!hooks.saveConfig)
    hooks.saveConfig = [](QWidget* owner) {
      if (auto* w = qobject_cast<TwndDsRouting*>(owner)) DsConfigSave(*w);
    };
  if (!hooks.loadConfig)
    hooks.loadConfig = [](QWidget* owner) {
      if (auto* w = qobject_cast<TwndDsRouting*>(owner)) DsConfigLoad(*w);
    };
}

}  // namespace dispatch::windows
