// Site controller test rigs: one controller in the device table as device 1, as the profile would put it,
// and its main window with the module panel over a scratch folder, talking to whatever the test puts in
// `main->send` (replies queued in `replies` are handed over by deliver()).
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/main/startup_windows.h"
#include "app/profile/device_table.h"
#include "app/users/access_level.h"
#include "common/ByteReader.h"
#include "devices/site_controller/TZT73_MainForm.h"
#include "devices/site_controller/TZTwndModTR.h"
#include "devices/site_controller/zt_family.h"
#include "devices/site_controller/zt_module_panel.h"

namespace zttest {

inline common::DeviceRecord installSiteController(const app::Addr4& address, std::uint16_t software) {
  common::DeviceRecord rec;
  rec.node_id = 9;
  rec.type_code = 18;
  rec.hw_version = 0x0002;
  rec.sw_version = software;
  rec.net_address = address;
  app::DeviceTables& t = app::deviceTables();
  t.clear();
  t.allocate(1);
  t.DeviceTable[1] = rec;
  return rec;
}

class ZtMainWindowTest : public ::testing::Test {
 protected:
  using Bytes = std::vector<std::uint8_t>;

  // The window is opened once `main->send` is set by `connect`.
  template <class Connect>
  void openMain(const app::Addr4& address, const char* scratch, Connect connect) {
    addr = address;
    std::string tmpl = std::string("/tmp/") + scratch + "_XXXXXX";
    ASSERT_TRUE(::mkdtemp(tmpl.data()));
    dir = tmpl;
    rec = installSiteController(addr, 0x1E02);
    app::CurrentAccessLevel = 2;
    devices::zt::messages().information = [this](QWidget*, const QString&, const QString& t) { infos.push_back(t); };
    devices::zt::messages().error = [this](QWidget*, const QString&, const QString& t) { errors.push_back(t); };
    devices::zt::messages().warning = [this](QWidget*, const QString&, const QString& t) { errors.push_back(t); };
    devices::zt::messages().question = [](QWidget*, const QString&, const QString&) { return true; };
    main = std::make_unique<devices::zt::TZT73_MainForm>();
    main->devCfg = [this] { return dir; };
    main->time2 = [] { return 150u; };
    connect();
    devices::zt::attachModulePanel(*main);
    main->openFor(rec, 1, 200);
  }
  void TearDown() override {
    if (main) main->close();
    main.reset();
    devices::zt::messages() = devices::zt::ZtMessages{};
    if (!dir.empty()) std::filesystem::remove_all(dir);
    app::deviceTables().clear();
  }
  // Hands every queued reply to the main window as the session would.
  void deliver() {
    for (int guard = 0; guard < 2000 && !replies.empty(); ++guard) {
      const Bytes r = replies.front();
      replies.pop_front();
      main->LastPacketLength = std::uint32_t(r.size());
      main->HandlePacket(r.data(), devices::zt::kServicePort, addr.data());
    }
  }
  void presence() {
    main->send(devices::zt::modulePresenceRequest());
    deliver();
  }
  // The controller's table identifier, then the table through the transfer window.
  void readPlan() {
    replies.clear();
    main->send(devices::zt::moduleIdRequest());
    ASSERT_EQ(replies.size(), 1u);
    main->reportedModuleTableId = common::loadU16Le(&replies.front()[2]);
    replies.clear();
    devices::zt::hooks().readModuleTable(*main);
    auto* tr = qobject_cast<devices::zt::TZTwndModTR*>(app::startupWindows().window("TZTwndModTR"));
    ASSERT_TRUE(tr);
    for (int t = 0; t < 500 && tr->isVisible(); ++t) {
      tr->ModulTimerTimer();
      deliver();
    }
    ASSERT_FALSE(tr->isVisible());
  }

  app::Addr4 addr{};
  std::string dir;
  common::DeviceRecord rec;
  std::unique_ptr<devices::zt::TZT73_MainForm> main;
  std::deque<Bytes> replies;
  std::vector<QString> infos, errors;
};

}  // namespace zttest
