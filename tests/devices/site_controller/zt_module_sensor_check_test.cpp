// The main window's check of the analog-input module's sensor configuration, end to end against the
// simulated controller (its module bus and the module's sensor images): the plan is read, the table
// identifier starts the check, the missing file is read from the module through the read window and saved;
// a second check finds the word equal and reads nothing; while the module's sensor list is shown, the list
// takes the reply and the check waits.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include "app/main/startup_windows.h"
#include "common/file_util.h"
#include "devices/site_controller/TZT73_MainForm.h"
#include "devices/site_controller/TZT_Module_DTList_Form.h"
#include "devices/site_controller/zt_family.h"
#include "devices/site_controller/zt_sensor_images.h"
#include "sim/models/site_controller_modules.h"
#include "sim/models/site_controller_sensors.h"
#include "support/zt_main_fixture.h"

using namespace devices::zt;
using Bytes = std::vector<std::uint8_t>;

namespace {

const app::Addr4 kAddr{10, 20, 240, 3};
constexpr std::uint16_t kMod = net::sim::kSimAnalogModuleNumber;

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
  const int entry = fam.moduleTable.findByNumber(kMod);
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
  const std::string file = moduleSensorPath(dir, main->DeviceNumber, kMod);
  ZtModuleSensorImage saved{};
  ASSERT_EQ(loadSensorModuleConfig(file, saved), 0);
  EXPECT_EQ(saved, sensors.modules.at(kMod).image);
  EXPECT_EQ(fam.moduleSensors[std::size_t(entry)], saved);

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
  EXPECT_FALSE(common::fileExists(moduleSensorPath(dir, main->DeviceNumber, kMod)));
  list->hide();
}
