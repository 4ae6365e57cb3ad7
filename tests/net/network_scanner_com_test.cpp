// The scanner's name writes on the sample network, end to end: the simulated Ethernet link and the COM link on the
// simulated modem's pseudo-terminal run in the network system, the COM hosts and block come from the profile
// files, and the scanner's list is the profile's saved configuration with each device's root link, as the scan
// window loads it. A name for the site controller behind the modem goes into its COM host entry and
// comm_hosts.sav (the device is not asked); a name for a board on the Ethernet link is written into the device.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "common/DeviceRecord.h"
#include "common/cp1251.h"
#include "common/file_util.h"
#include "net/NetworkScanner.h"
#include "net/comm_link.h"
#include "net/host_discovery.h"
#include "net/net_system.h"
#include "sim/simulator.h"
#include "tools/lib/sim_profile_generator.h"

using namespace net;
using namespace std::chrono_literals;

namespace {

class ScannerNamesOnComLink : public ::testing::Test {
 protected:
  std::string dir;
  app::SimNetworkFiles files;
  ConnectionTable ct;
  NetworkScanner& scanner = networkScanner();
  std::atomic<bool> polling{false};

  void SetUp() override {
    app::SimNetworkLayout layout;
    layout.dialUp = false;  // the Ethernet and COM links only
    files = app::makeSimNetwork(layout);
    ASSERT_TRUE(files.comConnection);
    char tmpl[] = "/tmp/linko_scan_com_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    std::string error;
    ASSERT_TRUE(app::writeSimProfile(files, dir, &error)) << error;

    InstallHostDiscovery();
    sim::InstallSimulatedLinkKind();
    InstallComLinkKind();
    sim::simulator().setProfileFolder(dir);
    ct.records[0] = files.connection;
    ct.records[1] = *files.comConnection;
    ct.count = 2;
    CommSetProfileFolder(dir);
    ASSERT_TRUE(CommLoadHosts(&error)) << error;
    ASSERT_TRUE(CommLoadConnections(std::span<const ConnectionRecord>(ct.records.data(), ct.count), &error))
        << error;
    ASSERT_EQ(CommHostCount(), 1);
    // Once the simulated link (and with it the modem) is up, the scheduler opens the COM link; no host's device
    // is in a tree, so nothing is dialled.
    CommSchedulerHooks sh;
    sh.pollingActive = [this] { return polling.load(); };
    sh.markNoLink = [](const Ip4&) {};
    sh.noReplySeconds = [] { return 60u; };
    sh.callHold = [] { return false; };
    SetCommSchedulerHooks(sh);
    SetCommDeviceHooks({});
    SetCommMessageHooks([](const std::string&, const std::string&) {});
    SetCommClock(MakeScaledCommClock(20));
    NetStartOptions o;
    o.bindTunnelSocket = false;
    o.refreshAdapters = false;
    ASSERT_EQ(NetStart(ct, o), 0);
    ASSERT_EQ(OpenConnection(ct.records[0]), 0);
    polling = true;
    ASSERT_TRUE(waitComState(kStateOpen, 30s));  // the simulated modem answered OK: ready, on hook
    scanLog().setFolder(dir);
    ASSERT_EQ(scanner.ScanStart(), 0);
    loadSavedConfiguration();
  }
  void TearDown() override {
    scanner.ScanStop();
    scanner.clearResults();
    NetStop();
    sim::simulator().stop();
    SetCommClock(nullptr);
    SetCommMessageHooks({});
    SetCommSchedulerHooks({});
    CommClearHosts();
    std::filesystem::remove_all(dir);
  }

  std::uint8_t comState() {
    ConnectionLock g;
    const ConnectionRecord* r = FindConnection(CommLinkName());
    return r ? r->state : 255;
  }
  bool waitComState(std::uint8_t s, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (comState() == s) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  // The profile's saved records, each with the link of its device (the window's load of a saved configuration).
  void loadSavedConfiguration() {
    const std::string links[] = {files.connection.linkName, files.comConnection->linkName};
    for (const app::SampleDevice& d : files.table.devices) {
      ASSERT_TRUE(d.scanned);
      ASSERT_LT(std::size_t(d.link), std::size(links));
      auto* copy = new common::DeviceRecord(*d.scanned);
      copy->next = nullptr;
      common::NodeListAppend(scanner.results(), copy);
      scanner.setRootLink(copy, links[d.link]);
    }
  }
  common::DeviceRecord* listed(const common::Addr4& address) {
    for (common::DeviceRecord* r = scanner.results()->first; r; r = r->next)
      if (r->address == address) return r;
    return nullptr;
  }
  static void setName(common::DeviceRecord& r, const std::string& utf8) {
    const std::string text = common::utf8ToCp1251(utf8);
    r.name = {};
    std::copy_n(text.begin(), std::min<std::size_t>(text.size(), 64), r.name.begin());
    r.name_size = std::uint8_t(std::min<std::size_t>(text.size(), 64));
    r.write_name = 1;
  }
  std::string simName(const common::Addr4& address) {
    std::string name;
    sim::simulator().withDevices([&](std::vector<sim::SimDevice>& ds) {
      for (const auto& d : ds)
        if (d.nodeAddr == address) name = d.nodeName;
    });
    return name;
  }
  std::uint16_t writeNames() {
    const std::uint16_t started = scanner.StartWriteLabels();
    if (started) return started;
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (scanner.GetScanMode() != 0 && std::chrono::steady_clock::now() < end) scanner.awaitOperation();
    return scanner.lastResult();
  }
};

TEST_F(ScannerNamesOnComLink, NameOfTheDeviceBehindTheModemGoesIntoItsComHostAndFile) {
  common::DeviceRecord* com = listed(files.comHost.address);
  ASSERT_NE(com, nullptr);
  // Its arrival port is the controller's own modem port, not the index of its host entry.
  EXPECT_EQ(com->arrival_port, 1);
  ASSERT_EQ(CommFindHostByAddress(files.comHost.address), 0);
  const std::string before = simName(files.comHost.address);
  common::DeviceRecord* board = listed(files.table.devices[0].net_address);
  ASSERT_NE(board, nullptr);
  ASSERT_EQ(scanner.rootLinkOf(board), files.connection.linkName);
  setName(*com, "ЦТ-73 у подстанции");
  setName(*board, "Плата узла 1");

  ASSERT_EQ(writeNames(), 0) << "failed node " << scanner.failedNodeId();
  EXPECT_EQ(com->write_name, 0);
  EXPECT_EQ(board->write_name, 0);
  const std::string label = common::utf8ToCp1251("ЦТ-73 у подстанции");
  EXPECT_EQ(CommGetHost(0)->label, label);
  EXPECT_EQ(simName(files.comHost.address), before);  // the controller was not asked
  EXPECT_EQ(simName(board->address), common::utf8ToCp1251("Плата узла 1"));
  EXPECT_EQ(comState(), kStateOpen);  // and no call was made for it

  // Saved at once: the profile's file read anew gives the label beside the dial string and address.
  CommClearHosts();
  std::string error;
  ASSERT_TRUE(CommLoadHosts(&error)) << error;
  ASSERT_EQ(CommHostCount(), 1);
  const auto saved = CommGetHost(0);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->label, label);
  EXPECT_EQ(saved->dial, files.comHost.dial);
  EXPECT_EQ(saved->address, files.comHost.address);
}

TEST_F(ScannerNamesOnComLink, ADeviceWithoutComHostEndsTheWriteNamingIt) {
  common::DeviceRecord* com = listed(files.comHost.address);
  ASSERT_NE(com, nullptr);
  CommDeleteHost(0);  // removed in the settings window meanwhile
  ASSERT_TRUE(CommSaveHosts());
  const auto before = common::readWholeFile(dir + "/comm_hosts.sav");
  setName(*com, "никуда");
  EXPECT_EQ(writeNames(), kNodeInconsistent);
  EXPECT_EQ(scanner.failedNodeId(), com->node_id);
  EXPECT_EQ(com->write_name, 1);
  EXPECT_EQ(common::readWholeFile(dir + "/comm_hosts.sav"), before);
}

}  // namespace
