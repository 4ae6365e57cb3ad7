// The scanner end to end on the simulated sample network, from nothing: the kind-5 link and the dial-up link of
// the simulated dial layer through the real network system, host discovery filling the local host table, the process-wide node protocol on queue B, and the
// scanner's dispatcher and keep-alive threads. A full scan of the wiring that makeSimNetwork describes must give
// the records it says a scan gives, field by field.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "common/DeviceRecord.h"
#include "common/cp1251.h"
#include "common/device_names.h"
#include "common/file_util.h"
#include "net/NetworkScanner.h"
#include "net/ScanDriver.h"
#include "net/route_planner.h"
#include "net/host_discovery.h"
#include "net/net_system.h"
#include "net/rx_queues.h"
#include "net/send_to_node.h"
#include "sim/sim_dial.h"
#include "sim/simulator.h"
#include "tools/lib/sim_profile_generator.h"

using namespace net;

namespace {

// The log lines, for the assertions on texts and kinds.
class LogLines final : public ScanLogSink {
 public:
  std::mutex lock;
  std::vector<std::pair<int, std::string>> lines;
  void scanLogReset(bool clear, const std::string&, const std::string&) override {
    std::lock_guard<std::mutex> g(lock);
    if (clear) lines.clear();
  }
  void scanLogEntry(const std::string& text, int kind, const std::string&, const std::string&) override {
    std::lock_guard<std::mutex> g(lock);
    lines.emplace_back(kind, text);
  }
  void scanLogFileProblem(const std::string& text) override {
    std::lock_guard<std::mutex> g(lock);
    lines.emplace_back(-1, text);
  }
  bool has(const std::string& part) {
    std::lock_guard<std::mutex> g(lock);
    for (const auto& l : lines)
      if (l.second.find(part) != std::string::npos) return true;
    return false;
  }
};

class ScannerOnSimulator : public ::testing::Test {
 protected:
  std::string dir;
  app::SimNetworkFiles files;
  ConnectionTable ct;
  NetworkScanner& scanner = networkScanner();
  LogLines log;
  ScanDriverHooks hooks;

  void start(app::SimNetworkLayout layout) {
    // The scan runs over the Ethernet and the dial-up link: the controller behind the modem is not met.
    layout.comHost = false;
    files = app::makeSimNetwork(layout);
    dir = (std::filesystem::temp_directory_path() / ("linko_scan_" + std::to_string(::getpid()))).string();
    std::filesystem::remove_all(dir);
    std::string error;
    ASSERT_TRUE(app::writeSimProfile(files, dir, &error)) << error;
    InstallHostDiscovery();
    sim::InstallSimulatedLinkKind();
    sim::simulator().setProfileFolder(dir);
    ct.records[0] = files.connection;
    ct.count = 1;
    if (files.dialConnection.kind == kLinkDialup) ct.records[ct.count++] = files.dialConnection;
    NetStartOptions o;
    o.bindTunnelSocket = false;
    o.refreshAdapters = false;
    ASSERT_EQ(NetStart(ct, o), 0);
    ASSERT_EQ(OpenConnection(ct.records[0]), 0);
    if (ct.count > 1) {
      // The call is up at once; the link manager's next pass binds its sockets (its thread writes the state
      // under the connection lock).
      ASSERT_EQ(OpenConnection(ct.records[1]), 0);
      auto dialState = [this] {
        LockConnections();
        const std::uint8_t s = ct.records[1].state;
        UnlockConnections();
        return s;
      };
      for (int i = 0; i < 300 && dialState() != kStateOpen; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ASSERT_EQ(dialState(), kStateOpen);
    }
    scanLog().setFolder(dir);
    scanLog().setSink(&log);
    // Short waits: two rounds per request.
    hooks.settings = [] { return ScanSettings{2, 26}; };
    ASSERT_EQ(scanner.ScanStart(), 0);
  }
  void TearDown() override {
    scanner.ScanStop();
    scanLog().setSink(nullptr);
    NetStop();
    sim::simulator().stop();
    std::filesystem::remove_all(dir);
  }

  // The listed node with this node address.
  const common::DeviceRecord* byAddress(const common::Addr4& a) {
    for (const common::DeviceRecord* r = scanner.results()->first; r; r = r->next)
      if (r->reported_address == a) return r;
    return nullptr;
  }
  int count() { return common::NodeListCount(scanner.results()); }

  // Every scan field of the listed nodes against the generator's records; node ids through the match by
  // node address (the scan hands them out in its own order).
  void expectScannedAsGenerated() {
    ASSERT_EQ(count(), int(files.scanned.size()));
    std::map<std::uint16_t, std::uint16_t> idOf;  // generator's id -> scan's id
    for (const auto& g : files.scanned) {
      const common::DeviceRecord* r = byAddress(g.reported_address);
      ASSERT_NE(r, nullptr);
      idOf[g.node_id] = r->node_id;
    }
    for (std::size_t i = 0; i < files.scanned.size(); ++i) {
      const auto& g = files.scanned[i];
      const common::DeviceRecord& r = *byAddress(g.reported_address);
      SCOPED_TRACE("device " + std::to_string(g.reported_address[2]) + "." + std::to_string(g.reported_address[3]));
      EXPECT_EQ(r.link_index, g.link_index);
      EXPECT_EQ(r.route_len, g.route_len);
      EXPECT_EQ(r.route, g.route);
      EXPECT_EQ(r.type_code, g.type_code);
      EXPECT_EQ(r.hw_version, g.hw_version);
      EXPECT_EQ(r.sw_version, g.sw_version);
      EXPECT_EQ(r.host_port, g.host_port);
      EXPECT_EQ(r.arrival_port, g.arrival_port);
      EXPECT_EQ(r.name_size, g.name_size);
      EXPECT_EQ(r.table_width, g.table_width);
      EXPECT_EQ(r.tables_crc, g.tables_crc);
      EXPECT_EQ(r.identity_reserved, g.identity_reserved);
      EXPECT_EQ(r.port_count, g.port_count);
      EXPECT_EQ(r.ports, g.ports);
      EXPECT_EQ(r.ip, g.ip);
      EXPECT_EQ(r.address, g.address);
      EXPECT_EQ(r.gateway, g.gateway);
      EXPECT_EQ(r.netmask, g.netmask);
      EXPECT_EQ(r.eth_segment, g.eth_segment);
      EXPECT_EQ(r.has_blocks, g.has_blocks);
      EXPECT_EQ(r.block_kind, g.block_kind);
      EXPECT_EQ(r.has_bus, g.has_bus);
      EXPECT_EQ(r.bus_segment, g.bus_segment);
      EXPECT_EQ(r.bus_position, g.bus_position);
      EXPECT_EQ(r.root_ip, g.root_ip);
      EXPECT_EQ(r.via_lan, g.via_lan);
      EXPECT_EQ(r.via_ppp, g.via_ppp);
      EXPECT_EQ(r.eth_known, g.eth_known);
      EXPECT_EQ(r.bus_known, g.bus_known);
      EXPECT_EQ(r.timeout_ms, g.timeout_ms);
      EXPECT_EQ(r.name, g.name);
      // The devices behind the PPP peer were found over the dial-up link (its record follows the Ethernet one).
      EXPECT_EQ(scanner.rootLinkOf(&r), files.table.devices[i].link == 1 ? std::string(sim::kSimDialEntry)
                                                                         : std::string(sim::kSimLinkName));
      for (std::size_t p = 0; p < common::devrec::kPortSlots; ++p) {
        EXPECT_EQ(r.peer_node[p], g.peer_node[p] ? idOf[g.peer_node[p]] : 0) << "port " << p;
        EXPECT_EQ(r.peer_port[p], g.peer_port[p]) << "port " << p;
      }
    }
  }
};

TEST_F(ScannerOnSimulator, AFullScanOfTheSampleWiringGivesTheGeneratorsRecords) {
  start(app::SimNetworkLayout{});
  ScanDriver driver(scanner, hooks);
  const FullScanResult r = driver.FullScan();
  ASSERT_EQ(r.code, 0) << (r.inRootScan ? "root scan" : "subtree");
  expectScannedAsGenerated();
  // The raw tree: roots at the top, every other node right below the node it was found behind.
  RawScanTree& tree = scanner.rawTree();
  EXPECT_EQ(tree.size(), files.scanned.size());
  for (const auto& g : files.scanned) {
    const common::DeviceRecord* r = byAddress(g.reported_address);
    const common::DeviceRecord* parent = scanner.NetScanParentNode(*r);
    if (g.route_len == 0) {
      EXPECT_EQ(parent, nullptr);
    } else {
      ASSERT_NE(parent, nullptr);
      EXPECT_EQ(r->route_len, parent->route_len + 1);
    }
  }
  // The PPP peer, a root of the dial-up link, and the feed board found behind it.
  const common::DeviceRecord* peer = byAddress({11, 30, 9, 1});
  ASSERT_NE(peer, nullptr);
  EXPECT_EQ(peer->via_ppp, 1);
  EXPECT_EQ(peer->route_len, 0);
  const common::DeviceRecord* feed = byAddress({11, 30, 9, 2});
  ASSERT_NE(feed, nullptr);
  EXPECT_EQ(scanner.NetScanParentNode(*feed), peer);
  EXPECT_TRUE(log.has("подключение PPP [SIMULATE]"));
  EXPECT_TRUE(log.has("Сканирование корневых узлов"));
  EXPECT_TRUE(common::fileExists(common::joinPath(dir, "knet_scan_log.000")));
}

// "Прочитать маршрутные таблицы" on the sample plans the scanned nodes: every address passes the planner's check
// (the dial-up node's devices once had a zero trunk byte), and the plan succeeds. The dial-up subnet (11.30.9.x),
// reached only by the call, is a zone of its own, connected inside itself, beside the Ethernet boards' zone 10
// (it once shared zone 10 with them, which no link joins: zone 10 was reported as not connected).
TEST_F(ScannerOnSimulator, TheScannedSamplePlansWithItsDialUpPartInAZoneOfItsOwn) {
  start(app::SimNetworkLayout{});
  ScanDriver driver(scanner, hooks);
  ASSERT_EQ(driver.FullScan().code, 0);
  for (const common::DeviceRecord* r = scanner.results()->first; r; r = r->next) {
    SCOPED_TRACE(common::GetDeviceDisplayName(*r));
    EXPECT_EQ(ValidateNodeAddress(scanner.results(), *r, nullptr), kNodeOk);
  }
  const std::uint16_t code = BuildRouteTables(scanner, dir);
  const auto bytes = common::readWholeFile(common::joinPath(dir, kRoutesLogName));
  ASSERT_TRUE(bytes);
  const std::string routesLog = common::cp1251ToUtf8(std::string(bytes->begin(), bytes->end()));
  EXPECT_EQ(code, kNodeOk) << "node " << scanner.failedNodeId() << ", log:\n" << routesLog;
  EXPECT_EQ(routesLog.find("Отсутствует связь"), std::string::npos) << routesLog;
  EXPECT_EQ(routesLog.find("Ошибка"), std::string::npos) << routesLog;
  // On success the log holds every node's tables, the PPP peer's and the Ethernet boards' among them.
  EXPECT_NE(routesLog.find("сетевой адрес 11.30.9.1 [11.30.9.1]"), std::string::npos) << routesLog;
  EXPECT_NE(routesLog.find("сетевой адрес 10.20.2.1 [10.20.2.1]"), std::string::npos) << routesLog;
  // The forwarding test goes through each part of the network (the Ethernet side, the dial-up node) on its own
  // and finds every node of a part reachable from every other one by the tables.
  const auto tested = common::readWholeFile(common::joinPath(dir, kRoutesTestLogName));
  ASSERT_TRUE(tested);
  const std::string testLog = common::cp1251ToUtf8(std::string(tested->begin(), tested->end()));
  EXPECT_EQ(testLog.find("Отсутствует маршрут"), std::string::npos) << testLog;
  EXPECT_EQ(testLog.find("Истекло время"), std::string::npos) << testLog;
  EXPECT_NE(testLog.find("Тестирование участка сети N2"), std::string::npos) << testLog;
}

TEST_F(ScannerOnSimulator, AnRs485SegmentOfThreeDevicesIsMeshedAndListedOnce) {
  app::SimNetworkLayout layout;
  layout.ethernetHosts = 2;
  layout.busHosts = 2;
  layout.membersPerHost = 2;
  layout.fullBus = true;
  start(layout);
  ScanDriver driver(scanner, hooks);
  ASSERT_EQ(driver.FullScan().code, 0);
  expectScannedAsGenerated();
}

TEST_F(ScannerOnSimulator, BoardsReachedAgainOverAnInnerLanAreListedOnce) {
  app::SimNetworkLayout layout;
  layout.ethernetHosts = 3;
  layout.busHosts = 0;
  layout.membersPerHost = 1;
  layout.innerLan = true;
  start(layout);
  // The boards greet each other on the inner LAN now rather than at their periodic turn.
  sim::simulator().withDevices([](std::vector<sim::SimDevice>& ds) {
    for (auto& d : ds)
      for (auto& p : d.ports)
        if (p.name == "LAN1") p.helloDue = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ScanDriver driver(scanner, hooks);
  ASSERT_EQ(driver.FullScan().code, 0);
  expectScannedAsGenerated();
  EXPECT_TRUE(log.has("успешно опрошено"));
  EXPECT_TRUE(log.has("10.30.0."));  // the host lists were read and their devices asked
}

// The sim device with this node address.
template <class F>
void onDevice(const common::Addr4& a, F&& f) {
  sim::simulator().withDevices([&](std::vector<sim::SimDevice>& ds) {
    for (auto& d : ds)
      if (d.nodeAddr == a) f(d);
  });
}

TEST_F(ScannerOnSimulator, ChangesInTheWiringShowAtTheNextNodeScan) {
  start(app::SimNetworkLayout{});
  ScanDriver driver(scanner, hooks);
  ASSERT_EQ(driver.FullScan().code, 0);
  const common::Addr4 boardAt{10, 20, 2, 1}, firstAt{10, 20, 2, 2}, secondAt{10, 20, 2, 3}, thirdAt{10, 20, 2, 4};
  common::DeviceRecord* board = const_cast<common::DeviceRecord*>(byAddress(boardAt));
  ASSERT_NE(board, nullptr);
  const std::uint16_t second = byAddress(secondAt)->node_id, third = byAddress(thirdAt)->node_id;

  // Another device in the third member's place.
  std::uint16_t oldType = 0;
  onDevice(thirdAt, [&](sim::SimDevice& d) {
    oldType = d.type;
    d.type = 34;
  });
  EXPECT_EQ(driver.ScanOneNode(board->node_id), kNodeDeviceReplaced);
  EXPECT_EQ(scanner.failedNodeId(), third);
  onDevice(thirdAt, [&](sim::SimDevice& d) { d.type = oldType; });

  // The second member silenced: its link to the board gone.
  onDevice(secondAt, [](sim::SimDevice& d) {
    for (auto& p : d.ports) p.name = "nowhere";
  });
  EXPECT_EQ(driver.ScanOneNode(board->node_id), kNodeNoAnswer);
  EXPECT_EQ(scanner.failedNodeId(), second);
  EXPECT_TRUE(byAddress(secondAt)->state & 0x80);

  // The board's ports to the first and second members taken out of the wiring: they are unlinked and marked.
  onDevice(boardAt, [](sim::SimDevice& d) {
    std::erase_if(d.ports, [](const sim::SimPort& p) { return p.type == 64 || p.type == 65; });
  });
  ASSERT_EQ(driver.ScanSubtree(board->node_id, false, 0), 0);
  EXPECT_EQ(board->peer_node[64], 0);
  EXPECT_EQ(board->peer_port[64], 0);
  EXPECT_EQ(board->peer_node[65], 0);
  const common::DeviceRecord* first = byAddress(firstAt);
  EXPECT_TRUE(first->state & 0x80);
  EXPECT_EQ(scanner.rawTree().state(scanner.rawTree().find(first->node_id)), kItemNoAnswer);
  EXPECT_EQ(scanner.rawTree().state(scanner.rawTree().find(board->node_id)), kItemAnswered);
  EXPECT_NE(board->peer_node[66], 0);  // the others stay
  EXPECT_EQ(count(), int(files.scanned.size()));  // nothing is dropped from the list
}

TEST_F(ScannerOnSimulator, ACancelledScanEndsWithOneAndLeavesConsistentLinks) {
  start(app::SimNetworkLayout{});
  EXPECT_TRUE(IsNetworkScanRunning());
  EXPECT_EQ(SendToNode(common::Addr4{10, 20, 2, 1}, 0x2001, std::span<const std::uint8_t>()), 0u);
  const auto begin = std::chrono::steady_clock::now();
  hooks.waitStep = [&] {
    if (std::chrono::steady_clock::now() - begin > std::chrono::milliseconds(3500)) scanner.CancelScan();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  };
  ScanDriver driver(scanner, hooks);
  const FullScanResult r = driver.FullScan();
  EXPECT_EQ(r.code, kNodeCancelled);
  EXPECT_FALSE(r.inRootScan);
  ASSERT_GT(count(), 0);
  EXPECT_LT(count(), int(files.scanned.size()));
  for (const common::DeviceRecord* n = scanner.results()->first; n; n = n->next)
    for (std::uint16_t peer : n->peer_node)
      if (peer) EXPECT_NE(common::NodeListFindById(scanner.results(), peer, 0), nullptr);
  EXPECT_EQ(scanner.StartHardwareScan(), kNodeCancelled);
  EXPECT_EQ(scanner.StartReadLabels(), kNodeCancelled);
  scanner.ClearScanCancel();

  // A root scan under way: the stop cancels it and returns at once.
  scanner.setTargetNodeId(0);
  ASSERT_EQ(scanner.StartHardwareScan(), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto stopAt = std::chrono::steady_clock::now();
  scanner.ScanStop();
  EXPECT_LT(std::chrono::steady_clock::now() - stopAt, std::chrono::milliseconds(1000));
  EXPECT_FALSE(IsNetworkScanRunning());
  EXPECT_EQ(QueueA().subscribers(), 0);  // no session had subscribed: none is made up
}

}  // namespace
