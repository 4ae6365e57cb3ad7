// The console's node-protocol engine against the simulated network, in one process and through the real
// network system: the kind-5 link, SendDatagram, the capture path that puts replies to port 5377 on queue B,
// and the process-wide engine with its retries, chain re-open and pipelined table transfer. Device records are
// filled the way the scanner fills them (route, route length, the root's IP, time-outs growing by hop).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "common/ByteReader.h"
#include "common/DeviceRecord.h"
#include "common/crc16.h"
#include "common/file_util.h"
#include "net/host_discovery.h"
#include "net/net_system.h"
#include "net/node_protocol.h"
#include "net/rx_queues.h"
#include "sim/simulator.h"
#include "support/node_fakes.h"

using namespace net;
using namespace net::sim;

namespace {

const Ip4 kRootIp{192, 168, 77, 10};
const Ip4 kFarIp{10, 0, 5, 2};
const Ip4 kFar2Ip{10, 0, 6, 2};

// The PC's segment holds one interface board (root). Behind it: a feed board and two block members on its
// neighbour ports, a bus chain b1 -> b2 with a feed board and a member further on, and a second Ethernet segment
// with the board "far", which has a bus neighbour and a third segment with "far2".
const char* kSimNodeEngineIni = R"(MAC 02-00-00-00-00-01 IP 192.168.77.1 GATEWAY 192.168.77.254 NETMASK 255.255.255.0
DEVICE root ID 0x2 HARD 0x3 SOFT 0x11
  PORT ETHERNET 02-00-00-00-00-10 192.168.77.10 192.168.77.254 255.255.255.0 SIM
  PORT ETHERNET 02-00-00-00-00-11 10.0.5.1 10.0.5.254 255.255.255.0 LAN2
  PORT 64 feed
  PORT 65 term
  PORT 66 blk
  PORT 128 b1
DEVICE feed ID 0x4 HARD 0x1
  PORT 1 root
DEVICE term ID 0xe
  PORT 1 root
DEVICE blk ID 0x10
  PORT 1 root
DEVICE b1 ID 0x2 HARD 0x5
  PORT 128 root
  PORT 129 b2
  PORT 64 f1
DEVICE f1 ID 0x4 HARD 0x2
  PORT 1 b1
DEVICE b2 ID 0x2 HARD 0x6
  PORT 129 b1
  PORT 65 t2
DEVICE t2 ID 0xe HARD 0x9
  PORT 1 b2
DEVICE far ID 0x2 HARD 0x7
  PORT ETHERNET 02-00-00-00-00-20 10.0.5.2 10.0.5.254 255.255.255.0 LAN2
  PORT ETHERNET 02-00-00-00-00-21 10.0.6.1 10.0.6.254 255.255.255.0 LAN3
  PORT 128 fb
DEVICE fb ID 0x2 HARD 0x8
  PORT 128 far
DEVICE far2 ID 0x2 HARD 0xA
  PORT ETHERNET 02-00-00-00-00-30 10.0.6.2 10.0.6.254 255.255.255.0 LAN3
)";

// A route through an Ethernet port: port number 1, then the next device's IP.
void ethHop(std::vector<std::uint8_t>& route, const Ip4& ip) {
  route.push_back(1);
  route.insert(route.end(), ip.begin(), ip.end());
}

// The scanner's side as the engine sees it: never cancelled, every node behind the simulated link, parents as
// the scan tree would give them.
class TreeContext final : public nodefake::FakeScan {
 public:
  TreeContext() { link = kSimLinkName; }
  std::map<std::uint16_t, const common::DeviceRecord*> parent;  // node id -> parent record
  const common::DeviceRecord* parentNode(const common::DeviceRecord& rec) override {
    auto it = parent.find(rec.node_id);
    return it == parent.end() ? nullptr : it->second;
  }
};


class SimNodeEngine : public ::testing::Test {
 protected:
  std::string dir;
  ConnectionTable ct;
  TreeContext ctx;
  NodeProtocol& np = nodeProtocol();

  void SetUp() override {
    dir = (std::filesystem::temp_directory_path() / ("linko_simnode_" + std::to_string(::getpid()))).string();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir + "/Simulate");
    std::string error;
    ASSERT_TRUE(common::writeFileAtomic(common::joinPath(dir, "Simulate/simulate.ini"), std::string(kSimNodeEngineIni), &error))
        << error;
    InstallHostDiscovery();
    InstallSimulatedLinkKind();
    InstallSimulatedLinkKind();
    simulator().setProfileFolder(dir);
    ConnectionRecord& c = ct.records[0];
    c.text = "simulated";
    c.linkName = kSimLinkName;
    c.kind = kLinkSimulated;
    c.enabled = 1;
    ct.count = 1;
    NetStartOptions o;
    o.runThreads = false;
    o.bindTunnelSocket = false;
    o.refreshAdapters = false;
    ASSERT_EQ(NetStart(ct, o), 0);
    ASSERT_EQ(OpenConnection(ct.records[0]), 0);
    ASSERT_EQ(ct.records[0].state, kStateOpen);
    {
      // The root's MAC, so that the first request goes out at once (no transport tick runs here).
      ConnectionLock g;
      ASSERT_EQ(SendArpRequest(*FindConnection(kSimLinkName), kRootIp), 0);
    }
    // Each board's own tables, so that a read answered by the wrong hop shows.
    simulator().withDevices([](std::vector<SimDevice>& ds) {
      for (std::size_t i = 0; i < ds.size(); ++i) {
        auto& d = ds[i];
        for (std::size_t k = 0; k < d.rt0.size(); ++k) d.rt0[k] = std::uint8_t(k * 7 + i);
        for (std::size_t k = 0; k < d.rt1.size(); ++k) d.rt1[k] = std::uint8_t(k * 3 + 40 * i);
        for (std::size_t k = 0; k < d.rt2.size(); ++k) d.rt2[k] = std::uint8_t(255 - k - i);
        // The boards on the inner segments say hello now rather than at their periodic turn.
        for (auto& p : d.ports)
          if (p.name != "SIM" && p.hasIp()) p.helloDue = true;
      }
    });
    ASSERT_TRUE(waitFor([&] {
      bool rootKnowsFar = false, farKnowsFar2 = false;
      simulator().withDevices([&](std::vector<SimDevice>& ds) {
        for (const auto& h : device(ds, "root").hosts) rootKnowsFar |= h.flags == 128 && h.ip == kFarIp;
        for (const auto& h : device(ds, "far").hosts) farKnowsFar2 |= h.flags == 128 && h.ip == kFar2Ip;
      });
      return rootKnowsFar && farKnowsFar2;
    }));
    SetNodeScanContext(&ctx);
    np.SetNodeRetryCount(3);
    np.SetNodeTimeUnit(13);
    np.beginScan();
    np.NextSessionCounter();
  }
  void TearDown() override {
    np.endScan();
    SetNodeScanContext(nullptr);
    NetStop();
    simulator().stop();
    std::filesystem::remove_all(dir);
  }

  static SimDevice& device(std::vector<SimDevice>& ds, const std::string& name) {
    for (auto& d : ds)
      if (d.name == name) return d;
    ADD_FAILURE() << "no device " << name;
    return ds.front();
  }
  SimDevice snapshot(const std::string& name) {
    SimDevice out;
    simulator().withDevices([&](std::vector<SimDevice>& ds) {
      const SimDevice& d = device(ds, name);
      out.rt0 = d.rt0;
      out.rt1 = d.rt1;
      out.rt2 = d.rt2;
      out.nodeId = d.nodeId;
      out.owner = d.owner;
      out.sessionOpen = d.sessionOpen;
    });
    return out;
  }
  template <typename F>
  static bool waitFor(F done) {
    for (int i = 0; i < 1000; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
  }

  // A record as the scanner makes it: the route from the root, the root's IP, 1000 ms for a root and 500 more
  // for each further hop (an Ethernet hop counts once).
  static common::DeviceRecord node(std::uint16_t id, const std::vector<std::uint8_t>& route) {
    common::DeviceRecord r;
    r.node_id = id;
    r.route_len = std::uint16_t(route.size());
    std::copy(route.begin(), route.end(), r.route.begin());
    r.root_ip = {kRootIp[0], kRootIp[1], kRootIp[2], kRootIp[3]};
    if (route.empty()) r.ip = r.root_ip;
    r.via_lan = 1;
    std::size_t hops = 0;
    for (std::size_t i = 0; i < route.size(); i += route[i] == 1 ? 5 : 1) ++hops;
    r.timeout_ms = std::uint32_t(1000 + 500 * hops);
    return r;
  }

  // One command with the engine's retries; the reply's code (0 when none came) and its payload.
  std::uint8_t ask(common::DeviceRecord& rec, std::uint8_t cmd, std::span<const std::uint8_t> payload,
                   std::vector<std::uint8_t>* out = nullptr) {
    RxPacketPtr p = np.NodeRequestWithRetries(rec, rec.node_id, cmd, payload.empty() ? nullptr : payload.data(),
                                              std::uint16_t(payload.size()));
    if (!p) return 0;
    auto v = ParseNodeReply(p->data);
    if (!v) return 0;
    EXPECT_EQ(v->header.routeLen, rec.route_len);
    if (out) out->assign(v->payload.begin(), v->payload.end());
    return v->header.command;
  }
  // Command 1, decoded into the record as the scanner does.
  std::uint8_t open(common::DeviceRecord& rec) {
    std::vector<std::uint8_t> payload;
    const std::uint8_t code = ask(rec, kCmdOpen, {}, &payload);
    if (code == kCmdOpen + kReplyOffset) {
      EXPECT_EQ(DecodeOpenReply(payload, rec), OpenReplyFault::None);
    }
    return code;
  }
  // Every table in full, as the console reads them (table_width x 32 bytes each).
  void readAllTables(common::DeviceRecord& rec) {
    const std::uint16_t len = std::uint16_t(rec.table_width * 32);
    for (std::uint8_t t = 0; t < 3; ++t) EXPECT_EQ(np.ReadNodeTable(rec, t, 0, len), kNodeOk) << int(t);
  }
  // The console's copy of each table equals the device's 512-byte window of that table.
  void expectTablesOf(const common::DeviceRecord& rec, const std::string& name) {
    const SimDevice d = snapshot(name);
    for (std::size_t t = 0; t < 3; ++t)
      EXPECT_TRUE(std::equal(rec.tables[t].begin(), rec.tables[t].end(), SimTableBytes(d, t).begin()))
          << name << " table " << t;
  }
  // The device's host list through command 33, as the scanner walks it.
  std::vector<Ip4> hostList(common::DeviceRecord& rec) {
    std::vector<Ip4> out;
    std::uint16_t i = 0;
    for (int guard = 0; guard < 10; ++guard) {
      std::vector<std::uint8_t> payload;
      const auto q = EncodeReadHostEntry(i);
      if (ask(rec, kCmdReadHostEntry, q, &payload) != kCmdReadHostEntry + kReplyOffset) {
        ADD_FAILURE() << "host list";
        break;
      }
      auto e = DecodeHostEntryReply(payload);
      if (!e || e->last()) break;
      out.push_back({e->ip[0], e->ip[1], e->ip[2], e->ip[3]});
      i = e->nextIndex;
    }
    return out;
  }
};

TEST_F(SimNodeEngine, OpensAndMovesTablesAcrossOneTwoAndThreeHops) {
  using P = common::PortPair;
  struct Case {
    const char* name;
    std::vector<std::uint8_t> route;
    std::uint16_t type, hard;
    std::uint8_t hostPort, arrival, width;
    std::vector<P> ports;
  } cases[] = {
      // The root has two Ethernet ports and was reached through the first: owner code 200 + 0.
      {"root", {}, 2, 3, 200, 1, 16, {{1, 6}, {0x40, 2}, {0x41, 2}, {0x42, 2}, {0x80, 5}}},
      {"feed", {64}, 4, 1, 1, 1, 0, {{1, 3}}},
      {"term", {65}, 14, 0, 1, 1, 16, {{1, 3}}},
      {"blk", {66}, 16, 0, 1, 1, 16, {{1, 3}}},
      {"b1", {128}, 2, 5, 128, 128, 16, {{0x40, 2}, {0x80, 5}, {0x81, 5}}},
      {"f1", {128, 64}, 4, 2, 1, 1, 0, {{1, 3}}},                              // two hops
      {"b2", {128, 129}, 2, 6, 129, 129, 16, {{0x41, 2}, {0x81, 5}}},          // two hops
      {"t2", {128, 129, 65}, 14, 9, 1, 1, 16, {{1, 3}}},                       // three hops
  };
  std::uint16_t id = 100;
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    common::DeviceRecord rec = node(++id, c.route);
    ASSERT_EQ(open(rec), 17);
    EXPECT_EQ(rec.type_code, c.type);
    EXPECT_EQ(rec.hw_version, c.hard);
    EXPECT_EQ(rec.host_port, c.hostPort);
    EXPECT_EQ(rec.arrival_port, c.arrival);
    EXPECT_EQ(rec.table_width, c.width);
    ASSERT_EQ(rec.port_count, c.ports.size());
    for (std::size_t k = 0; k < c.ports.size(); ++k) EXPECT_EQ(rec.ports[k], c.ports[k]) << k;
    EXPECT_EQ(snapshot(c.name).nodeId, id);  // the device holds the id it was opened with
    if (!c.width) continue;

    // A full read of the three tables: the CRC of what was read is the CRC the device reported.
    readAllTables(rec);
    expectTablesOf(rec, c.name);
    EXPECT_EQ(NodeTablesCrc(&rec), rec.tables_crc);

    // A whole table written and read back; the device reports the new CRC on its next open.
    std::array<std::uint8_t, 512> pattern;
    for (std::size_t k = 0; k < pattern.size(); ++k) pattern[k] = std::uint8_t(k * 13 + id);
    ASSERT_EQ(np.WriteNodeTable(rec, 2, 0, pattern.data(), 512), kNodeOk);
    rec.tables[2].fill(0);
    ASSERT_EQ(np.ReadNodeTable(rec, 2, 0, 512), kNodeOk);
    EXPECT_EQ(rec.tables[2], pattern);
    EXPECT_EQ(snapshot(c.name).rt2, pattern);
    const std::uint16_t before = rec.tables_crc;
    ASSERT_EQ(open(rec), 17);
    EXPECT_NE(rec.tables_crc, before);
    // Table 1 keeps its bytes: its window's last two bytes lie past it and read as zero.
    readAllTables(rec);
    EXPECT_EQ(rec.tables[1][510], 0);
    EXPECT_EQ(rec.tables[1][511], 0);
    EXPECT_EQ(NodeTablesCrc(&rec), rec.tables_crc);
  }
}

TEST_F(SimNodeEngine, EachTableKeepsItsBytesWithinItsWindow) {
  common::DeviceRecord root = node(1, {});
  ASSERT_EQ(open(root), 17);
  common::DeviceRecord b1 = node(2, {128});
  ASSERT_EQ(open(b1), 17);
  readAllTables(b1);
  const auto table1 = b1.tables[1];
  const SimDevice before = snapshot("b1");
  // Table 0 written in full: its 510 bytes change, table 1 does not; the two bytes past table 0 read as zero.
  std::array<std::uint8_t, 512> t0;
  for (std::size_t k = 0; k < t0.size(); ++k) t0[k] = std::uint8_t(0xA0 ^ k);
  ASSERT_EQ(np.WriteNodeTable(b1, 0, 0, t0.data(), 512), kNodeOk);
  const SimDevice d = snapshot("b1");
  EXPECT_TRUE(std::equal(d.rt0.begin(), d.rt0.end(), t0.begin()));
  EXPECT_EQ(d.rt1, before.rt1);
  readAllTables(b1);
  EXPECT_TRUE(std::equal(b1.tables[0].begin(), b1.tables[0].begin() + 510, t0.begin()));
  EXPECT_EQ(b1.tables[0][510], 0);
  EXPECT_EQ(b1.tables[0][511], 0);
  EXPECT_EQ(b1.tables[1], table1);
  // Table 1's last two window bytes take no write and leave table 2 as it was.
  const std::uint8_t two[2] = {1, 2};
  ASSERT_EQ(np.WriteNodeTable(b1, 1, 510, two, 2), kNodeOk);
  EXPECT_EQ(snapshot("b1").rt2, before.rt2);
  ASSERT_EQ(open(b1), 17);
  readAllTables(b1);
  EXPECT_EQ(NodeTablesCrc(&b1), b1.tables_crc);
  // The window ends at 512 bytes from the table's start; the engine's own range check stops longer ones, the
  // device refuses what it is sent beyond the window.
  std::vector<std::uint8_t> payload;
  EXPECT_EQ(ask(b1, kCmdReadTable, EncodeReadTable(2, 448, 65), &payload), 245);
  EXPECT_EQ(ask(b1, kCmdReadTable, EncodeReadTable(0, 511, 2), &payload), 245);
  EXPECT_EQ(ask(b1, kCmdReadTable, EncodeReadTable(1, 510, 2), &payload), 19);
  auto chunk = DecodeReadTableReply(payload);
  ASSERT_TRUE(chunk);
  ASSERT_EQ(chunk->data.size(), 2u);
  EXPECT_EQ(chunk->data[0], 0);
  EXPECT_EQ(chunk->data[1], 0);
  EXPECT_EQ(ask(b1, kCmdWriteTable, EncodeWriteTable(2, 511, two)), 245);
  EXPECT_EQ(np.ReadNodeTable(b1, 0, 0, 513), kNodeBadParameters);
}

TEST_F(SimNodeEngine, EthernetNextHopsInsideARoute) {
  common::DeviceRecord root = node(1, {});
  ASSERT_EQ(open(root), 17);
  // The root's Ethernet configuration is that of the port the session came through.
  std::vector<std::uint8_t> payload;
  ASSERT_EQ(ask(root, kCmdReadEthernet, {}, &payload), 24);
  auto eth = DecodeEthernetReply(payload);
  ASSERT_TRUE(eth);
  EXPECT_EQ(eth->ip, (common::Addr4{192, 168, 77, 10}));
  // Its host list names the board on its second segment (the PC, not a device, is left out).
  ASSERT_EQ(hostList(root), std::vector<Ip4>{kFarIp});

  std::vector<std::uint8_t> toFar;
  ethHop(toFar, kFarIp);
  common::DeviceRecord far = node(2, toFar);
  ASSERT_EQ(open(far), 17);
  EXPECT_EQ(far.hw_version, 7);
  EXPECT_EQ(far.host_port, 200);  // two Ethernet ports, reached through its first
  EXPECT_EQ(far.arrival_port, 1);
  readAllTables(far);
  expectTablesOf(far, "far");
  EXPECT_EQ(NodeTablesCrc(&far), far.tables_crc);
  ASSERT_EQ(ask(far, kCmdReadName, {}, &payload), 22);
  auto name = DecodeReadNameReply(payload);
  ASSERT_TRUE(name);
  EXPECT_EQ(std::string(name->begin(), name->begin() + 3), "far");
  // Its own host list leaves out the hosts of the segment its session came from (the root).
  ASSERT_EQ(hostList(far), std::vector<Ip4>{kFar2Ip});

  // On over its bus, and on over its second segment (two Ethernet hops in one route).
  std::vector<std::uint8_t> toFb = toFar;
  toFb.push_back(128);
  std::vector<std::uint8_t> toFar2 = toFar;
  ethHop(toFar2, kFar2Ip);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> route;
    std::uint16_t hard;
    std::uint8_t arrival;
  } cases[] = {{"fb", toFb, 8, 128}, {"far2", toFar2, 10, 1}};
  std::uint16_t id = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    common::DeviceRecord rec = node(++id, c.route);
    ASSERT_EQ(open(rec), 17);
    EXPECT_EQ(rec.type_code, 2);
    EXPECT_EQ(rec.hw_version, c.hard);
    EXPECT_EQ(rec.arrival_port, c.arrival);
    readAllTables(rec);
    expectTablesOf(rec, c.name);
    EXPECT_EQ(NodeTablesCrc(&rec), rec.tables_crc);
    std::array<std::uint8_t, 96> entries;
    for (std::size_t k = 0; k < entries.size(); ++k) entries[k] = std::uint8_t(k + id);
    ASSERT_EQ(np.WriteNodeTable(rec, 1, 64, entries.data(), 96), kNodeOk);
    rec.tables[1].fill(0);
    ASSERT_EQ(np.ReadNodeTable(rec, 1, 64, 96), kNodeOk);
    EXPECT_TRUE(std::equal(entries.begin(), entries.end(), rec.tables[1].begin() + 64));
  }
}

TEST_F(SimNodeEngine, DevicesOnTheWayWithoutTheirIdAreOpenedAgain) {
  common::DeviceRecord root = node(1, {});
  common::DeviceRecord b1 = node(2, {128});
  common::DeviceRecord b2 = node(3, {128, 129});
  common::DeviceRecord t2 = node(4, {128, 129, 65});
  std::vector<std::uint8_t> toFar, toFar2;
  ethHop(toFar, kFarIp);
  toFar2 = toFar;
  ethHop(toFar2, kFar2Ip);
  common::DeviceRecord far = node(5, toFar);
  common::DeviceRecord far2 = node(6, toFar2);
  ctx.parent = {{2, &root}, {3, &b1}, {4, &b2}, {5, &root}, {6, &far}};
  ASSERT_EQ(open(root), 17);
  // The chain re-open needs the parents' port lists (an Ethernet hop takes five route bytes).
  ASSERT_TRUE(common::DeviceHasEthernetInterface(root));
  // b1 answers 242: b1 and b2 are opened with their own ids, then the member itself.
  ASSERT_EQ(open(t2), 17);
  EXPECT_EQ(t2.type_code, 14);
  EXPECT_EQ(snapshot("b1").nodeId, 2);
  EXPECT_EQ(snapshot("b2").nodeId, 3);
  EXPECT_EQ(snapshot("t2").nodeId, 4);
  // Across two Ethernet hops: far answers 242 with five route bytes kept; far is opened, then far2.
  ASSERT_EQ(open(far2), 17);
  EXPECT_EQ(far2.hw_version, 10);
  EXPECT_EQ(snapshot("far").nodeId, 5);
  EXPECT_EQ(snapshot("far2").nodeId, 6);
  EXPECT_EQ(snapshot("root").nodeId, 1);  // kept its id throughout
  bool reopened = false;
  for (const auto& l : ctx.log) reopened |= l.rfind("reopen node", 0) == 0;
  EXPECT_TRUE(reopened);
}

TEST_F(SimNodeEngine, AnotherSessionIsRefusedAndANewCounterStartsAFreshSession) {
  common::DeviceRecord root = node(1, {});
  ASSERT_EQ(open(root), 17);
  const std::uint32_t base = np.CurrentSessionId();
  // Another program run (another upper half): the device keeps its session and answers 241.
  np.setSessionBase(base + 0x10000u);
  EXPECT_EQ(ask(root, kCmdReadName, {}), 241);
  EXPECT_EQ(NodeErrorToCode(241), kNodePreviousSession);
  EXPECT_EQ(snapshot("root").nodeId, 1);
  // The same run's next session (another lower half): the device starts over without an owner, answers 242,
  // and the engine opens it again before asking once more.
  np.setSessionBase(base);
  np.NextSessionCounter();
  ctx.log.clear();
  std::vector<std::uint8_t> payload;
  EXPECT_EQ(ask(root, kCmdReadName, {}, &payload), 22);
  ASSERT_FALSE(ctx.log.empty());
  EXPECT_EQ(ctx.log.front().rfind("reopen node", 0), 0u);
  // Refusals seen through the engine: an unknown command, a name too long, a feed board's Ethernet query.
  EXPECT_EQ(ask(root, 99, {}), 244);
  const std::uint8_t longName[1] = {65};
  EXPECT_EQ(ask(root, kCmdWriteName, longName), 245);
  common::DeviceRecord feed = node(2, {64});
  ASSERT_EQ(open(feed), 17);
  EXPECT_EQ(ask(feed, kCmdReadEthernet, {}), 244);
  EXPECT_EQ(ask(feed, kCmdReadHostEntry, EncodeReadHostEntry(0)), 244);
  // Past the end of the host list, and from an index of 200 on: no entry.
  for (std::uint16_t i : {std::uint16_t(2), std::uint16_t(200), std::uint16_t(0xFFFF)}) {
    ASSERT_EQ(ask(root, kCmdReadHostEntry, EncodeReadHostEntry(i), &payload), 49) << i;
    auto e = DecodeHostEntryReply(payload);
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->last()) << i;
    EXPECT_EQ(e->nextIndex, 0xFFFF);
    EXPECT_EQ(e->ip, (common::Addr4{0, 0, 0, 0}));
  }
}

}  // namespace
