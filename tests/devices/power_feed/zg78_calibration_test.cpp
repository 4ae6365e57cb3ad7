// The ЗГ-78 calibration machines: readings and ranges, the warm-up limit, the five-tick means, the points and
// set points sent, the 32-bit code sum and the end of the calibration.
#include <gtest/gtest.h>

#include <vector>

#include "common/ByteReader.h"
#include "devices/power_feed/zg78_calibration.h"

using namespace devices::feed;

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Zg78CalRig {
  std::vector<Bytes> sent;
  Zg78Poll poll{[this](std::uint16_t, std::span<const std::uint8_t> b) { sent.emplace_back(b.begin(), b.end()); }};
  Zg78Calibration cal;
  Zg78Waiting wait;
  Zg78CalRig() {
    poll.status = Zg78Status{};
    cal.show(poll);
  }
  Zg78Waiting::Outcome tickWith(std::uint32_t state, std::uint16_t code) {
    poll.calibrationState = state;
    poll.status->record.adcLoad = poll.status->record.adcPositive = poll.status->record.adcNegative = code;
    return wait.tick(cal, poll);
  }
};

TEST(Zg78CalibrationRules, ReadingsAndRanges) {
  Zg78CalRig rig;
  struct Case {
    std::uint8_t workPoint;
    const char* text;
    bool accepted;
    const char* refusal;
  } cases[] = {
      {0, "45", true, ""},
      {0, "65", true, ""},
      {0, "44.9", false, "Ток должен быть в диапазоне 45..65 mA"},
      {0, "65.1", false, "Ток должен быть в диапазоне 45..65 mA"},
      {1, "abc", false, "Введено неверное значение тока нагрузки"},
      {3, "200", true, ""},  // work-point code 3 takes the 200 mA range
  };
  for (const auto& c : cases) {
    rig.cal.workPoint = c.workPoint;
    const auto r = rig.cal.takeLoad(c.text);
    EXPECT_EQ(!r, c.accepted) << c.text;
    if (r) EXPECT_EQ(r->text, c.refusal);
  }
  EXPECT_EQ(rig.cal.takeWire("250abc", true)->text, "Введено неверное значение напряжения ЗГ+");  // not cut to 250
  EXPECT_EQ(rig.cal.S, 5u);
  EXPECT_FALSE(rig.cal.takeWire("250,5", true));
  EXPECT_EQ(rig.cal.reference, 250.5f);
  EXPECT_EQ(rig.cal.S, 7u);
  EXPECT_EQ(rig.cal.takeWire("276", false)->text, "Напряжение ЗГ- должно быть в диапазоне 225..275 В");
  EXPECT_EQ(Zg78Calibration::endCommand(), (Bytes{0, 0x50, 0x0C, 0}));
}

TEST(Zg78CalibrationRules, WarmUpSettleAndMeanOfTheSamplesInState) {
  Zg78CalRig rig;
  rig.cal.S = 1;
  rig.wait.show();
  rig.poll.warmUpMs = 12500;
  EXPECT_EQ(rig.tickWith(1, 0), Zg78Waiting::Outcome::Running);
  EXPECT_EQ(rig.wait.limit, 12u);
  for (int t = 0; t < 20; ++t) EXPECT_EQ(rig.tickWith(1, 0), Zg78Waiting::Outcome::Running);  // no time-out
  rig.poll.warmUpMs = 0;
  rig.tickWith(1, 0);
  EXPECT_EQ(rig.cal.S, 2u);
  int settle = 0;  // 30 s of settling, counted from the tick that began it
  while (rig.cal.S == 2 && settle < 40) {
    rig.tickWith(2, 0);
    ++settle;
  }
  EXPECT_EQ(settle, 30);
  ASSERT_EQ(rig.cal.S, 3u);
  // The zero point samples on the four ticks after the settling one; only those in state 3 count.
  rig.tickWith(3, 100);
  rig.tickWith(1, 900);
  rig.tickWith(3, 103);
  rig.tickWith(2, 900);
  rig.sent.clear();
  EXPECT_EQ(rig.tickWith(3, 0), Zg78Waiting::Outcome::Ok);
  EXPECT_EQ(common::loadU16Be(&rig.poll.table[0]), 101);
  ASSERT_EQ(rig.sent.size(), 3u);
  EXPECT_EQ(rig.sent[0].size(), 34u);
  EXPECT_EQ((Bytes{rig.sent[0][0], rig.sent[0][1], rig.sent[0][2]}), (Bytes{0, 0x40, 0}));
  EXPECT_EQ(rig.poll.pending, 1u);
  EXPECT_EQ(rig.wait.memo, (std::vector<std::string>{"Коррекция '0' тока нагрузки ...", "Код АЦП 101"}));
  EXPECT_EQ(rig.cal.S, 4u);
  // The load-current point: two of its five ticks in state 5 are averaged, the reference goes with them.
  ASSERT_FALSE(rig.cal.takeLoad("55"));
  rig.wait.show();
  const std::pair<std::uint32_t, std::uint16_t> ticks[] = {{5, 6000}, {4, 1}, {4, 1}, {5, 6003}, {4, 1}};
  for (const auto& [st, code] : ticks) rig.tickWith(st, code);
  rig.sent.clear();
  EXPECT_EQ(rig.tickWith(5, 0), Zg78Waiting::Outcome::Ok);
  EXPECT_EQ(common::loadU16Be(&rig.poll.table[2]), 6001);  // 6001.5 truncated
  EXPECT_EQ(loadF32Be(&rig.poll.table[4]), 55.0f);
  EXPECT_EQ(rig.sent.size(), 3u);
  EXPECT_EQ(rig.wait.memo.back(), "Код АЦП 6001, рабочая точка   55.0 mA");
  // A stage without a sample fails.
  rig.cal.S = 5;
  rig.wait.show();
  for (int t = 0; t < 5; ++t) rig.tickWith(2, 0);
  EXPECT_EQ(rig.tickWith(2, 0), Zg78Waiting::Outcome::Failure);
}

TEST(Zg78CalibrationRules, SetPointsTheirBytesAndTheEnd) {
  struct Case {
    std::uint16_t pos, neg;
    bool sent;
    std::uint16_t first;
  } cases[] = {
      {25000, 24800, true, 24900},  // k = 49800 / 500 = 99.6
      {30000, 40000, false, 0},     // 70000 in 32 bits: 500 x 140 exceeds 65535
  };
  for (const auto& c : cases) {
    Zg78CalRig rig;
    common::storeU16Be(&rig.poll.table[16], c.pos);
    storeF32Be(&rig.poll.table[18], 250.0f);
    common::storeU16Be(&rig.poll.table[22], c.neg);
    storeF32Be(&rig.poll.table[24], 250.0f);
    rig.cal.S = 10;
    rig.wait.show();
    const auto out = rig.wait.tick(rig.cal, rig.poll);
    EXPECT_EQ(out, c.sent ? Zg78Waiting::Outcome::Running : Zg78Waiting::Outcome::Failure) << c.pos;
    EXPECT_EQ(rig.sent.size(), c.sent ? 3u : 0u) << c.pos;
    if (!c.sent) continue;
    const Bytes& b = rig.sent[0];
    ASSERT_EQ(b.size(), 10u);
    EXPECT_EQ((Bytes{b[0], b[1], b[2], b[3]}), (Bytes{0, 0x41, 0x08, 0}));
    EXPECT_EQ(common::loadU16Be(&b[4]), c.first);
    EXPECT_EQ(common::loadU16Be(&b[6]), 49800);
    EXPECT_EQ(common::loadU16Be(&b[8]), 59760);
    EXPECT_EQ(rig.poll.pending & 0x10, 0x10u);
    // The acknowledgement moves the dialog to the end; the board's state 12 completes it.
    rig.poll.onReply(kZg78Port, nullptr, Bytes{0, 0x41});  // from nobody: ignored
    rig.poll.pending = 0x1000;
    EXPECT_EQ(rig.cal.takeAcknowledgements(rig.poll), (std::vector<std::string>{"Запись уставок завершена."}));
    EXPECT_EQ(rig.cal.S, 12u);
    EXPECT_EQ(rig.tickWith(11, 0), Zg78Waiting::Outcome::Running);
    EXPECT_EQ(rig.tickWith(12, 0), Zg78Waiting::Outcome::Ok);
    EXPECT_EQ(rig.wait.memo, (std::vector<std::string>{"Калибровка успешно завершена."}));
  }
}

}  // namespace
