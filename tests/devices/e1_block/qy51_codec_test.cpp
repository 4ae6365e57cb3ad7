// ЧЮ-51 codecs without a window: the request cycle (HDLC chunks), the version gates, the block state and
// statistics replies with their minimum lengths, and the time-source address check.
#include <gtest/gtest.h>

#include "common/ByteReader.h"
#include "devices/e1_block/qy51_poll.h"
#include "devices/e1_block/qy51_stat_codec.h"
#include "devices/e1_block/qy51_state_codec.h"

using namespace devices::qy51;

namespace {

using Bytes = std::vector<std::uint8_t>;

// With statistics hidden, ticks 0 to 4 ask for codes 2 to 6 in turn, each followed by the state
// request, code 1. The sixth tick asks for the state alone, and the seventh starts again at code
// 2.
TEST(Qy51Poll, HiddenStatisticsCycleOfSixTicks) {
  Qy51Poll p;
  std::vector<std::vector<Request>> ticks;
  for (int i = 0; i < 7; ++i) ticks.push_back(p.tick(false, StatePage::System));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(ticks[std::size_t(i)], (std::vector<Request>{{1, std::uint8_t(2 + i), 0, 0}, {1, 1, 0, 0}}));
  EXPECT_EQ(ticks[5], (std::vector<Request>{{1, 1, 0, 0}}));
  EXPECT_EQ(ticks[6][0], (Request{1, 2, 0, 0}));
}

TEST(Qy51Poll, ShownStatisticsAskTheActivePageEverySecondTick) {
  struct Case {
    StatePage page;
    std::uint8_t code;
  } cases[] = {{StatePage::Ethernet, 0x10}, {StatePage::Rs485, 0x11}, {StatePage::System, 0x12},
               {StatePage::Version, 0x12}};
  for (const auto& c : cases) {
    // Each page needs a fresh poll: three ticks are spent per case, so a shared one would start
    // the next page on the tick that asks for the state alone.
    Qy51Poll p;
    EXPECT_EQ(p.tick(true, c.page), (std::vector<Request>{{1, c.code, 0, 0}, {1, 1, 0, 0}}));
    EXPECT_EQ(p.tick(true, c.page), (std::vector<Request>{{1, 1, 0, 0}}));
    EXPECT_EQ(p.tick(true, c.page).size(), 2u);
  }
}

TEST(Qy51Poll, HdlcChunkOrder) {
  Qy51Poll p;
  p.resetHdlc();
  std::vector<std::pair<int, int>> chunks;
  // The page is asked on every second tick, so 14 ticks give seven chunk requests: five of 6
  // channels and one of 2 cover all 32, then the seventh wraps to channel 0.
  for (int i = 0; i < 14; ++i)
    for (const auto& q : p.tick(true, StatePage::HdlcE1))
      if (q[1] == 0x13) chunks.emplace_back(q[2], q[3]);
  EXPECT_EQ(chunks, (std::vector<std::pair<int, int>>{{0, 6}, {6, 6}, {12, 6}, {18, 6}, {24, 6}, {30, 2}, {0, 6}}));
}

TEST(Qy51Poll, TheGaugeStartsAgainAtSix) {
  Qy51Poll p;
  p.resetHdlc();
  for (int i = 0; i < 6; ++i) p.hdlcReply();
  EXPECT_EQ(p.gauge(), 6);
  p.tick(true, StatePage::HdlcE1);
  EXPECT_EQ(p.gauge(), 0);
}

TEST(Qy51State, DateButtonByVersion) {
  // The threshold depends on the high byte, so one numeric comparison can't replace it: 0x0120
  // shows the button while the larger 0x0201 doesn't.
  for (auto [sw, shown] : {std::pair{0x0105, false}, std::pair{0x0201, false}, std::pair{0x0120, true},
                           std::pair{0x0203, true}, std::pair{0x0110, true}, std::pair{0x0200, false}})
    EXPECT_EQ(dateButtonVisible(std::uint16_t(sw)), shown) << std::hex << sw;
}

// The 69 bytes are the shortest state reply the decoder accepts; bytes not set here stay zero,
// which leaves the sixth stream without an alarm.
Bytes stateReply() {
  Bytes r(69, 0);
  r[0] = 1;
  r[1] = 1;
  r[14] = 0x05;  // kind 5
  r[20] = 2;
  r[21] = 1;
  r[23] = 0x08;                       // stream 1: error counting
  r[24] = 0x08;                       // stream 2 likewise
  common::storeU16Be(&r[45], 0x0001); // CRC-4 on stream 1 only
  r[47] = 0x01;                       // streams 1-4 AMI
  r[48] = 3;
  r[49] = 17;
  return r;
}

TEST(Qy51State, RowsTitleAndShortReplies) {
  EXPECT_FALSE(decodeBlockState(Bytes(68, 1)));
  EXPECT_FALSE(decodeG826(Bytes(89, 1)));
  EXPECT_FALSE(decodeEthState(Bytes(5, 1)));
  const auto s = decodeBlockState(stateReply());
  ASSERT_TRUE(s);
  // The row index counts from 0. Both streams carry the same error bits, so only the CRC-4 word
  // makes their texts differ.
  const auto r1 = e1RowTexts(*s, 0), r2 = e1RowTexts(*s, 1);
  EXPECT_EQ(r1.cells[4], std::string(17, ' ') + "ош.CRC" + std::string(20, ' '));
  EXPECT_NE(r2.cells[4].find("ош.ЦСС "), std::string::npos);
  EXPECT_TRUE(r1.alarm);
  EXPECT_EQ(r1.cells[2], " AMI");
  EXPECT_EQ(r1.cells[3], " 3E1");
  EXPECT_EQ(r2.cells[3], " Внутр");
  EXPECT_FALSE(e1RowTexts(*s, 5).alarm);
  EXPECT_EQ(titleText(*s, "Блок", {10, 20, 3, 200}),
            "ЧЮ-??? [Блок], адрес: [10.20.3.200]( 8 потоков E1, 1 Ethernet (100Base-TX))");
  EXPECT_EQ(gridRows(2), 9);
  EXPECT_EQ(groupCaption(2), " 1-8 E1 ");
  EXPECT_EQ(gridRows(0), 17);
}

TEST(Qy51Stat, RepliesAndTexts) {
  EXPECT_FALSE(decodeEthStats(Bytes(13, 0)));
  EXPECT_FALSE(decodeRs485(Bytes(20, 0)));
  EXPECT_FALSE(decodeSystem(Bytes(51, 0)));
  EXPECT_FALSE(decodeDateReply(Bytes(11, 0)));
  // Bytes 2 and 3 give the first channel, 30, and the count, 4, with 16 bytes per channel.
  // Channels 30 and 31 are kept, 32 and 33 dropped.
  Bytes h{1, 0x13, 30, 4};
  h.resize(4 + 4 * 16, 0);
  common::storeU16Be(&h[4], 9);
  EXPECT_EQ(decodeHdlc(h)->channels.size(), 2u);  // channels beyond 32 are neither shown nor stored
  Bytes cut = h;
  // The lost byte belongs to a dropped channel, yet the whole reply is refused: the length must
  // match the announced count.
  cut.pop_back();
  EXPECT_FALSE(decodeHdlc(cut));
  HdlcStats c{5, 0, 0, 0, 0, 7, 0, 0};
  const auto t = hdlcRowTexts(c);
  EXPECT_EQ(t[0], "5");
  EXPECT_EQ(t[6], "7");
  // Zero counters give empty cells; the joined string is empty only if each cell is.
  EXPECT_EQ(t[1] + t[2] + t[3] + t[4] + t[5] + t[7] + t[8], "");
  SystemStats s;
  EXPECT_EQ(s.gauge(), 0);  // a block reporting no memory
  s.total = 1000;
  s.used = 255;
  // 255 of 1000 is 25.5 percent, cut down to 25.
  EXPECT_EQ(s.gauge(), 25);
  EXPECT_EQ(s.free(), 745u);
  // A reply with used 300 of a 200-byte heap: nothing free, a full gauge.
  Bytes sys(kSystemReplyMin, 0);
  sys[0] = 1;
  sys[1] = 0x12;
  common::storeU32Be(&sys[6], 300);
  common::storeU32Be(&sys[10], 0xFFFFFFFFu);
  common::storeU32Be(&sys[14], 200);
  const auto hostile = decodeSystem(sys);
  ASSERT_TRUE(hostile);
  // 200 - 300 would wrap in unsigned arithmetic, so free() stops at 0, and the 150 percent gauge
  // is held at 100.
  EXPECT_EQ(hostile->free(), 0u);
  EXPECT_EQ(hostile->gauge(), 100);
  s.total = 1;
  // The percentage before the cap exceeds 32 bits, so this also covers overflow in the
  // multiplication.
  s.used = 0xFFFFFFFFu;
  EXPECT_EQ(s.gauge(), 100);
}

TEST(Qy51Stat, TimeSourceAddress) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {{"192.168.1.5", true}, {"192.168.1", false}, {"", false}, {"256.1.1.1", false},
               {"1.2.3.999", false},  {"0.0.0.0", true},    {"a.b.c.d", false}};
  for (const auto& c : cases) EXPECT_EQ(parseSourceAddress(c.text).has_value(), c.ok) << c.text;
  EXPECT_EQ(*parseSourceAddress("192.168.1.5"), (std::array<std::uint8_t, 4>{192, 168, 1, 5}));
  std::tm t{};
  // std::tm counts years from 1900 and months from 0, so month 11 is sent as 12. The weekday is
  // set by hand, since nothing here calls mktime to derive it.
  t.tm_year = 2026 - 1900;
  t.tm_mon = 11;
  t.tm_mday = 15;
  t.tm_wday = 2;
  t.tm_hour = 9;
  t.tm_min = 8;
  t.tm_sec = 7;
  // The year goes high byte first (2026 is 0x07EA), and the weekday, 2, comes between month and
  // day.
  EXPECT_EQ(sourceCommand({192, 168, 1, 5}, t), (Bytes{1, 0x4B, 192, 168, 1, 5, 0x07, 0xEA, 12, 2, 15, 9, 8, 7}));
  EXPECT_EQ(clockCommand(28, t).size(), 10u);
}

}  // namespace
