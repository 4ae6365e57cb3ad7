// Start-up registration of the settings window.
#include "netui/settings_windows.h"

#include "app/main/TMainForm.h"
#include "app/main/startup_windows.h"
#include "app/profile/device_table.h"
#include "app/profile/profile_load_steps.h"
#include "app/profile/profiles.h"
#include "net/rhost_file.h"
#include "netui/TdlgAdapterInfo.h"
#include "netui/TdlgEthFind.h"
#include "netui/TdlgLinksSelect.h"
#include "netui/TfrmTuneEthDev.h"
#include "netui/TwndConnections.h"
#include "netui/TwndRHost.h"
#include "netui/Tfrm_socks5_tune.h"
#include "netui/Tw_ed_socks5_host.h"
#include "netui/socks5_settings.h"
#include "netui/com_settings.h"
#include "netui/Tfrm_comm_tune.h"
#include "netui/TfrmCommEditHost.h"

namespace netui {

// Registers a creator for the settings window in the start-up table. When that creator runs, it
// builds the window on the profile's connection table, points the main window at it and then
// registers the child dialogs and the SOCKS5 and COM hooks, so the dialogs' own entries exist only
// after the window's creator has run. The dispatcher page hook is one function-local static handed
// out by reference. It is copied into the window during creation, so it has to be filled before
// then; a later change does not reach the window.
std::function<void(QWidget*)>& dsSettingsPageHook() {
  static std::function<void(QWidget*)> hook;
  return hook;
}

void provideSettingsWindows() {
  app::startupWindows().provide("TwndConnections", [] {
    auto* w = new TwndConnections(app::profileConnectionTable(), net::configuredRemoteHosts(), app::deviceTables());
    // The paths are read from the profile at each call, so a value changed after creation is still
    // picked up.
    w->connectDatPath = [] { return app::profile().ConnectPath; };
    w->rhostDatPath = [] { return app::profile().RHostPath; };
    w->soundCfgPath = [] { return app::profile().SoundPath; };
    if (app::TMainForm* f = app::mainForm()) f->showSettingsWindow = [w] { w->exec(); };
    // Its dialogs keep their own places in the table (they are the window's children).
    auto& t = app::startupWindows();
    t.provide("TdlgAdapterInfo", [w] { return static_cast<QWidget*>(w->adapterInfoDialog()); });
    t.provide("TdlgLinksSelect", [w] { return static_cast<QWidget*>(w->linksDialog()); });
    t.provide("TdlgEthFind", [w] { return static_cast<QWidget*>(w->ethFindDialog()); });
    t.provide("TfrmTuneEthDev", [w] { return static_cast<QWidget*>(w->tuneEthDevDialog()); });
    t.provide("TwndRHost", [w] { return static_cast<QWidget*>(w->rhostDialog()); });
    // The returned struct of pointers is captured by value below, since this local is gone by the
    // time the table calls those lambdas.
    const Socks5SettingsDialogs socks5 = installSocks5Settings(*w, app::profileConnectionTable());
    t.provide("Tfrm_socks5_tune", [socks5] { return static_cast<QWidget*>(socks5.server); });
    t.provide("Tw_ed_socks5_host", [socks5] { return static_cast<QWidget*>(socks5.host); });
    const ComSettingsDialogs com = installComSettings(*w, app::profileConnectionTable());
    t.provide("Tfrm_comm_tune", [com] { return static_cast<QWidget*>(com.link); });
    t.provide("TfrmCommEditHost", [com] { return static_cast<QWidget*>(com.host); });
    if (dsSettingsPageHook()) w->hooks().ShowDsSettings = dsSettingsPageHook();
    return static_cast<QWidget*>(w);
  });
}

}  // namespace netui
