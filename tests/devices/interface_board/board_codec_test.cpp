// The interface board's and unit's codecs: state texts, the clock block per weekday, the checksum, the
// statistics blocks (short ones dropped), the RAM figures by both rules and the two poll rotations.
#include <gtest/gtest.h>

#include <vector>

#include "devices/interface_board/board_codec.h"

using namespace devices::yh;

namespace {

// The twelve bytes are the year low byte first (0x07EA is 2026), month, a byte these texts leave
// unused, day, hours, minutes, seconds, the sensor flag at byte 8 and, in the last two, a signed
// temperature low byte first: 0xFFFC is -4.
TEST(YhBoardCodec, StateTextsAndShortReply) {
  std::vector<std::uint8_t> r{0xEA, 0x07, 3, 0, 9, 7, 5, 59, 1, 0, 0xFC, 0xFF};
  const auto s = yhParseState(r);
  ASSERT_TRUE(s);
  EXPECT_EQ(yhTimeText(*s), "07:05:59");
  EXPECT_EQ(yhDateText(*s), "09.03.2026");
  EXPECT_EQ(yhTemperatureText(*s), "    -1.0");  // -4 × 0.25, right-aligned in 8
  r[8] = 0;
  EXPECT_EQ(yhTemperatureText(*yhParseState(r)), "");  // no sensor: the value is hidden
  // Eleven bytes cut off the high byte of the temperature, so the whole reply is refused rather
  // than read in part.
  r.pop_back();
  EXPECT_FALSE(yhParseState(r));
}

// The block has the field order of the state reply's first eight bytes, with weekdays counted from
// Sunday as 1, so day 8 gives 1 and day 14 gives 7.
TEST(YhBoardCodec, ClockBlockPerWeekday) {
  // 2026-03-08 is a Sunday; the week that follows runs to Saturday 14th.
  for (int day = 8; day <= 14; ++day) {
    const auto b = yhClockBlock(2026, 3, day, 23, 59, 58);
    EXPECT_EQ(b, (std::array<std::uint8_t, 8>{0xEA, 0x07, 3, std::uint8_t(day - 7), std::uint8_t(day), 23, 59, 58}))
        << day;
  }
  // The loop stays within March, so January and a leap day are checked separately.
  EXPECT_EQ(yhWeekday(2000, 1, 1), 7);   // Saturday
  EXPECT_EQ(yhWeekday(2024, 2, 29), 5);  // Thursday
}

TEST(YhBoardCodec, ChecksumText) {
  const std::vector<std::uint8_t> r{0xCD, 0xAB, 0, 0};
  // The low byte comes first, and leading zeros are kept to fill eight hex digits.
  EXPECT_EQ(yhChecksumText(r), "0000ABCD");
  EXPECT_FALSE(yhChecksumText(std::span(r.data(), 3)));
}

TEST(YhBoardCodec, StatisticsBlocksAndTheirTexts) {
  std::vector<std::uint8_t> rs(20, 0);
  rs[0] = 2;
  rs[1] = 4;
  rs[2] = 5;
  rs[4] = 1;
  rs[16] = rs[17] = rs[18] = rs[19] = 0xFF;
  auto s = *yhParseRs485(rs);
  EXPECT_EQ(s.received, 1u);
  // All 32 mask bits are set, yet status 2 shows XX: the mask is counted only under a status that
  // allows it.
  EXPECT_EQ(yhActiveStationsText(s), "XX");
  struct Case {
    std::uint8_t status;
    std::uint32_t mask;
    const char *count, *text;
  };
  // Mask 0x5 has two bits set: status 3 shows them as 2, while 5 and 0 hide the same mask.
  const Case cases[] = {{3, 0x5, "2", "Ведомая станция (Slave)"},
                        {4, 0xFFFFFFFF, "32", "Ведущая станция (Master)"},
                        {5, 0x5, "XX", "Uknown"},
                        {0, 0x5, "XX", "Инициализация (Reset)"}};
  for (const Case& c : cases) {
    s.status = c.status;
    s.mask = c.mask;
    EXPECT_EQ(yhActiveStationsText(s), c.count) << int(c.status);
    EXPECT_EQ(yhStationStatusText(c.status), c.text);
  }
  EXPECT_EQ(yhPppStateText(9), "Активно");
  EXPECT_EQ(yhPppStateText(3), "Закрыто");
  const std::vector<std::uint8_t> eth{1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0};
  EXPECT_EQ(yhParseEth(eth)->bad, 3u);
  // Each block one byte short is dropped.
  std::vector<std::uint8_t> big(20, 0);
  // The full sizes are therefore 12, 20, 14 and 8 bytes, in the order of these checks.
  EXPECT_FALSE(yhParseEth(std::span(big.data(), 11)));
  EXPECT_FALSE(yhParseRs485(std::span(big.data(), 19)));
  EXPECT_FALSE(yhParsePpp(std::span(big.data(), 13)));
  EXPECT_FALSE(yhParseRam(std::span(big.data(), 7)));
}

TEST(YhBoardCodec, RamFiguresByBothRules) {
  const YhRamBlock b{16, 101, 50, 25};
  // With true one block is left out of the total: 16 × (101 - 1) = 1600. Free is 16 × 50 = 800,
  // and the peak comes from the last figure, 1600 - 16 × 25 = 1200, which is 75 %.
  const auto v = yhRamView(b, true);
  EXPECT_EQ(v.total, 1600u);
  EXPECT_EQ(v.free, 800u);
  EXPECT_EQ(v.used, 800u);
  EXPECT_EQ(v.peakUsed, 1200u);
  EXPECT_EQ(v.usedPercent, 50);
  EXPECT_EQ(v.peakPercent, 75);
  const auto all = yhRamView(b, false);  // every block counted
  EXPECT_EQ(all.total, 1616u);
  EXPECT_EQ(all.used, 816u);
  EXPECT_EQ(all.peakPercent, 75);  // 1216 × 100 / 1616 truncated
  for (bool minusOne : {true, false}) {
    // Leaving one block out of zero must not wrap the total, so both rules have to give 0 here.
    const auto none = yhRamView({16, 0, 0, 0}, minusOne);  // no blocks: no division
    EXPECT_EQ(none.total, 0u);
    EXPECT_EQ(none.usedPercent, 0);
    EXPECT_TRUE(none.keepPeak);
  }
}

TEST(YhBoardCodec, BoardRotationPerSetOfOpenDialogs) {
  // Feeds each returned step into the next call, as a timer would, and collects the port asked on
  // every tick.
  auto run = [](const std::array<bool, 4>& open, int ticks) {
    std::vector<std::uint16_t> ports;
    std::uint8_t step = 0;
    for (int i = 0; i < ticks; ++i) {
      const auto r = yhPollStep(step, open);
      ports.push_back(r.port);
      step = r.next;
    }
    return ports;
  };
  using P = std::vector<std::uint16_t>;
  EXPECT_EQ(run({false, false, false, false}, 3), (P{0x2210, 0x2210, 0x2210}));
  EXPECT_EQ(run({false, true, false, false}, 5), (P{0x2210, 0x2214, 0x2210, 0x2214, 0x2210}));
  EXPECT_EQ(run({true, true, true, true}, 7), (P{0x2210, 0x2212, 0x2214, 0x2216, 0x2218, 0x2210, 0x2212}));
  // The state port opens each round, and a closed dialog costs no tick: 0x2218 follows 0x2212
  // directly.
  EXPECT_EQ(run({true, false, false, true}, 5), (P{0x2210, 0x2212, 0x2218, 0x2210, 0x2212}));
}

// Unlike the board's rotation, a collapsed group here uses up its tick without a port, so six
// ticks ask the one expanded group twice.
TEST(WyUnitCodec, RotationAskesExpandedGroupsOnly) {
  std::uint8_t step = 0;
  std::vector<std::uint16_t> asked;
  const std::array<bool, 3> memOnly{false, true, false};
  for (int i = 0; i < 6; ++i) {
    const auto r = wyPollStep(step, memOnly);
    step = r.step;
    if (r.port) asked.push_back(*r.port);
  }
  EXPECT_EQ(asked, (std::vector<std::uint16_t>{0x2118, 0x2118}));
  // The step carries on from the loop above, so collapsing the groups in mid-rotation is covered
  // too.
  for (int i = 0; i < 6; ++i) {
    const auto r = wyPollStep(step, {false, false, false});
    step = r.step;
    EXPECT_FALSE(r.port);
  }
}

TEST(WyUnitCodec, RepliesByPortAndTag) {
  std::vector<std::uint8_t> rs(20, 0);
  rs[0] = 4;
  rs[16] = 0x3;
  // This block has no tag: byte 0 is already the status, and 4 lets the two mask bits be counted.
  const auto a = wyParseReply(kWyRs485Port, rs);
  ASSERT_TRUE(a.rs485);
  EXPECT_EQ(yhActiveStationsText(*a.rs485), "2");
  const std::vector<std::uint8_t> ram{10, 16, 0, 101, 0, 50, 0, 25, 0};
  // Byte 0 is the tag 10; the four 16-bit figures after it are the block of the RAM test above,
  // hence the same peak of 1200.
  const auto b = wyParseReply(kWyRamPort, ram);
  ASSERT_TRUE(b.ram);
  EXPECT_EQ(yhRamView(*b.ram, true).peakUsed, 1200u);
  std::vector<std::uint8_t> ppp(14, 0);
  ppp[0] = 12;
  ppp[1] = 9;
  ppp[2] = 7;
  // Tag 12 shifts the fields by one byte: the state is at byte 1 and the received count starts at
  // byte 2.
  const auto c = wyParseReply(kWyPppPort, ppp);
  ASSERT_TRUE(c.ppp);
  EXPECT_EQ(yhPppStateText(c.ppp->state), "Активно");
  EXPECT_EQ(c.ppp->received, 7u);
  // Short replies: still from the unit, nothing stored.
  for (const auto& r : {std::vector<std::uint8_t>(ram.begin(), ram.end() - 1),
                        std::vector<std::uint8_t>(ppp.begin(), ppp.end() - 1), std::vector<std::uint8_t>{}}) {
    // The empty reply has no tag to read, so the length must be checked before byte 0 is.
    const auto d = wyParseReply(kWyPppPort, r);
    EXPECT_TRUE(d.fromUnit);
    EXPECT_FALSE(d.ram || d.ppp || d.rs485);
  }
  EXPECT_FALSE(wyParseReply(kWyRs485Port, std::vector<std::uint8_t>(19, 0)).rs485);
}

}  // namespace
