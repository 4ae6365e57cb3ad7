// DeviceRecord file image against a fixture built byte by byte from the conf_nodes.cfg record layout,
// and the NodeList operations.
#include "common/DeviceRecord.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/NodeList.h"

using namespace common;

namespace {

// A 4838-byte image with a distinct value in every field, placed by hand at the layout's offsets.
std::vector<std::uint8_t> handBuiltImage() {
  // The image is assembled without the encoder, so a wrong offset shared by encoder and decoder
  // cannot cancel itself out. It starts zero-filled, and the fields are contiguous up to byte
  // 4838.
  std::vector<std::uint8_t> b(4838, 0);
  // Shifts store the low byte first whatever the host's byte order: 0x1234 becomes 0x34, 0x12.
  auto u16 = [&](std::size_t off, std::uint16_t v) { b[off] = std::uint8_t(v); b[off + 1] = std::uint8_t(v >> 8); };
  auto u32 = [&](std::size_t off, std::uint32_t v) { for (int k = 0; k < 4; ++k) b[off + k] = std::uint8_t(v >> (8 * k)); };
  u32(0, 0xDEADBEEF);          // next: garbage pointer from the writer
  u16(4, 0x1234);              // node_id
  u16(6, 0x0507);              // link_index
  u16(8, 64);                  // route_len at its limit
  for (int k = 0; k < 64; ++k) b[10 + k] = std::uint8_t(k + 1);
  // Two tables of 255 words, indexed by port number: the first fills 74 to 583, the second 584 to
  // 1093. The last valid port is therefore 254.
  for (int p = 0; p < 255; ++p) { u16(74 + 2 * p, std::uint16_t(1000 + p)); u16(584 + 2 * p, std::uint16_t(2000 + p)); }
  b[1094] = 10; b[1095] = 20; b[1096] = 30; b[1097] = 40;  // reported_address
  u16(1098, 18);               // type_code
  u16(1100, 0x0102);           // hw_version
  u16(1102, 0x0304);           // sw_version
  b[1104] = 0xA1; b[1105] = 0xA2; b[1106] = 0x2A; b[1107] = 16;
  u16(1108, 0xBEEF);           // tables_crc
  b[1110] = 0x77; b[1111] = 255;
  // Each port entry is a pair of bytes, number then type, so the 255 pairs fill 1112 to 1621.
  for (int p = 0; p < 255; ++p) { b[1112 + 2 * p] = std::uint8_t(p); b[1113 + 2 * p] = std::uint8_t(p % 8); }
  // Four addresses of four bytes follow one another: ip, address, gateway and netmask. Each starts
  // from its own value so that a swap shows up.
  for (int k = 0; k < 4; ++k) { b[1622 + k] = std::uint8_t(192 + k); b[1626 + k] = std::uint8_t(1 + k);
                                b[1630 + k] = std::uint8_t(50 + k); b[1634 + k] = std::uint8_t(255 - k); }
  u16(1638, 0x0A0B); b[1640] = 1; b[1641] = 17; u16(1642, 1); u16(1644, 0x0C0D); u16(1646, 32);
  u32(1648, 0xCAFEBABE);       // root_link: garbage pointer
  for (int k = 0; k < 4; ++k) b[1652 + k] = std::uint8_t(100 + k);
  b[1656] = 1; b[1657] = 2; b[1658] = 3; b[1659] = 4; b[1660] = 5; b[1661] = 6;
  // The record is packed: this 32-bit value starts at 1662, which is not a multiple of four, so
  // fields have to be read bytewise or through a packed layout.
  u32(1662, 2500); u16(1666, 0x4321);
  // Three tables of 512 bytes fill 1668 to 3203. Adding t tells the tables apart; the values wrap
  // to a byte, so the last one, 511 * 7 + 2 = 3579, is stored as 251.
  for (int t = 0; t < 3; ++t) for (int k = 0; k < 512; ++k) b[1668 + 512 * t + k] = std::uint8_t(k * 7 + t);
  b[3204] = 9; b[3205] = 8; b[3206] = 7; b[3207] = 6;
  b[3208] = 1; b[3209] = 7; b[3210] = 0x55;
  u32(3211, 0x0BADF00D);       // plan_work: garbage pointer
  u32(3215, 0x11223344); u32(3219, 0x55667788); u32(3223, 0x99AABBCC);
  // The cost tables have 256 words each, one more than the port tables, and start 512 bytes apart.
  // The offsets 300 and 600 keep their values distinct at equal indexes.
  for (int k = 0; k < 256; ++k) { u16(3227 + 2 * k, std::uint16_t(k)); u16(3739 + 2 * k, std::uint16_t(k + 300));
                                  u16(4251 + 2 * k, std::uint16_t(k + 600)); }
  // 0xFFFFFFFE is the signed value -2 for tree_index, which checks that the field is decoded as
  // signed.
  b[4763] = 0x81; u32(4764, 42); u32(4768, 0xFFFFFFFE); b[4772] = 3; b[4773] = 1;
  const char name[] = "\xCF\xF0\xE8\xE2\xE5\xF2";  // "Привет" in Windows-1251
  // The loop stops before the literal's terminator; the zero fill already ends the name after its
  // six bytes.
  for (std::size_t k = 0; k + 1 < sizeof name; ++k) b[4774 + k] = std::uint8_t(name[k]);
  return b;
}

}  // namespace

TEST(DeviceRecordImage, DecodesEveryFieldAtItsOffset) {
  const auto img = handBuiltImage();
  DeviceRecord r;
  ASSERT_EQ(decodeDeviceRecord(img, r), RecordFault::None);
  // A pointer in the file was an address in the process that wrote it, so decoding has to drop the
  // stored 0xDEADBEEF and leave null.
  EXPECT_EQ(r.next, nullptr);
  EXPECT_EQ(r.node_id, 0x1234);
  EXPECT_EQ(r.link_index, 0x0507);
  EXPECT_EQ(r.route_len, 64);
  EXPECT_EQ(r.route[0], 1);
  EXPECT_EQ(r.route[63], 64);
  EXPECT_EQ(r.peer_node[0], 1000);
  EXPECT_EQ(r.peer_node[254], 1254);
  EXPECT_EQ(r.peer_port[254], 2254);
  EXPECT_EQ(r.reported_address, (Addr4{10, 20, 30, 40}));
  EXPECT_EQ(r.type_code, 18);
  EXPECT_EQ(r.hw_version, 0x0102);
  EXPECT_EQ(r.sw_version, 0x0304);
  EXPECT_EQ(r.host_port, 0xA1);
  EXPECT_EQ(r.arrival_port, 0xA2);
  EXPECT_EQ(r.name_size, 0x2A);
  EXPECT_EQ(r.table_width, 16);
  EXPECT_EQ(r.tables_crc, 0xBEEF);
  EXPECT_EQ(r.identity_reserved, 0x77);
  EXPECT_EQ(r.port_count, 255);
  EXPECT_EQ(r.ports[254], (PortPair{254, 254 % 8}));
  EXPECT_EQ(r.ip, (Addr4{192, 193, 194, 195}));
  EXPECT_EQ(r.address, (Addr4{1, 2, 3, 4}));
  EXPECT_EQ(r.gateway, (Addr4{50, 51, 52, 53}));
  EXPECT_EQ(r.netmask, (Addr4{255, 254, 253, 252}));
  EXPECT_EQ(r.eth_segment, 0x0A0B);
  EXPECT_EQ(r.has_blocks, 1);
  EXPECT_EQ(r.block_kind, 17);
  EXPECT_EQ(r.has_bus, 1);
  EXPECT_EQ(r.bus_segment, 0x0C0D);
  EXPECT_EQ(r.bus_position, 32);
  EXPECT_EQ(r.root_ip, (Addr4{100, 101, 102, 103}));
  EXPECT_EQ(r.via_lan, 1);
  EXPECT_EQ(r.via_ppp, 2);
  EXPECT_EQ(r.reserved_1658, 3);
  EXPECT_EQ(r.eth_known, 4);
  EXPECT_EQ(r.reserved_1660, 5);
  EXPECT_EQ(r.bus_known, 6);
  EXPECT_EQ(r.timeout_ms, 2500u);
  EXPECT_EQ(r.request_id, 0x4321);
  EXPECT_EQ(r.tables[0][1], 7);
  EXPECT_EQ(r.tables[2][511], std::uint8_t(511 * 7 + 2));
  EXPECT_EQ(r.net_address, (Addr4{9, 8, 7, 6}));
  EXPECT_EQ(r.write_address, 1);
  EXPECT_EQ(r.write_tables, 7);
  EXPECT_EQ(r.mark, 0x55);
  EXPECT_EQ(r.plan_aux, 0x11223344u);
  EXPECT_EQ(r.zone_group, 0x55667788u);
  EXPECT_EQ(r.trunk_group, 0x99AABBCCu);
  EXPECT_EQ(r.zone_cost[255], 255);
  EXPECT_EQ(r.trunk_cost[0], 300);
  EXPECT_EQ(r.block_cost[255], 855);
  EXPECT_EQ(r.block_member, 0x81);
  EXPECT_EQ(r.poll_next, 42u);
  EXPECT_EQ(r.tree_index, -2);
  EXPECT_EQ(r.state, 3);
  EXPECT_EQ(r.write_name, 1);
  EXPECT_EQ(r.nameText(), "\xCF\xF0\xE8\xE2\xE5\xF2");
}

TEST(DeviceRecordImage, RoundTripIsByteIdenticalApartFromPointerSlots) {
  // This copy is changeable because the pointer slots, which the encoder writes as zeros, are
  // zeroed in it before the comparison.
  auto img = handBuiltImage();
  DeviceRecord r;
  ASSERT_EQ(decodeDeviceRecord(img, r), RecordFault::None);
  const auto out = encodeDeviceRecord(r);
  for (std::size_t off : {std::size_t(0), std::size_t(1648), std::size_t(3211)})
    for (std::size_t k = 0; k < 4; ++k) {
      EXPECT_EQ(out[off + k], 0) << "pointer slot " << off;
      img[off + k] = 0;
    }
  // All other bytes have to survive, reserved ones included, since a record read and saved again
  // must not lose what the program does not interpret.
  EXPECT_TRUE(std::equal(img.begin(), img.end(), out.begin()));
}

TEST(DeviceRecordImage, RefusesShortImagesAndBadInnerCounts) {
  auto img = handBuiltImage();
  DeviceRecord r;
  // One byte less than the full record is already refused.
  EXPECT_EQ(decodeDeviceRecord(std::span(img.data(), 4837), r), RecordFault::Short);
  img[8] = 65;  // route_len 65
  EXPECT_EQ(decodeDeviceRecord(img, r), RecordFault::RouteTooLong);
  // The first fault is undone before the next is planted; with both present the result would
  // depend on which check runs first.
  img[8] = 64;
  img[1107] = 17;  // table_width 17
  EXPECT_EQ(decodeDeviceRecord(img, r), RecordFault::TableTooWide);
}

TEST(DeviceRecordImage, FullLengthNameStopsAtTheField) {
  auto img = handBuiltImage();
  // The name fills all 64 bytes up to the end of the image with no terminator, so nameText has to
  // stop by the field's size rather than search for a zero.
  for (int k = 0; k < 64; ++k) img[4774 + k] = 'A';
  DeviceRecord r;
  ASSERT_EQ(decodeDeviceRecord(img, r), RecordFault::None);
  EXPECT_EQ(r.nameText(), std::string(64, 'A'));
  // setName cuts to 63 characters, which leaves the last byte for a terminator. The old name
  // occupied all 64 bytes, so the result also shows that no 'A' is left at the end.
  r.setName(std::string(100, 'B'));
  EXPECT_EQ(r.nameText(), std::string(63, 'B'));
}

TEST(DeviceRecordImage, PortTypeNamesAndHelpers) {
  EXPECT_STREQ(portTypeName(6), "ETHERNET");
  EXPECT_STREQ(portTypeName(0), "UKNOWN");
  EXPECT_STREQ(portTypeName(8), "UKNOWN");
  DeviceRecord r;
  // The pair is port 9 with type 6, Ethernet. It stands at index 3, so it counts only once
  // port_count reaches 4.
  r.ports[3] = {9, 6};
  r.port_count = 3;
  EXPECT_FALSE(DeviceHasEthernetInterface(r));  // only the first port_count pairs count
  r.port_count = 4;
  EXPECT_TRUE(DeviceHasEthernetInterface(r));
  r.tree_index = 2;
  r.block_member = 0x80;  // bit 7 alone does not exclude
  EXPECT_TRUE(IsDevicePollable(r));
  r.block_member = 0x01;
  EXPECT_FALSE(IsDevicePollable(r));
}

// ---- NodeList ----

namespace {
// Records are allocated on the heap because the list links them by pointer. The tests delete only
// those they take out again and leave the rest to NodeListOwner. The mark starts at 1 so that
// clearing it can be seen.
DeviceRecord* node(std::uint16_t id, std::uint16_t link = 0) {
  auto* r = new DeviceRecord;
  r->node_id = id;
  r->link_index = link;
  r->mark = 1;
  return r;
}
}  // namespace

TEST(NodeListOps, AppendPopUnlinkKeepHeadAndTailRight) {
  NodeListOwner owner;
  NodeList* l = owner.get();
  DeviceRecord* a = node(1);
  NodeListAppend(l, a);
  EXPECT_EQ(l->first, a);
  EXPECT_EQ(l->last, a);
  // Taking out the only record has to reset last as well as first; a stale last would make the
  // next append link through a record that is gone.
  DeviceRecord* popped = NodeListPopFront(l);
  EXPECT_EQ(popped, a);
  EXPECT_EQ(l->first, nullptr);
  EXPECT_EQ(l->last, nullptr);
  EXPECT_EQ(NodeListPopFront(l), nullptr);
  delete popped;

  DeviceRecord* b = node(2);
  DeviceRecord* c = node(3);
  DeviceRecord* d = node(4);
  NodeListAppend(l, b);
  NodeListAppend(l, c);
  NodeListAppend(l, d);
  EXPECT_EQ(NodeListCount(l), 3);
  // d is the tail, so last has to step back to c. The second unlink finds nothing and returns 0;
  // it still takes d's pointer, so the delete comes after it.
  EXPECT_EQ(NodeListUnlink(l, d), 1);
  EXPECT_EQ(l->last, c);
  EXPECT_EQ(NodeListUnlink(l, d), 0);
  delete d;
  NodeListClearMarks(l);
  EXPECT_EQ(b->mark, 0);
  EXPECT_EQ(c->mark, 0);
}

TEST(NodeListOps, FindByIdHonoursTheLinkIndexOnlyWhenGiven) {
  NodeListOwner owner;
  NodeList* l = owner.get();
  DeviceRecord* a = node(7, 1);
  DeviceRecord* b = node(7, 2);
  NodeListAppend(l, a);
  NodeListAppend(l, b);
  // Both records share id 7. A link index of 0 matches whichever comes first in the list, while a
  // nonzero one has to match too, so 3 finds nothing although the id exists.
  EXPECT_EQ(NodeListFindById(l, 7, 0), a);
  EXPECT_EQ(NodeListFindById(l, 7, 2), b);
  EXPECT_EQ(NodeListFindById(l, 7, 3), nullptr);
  b->ip = {10, 0, 0, 5};
  EXPECT_EQ(NodeListFindByIp(l, {10, 0, 0, 5}), b);
  EXPECT_EQ(NodeListFindByIp(l, {10, 0, 0, 6}), nullptr);
}

TEST(NodeListOps, RemoveNodeClearsTheNeighboursSideAndKeepsOtherPairsInOrder) {
  NodeListOwner owner;
  NodeList* l = owner.get();
  DeviceRecord* gone = node(5);
  DeviceRecord* peer = node(6);
  gone->ports[0] = {3, 1};
  gone->port_count = 1;
  // Port 3 of node 5 is joined to port 200 of node 6, and each side records the other. The peer
  // tables are indexed by port number, not by the pair's position in ports: port 200 is pair 1 of
  // the peer but slot 200 in its tables.
  gone->peer_node[3] = 6;
  gone->peer_port[3] = 200;
  peer->ports[0] = {1, 1};
  peer->ports[1] = {200, 1};
  peer->ports[2] = {201, 2};
  peer->port_count = 3;
  peer->peer_node[200] = 5;
  peer->peer_port[200] = 3;
  peer->peer_node[201] = 9;
  NodeListAppend(l, gone);
  NodeListAppend(l, peer);
  // After this call gone is no longer used, as the list has given the record up. Only the
  // neighbour is inspected.
  EXPECT_EQ(NodeListRemoveNode(l, 5), 0);
  EXPECT_EQ(NodeListCount(l), 1);
  EXPECT_EQ(peer->peer_node[200], 0);
  EXPECT_EQ(peer->peer_port[200], 0);
  EXPECT_EQ(peer->peer_node[201], 9);
  // Dropping the pair for port 200 moves the pair for port 201 down from index 2 to 1, so the used
  // pairs stay contiguous.
  ASSERT_EQ(peer->port_count, 2);
  EXPECT_EQ(peer->ports[0], (PortPair{1, 1}));
  EXPECT_EQ(peer->ports[1], (PortPair{201, 2}));
  // An id that is not in the list also returns 0, so 0 does not prove that something was removed.
  EXPECT_EQ(NodeListRemoveNode(l, 99), 0);
}

TEST(NodeListOps, RemoveNodeNamingAMissingNeighbourReportsInconsistency) {
  NodeListOwner owner;
  NodeList* l = owner.get();
  DeviceRecord* a = node(5);
  a->ports[0] = {2, 1};
  a->ports[1] = {255, 1};  // port 255 has no peer slot; must not be read past the table
  a->port_count = 2;
  a->peer_node[2] = 77;
  NodeListAppend(l, a);
  // Node 77 is not in the list, so the links contradict it. The code is 3 and the record stays in
  // place, as the count below shows.
  EXPECT_EQ(NodeListRemoveNode(l, 5), 3);
  EXPECT_EQ(NodeListCount(l), 1);
}
