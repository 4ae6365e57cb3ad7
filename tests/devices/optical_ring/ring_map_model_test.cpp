// The configuration editors' map model: drops, popups, port and mode rules, reserve, templates and the
// record built from the controls, for both the line-mode and the ring-mode editor.
#include <gtest/gtest.h>

#include "devices/optical_ring/ring_map_model.h"

using namespace devices::ring;

namespace {

// The fields are optical ports, groups of four streams, Ethernet ports, and a number that decides
// which features are available. The template table bears the first three out: 4 in the second
// field gives sixteen streams (mask 0xFFFF), while 2 gives eight (0x00FF).
const RingUnitFacts kRingFullUnit{2, 4, 2, 0x010C};

// A model over `w` after a configuration was shown.
struct RingMapFixture {
  // The start configuration is copied into `w`, so a test can change its own copy afterwards and
  // still compare with the one it passed in.
  explicit RingMapFixture(bool ring, const RingConfig& start, const RingUnitFacts& unit = kRingFullUnit)
      : w(start), m(w, ring) {
    // The editor kind is set first, then the configuration is shown. Showing it already normalises
    // it: modes are resolved and streams with no channel are switched off, so the assertions see
    // the state after that pass.
    m.opened(ring);
    m.ShowConfiguration(unit);
  }
  // The model edits this object in place, which is why tests read results from `w` and may also
  // write to it between calls. It has to be declared before `m`, whose constructor receives it.
  RingConfig w;
  RingMapModel m;
};

// Both optical ports are always switched on here; a one-port case must overwrite `interfaces`
// afterwards. Stream n (from 0) is bit n, and the Ethernet and optical bits lie above the sixteen
// stream bits.
RingConfig lineConfig(std::uint8_t modes, std::uint32_t interfaces) {
  RingConfig c;
  c.record.modes = modes;
  c.record.interfaces = interfaces | kIfOptical1 | kIfOptical2;
  return c;
}

RingDragSource ringFromStream(int n) { return {RingDragSource::Stream, n, 0}; }
RingDragSource ringFromEthernet(int m) { return {RingDragSource::Ethernet, m, 0}; }
// The source holds the index before the port, the reverse of this helper's arguments. Only a drag
// out of a map needs the port; the other two helpers pass 0 for it.
RingDragSource ringFromMapper(int port, int i) { return {RingDragSource::Mapper, i, port}; }

}  // namespace

// Map bytes combine a kind with a number counted from 0: 0x40 + n is a stream, 0x80 + n an
// Ethernet port, 0xC0 + n a reserved stream and 0x20 a transit. Ports and channels are counted
// from 0 as well, so `drop(..., 1, 10)` targets optical port 2.
TEST(RingMapLineEditor, DropsAndTheirRefusals) {
  RingConfig c = lineConfig(0x10, 1u << 2 | kIfEth1);
  c.maps[0][5] = 0x42;  // stream 3
  for (int i = 16; i < 38; ++i) c.maps[0][std::size_t(i)] = 0x80;  // 22 channels of Ethernet 1
  RingMapFixture f(false, c);
  ASSERT_TRUE(f.m.controls().stream[2]);
  ASSERT_EQ(f.m.streamMark(2), 5);

  ASSERT_TRUE(f.m.drop(ringFromStream(2), 1, 10));
  EXPECT_EQ(f.w.maps[0][5], 0);
  EXPECT_EQ(f.w.maps[1][10], 0x42);
  // A stream's mark is its channel index, plus 128 when it lies in map 2, so channel 10 there
  // gives 138. A stream has one place: the drop cleared its old channel 5.
  EXPECT_EQ(f.m.streamMark(2), 10 + 128);
  EXPECT_EQ(f.m.mapperMark(1, 10), 0x42);
  EXPECT_TRUE(f.m.controls().stream[2]);

  EXPECT_FALSE(f.m.dropAccepted(ringFromEthernet(0), 1, 50)) << "Ethernet 1 already lies in map 1";
  EXPECT_TRUE(f.m.dropAccepted(ringFromEthernet(1), 1, 50));
  // The 22 channels set up above plus this one reach the limit of 23, so the next drop is refused
  // even though it goes to the same map.
  ASSERT_TRUE(f.m.drop(ringFromEthernet(0), 0, 60));
  EXPECT_EQ(f.m.ethernetChannels(0), 23);
  EXPECT_EQ(f.m.ethernetChannels(0) * 2112, 48576);
  EXPECT_FALSE(f.m.dropAccepted(ringFromEthernet(0), 0, 61)) << "a 24th channel";
  EXPECT_FALSE(f.m.drop(ringFromMapper(0, 12), 1, 12)) << "no transit while the ports are Master and Slave";
  EXPECT_FALSE(f.m.dropAccepted(ringFromStream(2), 0, 73));
}

TEST(RingMapLineEditor, TransitPairsAndPortRules) {
  // Each port has its own half of the modes byte, port 1 the low one and port 2 the high one: 0 is
  // Master, 1 Slave, 2 Transit. 0x22 therefore puts both ports in Transit.
  RingConfig c = lineConfig(0x22, 1u << 0 | kIfEth1);
  c.maps[0][0] = 0x40;
  c.maps[0][20] = 0x80;
  c.maps[0][30] = c.maps[1][30] = 0x20;
  RingMapFixture f(false, c);
  ASSERT_EQ(f.m.controls().mode[0], RingPortMode::Transit);
  ASSERT_EQ(f.m.controls().mode[1], RingPortMode::Transit);
  // A transit joins the same channel on both ports, so index 12 may only be dropped on index 12.
  EXPECT_FALSE(f.m.dropAccepted(ringFromMapper(0, 12), 1, 13));
  ASSERT_TRUE(f.m.drop(ringFromMapper(0, 12), 1, 12));
  EXPECT_EQ(f.w.maps[0][12], 0x20);
  EXPECT_EQ(f.w.maps[1][12], 0x20);
  EXPECT_TRUE(f.m.channelMenu(0, 40).transitEnabled);

  // Unchecking port 1 frees its transits in map 2 and switches off what map 1 carried.
  f.m.setPortChecked(0, false);
  EXPECT_EQ(f.w.maps[1][12], 0);
  EXPECT_EQ(f.w.maps[1][30], 0);
  // Comparing with an empty map covers every channel, including the transit halves at 12, 20 and
  // 30 and the stream at 0.
  EXPECT_EQ(f.w.maps[0], RingChannelMap{});
  EXPECT_FALSE(f.m.controls().stream[0]);
  EXPECT_FALSE(f.m.controls().eth[0]);
  EXPECT_FALSE(f.m.controls().filterEnabled[0]);
  EXPECT_EQ(f.m.ethernetMark(0), kMarkNone);
  EXPECT_FALSE(f.m.controls().mapperVisible[0]);
  EXPECT_FALSE(f.m.controls().transitVisible[1]);
}

TEST(RingMapLineEditor, ModeBytesAndTheMasterRule) {
  // Transit holds only for both ports together. Set for port 2 alone (0x20) it draws port 1 in;
  // set for port 1 alone (0x02) both fall back to Master and the transits are freed. An unknown
  // value such as 7 reads as Master but leaves existing transits in place.
  const struct { std::uint8_t modes; RingPortMode port1, port2; bool transitsKept; } cases[] = {
      {0x20, RingPortMode::Transit, RingPortMode::Transit, true},
      {0x02, RingPortMode::Master, RingPortMode::Master, false},
      {0x10, RingPortMode::Master, RingPortMode::Slave, true},
      {0x07, RingPortMode::Master, RingPortMode::Master, true},
  };
  for (const auto& k : cases) {
    RingConfig c = lineConfig(k.modes, 0);
    c.maps[0][3] = c.maps[1][3] = 0x20;
    RingMapFixture f(false, c);
    EXPECT_EQ(f.m.controls().mode[0], k.port1) << int(k.modes);
    EXPECT_EQ(f.m.controls().mode[1], k.port2) << int(k.modes);
    EXPECT_EQ(f.w.maps[1][3] == 0x20, k.transitsKept) << int(k.modes);
  }
  RingMapFixture both(false, lineConfig(0x22, 0));
  both.w.maps[0][8] = both.w.maps[1][8] = 0x20;
  // Taking one port out of Transit takes the other out too, and the transit pairs are freed in
  // both maps.
  both.m.selectMode(0, RingPortMode::Master);
  EXPECT_EQ(both.m.controls().mode[1], RingPortMode::Master);
  EXPECT_EQ(both.w.maps[0][8], 0);
  EXPECT_EQ(both.w.maps[1][8], 0);
  // Transit on one port only is not kept.
  RingConfig single = lineConfig(0x00, 0);
  // With optical port 2 off there is no partner for a transit, so the choice below falls back to
  // Master.
  single.record.interfaces = kIfOptical1;
  RingMapFixture one(false, single);
  one.m.selectMode(0, RingPortMode::Transit);
  EXPECT_EQ(one.m.controls().mode[0], RingPortMode::Master);
}

TEST(RingMapLineEditor, StreamBoxesAndForeignEntries) {
  RingConfig c = lineConfig(0x10, 1u << 4);
  c.record.unstructured = c.record.crc4 = c.record.reserve = 0x0010;
  // 0x55 is 0x40 + 21, beyond the sixteen streams of the grid. Such entries must stay visible and
  // removable in the map without marking any stream or Ethernet cell.
  c.maps[0][7] = 0x55;  // stream 22: no cell of ours
  c.maps[1][9] = 0x83;  // Ethernet 4
  c.maps[1][11] = 0xE1;
  RingMapFixture f(false, c);
  // Stream 5 is switched on but carried nowhere: its box stays off and its bits go.
  EXPECT_FALSE(f.m.controls().stream[4]);
  EXPECT_EQ(f.w.record.unstructured | f.w.record.crc4 | f.w.record.reserve, 0);
  for (int n = 0; n < 16; ++n) EXPECT_EQ(f.m.streamMark(n), kMarkNone);
  EXPECT_EQ(f.m.ethernetMark(0), kMarkNone);
  EXPECT_EQ(f.m.ethernetMark(1), kMarkNone);
  const struct { int port, i; } foreign[] = {{0, 7}, {1, 9}, {1, 11}};
  for (const auto& k : foreign) {
    // A foreign entry is shown as its raw byte, so the mark equals the map content.
    EXPECT_EQ(f.m.mapperMark(k.port, k.i), f.w.maps[std::size_t(k.port)][std::size_t(k.i)]);
    EXPECT_TRUE(f.m.channelMenu(k.port, k.i).disableVisible);
    f.m.disableChannel(k.port, k.i);
    EXPECT_EQ(f.w.maps[std::size_t(k.port)][std::size_t(k.i)], 0);
  }
}

TEST(RingMapRingEditor, ReservedPairs) {
  RingConfig c;
  c.record.modes = 0;
  c.record.mode = kModeRing;
  c.record.interfaces = 1u << 1 | kIfEth1 | kIfOptical1 | kIfOptical2;
  c.record.reserve = 0x0002;
  c.maps[1][4] = 0x41;  // stream 2
  c.maps[0][20] = 0x80;
  c.maps[0][21] = 0x42;
  c.maps[1][21] = 0x80;
  RingMapFixture f(true, c);
  // In ring mode the modes byte carries the priority instead of two port modes, and a stored 0 is
  // shown as 255.
  EXPECT_EQ(f.m.controls().priority, 255);
  const RingChannelMenu menu = f.m.channelMenu(1, 4);
  EXPECT_TRUE(menu.reservVisible);
  EXPECT_TRUE(menu.reservEnabled);
  // Reserving writes the stream to the same channel of both maps with the 0x80 bit added: 0x41
  // becomes 0xC1 on each side.
  f.m.reserveChannel(1, 4);
  EXPECT_EQ(f.w.maps[0][4], 0xC1);
  EXPECT_EQ(f.w.maps[1][4], 0xC1);
  // 384 is 128 + 256, the mark of a stream lying in both maps, so channel 4 gives 388.
  EXPECT_EQ(f.m.streamMark(1), 4 + 384);
  EXPECT_FALSE(f.m.channelMenu(0, 4).reservEnabled) << "already reserved";
  // Reserving channel 21 would overwrite the Ethernet entry in map 2, so the item is shown but
  // disabled. On an Ethernet channel itself it is not shown at all.
  EXPECT_FALSE(f.m.channelMenu(0, 21).reservEnabled) << "Ethernet opposite";
  EXPECT_FALSE(f.m.channelMenu(0, 20).reservVisible) << "an Ethernet channel";
  EXPECT_TRUE(f.m.channelMenu(0, 50).transitEnabled) << "transit on any free pair";
  // Freeing either half frees the pair and switches the stream off; the reserve mask stays.
  f.m.disableChannel(0, 4);
  EXPECT_EQ(f.w.maps[0][4], 0);
  EXPECT_EQ(f.w.maps[1][4], 0);
  EXPECT_FALSE(f.m.controls().stream[1]);
  EXPECT_EQ(f.w.record.reserve, 0x0002);
  // A drag between the maps needs only the same index.
  EXPECT_TRUE(f.m.drop(ringFromMapper(0, 12), 1, 12));
  EXPECT_FALSE(f.m.dropAccepted(ringFromMapper(0, 12), 1, 13));
  // Unchecking a reserved stream's box frees both halves.
  f.m.drop(ringFromStream(3), 0, 30);
  f.m.reserveChannel(0, 30);
  f.m.setStreamChecked(3, false);
  EXPECT_EQ(f.w.maps[0][30], 0);
  EXPECT_EQ(f.w.maps[1][30], 0);
}

TEST(RingMapTemplates, ByStreamsEthernetAndPorts) {
  struct Case {
    bool ring;
    RingTemplate t;
    RingUnitFacts unit;
    std::uint8_t modes;
    std::uint32_t interfaces;
    // Bytes expected at channels 0, 20 and 45 of map 1 (m1) and map 2 (m2). These sample the first
    // stream, the Ethernet 1 area, and the area of Ethernet 2 or of transits.
    std::uint8_t m1_0, m2_0, m1_20, m2_20, m1_45, m2_45;
  };
  const RingUnitFacts oneEth{2, 4, 1, 0x0104}, onePort{1, 2, 2, 0x0104};
  // A line-mode transit template splits the streams between the ports: with sixteen, map 1 starts
  // at stream 1 (0x40) and map 2 at stream 9 (0x48). The ring-mode one reserves them instead, so
  // both maps start with 0xC0. In ring rows `modes` is the priority, 255.
  const Case cases[] = {
      {false, RingTemplate::MasterE1Eth, kRingFullUnit, 0, 0x7FFFF, 0x40, 0, 0x80, 0, 0x81, 0},
      {false, RingTemplate::SlaveE1, onePort, 0x01, 0x400FF, 0x40, 0, 0, 0, 0, 0},
      {false, RingTemplate::SlaveE1Eth, kRingFullUnit, 0x10, 0xBFFFF, 0, 0x40, 0, 0x80, 0, 0x81},
      {false, RingTemplate::TransitE1, kRingFullUnit, 0x22, 0xCFFFF, 0x40, 0x48, 0x20, 0x20, 0x20, 0x20},
      {false, RingTemplate::TransitE1Eth, oneEth, 0x22, 0xDFFFF, 0x40, 0x48, 0x80, 0, 0x20, 0x20},
      {true, RingTemplate::MasterE1Eth, kRingFullUnit, 255, 0xDFFFF, 0x40, 0, 0x80, 0, 0, 0},
      {true, RingTemplate::SlaveE1Eth, oneEth, 255, 0xCFFFF, 0, 0x40, 0, 0, 0, 0},
      {true, RingTemplate::TransitE1Eth, oneEth, 255, 0xDFFFF, 0xC0, 0xC0, 0x80, 0, 0x20, 0x20},
      {true, RingTemplate::New, onePort, 255, kIfOptical1, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& k : cases) {
    RingMapFixture f(k.ring, RingConfig{}, k.unit);
    f.m.applyTemplate(k.t, k.unit);
    const std::string at = std::to_string(int(k.t)) + (k.ring ? " ring" : " line");
    EXPECT_EQ(f.w.record.modes, k.modes) << at;
    EXPECT_EQ(f.w.record.interfaces, k.interfaces) << at;
    EXPECT_EQ(f.w.maps[0][0], k.m1_0) << at;
    EXPECT_EQ(f.w.maps[1][0], k.m2_0) << at;
    EXPECT_EQ(f.w.maps[0][20], k.m1_20) << at;
    EXPECT_EQ(f.w.maps[1][20], k.m2_20) << at;
    EXPECT_EQ(f.w.maps[0][45], k.m1_45) << at;
    EXPECT_EQ(f.w.maps[1][45], k.m2_45) << at;
    // What the template mapped is switched on in the controls too (the ring build always has both ports).
    EXPECT_EQ(f.m.BuildConfigRecord().interfaces, k.interfaces | (k.ring ? kIfOptical1 | kIfOptical2 : 0)) << at;
  }
  // The transit templates need two optical ports; a new configuration unmaps every stream.
  RingConfig before = lineConfig(0x10, 1);
  before.maps[0][0] = 0x40;
  RingMapFixture single(false, before, onePort);
  // A refused template must leave the whole configuration untouched, hence the comparison with
  // `before`, not just with its maps.
  single.m.applyTemplate(RingTemplate::Transit, onePort);
  EXPECT_EQ(single.w, before);
  single.m.applyTemplate(RingTemplate::New, onePort);
  for (int n = 0; n < 16; ++n) EXPECT_FALSE(single.m.controls().stream[std::size_t(n)]);
  EXPECT_EQ(single.m.streamMark(0), kMarkNone);
}

TEST(RingMapTemplates, BuiltRecords) {
  RingConfig c = lineConfig(0x01, 0x3 | kIfEth2);
  c.record.mode = kModeLine;
  c.record.unstructured = 0x0001;
  c.record.lineCode = 0x04;
  c.record.reserve = 0x0002;
  c.record.filter = 0x02;
  c.record.spare9 = 0xFFFF;
  c.record.spare13 = 0x13;
  // Streams 1 and 2 and Ethernet 2 need a channel each; a stream without one is switched off when
  // the configuration is shown and would be missing from the built record.
  c.maps[0][0] = 0x40;
  c.maps[1][1] = 0x41;
  c.maps[1][2] = 0x81;
  RingMapFixture line(false, c);
  const RingConfigRecord r = line.m.BuildConfigRecord();
  EXPECT_EQ(r.modes, 0x01);  // port 1 Slave, port 2 Master
  EXPECT_EQ(r.interfaces, 0x3 | kIfEth2 | kIfOptical1 | kIfOptical2);
  EXPECT_EQ(r.unstructured, 0x0001);
  EXPECT_EQ(r.lineCode, 0x04);
  EXPECT_EQ(r.reserve, 0x0002);
  EXPECT_EQ(r.filter, 0x02);
  EXPECT_EQ(r.mode, kModeLine);
  // The spare fields were filled above but come out as zero, because the record is built from the
  // controls rather than copied from the one read.
  EXPECT_EQ(r.spare9 | r.spare13 | r.spare14, 0);

  RingConfig rc = c;
  // As a priority 7 passes through unchanged, whereas line mode would read it as an unknown port
  // mode.
  rc.record.modes = 7;
  rc.record.mode = kModeRing;
  RingMapFixture ring(true, rc);
  const RingConfigRecord rr = ring.m.BuildConfigRecord();
  EXPECT_EQ(rr.modes, 7);
  EXPECT_EQ(rr.mode, kModeRing);
  // The mask keeps the four Ethernet and optical bits and leaves the stream bits out of the
  // comparison.
  EXPECT_EQ(rr.interfaces & 0xF0000, kIfEth2 | kIfOptical1 | kIfOptical2);
  EXPECT_EQ(rr.reserve, 0x0002);
}

TEST(RingE1StreamSettings, MasksFollowEveryClick) {
  RingConfigRecord r;
  r.crc4 = 0x0020;
  // Index 5 is stream 6, bit 0x0020 in the masks. The last argument decides whether the reserve
  // box is offered: 0x0103 hides it, 0x0104 shows it.
  RingE1Settings s = ringE1Show(r, 5, 0x0103);
  EXPECT_FALSE(s.reserveVisible);
  EXPECT_TRUE(s.crc4);
  EXPECT_TRUE(ringE1Show(r, 5, 0x0104).reserveVisible);
  // The line code has one bit for each group of four streams: 5 / 4 = 1 gives 0x02, so streams 5
  // to 8 change together.
  ringE1SetAmi(r, s, 5, true);
  EXPECT_EQ(r.lineCode, 0x02);
  for (int n = 4; n < 8; ++n) EXPECT_TRUE(ringE1Show(r, n, 0x0104).ami) << n;
  EXPECT_FALSE(ringE1Show(r, 3, 0x0104).ami);
  // An unstructured stream cannot have CRC4, so its bit is cleared and the box disabled. Switching
  // back enables the box again but does not restore the earlier tick.
  ringE1SetUnstructured(r, s, 5, true);
  EXPECT_EQ(r.crc4, 0);
  EXPECT_EQ(r.unstructured, 0x0020);
  EXPECT_FALSE(s.crc4Enabled);
  ringE1SetUnstructured(r, s, 5, false);
  EXPECT_TRUE(s.crc4Enabled);
  EXPECT_FALSE(s.crc4);
  EXPECT_EQ(r.unstructured | r.crc4, 0);
  // The setter writes the mask even though `s` was made with the reserve box hidden; visibility is
  // left to the caller.
  ringE1SetReserve(r, s, 5, true);
  EXPECT_EQ(r.reserve, 0x0020);
}
