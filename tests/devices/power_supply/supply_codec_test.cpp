// The power supplies' codecs, view state, poll and calibration engines, without a window.
#include <gtest/gtest.h>

#include <vector>

#include "common/ByteReader.h"
#include "devices/power_supply/supply_codec.h"
#include "devices/power_supply/supply_poll.h"
#include "devices/power_supply/supply_tune.h"

using namespace devices::supply;

namespace {

using Bytes = std::vector<std::uint8_t>;
const common::Addr4 kSupplyAddr{1, 1, 7, 3};

// A ЮД-55 status whose table makes the battery count/500 V, the mains count/100 V, the currents
// (count - 1000) / 2000 A.
Bytes oy55Status(std::uint16_t battery, std::uint16_t mains, std::uint8_t poll = 0) {
  // 46 bytes is the shortest status the decoder takes; the test below cuts one byte off and
  // expects a refusal.
  Bytes b(46, 0);
  b[1] = 0x14;
  // A nonzero poll flag makes the next tick of the poll send one more status request; with 0 the
  // ticks stay silent.
  b[2] = poll;
  b[3] = 0x05;
  // Load count 2000 and charge count 1500 go through the table below: (2000 - 1000) / (3000 -
  // 1000) * 1.0 = 0.5 A and (1500 - 1000) / 2000 = 0.25 A, so the total is 0.75 A.
  common::storeU16Le(&b[4], 2000);
  common::storeU16Le(&b[6], 1500);
  common::storeU16Le(&b[8], battery);
  common::storeU16Le(&b[10], mains);
  // The calibration table fills 28 bytes: two current entries of 8 bytes (zero count, reference
  // count, reference value), then two voltage entries of 6 bytes (reference count, reference
  // value). It ends exactly at byte 40, where the next field starts, so widening an entry would
  // overwrite that field.
  std::uint8_t* t = &b[12];
  common::storeU16Le(&t[0], 1000);
  common::storeU16Le(&t[2], 3000);
  storeF32Le(&t[4], 1.0f);
  common::storeU16Le(&t[8], 1000);
  common::storeU16Le(&t[10], 3000);
  storeF32Le(&t[12], 1.0f);
  // 25000 counts stand for 50 V, which is 500 counts a volt; the mains pair below gives 22000 /
  // 220 = 100 counts a volt.
  common::storeU16Le(&t[16], 25000);
  storeF32Le(&t[18], 50.0f);
  common::storeU16Le(&t[22], 22000);
  storeF32Le(&t[24], 220.0f);
  common::storeU16Le(&b[40], 612);
  common::storeU32Le(&b[42], 7);
  return b;
}

TEST(SupplyCodecValues, Oy55DerivedValuesAndStateText) {
  const auto s = decodeOy55Status(oy55Status(25000, 22000));
  ASSERT_TRUE(s);
  EXPECT_FLOAT_EQ(s->load, 0.5f);
  EXPECT_FLOAT_EQ(s->charge, 0.25f);
  EXPECT_FLOAT_EQ(s->battery, 50.0f);
  EXPECT_FLOAT_EQ(s->total, 0.75f);
  EXPECT_EQ(s->restarts, 7u);
  // Zero count and reference count are equal here, so the span is 0; the result has to be 0
  // instead of a division by zero. The voltage formula gets the same check with a reference count
  // of 0.
  EXPECT_EQ(supplyCurrent(900, 1000, 1000, 1.0f), 0.0f);
  EXPECT_EQ(supplyVoltage(900, 0, 50.0f), 0.0f);
  // A count below the zero point gives a negative current and is not clamped: (500 - 1000) / 2000
  // = -0.25 A.
  EXPECT_FLOAT_EQ(supplyCurrent(500, 1000, 3000, 1.0f), -0.25f);
  struct Case {
    std::uint16_t battery, mains;  // counts: battery 500 a volt, mains 100 a volt
    const char* state;
  } cases[] = {
      {22950, 22000, "Авария"},      // 45.9 V
      {23000, 22000, ""},            // 46.0 V: no alarm, the text stays
      {23500, 22000, ""},            // 47.0 V: not yet "Работа"
      {23550, 22000, "Работа"},      // 47.1 V
      {23550, 14900, "Предавария"},  // 149 V
      {23550, 15000, "Работа"},      // 150.0 V is in range
      {23550, 29000, "Работа"},      // 290.0 V is in range
      {23550, 29100, "Предавария"},
  };
  // Each row sits on or just beside a limit. The alarm needs less than 46.0 V and the working text
  // more than 47.0 V, while 150 V and 290 V themselves still count as good mains. Between the two
  // battery limits the view returns an empty text.
  for (const auto& c : cases) {
    const auto v = buildOy55View(decodeOy55Status(oy55Status(c.battery, c.mains)), true, "P", kSupplyAddr);
    EXPECT_EQ(v.state, c.state) << c.battery << " " << c.mains;
  }
  const auto v = buildOy55View(std::nullopt, false, "P", kSupplyAddr);
  EXPECT_EQ(v.state, "...");
  EXPECT_EQ(v.caption, "Установление связи с блоком ЮД-55...");
  Bytes shortStatus = oy55Status(1, 1);
  shortStatus.resize(45);
  EXPECT_FALSE(decodeOy55Status(shortStatus).has_value());
  // Five and seven bytes are both too short for an identification; the complete one used in the
  // link test has eight.
  EXPECT_FALSE(decodeSupplyIdent(Bytes{0, 1, 0, 1, 0}).has_value());
  EXPECT_FALSE(decodeSupplyIdent(Bytes{0, 1, 0, 23, 3, 0, 5}).has_value());
}

TEST(SupplyCodecValues, Uw36FlagsAndShortReplies) {
  Bytes b(24, 0);
  b[1] = 0x14;
  common::storeU16Le(&b[2], 25000);
  b[8] = 0x80;
  b[9] = 0x01;
  common::storeU16Le(&b[10], 25000);
  storeF32Le(&b[12], 50.0f);
  // The voltage entry at byte 10 is filled, so 25000 / 25000 * 50.0 gives 50.0, padded to eight
  // characters. The current entry after it stays zero, which is why only the current is reported
  // as uncalibrated.
  const auto v = buildUw36View(decodeUw36Status(b), true, "U", kSupplyAddr);
  EXPECT_EQ(v.alarm, "АВАРИЯ");
  EXPECT_TRUE(v.alarmRed);
  EXPECT_EQ(v.cassette, "ВЫКЛЮЧЕНО");
  EXPECT_EQ(v.vent, "ВЫКЛЮЧЕНЫ");
  EXPECT_FALSE(v.ventEnabled);
  EXPECT_EQ(v.voltage, "    50.0");
  EXPECT_FALSE(v.voltageUncalibrated);
  EXPECT_TRUE(v.currentUncalibrated);
  EXPECT_EQ(v.caption, "Плата УШ-36 [U], адрес: [1.1.7.3]");
  b.resize(23);
  EXPECT_FALSE(decodeUw36Status(b).has_value());
}

template <class Poll>
struct SupplyRig {
  // Declared before the poll on purpose: members are built in order and destroyed in reverse, so
  // the vector outlives the callback that writes to it.
  std::vector<Bytes> sent;
  // The bytes are copied because a span only views the sender's buffer. The lambda holds this, so
  // a copied or moved rig would still record into the old object.
  Poll poll{[this](std::uint16_t, std::span<const std::uint8_t> b) { sent.emplace_back(b.begin(), b.end()); }};
  SupplyRig() { poll.setAddress(kSupplyAddr); }
};

TEST(SupplyPollLink, PollFlagLossAndAcknowledgements) {
  SupplyRig<Oy55Poll> rig;
  rig.poll.show();
  EXPECT_EQ(rig.sent, (std::vector<Bytes>{{0, 0x14, 0, 0, 0, 0}, {0, 1}}));
  // Differs from the rig's address in the last byte only; the otherwise valid status must not be
  // taken.
  const common::Addr4 other{1, 1, 7, 4};
  EXPECT_EQ(rig.poll.onReply(kOy55Port, other.data(), oy55Status(25000, 22000)), FeedReply::None);
  // The words come after the reply's 00 01: type high byte first, hardware and software low byte first.
  EXPECT_EQ(rig.poll.onReply(kOy55Port, kSupplyAddr.data(), Bytes{0, 1, 0, 23, 0x11, 0x22, 0x33, 0x44}),
            FeedReply::Ident);
  EXPECT_EQ(rig.poll.ident.type, 23);
  EXPECT_EQ(rig.poll.ident.hardware, 0x2211);
  EXPECT_EQ(rig.poll.ident.software, 0x4433);
  EXPECT_EQ(rig.poll.onReply(kOy55Port, kSupplyAddr.data(), oy55Status(25000, 22000, 1)), FeedReply::Status);
  // Requests recorded so far are dropped, so that the size checked next counts this tick alone.
  rig.sent.clear();
  rig.poll.tick();
  EXPECT_EQ(rig.sent.size(), 1u);  // the flag asks again
  rig.poll.onReply(kOy55Port, kSupplyAddr.data(), oy55Status(25000, 22000, 0));
  rig.sent.clear();
  // Stays 0 if no tick reports a loss within ten; the loop ends at the first one that does, the
  // seventh after the last status.
  int lostAt = 0;
  for (int t = 1; t <= 10 && !lostAt; ++t)
    if (rig.poll.tick()) lostAt = t;
  EXPECT_EQ(lostAt, 7);
  EXPECT_EQ(rig.sent.size(), 0u);
  EXPECT_TRUE(rig.poll.link.identHeld);  // the ЮД-55 keeps its identification
  // 0x40 moves every pending bit 0-6, bit 6 included; 0x41 only bit 6.
  rig.poll.pending = 0x45;
  rig.poll.onReply(kOy55Port, kSupplyAddr.data(), Bytes{0, 0x40});
  EXPECT_EQ(rig.poll.pending, 0x4500);
  rig.poll.pending = 0x41;
  rig.poll.onReply(kOy55Port, kSupplyAddr.data(), Bytes{0, 0x41});
  EXPECT_EQ(rig.poll.pending, 0x4001);
  // The УШ-36 forgets its identification with the status.
  SupplyRig<Uw36Poll> uw;
  uw.poll.show();
  // Identification and status both arrive first, so that the seven silent ticks below have a held
  // identification to drop.
  uw.poll.onReply(kUw36Port, kSupplyAddr.data(), Bytes{0, 1, 0, 0, 0, 0, 0, 0});
  Bytes st(24, 0);
  st[1] = 0x14;
  uw.poll.onReply(kUw36Port, kSupplyAddr.data(), st);
  for (int t = 0; t < 7; ++t) uw.poll.tick();
  EXPECT_FALSE(uw.poll.link.identHeld);
}

TEST(SupplyTuneEngine, Oy55ReadingsCoefficientsAndSetPoints) {
  Oy55Tune tune;
  std::uint16_t pending = 0;
  const auto st = *decodeOy55Status(oy55Status(25000, 22000));
  struct Case {
    Oy55Row row;
    const char* text;
    bool refused, warning;
  } cases[] = {
      {Oy55Row::Battery, "45", false, false},   {Oy55Row::Battery, "60", false, false},
      {Oy55Row::Battery, "44.9", true, true},   {Oy55Row::Battery, "abc", true, false},
      {Oy55Row::Battery, "50abc", true, false},
      {Oy55Row::Battery, "52,4", false, false}, {Oy55Row::Battery, "inf", true, false}, {Oy55Row::Mains, "150", false, false},
      {Oy55Row::Mains, "290", false, false},    {Oy55Row::Load, "0.01", false, false},
      {Oy55Row::Load, "1.0", false, false},     {Oy55Row::Charge, "1.01", true, true},
  };
  // A refused entry never yields a command. The warning separates the two kinds of refusal: a
  // number outside the range (44.9, 1.01) warns, text that is not a finite number (abc, 50abc,
  // inf) does not. A decimal comma is accepted.
  for (const auto& c : cases) {
    const auto r = tune.correct(c.row, c.text, st, pending);
    EXPECT_EQ(r.refused, c.refused) << c.text;
    EXPECT_EQ(r.warning, c.warning) << c.text;
    EXPECT_EQ(r.command.empty(), c.refused) << c.text;
  }
  tune.show(pending);
  auto r = tune.correct(Oy55Row::Battery, "50", st, pending);
  ASSERT_EQ(r.command.size(), 32u);
  EXPECT_EQ(r.command[2], 0x01);
  // The command is a 4-byte header and the same 28-byte table as in the status, so offset 16 is
  // the battery reference count. It takes the raw count of the status, and 25000 / 50 gives the
  // coefficient 500.
  EXPECT_EQ(common::loadU16Le(&r.command[4 + 16]), 25000);
  EXPECT_EQ(pending, 0x01);
  EXPECT_EQ(tune.batteryCoefficient, 500.0f);
  tune.correct(Oy55Row::Mains, "220", st, pending);
  // A correction replaces the pending bits with its own: the battery's 0x01 is gone once the mains
  // sets 0x02.
  EXPECT_EQ(pending, 0x02);
  EXPECT_EQ(tune.mainsCoefficient, 100.0f);
  // One 0x40 for the four channels at once (the window moves the bits); the set points go once.
  pending = 0x0B00 | 0x2000 | 0x0100;
  auto t = tune.tick(pending);
  ASSERT_TRUE(t.setPoints);
  EXPECT_EQ(pending, 0x40);
  const Bytes& sp = *t.setPoints;
  ASSERT_EQ(sp.size(), 22u);
  EXPECT_EQ(sp[1], 0x41);
  EXPECT_FLOAT_EQ(loadF32Le(&sp[4]), 1.2f);
  // Volts times the coefficients above: 54.6 V * 500 = 27300 and 46 V * 500 = 23000, then 220, 290
  // and 150 V * 100. The 46, 150 and 290 V limits are those the state text uses.
  EXPECT_EQ(common::loadU16Le(&sp[8]), 27300);
  EXPECT_EQ(common::loadU16Le(&sp[10]), 23000);
  EXPECT_EQ(common::loadU16Le(&sp[16]), 22000);
  EXPECT_EQ(common::loadU16Le(&sp[18]), 29000);
  EXPECT_EQ(common::loadU16Le(&sp[20]), 15000);
  EXPECT_FALSE(tune.tick(pending).setPoints);
  // A zero row does not make set points due; a new battery correction does, with its coefficient.
  tune.correct(Oy55Row::LoadZero, "", st, pending);
  EXPECT_FALSE(tune.tick(pending).setPoints);
  tune.correct(Oy55Row::Battery, "40000abc", st, pending);  // refused: out of range
  tune.correct(Oy55Row::Battery, "55", st, pending);
  const auto again = tune.tick(pending);
  ASSERT_TRUE(again.setPoints);
  // The new coefficient is 25000 / 55 = 454.5 counts a volt, so 46 V becomes 20909 after
  // truncation. No acknowledgement is fed in between; the correction alone makes the set points
  // due.
  EXPECT_EQ(common::loadU16Le(&(*again.setPoints)[10]), std::uint16_t(46.0 * (25000.0f / 55.0f)));
}

TEST(SupplyTuneEngine, Uw36SetPointsRightAfterTheVoltage) {
  Uw36Tune tune;
  std::uint8_t pending = 0;
  Uw36Status st;
  st.rawVoltage = 25000;
  st.rawCurrent = 1234;
  const auto c = tune.correct(Uw36Button::Voltage, "50", st, pending);
  ASSERT_TRUE(c.setPoints);
  const Bytes& b = *c.setPoints;
  ASSERT_EQ(b.size(), 16u);
  EXPECT_EQ((Bytes{b[0], b[1], b[2], b[3]}), (Bytes{0, 0x41, 0x01, 0}));
  // At 25000 / 50 = 500 counts a volt these are 44, 52, 50.2, 52.2, 47 and 46 V.
  const std::uint16_t expected[] = {22000, 26000, 25100, 26100, 23500, 23000};
  for (std::size_t k = 0; k < 6; ++k) EXPECT_EQ(common::loadU16Le(&b[4 + 2 * k]), expected[k]) << k;
  EXPECT_EQ(pending, 0x09);
  const auto zero = tune.correct(Uw36Button::CurrentZero, "", st, pending);
  ASSERT_EQ(zero.correction.command.size(), 18u);
  EXPECT_EQ(zero.correction.command[2], 0x00);
  // The zero row takes no text: the raw current 1234 becomes the zero count. The reference count
  // after it is still 0, since no current has been corrected yet.
  EXPECT_EQ(common::loadU16Le(&zero.correction.command[4 + 6]), 1234);
  EXPECT_EQ(common::loadU16Le(&zero.correction.command[4 + 8]), 0);
  EXPECT_FALSE(tune.correct(Uw36Button::Current, "0.01", st, pending).correction.refused);
  pending = 0x20;
  // Starts false so that the check below proves the tick set it, along with returning the finished
  // message.
  bool zeroDone = false;
  EXPECT_EQ(tune.tick(pending, zeroDone), (std::vector<std::string>{"Коррекция '0' заряда (разряда) батареи завершена."}));
  EXPECT_TRUE(zeroDone);
}

}  // namespace
