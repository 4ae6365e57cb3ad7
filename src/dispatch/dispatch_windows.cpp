/*
 * Ties the DS engine to the program's windows and profiles. Loading a profile and tuning to a
 * device both take a copy of the device table, build the settings from it and apply them to the
 * one shared engine; tuning then goes on to the routing window or to a scan.
 * ProvideDispatcherWindows installs the callbacks through which the engine's traffic, the profile
 * loader and the main window reach this code.
 */
#include "dispatch/dispatch_windows.h"

#include <mutex>

#include "app/main/Settings.h"
#include "app/main/TMessageBoxAdv.h"
#include "app/main/TMainForm.h"
#include "app/main/startup_windows.h"
#include "app/profile/device_table.h"
#include "app/profile/profile_load_steps.h"
#include "app/profile/profiles.h"
#include "common/cp1251.h"
#include "common/device_names.h"
#include "dispatch/console/Tfrm_DS_CONTROL.h"
#include "dispatch/engine/ds_settings.h"
#include "dispatch/engine/ds_traffic.h"
#include "dispatch/engine/dsnet.h"
#include "dispatch/windows/TwndDsMessage.h"
#include "dispatch/windows/TwndDsRouting.h"

namespace dispatch {

// The lock is held only while copying, so callers work on a snapshot without blocking other users
// of the table, and later changes do not reach them.
std::vector<common::DeviceRecord> DsDeviceTableCopy() {
  auto& t = app::deviceTables();
  std::lock_guard<std::mutex> g(t.PollLock);
  return t.DeviceTable;
}

void ApplyProfileDsSettings(const std::string& profileFolder) {
  engine::DsSettings s;
  const auto files = engine::dsSettingsFilesIn(profileFolder);
  const auto table = DsDeviceTableCopy();
  // Create and apply get the same snapshot, so a device index means the same record in both.
  engine::DsSettingsCreate(s, files, table);
  engine::dsnet().setSettingsFiles(files);
  engine::DsSettingsApply(s, files, table, engine::dsnet());
}

bool TuneDsForDevice(const std::string& profileFolder, int deviceIndex) {
  const auto table = DsDeviceTableCopy();
  // Record 0 cannot be chosen: a table of 4 records accepts 1 to 3.
  if (deviceIndex < 1 || std::size_t(deviceIndex) >= table.size()) return false;
  engine::DsSettings s;
  const auto files = engine::dsSettingsFilesIn(profileFolder);
  engine::DsSettingsCreate(s, files, table);
  const common::DeviceRecord& chosen = table[std::size_t(deviceIndex)];
  // Set before the save, so that the settings saved and then applied carry the chosen device.
  s.linked_device = chosen;
  engine::DsSettingsSave(s, files);
  engine::dsnet().setSettingsFiles(files);
  // The gate is the chosen record, which the apply keeps even where ds.cfg also names a later record.
  engine::dsnet().setGate(chosen);
  engine::DsSettingsApply(s, files, table, engine::dsnet());
  // Its outcome is not passed on: true means only that the index was accepted.
  TuneDsClick();
  return true;
}

// Handed out by reference so that other code can set the opener. It stays empty until then, and
// TuneDsClick tests for that.
std::function<void()>& dsRoutingWindowOpener() {
  static std::function<void()> open;
  return open;
}

namespace {

// Starts one operation on the program's engine and shows its progress; false when it did not start or failed.
bool runDsOperationWithProgress(int (engine::DsNet::*starter)()) {
  engine::DsNet& e = engine::dsnet();
  const std::uint8_t retries = engine::dsGlobals().retries;
  // Set anew before each operation, so changed settings count from the next one; the timeout unit
  // is worked out from the same retry count.
  e.dsnet_set_retries(retries);
  e.dsnet_set_timeout_unit(engine::dsTimeoutUnit(app::settings().knetKeepAliveTime, retries));
  e.dsnet_start();
  const int rc = (e.*starter)();
  if (rc != engine::kDsStarted) {
    app::MessageBoxAdvShowCp1251(nullptr, common::GetNodeRequestErrorText(rc), common::utf8ToCp1251("ОШИБКА!!!"),
                                 app::kMbIconError);
    return false;
  }
  return ShowDsOperationProgress(e) == 0;
}

}  // namespace

// With an opener set, the routing window takes over and no operation starts here. Otherwise the
// phones are read only after a scan that succeeded.
void TuneDsClick() {
  if (dsRoutingWindowOpener()) return dsRoutingWindowOpener()();
  if (runDsOperationWithProgress(&engine::DsNet::dsnet_start_scan))
    runDsOperationWithProgress(&engine::DsNet::dsnet_start_read_phones);
}

void ProvideDispatcherWindows() {
  // The console and the routing window hand the DS traffic over through the engine's owner.
  auto& traffic = engine::dsTraffic();
  traffic.consoleListen = [](bool on) { DsControlSetListening(on); };
  traffic.consoleBusy = [] { return DsConsoleTimer1Busy(); };
  traffic.consoleShown = [] {
    // The console is looked up at each call and may be absent, which counts as not shown.
    const Tfrm_DS_CONTROL* console = dsConsoleWindow();
    return console && console->isVisible();
  };
  traffic.routingRenew = [] {
    // Renews a routing window that exists and never makes one just for this.
    if (auto* r = dsRoutingWindowIfMade()) DsRoutingRenewAll(*r, 1);
  };
  traffic.showProgress = [](engine::DsNet& e, QWidget* owner) { ShowDsOperationProgress(e, owner); };
  ProvideDsRoutingWindow();
  app::setDispatcherSettingsLoader([](app::ProfileLoadContext& ctx) {
    ApplyProfileDsSettings(ctx.profile.profileFolder());
    // Comes after the profile's settings are applied, and only for the load at start-up.
    if (ctx.startup) DsConsoleStartupLoad();
  });
  ProvideDsConsoleWindow();
  // Made once at start-up, after the main window, whose dispatcher hooks it sets.
  app::startupWindows().provide("TwndDsMessage", [] {
    auto* w = new TwndDsMessage(engine::dsnet());
    dsMessageWindowSlot() = w;
    // Without a main window the message window is still made, but the hooks are not set.
    if (app::TMainForm* f = app::mainForm()) {
      f->dsDeviceSupportsDs = [](const common::DeviceRecord& r) { return engine::ds_device_supports_ds(r); };
      f->showDispatcherRouting = [] { TuneDsClick(); };
      f->showDsRouting = [](const app::DeviceCommandRequest& r) {
        TuneDsForDevice(app::profile().profileFolder(), r.deviceIndex);
      };
      // Called last, so the main window updates with all three hooks in place.
      f->updateWidgets();
    }
    return static_cast<QWidget*>(w);
  });
}

}  // namespace dispatch
