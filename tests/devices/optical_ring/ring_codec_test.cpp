// The ring terminal's poll cycle, reply decoding and view model, without a window.
#include <gtest/gtest.h>

#include <vector>

#include "common/ByteReader.h"
#include "devices/optical_ring/RingPoll.h"
#include "devices/optical_ring/ring_codec.h"
#include "devices/optical_ring/ring_view.h"

using namespace devices::ring;

namespace {

using Bytes = std::vector<std::uint8_t>;

// An identification reply: ЯУ-21, 2 ports, `groups` groups, 2 Ethernet, line mode, every stream on.
Bytes identReply(std::uint8_t groups = 4, std::uint16_t software = 0x010C, std::uint16_t reserved = 0) {
  // Every argument has a default, so a test names just what it varies. The software version goes
  // in high byte first (0x010C as 01 0C), while the reserve mask at id[28] goes in low byte first.
  Bytes r(kIdentReplyLen, 0);
  r[0] = 1;
  r[1] = 0x60;
  std::uint8_t* id = &r[2];
  id[12] = 3;
  id[13] = 0;
  id[14] = std::uint8_t(software >> 8);
  id[15] = std::uint8_t(software);
  id[17] = 2;
  id[18] = groups;
  id[19] = 2;
  // One enable bit per stream, 16 in two bytes. The view test later clears bit 4 of id[22] to
  // switch stream 5 off.
  id[22] = id[23] = 0xFF;
  id[24] = 0x0F;
  common::storeU16Le(&id[28], reserved);
  return r;
}

// Puts the two header bytes, address 1 and code 0x20, ahead of the given loopback bytes, so b
// starts at the byte for streams 1-4.
Bytes loopbackReply(std::initializer_list<std::uint8_t> b) {
  Bytes r{1, 0x20};
  r.insert(r.end(), b);
  return r;
}

// The op codes a run of ticks sends, one entry per tick (0 for a tick with no request of the cycle).
std::vector<int> ringCycleOps(RingPoll& p, const RingPollInput& in, int ticks, std::vector<int>* idents = nullptr) {
  std::vector<int> out;
  for (int t = 0; t < ticks; ++t) {
    int op = 0;
    // A tick may return the identification request next to a cycle request. It is kept out of op,
    // or it would hide the cycle step of that tick; its tick number goes to idents when the caller
    // asks for it.
    for (const auto& q : p.tick(in)) {
      if (q[1] == 0x60) {
        if (idents) idents->push_back(t);
      } else {
        op = q[1];
      }
    }
    out.push_back(op);
  }
  return out;
}

// The seven base requests take one tick each and a tick without a request closes the cycle, so an
// idle cycle lasts 8 ticks. "everything" adds four steps and lasts 12, and is run for 24.
TEST(RingPollCycle, OptionalStepsFallThroughAndEachDueOneAddsATick) {
  const std::vector<int> base = {1, 2, 3, 4, 5, 6, 0x20};
  // Extras go after 0x20 in the order given, so the cases also fix the order of the optional
  // steps: loopback, laser, statistics page, SFP.
  auto with = [&](std::vector<int> extra) {
    std::vector<int> v = base;
    v.insert(v.end(), extra.begin(), extra.end());
    v.push_back(0);
    return v;
  };
  struct Case {
    const char* name;
    RingPollInput in;
    std::vector<int> ops;
  } cases[] = {
      {"idle", {}, with({})},
      {"loopback hold", {true, false}, with({0x23})},
      {"laser hold", {false, true}, with({0x73})},
      {"both holds", {true, true}, with({0x23, 0x73})},
      {"Ethernet page", {false, false, RingStatsPage::Ethernet}, with({0x10})},
      {"HDLC 1/2 page", {false, false, RingStatsPage::Hdlc}, with({0x11})},
      {"HDLC 3/4 page", {false, false, RingStatsPage::Hdlc2}, with({0x14})},
      {"RS-485 page", {false, false, RingStatsPage::Rs485}, with({0x12})},
      {"ring page", {false, false, RingStatsPage::Ring}, with({0x62})},
      {"system page", {false, false, RingStatsPage::System}, with({0x13})},
      {"version page", {false, false, RingStatsPage::Version}, with({0x13})},
      {"SFP port 2", {false, false, RingStatsPage::None, 2}, with({0x61})},
      {"everything", {true, true, RingStatsPage::Ring, 1}, with({0x23, 0x73, 0x62, 0x61})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RingPoll p;
    // Two whole cycles: the second starts where the first ended.
    std::vector<int> twice = c.ops;
    // The repeated list fails if a cycle is one tick too long or too short, which a single pass
    // could miss.
    twice.insert(twice.end(), c.ops.begin(), c.ops.end());
    EXPECT_EQ(ringCycleOps(p, c.in, int(twice.size())), twice);
  }
  RingPoll p;
  const RingPollInput sfp{false, false, RingStatsPage::None, 1};
  std::vector<std::vector<std::uint8_t>> sent;
  // With only the SFP step due the cycle is 9 ticks: seven base requests, 0x61, then the empty
  // tick. Eight ticks end exactly on 0x61, so one request is expected, with the port number as its
  // third byte.
  for (int t = 0; t < 8; ++t)
    for (auto& q : p.tick(sfp))
      if (q[1] == 0x61) sent.push_back(q);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], (Bytes{1, 0x61, 1}));
}

TEST(RingPollCycle, IdentificationOnEverySeventhTickAcrossARestart) {
  RingPoll p;
  std::vector<int> idents;
  // Ticks count from 0, so the seventh is index 6, and the next identification would fall on
  // overall ticks 13 and 20.
  ringCycleOps(p, {}, 10, &idents);
  EXPECT_EQ(idents, (std::vector<int>{6}));
  p.restart();  // the window shown again: the cycle starts over, the count goes on
  idents.clear();
  // These 11 ticks are overall ticks 10 to 20. Identification on 13 and 20 therefore shows up at
  // local indexes 3 and 10, while ops[0] is 1 because the cycle itself restarted.
  const auto ops = ringCycleOps(p, {}, 11, &idents);
  EXPECT_EQ(ops[0], 1);
  EXPECT_EQ(idents, (std::vector<int>{3, 10}));
  EXPECT_EQ(ringRequest(0x0A), (Bytes{1, 0x0A}));
  // An argument adds two bytes, low byte first: 5 becomes 5, 0. Without one the request is just
  // address and code.
  EXPECT_EQ(ringRequest(0x22, 5), (Bytes{1, 0x22, 5, 0}));
}

TEST(RingReplies, LoopbackBitsReserveMaskAndShortReplies) {
  RingState s;
  // Mask 0x0010 is bit 4, that is stream 5. Both replies carry it, and only the software version
  // decides whether it survives decoding.
  ASSERT_EQ(takeRingReply(s, identReply(4, 0x0104, 0x0010)), RingReply::Identified);
  EXPECT_EQ(s.ident.e1Reserved(), 0x0010);  // 1.04 keeps the reserve mask
  ASSERT_EQ(takeRingReply(s, identReply(4, 0x0103, 0x0010)), RingReply::Identified);
  EXPECT_EQ(s.ident.e1Reserved(), 0);       // 1.03 clears it

  ASSERT_EQ(takeRingReply(s, loopbackReply({0x01, 0, 0, 0})), RingReply::Loopback);
  EXPECT_TRUE(s.loopbackActive);
  auto texts = ringLoopbackTexts(s);
  // The loopback bits do not run in stream order: bit 0 of byte 0 is stream 2 (index 1), and below
  // bit 1 of byte 1 is stream 5 (index 4). Each byte covers a group of four streams.
  EXPECT_EQ(texts[1], " Вкл");
  for (int n : {1, 3, 8, 16}) EXPECT_EQ(texts[std::size_t(n - 1)], " Выкл") << n;

  // Stream 5 (byte 1, bit 1) looped but reserved: empty cell, no flag.
  takeRingReply(s, identReply(4, 0x0104, 0x0010));
  takeRingReply(s, loopbackReply({0, 0x02, 0, 0}));
  EXPECT_FALSE(s.loopbackActive);
  EXPECT_EQ(ringLoopbackTexts(s)[4], "");
  // streamLooped still reports the bit for a reserved stream; the reservation affects the active
  // flag and the cell text.
  EXPECT_TRUE(streamLooped(s, 5));

  // Each code's reply one byte short changes nothing.
  const RingState before = s;
  // The lengths are whole reply lengths with the two header bytes included, so the loop can build
  // a reply of len - 1 and write the code at index 1.
  const struct {
    std::uint8_t code;
    std::size_t len;
  } shortOnes[] = {{0x01, kPortsReplyLen}, {0x02, kStreamsReplyLen}, {0x06, kEthernetReplyLen},
                   {0x20, kLoopbackReplyLen}, {0x60, kIdentReplyLen}, {0x61, kSfpReplyLen}};
  for (const auto& c : shortOnes) {
    // The 0xEE filler differs from what the state holds, so a field copied before the length check
    // would show up in the comparisons.
    Bytes r(c.len - 1, 0xEE);
    r[1] = c.code;
    EXPECT_EQ(takeRingReply(s, r), RingReply::Ignored) << int(c.code);
    EXPECT_EQ(s.refresh, before.refresh);
    EXPECT_EQ(s.loopback, before.loopback);
    EXPECT_EQ(s.ident.raw, before.ident.raw);
  }
  s = before;
  // The laser reply needs no data: two bytes are enough to set laserOff. A single byte has no code
  // at index 1 and is ignored.
  EXPECT_EQ(takeRingReply(s, Bytes{1, 0x71}), RingReply::Laser);
  EXPECT_TRUE(s.laserOff);
  EXPECT_EQ(takeRingReply(s, Bytes{1}), RingReply::Ignored);
  // Codes 0x31 and 0x50 belong to the configuration read and write exchanges, so they are only
  // classified here for the caller to pass on.
  EXPECT_EQ(takeRingReply(s, Bytes{1, 0x31, 9}), RingReply::ReadDialog);
  EXPECT_EQ(takeRingReply(s, Bytes{1, 0x50}), RingReply::WriteDialog);
}

TEST(RingReplies, CountersComeBigEndianAndEachGroupFillsItsOwnStreams) {
  RingState s;
  // The data holds 22 bytes per stream from offset 2. Code 0x03 is the second group, so record 0
  // is stream 5 and record 3 is stream 8, whose alarm byte is the last of its 22.
  Bytes g(kStreamsReplyLen, 0);
  g[1] = 0x03;
  common::storeU32Be(&g[2], 0x01020304);        // stream 5 SES
  common::storeU32Be(&g[2 + 22 + 16], 77);      // stream 6 elapsed
  g[2 + 22 * 3 + 21] = 0x1E;
  ASSERT_EQ(takeRingReply(s, g), RingReply::View);
  // The refresh bit is the reply code less one: 1 << (3 - 1) = 0x04. The view uses these bits to
  // tell which parts have data.
  EXPECT_EQ(s.refresh, 0x04);
  EXPECT_EQ(s.streams[4].ses, 0x01020304u);
  EXPECT_EQ(s.streams[5].elapsed, 77u);
  EXPECT_EQ(s.streams[7].alarms, 0x1E);
  EXPECT_EQ(s.streams[0].ses, 0u);
  Bytes ports(kPortsReplyLen, 0);
  ports[1] = 0x01;
  common::storeU32Be(&ports[36 + 18], 4000);
  takeRingReply(s, ports);
  EXPECT_EQ(s.ports[1].uas, 4000u);
}

TEST(RingG826Texts, DurationsAndRatios) {
  // 90061 s is 86400 + 3600 + 60 + 1, or one day, 01:01:01. The two duration forms differ in the
  // width of the day field, three digits or two, and both drop it below one day. A ratio over zero
  // gives an empty text.
  struct Case {
    std::string got, want;
  } cases[] = {
      {ringDuration(90061), " 001.01:01:01"},
      {ringPortUasDuration(90061), " 01.01:01:01"},
      {ringDuration(0), " 00:00:00"},
      {ringPortUasDuration(0), " 00:00:00"},
      {ringDuration(86399), " 23:59:59"},
      {ringDuration(86400), " 001.00:00:00"},
      {ringPortUasDuration(86400), " 01.00:00:00"},
      {ringRatio(1, 1000), " 1*10E-3"},
      {ringRatio(500 * 0.006, 10000), " 3*10E-4"},
      {ringRatio(1, 0), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// A terminal identified, then its ports, streams and Ethernet replies taken.
struct RingViewCase {
  RingState s;
  // Only the identification goes through the decoder. The tests then write ports, streams and
  // Ethernet straight into s, so they must set the matching refresh bits themselves.
  RingViewCase() {
    takeRingReply(s, identReply());
  }
  void stream(int i, std::uint8_t flags, std::uint8_t alarms, std::uint32_t es = 0, std::uint32_t ses = 0,
              std::uint32_t errors = 0, std::uint32_t uas = 0, std::uint32_t elapsed = 0) {
    // The aggregate takes SES before ES, the reverse of this method's parameters; swapping them
    // here would still compile.
    s.streams[std::size_t(i)] = {ses, es, errors, uas, elapsed, flags, alarms};
    // Sets the bit a streams reply for the group would set: streams 0-3 give 1 << 1, streams 4-7
    // give 1 << 2.
    s.refresh |= std::uint8_t(1u << (i / 4 + 1));
  }
  RingView view(common::Addr4 a = {10, 0, 0, 1}) const { return buildRingView(s, "T", a); }
};

// The ratio cells rest on available time, AS = elapsed - UAS. Stream 2 has 100 - 100 = 0, so its
// ratios stay empty. Stream 3 has AS 1000 but also SES 1000, which leaves nothing to divide by for
// BBER.
TEST(RingViewModel, StreamsAlarmsAndG826Cells) {
  RingViewCase c;
  c.stream(0, 0x02, 0x1E, 0, 0, 0, 0, 1000);
  c.stream(1, 0x00, 0x10);
  c.stream(2, 0x01, 0x01, 5, 1, 42, 100, 100);  // code counting, all time unavailable
  c.stream(3, 0x06, 0, 3, 1000, 7, 0, 1000);     // SES = AS
  auto v = c.view();
  EXPECT_EQ(v.streams[0].e1[4], "AISLOSLOFRA");
  EXPECT_EQ(v.streams[0].mark, kMarkAlarm);
  // A zero count is shown as one over AS, 1/1000, not as zero.
  EXPECT_EQ(v.streams[0].g826[5], " 1*10E-3");    // ES 0 over AS 1000
  EXPECT_EQ(v.streams[0].g826[2], "0");           // BBE without a blank
  // Alarm names keep fixed places: 0x10 alone shows LOF with blanks where AIS, LOS and RA would
  // stand.
  EXPECT_EQ(v.streams[1].e1[4], "      LOF   ");
  EXPECT_EQ(v.streams[1].e1[0], " HDB3");
  EXPECT_EQ(v.streams[1].g826[3], " 0");          // FAS
  EXPECT_EQ(v.streams[2].e1[3], "AIS");
  // Alarm bit 0 shows its text in another column and leaves the row mark normal, unlike the bits
  // of 0x1E on stream 0.
  EXPECT_EQ(v.streams[2].mark, kMarkNormal);
  EXPECT_EQ(v.streams[2].g826[4], " 42");
  EXPECT_EQ(v.streams[2].g826[5], "");            // AS 0
  EXPECT_EQ(v.streams[2].g826[7], "");
  EXPECT_EQ(v.streams[2].g826[2], "");
  EXPECT_EQ(v.streams[3].g826[7], "");            // SES = AS: no BBER
  EXPECT_EQ(v.streams[3].e1[1], " Вкл");
  EXPECT_EQ(v.streams[3].e1[2], " Вкл");
  // No stream of the second group was set, so its refresh bit is clear and the group is not drawn.
  EXPECT_FALSE(v.groupDrawn[1]);
}

TEST(RingViewModel, PortsEthernetCaptionAndGroups) {
  {  // nothing before the identification
    RingState s;
    // Every refresh bit is set here, so the missing identification alone keeps the view from being
    // drawn.
    s.refresh = 0x3F;
    EXPECT_FALSE(buildRingView(s, "T", {}).drawn);
  }
  RingViewCase c;
  c.s.ports[0] = {0, 0x00, 1, 2, 3, 0, 0};  // CoreAct: LOS whatever the bits
  // 500 errors are weighted by 0.006, giving 3, and 3 over an AS of 10000 gives the 3*10E-4
  // checked below.
  c.s.ports[1] = {1, 0x03, 0, 0, 500, 0, 10000};
  c.s.ethernet = {{48, 0}, 0x01, 0x02};
  // Bits 0 and 5 stand for the ports (0x01) and Ethernet (0x06) replies, so no stream group counts
  // as received.
  c.s.refresh = 0x21;
  auto v = c.view({200, 1, 2, 3});
  EXPECT_EQ(v.caption, "ЯУ-21 [T], адрес: [200.1.2.3] (2 Оптических стыка, 16 потоков E1, 2 Ethernet (100Base-TX))");
  EXPECT_EQ(v.ports[0].status, "CoreAct");
  EXPECT_EQ(v.ports[0].alarm, "LOS");
  EXPECT_EQ(v.ports[1].status, "Data");
  EXPECT_EQ(v.ports[1].alarm, "LOS");             // both bits: LOS only
  EXPECT_EQ(v.ports[1].g826[7], " 3*10E-4");
  EXPECT_EQ(v.ports[0].mode, "Master");
  EXPECT_EQ(v.ethernet[0].speed, std::to_string(48 * 2112));
  EXPECT_EQ(v.ethernet[1].speed, "0");
  EXPECT_EQ(v.ethernet[0].filter, "Вкл");
  EXPECT_TRUE(v.ethernet[1].linkRed);
  EXPECT_EQ(v.mode, "Линия");
  EXPECT_EQ(v.sfpButton[1], true);

  c.s.ports[0].rxState = 5;  // "Uknown" keeps the alarm text
  // raw uses the same offsets as id in identReply. The port count wins over the enable bit: port 2
  // is hidden and captioned as blocked.
  c.s.ident.raw[17] = 1;     // one optical port, enable bit 3 still set
  // A count of 0 still draws the first group, and the caption still says 16 streams, but the
  // titles for the streams are empty.
  c.s.ident.raw[18] = 0;     // group count 0
  c.s.ident.raw[20] = 0x10;  // ring
  c.s.ident.raw[27] = 1;
  c.s.ident.raw[26] = 0x40;
  c.s.refresh = 0x3F;
  c.s.ident.raw[12] = 7;
  v = c.view();
  EXPECT_EQ(v.ports[0].status, "Uknown");
  EXPECT_FALSE(v.ports[0].alarm.has_value());
  EXPECT_FALSE(v.ports[1].shown);
  EXPECT_EQ(v.ports[1].panelCaption, "Заблокирован");
  EXPECT_EQ(v.ports[1].g826[0], "");
  EXPECT_FALSE(v.port2Box);
  EXPECT_TRUE(v.ring);
  EXPECT_EQ(v.mode, "Кольцо");
  EXPECT_EQ(v.portModeVisible, (std::array<bool, 2>{false, false}));
  EXPECT_EQ(v.left, RingColour::Red);
  EXPECT_EQ(v.right, RingColour::Yellow);
  EXPECT_EQ(v.caption.rfind("ЯУ-??? [T]", 0), 0u);
  EXPECT_NE(v.caption.find("(1 Оптический стык, 16 потоков E1"), std::string::npos);
  EXPECT_EQ(v.streams[0].e1[0], " HDB3");         // group 1 always drawn
  EXPECT_EQ(v.streams[4].e1[4], "");               // a group the device lacks: empty
  const auto t = ringTitles(c.s.ident);
  EXPECT_EQ(t.e1[1], "");
  EXPECT_EQ(t.g826[2], "");

  // Two groups give eight streams. The mask 0x0002 is honoured because the reply's default version
  // 0x010C is above 1.04, and its bit 1 reserves stream 2. Stream 9 lies past the last group, so
  // its cell is empty.
  c.s.ident.raw[18] = 2;
  c.s.ident.raw[22] = 0xEF;  // stream 5 off
  common::storeU16Le(&c.s.ident.raw[28], 0x0002);
  v = c.view();
  EXPECT_EQ(v.streams[1].e1[4], " Зарезервирован");
  EXPECT_EQ(v.streams[1].mark, kMarkReserved);
  EXPECT_EQ(v.streams[4].e1[4], " Заблокирован");
  EXPECT_EQ(v.streams[8].e1[4], "");
  const auto t2 = ringTitles(c.s.ident);
  EXPECT_EQ(t2.e1[8], " 8 E1");
  // The same stream 8 title sits at index 8 in the E1 table and 11 in the G.826 table, so indexes
  // into the two differ by three.
  EXPECT_EQ(t2.g826[11], " 8 E1");
  EXPECT_EQ(t2.g826[12], "");
}

TEST(RingDateBlock, ClockAndCounterResetRequests) {
  // The year goes high byte first (2013 = 0x07DD). The byte between month and day is the weekday,
  // worked out from the date: 14 October 2013 is a Monday, 1, and 1 January 2014 a Wednesday, 3.
  EXPECT_EQ(ringDateRequest(0x63, {2013, 10, 14, 8, 5, 9}), (Bytes{1, 0x63, 0x07, 0xDD, 10, 1, 14, 8, 5, 9}));
  EXPECT_EQ(ringDateRequest(0x1C, {2014, 1, 1, 0, 0, 0}), (Bytes{1, 0x1C, 0x07, 0xDE, 1, 3, 1, 0, 0, 0}));
}

}  // namespace
