// Start-up registration of the scan window.
#include "netui/scan_windows.h"

#include "app/main/Settings.h"
#include "app/main/TMainForm.h"
#include "app/main/TwndPopupMessage.h"
#include "app/main/startup_windows.h"
#include "app/profile/profile_load_steps.h"
#include "app/profile/profiles.h"
#include "common/IniFile.h"
#include "netui/TwndDeviceProp.h"
#include "netui/TwndNetScan.h"
#include "platform/program_folder.h"

namespace netui {

// The scan window's factory plugs the dialog into the main window's command. A run of that dialog
// that ends saved and closed leads here: the profile's path goes to the settings in memory and to
// the ini file, the session is closed, then the load steps run from kStepPaths. Load messages are
// shown only when a main form exists.
void reloadProfileAfterScan() {
  auto& p = app::profile();
  app::settings().activeProfilePath = p.DevTreePath;
  common::IniFile ini(platform::settingsFilePath());
  ini.writeString("MainForm", "Caption", p.DevTreePath);
  ini.commit();
  app::TMainForm* form = app::mainForm();
  {
    app::PopupMessageGuard wait(form, QStringLiteral("Подождите, идет загрузка конфигурации..."));
    app::closeSessionForProfileChange();
  }
  app::ProfileLoadContext ctx{p, form, false, {}};
  app::runProfileLoad(ctx, app::kStepPaths);
  if (form)
    for (const auto& m : ctx.messages) form->dialogs().error(form->windowTitle(), QString::fromStdString(m));
}

void provideScanWindows() {
  app::startupWindows().provide("TwndNetScan", [] {
    auto* w = new TwndNetScan();
    if (app::TMainForm* f = app::mainForm()) {
      f->showNetScan = [w] {
        w->exec();
        if (w->savedAndClosed()) reloadProfileAfterScan();
      };
      f->updateWidgets();
    }
    // Registered inside the first factory because this entry hands out the dialog w already holds,
    // so it appears only once TwndNetScan has been created.
    app::startupWindows().provide("TwndDeviceProp", [w] { return static_cast<QWidget*>(w->deviceProp()); });
    return static_cast<QWidget*>(w);
  });
}

}  // namespace netui
