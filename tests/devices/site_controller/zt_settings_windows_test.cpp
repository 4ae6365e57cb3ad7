// The site controller's settings family of windows offscreen: the journal read from the simulated controller
// and saved as text, the settings window's add / save / reopen / delete and its close question, an editor
// refused and cancelled, the command pages' refusals, statistics, calibration and the second model; the board
// firmware window opened from the controller's window upgrading the simulated controller.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QTimer>
#include <QWindow>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/main/Settings.h"
#include "app/main/startup_windows.h"
#include "app/users/access_level.h"
#include "common/ByteReader.h"
#include "common/cp1251.h"
#include "devices/site_controller/TZT73_MainForm.h"
#include "devices/site_controller/TZT73_wndLog.h"
#include "devices/site_controller/zt_journal_reader.h"
#include "devices/site_controller/TZT74_MainForm.h"
#include "devices/site_controller/TZT_wndOptions.h"
#include "devices/site_controller/TZTwndAnalog.h"
#include "devices/site_controller/TZTwndCalibration.h"
#include "devices/site_controller/TfrmZT_Stat.h"
#include "devices/site_controller/zt_command_frames.h"
#include "net/firmware_image.h"
#include "netui/TZT_wndFirmware.h"
#include "netui/service_tool_windows.h"
#include "support/comma_locale.h"
#include "support/demo_image.h"
#include "support/sim_fixture.h"
#include "support/window_checks.h"

using namespace devices::zt;
namespace fs = std::filesystem;

namespace {

const char* kZtSettingsWindowsIni = R"(MAC 02-00-00-00-00-01 IP 192.168.77.1 GATEWAY 192.168.77.254 NETMASK 255.255.255.0
DEVICE host ID 0x2 HARD 0x3 SOFT 0x11
  PORT ETHERNET 02-00-00-00-00-10 192.168.77.10 192.168.77.254 255.255.255.0 SIM
  PORT 64 zt
DEVICE zt ID 0x12 HARD 0x202 SOFT 0x1c02
  PORT 1 host
)";
const net::Ip4 kZtSettingsWindowsZt{1, 1, 2, 2};

std::string readFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

class ZtSettingsWindows : public ::testing::Test {
 protected:
  fs::path dir = fs::temp_directory_path() / ("zt_settings_" + std::to_string(::getpid()));
  TZT73_MainForm main;
  std::vector<QString> errors, infos;

  void SetUp() override {
    fs::create_directories(dir);
    app::CurrentAccessLevel = 2;
    messages().error = [this](QWidget*, const QString&, const QString& t) { errors.push_back(t); };
    messages().information = [this](QWidget*, const QString&, const QString& t) { infos.push_back(t); };
    main.setDeviceAddress({kZtSettingsWindowsZt[0], kZtSettingsWindowsZt[1], kZtSettingsWindowsZt[2], kZtSettingsWindowsZt[3]});
    main.DeviceName = QStringLiteral("ЦТ склад");
    main.DeviceNumber = 5;
    main.ModelWord = 0x0202;
    main.FirmwareWord = 0x1C02;
    main.configId = 0x1234;
    main.devCfg = [this] { return dir.string(); };
    familyData().deviceCopy = ZtConfigImage{};
    familyData().editedCopy = ZtConfigImage{};
  }
  void TearDown() override { fs::remove_all(dir); }
};

// The journal window over the simulated controller: its requests queued, pump() answering up to `most` of them
// in turn.
struct ZtJournalOverSim {
  simtest::SimProgram net;
  TZT73_wndLog w;
  std::vector<Frame> queue;
  explicit ZtJournalOverSim(const fs::path& dir) {
    w.send = [this](const Frame& f) { queue.push_back(f); };
    w.settingsPath = [dir] { return (dir / "linko.ini").string(); };
    w.devCfg = [dir] { return dir.string(); };
  }
  bool start() {
    if (!net.start(kZtSettingsWindowsIni, [](net::sim::SimConfig& c) { c.devices[1].nodeAddr = kZtSettingsWindowsZt; }))
      return false;
    net.helloAndAsk();
    return true;
  }
  void pump(std::size_t most = 2000) {
    for (std::size_t n = 0; n < most && !queue.empty(); ++n) {
      const Frame f = queue.front();
      queue.erase(queue.begin());
      net.tick(20);
      net.received.clear();
      if (auto r = net.request(kZtSettingsWindowsZt, kServicePort, std::span(f.data(), f.size()))) w.Receive_Info(*r);
    }
  }
};

}  // namespace

// The journal window left up for a controller whose main window has gone on to another: opened from the new
// main window, it ends the read under way (none of its requests or repeats goes to the other controller) and
// starts afresh with the month list.
TEST_F(ZtSettingsWindows, JournalOpenedForAnotherControllerStartsAfresh) {
  ZtJournalOverSim j(dir);
  ASSERT_TRUE(j.start());
  TZT73_wndLog& w = j.w;
  std::vector<Frame>& queue = j.queue;
  auto pump = [&](std::size_t most) { j.pump(most); };
  w.openFor(main);
  pump(2000);
  w.cmbbMonthSelect(1);
  pump(2000);
  w.cmbbDay->setCurrentIndex(2);
  w.cmbbDaySelect(2);
  w.btnReadFileClick();
  pump(3);  // the day's read under way
  ASSERT_EQ(w.reader().state(), ZtJournalState::File);
  queue.clear();
  main.setDeviceAddress({1, 1, 2, 9});
  main.DeviceNumber = 6;
  w.openFor(main);
  EXPECT_TRUE(w.isVisible());
  for (int t = 0; t < 40; ++t) w.timerStateTimer();  // past every repeat interval
  ASSERT_FALSE(queue.empty());
  for (const Frame& f : queue) {
    ASSERT_GE(f.size(), 2u);
    EXPECT_FALSE(f[0] == '0' && (f[1] == 3 || f[1] == 4)) << int(f[1]);  // no day list or part of the first read
  }
  EXPECT_EQ(queue.front(), journalMonthsRequest());
  w.hide();
}

// The statistics window opened for another controller shows none of the former one's figures and names the
// controller it polls.
TEST_F(ZtSettingsWindows, StatisticsOpenedForAnotherControllerStartsEmpty) {
  TfrmZT_Stat stat;
  stat.send = [](const Frame&) {};
  stat.openFor(main);
  EXPECT_EQ(stat.windowTitle(), QStringLiteral("Статистика ") + main.deviceCaption());
  stat.takeReply(Frame{0, 0x18, 32, 0, 101, 0, 50, 0, 10, 0});
  ASSERT_EQ(stat.valueLabel("lblMemTotal")->text(), QStringLiteral("3200"));
  stat.openFor(main);  // the same controller again: its figures stay
  EXPECT_EQ(stat.valueLabel("lblMemTotal")->text(), QStringLiteral("3200"));
  main.setDeviceAddress({1, 1, 2, 9});
  main.DeviceName = QStringLiteral("ЦТ второй");
  stat.openFor(main);
  EXPECT_EQ(stat.valueLabel("lblMemTotal")->text(), QStringLiteral("0"));
  EXPECT_EQ(stat.windowTitle(), QStringLiteral("Статистика [ЦТ второй], адрес: [1.1.2.9]"));
  stat.close();
}

TEST_F(ZtSettingsWindows, JournalReadFromTheSimulatorAndSavedAsText) {
  ZtJournalOverSim j(dir);
  ASSERT_TRUE(j.start());
  TZT73_wndLog& w = j.w;
  auto pump = [&] { j.pump(); };
  w.openFor(main);
  pump();
  ASSERT_EQ(w.cmbbMonth->count(), 2);
  EXPECT_EQ(w.cmbbMonth->itemText(1), QStringLiteral("Декабрь 2026"));
  // The month list shows its months with their years, the buttons their texts.
  testsupport::settleLayouts();
  EXPECT_EQ(testsupport::joinLines(testsupport::cutChildren(w)), "");
  w.cmbbMonthSelect(1);
  pump();
  ASSERT_EQ(w.cmbbDay->count(), 3);
  EXPECT_EQ(w.cmbbDay->itemText(2), QStringLiteral("14"));
  w.cmbbDay->setCurrentIndex(2);
  w.cmbbDaySelect(2);
  EXPECT_TRUE(w.btnReadFile->isEnabled());
  w.btnReadFileClick();
  pump();
  ASSERT_EQ(w.reader().state(), ZtJournalState::FileRead);
  EXPECT_EQ(w.reader().recordCount(), 4096u);
  ASSERT_FALSE(w.rows().empty());
  EXPECT_TRUE(w.gbLog->isVisibleTo(&w));
  EXPECT_TRUE(w.btnSaveToFile->isEnabled());
  EXPECT_EQ(w.gbLog->title(), QStringLiteral(" События за 14.12.2026 "));
  EXPECT_EQ(w.sgLog->rowCount(), int(w.rows().size()) + 1);

  const fs::path out = dir / "day.log";
  QString proposed;
  w.chooseSaveFile = [&](const QString&, const QString& p) {
    proposed = p;
    return QString::fromStdString(out.string());
  };
  w.btnSaveToFileClick();
  EXPECT_EQ(proposed, QStringLiteral("14.12.2026_ЦТ-73-2[ЦТ склад][1.1.2.2]"));
  const std::string text = common::cp1251ToUtf8(readFile(out));
  EXPECT_EQ(text.rfind(" Журнал событий - 14.12.2026; ", 0), 0u);
  EXPECT_NE(text.find("|АВАРИЯ    |"), std::string::npos);
  EXPECT_NE(text.find("\r\n   №|Время   |"), std::string::npos);
  EXPECT_EQ(w.statusPanel0->text(), QStringLiteral("Журнал сохранен в файле \"%1\"").arg(QString::fromStdString(out.string())));
  w.hide();
  EXPECT_NE(readFile(dir / "linko.ini").find("[ZT73_Log]"), std::string::npos);
}

TEST_F(ZtSettingsWindows, SettingsAddSaveReopenDeleteAndTheCloseQuestion) {
  TZT_wndOptions w;
  w.runEditor = [](QDialog& d) {
    // The operator accepts the defaults the editor filled in.
    if (auto* a = qobject_cast<TZTwndAnalog*>(&d)) a->btnOkClick();
  };
  int writes = 0;
  bool writeSucceeds = false;
  w.runTransfer = [&](int mode) {
    if (mode != 1) return;
    ++writes;
    if (writeSucceeds) familyData().deviceCopy = familyData().editedCopy;
  };
  w.prepare(main);
  EXPECT_TRUE(w.GetConfig->isEnabled());
  EXPECT_FALSE(w.mniReset->isVisible());
  w.AddParamClick();
  ASSERT_EQ(w.AnalogList->count(), 1);
  EXPECT_EQ(w.AnalogList->item(0)->text(), QStringLiteral("R_1"));
  w.AnalogList->setCurrentRow(0);
  EXPECT_EQ(w.detail("lblAAmax")->text(), QStringLiteral("1000"));

  const fs::path file = dir / "cfg.zt";
  w.chooseSaveFile = [&] { return QString::fromStdString(file.string()); };
  w.chooseOpenFile = w.chooseSaveFile;
  w.SaveCfgClick();
  EXPECT_EQ(fs::file_size(file), kZtFileSize);
  w.askYesNo = [](const QString&) { return true; };
  w.DellAllParamClick();
  EXPECT_EQ(w.AnalogList->count(), 0);
  w.LoadCfgClick();
  ASSERT_EQ(w.AnalogList->count(), 1);

  // Yes with a failed write keeps the window and the edits.
  w.askYesNoCancel = [](const QString&) { return 1; };
  QCloseEvent refused;
  QApplication::sendEvent(&w, &refused);
  EXPECT_FALSE(refused.isAccepted());
  EXPECT_EQ(writes, 1);
  EXPECT_TRUE(familyData().editedCopy.analog[0].used());
  writeSucceeds = true;
  QCloseEvent accepted;
  QApplication::sendEvent(&w, &accepted);
  EXPECT_TRUE(accepted.isAccepted());
  // Unchanged: closes at once; Cancel keeps it.
  QCloseEvent unchanged;
  QApplication::sendEvent(&w, &unchanged);
  EXPECT_TRUE(unchanged.isAccepted());
  EXPECT_EQ(writes, 2);
}

TEST_F(ZtSettingsWindows, EditorRefusedThenCancelledKeepsTheRecord) {
  ZtConfigImage& img = familyData().editedCopy;
  TZTwndAnalog a;
  a.prepare(img, 0, 0x1C02, 0x0202);
  a.btnOkClick();
  ASSERT_TRUE(img.analog[0].used());
  const ZtAnalogParam before = img.analog[0];
  a.prepare(img, 0, 0x1C02, 0x0202);
  EXPECT_FALSE(a.cell->isEnabled());
  a.amax->setText(QStringLiteral("5000"));
  a.btnOkClick();
  EXPECT_EQ(errors.back(), QStringLiteral("Значение верхней аварийной границы должно быть меньше 1000"));
  a.reject();
  EXPECT_EQ(img.analog[0], before);
}

TEST_F(ZtSettingsWindows, CommandPagesStatisticsCalibrationAndTheSecondModel) {
  TZT_wndOptions w;
  std::vector<Frame> sent;
  w.send = [&](const Frame& f) { sent.push_back(f); };
  w.prepare(main);
  w.edtRS485->setText(QStringLiteral("abc"));
  w.btnSetRsClick();
  EXPECT_EQ(errors.back(), QStringLiteral("Введите число от 1 до 32"));
  EXPECT_TRUE(w.edtRS485->text().isEmpty());
  w.edtRS485->setText(QStringLiteral("32"));
  w.btnSetRsClick();
  EXPECT_EQ(errors.back(), QString::fromUtf8(kCommandNotAvailable));
  EXPECT_TRUE(sent.empty());
  w.dtp1->setDate(QDate(2024, 3, 5));
  w.edtHour->setValue(13);
  w.edtMin->setValue(7);
  w.edtSec->setValue(9);
  w.btnApplyClick();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0], setClockFrame(2024, 3, 5, 13, 7, 9));

  TfrmZT_Stat stat;
  stat.takeReply(Frame{0, 0x18, 32, 0, 101, 0, 50, 0, 10, 0});
  EXPECT_EQ(stat.valueLabel("lblMemTotal")->text(), QStringLiteral("3200"));
  EXPECT_EQ(stat.lblMostUsedPercent->text(), QStringLiteral("90 %"));
  stat.toggleGroup(0);
  EXPECT_TRUE(stat.groups[0]->title().startsWith(QStringLiteral(" [ + ] ")));
  EXPECT_FALSE(stat.expanded(0));

  TZTwndCalibration c;
  std::vector<Frame> cs;
  c.send = [&](const Frame& f) { cs.push_back(f); };
  c.prepare({1, 1, 2, 2}, 16, QStringLiteral("V60_1"));
  EXPECT_FALSE(c.AllCalibr->isHidden());
  c.AllCalibr->setChecked(true);
  // A reference value that is no number starts nothing; one typed with a decimal comma goes out whole.
  c.edtValue->setText(QStringLiteral("abc"));
  c.btnClbrStartClick();
  EXPECT_FALSE(c.tmrClbr->isActive());
  EXPECT_TRUE(cs.empty());
  EXPECT_EQ(errors.back(), QStringLiteral("Введено неверное значение"));
  c.edtValue->setText(QStringLiteral("2,5"));
  c.btnClbrStartClick();
  c.tmrClbrTimer();
  ASSERT_EQ(cs.size(), 1u);
  EXPECT_EQ(cs[0], calibrationFrame(16, 2, 2.5f));
  c.onReply(Frame{1, 5, 16, 2});
  EXPECT_EQ(c.step(), 3);
  c.btnClbrStartClick();
  c.tmrClbrTimer();
  EXPECT_EQ(cs.back()[3], 3);
  c.onReply(Frame{1, 5, 16, 3});
  c.tmrClbrTimer();
  EXPECT_EQ(infos.back(), QStringLiteral("Калибровка завершена успешно"));
  c.prepare({1, 1, 2, 2}, 3, QStringLiteral("R_4"));
  EXPECT_TRUE(c.AllCalibr->isHidden());

  TZT74_MainForm z;
  z.btn1Click();
  EXPECT_EQ(z.rebuildFrames(), 24);
  z.btn3Click();
  EXPECT_EQ(z.gskt_gb->height(), 18);
}

namespace {

// "Обновление ПО...": the board firmware window comes up modally for the controller with its send, module and
// sensor timers paused, takes the 'p' replies through the window's packet handler, and upgrades the simulated
// controller end to end; without the activate guard nothing is sent.
constexpr std::uint16_t kNewSoft = 0x1D02;

class ZtFirmwareWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    netui::ProvideServiceToolWindows();
    ProvideSiteControllerSettingsWindows();
    app::startupWindows().createAll();
  }
  static void TearDownTestSuite() { app::startupWindows().destroyAll(); }

  void SetUp() override {
    ASSERT_TRUE(net.start(kZtSettingsWindowsIni, [](net::sim::SimConfig& c) { c.devices[1].nodeAddr = kZtSettingsWindowsZt; }));
    net.helloAndAsk();
    dir = fs::temp_directory_path() / ("zt_firmware_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    app::CurrentAccessLevel = 2;
    messages().warning = [this](QWidget*, const QString&, const QString& t) { boxes.push_back(t); };
    messages().information = [this](QWidget*, const QString&, const QString& t) { boxes.push_back(t); };
    main = std::make_unique<TZT73_MainForm>();
    main->setDeviceAddress({kZtSettingsWindowsZt[0], kZtSettingsWindowsZt[1], kZtSettingsWindowsZt[2], kZtSettingsWindowsZt[3]});
    main->TypeWord = 18;
    main->ModelWord = 0x0202;
    main->FirmwareWord = 0x1C02;
    main->SendTimer->start();
    main->DTtmr->start();
    file = (dir / "zt.fwu").string();
    ASSERT_TRUE(simtest::writeImageFile(file, 18, 0x0202, kNewSoft, 900));  // this model's, 3 blocks and a bit
    // The window lives for the whole suite: each case gives it hooks into its own fixture, and the window's own
    // come back after the case.
    netui::TZT_wndFirmware* w = window();
    ASSERT_TRUE(w);
    saved = {w->confirm, w->message, w->send};
    w->confirm = [](const QString&, const QString&) { return true; };
    w->message = [this](const QString&, const QString& t, bool) { boxes.push_back(t); };
    w->send = [this](const std::vector<std::uint8_t>& b) {
      ++sent;
      net.send(kZtSettingsWindowsZt, net::kFwPortSiteController, std::span(b.data(), b.size()));
    };
  }
  void TearDown() override {
    if (auto* w = window()) std::tie(w->confirm, w->message, w->send) = saved;
    main.reset();
    messages() = ZtMessages{};
    app::settings() = app::Settings{};
    fs::remove_all(dir);
  }
  netui::TZT_wndFirmware* window() {
    return qobject_cast<netui::TZT_wndFirmware*>(app::startupWindows().window("TZT_wndFirmware"));
  }
  std::uint16_t controllerSoftware() {
    auto r = net.request(kZtSettingsWindowsZt, 0x2001);
    return r && r->size() >= 6 ? common::loadU16Be(&(*r)[4]) : 0;
  }
  // The simulator's replies go to the controller window's packet handler, as the session's routing does.
  void deliver() {
    net.tick(20);
    auto replies = std::move(net.received);
    net.received.clear();
    for (const auto& r : replies) {
      if (r.src != kZtSettingsWindowsZt) continue;
      main->LastPacketLength = std::uint32_t(r.payload.size());
      main->HandlePacket(r.payload.data(), r.srcPort, r.src.data());
    }
  }
  // Runs `body` inside the modal window once it is up, then closes it; the menu command shows it.
  void runUpgradeWindow(const std::function<void(netui::TZT_wndFirmware&)>& body) {
    netui::TZT_wndFirmware* w = window();
    ASSERT_TRUE(w);
    bool ran = false;
    QTimer::singleShot(0, w, [&, w] {
      ran = true;
      shownWith = {w->isVisible(), main->SendTimer->isActive(), main->DTtmr->isActive()};
      body(*w);
      w->done(0);
    });
    main->mniUpdate->trigger();
    EXPECT_TRUE(ran) << "the window did not come up";
  }

  simtest::SimProgram net;
  fs::path dir;
  std::string file;
  std::unique_ptr<TZT73_MainForm> main;
  std::vector<QString> boxes;
  int sent = 0;
  std::array<bool, 3> shownWith{};
  std::tuple<decltype(netui::TZT_wndFirmware::confirm), decltype(netui::TZT_wndFirmware::message),
             decltype(netui::TZT_wndFirmware::send)>
      saved;
};

TEST_F(ZtFirmwareWindow, UpgradesTheSimulatedControllerFromItsWindow) {
  app::settings().ztActivateGuard = 0x0A1B2C3Du;
  ASSERT_TRUE(main->mniUpdate->isEnabled());
  EXPECT_EQ(controllerSoftware(), 0x1C02);
  runUpgradeWindow([&](netui::TZT_wndFirmware& w) {
    EXPECT_EQ(w.windowHandle()->transientParent(), main->windowHandle());  // kept above the controller window
    EXPECT_EQ(w.DeviceAddress, (std::array<std::uint8_t, 4>{kZtSettingsWindowsZt[0], kZtSettingsWindowsZt[1], kZtSettingsWindowsZt[2], kZtSettingsWindowsZt[3]}));
    EXPECT_EQ(w.TypeWord, 18);
    EXPECT_EQ(w.HardwareWord, 0x0202);
    w.edtFile->setText(QString::fromStdString(file));
    w.btnUpgradeClick();
    for (int i = 0; i < 2000 && w.upgrade().running(); ++i) {
      deliver();
      if (w.upgrade().running()) w.tmrSendTimer();
    }
    EXPECT_FALSE(w.upgrade().running());
    // The activate burst leaves on the window's timers, 200 ms apart; the case ends once all of it has left.
    QElapsedTimer waited;
    waited.start();
    while ((controllerSoftware() != kNewSoft || w.activating()) && waited.elapsed() < 30000) {
      QEventLoop loop;
      QTimer::singleShot(20, &loop, &QEventLoop::quit);
      loop.exec();
    }
  });
  EXPECT_EQ(shownWith, (std::array<bool, 3>{true, false, false}));  // shown, the poll and sensor timers paused
  EXPECT_TRUE(main->SendTimer->isActive());                           // and running again afterwards
  EXPECT_TRUE(main->DTtmr->isActive());
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back(), QStringLiteral("Обновление ПО успешно завершено"));
  EXPECT_EQ(controllerSoftware(), kNewSoft);
}

TEST_F(ZtFirmwareWindow, WithoutTheActivateGuardNothingIsSent) {
  runUpgradeWindow([&](netui::TZT_wndFirmware& w) {
    w.edtFile->setText(QString::fromStdString(file));
    w.btnUpgradeClick();
    EXPECT_FALSE(w.upgrade().running());
  });
  EXPECT_EQ(sent, 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("Не задан код запуска обновленного ПО платы")));
  EXPECT_EQ(controllerSoftware(), 0x1C02);
}

// The activate burst after an upload goes only to the controller it was started for: once the window shows
// another, the rest of it is not sent.
TEST_F(ZtFirmwareWindow, TheActivateBurstStaysWithItsController) {
  netui::TZT_wndFirmware* w = window();
  ASSERT_TRUE(w);
  w->DeviceAddress = {10, 0, 0, 1};
  w->upgrade().hooks.activate(0x0A1B2C3Du);
  EXPECT_TRUE(w->activating());
  QElapsedTimer waited;
  waited.start();
  while (sent == 0 && waited.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(sent, 1);
  w->DeviceAddress = {10, 0, 0, 2};
  while (w->activating() && waited.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_FALSE(w->activating());
  EXPECT_EQ(sent, 1);
}

TEST_F(ZtFirmwareWindow, OlderControllerSoftwareGetsTheWarningInstead) {
  main->FirmwareWord = 0x1002;
  bool shown = false;
  QTimer::singleShot(0, [&] {
    if (auto* w = window(); w && w->isVisible()) shown = true, w->done(0);
  });
  main->mniUpdate->trigger();
  QCoreApplication::processEvents();
  EXPECT_FALSE(shown);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], QStringLiteral("Версия ПО платы не поддерживает данную функцию !"));
}

// The statistics window in the font it is shown with: open groups take the rows they need (nothing drawn over
// another, the "Сброс" buttons whole), a collapsed group keeps its title, and the window follows its groups.
TEST(ZtStatLayout, GroupsTakeTheirRowsInAnyFont) {
  for (const int points : {9, 14}) {
    SCOPED_TRACE(points);
    TfrmZT_Stat stat;
    QFont f = stat.font();
    f.setPointSize(points);
    stat.setFont(f);
    stat.show();  // its show lays the groups out
    QCoreApplication::processEvents();
    EXPECT_EQ(testsupport::joinLines(testsupport::cutChildren(stat)), "");
    const int open = stat.height();
    stat.toggleGroup(1);
    QCoreApplication::processEvents();
    EXPECT_LT(stat.height(), open);
    EXPECT_EQ(testsupport::joinLines(testsupport::cutChildren(stat)), "");
    stat.toggleGroup(1);
    QCoreApplication::processEvents();
    EXPECT_EQ(stat.height(), open);
    EXPECT_EQ(stat.maximumHeight(), QWIDGETSIZE_MAX);  // the window may grow
    stat.hide();
  }
}

}  // namespace

// Under the operators' Russian locale (decimal comma) the temperature input's limits typed with a point are
// taken whole, shown back as typed and kept by the image the controller is written with.
TEST_F(ZtSettingsWindows, AnalogLimitsKeepTheirDecimalsUnderTheRussianLocale) {
  testsupport::CommaLocale comma;
  LINKO_REQUIRE_COMMA_LOCALE(comma);
  ZtConfigImage& img = familyData().editedCopy;
  constexpr std::size_t kTemperature = 21;
  TZTwndAnalog a;
  a.prepare(img, 0, 0x1C02, 0x0202);
  a.cell->setCurrentIndex(int(kTemperature));
  a.amin->setText(QStringLiteral("-20.5"));
  a.rmin->setText(QStringLiteral("14.5"));
  a.rmax->setText(QStringLiteral("40.5"));
  a.amax->setText(QStringLiteral("60.5"));
  const std::size_t errorsBefore = errors.size();
  a.btnOkClick();
  ASSERT_EQ(errors.size(), errorsBefore) << errors.back().toStdString();
  const auto at = std::find_if(img.analog.begin(), img.analog.end(),
                               [](const ZtAnalogParam& p) { return p.used() && p.input == kTemperature; });
  ASSERT_NE(at, img.analog.end());
  EXPECT_EQ(at->rmin, 14.5f);
  EXPECT_EQ(at->amin, -20.5f);
  TZTwndAnalog again;
  again.prepare(img, std::size_t(at - img.analog.begin()), 0x1C02, 0x0202);
  EXPECT_EQ(again.rmin->text(), QStringLiteral("14.5"));
  EXPECT_EQ(again.amax->text(), QStringLiteral("60.5"));
  again.btnOkClick();  // shown and accepted again: unchanged
  EXPECT_EQ(at->rmin, 14.5f);
  ZtConfigImage written;
  const auto bytes = encodeConfigImage(img);
  decodeConfigImageInto(bytes, written);
  EXPECT_EQ(written.analog[std::size_t(at - img.analog.begin())].rmin, 14.5f);
}
