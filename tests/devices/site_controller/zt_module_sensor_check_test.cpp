// The main window's check of the analog-input module's sensor configuration, end to end against the
// simulated controller (its module bus and the module's sensor images): the plan is read, the table
// identifier starts the check, the missing file is read from the module through the read window and saved;
// a second check finds the word equal and reads nothing; while the module's sensor list is shown, the list
// takes the reply and the check waits. The module's window, opened from the modules window, polls the
// module's sensor bus and hands what it found to the module's sensor list.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <functional>

#include "app/main/startup_windows.h"
#include "app/session/device_binding.h"
#include "common/file_util.h"
#include "devices/site_controller/TZT73_MainForm.h"
#include "devices/site_controller/TZT86Frame.h"
#include "devices/site_controller/TZTfrmAData.h"
#include "devices/site_controller/TZT73_modul.h"
#include "devices/site_controller/TZT_Module_DTList_Form.h"
#include "devices/site_controller/TZT_mod86.h"
#include "devices/site_controller/zt_family.h"
#include "devices/site_controller/zt_module_panel.h"
#include "devices/site_controller/zt_sensor_images.h"
#include "devices/site_controller/zt_sensor_poll_texts.h"
#include "sim/models/site_controller_modules.h"
#include "sim/models/site_controller_sensors.h"
#include "support/zt_main_fixture.h"
#include "support/modal_end.h"
#include "devices/site_controller/TZT_DTList_Form.h"
#include "app/session/device_binding.h"

using namespace devices::zt;
using Bytes = std::vector<std::uint8_t>;

namespace {

const app::Addr4 kAddr{10, 20, 240, 3};
constexpr std::uint16_t kZtModuleSensorCheckMod = net::sim::kSimAnalogModuleNumber;

class ZtModuleSensorCheck : public zttest::ZtMainWindowTest {
 protected:
  static void SetUpTestSuite() {
    ProvideSiteControllerModuleWindows();
    ProvideSiteControllerSensorWindows();
    app::startupWindows().createAll();
  }
  static void TearDownTestSuite() { app::startupWindows().destroyAll(); }

  void SetUp() override {
    familyData() = ZtFamilyData{};
    net::sim::siteControllerSensorsStart(sensors);
    // The controller answers from its sensor images first, then from the module bus; the replies come
    // back through the event loop, as from the network, so the modal read window gets them too.
    openMain(kAddr, "zt_module_sensor_check", [this] {
      main->send = [this](const Frame& f) {
        sent.push_back(f);
        std::vector<Bytes> out;
        if (!net::sim::siteControllerSensorsRequest(sensors, f.data(), f.size(), 0, out)) {
          Bytes r;
          if (net::sim::siteControllerModules(bus, 0, f.data(), f.size(), r) && !r.empty()) out.push_back(r);
        }
        for (Bytes& r : out) replies.push_back(std::move(r));
        QTimer::singleShot(0, main.get(), [this] { deliver(); });
      };
    });
    main->SendTimer->stop();
    main->ModulTmrMain->stop();
  }
  // Runs the event loop until the check has finished (or 20 s passed).
  void settle() {
    QElapsedTimer clock;
    clock.start();
    do QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    while ((main->crc_dt_zt86->isActive() || !replies.empty()) && clock.elapsed() < 20000);
  }
  // Runs `step` once `ready` holds (checked every 10 ms from the event loop, at most 20 s).
  void when(std::function<bool()> ready, std::function<void()> step, int left = 2000) {
    QTimer::singleShot(10, main.get(), [this, ready, step, left] {
      if (ready() || left <= 0) step();
      else when(ready, step, left - 1);
    });
  }
  std::size_t sensorRequests(std::uint8_t subOp) const {
    std::size_t n = 0;
    for (const Frame& f : sent) n += f.size() > 5 && f[1] == '3' && f[2] == kModuleAnalog && f[5] == subOp;
    return n;
  }

  net::sim::SiteControllerModules bus;
  net::sim::SiteControllerSensors sensors;
  std::vector<Frame> sent;
};

}  // namespace

TEST_F(ZtModuleSensorCheck, MissingFileIsReadFromTheModuleThenTheEqualWordReadsNothing) {
  presence();
  readPlan();
  ZtFamilyData& fam = familyData();
  const int entry = fam.moduleTable.findByNumber(kZtModuleSensorCheckMod);
  ASSERT_GE(entry, 0);
  ASSERT_EQ(fam.moduleTable.entry(std::size_t(entry)).type, kModuleAnalog);

  // The controller's table identifier equals the plan just read: the check starts at entry 0.
  sent.clear();
  main->sensorCheckStarted = false;
  main->send(moduleIdRequest());
  settle();
  EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors.front().toStdString());
  EXPECT_GE(sensorRequests(11), 1u);
  EXPECT_GE(sensorRequests(13), 1u);  // the configuration was read
  const std::string file = moduleSensorPath(dir, main->DeviceNumber, kZtModuleSensorCheckMod);
  ZtModuleSensorImage saved{};
  ASSERT_EQ(loadSensorModuleConfig(file, saved), 0);
  EXPECT_EQ(saved, sensors.modules.at(kZtModuleSensorCheckMod).image);
  EXPECT_EQ(fam.moduleSensors[std::size_t(entry)], saved);

  // The frame polls the sensors' values one at a time and shows them with the names of the image.
  ZtModulePanel* panel = ZtModulePanel::of(*main);
  ASSERT_TRUE(panel && panel->frame86(std::size_t(entry)));
  for (int t = 0; t < 11 * 22; ++t) panel->timeout_virt_comTimer();
  settle();
  const TZT86Frame* f86 = panel->frame86(std::size_t(entry));
  const char* shown[3] = {"31.50 C", "24.25 C", "22.00 C"};
  for (std::size_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(f86->sensorFrames[i]) << i;
    EXPECT_EQ(f86->sensorFrames[i]->lblValue->text().toStdString(), shown[i]) << i;
  }
  EXPECT_FALSE(f86->sensorFrames[3]);

  // Again: the word matches the file, nothing is read.
  sent.clear();
  hooks().startSensorCheck(*main);
  settle();
  EXPECT_GE(sensorRequests(11), 1u);
  EXPECT_EQ(sensorRequests(13), 0u);
  EXPECT_TRUE(errors.empty());
}

TEST_F(ZtModuleSensorCheck, ShownSensorListTakesTheReplyAndTheCheckWaits) {
  presence();
  readPlan();
  auto* list = qobject_cast<TZT_Module_DTList_Form*>(app::startupWindows().window("TZT_Module_DTList_Form"));
  ASSERT_TRUE(list);
  list->send = [](const Frame&) {};
  list->show();
  sent.clear();
  hooks().startSensorCheck(*main);
  settle();
  EXPECT_EQ(sensorRequests(11), 1u);
  EXPECT_FALSE(main->crc_dt_zt86->isActive());  // paused, not finished with a read
  EXPECT_EQ(sensorRequests(13), 0u);
  EXPECT_FALSE(common::fileExists(moduleSensorPath(dir, main->DeviceNumber, kZtModuleSensorCheckMod)));
  list->hide();
}

TEST_F(ZtModuleSensorCheck, ModuleWindowPollsItsBusAndTheListGetsTheSensorsFound) {
  presence();
  readPlan();
  const int entry = familyData().moduleTable.findByNumber(kZtModuleSensorCheckMod);
  ASSERT_GE(entry, 0);
  auto* modules = qobject_cast<TZT73_modul*>(app::startupWindows().window("TZT73_modul"));
  auto* w86 = qobject_cast<TZT_mod86*>(app::startupWindows().window("TZT_mod86"));
  auto* list = qobject_cast<TZT_Module_DTList_Form*>(app::startupWindows().window("TZT_Module_DTList_Form"));
  ASSERT_TRUE(modules && w86 && list);
  list->askYesNo = [](const QString&) { return false; };
  w86->ask = [](const QString&) { return ZtModuleWindowBase::Answer::No; };
  const auto& simFound = sensors.modules.at(kZtModuleSensorCheckMod).found;
  ASSERT_EQ(simFound.size(), 4u);

  bool menuShown = false, pollEnabled = false, menuDisabledDuringPoll = false, listShown = false;
  QString pollLineDuring, pollLineAtTheEnd;  // what the poll said while it ran and when it ended
  std::vector<ZtFoundSensor> handed;
  QString listCaption;
  sent.clear();
  // The modules window, then the module's window inside it, each modal: the steps run from their loops.
  when([&] { return modules->isVisible(); }, [&] {
    when([&] { return w86->isVisible(); }, [&] {
      menuShown = w86->Menu_DT->menuAction()->isVisible();
      pollEnabled = w86->mPollDt->isEnabled();
      w86->mPollDt->trigger();
      menuDisabledDuringPoll = !w86->Menu_DT->isEnabled();
      if (w86->lblDtPoll->isVisible()) pollLineDuring = w86->lblDtPoll->text();
      when([&] { return !w86->T_DT->isActive() && replies.empty(); }, [&] {
        if (w86->lblDtPoll->isVisible()) pollLineAtTheEnd = w86->lblDtPoll->text();
        w86->mShowDt->trigger();
        listShown = list->isVisible();
        handed = list->list.found;
        listCaption = list->windowTitle();
        list->hide();
        w86->close();
      });
    });
    modules->modulGrid1DblClick(entry + 1);
    modules->close();
  });
  hooks().showModules(*main);

  EXPECT_TRUE(menuShown);
  EXPECT_TRUE(pollEnabled);
  EXPECT_TRUE(menuDisabledDuringPoll);
  EXPECT_EQ(pollLineDuring, QString::fromUtf8(kSensorPollSearching));
  EXPECT_EQ(pollLineAtTheEnd, QStringLiteral("Опрос шины ДТ завершён. Найдено датчиков: 4"));
  EXPECT_TRUE(w86->Menu_DT->isEnabled());
  EXPECT_EQ(sensorRequests(4), 1u);
  EXPECT_EQ(sensorRequests(7), 1u);
  EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors.front().toStdString());
  EXPECT_TRUE(listShown);
  EXPECT_TRUE(listCaption.startsWith("Датчики температуры модуля ЦТ-086-2  №00101  [Питание]"))
      << listCaption.toStdString();
  ASSERT_EQ(handed.size(), simFound.size());
  for (std::size_t i = 0; i < handed.size(); ++i) {
    EXPECT_EQ(handed[i].rom, simFound[i].rom);
    EXPECT_EQ(handed[i].kind, simFound[i].kind);
  }
}

// The module's sensor list belongs to the controller its window showed when it opened (its caption names it):
// once the main window turns to controller B, the list's binding has ended, the list has closed, and whatever
// it would still send (its CRC request, "Записать в блок") reaches nobody, B least of all.
TEST_F(ZtModuleSensorCheck, SensorListOfAEndsWhenTheMainWindowTurnsToB) {
  presence();
  readPlan();
  auto* list = qobject_cast<TZT_Module_DTList_Form*>(app::startupWindows().window("TZT_Module_DTList_Form"));
  ASSERT_TRUE(list);
  list->askYesNo = [](const QString&) { return false; };
  std::vector<app::Addr4> to;
  app::bindings().setSink([&](const app::Addr4& a, std::uint16_t, std::span<const std::uint8_t> d,
                              const app::DeviceBinding&) {
    to.push_back(a);
    return std::uint32_t(d.size());
  });
  hooks().showModuleSensorList(*main, kZtModuleSensorCheckMod, QStringLiteral("Модуль ЦТ-086 №3"), {});
  ASSERT_TRUE(list->isVisible());
  EXPECT_TRUE(list->windowTitle().contains(QStringLiteral("адрес: [10.20.240.3]"))) << list->windowTitle().toStdString();
  ASSERT_TRUE(list->send);
  list->send(Frame{'C', 0x05});
  ASSERT_FALSE(to.empty());
  for (const app::Addr4& a : to) EXPECT_EQ(a, kAddr);

  const app::Addr4 b{10, 20, 240, 4};
  main->setDeviceAddress(b);  // what the registry's open does when B is opened in the main window
  EXPECT_FALSE(list->isVisible());
  EXPECT_FALSE(app::bindings().heldBy(list).live());
  to.clear();
  if (list->send) list->send(Frame{'C', 0x05});
  EXPECT_TRUE(to.empty());
  app::bindings().setSink({});
}

// The controller's sensor list opened from the main window while the window's 1-Wire bus query runs: rejected,
// or its binding ended (another controller opened in the main window, the profile closed), it ends at once,
// its opener's call comes back, no question is asked (the operator changed nothing) and nothing modal is left.
TEST_F(ZtModuleSensorCheck, SensorListEndsWhileTheBusQueryRuns) {
  auto* list = qobject_cast<TZT_DTList_Form*>(app::startupWindows().window("TZT_DTList_Form"));
  ASSERT_TRUE(list);
  int asked = 0;
  list->askYesNoCancel = [&](const QString&) {
    ++asked;
    return -1;
  };
  const std::pair<const char*, std::function<void()>> ends[] = {
      {"rejected", [&] { static_cast<QDialog*>(list)->reject(); }},
      {"another controller opened in the main window", [&] { main->setDeviceAddress({10, 20, 240, 4}); }},
      {"profile closed", [] { app::bindings().endAll(app::BindingEnd::ProfileClosed); }},
  };
  for (const auto& c : ends) {
    SCOPED_TRACE(c.first);
    main->setDeviceAddress(kAddr);
    QAction* item = main->findChild<QAction*>("ShowDTList");
    ASSERT_TRUE(item && item->isEnabled());
    hooks().queryOneWire(*main);
    const testsupport::ModalEnd r = testsupport::openThenEnd([&] { item->trigger(); },
                                                             [&] { return list->isVisible(); }, c.second);
    ASSERT_TRUE(r.ended);
    ASSERT_TRUE(r.returned);
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    settle();
  }
}
