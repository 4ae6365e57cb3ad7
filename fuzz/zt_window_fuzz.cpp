// The site controller's window offscreen with its family of windows made as at start-up, its replies fed
// through the main window's receive ring as the packet routing hands them over: the routing table hands
// them on to the module panel, the module list and module windows, and, while they are shown, to the
// journal, the statistics window and the key reader transfers; the configuration transfer window takes its
// replies through its own ring. The window's timers run between replies; boxes are answered at once.
// Input: a flags byte (the firmware, which windows are shown), then replies, each a byte (bit 0: the timers
// run after it; bit 1: the module table is written; bit 2: the journal's month, day and file are chosen) and
// the reply (16-bit length first).
#include <QComboBox>
#include <QPushButton>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/main/Settings.h"
#include "app/main/startup_windows.h"
#include "app/profile/device_table.h"
#include "app/profile/profiles.h"
#include "app/users/access_level.h"
#include "devices/site_controller/TZT73_MainForm.h"
#include "devices/site_controller/TZT73_modul.h"
#include "devices/site_controller/TZT73_wndLog.h"
#include "devices/site_controller/TZT_mod86.h"
#include "devices/site_controller/TZT_wndKeyTransfer.h"
#include "devices/site_controller/TZTwndTR.h"
#include "devices/site_controller/TfrmZT_Stat.h"
#include "devices/site_controller/zt_family.h"
#include "devices/site_controller/zt_window_helpers.h"
#include "platform/program_folder.h"
#include "support/fuzz_support.h"
#include "support/offscreen_app.h"

namespace {

const common::Addr4 kController{1, 1, 2, 4};
std::string g_devCfg;

common::DeviceRecord controllerRecord(std::uint16_t software) {
  common::DeviceRecord rec;
  rec.node_id = 9;
  rec.type_code = 18;
  rec.hw_version = 0x0002;
  rec.sw_version = software;
  rec.net_address = kController;
  return rec;
}

// Shows or hides a window of the family.
template <class W>
W* ztFuzzWindow(const char* name, bool shown) {
  W* w = devices::zt::windowOf<W>(name);
  if (!w) std::abort();
  if (!shown) w->hide();
  return w;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  using namespace devices::zt;
  fuzz::offscreenApplication("fuzz_zt_window");
  const std::string folder = fuzz::tempFolder() + "/program";
  g_devCfg = folder + "/DevCfg";
  std::filesystem::create_directories(g_devCfg);
  platform::setProgramFolderForTests(folder);
  app::settings() = app::Settings{};
  app::profile() = app::ProfileState{};
  app::profile().ProfileDevCfgDir = g_devCfg;
  app::SetCurrentUser("administrator", app::kAccessAdmin);
  app::DeviceTables& t = app::deviceTables();
  t.clear();
  t.allocate(1);
  t.DeviceTable[1] = controllerRecord(0x1E02);
  messages().information = [](QWidget*, const QString&, const QString&) {};
  messages().warning = [](QWidget*, const QString&, const QString&) {};
  messages().error = [](QWidget*, const QString&, const QString&) {};
  messages().question = [](QWidget*, const QString&, const QString&) { return false; };
  ProvideSiteControllerWindows();
  app::startupWindows().createAll();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace devices::zt;
  static const std::uint16_t kFirmware[] = {0x1002, 0x1402, 0x1B02, 0x1E02};
  auto* main = windowOf<TZT73_MainForm>("TZT73_MainForm");
  if (!main) std::abort();
  main->send = [](const Frame&) {};
  main->devCfg = [] { return g_devCfg; };
  main->time2 = [] { return 150u; };
  fuzz::Input in(data, size);
  const std::uint8_t flags = in.u8();
  main->openFor(controllerRecord(kFirmware[flags % 4]), 1, 200);

  auto* log = ztFuzzWindow<TZT73_wndLog>("TZT73_wndLog", flags & 0x04);
  log->settingsPath = [] { return g_devCfg + "/linkoscope.ini"; };
  log->chooseSaveFile = [](const QString&, const QString&) { return QString(); };
  log->confirmFormat = [] { return false; };
  log->send = [](const Frame&) {};
  if (flags & 0x04) hooks().showJournal(*main);
  auto* stat = ztFuzzWindow<TfrmZT_Stat>("TfrmZT_Stat", flags & 0x08);
  stat->send = [](const Frame&) {};
  if (flags & 0x08) hooks().showStatistics(*main);
  auto* tr = ztFuzzWindow<TZTwndTR>("TZTwndTR", flags & 0x10);
  tr->send = [](const Frame&) {};
  tr->devCfg = [] { return g_devCfg; };
  if (flags & 0x10) {
    tr->setDeviceAddress(main->DeviceAddress());
    tr->show();
    tr->begin(2);
  }
  // The key reader transfers as their menu opens them, shown without the modal loop.
  auto* load = ztFuzzWindow<TZT_wndLoad_iButtonCfg>("TZT_wndLoad_iButtonCfg", false);
  auto* save = ztFuzzWindow<TZT_wndSave_iButtonCfg>("TZT_wndSave_iButtonCfg", false);
  TZT_wndKeyTransfer* keys = (flags & 0x20) ? static_cast<TZT_wndKeyTransfer*>(save) : load;
  if (flags & 0x40) {
    keys->list = &familyData().keyUsers;
    keys->send = [](const Frame&) {};
    keys->writeCache = [](const ZtKeyUserList&) {};
    main->dispatcher().set((flags & 0x20) ? ZtReceiver::SaveKeys : ZtReceiver::LoadKeys,
                           [keys](auto r) { keys->HandlePacket(r); }, shownOf(keys));
    keys->show();
  }
  auto* modules = ztFuzzWindow<TZT73_modul>("TZT73_modul", flags & 0x80);
  modules->prepare(*main);
  if (flags & 0x80) modules->show();
  auto* mod86 = ztFuzzWindow<TZT_mod86>("TZT_mod86", false);
  mod86->Tag = (flags & 0x80) ? 1 : 0;  // a module write waits for its replies

  for (int i = 0; i < 64 && in.left(); ++i) {
    const std::uint8_t lead = in.u8();
    const bool timers = lead & 1;
    const auto reply = in.part();
    const auto length = std::uint16_t(std::min<std::size_t>(reply.size(), 4000));
    if (length) {
      main->PutPacket(kServicePort, kController, length, reply.data());
      main->TimerBufGetTimer();
      if (tr->isVisible()) {
        tr->PutPacket(kServicePort, kController, length, reply.data());
        tr->TimerBufGetTimer();
      }
    }
    if (timers) {
      main->SendTimerTimer();
      main->ModulTmrMainTimer();
      main->req_state_off_ddTimer();
      if (tr->isVisible()) tr->SendTimerTimer();
      if (log->isVisible()) log->timerStateTimer();
      if (stat->isVisible()) stat->tmr1Timer();
      if (keys->isVisible()) keys->Timer1Timer();
    }
    // The buttons that start an exchange: the module table's write, the journal's month, day and file.
    if ((lead & 2) && modules->isVisible()) modules->SaveConfClick();
    if ((lead & 4) && log->isVisible()) {
      if (log->cmbbMonth->count() > 1) log->cmbbMonthSelect(1);
      if (log->cmbbDay->count() > 1) {
        log->cmbbDay->setCurrentIndex(1);
        log->cmbbDaySelect(1);
      }
      if (log->btnReadFile->isEnabled()) log->btnReadFileClick();
    }
  }
  for (QWidget* w : std::initializer_list<QWidget*>{log, stat, tr, keys, modules}) w->hide();
  mod86->Tag = 0;
  return 0;
}
