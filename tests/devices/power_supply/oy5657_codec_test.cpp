// The ЮД-56/57 codec, view and poll without a window: the record's big-endian fields, the state text and
// colours, the smoothed fans, the RAM figures (every block counted, a total of 0 showing 100 %), the statistics
// rotation per set of open dialogs, and replies shorter than their layout dropped.
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>
#include <vector>

#include "common/ByteReader.h"
#include "devices/power_feed/feed_codec.h"
#include "devices/power_supply/oy5657_codec.h"
#include "devices/power_supply/oy5657_poll.h"

using namespace devices::supply;

namespace {

using Bytes = std::vector<std::uint8_t>;
const common::Addr4 kOyAddr{1, 1, 7, 4};

Bytes oyStatus(std::uint32_t alarm, std::uint32_t fan1 = 300, std::uint16_t calibration = 0x0F) {
  Bytes b(62, 0);
  b[1] = 0x14;
  std::uint8_t* r = &b[4];
  const float v[] = {53.3f, 221.0f, 3.5f, -1.3f, 2.2f, 34.5f, 120.5f};
  for (int i = 0; i < 7; ++i) devices::feed::storeF32Be(&r[4 * i], v[i]);
  common::storeU32Be(&r[28], fan1);
  common::storeU32Be(&r[32], 600);
  common::storeU32Be(&r[36], 0);
  common::storeU32Be(&r[40], alarm);
  common::storeU16Be(&r[44], calibration);
  common::storeU16Be(&r[48], 0x1234);
  common::storeU16Be(&r[50], 0xABCD);
  return b;
}

TEST(Oy5657Codec, RecordViewAndAlarmTable) {
  const auto r = decodeOy5657Record(SupplySpan(oyStatus(0)).subspan(4));
  ASSERT_TRUE(r);
  EXPECT_FLOAT_EQ(r->battery, 53.3f);
  EXPECT_FLOAT_EQ(r->charge, -1.3f);
  EXPECT_EQ(r->rawMains, 0x1234);
  EXPECT_EQ(r->rawBattery, 0xABCD);
  Oy5657Fans fans;
  const Oy5657View v = buildOy5657View(r, true, fans.next(r->fans));
  EXPECT_EQ(v.mains, "   221");
  EXPECT_EQ(v.battery, "  53.3");
  EXPECT_EQ(v.charge, "  -1.3");
  EXPECT_EQ(v.fans[0], "   100");
  EXPECT_EQ(v.fans[1], "    50");
  EXPECT_EQ(v.fans[2], "     0");  // a count of 0
  EXPECT_EQ(v.offset, "120.5");
  EXPECT_EQ(v.state, "Работа");
  for (bool u : v.uncalibrated) EXPECT_FALSE(u);

  struct Case {
    std::uint32_t alarm;
    const char* state;
    Oy5657Colour battery, mains, fan3;
  } cases[] = {
      {0x00000200, "Работа", Oy5657Colour::ButtonText, Oy5657Colour::ButtonText, Oy5657Colour::WindowText},  // bit 9
      {0x00000800, "Работа", Oy5657Colour::ButtonText, Oy5657Colour::ButtonText, Oy5657Colour::WindowText},  // bit 11
      {0x00000001, "Авария", Oy5657Colour::Red, Oy5657Colour::ButtonText, Oy5657Colour::WindowText},
      {0x80000000, "Авария", Oy5657Colour::ButtonText, Oy5657Colour::ButtonText, Oy5657Colour::WindowText},
      {0x00000003, "Авария", Oy5657Colour::Red, Oy5657Colour::ButtonText, Oy5657Colour::WindowText},
      {0x00000002, "Предупреждение", Oy5657Colour::DarkYellow, Oy5657Colour::ButtonText, Oy5657Colour::WindowText},
      {0x00000018, "Предупреждение", Oy5657Colour::ButtonText, Oy5657Colour::Red, Oy5657Colour::WindowText},
      {0x00000020, "Предупреждение", Oy5657Colour::ButtonText, Oy5657Colour::DarkYellow, Oy5657Colour::WindowText},
      {0x00000100, "Предупреждение", Oy5657Colour::ButtonText, Oy5657Colour::ButtonText, Oy5657Colour::Red},
      {0x00001000, "Предупреждение", Oy5657Colour::ButtonText, Oy5657Colour::ButtonText, Oy5657Colour::WindowText},
  };
  for (const Case& c : cases) {
    const Oy5657View a = buildOy5657View(decodeOy5657Record(SupplySpan(oyStatus(c.alarm)).subspan(4)), true, {});
    EXPECT_EQ(a.state, c.state) << std::hex << c.alarm;
    EXPECT_EQ(a.batteryColour, c.battery) << std::hex << c.alarm;
    EXPECT_EQ(a.mainsColour, c.mains) << std::hex << c.alarm;
    EXPECT_EQ(a.fanColours[2], c.fan3) << std::hex << c.alarm;
  }
  // Calibration flags 2 and 3 both set hide the three current labels; without the table all are hidden.
  const Oy5657View c = buildOy5657View(decodeOy5657Record(SupplySpan(oyStatus(0, 300, 0x0C)).subspan(4)), true, {});
  EXPECT_EQ(c.uncalibrated, (std::array<bool, 5>{false, false, false, true, true}));
  const Oy5657View d = buildOy5657View(decodeOy5657Record(SupplySpan(oyStatus(0, 300, 0x04)).subspan(4)), true, {});
  EXPECT_EQ(d.uncalibrated, (std::array<bool, 5>{false, true, true, true, true}));
  const Oy5657View e = buildOy5657View(decodeOy5657Record(SupplySpan(oyStatus(0, 300, 0)).subspan(4)), false, {});
  EXPECT_EQ(e.uncalibrated, (std::array<bool, 5>{}));
  EXPECT_EQ(buildOy5657View(std::nullopt, true, {}).state, "...");
}

TEST(Oy5657Codec, FansSmoothFromTheirFirstStatus) {
  Oy5657Fans f;
  EXPECT_DOUBLE_EQ(f.next({300, 300, 300})[0], 100.0);  // the first status shows its raw speed
  EXPECT_DOUBLE_EQ(f.next({0, 300, 300})[0], 75.0);
  EXPECT_DOUBLE_EQ(f.next({0, 300, 300})[0], 56.25);
  EXPECT_DOUBLE_EQ(f.next({0, 300, 300})[0], 42.1875);
  f.restart();
  EXPECT_DOUBLE_EQ(f.next({0, 300, 300})[0], 0.0);
}

TEST(Oy5657Codec, StatisticsRecordsAndTexts) {
  const struct {
    Oy5657Ram ram;
    std::uint32_t total, free, used, peak;
    int usedPercent, peakPercent;
  } rams[] = {
      {{16, 101, 50, 25}, 1616, 800, 816, 1216, 50, 75},
      {{16, 0, 0, 0}, 0, 0, 0, 0, 100, 100},  // no division by a total of 0: both bars full
      // More free than it has and a fewest free above its blocks: all of it free, nothing used, no peak.
      {{256, 2, 255, 256}, 512, 512, 0, 0, 0, 0},
  };
  for (const auto& c : rams) {
    const auto v = oy5657RamView(c.ram);
    EXPECT_EQ(std::tuple(v.total, v.free, v.used, v.peakUsed, v.usedPercent, v.peakPercent),
              std::tuple(c.total, c.free, c.used, c.peak, c.usedPercent, c.peakPercent))
        << c.ram.size << " " << c.ram.blocks;
  }
  EXPECT_STREQ(oy5657PppStateText(3), "Открыто");
  EXPECT_STREQ(oy5657PppStateText(2), "Закрыто");
  EXPECT_STREQ(oy5657PppStateText(9), "Закрыто");  // the board's open state is not this unit's
  const Bytes rs{2, 5, 6, 0, 0, 0, 0, 9, 0, 0, 0, 8, 0, 0, 0, 7, 0xFF, 0xFF, 0xFF, 0xFF};
  const auto r = decodeOy5657Rs485(rs);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->received, 9u);
  EXPECT_EQ(r->sent, 8u);
  EXPECT_EQ(r->mask, 0xFFFFFFFFu);
  EXPECT_EQ(oy5657ModelCaption("Калибровка блока ", 2), "Калибровка блока ЮД-56");
  EXPECT_EQ(oy5657ModelCaption("Калибровка блока ", 4), "Калибровка блока ЮД-56/57");
  Oy5657Table t{};
  t[28] = 0x01;
  oy5657SetFiveAmps(t, true);
  EXPECT_EQ(t[28], 0x81);
  EXPECT_TRUE(oy5657FiveAmps(t));
  oy5657SetFiveAmps(t, false);
  EXPECT_EQ(t[28], 0x01);
  EXPECT_EQ(oy5657CorrectionCommand(0, t).size(), 34u);
}

// The rotation's requests over `ticks` ticks with the dialogs open as given.
std::string oyRotation(const std::array<bool, 3>& open, int ticks) {
  std::string out;
  std::uint8_t state = 0;
  for (int i = 0; i < ticks; ++i) {
    const auto s = oy5657Rotation(state, open);
    state = s.state;
    out += !s.op ? '-' : *s.op == kOy5657OpPpp ? 'P' : *s.op == kOy5657OpRs485 ? 'S' : 'R';
  }
  return out;
}

TEST(Oy5657Poll, RotationPerSetOfOpenDialogs) {
  EXPECT_EQ(oyRotation({true, true, true}, 7), "PSRPSRP");
  EXPECT_EQ(oyRotation({false, false, true}, 6), "R-R-R-");
  EXPECT_EQ(oyRotation({true, false, false}, 4), "PPPP");
  EXPECT_EQ(oyRotation({false, true, false}, 4), "S-S-");  // RAM closed: state 3 passes a tick
  EXPECT_EQ(oyRotation({true, false, true}, 6), "PRPRPR");
  EXPECT_EQ(oyRotation({false, false, false}, 3), "---");
}

TEST(Oy5657Poll, ShortRepliesAreDroppedAndTheLossComesAtThe32ndTick) {
  std::vector<Bytes> sent;
  Oy5657Poll p([&](std::uint16_t, std::span<const std::uint8_t> b) { sent.emplace_back(b.begin(), b.end()); });
  p.setAddress(kOyAddr);
  p.show({});
  struct Short {
    std::uint8_t op;
    std::size_t need;
  } shorts[] = {{0x14, 62}, {0x70, 60}, {0x60, 32}, {0x71, 26}, {0x01, 8}, {0x80, 16}, {0x82, 22}, {0x84, 10}};
  for (const Short& s : shorts) {
    Bytes b(s.need - 1, 0);
    b[1] = s.op;
    EXPECT_EQ(p.onReply(kOy5657Port, kOyAddr.data(), b), devices::feed::FeedReply::None) << int(s.op);
    b.push_back(0);
    if (s.op == 0x14) b = oyStatus(0);
    EXPECT_NE(p.onReply(kOy5657Port, kOyAddr.data(), b), devices::feed::FeedReply::None) << int(s.op);
  }
  EXPECT_TRUE(p.tableHeld);
  EXPECT_EQ(p.regulatorState, 1u);
  EXPECT_EQ(p.statData, (std::array<bool, 3>{true, true, true}));
  // From another address nothing is taken.
  const common::Addr4 other{1, 1, 7, 5};
  Bytes t(32, 0);
  t[1] = 0x60;
  t[2] = 0xEE;
  EXPECT_EQ(p.onReply(kOy5657Port, other.data(), t), devices::feed::FeedReply::None);
  EXPECT_NE(p.table[0], 0xEE);
  // A status lost at the 32nd tick after it: the table is forgotten on the tick after.
  ASSERT_EQ(p.onReply(kOy5657Port, kOyAddr.data(), oyStatus(0)), devices::feed::FeedReply::Status);
  int lostAt = 0;
  for (int i = 1; i <= 40 && !lostAt; ++i)
    if (p.tick({})) lostAt = i;
  EXPECT_EQ(lostAt, 32);
  EXPECT_TRUE(p.tableHeld);
  sent.clear();
  p.tick({true, true, true});
  EXPECT_FALSE(p.tableHeld);
  for (const Bytes& b : sent) EXPECT_NE(b[1], kOy5657OpPpp);  // no statistics without a status
}

}  // namespace
