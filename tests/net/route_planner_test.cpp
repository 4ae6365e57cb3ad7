// The routing-table planner on fixture networks: a chain, a ring, a star of buses, two trunks joined by trunk
// routers, two zones over an Ethernet segment and a network in two parts, with the tables, routing addresses
// and log texts expected; every error code with its log text; ties, filtered chains and the packing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "common/ByteReader.h"
#include "common/NodeList.h"
#include "common/cp1251.h"
#include "common/device_names.h"
#include "common/file_util.h"
#include "net/NetworkScanner.h"
#include "net/route_planner.h"
#include "net/send_to_node.h"

using namespace net;
using common::Addr4;
using common::DeviceRecord;

namespace {

constexpr std::uint8_t kJu = 7;     // HDLC_JU, 64 kbit/s
constexpr std::uint8_t kE1 = 1;     // HDLC_E1, 4 kbit/s on most types
constexpr std::uint8_t kBus = 5;    // RS485_MULTI

// A test builds a network in `list` with add() and link(), runs plan() on it, then reads the
// results from the same records and from the logs in `dir`. Addresses are zone, trunk, block,
// board. A 1 as zone or trunk means the node names none and may take it from a neighbour, the
// result going into net_address.
class RoutePlanner : public ::testing::Test {
 protected:
  // The records made by add() belong to this list. After NodeListFree the old pointers must not be
  // used, so tests with several networks take new ones from add().
  common::NodeListOwner list;
  std::string dir;

  void SetUp() override {
    // Process id and test name keep parallel runs from sharing logs. Removing the folder first
    // keeps a log left by an earlier process with the same id from satisfying a check.
    dir = (std::filesystem::temp_directory_path() /
           ("linko_planner_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name()))
              .string();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  DeviceRecord* add(std::uint16_t id, Addr4 address, const char* name = "", std::uint8_t width = 16,
                    std::uint16_t type = 2) {
    auto* r = new DeviceRecord;
    r->node_id = id;
    r->address = address;
    r->reported_address = address;
    r->type_code = type;
    r->table_width = width;
    // Names are stored in CP1251. The temporary string behind c_str() lives until the end of the
    // whole expression, so the conversion may read it.
    r->setName(common::utf8ToCp1251(name[0] ? name : ("N" + std::to_string(id)).c_str()));
    common::NodeListAppend(list.get(), r);
    return r;
  }
  // Port 0 marks a free slot, so the pair goes into the first one. A port already listed keeps its
  // first type, and when no slot is free nothing is added.
  static void port(DeviceRecord* r, std::uint8_t p, std::uint8_t type) {
    for (auto& pair : r->ports) {
      if (pair.port == p) return;
      if (pair.port == 0) {
        pair = {p, type};
        ++r->port_count;
        return;
      }
    }
  }
  // A link both ways; `oneWay` lists it only at `a`.
  static void link(DeviceRecord* a, std::uint8_t pa, DeviceRecord* b, std::uint8_t pb, std::uint8_t type,
                   bool oneWay = false) {
    port(a, pa, type);
    port(b, pb, type);
    // Links are held by node id, indexed by the local port, so add() must have given both nodes
    // their ids first.
    a->peer_node[pa] = b->node_id;
    a->peer_port[pa] = pb;
    // In a one-way link b still lists the port, but has no peer entry on it and so no direct link
    // back.
    if (oneWay) return;
    b->peer_node[pb] = a->node_id;
    b->peer_port[pb] = pa;
  }

  RoutePlanResult plan() {
    RoutePlanOptions o;
    o.logFolder = dir;
    return PlanRouteTables(*list.get(), o);
  }
  std::string log(const char* name) {
    auto bytes = common::readWholeFile(common::joinPath(dir, name));
    // A marker distinct from an empty string, so a log that was not written does not look like an
    // empty one.
    if (!bytes) return "<missing>";
    return common::cp1251ToUtf8(std::string(bytes->begin(), bytes->end()));
  }
  // Table 0 is for zones, 1 for trunks and 2 for blocks. The entry for number i is a little-endian
  // u16 at byte 2 * i, block 3 at bytes 6 and 7. This fits width 16, and width 0, where the u16
  // entries stay; narrower tables need RouteTableLookup.
  static std::uint16_t entry(const DeviceRecord* r, int table, int i) {
    return common::loadU16Le(r->tables[std::size_t(table)].data() + 2 * i);
  }
  static std::string display(const DeviceRecord* r) { return common::cp1251ToUtf8(common::GetDeviceDisplayName(*r)); }
  static std::string model(const DeviceRecord* r) { return common::cp1251ToUtf8(common::GetDeviceModelName(*r)); }
  static std::string dotted(const Addr4& a) {
    return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." + std::to_string(a[3]);
  }
  // "  a.b.c.d [n.e.t.a], плата X\n"
  static std::string line(const std::string& lead, const DeviceRecord* r) {
    // Reads net_address when called, so a test must build its expected text after plan() has
    // assigned the addresses.
    return lead + dotted(r->address) + " [" + dotted(r->net_address) + "], плата " + display(r) + "\n";
  }
};

// ------------------------------------------------------------------------------------------------------------
// Fixture networks

TEST_F(RoutePlanner, AChainGetsItsBlockTablesAndAllThreeLogs) {
  DeviceRecord* a = add(1, {1, 1, 2, 1}, "A");
  DeviceRecord* b = add(2, {1, 1, 3, 1}, "B");
  DeviceRecord* c = add(3, {1, 1, 4, 1}, "C");
  link(a, 3, b, 4, kJu);
  link(b, 5, c, 6, kJu);
  const RoutePlanResult r = plan();
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.failedNode, 0);
  // Three nodes make 6 ordered pairs; a chain and its reverse for each make 12. Four pairs are one
  // hop apart and two are two hops apart, which is 8 hops, or 16 with the reverses.
  EXPECT_EQ(r.chains, 12u);
  EXPECT_EQ(r.cells, 16u);
  // A reaches both B (block 3) and C (block 4) through port 3: an entry names the first exit, not
  // the whole path.
  EXPECT_EQ(entry(a, 2, 3), 3);
  EXPECT_EQ(entry(a, 2, 4), 3);
  EXPECT_EQ(entry(b, 2, 2), 4);
  EXPECT_EQ(entry(b, 2, 4), 5);
  EXPECT_EQ(entry(c, 2, 2), 6);
  EXPECT_EQ(entry(c, 2, 3), 6);
  EXPECT_EQ(entry(a, 0, 2), 0);
  // The cost of a block is its hop count, here A to B to C.
  EXPECT_EQ(a->block_cost[4], 2);
  EXPECT_EQ(a->net_address, a->address);
  EXPECT_EQ(a->mark, 1);

  const std::string routes = log(kRoutesLogName);
  const std::string expectA = "\n===== Узел N1 сетевой адрес 1.1.2.1 [1.1.2.1], плата " + display(a) +
                              " =====\n\nТаблица зон:\n\nТаблица магистралей:\n\nТаблица блоков:\n"
                              "  Блок N3  , порт N3  \n  Блок N4  , порт N3  \n";
  EXPECT_EQ(routes.substr(0, expectA.size()), expectA);
  EXPECT_NE(routes.find("  Блок N2  , порт N4  \n  Блок N4  , порт N5  \n"), std::string::npos);

  const std::string chains = log(kChainLogName);
  char hop[256];
  // Formatted in CP1251 and converted afterwards: the widths count bytes, and a Cyrillic letter
  // takes one byte there but two in UTF-8, which would shift the columns.
  std::snprintf(hop, sizeof hop, "  %-15s %-8s port N%-3d [%-15s] ->   %-15s %-8s port N%-3d [%-15s]\n", "1.1.2.1",
                "HDLC_JU", 3, common::GetDeviceModelName(*a).c_str(), "1.1.3.1", "HDLC_JU", 4,
                common::GetDeviceModelName(*b).c_str());
  const std::string first = "===== Цепочка N1, src 1.1.2.1 [A] -> dst 1.1.3.1 [B], len = 1, rate = 64 Kbit/s =====\n\n" +
                            common::cp1251ToUtf8(hop) + "\n";
  EXPECT_EQ(chains.substr(0, first.size()), first);
  EXPECT_NE(chains.find("===== Цепочка N2, src 1.1.3.1 [B] -> dst 1.1.2.1 [A], len = 1"), std::string::npos);
  EXPECT_NE(chains.find("===== Цепочка N4, src 1.1.4.1 [C] -> dst 1.1.2.1 [A], len = 2"), std::string::npos);
  const std::string tail = "\n==============================================================\nTotal memory used (KBytes): 0\n";
  // Without this check the unsigned subtraction below would wrap on a log shorter than the tail.
  ASSERT_GE(chains.size(), tail.size());
  EXPECT_EQ(chains.substr(chains.size() - tail.size()), tail);
  EXPECT_EQ(log(kRoutesTestLogName), "\n===== Тестирование участка сети N1 =====\n\n  Ошибок не обнаружено\n");
}

TEST_F(RoutePlanner, RingTiesKeepTheChainFoundFirstAndParallelLinksTheFasterOne) {
  // A-B-C-D-A; C lists D before B, so C's chain to A runs through D and its reverse offers A the way via D.
  DeviceRecord* a = add(1, {1, 1, 2, 1});
  DeviceRecord* b = add(2, {1, 1, 3, 1});
  DeviceRecord* c = add(3, {1, 1, 4, 1});
  DeviceRecord* d = add(4, {1, 1, 5, 1});
  link(a, 1, b, 1, kJu);
  link(b, 2, c, 9, kJu);
  link(c, 2, d, 2, kJu);
  link(d, 1, a, 2, kJu);
  // A second, slower and then a faster link between B and C.
  link(b, 3, c, 10, kE1);
  DeviceRecord* e = add(5, {1, 1, 6, 1});
  // The slower link has the lower port at both ends, so taking the first link found would give 5
  // at D instead of 6.
  link(d, 5, e, 1, kE1);
  link(d, 6, e, 2, kJu);
  // Both ways round from A to C are two JU hops, so neither rate nor length decides between them
  // and the order of discovery does.
  ASSERT_EQ(plan().code, 0);
  EXPECT_EQ(entry(a, 2, 4), 1);   // via B: found first
  EXPECT_EQ(a->block_cost[4], 2);
  EXPECT_EQ(entry(c, 2, 2), 9);   // the reverse of A's chain via B, found before C's own via D
  EXPECT_EQ(entry(d, 2, 6), 6);   // the faster of two parallel links
  EXPECT_EQ(entry(e, 2, 5), 2);
  EXPECT_EQ(entry(b, 2, 4), 2);   // JU (64) before E1 (4)
}

TEST_F(RoutePlanner, EqualRateFewerHopsWins) {
  // X lists a one-way link to Y; Y's chain to X runs through M, and its reverse is found before X's own.
  DeviceRecord* y = add(1, {1, 1, 2, 1});
  DeviceRecord* m = add(2, {1, 1, 3, 1});
  DeviceRecord* x = add(3, {1, 1, 4, 1});
  link(y, 1, m, 1, kJu);
  link(m, 2, x, 1, kJu);
  link(x, 9, y, 9, kJu, true);
  ASSERT_EQ(plan().code, 0);
  // Both chains run at 64 kbit/s. The reverse of Y's chain would leave X by port 1 in two hops;
  // X's own link on port 9 takes one and replaces it although it was found later.
  EXPECT_EQ(entry(x, 2, 2), 9);
  EXPECT_EQ(x->block_cost[2], 1);
}

TEST_F(RoutePlanner, AStarOfBusesRoutesInsideEachBusAndFiltersBusAfterBus) {
  DeviceRecord* h = add(1, {1, 1, 2, 1});
  DeviceRecord* l1 = add(2, {1, 1, 3, 1});
  DeviceRecord* l2 = add(3, {1, 1, 4, 1});
  DeviceRecord* l3 = add(4, {1, 1, 5, 1});
  DeviceRecord* l4 = add(5, {1, 1, 6, 1});
  // H shares one bus group with L1 and L2 and another with L3 and L4. A chain between the groups
  // has to cross H from bus to bus.
  link(h, 128, l1, 128, kBus);
  link(h, 129, l2, 128, kBus);
  link(l1, 129, l2, 129, kBus);
  link(h, 130, l3, 128, kBus);
  link(h, 131, l4, 128, kBus);
  link(l3, 129, l4, 129, kBus);
  // A longer way from L1 to L3 that the breadth-first search never takes: L3 is reached at depth 2 first.
  DeviceRecord* j = add(6, {1, 1, 7, 1});
  DeviceRecord* k = add(7, {1, 1, 8, 1});
  link(l1, 5, j, 5, kJu);
  link(j, 6, k, 6, kJu);
  link(k, 7, l3, 7, kJu);
  // The way L1, J, K, L3 has no two buses in a row, but it takes three hops against two through H.
  // The search keeps only the shorter chain, and once that is filtered nothing is left for L1 to
  // L3.
  const RoutePlanResult r = plan();
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(entry(h, 2, 3), 128);
  EXPECT_EQ(entry(h, 2, 6), 131);
  EXPECT_EQ(entry(l1, 2, 4), 129);
  EXPECT_EQ(entry(l1, 2, 2), 128);
  EXPECT_EQ(entry(l1, 2, 5), 0);  // L1 -> H -> L3: two buses in a row
  EXPECT_EQ(entry(l1, 2, 6), 0);
  EXPECT_GT(r.routeFindings, 0u);
  const std::string tst = log(kRoutesTestLogName);
  // The transit node is where the route breaks off. L1's own table has no entry for block 5, so
  // source and transit are the same node.
  const std::string finding = "\n  Отсутствует маршрут:\n\n    исходный узел:   1.1.3.1         [1.1.3.1        ], плата " +
                              display(l1) + "\n    приемный узел:   1.1.5.1         [1.1.5.1        ], плата " +
                              display(l3) + "\n    транзитный узел: 1.1.3.1         [1.1.3.1        ], плата " +
                              display(l1) + "\n";
  EXPECT_NE(tst.find(finding), std::string::npos) << tst;
  // A single finding is enough to suppress the "no errors" line of the section.
  EXPECT_EQ(tst.find("Ошибок не обнаружено"), std::string::npos);
}

TEST_F(RoutePlanner, TwoTrunksJoinedByTrunkRouters) {
  // P and Q have the same address on purpose. They take trunks 3 and 4 from the routers beside
  // them, so their net addresses differ and the duplicate check passes.
  DeviceRecord* p = add(1, {1, 1, 3, 1});
  DeviceRecord* r1 = add(2, {2, 3, 2, 1});
  DeviceRecord* r2 = add(3, {2, 4, 2, 1});
  DeviceRecord* q = add(4, {1, 1, 3, 1});
  link(p, 1, r1, 5, kJu);
  link(r1, 6, r2, 6, kJu);
  link(r2, 7, q, 1, kJu);
  ASSERT_EQ(plan().code, 0) << log(kRoutesLogName);
  EXPECT_EQ(p->net_address, (Addr4{2, 3, 3, 1}));
  EXPECT_EQ(q->net_address, (Addr4{2, 4, 3, 1}));
  // The planner fills in net_address and leaves the configured address alone.
  EXPECT_EQ(p->address, (Addr4{1, 1, 3, 1}));
  EXPECT_EQ(entry(p, 1, 4), 1);
  EXPECT_EQ(entry(r1, 1, 4), 6);
  EXPECT_EQ(entry(r2, 1, 3), 6);
  EXPECT_EQ(entry(q, 1, 3), 1);
  // Block 3 exists in both trunks. A block table covers the node's own trunk only, so R1's entry
  // leads to P through port 5, not towards Q.
  EXPECT_EQ(entry(r1, 2, 3), 5);
  EXPECT_EQ(entry(p, 2, 2), 1);
  EXPECT_EQ(entry(p, 0, 2), 0);
  EXPECT_NE(p->zone_group, 0u);
  // Group numbers are compared with each other, not with fixed values: one zone joins all four
  // nodes, while each trunk has its own group.
  EXPECT_EQ(p->zone_group, q->zone_group);
  EXPECT_EQ(p->trunk_group, r1->trunk_group);
  EXPECT_NE(p->trunk_group, q->trunk_group);
  EXPECT_NE(log(kRoutesLogName).find(" Магистраль N4  , порт N1  \n"), std::string::npos);
  EXPECT_NE(log(kRoutesTestLogName).find("Ошибок не обнаружено"), std::string::npos);
}

TEST_F(RoutePlanner, TwoZonesOverAnEthernetSegment) {
  DeviceRecord* z2 = add(1, {2, 2, 2, 1});
  DeviceRecord* z3 = add(2, {3, 2, 7, 1});
  DeviceRecord* p2 = add(3, {1, 1, 3, 1});
  DeviceRecord* p3 = add(4, {1, 1, 5, 1});
  // The same segment number is the only connection between the two zone routers; no port link
  // exists between them.
  z2->eth_segment = z3->eth_segment = 1;
  link(z2, 10, p2, 1, kJu);
  link(z3, 11, p3, 1, kJu);
  const RoutePlanResult r = plan();
  ASSERT_EQ(r.code, 0) << log(kRoutesLogName);
  EXPECT_EQ(p3->net_address, (Addr4{3, 2, 5, 1}));
  EXPECT_EQ(p2->net_address, (Addr4{2, 2, 3, 1}));
  // 256 marks the Ethernet exit to another zone. It lies above every 8-bit port number, so the two
  // cannot be confused. P2 itself only needs port 1, towards its router.
  EXPECT_EQ(entry(z2, 0, 3), 256);
  EXPECT_EQ(entry(z3, 0, 2), 256);
  EXPECT_EQ(entry(p2, 0, 3), 1);
  EXPECT_EQ(entry(z3, 2, 5), 11);
  EXPECT_EQ(r.routeFindings, 0u) << log(kRoutesTestLogName);
  EXPECT_NE(log(kRoutesLogName).find("  Зона N3  , зонный маршрутизатор ethernet, альтернатива - порт N0  \n"),
            std::string::npos);
  EXPECT_NE(log(kChainLogName).find("ETHERNET port N1   ["), std::string::npos);
}

TEST_F(RoutePlanner, EthernetExitsOfTheTrunkAndBlockTables) {
  DeviceRecord* a = add(1, {1, 2, 2, 1});
  DeviceRecord* b = add(2, {1, 3, 4, 1});
  DeviceRecord* c = add(3, {1, 2, 5, 1});
  a->eth_segment = b->eth_segment = c->eth_segment = 7;
  ASSERT_EQ(plan().code, 0) << log(kRoutesLogName);
  // An Ethernet exit to a trunk packs the trunk into the high byte and the block of the node to
  // reach there into the low one: 3 and 4 give 772. For a block, the high byte is the block and
  // the low byte the alternative port, here 0.
  EXPECT_EQ(entry(a, 1, 3), (3 << 8) | 4);
  EXPECT_EQ(entry(a, 2, 5), 5 << 8);
  const std::string routes = log(kRoutesLogName);
  EXPECT_NE(routes.find("  Магистраль N3  , ethernet магистраль N3  , блок N4  \n"), std::string::npos);
  EXPECT_NE(routes.find("  Блок N5  , ethernet блок N5  , альтернатива - порт N0  \n"), std::string::npos);
  EXPECT_NE(log(kRoutesTestLogName).find("Ошибок не обнаружено"), std::string::npos);
}

TEST_F(RoutePlanner, TwoEthernetSegmentsInARowAreFiltered) {
  DeviceRecord* a = add(1, {1, 1, 2, 1});
  DeviceRecord* b = add(2, {1, 1, 3, 1});
  DeviceRecord* c = add(3, {1, 1, 3, 2});  // b's other board on a second segment
  DeviceRecord* d = add(4, {1, 1, 4, 1});
  a->eth_segment = b->eth_segment = 1;
  c->eth_segment = d->eth_segment = 2;
  // Port 64 leads to board 2 of the same block, so B and C act as one block on two segments.
  link(b, 64, c, 1, kJu);
  ASSERT_EQ(plan().code, 0);
  EXPECT_EQ(entry(a, 2, 3), 3 << 8);
  EXPECT_EQ(entry(a, 2, 4), 3 << 8);  // segment, port link, segment: no two Ethernet hops in a row
  EXPECT_EQ(entry(b, 2, 4), 64);
  // A segment hop followed by a link between two Ethernet ports: the chain is dropped and nothing replaces it.
  common::NodeListFree(list.get());
  DeviceRecord* x = add(1, {1, 1, 2, 1});
  DeviceRecord* y = add(2, {1, 1, 3, 1});
  DeviceRecord* z = add(3, {1, 1, 4, 1});
  x->eth_segment = y->eth_segment = 1;
  // Port 200 counts as an Ethernet port, so X to Z would be a segment hop followed by another
  // Ethernet hop.
  link(y, 200, z, 200, 6);
  ASSERT_EQ(plan().code, 0);
  EXPECT_EQ(entry(x, 2, 4), 0);
  EXPECT_EQ(entry(y, 2, 4), 4 << 8);  // a hop from an Ethernet port is an Ethernet exit
  EXPECT_EQ(entry(z, 2, 2), 0);
}

TEST_F(RoutePlanner, ANetworkInTwoPartsIsTestedAsTwoSections) {
  DeviceRecord* a = add(1, {1, 1, 2, 1});
  DeviceRecord* b = add(2, {1, 1, 3, 1});
  DeviceRecord* c = add(3, {1, 1, 4, 1});
  DeviceRecord* d = add(4, {1, 1, 5, 1});
  link(a, 1, b, 1, kJu);
  link(c, 1, d, 1, kJu);
  // No node names a zone or trunk, so a split network is not an error: the plan returns 0 and
  // entries between the parts stay 0.
  ASSERT_EQ(plan().code, 0);
  EXPECT_EQ(entry(a, 2, 4), 0);
  const std::string tst = log(kRoutesTestLogName);
  // The whole log is compared: each part is tested by itself, and the absent routes between them
  // are not findings.
  EXPECT_EQ(tst, "\n===== Тестирование участка сети N1 =====\n\n  Ошибок не обнаружено\n"
                 "\n===== Тестирование участка сети N2 =====\n\n  Ошибок не обнаружено\n");
  (void)d;
}

TEST_F(RoutePlanner, APlainNodeBesideAZoneRouterTakesItsZoneAndTrunk) {
  DeviceRecord* p = add(1, {1, 1, 5, 1});
  DeviceRecord* z = add(2, {3, 2, 7, 1});
  link(p, 1, z, 1, kJu);
  ASSERT_EQ(plan().code, 0) << log(kRoutesLogName);
  // Zone 3 and trunk 2 come from the router; block 5 and board 1 stay the node's own.
  EXPECT_EQ(p->net_address, (Addr4{3, 2, 5, 1}));
  EXPECT_EQ(entry(p, 2, 7), 1);
  EXPECT_NE(log(kRoutesLogName).find("сетевой адрес 1.1.5.1 [3.2.5.1]"), std::string::npos);
}

// ------------------------------------------------------------------------------------------------------------
// Error codes with their log texts

TEST_F(RoutePlanner, AddressErrorsOfStepOneNameTheNode) {
  // Zone 0 and block 1 are invalid and give 16. A zone of 2 with the trunk left at 1 gives 17,
  // since a zone router has to name its trunk.
  struct Case {
    Addr4 address;
    std::uint16_t code;
    const char* text;
  };
  const Case cases[] = {
      {{1, 1, 1, 1}, 16, "Ошибка: недопустимый адрес узла 1.1.1.1, плата "},
      {{0, 1, 2, 1}, 16, "Ошибка: недопустимый адрес узла 0.1.2.1, плата "},
      {{2, 1, 2, 1}, 17, "Ошибка: не задан номер магистрали узла 2.1.2.1, плата "},
  };
  for (const Case& c : cases) {
    common::NodeListFree(list.get());
    DeviceRecord* ok = add(1, {1, 1, 2, 1});
    // A value planted to show how far the planner got: the good node stands first and is reset to
    // 0, the bad one still holds 9.
    ok->zone_group = 9;
    DeviceRecord* bad = add(7, c.address);
    bad->zone_group = 9;
    const RoutePlanResult r = plan();
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.failedNode, 7);
    EXPECT_EQ(log(kRoutesLogName), c.text + display(bad) + "\nПроверьте сетевые адреса\n");
    EXPECT_EQ(ok->zone_group, 0u);   // reset before the failing node
    EXPECT_EQ(bad->zone_group, 9u);  // untouched from it on
  }
}

TEST_F(RoutePlanner, ABlockMemberWithTheWrongBoardNumberGives24WithTheMember) {
  DeviceRecord* block = add(1, {1, 1, 2, 1}, "Блок");
  DeviceRecord* member = add(2, {1, 1, 2, 3});
  link(block, 64, member, 1, kJu);  // port 64 is board 2
  const RoutePlanResult r = plan();
  EXPECT_EQ(r.code, 24);
  // The error names the member, not the block. Its address should end in 2, because it hangs on
  // port 64, but ends in 3.
  EXPECT_EQ(r.failedNode, 2);
  EXPECT_EQ(log(kRoutesLogName), "Ошибка: неверный адрес платы в блоке 1.1.2.1 [Блок], плата 1.1.2.3 " + display(member) +
                                     "\nПроверьте сетевые адреса\n");
}

TEST_F(RoutePlanner, RouterErrorsOfThePropagation) {
  {
    DeviceRecord* z2 = add(1, {2, 2, 2, 1});
    DeviceRecord* p = add(2, {1, 1, 3, 1});
    DeviceRecord* z3 = add(3, {3, 2, 2, 1});
    // P takes zone 2 from the first router, and its other link then leads into zone 3. P is not a
    // zone router, so this crossing is refused.
    link(z2, 1, p, 1, kJu);
    link(p, 2, z3, 1, kJu);
    const RoutePlanResult r = plan();
    EXPECT_EQ(r.code, 18);
    // Errors about a pair of nodes leave failedNode at 0; the log names both ends.
    EXPECT_EQ(r.failedNode, 0);
    EXPECT_EQ(log(kRoutesLogName), "Ошибка: переход из зоны 2 в зону 3 без маршрутизатора\n" +
                                       line("  исходный узел: ", p) + line("  приемный узел: ", z3));
  }
  common::NodeListFree(list.get());
  {
    DeviceRecord* t3 = add(1, {2, 3, 2, 1});
    DeviceRecord* p = add(2, {1, 1, 3, 1});
    DeviceRecord* t4 = add(3, {2, 4, 4, 1});
    link(t3, 1, p, 1, kJu);
    link(p, 2, t4, 1, kJu);
    EXPECT_EQ(plan().code, 19);
    EXPECT_EQ(log(kRoutesLogName), "Ошибка: переход из магистрали 3 в магистраль 4 без маршрутизатора\n" +
                                       line("  исходный узел: ", p) + line("  приемный узел: ", t4));
  }
  common::NodeListFree(list.get());
  {
    // Zone routers of two zones linked directly: allowed.
    DeviceRecord* z2 = add(1, {2, 2, 2, 1});
    // Both ends are zone routers here, so the same change of zone gives an ordinary route through
    // port 1.
    DeviceRecord* z3 = add(2, {3, 2, 2, 1});
    link(z2, 1, z3, 1, kJu);
    EXPECT_EQ(plan().code, 0) << log(kRoutesLogName);
    EXPECT_EQ(entry(z2, 0, 3), 1);
  }
}

TEST_F(RoutePlanner, AddressChecksLogEveryFailingPairAndReturnTheLast) {
  {
    DeviceRecord* z = add(1, {2, 2, 2, 1});
    DeviceRecord* p = add(2, {1, 1, 3, 1});
    (void)z;
    // Another node names zone 2, so P needs a zone as well, but it has no link to take one from.
    EXPECT_EQ(plan().code, 22);
    EXPECT_EQ(log(kRoutesLogName), line("Ошибка: не могу определить зону узла ", p));
  }
  common::NodeListFree(list.get());
  {
    add(1, {1, 3, 2, 1});
    DeviceRecord* p = add(2, {1, 1, 3, 1}, "Плата");
    // No node names a zone, so only the trunk is missing: trunk 3 is in use and the unlinked node
    // cannot get one.
    EXPECT_EQ(plan().code, 23);
    EXPECT_EQ(log(kRoutesLogName), "Ошибка: не могу определить магистраль узла 1.1.3.1 [1.1.3.1], плата Плата\n");
    (void)p;
  }
  common::NodeListFree(list.get());
  {
    DeviceRecord* a = add(1, {1, 1, 2, 1});
    DeviceRecord* b = add(2, {1, 1, 2, 1});
    link(a, 1, b, 1, kJu);
    const RoutePlanResult r = plan();
    EXPECT_EQ(r.code, 16);
    EXPECT_EQ(r.failedNode, 0);
    // The check goes over ordered pairs, so one duplicate is logged twice, once from each side.
    const std::string ab = "Ошибка: узлы имеют один сетевой адрес:" + line("  узел: ", a) + line("  узел: ", b);
    const std::string ba = "Ошибка: узлы имеют один сетевой адрес:" + line("  узел: ", b) + line("  узел: ", a);
    EXPECT_EQ(log(kRoutesLogName), ab + ba);
  }
  common::NodeListFree(list.get());
  {
    // Two zone-unknown nodes and a duplicate: every pair logged, the last code (16) returned.
    add(2, {1, 1, 3, 1});
    add(1, {2, 2, 2, 1});
    add(3, {2, 2, 2, 1});
    EXPECT_EQ(plan().code, 16);
    const std::string text = log(kRoutesLogName);
    EXPECT_NE(text.find("не могу определить зону узла"), std::string::npos);
    EXPECT_NE(text.find("один сетевой адрес"), std::string::npos);
  }
}

TEST_F(RoutePlanner, ConnectivityChecksAndTheirSwitch) {
  {
    // One zone, two trunks, not connected: 21 for each ordered pair.
    DeviceRecord* a = add(1, {2, 3, 2, 1});
    DeviceRecord* pa = add(2, {1, 1, 3, 1});
    DeviceRecord* b = add(3, {2, 4, 2, 1});
    DeviceRecord* pb = add(4, {1, 1, 3, 1});
    link(a, 1, pa, 1, kJu);
    link(b, 1, pb, 1, kJu);
    // Each plain node joins its router's trunk, so both trunks are whole and only zone 2 is
    // broken.
    EXPECT_EQ(plan().code, 21);
    const std::string text = log(kRoutesLogName);
    const std::string first = "Отсутствует связь в зоне 2 между узлами:\n" + line("  ", a) + line("  ", b);
    EXPECT_EQ(text.substr(0, first.size()), first);
    std::size_t n = 0;
    // Moving `at` one past each match lets the search go on instead of finding the same text
    // again. Two nodes in each part make 2 * 2 pairs, and 8 in both directions.
    for (std::size_t at = 0; (at = text.find("Отсутствует связь", at)) != std::string::npos; ++at) ++n;
    EXPECT_EQ(n, 8u);  // a, pa against b, pb and back
  }
  common::NodeListFree(list.get());
  {
    DeviceRecord* a = add(1, {1, 3, 2, 1});
    DeviceRecord* pa = add(2, {1, 1, 4, 1});
    DeviceRecord* b = add(3, {1, 3, 3, 1});
    DeviceRecord* pb = add(4, {1, 1, 5, 1});
    link(a, 1, pa, 1, kJu);
    link(b, 1, pb, 1, kJu);
    // No zone is named here, so the split shows up only as a trunk error, 20 instead of 21.
    EXPECT_EQ(plan().code, 20);
    const std::string first = "Отсутствует связь в магистрали 3 между узлами:\n" + line("  ", a) + line("  ", b);
    EXPECT_EQ(log(kRoutesLogName).substr(0, first.size()), first);
  }
}

// A zone or trunk in two parts with no link between them: a node not yet grouped joins its neighbour's group
// only, so the second part gets a group of its own and the check names nodes of both parts. Each network is
// planned in list order and in reverse order.
TEST_F(RoutePlanner, ASplitZoneOrTrunkIsNotPlannedAsConnected) {
  // One network with its expected code, log texts and grouping. The two group lists have one
  // number per node, in the order of `nodes`.
  struct Case {
    const char* what;
    std::vector<Addr4> nodes;
    std::vector<std::pair<int, int>> links;  // indexes into `nodes`
    std::uint16_t code;
    std::vector<std::string> heads;          // each appears in the log
    std::vector<int> named;                  // nodes named in the log
    std::vector<int> zoneGroups, trunkGroups;  // equal numbers: the same group
  };
  // The first case breaks zone and trunk together, logs both and returns the trunk's 20. In the
  // second each trunk is whole, leaving 21. In the third, node 4 of trunk 4 links both halves of
  // trunk 3: the zone is one group, but trunk 3 may not be joined through another trunk and stays
  // in two.
  const Case cases[] = {
      {"two linked pairs of zone and trunk routers, one zone and trunk",
       {{2, 2, 2, 1}, {2, 2, 3, 1}, {2, 2, 4, 1}, {2, 2, 5, 1}},
       {{0, 1}, {2, 3}},
       20,
       {"Отсутствует связь в зоне 2 между узлами:\n", "Отсутствует связь в магистрали 2 между узлами:\n"},
       {0, 1, 2, 3},
       {1, 1, 2, 2},
       {1, 1, 2, 2}},
      {"a split zone, one trunk in each part",
       {{2, 3, 2, 1}, {2, 3, 3, 1}, {2, 4, 2, 1}, {2, 4, 3, 1}},
       {{0, 1}, {2, 3}},
       21,
       {"Отсутствует связь в зоне 2 между узлами:\n"},
       {0, 1, 2, 3},
       {1, 1, 2, 2},
       {1, 1, 2, 2}},
      {"a split trunk inside a connected zone",
       {{2, 3, 2, 1}, {2, 3, 3, 1}, {2, 3, 4, 1}, {2, 3, 5, 1}, {2, 4, 2, 1}},
       {{0, 1}, {2, 3}, {1, 4}, {3, 4}},
       20,
       {"Отсутствует связь в магистрали 3 между узлами:\n"},
       {0, 1, 2, 3},
       {1, 1, 1, 1, 1},
       {1, 1, 2, 2, 3}},
  };
  for (const Case& c : cases) {
    for (const bool reversed : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (reversed ? ", reversed list" : ""));
      common::NodeListFree(list.get());
      std::vector<DeviceRecord*> r(c.nodes.size());
      for (std::size_t k = 0; k < c.nodes.size(); ++k) {
        // Only the list order changes: r[i] and id i + 1 always belong to nodes[i]. With four
        // nodes the reversed list starts with i = 3, id 4.
        const std::size_t i = reversed ? c.nodes.size() - 1 - k : k;
        r[i] = add(std::uint16_t(i + 1), c.nodes[i]);
      }
      // The next unused port of each node, so every link gets its own. In the third case node 1
      // uses port 1 towards node 0 and port 2 towards node 4. The array allows at most 8 nodes.
      std::uint8_t nextPort[8] = {1, 1, 1, 1, 1, 1, 1, 1};
      for (const auto& [x, y] : c.links) link(r[std::size_t(x)], nextPort[x]++, r[std::size_t(y)], nextPort[y]++, kJu);
      EXPECT_EQ(plan().code, c.code);
      const std::string text = log(kRoutesLogName);
      for (const std::string& head : c.heads) EXPECT_NE(text.find(head), std::string::npos) << text;
      for (int i : c.named) EXPECT_NE(text.find(line("  ", r[std::size_t(i)])), std::string::npos) << i << "\n" << text;
      for (std::size_t i = 0; i < r.size(); ++i)
        for (std::size_t j = 0; j < r.size(); ++j) {
          // Tests whether two nodes share a group, not which number it has.
          EXPECT_EQ(r[i]->zone_group == r[j]->zone_group, c.zoneGroups[i] == c.zoneGroups[j]) << i << " " << j;
          EXPECT_EQ(r[i]->trunk_group == r[j]->trunk_group, c.trunkGroups[i] == c.trunkGroups[j]) << i << " " << j;
          // Without this, nodes left ungrouped at 0 would pass as members of one group.
          EXPECT_NE(r[i]->zone_group, 0u);
        }
    }
  }
}

TEST_F(RoutePlanner, BadInputEndsThePlanWithALogLineNamingTheNode) {
  struct Case {
    const char* what;
    std::function<void(DeviceRecord*)> spoil;
    const char* text;
  };
  // A missing peer and a peer port of 255 give the same text, which names only the port and the
  // node listing it. Widths 0, 1, 4, 8 and 16 are planned elsewhere in these tests; 3 and 17 are
  // refused.
  const Case cases[] = {
      {"missing node", [](DeviceRecord* r) { r->peer_node[4] = 77, r->peer_port[4] = 1; },
       "Ошибка: порт N4 узла 1.1.3.1, плата "},
      {"port 255", [](DeviceRecord* r) { r->peer_node[4] = 1, r->peer_port[4] = 255; },
       "Ошибка: порт N4 узла 1.1.3.1, плата "},
      {"long route", [](DeviceRecord* r) { r->route_len = 65; },
       "Ошибка: недопустимая длина маршрута (65) узла 1.1.3.1, плата "},
      {"width 3", [](DeviceRecord* r) { r->table_width = 3; },
       "Ошибка: недопустимая ширина маршрутной таблицы (3) узла 1.1.3.1, плата "},
      {"width 17", [](DeviceRecord* r) { r->table_width = 17; },
       "Ошибка: недопустимая ширина маршрутной таблицы (17) узла 1.1.3.1, плата "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    common::NodeListFree(list.get());
    DeviceRecord* a = add(1, {1, 1, 2, 1});
    DeviceRecord* b = add(2, {1, 1, 3, 1});
    link(a, 1, b, 1, kJu);
    // Applied after link(), so the network is valid but for this one change to the second node.
    c.spoil(b);
    const RoutePlanResult r = plan();
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.failedNode, 2);
    // rfind with position 0 can match only at the start of the log, so this is a "begins with"
    // check.
    EXPECT_EQ(log(kRoutesLogName).rfind(c.text + display(b), 0), 0u) << log(kRoutesLogName);
  }
}

TEST_F(RoutePlanner, AnEmptyListAndAMissingLogFolder) {
  EXPECT_EQ(plan().code, 0);
  DeviceRecord* a = add(1, {1, 1, 2, 1});
  DeviceRecord* b = add(2, {1, 1, 3, 1});
  link(a, 1, b, 1, kJu);
  RoutePlanOptions o;
  // A log that cannot be written does not fail the plan, and the tables are still filled in.
  o.logFolder = common::joinPath(dir, "no/such/folder");
  EXPECT_EQ(PlanRouteTables(*list.get(), o).code, 0);
  EXPECT_EQ(entry(a, 2, 3), 1);
}

TEST_F(RoutePlanner, BuildRouteTablesLeavesNoFailedNodeAfterSuccess) {
  // The scanner is shared by the whole process, so its results are cleared before and after the
  // test.
  NetworkScanner& s = networkScanner();
  s.clearResults();
  auto* a = new DeviceRecord;
  a->node_id = 5;
  a->address = {1, 1, 2, 1};
  common::NodeListAppend(s.results(), a);
  auto* b = new DeviceRecord;
  b->node_id = 6;
  b->address = {1, 1, 1, 1};
  common::NodeListAppend(s.results(), b);
  EXPECT_EQ(BuildRouteTables(s, dir), 16);
  EXPECT_EQ(s.failedNodeId(), 6);
  EXPECT_EQ(s.lastResult(), 16);
  // The same record is corrected in place and planned again, so the second run must clear the
  // error state of the first.
  b->address = {1, 1, 3, 1};
  EXPECT_EQ(BuildRouteTables(s, dir), 0);
  EXPECT_EQ(s.failedNodeId(), 0);  // validation checked node 6 last
  EXPECT_EQ(s.lastResult(), 0);
  s.clearResults();
}

// ------------------------------------------------------------------------------------------------------------
// Packing

TEST(RoutePacking, EveryWidthAgreesWithTheLookupAndZeroesTheRest) {
  std::uint16_t entries[256];
  // Values run up to 299, so some do not fit in 8 bits and must be cut. Entry 7 is 7 * 37 + 11 =
  // 270: width 16 keeps it, widths 8 and 4 both leave 14.
  for (int i = 0; i < 256; ++i) entries[i] = std::uint16_t((i * 37 + 11) % 300);
  entries[5] = 256;
  for (unsigned w : {1u, 2u, 4u, 8u, 16u}) {
    SCOPED_TRACE(w);
    std::array<std::uint8_t, 512> t;
    // A non-zero fill, so bytes that packing leaves untouched are noticed.
    t.fill(0xEE);
    PackRouteTable(entries, w, t);
    DeviceView v;
    v.tableWidth = std::uint8_t(w);
    // All three tables point at the one buffer; the lookups below use table 0.
    v.tables = {t.data(), t.data(), t.data()};
    const unsigned mask = w == 16 ? 0xFFFF : (1u << w) - 1;
    for (int i = 0; i < 256; ++i) EXPECT_EQ(RouteTableLookup(v, 0, std::uint8_t(i)), entries[i] & mask) << i;
    // 256 entries of w bits fill 32 * w bytes: 128 for width 4, with 384 zeros after them. At
    // width 16 nothing is left over.
    for (std::size_t b = 32 * w; b < 512; ++b) EXPECT_EQ(t[b], 0) << b;
  }
  // Width 4: two entries per byte, low nibble first; 256 packs as 0.
  std::array<std::uint8_t, 512> t{};
  std::uint16_t e4[256] = {};
  e4[0] = 3;
  e4[1] = 12;
  e4[4] = 256;
  e4[5] = 7;
  PackRouteTable(e4, 4, t);
  // Entry 0 is the low nibble and entry 1 the high one: 3 + 12 * 16 = 0xC3. Entries 4 and 5 share
  // byte 2, where 256 leaves a low nibble of 0.
  EXPECT_EQ(t[0], 0xC3);
  EXPECT_EQ(t[2], 0x70);
  // Width 0: nothing.
  PackRouteTable(e4, 0, t);
  // The buffer still held the width 4 result, so width 0 has to clear all 512 bytes.
  EXPECT_EQ(std::count(t.begin(), t.end(), 0), 512);
}

TEST_F(RoutePlanner, PlannedTablesArePackedToEachNodesWidth) {
  DeviceRecord* a = add(1, {1, 1, 2, 1}, "", 4);
  DeviceRecord* b = add(2, {1, 1, 3, 1}, "", 8);
  DeviceRecord* c = add(3, {1, 1, 4, 1}, "", 0);
  DeviceRecord* d = add(4, {1, 1, 5, 1}, "", 1);
  a->eth_segment = b->eth_segment = 3;
  link(a, 9, c, 1, kJu);
  link(b, 1, d, 1, kJu);
  ASSERT_EQ(plan().code, 0);
  DeviceView v;
  // The view must carry the width that A was planned with, or the lookup would split the bytes
  // wrongly.
  v.tableWidth = 4;
  v.tables = {a->tables[0].data(), a->tables[1].data(), a->tables[2].data()};
  EXPECT_EQ(RouteTableLookup(v, 2, 4), 9);
  EXPECT_EQ(RouteTableLookup(v, 2, 3), 0);  // 3 << 8 (Ethernet) keeps only its low bits
  // Width 4 fills bytes 0 to 127, so this is the first byte past the packed entries.
  EXPECT_EQ(a->tables[2][128], 0);
  EXPECT_EQ(b->tables[2][5], 1);            // width 8: block 5 via port 1
  EXPECT_EQ(b->tables[2][4], 0);            // an Ethernet exit (2 << 8)
  EXPECT_EQ(entry(c, 2, 2), 1);             // width 0 keeps the planned u16 entries
  // One bit per block: bits 2, 3 and 4 make 4 + 8 + 16 = 0x1C.
  EXPECT_EQ(d->tables[2][0], 0x1C);         // width 1: blocks 2, 3 and 4 via port 1 (low bit)
}

}  // namespace
