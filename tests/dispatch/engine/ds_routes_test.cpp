/*
 * Checks the routing table that dsnet_build_routes gives each node of a network. Small networks
 * are put together from helpers that make nodes with numbered sets and join two ports, and the
 * builder then fills the routes in place. The path tests reduce a table to kind, owner and port
 * and compare it in order, as the order is part of the result. The last test compares whole
 * entries and a checksum. A failed build must leave no routes in any node.
 */
#include <gtest/gtest.h>

#include "dispatch/engine/ds_routes.h"

namespace {

using namespace dispatch::engine;
using Entry = dsnet_route_entry_t;

// The optional arguments go to bytes 11, 23 and 24 of the set and reappear in bytes 6, 9 and 10 of
// its route entry; the golden test passes 3, 9 and 12 to tell them apart.
DsPhoneRecord dsRoutesSet(const char* number, std::uint8_t zone = 0, std::uint8_t g1 = 0, std::uint8_t g2 = 0) {
  DsPhoneRecord r;
  phone_number_t n;
  ds_number_to_bcd(number, n, 5);
  r.setNumber(n);
  r.bytes[11] = zone;
  r.bytes[23] = g1;
  r.bytes[24] = g2;
  return r;
}

// Nodes 1..n, each with `sets[i]` telephone sets numbered 1i01, 1i02...
DsNodeList dsRoutesNodes(std::vector<int> sets) {
  DsNodeList list;
  for (std::size_t i = 0; i < sets.size(); ++i) {
    auto n = std::make_unique<DsNode>();
    // Ids run from 1 without a gap, so node x is at index x - 1. dsRoutesLink relies on this, and
    // the builder refuses a list with a gap.
    n->record.node_id = std::uint16_t(i + 1);
    for (int k = 0; k < sets[i]; ++k)
      n->phones[std::size_t(k)] = dsRoutesSet(std::to_string(10000 + (i + 1) * 100 + k + 1).c_str());
    n->phone_count = std::uint8_t(sets[i]);
    list.push_back(std::move(n));
  }
  return list;
}

// A link from port a of node x to port b of node y, both ways.
void dsRoutesLink(DsNodeList& l, int x, std::uint8_t a, int y, std::uint8_t b) {
  // Both arrays are indexed by the node's own port and hold what is at the far end: linking (1, 4,
  // 2, 1) makes port 4 of node 1 lead to port 1 of node 2.
  l[std::size_t(x - 1)]->record.peer_node[a] = std::uint16_t(y);
  l[std::size_t(x - 1)]->record.peer_port[a] = b;
  l[std::size_t(y - 1)]->record.peer_node[b] = std::uint16_t(x);
  l[std::size_t(y - 1)]->record.peer_port[b] = a;
}

DsSettings dsRoutesSettings() {
  DsSettings s;
  DsSettingsDefaults(s);
  return s;
}

// Kind and what names the entry (node id of sets and nodes; the port byte).
struct RouteSeen {
  int kind;
  int owner;  // owning node id (kinds 0, 3), else the index byte
  int port;
  bool operator==(const RouteSeen&) const = default;
};
std::vector<RouteSeen> dsRoutesSeen(const DsNode& n) {
  std::vector<RouteSeen> out;
  for (const Entry& e : n.routes) {
    // The high half of byte 0 is the kind, so 0x30 gives 3. Byte order differs by kind: a node
    // entry has its id high byte first in bytes 4 and 5, a set entry has its owner low byte first
    // in 11 and 12. For kind 1 the port field takes byte 7, the call kind.
    const int kind = e[0] >> 4;
    if (kind == 3) out.push_back({3, (e[4] << 8) | e[5], e[6]});
    else if (kind == 2) out.push_back({2, e[6], -1});
    else if (kind == 4) out.push_back({4, e[5], -1});
    else if (kind == 1) out.push_back({1, e[6], e[7]});
    else out.push_back({0, e[11] | (e[12] << 8), e[7]});
  }
  return out;
}
// With the default settings each table ends in these seven code entries, index 0 to 6.
std::vector<RouteSeen> dsRoutesTail() {
  std::vector<RouteSeen> t;
  for (int c = 0; c < 7; ++c) t.push_back({2, c, -1});
  return t;
}
// A braced list cannot be an operand of +, which is why the cases spell out the vector type on the
// left.
std::vector<RouteSeen> operator+(std::vector<RouteSeen> a, const std::vector<RouteSeen>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(DsRouteBuilder, PathsOrderAndPortsOverSmallNetworks) {
  const DsSettings s = dsRoutesSettings();
  struct Case {
    const char* what;
    std::vector<int> sets;
    std::function<void(DsNodeList&)> links;
    int node;  // whose table is checked
    std::vector<RouteSeen> want;
  };
  // Other nodes come in id order and the table's own node last, with port 255; a node's sets stand
  // before its node entry. In the parallel case port 1 of node 1 comes before its port 3 and lands
  // on port 5 of node 2, so 5 wins over node 2's lower port 2. In the ring, node 4 reaches node 1
  // in two hops through node 2 or node 3, and node 2 came first, hence port 1. A node without a
  // path gets no entry, and the build still succeeds.
  const Case cases[] = {
      {"one node", {2}, [](DsNodeList&) {}, 1, std::vector<RouteSeen>{{0, 1, 255}, {0, 1, 255}, {3, 1, 255}} + dsRoutesTail()},
      {"chain 1-2-3 seen from 1", {1, 0, 1}, [](DsNodeList& l) { dsRoutesLink(l, 1, 4, 2, 1); dsRoutesLink(l, 2, 2, 3, 7); },
       1, std::vector<RouteSeen>{{3, 2, 4}, {0, 3, 4}, {3, 3, 4}, {0, 1, 255}, {3, 1, 255}} + dsRoutesTail()},
      {"chain 1-2-3 seen from 3", {1, 0, 1}, [](DsNodeList& l) { dsRoutesLink(l, 1, 4, 2, 1); dsRoutesLink(l, 2, 2, 3, 7); },
       3, std::vector<RouteSeen>{{0, 1, 7}, {3, 1, 7}, {3, 2, 7}, {0, 3, 255}, {3, 3, 255}} + dsRoutesTail()},
      {"parallel links: the lowest port of the nearer node", {0, 0}, [](DsNodeList& l) { dsRoutesLink(l, 1, 3, 2, 2); dsRoutesLink(l, 1, 1, 2, 5); },
       2, std::vector<RouteSeen>{{3, 1, 5}, {3, 2, 255}} + dsRoutesTail()},
      {"ring: equal paths go through the node that came first", {0, 0, 0, 0},
       [](DsNodeList& l) { dsRoutesLink(l, 1, 1, 2, 1); dsRoutesLink(l, 1, 2, 3, 1); dsRoutesLink(l, 2, 2, 4, 1); dsRoutesLink(l, 3, 2, 4, 2); },
       4, std::vector<RouteSeen>{{3, 1, 1}, {3, 2, 1}, {3, 3, 2}, {3, 4, 255}} + dsRoutesTail()},
      {"port 0 on the far side is not followed", {0, 1}, [](DsNodeList& l) { dsRoutesLink(l, 1, 3, 2, 0); },
       2, std::vector<RouteSeen>{{0, 2, 255}, {3, 2, 255}} + dsRoutesTail()},
      {"own port 0 is followed", {0, 1}, [](DsNodeList& l) { dsRoutesLink(l, 1, 0, 2, 6); },
       2, std::vector<RouteSeen>{{3, 1, 6}, {0, 2, 255}, {3, 2, 255}} + dsRoutesTail()},
      {"unreachable node", {1, 1}, [](DsNodeList&) {}, 2, std::vector<RouteSeen>{{0, 2, 255}, {3, 2, 255}} + dsRoutesTail()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DsNodeList l = dsRoutesNodes(c.sets);
    c.links(l);
    ASSERT_EQ(dsnet_build_routes(l, s), kDsOk);
    EXPECT_EQ(dsRoutesSeen(*l[std::size_t(c.node - 1)]), c.want);
    // mark must read 0 in each node after the build, reachable or not.
    for (const auto& n : l) EXPECT_EQ(n->record.mark, 0);
  }
  DsNodeList empty;
  EXPECT_EQ(dsnet_build_routes(empty, s), kDsOk);
}

TEST(DsRouteBuilder, IdGapAndUnknownNeighbourFailWithEmptyTables) {
  const DsSettings s = dsRoutesSettings();
  DsNodeList gap = dsRoutesNodes({1, 1, 1});
  dsRoutesLink(gap, 1, 1, 2, 1);
  // The ids are now 1, 2 and 4. Nodes 1 and 2 are properly linked, yet their tables must be empty
  // too.
  gap[2]->record.node_id = 4;
  EXPECT_EQ(dsnet_build_routes(gap, s), kDsNodeMissing);
  for (const auto& n : gap) EXPECT_TRUE(n->routes.empty());

  DsNodeList stray = dsRoutesNodes({1, 1});
  stray[0]->record.peer_node[2] = 9;
  stray[0]->record.peer_port[2] = 1;
  // An old route in the node that is not at fault shows that a failure also clears earlier tables.
  stray[1]->routes.push_back({});
  EXPECT_EQ(dsnet_build_routes(stray, s), kDsNodeMissing);
  for (const auto& n : stray) EXPECT_TRUE(n->routes.empty());
}

TEST(DsRouteBuilder, EntryBytesAndTheGoldenChecksum) {
  DsSettings s = dsRoutesSettings();
  s.code_len = 3;
  std::memcpy(s.codes[2].data(), "*5#", 3);
  s.gs_off_group = 3;
  s.code_perm_mask = 0x5A;
  s.quick_dial[4].used = 1;
  ds_number_to_bcd("54321", s.quick_dial[4].number, 5);
  ds_multicall_cfg_t m;
  ds_number_from_text("987", m.number);
  // The F must not reach the entry: the high half of byte 0 carries the kind there, giving 0x10.
  m.number[0] = 0xF0;
  m.group = 2;
  m.call_kind = 6;
  s.multicalls = {m};
  DsNodeList l = dsRoutesNodes({0, 0});
  l[1]->phones[0] = dsRoutesSet("20777", 3, 9, 12);
  l[1]->phone_count = 1;
  dsRoutesLink(l, 1, 2, 2, 4);
  ASSERT_EQ(dsnet_build_routes(l, s), kDsOk);
  const auto& r = l[0]->routes;
  // Node 2's set and node 2, then node 1 itself, one multi-call, seven codes and one quick-dial
  // number: 12 entries.
  ASSERT_EQ(r.size(), 2u + 1 + 1 + 7 + 1);
  // The five digits are right-aligned in bytes 0 to 5, and the owner, node 2, is in byte 11.
  EXPECT_EQ(r[0], (Entry{0, 0, 0, 0x02, 0x07, 0x77, 3, 2, 255, 9, 12, 2, 0, 0}));
  EXPECT_EQ(r[1], (Entry{0x30, 0, 0, 0, 0, 2, 2, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(r[2], (Entry{0x30, 0, 0, 0, 0, 1, 255, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(r[3], (Entry{0x10, 0, 0, 0, 0x09, 0x87, 2, 6, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(r[6], (Entry{0x20, 0, 0, 0, 0x0A, 0x53, 2, 0x08, 0x5A, 0, 0, 0, 0, 0}));  // '*' & 15 = 10, '#' & 15 = 3
  // Group 3 gave 0x08, bit 3, in byte 7 of code 2; the next code has 0 there.
  EXPECT_EQ(r[7][7], 0);
  EXPECT_EQ(r[11], (Entry{0x40, 0, 0, 0, 0, 4, 0, 0, 0, 0x05, 0x43, 0x21, 0, 0}));
  // The checksum notices a change in entries that are not compared one by one above.
  const std::uint16_t crc = dsnet_route_crc(*l[0]);
  EXPECT_EQ(crc, 0x0054) << std::hex << crc;
  // A second build gives the same tables.
  ASSERT_EQ(dsnet_build_routes(l, s), kDsOk);
  EXPECT_EQ(dsnet_route_crc(*l[0]), crc);
  // Still 12 and not 24: a build replaces the old table.
  EXPECT_EQ(l[0]->routes.size(), 12u);
}

}  // namespace
