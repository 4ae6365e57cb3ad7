// The site controller's main window and transfer window offscreen: the reply rules, the alarm strip and the
// offer, the configuration read opened from the identity reply against a scripted controller, the frames and
// the guard command, the menu gates.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <filesystem>

#include "app/main/startup_windows.h"
#include "app/profile/device_table.h"
#include "app/session/device_binding.h"
#include "app/users/access_level.h"
#include "common/cp1251.h"
#include "common/file_util.h"
#include "devices/site_controller/TZT73_MainForm.h"
#include "devices/site_controller/TZT_wndOptions.h"
#include "devices/site_controller/TZTfrmAData.h"
#include "devices/site_controller/TZTfrmDData.h"
#include "devices/site_controller/TZTwndTR.h"
#include "devices/site_controller/zt_value_format.h"
#include "support/zt_main_fixture.h"

using namespace devices::zt;
using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

namespace {

const app::Addr4 kZtWindowsAddr{10, 20, 240, 1};

ZtConfigImage controllerConfig() {
  ZtConfigImage img;
  for (std::size_t i : {0u, 1u, 2u, 16u, 21u}) {
    img.analog[i].input = std::uint8_t(i);
    img.analog[i].setName("in" + std::to_string(i));
  }
  for (std::size_t j : {0u, 3u}) img.discrete[j].input = std::uint8_t(j);
  return img;
}

class ZtWindows : public ::testing::Test {
 protected:
  fs::path dir = fs::temp_directory_path() / ("zt_windows_" + std::to_string(::getpid()));
  TZTwndTR tr;
  TZT73_MainForm main;
  std::vector<Frame> sent, trSent;
  std::vector<QString> infos, errors;
  ZtConfigImage device = controllerConfig();
  common::DeviceRecord rec;

  void SetUp() override {
    fs::create_directories(dir);
    rec = zttest::installSiteController(kZtWindowsAddr, 0x1C02);
    messages().information = [this](QWidget*, const QString&, const QString& t) { infos.push_back(t); };
    messages().error = [this](QWidget*, const QString&, const QString& t) { errors.push_back(t); };
    messages().question = [](QWidget*, const QString&, const QString&) { return true; };
    main.devCfg = tr.devCfg = [this] { return dir.string(); };
    main.time2 = tr.time2 = [] { return 150u; };
    tr.timerStateMs = [] { return 200u; };
    main.send = [this](const Frame& f) { sent.push_back(f); };
    main.transferWindow = [this] { return &tr; };
    // The scripted controller answers the transfer window's reads through its ring.
    tr.send = [this](const Frame& f) {
      trSent.push_back(f);
      Frame r;
      if (f[1] == 6) r = writeAnalogRequest(f[2], device.analog[f[2]]);
      else if (f[1] == 8) r = writeDiscreteRequest(f[2], device.discrete[f[2]]);
      else return;
      r[0] = 0;
      r[1] = f[1];
      tr.PutPacket(kServicePort, kZtWindowsAddr, std::uint16_t(r.size()), r.data());
    };
  }
  void TearDown() override {
    main.close();
    messages() = ZtMessages{};
    fs::remove_all(dir);
    app::deviceTables().clear();
  }
  void reply(const Bytes& b, app::Addr4 from = kZtWindowsAddr, std::uint16_t port = kServicePort) {
    main.LastPacketLength = std::uint32_t(b.size());
    main.HandlePacket(b.data(), port, from.data());
  }
  static Bytes identity(std::uint16_t id) {
    return {0, 1, 0, 18, 0x00, 0x02, 0x1C, 0x02, std::uint8_t(id), std::uint8_t(id >> 8)};
  }
  void pump(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
};

}  // namespace

TEST_F(ZtWindows, RepliesFromOthersChangeNothingAndOtherPortsOnlyRedraw) {
  main.openFor(rec, 1, 200);
  EXPECT_EQ(main.windowTitle(), "Установление связи с платой ЦТ-73 ...");
  main.setWindowTitle("marker");
  reply(identity(0), {1, 2, 3, 4});
  EXPECT_EQ(main.windowTitle(), "marker");  // no redraw
  EXPECT_FALSE(main.scheduler.hasIdentity());
  reply(identity(0), kZtWindowsAddr, 0x2001);
  EXPECT_EQ(main.windowTitle(), "Установление связи с платой ЦТ-73 ...");  // redraw only
  EXPECT_FALSE(main.scheduler.hasIdentity());
  reply(Bytes{0, 120});  // op1 above 99: dropped, still redrawn
  EXPECT_EQ(main.dispatcher().dropped(), 1u);
}

TEST_F(ZtWindows, MissingConfigurationShowsTheStripAndOffersOnce) {
  main.openFor(rec, 1, 200);
  reply(identity(0));
  EXPECT_TRUE(main.pnlAlarm->isVisible());
  EXPECT_EQ(main.pnlAlarm->text(), "Конфигурация в плате ЦТ-73 отсутствует");
  EXPECT_TRUE(main.ModulTmrMain->isActive());
  reply(identity(0));
  for (int i = 0; i < 100 && infos.empty(); ++i) pump(20);
  pump(50);
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_EQ(infos[0], "Конфигурация в плате ЦТ-73 отсутствует. Загрузите конфигурацию в плату!");
  EXPECT_TRUE(main.windowTitle().startsWith("Плата ЦТ-73 ["));
}

TEST_F(ZtWindows, AnotherIdentifierReadsTheConfigurationOnceAndCachesIt) {
  main.openFor(rec, 1, 200);
  reply(identity(0x1234));
  EXPECT_EQ(main.pnlAlarm->text(), "Текущая конфигурация не совпадает с конфигурацией платы");
  reply(identity(0x1234));  // the same identifier once more: one read only
  EXPECT_FALSE(tr.isVisible());  // opened from the event loop, not inside the reply handler
  QElapsedTimer t;
  t.start();
  pump(50);
  while (tr.isVisible() && t.elapsed() < 20000) pump(50);
  EXPECT_FALSE(tr.isVisible());
  EXPECT_TRUE(familyData().deviceCopy.sameRecords(device));
  EXPECT_EQ(main.configId, 0x1234);
  // One read of 31 records.
  std::size_t reads = 0;
  for (const auto& f : trSent) reads += (f[1] == 6 || f[1] == 8);
  EXPECT_EQ(reads, 31u);
  // The cache file and slot hold the records and the identifier.
  const auto cache = common::readWholeFile(cachePath(dir.string(), 9));
  ASSERT_TRUE(cache && decodeCacheFile(*cache));
  EXPECT_EQ(decodeCacheFile(*cache)->configId, 0x1234);
  EXPECT_EQ(app::deviceTables().PollTable[1].cache_valid, 1);
  // The poll timers run again, the sensor query timer stays stopped; the frames follow the configuration.
  EXPECT_TRUE(main.SendTimer->isActive());
  EXPECT_TRUE(main.ModulTmrMain->isActive());
  EXPECT_FALSE(main.DTtmr->isActive());
  std::size_t frames = 0;
  for (auto* f : main.analogFrames) frames += f != nullptr;
  EXPECT_EQ(frames, 5u);
  EXPECT_EQ(main.gbAData->height(), groupHeight(5));
  // The same identifier again hides the strip and reads nothing more.
  reply(identity(0x1234));
  pump(50);
  EXPECT_FALSE(main.pnlAlarm->isVisible());
  EXPECT_FALSE(tr.isVisible());
}

TEST_F(ZtWindows, ValuesColourTheFramesAndTheGuardCommandGoesOutThreeTimes) {
  // A cached configuration is taken when the window opens.
  ZtConfigImage cached = device;
  cached.configId = 0x55;
  ASSERT_TRUE(saveCacheFile(cachePath(dir.string(), 9), cached));
  loadCachedConfig(app::deviceTables(), 1, dir.string());
  main.openFor(rec, 1, 200);
  EXPECT_EQ(main.configId, 0x55);
  reply(identity(0x55));
  Bytes values{0, 5, 2, 0, 0, 0x08, 0, 0, 0x7A, 0x44, 21, 0, 0, 0, 0, 0x48, 0xC3};  // 1000 alarm, -200
  reply(values);
  ASSERT_TRUE(main.analogFrames[0] && main.analogFrames[21]);
  EXPECT_EQ(main.analogFrames[0]->lblValue->text(), "1000.00 Ом");
  EXPECT_EQ(main.analogFrames[0]->lblState->palette().color(QPalette::Window), QColor(Qt::red));
  EXPECT_EQ(main.analogFrames[21]->lblValue->text(), "Обрыв");
  EXPECT_TRUE(main.analogFrames[21]->lblState->isHidden());
  ASSERT_TRUE(main.discreteFrames[3]);
  TZTfrmDData* d = main.discreteFrames[3];
  ASSERT_TRUE(d->preparePopup());
  EXPECT_EQ(d->off_dd->text(), "Снять с охраны");
  sent.clear();
  d->off_ddClick();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0], armRequest(3, 2));
  // Firmware 2.27 itself offers no guard command.
  reply({0, 1, 0, 18, 0x00, 0x02, 0x1B, 0x02, 0x55, 0});
  EXPECT_FALSE(d->preparePopup());
}

TEST_F(ZtWindows, MenuItemsOfLaterWindowsAreDisabledOrSayNotBuilt) {
  // Without the settings and journal windows (another suite of this program may have provided them); the
  // program's hooks come back after the case.
  struct HooksBack {
    ZtHooks saved = hooks();
    ~HooksBack() { hooks() = saved; }
  } back;
  hooks().showOptions = nullptr;
  hooks().showJournal = nullptr;
  app::SetCurrentUser("admin", 2);
  main.openFor(rec, 1, 200);
  EXPECT_FALSE(main.mniSetParam->isEnabled());
  EXPECT_FALSE(main.N6->isEnabled());
  EXPECT_EQ(main.mniUpdate->isEnabled(), bool(hooks().showFirmware));  // its window comes with the program's
  EXPECT_TRUE(main.RefreshPlan->isEnabled());
  // A hook set later enables its item and runs with the timers of its plan paused.
  bool sendWasActive = true;
  hooks().showSensorList = [&](TZT73_MainForm& w) { sendWasActive = w.SendTimer->isActive(); };
  main.openFor(rec, 1, 200);
  EXPECT_TRUE(main.ShowDTList->isEnabled());
  main.ShowDTList->trigger();
  EXPECT_FALSE(sendWasActive);
  EXPECT_TRUE(main.SendTimer->isActive());
}

// The main window shows what the controller reports with the configuration it holds: an input the controller
// has not reported yet shows no figure (not "0.0 %"), and "Настройка параметров платы ЦТ..." deleting a parameter
// in its working copy (nothing written, the poll paused while it is up) leaves the live frame and its value;
// closing with "Нет" to the write question leaves the controller's configuration as it was.
TEST_F(ZtWindows, TheLiveValueIsWhatTheControllerReportedWhileTheSettingsWindowEditsItsCopy) {
  struct HooksBack {
    ZtHooks saved = hooks();
    ~HooksBack() {
      app::startupWindows().destroyAll();
      hooks() = saved;
    }
  } back;
  ProvideSiteControllerSettingsWindows();
  app::startupWindows().createAll();
  ZtConfigImage cached = device;
  cached.analog[22].input = 22;
  cached.analog[22].setName(common::utf8ToCp1251("Влажность"));
  cached.configId = 0x55;
  ASSERT_TRUE(saveCacheFile(cachePath(dir.string(), 9), cached));
  loadCachedConfig(app::deviceTables(), 1, dir.string());
  app::CurrentAccessLevel = 2;
  main.openFor(rec, 1, 200);
  reply(identity(0x55));
  const Bytes first{0, 5, 1, 0, 0, 0, 0x00, 0x00, 0xC8, 0x42};     // input 0 reads 100
  const Bytes humidity{0, 5, 1, 22, 0, 0, 0x33, 0x33, 0x45, 0x42};  // input 22 reads 49.3
  reply(first);
  ASSERT_TRUE(main.analogFrames[0] && main.analogFrames[22]);
  EXPECT_EQ(main.analogFrames[0]->lblValue->text(), "100.00 Ом");
  EXPECT_EQ(main.analogFrames[22]->lblValue->text(), "") << "a figure the controller never sent";
  reply(humidity);
  ASSERT_EQ(main.analogFrames[22]->lblValue->text(), "49.3 %");
  bool ran = false;
  QString during;
  QTimer::singleShot(0, [&] {
    auto* w = qobject_cast<TZT_wndOptions*>(app::startupWindows().window("TZT_wndOptions"));
    if (!w || !w->isVisible()) return;
    ran = true;
    w->askYesNo = [](const QString&) { return true; };
    w->askYesNoCancel = [](const QString&) { return 0; };
    const auto rows = w->AnalogList->findItems(QStringLiteral("Влажность"), Qt::MatchExactly);
    if (rows.size() == 1) w->AnalogList->setCurrentItem(rows[0]);
    w->DelParamClick();
    EXPECT_FALSE(familyData().editedCopy.analog[22].used());
    reply(identity(0x55));  // replies still come while the window is up
    reply(first);
    pump(50);
    during = main.analogFrames[22] ? main.analogFrames[22]->lblValue->text() : QStringLiteral("no frame");
    w->close();
  });
  main.mniSetParam->trigger();
  ASSERT_TRUE(ran) << "the settings window did not come up";
  EXPECT_EQ(during, "49.3 %");
  EXPECT_TRUE(familyData().deviceCopy.analog[22].used());
  reply(humidity);
  ASSERT_TRUE(main.analogFrames[22]);
  EXPECT_EQ(main.analogFrames[22]->lblValue->text(), "49.3 %");
}

// The configuration transfer window runs its read or write under its own binding: another controller given to
// it, or the profile's close, cuts the transfer, said once in the window's words.
TEST_F(ZtWindows, ATransferCutByAnotherControllerOrTheProfilesCloseIsSaid) {
  std::vector<std::string> said;
  app::bindings().setSayer([&](QWidget*, const QString& t) { said.push_back(t.toStdString()); });
  struct Case {
    int mode;
    app::BindingEnd why;
    const char* said;
  } cases[] = {
      {1, app::BindingEnd::OtherDevice, "Запись конфигурации прервана: окно открыто для другого устройства"},
      {1, app::BindingEnd::ProfileClosed, "Запись конфигурации прервана: профиль закрыт"},
      {2, app::BindingEnd::OtherDevice, "Операция чтения конфигурации прервана: окно открыто для другого устройства"},
      {2, app::BindingEnd::ProfileClosed, "Операция чтения конфигурации прервана: профиль закрыт"},
  };
  tr.send = [this](const Frame& f) { trSent.push_back(f); };  // nothing answers: the transfer waits
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    said.clear();
    tr.setDeviceAddress(kZtWindowsAddr);
    tr.show();
    tr.begin(c.mode);
    ASSERT_TRUE(tr.machine().running());
    EXPECT_FALSE(tr.binding().runningExchange().isEmpty());
    if (c.why == app::BindingEnd::ProfileClosed) app::bindings().endAll(c.why);
    else tr.setDeviceAddress(app::Addr4{10, 20, 240, 9});
    EXPECT_EQ(said, std::vector<std::string>{c.said});
    tr.close();
  }
  app::bindings().setSayer({});
}
