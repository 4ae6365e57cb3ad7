// The feed boards' codecs, view state and poll classes, without a window: status edges, the settings byte,
// the button enables, the poll flag, loss and hold, and short or foreign replies.
#include <gtest/gtest.h>

#include <vector>

#include "common/ByteReader.h"
#include "devices/power_feed/feed_codec.h"
#include "devices/power_feed/feed_poll.h"
#include "devices/power_feed/feed_view.h"

using namespace devices::feed;

namespace {

using Bytes = std::vector<std::uint8_t>;
// The two differ only in the last byte, so a reply from kFeedOther is turned away only if the
// whole address is compared.
const common::Addr4 kFeedAddr{1, 1, 200, 5}, kFeedOther{1, 1, 200, 6};

struct FeedSent {
  std::uint16_t port;
  Bytes bytes;
};

// A ЗГ-72 status: the five values raw, then bytes 10-12.
Bytes zg72Status(std::uint16_t pos, std::uint8_t b10, std::uint8_t b11, std::uint8_t b12) {
  // Thirteen bytes is the shortest reply that decodes; the short-reply table shows 12 refused. The
  // values are 16-bit, low byte first, unlike the ЗГ-78 record.
  Bytes r(13, 0);
  common::storeU16Le(&r[0], 1000);
  common::storeU16Le(&r[2], 300);
  common::storeU16Le(&r[4], pos);
  common::storeU16Le(&r[6], 150);
  common::storeU16Le(&r[8], 5);
  r[10] = b10;
  r[11] = b11;
  r[12] = b12;
  return r;
}

Bytes zg77Status(std::uint8_t b12, std::uint8_t b13, std::uint8_t b14, std::uint8_t mode) {
  Bytes r(16, 0);
  // Byte 1 carries the status code 0x14 and byte 0 must stay 0: a status with byte 0 set is
  // refused by the decoder and ignored by the poll class.
  r[1] = 0x14;
  common::storeU16Le(&r[2], 2000);
  common::storeU16Le(&r[6], 1000);
  r[12] = b12;
  r[13] = b13;
  r[14] = b14;
  r[15] = mode;
  return r;
}

Bytes zg78Status(std::uint8_t poll, std::uint8_t control, std::uint16_t mode, std::uint32_t alarm,
                 std::uint8_t alarmClass, std::uint16_t settings = 0x0300) {
  Bytes r(80, 0);
  r[1] = 0x14;
  r[2] = poll;
  r[3] = control;
  // The record begins after a 4-byte head and is high byte first. Its offset 75 is byte 79, the
  // last of the 80, so a reply one byte shorter loses the alarm class.
  std::uint8_t* rec = &r[4];
  storeF32Be(rec + 28, 100.0f);
  storeF32Be(rec + 36, 318.0f);
  common::storeU32Be(rec + 44, alarm);
  common::storeU16Be(rec + 48, settings);
  common::storeU16Be(rec + 50, 1234);
  // The value 777 is what the poll test later looks for in adcLoad, to prove that a fast status
  // did not overwrite it.
  common::storeU16Be(rec + 66, 777);
  common::storeU16Be(rec + 68, mode);
  rec[75] = alarmClass;
  return r;
}

// The reply less its last byte.
Bytes feedShortOf(Bytes b) {
  // Works on its own copy and needs a non-empty reply, since pop_back on an empty vector is
  // undefined.
  b.pop_back();
  return b;
}

TEST(FeedCodecEdges, WireVoltsAndShortReplies) {
  // The scale changes at 1000: a raw 1000 is 100.0 V in tenths, while 999 is taken as whole volts.
  EXPECT_EQ(decodeZg72Status(zg72Status(1000, 0, 0, 0x80))->positive, 100.0f);
  EXPECT_EQ(decodeZg72Status(zg72Status(999, 0, 0, 0x80))->positive, 999.0f);
  struct Case {
    const char* what;
    bool decoded;
  } cases[] = {
      {"zg72 ident 5", decodeZg72Ident(Bytes(5)).has_value()},
      {"zg72 status 12", decodeZg72Status(Bytes(12)).has_value()},
      {"family ident 7", decodeFeedFrameIdent(Bytes{0, 1, 0, 21, 0, 1, 0}).has_value()},
      {"zg77 status 15", decodeZg77Status(feedShortOf(zg77Status(0, 0, 0, 0))).has_value()},
      {"zg77 status byte 0", decodeZg77Status([] { auto b = zg77Status(0, 0, 0, 0); b[0] = 1; return b; }())
                                 .has_value()},
      {"zg78 status 79", decodeZg78Status(feedShortOf(zg78Status(0, 0, 3, 0, 0))).has_value()},
      {"zg78 step 7", decodeZg78Step(Bytes{0, 0x50, 1, 0, 0, 0, 0}).has_value()},
      {"zg78 table 31", decodeZg78Table([] { Bytes b(31); b[1] = 0x60; return b; }()).has_value()},
      {"zg78 regulator 25", decodeZg78Regulator([] { Bytes b(25); b[1] = 0x71; return b; }()).has_value()},
  };
  // The decoders already ran while the table was being built, so a row holds only the outcome and
  // its label, and each must be a refusal.
  for (const auto& c : cases) EXPECT_FALSE(c.decoded) << c.what;
  Zg78Record r;
  r.adcLoad = 5;
  // One byte short of the 78 that the poll test below uses for an accepted fast status.
  EXPECT_FALSE(takeZg78Fast([] { Bytes b(77); b[1] = 0x70; return b; }(), r));
  const auto id = decodeFeedFrameIdent(Bytes{0, 1, 0, 21, 0x01, 0x07, 0x10, 0x02});
  ASSERT_TRUE(id);
  EXPECT_EQ(id->type, 21);
  // Hardware and software versions are low byte first: 0x01, 0x07 gives 0x0701 and 0x10, 0x02
  // gives 0x0210.
  EXPECT_EQ(id->hardware, 0x0701);
  EXPECT_EQ(id->software, 0x0210);
}

TEST(FeedCodecEdges, SettingsBytePerInput) {
  struct Case {
    FeedSettingsInput in;
    // The low three bits are the list item plus 1, so item 2 gives 3 and item 6 gives 7, while
    // item 7 gives 8, which the mask turns into 0. Auto restart adds 0x10 and leak work 0x20.
    int item;
    bool autoTicked, leakTicked;
    std::uint8_t expected;
  } cases[] = {
      {FeedSettingsInput::List, 2, false, false, 0x03},
      {FeedSettingsInput::List, 6, true, true, 0x37},
      {FeedSettingsInput::List, 7, false, false, 0x00},          // masked with 7
      {FeedSettingsInput::AutoRestartPress, 0, false, false, 0x11},  // an unticked box sends its bit set
      {FeedSettingsInput::AutoRestartPress, 0, true, true, 0x21},
      {FeedSettingsInput::LeakWorkPress, 1, true, false, 0x32},
      {FeedSettingsInput::LeakWorkPress, 1, false, true, 0x02},
  };
  // The ticks are the state before the press, and the pressed box goes out inverted while the
  // other keeps its state: with both ticked, pressing auto restart gives 0x01 + 0x20 = 0x21.
  for (const auto& c : cases)
    EXPECT_EQ(feedSettingsByte(c.in, c.item, c.autoTicked, c.leakTicked), c.expected) << int(c.in) << " " << c.item;
  EXPECT_EQ(feedSettingsFrame(0x13), (Bytes{0, 0x18, 0x13, 0}));
}

TEST(FeedViewRules, Zg72ButtonsByControlEepromAndTuning) {
  struct Case {
    std::uint8_t b11, b12;
    bool zgOn, zgOff, reverse, normal, dist, man;
  } cases[] = {
      {0x00, 0x90, false, true, true, false, false, true},   // PC control, feeding, normal polarity
      {0x04, 0x90, true, false, false, false, false, true},  // feed off
      {0x02, 0xB0, false, true, false, true, false, true},   // reversed, telecontrol commands allowed
      {0x10, 0x90, false, false, false, false, false, false},  // EEPROM error
      {0x00, 0xD0, false, false, true, false, false, false},   // tuning
      {0x00, 0x80, false, false, false, false, true, false},   // no PC control
  };
  for (const auto& c : cases) {
    // A fresh flag for each case makes every view a first load, independent of the rows before it.
    bool loaded = false;
    const auto v = buildZg72View(decodeZg72Status(zg72Status(100, 0x13, c.b11, c.b12)), true, loaded, "Z", kFeedAddr);
    EXPECT_EQ(v.zgOn.value(), c.zgOn) << int(c.b11) << "/" << int(c.b12);
    EXPECT_EQ(v.zgOff.value(), c.zgOff) << int(c.b11) << "/" << int(c.b12);
    EXPECT_EQ(v.reverseBtn, c.reverse) << int(c.b11) << "/" << int(c.b12);
    EXPECT_EQ(v.normalBtn, c.normal) << int(c.b11) << "/" << int(c.b12);
    EXPECT_EQ(v.dist, c.dist) << int(c.b11) << "/" << int(c.b12);
    EXPECT_EQ(v.man, c.man) << int(c.b11) << "/" << int(c.b12);
  }
  bool loaded = false;
  const auto v = buildZg72View(decodeZg72Status(zg72Status(1000, 0x13, 0x02, 0xB5)), true, loaded, "Z", {1, 1, 200, 5});
  EXPECT_EQ(v.values[2], "100");
  EXPECT_EQ(v.values[0], "100.0");
  // The raw value 5 at byte 8 is shown in hundredths.
  EXPECT_EQ(v.values[4], "0.05");
  EXPECT_EQ(v.polarity.text, "Полярность обратная");
  EXPECT_TRUE(v.regenVisible);
  // The regenerator number comes from the low bits of byte 12: 0xB5 gives 5.
  EXPECT_EQ(v.regenNumber, "5");
  EXPECT_FALSE(v.settings.listEnabled);  // reversed polarity
  // The settings byte 0x13 has 3 in its low three bits, and the list counts from 0, hence item 2.
  // This is the reverse of what feedSettingsByte builds.
  EXPECT_EQ(v.settings.item, 2);
  EXPECT_EQ(v.caption, "Плата ЗГ-72 [Z], адрес: [1.1.200.5]");
}

TEST(FeedViewRules, Zg77ModeBytesAndLimitTexts) {
  struct Case {
    // Bit 7 clear means a standalone unit, whatever the slot. With it set, the slot in the low
    // bits decides: 6 is a slave, 9 the master, and 7 is reported as wrong.
    std::uint8_t mode;
    const char* text;
    bool red, settingsEnabled;
  } cases[] = {
      {0x86, "Ведомый, слот 6", false, false},
      {0x89, "Ведущий, слот 9", false, true},
      {0x87, "Неверный слот (7)", true, false},
      {0x05, "Автономный, слот 5", false, true},
  };
  for (const auto& c : cases) {
    bool loaded = false;
    const auto v = buildZg77View(zg77Variant(), decodeZg77Status(zg77Status(0x02, 0, 0x10, c.mode)), true, loaded,
                                 "U", kFeedAddr);
    EXPECT_EQ(v.modeText, c.text);
    EXPECT_EQ(v.modeRed, c.red) << c.text;
    EXPECT_EQ(v.settings.listEnabled, c.settingsEnabled) << c.text;
    EXPECT_EQ(v.settings.boxesEnabled, c.settingsEnabled) << c.text;
    // A slave or a wrong slot locks the settings but leaves manual control available.
    EXPECT_TRUE(v.man) << c.text;
  }
  struct Limit {
    const Zg77Variant& var;
    std::uint8_t code;
    const char* text;
    // The item is the code minus 1, so code 1 selects item 0. Code 0 and codes past the variant's
    // list select nothing (-1), yet the text still shows a limit, 600 V or 290 V here.
    int item;
  } limits[] = {{zg77Variant(), 1, "> 250 В", 0}, {zg77Variant(), 0, "> 600 В", -1}, {zg79Variant(), 3, "> 290 В", 2},
                {zg79Variant(), 5, "> 290 В", -1}};
  for (const auto& l : limits) {
    bool loaded = false;
    const auto v = buildZg77View(l.var, decodeZg77Status(zg77Status(l.code, 0x80, 0, 0x05)), false, loaded, "U",
                                 kFeedAddr);
    EXPECT_EQ(v.overVoltage.text, l.text);
    EXPECT_TRUE(v.overVoltage.enabled);
    EXPECT_EQ(v.settings.item, l.item) << l.text;
    // Without identification the caption is the variant's waiting text, even though a status has
    // been decoded.
    EXPECT_EQ(v.caption, l.var.waiting);
  }
}

TEST(FeedViewRules, Zg78ControlByteModeAndAlarmClass) {
  struct Case {
    std::uint8_t control;
    std::uint16_t mode;
    std::uint32_t alarm;
    // An empty optional differs from false: false is a disabled button, while empty means the view
    // gives no state for it, as in calibration mode 2.
    std::optional<bool> zgOn, zgOff;
    bool man, listEnabled;
  } cases[] = {
      {0x01, 3, 0, false, false, true, true},          // bit 1 clear: feed buttons stay off, control on
      {0x03, 3, 0, false, true, true, true},
      {0x03, 3, 0x10, true, false, true, true},
      {0x03, 2, 0, std::nullopt, std::nullopt, false, false},  // calibration: the group is off
      {0x00, 3, 0, false, false, false, false},
  };
  for (const auto& c : cases) {
    bool loaded = false;
    const auto v = buildZg78View(decodeZg78Status(zg78Status(0, c.control, c.mode, c.alarm, 0)), true, 0x0701, loaded,
                                 0, "Z", kFeedAddr);
    EXPECT_EQ(v.zgOn, c.zgOn) << int(c.control) << "/" << c.mode;
    EXPECT_EQ(v.zgOff, c.zgOff) << int(c.control) << "/" << c.mode;
    EXPECT_EQ(v.man, c.man) << int(c.control) << "/" << c.mode;
    EXPECT_EQ(v.settings.listEnabled, c.listEnabled) << int(c.control) << "/" << c.mode;
    EXPECT_EQ(v.calibration.enabled, c.mode == 2);
  }
  bool loaded = false;
  auto v = buildZg78View(decodeZg78Status(zg78Status(0, 0, 3, 0, 0xC0)), true, 0x0901, loaded, 1, "Z", kFeedAddr);
  EXPECT_EQ(v.alarm.text, "Авария");
  EXPECT_EQ(v.overVoltage.text, "> 500 В");  // by the list's current item
  EXPECT_EQ(v.caption, "Плата ЗГ-80 [Z], адрес: [1.1.200.5]");
  v = buildZg78View(decodeZg78Status(zg78Status(0, 0, 3, 0, 0x40)), true, 0x0301, loaded, -1, "Z", kFeedAddr);
  EXPECT_EQ(v.alarm.text, "Предавария");
  // With no list item selected (-1) the text falls back to 600 V.
  EXPECT_EQ(v.overVoltage.text, "> 600 В");
  // Only the beginning is compared, with its length taken in bytes of the same UTF-8 text, so the
  // cut cannot fall inside a letter.
  EXPECT_EQ(v.caption.substr(0, std::string("Плата ЗГ-???").size()), "Плата ЗГ-???");
}

// A poll class with its sends recorded.
template <class Poll>
struct FeedPollRig {
  // Declared before poll so that it is constructed first and destroyed last; the send callback
  // writes into it.
  std::vector<FeedSent> sent;
  Poll poll;
  template <class... A>
  explicit FeedPollRig(A... a) : poll(a..., [this](std::uint16_t port, std::span<const std::uint8_t> b) {
    // The callback keeps a pointer to this rig, so the rig must stay where it was built and not be
    // copied or moved.
    sent.push_back({port, Bytes(b.begin(), b.end())});
  }) {
    poll.setAddress(kFeedAddr);
  }
  std::size_t count(std::uint16_t port, const Bytes& b) const {
    // Counts over everything recorded since the last clear, which is why tests empty sent before
    // measuring a step.
    std::size_t n = 0;
    for (const auto& s : sent) n += s.port == port && s.bytes == b;
    return n;
  }
};

TEST(FeedPollLink, Zg72PollFlagLossAndHold) {
  FeedPollRig<Zg72Poll> rig;
  rig.poll.show();
  EXPECT_EQ(rig.count(kZg72StatusPort, Bytes(4)), 1u);
  EXPECT_EQ(rig.count(kZg72IdentPort, Bytes{0x31}), 1u);
  EXPECT_EQ(rig.poll.onReply(kZg72IdentPort, kFeedOther.data(), Bytes(6, 0)), FeedReply::None);
  EXPECT_EQ(rig.poll.onReply(kZg72IdentPort, kFeedAddr.data(), Bytes(6, 0)), FeedReply::Ident);
  // Bit 0 of byte 11 is the poll flag, clear here; the later status with 0x01 sets it.
  EXPECT_EQ(rig.poll.onReply(kZg72StatusPort, kFeedAddr.data(), zg72Status(1, 0, 0x00, 0x87)), FeedReply::Status);
  rig.sent.clear();
  // Poll flag clear: no more status requests; the status is lost on the seventh silent tick.
  for (int t = 1; t <= 6; ++t) EXPECT_FALSE(rig.poll.tick()) << t;
  EXPECT_TRUE(rig.sent.empty());
  EXPECT_TRUE(rig.poll.tick());
  // Losing the status also drops the identification, so the next tick asks for both again, as on
  // show().
  EXPECT_FALSE(rig.poll.link.identHeld);
  rig.poll.tick();
  EXPECT_EQ(rig.count(kZg72StatusPort, Bytes(4)), 1u);
  EXPECT_EQ(rig.count(kZg72IdentPort, Bytes{0x31}), 1u);
  // Poll flag set: a request every tick. The next regenerator is the number + 1, not wrapped.
  rig.poll.onReply(kZg72StatusPort, kFeedAddr.data(), zg72Status(1, 0, 0x01, 0x97));
  rig.sent.clear();
  rig.poll.tick();
  rig.poll.tick();
  EXPECT_EQ(rig.count(kZg72StatusPort, Bytes(4)), 2u);
  rig.poll.nextRegenerator();
  // The status carried 0x97, number 7, so 8 is requested, and the command goes out three times.
  EXPECT_EQ(rig.count(kZg72NextRegenPort, Bytes{8}), 3u);
  // A settings change holds the controls for 30 ticks under PC control.
  bool& loaded = rig.poll.link.controlsLoaded;
  (void)buildZg72View(rig.poll.status, true, loaded, "Z", kFeedAddr);
  EXPECT_TRUE(loaded);
  rig.poll.settings(0x13, feedHoldTicks(150));
  for (int t = 1; t < 30; ++t) {
    // A status in every round keeps the link from being lost after seven silent ticks. It still
    // carries the old settings 0x05, which must not overwrite the operator's choice while the hold
    // lasts.
    rig.poll.onReply(kZg72StatusPort, kFeedAddr.data(), zg72Status(1, 0x05, 0x01, 0x97));
    rig.poll.tick();
    EXPECT_FALSE(buildZg72View(rig.poll.status, true, loaded, "Z", kFeedAddr).settings.load) << t;
  }
  // The loop made 29 ticks; this is the 30th, which ends the hold and lets the controls load from
  // the status again.
  rig.poll.tick();
  EXPECT_TRUE(buildZg72View(rig.poll.status, true, loaded, "Z", kFeedAddr).settings.load);
}

TEST(FeedPollLink, FeedCommandsNeedIdentificationAndGoThrice) {
  FeedPollRig<Zg77Poll> rig(std::uint16_t(0x2C08));
  rig.poll.show();
  // Before identification the command is refused with false and nothing is sent; after it the same
  // call succeeds.
  EXPECT_FALSE(rig.poll.switchFeed(false));
  EXPECT_EQ(rig.count(0x2C08, Bytes{0, 0x13}), 0u);
  rig.poll.onReply(0x2C08, kFeedAddr.data(), Bytes{0, 1, 0, 21, 1, 0, 0, 1});
  EXPECT_TRUE(rig.poll.switchFeed(false));
  EXPECT_EQ(rig.count(0x2C08, Bytes{0, 0x13}), 3u);
  rig.poll.release();
  EXPECT_EQ(rig.count(0x2C08, Bytes{0, 0x11, 1, 0}), 3u);
  // A status on the ЗГ-79 port or with byte 0 set is not this unit's.
  EXPECT_EQ(rig.poll.onReply(0x2C14, kFeedAddr.data(), zg77Status(1, 1, 0, 5)), FeedReply::None);
  auto bad = zg77Status(1, 1, 0, 5);
  bad[0] = 2;
  EXPECT_EQ(rig.poll.onReply(0x2C08, kFeedAddr.data(), bad), FeedReply::None);
  EXPECT_FALSE(rig.poll.link.statusHeld);
}

TEST(FeedPollLink, Zg78LossTableRegulatorAndAcks) {
  FeedPollRig<Zg78Poll> rig;
  rig.poll.show();
  EXPECT_EQ(rig.count(kZg78Port, zg78StatusRequest()), 1u);
  rig.poll.onReply(kZg78Port, kFeedAddr.data(), zg78Status(0, 0, 3, 0, 0));
  rig.sent.clear();
  // The first tick after a status asks for the table and the regulator, neither of which has
  // arrived yet.
  rig.poll.tick();
  EXPECT_EQ(rig.count(kZg78Port, Bytes{0, 0x60}), 1u);
  EXPECT_EQ(rig.count(kZg78Port, Bytes{0, 0x71}), 1u);
  Bytes table(32, 0);
  table[1] = 0x60;
  table[2] = 0xAB;
  rig.poll.onReply(kZg78Port, kFeedAddr.data(), table);
  Bytes reg(26, 0);
  reg[1] = 0x71;
  rig.poll.onReply(kZg78Port, kFeedAddr.data(), reg);
  EXPECT_EQ(rig.poll.table[0], 0xAB);
  EXPECT_EQ(rig.poll.regulatorState, 1u);
  // A fast status moves the values, keeps the ADC codes, and is not a status.
  Bytes fast(78, 0);
  fast[1] = 0x70;
  // In a fast status the record starts at byte 2 instead of 4, but offsets inside it are the same:
  // 28 is the load value and 66 the ADC code.
  storeF32Be(&fast[2 + 28], 55.5f);
  common::storeU16Be(&fast[2 + 66], 9);
  EXPECT_EQ(rig.poll.onReply(kZg78Port, kFeedAddr.data(), fast), FeedReply::Other);
  EXPECT_EQ(rig.poll.status->record.load, 55.5f);
  // The fast reply carried 9 in this place, and the 777 of the full status stays.
  EXPECT_EQ(rig.poll.status->record.adcLoad, 777);
  // Acknowledgements: nothing pending changes nothing; pending bits move 8 up.
  rig.poll.onReply(kZg78Port, kFeedAddr.data(), Bytes{0, 0x40});
  EXPECT_EQ(rig.poll.pending, 0u);
  rig.poll.pending = 0x11;
  rig.poll.onReply(kZg78Port, kFeedAddr.data(), Bytes{0, 0x41});
  // Both pending bits move together: 0x11 shifted left by 8 is 0x1100.
  EXPECT_EQ(rig.poll.pending, 0x1100u);
  rig.sent.clear();
  int lostAt = 0;  // ticks since the status: the first one above asked for the table and the regulator
  // Counting starts at 2 because one tick was already made above. The loop stops at the first
  // loss, and lostAt stays 0 if none comes within 40 ticks.
  for (int t = 2; t <= 40 && !lostAt; ++t)
    if (rig.poll.tick()) lostAt = t;
  EXPECT_EQ(lostAt, 32);
  // The loss discards the table and the regulator state too, so values read before the silence are
  // not kept as current.
  EXPECT_FALSE(rig.poll.tableReceived);
  EXPECT_EQ(rig.poll.regulatorState, 0u);
}

}  // namespace
