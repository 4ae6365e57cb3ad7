// The gateway state window's protocol: the state record per type and layout, the link table walk, the status
// cycle, the overview counters and the statistics requests; the statistics texts and the graph's traces.
#include <gtest/gtest.h>

#include <vector>

#include "common/ByteReader.h"
#include "devices/tdm_gateway/gw_state_codec.h"
#include "devices/tdm_gateway/gw_stats.h"

using namespace devices::gw;
using Bytes = std::vector<std::uint8_t>;

namespace {

// A state reply in the current layout: record byte i holds i + 1, with the fields the test looks at.
Bytes gwStateReply(std::uint16_t counter, std::uint8_t links, std::uint16_t type = kTypeHN45) {
  // The two header bytes come before the record, so a record offset such as st::kType sits at 2 +
  // offset in the reply.
  Bytes r(2 + kStateRecordSize);
  r[0] = 1;
  r[1] = 1;
  // Different bytes at each position let a byte taken from the wrong place show up in the
  // comparison. The real fields are stored after this loop, since the pattern would overwrite
  // them.
  for (std::size_t i = 0; i < kStateRecordSize; ++i) r[2 + i] = std::uint8_t(i + 1);
  common::storeU16Be(&r[2 + st::kType], type);
  common::storeU16Be(&r[2 + st::kLinkCounter], counter);
  r[2 + st::kLinkCount] = links;
  common::storeU32Be(&r[2 + st::kPortLinkMask], 0x02000081);
  return r;
}

TEST(GwStateRecordLayouts, EachTypeTakesItsBytes) {
  const Bytes cur = gwStateReply(7, 3);
  // The older layout: the same record spread out.
  Bytes old(125, 0);
  old[0] = 1;
  old[1] = 1;
  std::copy(cur.begin() + 2, cur.begin() + 32, old.begin() + 2);
  // Each port's block stays 8 bytes but moves from a step of 8 to a step of 16. Port 3, for
  // example, goes from bytes 56-63 to 80-87, and the gap after each block stays zero.
  for (int p = 0; p < 4; ++p) std::copy(cur.begin() + 32 + 8 * p, cur.begin() + 40 + 8 * p, old.begin() + 32 + 16 * p);
  // The 29 bytes after the ports (64-92) land at 96-124 and so end exactly at the 125-byte size.
  std::copy(cur.begin() + 64, cur.begin() + 93, old.begin() + 96);
  struct Case { const Bytes* reply; std::uint16_t type, version; std::size_t taken; std::uint32_t mask; };
  for (const Case c : {Case{&cur, kTypeHN45, 258, 92, 0x02000081}, Case{&old, kTypeHN45, 257, 91, 0x02000081},
                       Case{&cur, kTypeHN47, 300, 87, 0}, Case{&cur, kTypeYI08, 300, 23, 0}}) {
    // Type and version come from the caller, not from the reply: the same cur, whose type field
    // says kTypeHN45, is also decoded as the two other types. For kTypeHN45, version 257 selects
    // the spread layout and 258 the current one.
    const auto s = gwDecodeState(*c.reply, c.type, c.version);
    ASSERT_TRUE(s) << c.type << " " << c.version;
    for (std::size_t i = 0; i < c.taken; ++i) ASSERT_EQ(s->raw[i], cur[2 + i]) << c.type << " byte " << i;
    // This type has its mask at reply bytes 26-29, past the 23 bytes compared above, which is why
    // it needs 30 bytes.
    if (c.type == kTypeYI08) EXPECT_EQ(s->portLinkMask(), common::loadU32Be(&cur[26]));
    else EXPECT_EQ(s->portLinkMask(), c.mask) << c.type;
    // One byte short of what the type reads: dropped.
    const std::size_t need = c.type == kTypeYI08 ? 30 : c.type == kTypeHN47 ? 89 : c.reply->size();
    EXPECT_FALSE(gwDecodeState(std::span(*c.reply).first(need - 1), c.type, c.version)) << c.type;
  }
}

// Drives the poll without a network or clock: tick() hands out the requests due, handle() takes
// the replies, and show() starts the window afresh.
struct GwWalk : ::testing::Test {
  GwStatePoll poll{kTypeHN45, 259};
  // Runs the given number of ticks and returns the requests with the given code. Link table
  // requests (code 2) are answered along the way even when another code is being collected, so a
  // pending walk can finish.
  std::vector<Bytes> sentOf(std::uint8_t code, int ticks, bool answerEntries = true) {
    std::vector<Bytes> out;
    for (int i = 0; i < ticks; ++i)
      for (const auto& q : poll.tick()) {
        if (q[1] == code) out.push_back(q);
        if (answerEntries && q[1] == 2) {
          // A table entry reply repeats the index after its code and carries the link record from
          // byte 4. The id is 2000 plus the index, so a stored link can be traced to its request.
          Bytes r(4 + kLinkSize, 0);
          r[0] = 1; r[1] = 2; r[2] = q[2]; r[3] = 1;
          r[4 + link::kState] = 4;
          common::storeU16Be(&r[4 + link::kId], std::uint16_t(2000 + q[2]));
          poll.handle(r);
        }
      }
    return out;
  }
};

TEST_F(GwWalk, FirstStateWalksTheTableEvenAtCounterZeroThenOnlyAChangeDoes) {
  EXPECT_EQ(poll.tick().front(), (Bytes{1, 1, 0, 0}));  // the state goes out on the first tick
  // The first reply reports counter 0. The walk must start all the same, so "nothing received yet"
  // has to be a value other than 0, namely kNoCounter.
  poll.handle(gwStateReply(0, 3));
  EXPECT_EQ(poll.storedCounter(), 0);
  auto entries = sentOf(2, 20);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[2], (Bytes{1, 2, 2}));
  // The reply carried the id big-endian, while the stored link is read little-endian, so handle()
  // has to swap the bytes when it stores the entry.
  EXPECT_EQ(common::loadU16Le(&poll.link(1)[link::kId]), 2001);
  EXPECT_EQ(poll.phase(), GwStatePoll::kStatus);
  // An equal counter means an unchanged table: no entry is requested and the status cycle is not
  // interrupted.
  poll.handle(gwStateReply(0, 3));
  EXPECT_TRUE(sentOf(2, 20).empty());
  EXPECT_EQ(poll.phase(), GwStatePoll::kStatus);
  // A changed counter does not tell which link changed, so all three entries are read again.
  poll.handle(gwStateReply(1, 3));
  EXPECT_EQ(sentOf(2, 20).size(), 3u);
  poll.show(kTypeHN45, 259);  // showing the window again forgets the counter
  EXPECT_EQ(poll.storedCounter(), GwStatePoll::kNoCounter);
  // Counter 1 was already seen before show(), yet the walk runs, now over the two links reported
  // here.
  poll.handle(gwStateReply(1, 2));
  EXPECT_EQ(sentOf(2, 20).size(), 2u);
}

TEST_F(GwWalk, WalkStopsAtTheReportedCountAndAtSixtyFour) {
  for (const auto [count, walked] : {std::pair{2, 2}, {0, 0}, {200, 64}}) {
    // Every round reports counter 5, so without show() the second and third rounds would see no
    // change and walk nothing.
    poll.show(kTypeHN45, 259);
    poll.tick();
    poll.handle(gwStateReply(5, std::uint8_t(count)));
    // A count of 200 is cut to 64 entries; 300 ticks leave room for the longest walk.
    EXPECT_EQ(sentOf(2, 300).size(), std::size_t(walked)) << count;
    const auto status = sentOf(3, 130);
    // Status requests stay within the walked entries, so with 200 reported the highest index
    // allowed is 63.
    for (const auto& q : status) ASSERT_LT(q[2], std::max(walked, 1)) << count;
    EXPECT_EQ(status.empty(), walked == 0) << count;
  }
}

TEST_F(GwWalk, StatusCycleDropsOtherIndicesAndCountsTheOverview) {
  poll.tick();
  poll.handle(gwStateReply(9, 2));
  EXPECT_EQ(poll.activeLinks(), 0);
  // Answers both table entries, which moves the poll on to the status phase with index 0 awaited.
  sentOf(2, 5);
  ASSERT_EQ(poll.phase(), GwStatePoll::kStatus);
  EXPECT_EQ(poll.handle(Bytes{1, 3, 1, 5, 0, 0, 1}), GwStatePoll::Reply::None);  // awaiting index 0
  EXPECT_EQ(poll.handle(Bytes{1, 3, 0, 5, 0}), GwStatePoll::Reply::None);        // short
  EXPECT_EQ(poll.handle(Bytes{1, 3, 0, 5, 0, 0, 1}), GwStatePoll::Reply::Status);
  // The reply for index 1 is accepted only now that index 0 is done. As the last of two links it
  // closes the cycle, so the index returns to 0 and the counters hold the result of both replies.
  EXPECT_EQ(poll.handle(Bytes{1, 3, 1, 4, 0, 0x10, 0}), GwStatePoll::Reply::Status);
  EXPECT_EQ(poll.index(), 0u);
  EXPECT_EQ(poll.activeLinks(), 1);
  EXPECT_EQ(poll.alarmLinks(), 1);
  EXPECT_TRUE(poll.transportAlarm());
  // 0x3C has four bits set, and each adds its own text to the list.
  EXPECT_EQ(gwLinkAlarmText(0x3C), "нет мак адреса,  L-бит,  R-бит,  M-бит");
  EXPECT_EQ(gwReceiveText(1), " нормa ");
}

TEST_F(GwWalk, StatisticsRequestsCarryTheResetOnce) {
  poll.tick();
  poll.handle(gwStateReply(1, 2));
  poll.selectLinkStats(1);
  poll.requestLinkReset();
  poll.selectAdaptStats(3);
  const auto link = sentOf(4, 10, true);
  // Selecting adaptive statistics afterwards does not displace the link statistics. The reset
  // travels as bit 7 of the index byte, 0x80 | 1 = 0x81, in the first request only; the next one
  // is the plain 0x01.
  ASSERT_EQ(link.size(), 2u);
  EXPECT_EQ(link[0], (Bytes{1, 4, 0x81, 0}));
  EXPECT_EQ(link[1], (Bytes{1, 4, 0x01, 0}));
  // After show() no state reply arrives, so there are no links and even index 0 is out of range:
  // nothing is sent and linkStats() reads -1.
  poll.show(kTypeHN45, 259);  // no links: the selection ends
  poll.selectLinkStats(0);
  EXPECT_TRUE(sentOf(4, 10).empty());
  EXPECT_EQ(poll.linkStats(), -1);
}

TEST(GwStateTexts, E1AndAdaptiveColumns) {
  // With no bit set every column is filled with blanks of its own width, 35 in all, so the columns
  // stay aligned.
  EXPECT_EQ(gwE1StatusText(0), std::string(5 + 4 + 4 + 4 + 7 + 3 + 8, ' '));
  EXPECT_EQ(gwE1StatusText(kE1Los | kE1Alarm | kE1Crc), " LOS " + std::string(12, ' ') + "   изв.CRC ");
  EXPECT_EQ(gwAdaptStateText(3), " удержание 1");
  // A state without a name of its own is shown by its number.
  EXPECT_EQ(gwAdaptStateText(9), " ошибка 9");
  // 0x0D (binary 1101) gives link, speed and duplex. 0x03 also has bits set, yet the text is only
  // that there is no connection.
  EXPECT_EQ(gwEthernetText(0x0D), "Соединено, 100 Мбит/c, полный дуплекс");
  EXPECT_EQ(gwEthernetText(0x03), "Нет соединения");
}

// Statistics fields are little-endian, unlike the state record: current level at byte 4, minimum
// at 8, maximum at 12 and the count of buffer underruns at 40. The texts show levels divided by
// 1000.
Bytes gwLinkStatsReply(std::uint8_t index, std::uint32_t current, std::uint32_t minimum = 100) {
  Bytes r(48, 0);
  r[0] = 1;
  r[1] = 4;
  r[2] = index;
  common::storeU32Le(&r[4], current);
  common::storeU32Le(&r[8], minimum);
  common::storeU32Le(&r[12], 9000);
  common::storeU32Le(&r[40], 3);
  return r;
}

TEST(GwStatsText, MeanAppearsAfterTwentyFiveSamples) {
  GwLevelRing ring;
  for (int i = 1; i <= 25; ++i) {
    const auto s = gwDecodeLinkStats(gwLinkStatsReply(0, std::uint32_t(i * 1000)));
    ASSERT_TRUE(s);
    ring.add(s->current);
    const auto lines = gwLinkStatsLines(*s, ring);
    ASSERT_EQ(lines.size(), 11u);
    // The mean stays "--" until 25 samples are in. Then the levels 1.0 to 25.0 add up to 325, and
    // 325 / 25 = 13.0.
    if (i < 25) EXPECT_EQ(lines[2], "  средний: --, текущий:  " + std::to_string(i) + ".0") << i;
    else EXPECT_EQ(lines[2], "  средний: 13.0, текущий:  25.0");
    EXPECT_EQ(lines[1], "  мин.:  0.1, макс.: 9.0");
    EXPECT_EQ(lines[3], "Опустошений буфера: 3");
  }
  const Bytes full = gwLinkStatsReply(0, 1);
  // All 48 bytes are needed, although the last field filled here ends at byte 43.
  EXPECT_FALSE(gwDecodeLinkStats(std::span(full).first(47)));
}

TEST(GwStatsText, DpllSignIsBitEighteen) {
  Bytes r(23, 0);
  r[0] = 1;
  r[1] = 5;
  r[2] = 2;
  // The value is sign and magnitude, not two's complement: the low 18 bits hold 5 and bit 18 makes
  // it -5.
  common::storeU32Le(&r[11], (1u << 18) | 5);
  common::storeU32Le(&r[15], (1u << 18) | 7);
  common::storeU32Le(&r[19], 12);
  const auto s = gwDecodeAdaptStats(r);
  ASSERT_TRUE(s);
  const auto lines = gwAdaptStatsLines(*s);
  EXPECT_EQ(lines[1], "  текущий: -5");
  EXPECT_EQ(lines[2], "  мин.: -7, макс.:  12");
  EXPECT_EQ(gwDpllValue((1u << 18) | 5), -5);
  // The largest magnitude, 262143, has all 18 low bits set but not the sign bit, so it stays
  // positive.
  EXPECT_EQ(gwDpllValue(0x3FFFF), 0x3FFFF);
  GwTraceTable g;
  // The trace has index 2, as in r[2], and its last field 0 goes with the adaptive reply (code 5);
  // the traces of the next test use 1 for code 4.
  ASSERT_TRUE(g.add({{10, 0, 0, 5}, 2, kPortHN45, 0}));
  const std::uint8_t src[4] = {10, 0, 0, 5};
  const auto pts = g.take(r, src);
  ASSERT_EQ(pts.size(), 1u);
  EXPECT_EQ(pts[0].value, -5.0);
}

TEST(GwGraphTraces, SameTraceOnceNinthRefusedAverageOverTwentyOne) {
  GwTraceTable g;
  const std::array<std::uint8_t, 4> a{10, 0, 0, 5};
  // add() returns the slot of the new trace, or nothing when it is refused.
  EXPECT_EQ(g.add({a, 0, kPortHN45, 1}), std::optional<std::size_t>(0));
  EXPECT_FALSE(g.add({a, 0, kPortHN45, 1}));
  GwTrace avg{a, 0, kPortHN45, 1};
  // Averaging makes this a different trace from the plain one on the same link, as does the
  // minimum flag below.
  avg.n = 20;
  EXPECT_EQ(g.add(avg), std::optional<std::size_t>(1));
  GwTrace mn{a, 0, kPortHN45, 1};
  mn.minimum = true;
  EXPECT_EQ(g.add(mn), std::optional<std::size_t>(2));
  EXPECT_EQ(GwTraceTable::title(g.traces()[1]), "1 буфер(ср.)");
  // Three traces are in, so these five fill the table to its limit of eight.
  for (std::uint8_t i = 1; i <= 5; ++i) EXPECT_TRUE(g.add({a, i, kPortHN45, 1}));
  EXPECT_FALSE(g.add({a, 9, kPortHN45, 1}));
  // One request per trace: the three traces on link 0 are not merged.
  EXPECT_EQ(g.requests().size(), 8u);
  EXPECT_EQ(g.requests()[0].bytes, (std::array<std::uint8_t, 4>{1, 4, 0, 0}));

  const std::uint8_t src[4] = {10, 0, 0, 5};
  const std::uint8_t other[4] = {10, 0, 0, 6};
  EXPECT_TRUE(g.take(gwLinkStatsReply(0, 1000), other).empty());
  // One reply feeds the three traces of link 0 in table order; those of links 1 to 5 get no point.
  auto p = g.take(gwLinkStatsReply(0, 1000, 400), src);
  ASSERT_EQ(p.size(), 3u);
  EXPECT_DOUBLE_EQ(p[0].value, 1.0);   // current
  EXPECT_DOUBLE_EQ(p[1].value, 1.0);   // the first sample sets the average
  EXPECT_DOUBLE_EQ(p[2].value, 0.4);   // minimum
  p = g.take(gwLinkStatsReply(0, 3100, 400), src);
  // The divisor is n + 1 = 21: the average moves from 1000 by 2100 / 21 = 100 to 1100, shown as
  // 1.1.
  EXPECT_DOUBLE_EQ(p[1].value, (1000 + (3100.0 - 1000) / 21) * 0.001);
  g.clear();
  EXPECT_EQ(g.add({a, 0, kPortHN45, 1}), std::optional<std::size_t>(0));
}

}  // namespace
