/*
 * Runs the engine's network scan and its telephone set transfers against a simulated network held
 * by the peer, which records each frame sent. The DsScan fixture connects engine, log and sample
 * network. Its tests then alter the network or the device table, scan, and check the result code,
 * the nodes, the log and the frames. DsPhones builds on it by scanning before each test, because
 * sets are read from and written to the nodes a scan has found. In a frame, byte 28 is the command
 * and byte 29 the route length; the route starts at 32 and the payload follows it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "common/cp1251.h"
#include "common/device_names.h"
#include "dispatch/engine/ds_settings.h"
#include "dispatch/engine/dsnet.h"
#include "support/ds_engine_peer.h"

namespace {

using namespace dispatch::engine;
using net::sim::DsSimNode;
using net::sim::DsSimPort;

std::array<std::uint8_t, 43> dsScanPhone(int number) { return dstest::dsSimTestPhone(number); }
DsSimNode dsScanNode(const char* name, std::uint8_t last, std::uint16_t version, std::uint8_t arrival,
                     std::vector<DsSimPort> ports, int firstPhone = 0, int phones = 0) {
  return dstest::dsSimTestNode(name, last, version, arrival, std::move(ports), firstPhone, phones);
}

// The sample network: a gate with two ports one per page, two nodes joined by their ports 2 (a loop), a
// version-1 node behind the second.
std::shared_ptr<net::sim::DsSimNetwork> dsSampleNetwork() {
  // Each port lists its number, its channel mask and the name and port of its neighbour, and a
  // link is entered on both sides. The last two arguments of a node are its first telephone number
  // and its count of sets: 3 + 4 + 3 + 2 gives the twelve numbers DsPhones expects.
  auto net = std::make_shared<net::sim::DsSimNetwork>();
  DsSimNode gate = dsScanNode("IB2-KB5", 6, 0x0314, 0, {{1, 0x3, "IB2-YQ326", 1}, {2, 0x3, "IB3-QY516", 1}}, 10101, 3);
  gate.gate = true;
  gate.type = 16;
  gate.pageSize = 1;
  net->add(gate);
  net->add(dsScanNode("IB2-YQ326", 7, 0x0310, 1, {{1, 0x3, "IB2-KB5", 1}, {2, 0x1, "IB3-QY516", 2}}, 20201, 4));
  net->add(dsScanNode("IB3-QY516", 8, 0x030E, 1,
                      {{1, 0x3, "IB2-KB5", 2}, {2, 0x1, "IB2-YQ326", 2}, {3, 0xF, "IB4-YQ324", 1}}, 30301, 3));
  net->add(dsScanNode("IB4-YQ324", 9, 1, 1, {{1, 0xF, "IB3-QY516", 3}}, 40101, 2));
  return net;
}

class DsScan : public ::testing::Test {
 protected:
  DsScan() : engine(peer.ports()) {
    engine.setLogSink([this](const std::string& l) { lines.push_back(l); });
    // Tests count frames on the basis of these two attempts; another value changes the expected
    // numbers.
    engine.dsnet_set_retries(2);
    // dsGlobals() outlives a fixture, so the values the scan times depend on are set again for
    // each test.
    dsGlobals().use_knet_tout = 1;
    dsGlobals().scan_tout_inc_ms = 350;
    peer.network = dsSampleNetwork();
    engine.setGate(peer.gate);
  }
  bool logged(const std::string& l) const { return std::find(lines.begin(), lines.end(), l) != lines.end(); }
  std::size_t framesOf(std::uint8_t cmd) const {
    return std::size_t(std::count_if(peer.sent.begin(), peer.sent.end(), [cmd](const auto& f) { return f[28] == cmd; }));
  }
  // Gives "id:name " for each node in scan order; a node without a name still shows its id.
  std::string names() const {
    std::string s;
    for (const auto& n : engine.nodes()) s += std::to_string(n->id()) + ":" + n->record.nameText() + " ";
    return s;
  }

  // Must stay declared before engine, whose initializer already uses peer.ports().
  dstest::DsEnginePeer peer;
  DsNet engine;
  std::vector<std::string> lines;
};

TEST_F(DsScan, SampleGivesFourNodesBreadthFirstWithTheLoopInBothTables) {
  engine.dsnet_scan();
  ASSERT_EQ(engine.dsnet_result(), kDsOk);
  EXPECT_EQ(names(), "1:IB2-KB5 2: 3: 4: ");  // only the gate's name comes from the (test) device table
  const auto& n = engine.nodes();
  ASSERT_EQ(n.size(), 4u);
  EXPECT_EQ(n[1]->record.reported_address, (common::Addr4{10, 20, 3, 7}));
  EXPECT_EQ(n[2]->record.reported_address, (common::Addr4{10, 20, 3, 8}));
  EXPECT_EQ(n[3]->record.reported_address, (common::Addr4{10, 20, 3, 9}));
  // Gate ports 1 and 2 lead to nodes 2 and 3; the loop over the ports 2 shows in both.
  EXPECT_EQ(n[0]->record.peer_node[1], 2);
  EXPECT_EQ(n[0]->record.peer_node[2], 3);
  EXPECT_EQ(n[1]->record.peer_node[2], 3);
  EXPECT_EQ(n[1]->record.peer_port[2], 2);
  EXPECT_EQ(n[2]->record.peer_node[2], 2);
  EXPECT_EQ(n[2]->record.peer_port[2], 2);
  EXPECT_EQ(n[2]->record.peer_node[3], 4);
  EXPECT_EQ(n[3]->record.peer_node[1], 3);
  // The version-1 node: version 1, its ports from identity offset 17; routes hop by hop.
  EXPECT_EQ(n[3]->dsVersion(), 1);
  EXPECT_EQ(n[3]->portCount(), 1);
  EXPECT_EQ(n[3]->ports[0], (dsnet_port_list_t{1, 0xF}));
  EXPECT_EQ(n[3]->record.route_len, 2);
  // The route lists the port to leave by at each hop: port 2 of the gate, then port 3 of
  // IB3-QY516.
  EXPECT_EQ(n[3]->record.route[0], 2);
  EXPECT_EQ(n[3]->record.route[1], 3);
  // A base of 150 ms plus 350 ms for each of the two hops makes 850 ms.
  EXPECT_EQ(n[3]->record.timeout_ms, 150u + 2 * 350u);
  // This list counts from 0, unlike peer_node: ports[2] is port 3, with mask 0xF. Port 2 has mask
  // 0x1 and would give 1.
  EXPECT_EQ(n[2]->record.ports[2].type, 4);  // channel count = bits of the mask
  // The gate's ports page by page: the second page asks from port 2.
  std::vector<std::vector<std::uint8_t>> pages;
  // The gate has an empty route, so its payload starts right at byte 32.
  for (const auto& f : peer.sent)
    if (f[28] == kDsCmdReadPorts) pages.push_back({f.begin() + 32, f.end()});
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0], (std::vector<std::uint8_t>{0, 9, 0}));
  EXPECT_EQ(pages[1], (std::vector<std::uint8_t>{0, 9, 2}));
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("    found new: (2) ", 0) == 0; }));
  // The loop's second arrival at node 3 names that node, not the candidate that carries no identity yet.
  const std::string model3 = common::cp1251ToUtf8(common::GetDeviceModelName(n[2]->record));
  EXPECT_EQ(model3.find("???"), std::string::npos) << model3;
  EXPECT_TRUE(logged("    found: 3 " + model3 + "[" + common::cp1251ToUtf8(n[2]->record.nameText()) + "]"))
      << testing::PrintToString(lines);
  EXPECT_EQ(engine.keepAliveEnable() & 2, 2);
  EXPECT_EQ(engine.dsnet_get_progress().total, 0);
  // After the walk nothing is outstanding, so total is 0, while done still shows the four nodes.
  EXPECT_EQ(engine.dsnet_get_progress().done, 4);
}

TEST_F(DsScan, SilentNodeIsEmptyAndAnErrorStatusEndsTheScan) {
  DsSimNode silent = dsScanNode("SILENT", 20, 0x0310, 1, {{1, 0x1, "IB4-YQ324", 2}});
  silent.silent = true;
  peer.network->add(silent);
  // The neighbour needs the link as well, or the walk would never get to the new node.
  peer.network->find("IB4-YQ324")->ports.push_back({2, 0x1, "SILENT", 1});
  engine.dsnet_scan();
  EXPECT_EQ(engine.dsnet_result(), kDsOk);
  EXPECT_EQ(engine.nodes().size(), 4u);
  EXPECT_TRUE(logged("    empty"));

  // Now the node answers, but with an error status. Silence behind a port only counts as an empty
  // port, whereas this status becomes the result of the scan. The node itself is not added.
  peer.network->find("SILENT")->silent = false;
  peer.network->find("SILENT")->status = 242;
  engine.dsnet_scan();
  EXPECT_EQ(engine.dsnet_result(), kDsStatus242);
  EXPECT_EQ(engine.nodes().size(), 4u);  // the nodes found so far stay
}

TEST_F(DsScan, GateSearchTriesEachCapableDeviceOnceAndASilentNetworkIsNoAnswer) {
  engine.setGate(std::nullopt);
  common::DeviceRecord other = peer.gate;
  // All three address fields are changed, so the copy no longer points at the real gate through
  // any of them.
  other.net_address = other.reported_address = other.address = {10, 20, 3, 99};
  other.setName("NOT-A-GATE");
  common::DeviceRecord plain;
  plain.type_code = 2;
  // A blank record and a type that cannot be a gate come first, then a capable device that does
  // not answer. The search must pass all three to reach the gate.
  peer.table = {common::DeviceRecord{}, plain, other, peer.gate};
  engine.dsnet_scan();
  EXPECT_EQ(engine.dsnet_result(), kDsOk);
  ASSERT_TRUE(engine.gate());
  EXPECT_EQ(engine.gate()->nameText(), "IB2-KB5");
  EXPECT_EQ(engine.nodes().size(), 4u);

  engine.setGate(std::nullopt);
  peer.table = {common::DeviceRecord{}, other, other};
  // The frames of the first scan must go, or they would add to the four counted below.
  peer.sent.clear();
  engine.dsnet_scan();
  EXPECT_EQ(engine.dsnet_result(), kDsNoAnswer);
  EXPECT_EQ(peer.sent.size(), 2u * 2u);  // two records, two attempts each, then the search ends
  EXPECT_TRUE(engine.nodes().empty());

  peer.table = {common::DeviceRecord{}, plain};
  engine.dsnet_scan();
  EXPECT_EQ(engine.dsnet_result(), kDsOk);  // no device can be the gate: an empty network
}

TEST_F(DsScan, SilentChosenGateIsNoAnswer) {
  // A silent gate is an error, unlike a silent node further out: no network can be reached without
  // it.
  peer.network->find("IB2-KB5")->silent = true;
  engine.dsnet_scan();
  EXPECT_EQ(engine.dsnet_result(), kDsNoAnswer);
  EXPECT_TRUE(engine.nodes().empty());
}

TEST_F(DsScan, WalkStopsSixtyFourHopsFromTheGate) {
  auto net = std::make_shared<net::sim::DsSimNetwork>();
  // Node i lies i hops from the gate, with port 1 leading back and port 2 leading on. Of the 71
  // nodes, those at 0 to 64 hops are found, which makes 65.
  const int chain = 70;
  for (int i = 0; i <= chain; ++i) {
    std::vector<DsSimPort> ports;
    const std::string me = i == 0 ? "IB2-KB5" : "N" + std::to_string(i);
    if (i > 0) ports.push_back({1, 1, i == 1 ? "IB2-KB5" : "N" + std::to_string(i - 1), 2});
    if (i < chain) ports.push_back({2, 1, "N" + std::to_string(i + 1), 1});
    DsSimNode n = dsScanNode("", std::uint8_t(i), 0x0310, i == 0 ? 0 : 1, ports);
    n.name = me;
    n.gate = i == 0;
    net->add(n);
  }
  peer.network = net;
  // With 350 ms a hop, the sum checked in the sample test would reach 150 + 64 * 350 = 22550 ms at
  // the far end.
  dsGlobals().scan_tout_inc_ms = 0;
  engine.dsnet_scan();
  // Put back before the ASSERT below, which can leave the test early.
  dsGlobals().scan_tout_inc_ms = 350;
  EXPECT_EQ(engine.dsnet_result(), kDsOk);
  ASSERT_EQ(engine.nodes().size(), 65u);
  EXPECT_EQ(engine.nodes().back()->record.route_len, 64);
}

class DsPhones : public DsScan {
 protected:
  void SetUp() override {
    engine.dsnet_scan();
    ASSERT_EQ(engine.dsnet_result(), kDsOk);
    // Drops the scan's frames, so the tests count and index only their own.
    peer.sent.clear();
  }
  std::vector<std::string> numbers() {
    std::vector<std::string> out;
    for (const auto& n : engine.nodes())
      for (std::size_t i = 0; i < n->phone_count; ++i) out.push_back(ds_bcd_digits_text(n->phones[i].number(), 5));
    return out;
  }
};

TEST_F(DsPhones, ReadsEveryTableWritesOneSetAndReadsItBack) {
  engine.dsnet_read_phones();
  ASSERT_EQ(engine.dsnet_result(), kDsOk);
  EXPECT_EQ(numbers(), (std::vector<std::string>{"10101", "10102", "10103", "20201", "20202", "20203", "20204",
                                                 "30301", "30302", "30303", "40101", "40102"}));
  DsNode& yq = *engine.nodes()[1];
  phone_number_t n;
  ds_number_to_bcd("20299", n, 5);
  yq.phones[1].setNumber(n);
  // Counts from 1, with 0 for nothing to write: 2 means phones[1], and the frame carries index 1.
  // A successful write sets it back to 0.
  yq.phones_to_write = 2;
  peer.sent.clear();
  engine.dsnet_write_phones();
  ASSERT_EQ(engine.dsnet_result(), kDsOk);
  ASSERT_EQ(framesOf(kDsCmdWritePhones), 1u);
  EXPECT_EQ(peer.sent[0][32 + 1], 1);  // route of one hop, then the payload: count 1, index 1
  EXPECT_EQ(peer.sent[0][32 + 2], 1);
  EXPECT_EQ(yq.phones_to_write, 0);
  engine.dsnet_read_phones();
  // Three gate sets come first, so the second set of node 2 is at position 4.
  EXPECT_EQ(numbers()[4], "20299");
}

TEST_F(DsPhones, CountsOfZeroAndAboveTheTableAndSingleSetWrites) {
  auto* qy = peer.network->find("IB3-QY516");
  qy->phones.clear();
  auto* gate = peer.network->find("IB2-KB5");
  gate->phones.clear();
  // 130 sets are offered and 120 kept, so the last one is 50000 + 119.
  for (int i = 0; i < 130; ++i) gate->phones.push_back(dsScanPhone(50000 + i));
  engine.dsnet_read_phones();
  ASSERT_EQ(engine.dsnet_result(), kDsOk);
  EXPECT_EQ(engine.nodes()[0]->phone_count, 120);
  EXPECT_EQ(ds_bcd_digits_text(engine.nodes()[0]->phones[119].number(), 5), "50119");
  EXPECT_EQ(engine.nodes()[2]->phone_count, 0);
  // The empty node gets its count request and no page request.
  std::size_t toQy = 0;
  for (const auto& f : peer.sent)
    if (f[28] == kDsCmdReadPhones && f[26] == 3) ++toQy;
  EXPECT_EQ(toQy, 1u);

  peer.sent.clear();
  engine.nodes()[0]->phones_to_write = 6;
  engine.dsnet_write_phones();
  ASSERT_EQ(engine.dsnet_result(), kDsOk);
  ASSERT_EQ(peer.sent.size(), 1u);
  // The gate has no route, so count and index stand at 32 and 33, one byte earlier than for node 2
  // in the test above; set 6 is sent as index 5.
  EXPECT_EQ(peer.sent[0][32], 1);
  EXPECT_EQ(peer.sent[0][33], 5);
}

TEST_F(DsPhones, VersionOneNodeIsWrittenWholeUpToElevenSets) {
  engine.dsnet_read_phones();
  DsNode& v1 = *engine.nodes()[3];
  v1.phones_to_write = 1;
  peer.sent.clear();
  engine.dsnet_write_phones();
  ASSERT_EQ(engine.dsnet_result(), kDsOk);
  ASSERT_EQ(peer.sent.size(), 1u);
  const auto& f = peer.sent[0];
  // 32 header bytes, 2 of route, 2 for count and digits, and 22 for each of the two sets: 80. One
  // set was marked, yet the whole table goes out.
  EXPECT_EQ(f.size(), 32u + 2 + 2 + 22 * 2);
  EXPECT_EQ(f[34], 2);  // both sets
  EXPECT_EQ(f[35], 5);  // the digit count
  // Twelve sets are refused before anything is sent, and the mark stays, so the change is still
  // waiting to be written.
  v1.phone_count = 12;
  v1.phones_to_write = 1;
  peer.sent.clear();
  engine.dsnet_write_phones();
  EXPECT_EQ(engine.dsnet_result(), kDsStatus245);  // "Ошибка в параметрах вызова"
  EXPECT_TRUE(peer.sent.empty());
  EXPECT_EQ(v1.phones_to_write, 1);
}

TEST_F(DsPhones, EmptyPagesAreAskedForAtMostRetriesTimes) {
  // With no network the handler below answers instead. It repeats header and route of the request,
  // then adds its own payload.
  peer.network.reset();
  peer.respond = [this](const common::Addr4& to, const std::vector<std::uint8_t>& f) {
    std::vector<std::uint8_t> r(f.begin(), f.begin() + 32 + f[29]);
    r[28] = 64;
    // A first payload byte of 0 asks for the count; another value asks for a page.
    if (f[32 + f[29]] == 0) r.push_back(3);                  // three sets
    else r.insert(r.end(), {0, 0, 0, 0});                     // but a page without a record
    peer.push(to, r);
  };
  engine.dsnet_read_phones();
  EXPECT_EQ(engine.dsnet_result(), kDsNoAnswer);
  // One count request and two attempts at the same page. The read then ends, so the other nodes
  // are not asked.
  EXPECT_EQ(framesOf(kDsCmdReadPhones), 1u + 2u);
}

}  // namespace
