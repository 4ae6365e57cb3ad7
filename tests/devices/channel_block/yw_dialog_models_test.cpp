// The plain models under the channel block's dialogs: module blocks and the dialog a module button opens, the
// DSL unit record per software version with its bars and mapper update, the DSL state replies and poll, the
// conference sources, telephone-set editing through a PhoneSetEditor, and the faces of the grid cells.
#include <gtest/gtest.h>

#include <functional>

#include <QComboBox>
#include <QLineEdit>

#include "devices/channel_block/yw_cell_face.h"
#include "devices/channel_block/yw_conference.h"
#include "devices/channel_block/yw_dsl_state.h"
#include "devices/channel_block/yw_dsl_unit.h"
#include "devices/channel_block/yw_module_blocks.h"
#include "devices/channel_block/yw_phone_set.h"
#include "devices/common/ds_phone_set_dialog.h"
#include "dispatch/windows/TfrmSetPhone.h"
#include "dispatch/windows/TwndSetPhone.h"

namespace {

using namespace devices::yw;

constexpr std::uint8_t addrYwDialogModels(unsigned port, unsigned c) { return std::uint8_t(port * 32 + c); }

// --- module blocks ------------------------------------------------------------------------------------------

TEST(YwModuleBlocks, Rs232RateCodesBothWays) {
  const std::uint8_t codes[] = {23, 11, 7, 5, 3};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(YwRs232RateIndex(codes[i]), i);
    EXPECT_EQ(YwRs232RateCode(i), codes[i]);
  }
  EXPECT_FALSE(YwRs232RateIndex(4));
  EXPECT_EQ(YwRs232RateCode(-1), 23);
  EXPECT_EQ(YwRs232RateCode(7), 23);
}

TEST(YwModuleBlocks, LevelTextIsClamped) {
  const std::pair<const char*, int> cases[] = {{"300", 255}, {"0", 0}, {"-5", 0}, {"abc", 0}, {"", 0},
                                               {"17", 17}, {"255", 255}, {"99999999999999999999", 255}};
  for (auto [t, v] : cases) EXPECT_EQ(YwClampLevelText(t), v) << t;
}

TEST(YwModuleBlocks, SerialBlockCodesBothWays) {
  // Rate code 9 is "4800 бит/с" (position 1); "2400 бит/с" is stored as 8.
  std::array<std::uint8_t, 3> b{0x00, 0x09, 0x00};
  YwSerialView v = YwSerialToView(b);
  EXPECT_EQ(v.asyncRate, 1);
  v.asyncRate = 0;
  YwSerialFromView(v, b);
  EXPECT_EQ(b[1] & 0x0F, 8);
  v.asyncRate = 5;  // "28800 бит/с" -> code 3
  YwSerialFromView(v, b);
  EXPECT_EQ(b[1] & 0x0F, 3);
  EXPECT_EQ(YwSerialToView(b).asyncRate, 5);

  // Bias 01 leaves the list as it is and is written back as 00; 11 is 600 Ohm, 10 is 1200 Ohm.
  b = {0x04 | 0x31, 0x42, 0x01};
  v = YwSerialToView(b);
  EXPECT_FALSE(v.bias);
  EXPECT_TRUE(v.loop);
  EXPECT_TRUE(v.nineBits);
  EXPECT_EQ(v.scheme, 3);
  YwSerialFromView(v, b);
  EXPECT_EQ(b[0], 0x31);
  EXPECT_EQ(b[2], 0);  // the transparent rate is not stored in asynchronous mode
  v.bias = 1;
  YwSerialFromView(v, b);
  EXPECT_EQ(b[0] & 0x0C, 0x0C);
  EXPECT_EQ(YwSerialToView(b).bias, 1);

  // Transparent: data bits and the asynchronous rate are not stored.
  v = {};
  v.transparent = true;
  v.syncRate = 1;
  v.nineBits = true;
  v.asyncRate = 4;
  v.scheme = 1;
  YwSerialFromView(v, b);
  EXPECT_EQ(b[0], 0x90);
  EXPECT_EQ(b[1], 0);
  EXPECT_EQ(b[2], 1);
  EXPECT_EQ(YwSerialSchemes(true).size(), 2u);
  EXPECT_EQ(YwSerialSchemes(false).size(), 4u);
}

TEST(YwModuleBlocks, ModuleButtonChoosesDialogAndIndex) {
  YwConfigSet cfg;
  const std::uint16_t sw = 0x0207;
  const auto set = [&](std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    cfg.setModuleType(0, sw, a);
    cfg.setModuleType(1, sw, b);
    cfg.setModuleType(2, sw, c);
  };
  const YwBlockList list = YwBuildBlockList(sw);
  set(11, 4, 13);
  auto c = YwChooseModuleDialog(cfg, list, 1, sw, 0x0400);
  EXPECT_EQ(c.dialog, YwModuleDialog::Serial);
  EXPECT_EQ(c.index, 1);
  EXPECT_EQ(YwChooseModuleDialog(cfg, list, 2, sw, 0x0400).dialog, YwModuleDialog::DualSerial);
  EXPECT_EQ(YwChooseModuleDialog(cfg, list, 2, sw, 0x0400).index, 0);
  EXPECT_EQ(YwChooseModuleDialog(cfg, list, 2, sw, 0x0300).dialog, YwModuleDialog::None);
  set(5, 8, 5);
  EXPECT_EQ(YwChooseModuleDialog(cfg, list, 2, sw, 0x0400).index, 2);  // every voice type counts from 4.00
  set(1, 3, 6);
  EXPECT_EQ(YwChooseModuleDialog(cfg, list, 0, sw, 0x0400).dialog, YwModuleDialog::NoSettings);
  EXPECT_EQ(YwChooseModuleDialog(cfg, list, 1, sw, 0x0400).dialog,
            list.has(2) ? YwModuleDialog::DslUnit : YwModuleDialog::None);
  EXPECT_EQ(YwChooseModuleDialog(cfg, list, 5, sw, 0x0400).dialog, YwModuleDialog::None);
}

// --- DSL unit ----------------------------------------------------------------------------------------------

struct YwDslUnitTest : ::testing::Test {
  YwConfigSet cfg;
  std::array<std::uint8_t, kYwDslUnitSize> rec{};
  YwDslPorts ports;
  void SetUp() override {
    cfg.image[img::kPortKinds + 5] = 6;
    cfg.image[img::kPortKinds + 6] = 5;
    ports.find(cfg);
  }
};

TEST_F(YwDslUnitTest, LtBitOfLineAByVersionAndRoundTrip) {
  for (std::uint16_t sw : {std::uint16_t(0x0206), std::uint16_t(0x0207)}) {
    YwDslContext ctx{sw, 1, 3};
    YwDslView v;
    v.a = {true, false, sw >= 0x0207, true, 1, 64, false, 0, 0};
    v.b = {true, false, true, false, 0, 10, false, 0, 0};
    v.independent = sw >= 0x0207;
    std::array<YwDslSelection, 2> sel{};
    for (int t : {1, 2, 3}) sel[0].ts[std::size_t(t)] = true;
    for (int t : {5, 6}) sel[1].ts[std::size_t(t)] = true;
    YwDslStore(v, sel, ctx, ports, rec, cfg);
    EXPECT_EQ(rec[0] & 0x05, sw >= 0x0207 ? 0x05 : 0x01) << sw;
    const YwDslView back = YwDslLoad(rec, ctx);
    EXPECT_TRUE(back.a.lt && back.b.lt);
    EXPECT_EQ(back.b.speed, 10);
    EXPECT_EQ(back.b.code, 0);
    EXPECT_EQ(back.b.e1Channels, 5);  // timeslots 0, 1, 2, 3 and 16
    EXPECT_EQ(back.a.ethChannels, sw >= 0x0207 ? 64 - 4 : 64);
    EXPECT_EQ(back.independent, sw >= 0x0207);
    // Line B's timeslots reach pair B's port in ascending order; the rest is fixed.
    const auto b = YwDslFillSelection(cfg, rec, ports, 0, sw);
    EXPECT_EQ(b.count(), 5);
    EXPECT_TRUE(b.ts[16]);
    EXPECT_EQ(cfg.image[img::kTimeslots + addrYwDialogModels(5, 4)], 16);
    EXPECT_TRUE(cfg.image[img::kMapper + addrYwDialogModels(5, 5) * 8 + 7] & 0x80);
  }
  // Below 2.07 an LT line B reads back line A as LT too.
  rec = {};
  rec[0] = 0x03;
  EXPECT_TRUE(YwDslLoad(rec, {0x0206, 1, 3}).a.lt);
  EXPECT_FALSE(YwDslLoad(rec, {0x0207, 1, 3}).a.lt);
}

TEST_F(YwDslUnitTest, NoPairBPortLeavesTheMapperAlone) {
  YwConfigSet other;
  YwDslPorts p;
  p.lineB = 3;
  p.find(other);  // no kind 6
  EXPECT_EQ(p.lineB, 3);
  EXPECT_FALSE(p.portB());
  EXPECT_FALSE(p.portA(0x0206));
  const auto before = other.image;
  YwDslView v;
  v.b.e1 = true;
  YwDslStore(v, {}, {0x0206, 1, 3}, p, rec, other);
  EXPECT_EQ(other.image, before);
  // Pair B in port 7 below 2.07 would put line A beyond the eight ports.
  p.lineB = 7;
  p.lineBFound = true;
  EXPECT_FALSE(p.portA(0x0206));
  EXPECT_EQ(p.portA(0x0207), 6);
}

TEST_F(YwDslUnitTest, ViewRules) {
  YwDslContext ctx{0x0207, 1, 3};
  YwDslView v;
  v.independent = true;
  v.a.lt = v.b.lt = false;
  auto r = YwDslUpdateView(v, ctx);
  EXPECT_TRUE(r.bothNtWarning);
  EXPECT_TRUE(v.a.lt && v.b.lt);
  v.a.lt = false;
  r = YwDslUpdateView(v, ctx);
  EXPECT_FALSE(r.b.ntEnabled);
  EXPECT_TRUE(r.a.speedAsLtVisible);
  // Older software: no independence, no E1 on line A; an absent line is locked.
  v = {};
  v.independent = v.a.e1 = true;
  r = YwDslUpdateView(v, {0x0206, 1, 0x01});
  EXPECT_FALSE(v.independent || v.a.e1);
  EXPECT_FALSE(r.independentEnabled);
  EXPECT_TRUE(v.a.locked);
  EXPECT_FALSE(r.a.present);
  // The mode follows to the other line for variant 1 unless the pairs are independent (from 2.07).
  v = {};
  YwDslModeChanged(v, 0, false, ctx);
  EXPECT_FALSE(v.b.lt);
  EXPECT_TRUE(v.b.speedAsLt);
  v = {};
  v.independent = true;
  YwDslModeChanged(v, 0, false, ctx);
  EXPECT_TRUE(v.b.lt);
  YwDslIndependentChanged(v, false);
  EXPECT_FALSE(v.b.lt);
  YwDslLockChanged(v, 1, true);
  EXPECT_TRUE(v.b.lt && v.b.locked);
}

TEST_F(YwDslUnitTest, LineCodeRuleAndBars) {
  YwDslLine l;
  const std::tuple<int, int, int, bool, bool> cases[] = {
      {11, 1, 0, true, false}, {12, 1, 1, true, true}, {59, 0, 0, true, true}, {60, 0, 1, false, true}};
  for (auto [speed, before, after, p16, p32] : cases) {
    l.speed = speed;
    l.code = before;
    const auto r = YwDslSpeedChanged(l);
    EXPECT_EQ(l.code, after) << speed;
    EXPECT_EQ(r.pam16Enabled, p16);
    EXPECT_EQ(r.pam32Enabled, p32);
  }
  // E1 ticked with no timeslot chosen counts 2 (timeslots 0 and 16).
  l = {};
  l.e1 = l.eth = true;
  l.speed = 40;
  YwDslSelection s;
  const YwDslBar bar = YwDslComputeBar(l, s, 92, 20);
  EXPECT_EQ(l.e1Channels, 2);
  EXPECT_EQ(l.ethChannels, 38);
  EXPECT_EQ(bar.e1.x0, 2);
  EXPECT_EQ(bar.e1.x1, 4);
  EXPECT_EQ(bar.eth.x0, 4);
  EXPECT_EQ(bar.eth.x1, 4 + 38 * 88 / 88);
  EXPECT_EQ(bar.unused.x0, 90 - 48);
  // An E1 count at or above the rate leaves no Ethernet; a locked line has both counts 0.
  for (int t = 0; t < 32; ++t) s.ts[std::size_t(t)] = true;
  l.speed = 20;
  YwDslComputeBar(l, s, 92, 20);
  EXPECT_EQ(l.ethChannels, 0);
  l.locked = true;
  YwDslComputeBar(l, s, 92, 20);
  EXPECT_EQ(l.e1Channels + l.ethChannels, 0);
}

TEST_F(YwDslUnitTest, LockedLtLineStoresModeAndLockOnly) {
  YwDslView v;
  v.a.locked = true;
  v.a.speed = 30;
  v.a.eth = true;
  v.b.lt = false;
  v.b.speedAsLt = true;
  YwDslStore(v, {}, {0x0207, 1, 3}, ports, rec, cfg);
  EXPECT_EQ(rec[0], 0x06);
  EXPECT_EQ(rec[1], 0x20);
  EXPECT_EQ(rec[3], 0);
  EXPECT_EQ(rec[19], 0);
  EXPECT_EQ(rec[6], 0);  // NT rate from the LT
  EXPECT_EQ(rec[9], 0x03);
  EXPECT_EQ(rec[18], 0x03);
}

// --- DSL state ---------------------------------------------------------------------------------------------

TEST(YwDslState, RepliesPollAndTexts) {
  YwDslStateData d;
  std::vector<std::uint8_t> r = {4, 1, 9};
  r.resize(43);
  EXPECT_FALSE(YwDslStateTake(d, r, 0x0300));  // channel above 3: no slot
  r[2] = 3;
  r[3] = 3;                 // Data
  r[4] = 0x00, r[5] = 8;    // 2048 kbit/s
  r[7] = 0;                 // margin 0
  r[8] = 12;                // attenuation +12
  r[3 + 34] = 0x80, r[3 + 35] = 0x51, r[3 + 36] = 0x01;  // AS 86400
  r.push_back(0x13);
  ASSERT_TRUE(YwDslStateTake(d, r, 0x0300));
  EXPECT_EQ(d.unitMode, 0x13);
  const YwPairTexts t = YwPairView(d.pairs[3], false);
  EXPECT_EQ(t.state, "Data");
  EXPECT_EQ(t.rate, "32");
  EXPECT_EQ(t.margin, "0");
  EXPECT_EQ(t.attenuation, "+12");
  EXPECT_EQ(t.esr, "1*10");
  EXPECT_EQ(t.esrPow, "-5");
  EXPECT_EQ(t.as, "001.00:00:00");
  d.pairs[0][0] = 7;
  EXPECT_EQ(YwPairView(d.pairs[0], false).state, "Disable");
  EXPECT_EQ(YwPairView(d.pairs[0], false).rate, " ");
  EXPECT_TRUE(YwPairView(d.pairs[0], false).esr.empty());  // AS 0: no ratios
  d.pairs[0][0] = 200;
  EXPECT_EQ(YwPairView(d.pairs[0], false).state, "Uknown");

  // Line A locked: pair B takes line A's step.
  YwDslLineFlags f{0x20, 0x01};
  int step = 0;
  EXPECT_EQ(YwDslPollStep(step, f, 0x0F), (std::vector<std::uint8_t>{4, 1, 0}));
  EXPECT_EQ(YwDslPollStep(step, f, 0x0F), (std::vector<std::uint8_t>{4, 1, 0}));
  EXPECT_EQ(YwDslPollStep(step, f, 0x0F), (std::vector<std::uint8_t>{4, 2}));
  EXPECT_TRUE(YwDslPollStep(step, f, 0x0F).empty());
  EXPECT_EQ(step, 0);
  // From hardware 4.00 the flags come from the mode byte.
  const auto m = YwDslStateFlags({}, 0x13, 0x0400);
  EXPECT_EQ(m.a, 0x01);
  EXPECT_EQ(m.b, 0x21);
  EXPECT_EQ(YwStreamsCarried(0x03), 2);

  std::array<std::uint8_t, kYwE1StateSize> e1{};
  e1[22 + 20] = 0x0A;  // CRC4 in, HDB3
  e1[22 + 21] = 0x08;  // LOS
  e1[22 + 8] = 5;
  const YwStreamTexts s = YwStreamView(e1, 1, true);
  EXPECT_EQ(s.code, "HDB3");
  EXPECT_EQ(s.bbe, "5");
  EXPECT_TRUE(s.fas.empty());
  EXPECT_EQ(s.crcIn, "Вкл");
  EXPECT_EQ(s.crcOut, "Выкл");
  EXPECT_TRUE(s.alarms[3]);
  EXPECT_TRUE(s.bber.empty());  // AS - SES is 0
  EXPECT_TRUE(YwStreamView(e1, 1, false).code.empty());
}

// --- conferences, telephone sets, faces ---------------------------------------------------------------------

struct YwCellsTest : ::testing::Test {
  YwConfigSet cfg;
  YwMapper map{cfg, 0x0207, 0x0400};
  void SetUp() override {
    const std::uint8_t kinds[8] = {1, 0, 3, 19, 11, 2, 11, 11};
    for (int p = 0; p < 8; ++p) cfg.image[img::kPortKinds + std::size_t(p)] = kinds[p];
    for (unsigned a = 0; a < 256; ++a) cfg.image[img::kTimeslots + a] = std::uint8_t(a & 31);
  }
};

TEST_F(YwCellsTest, ConferenceSourcesApplyAndList) {
  map.buildConferences();
  const auto n = map.firstFreeConference();
  map.joinConference(n, 0, addrYwDialogModels(0, 1), false);
  map.joinConference(n, 2, addrYwDialogModels(1, 3), false);
  EXPECT_FALSE(YwConferenceSourcesOf(map, n, 1));
  auto s = YwConferenceSourcesOf(map, n, 0);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->cells[0], addrYwDialogModels(0, 1));
  EXPECT_EQ(s->cells[1], addrYwDialogModels(1, 3));
  EXPECT_FALSE(s->shown(2));
  s->ticked[1] = true;
  s->invertA = s->sumControl = true;
  YwConferenceApply(map, addrYwDialogModels(0, 1), *s);
  EXPECT_EQ(map.entry(addrYwDialogModels(0, 1))[1], addrYwDialogModels(1, 3));
  EXPECT_EQ(map.entry(addrYwDialogModels(0, 1))[5] & 0x1F, 0x02);
  EXPECT_EQ(map.timeslot(addrYwDialogModels(0, 1)), 0xC1);
  s = YwConferenceSourcesOf(map, n, 0);
  EXPECT_TRUE(s->ticked[1] && s->invertA && s->sumControl && !s->invertB);

  auto rows = YwConferenceList(map);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].members[2], addrYwDialogModels(1, 3));
  EXPECT_FALSE(rows[0].members[1]);
  // Every member removed: the conference leaves the list and is the first free number again.
  map.disconnect(addrYwDialogModels(0, 1));
  map.disconnect(addrYwDialogModels(1, 3));
  EXPECT_TRUE(YwConferenceList(map).empty());
  EXPECT_EQ(map.firstFreeConference(), n);
  EXPECT_EQ(map.timeslot(addrYwDialogModels(0, 1)), 1);
}

struct FakePhoneEditor : PhoneSetEditor {
  std::function<bool(YwPhoneRecord&)> answer;
  std::vector<YwPhoneChoice> offered;
  bool available() const override { return true; }
  bool edit(YwPhoneRecord& r, std::uint16_t, const std::vector<YwPhoneChoice>& c) override {
    offered = c;
    return answer(r);
  }
  YwPhoneRecord fromWire(const std::uint8_t* w) const override {
    YwPhoneRecord r{};
    std::copy_n(w, 22, r.begin());
    return r;
  }
  void toWire(const YwPhoneRecord& r, std::uint8_t* w) const override { std::copy_n(r.begin(), 22, w); }
};

TEST_F(YwCellsTest, TelephoneSetThroughTheEditor) {
  EXPECT_EQ(YwEditPhone(cfg, map, 0, 5, phoneSetEditor()), YwPhoneEditResult::Unavailable);
  FakePhoneEditor ed;
  ed.answer = [](YwPhoneRecord& r) {
    r[2] = 0x44;
    r[21] = 1, r[22] = 7;  // loudspeaker on port 1, cell 7
    r[13] = addrYwDialogModels(1, 8);    // direct call
    return true;
  };
  ASSERT_TRUE(map.connect(addrYwDialogModels(0, 5), addrYwDialogModels(1, 2)));
  ASSERT_EQ(YwEditPhone(cfg, map, 0, 5, ed), YwPhoneEditResult::Done);
  EXPECT_EQ(map.entry(addrYwDialogModels(0, 5))[7], cell::kPhone);
  EXPECT_EQ(map.entry(addrYwDialogModels(1, 2))[5] & 1, 0);  // the old partner let go
  EXPECT_EQ(map.entry(addrYwDialogModels(1, 7))[7], cell::kLoudspeaker);
  EXPECT_EQ(map.entry(addrYwDialogModels(1, 8))[7], cell::kDirectCall);
  EXPECT_EQ(map.phoneCount(), 1u);
  // The edited cell and timeslots 0 and 16 are never offered.
  ASSERT_FALSE(ed.offered.empty());
  EXPECT_FALSE(ed.offered[0].loudspeakerMask & (1u << 5 | 1u | 1u << 16));

  // A loudspeaker channel beyond the eight ports is refused and nothing changes.
  const auto before = cfg;
  ed.answer = [](YwPhoneRecord& r) {
    r[21] = 9;
    return true;
  };
  EXPECT_EQ(YwEditPhone(cfg, map, 0, 5, ed), YwPhoneEditResult::BadChannel);
  EXPECT_EQ(cfg, before);

  // Removing the set clears its two channel cells.
  map.release(addrYwDialogModels(0, 5));
  EXPECT_EQ(map.entry(addrYwDialogModels(1, 7))[7], 0);
  EXPECT_EQ(map.entry(addrYwDialogModels(1, 8))[7], 0);
  EXPECT_EQ(map.phoneCount(), 0u);
}

// The program's editor: the dialog "Свойства ТА" offers the block's ports; a direct call and the loudspeaker
// chosen there land on their cells.
class YwPhoneDialogTest : public YwCellsTest {};

TEST_F(YwPhoneDialogTest, TelephoneSetThroughTheDialog) {
  devices::DsPhoneSetDialogEditor editor;
  const auto indexOf = [](const std::vector<dispatch::windows::SetPhoneItem>& items, std::uint32_t value) {
    for (std::size_t i = 0; i < items.size(); ++i)
      if (items[i].value == value) return int(i);
    return -1;
  };
  dispatch::TwndSetPhone::setAnswerForTests([&](dispatch::TwndSetPhone& d) {
    dispatch::TfrmSetPhone* f = d.frame();
    f->edNumber->setText(QStringLiteral("20299"));
    f->cbDirect->setCurrentIndex(2);
    f->cbStream->setCurrentIndex(indexOf(f->streamItems(), 1));
    f->cbStreamKi->setCurrentIndex(f->cbStreamKi->findText(QStringLiteral("8")));
    f->cbSpeaker->setCurrentIndex(1);
    f->cbE1->setCurrentIndex(indexOf(f->e1Items(), 1));
    f->cbE1Ki->setCurrentIndex(f->cbE1Ki->findText(QStringLiteral("7")));
    d.btnSetAddrClick();
  });
  ASSERT_EQ(YwEditPhone(cfg, map, 0, 5, editor), YwPhoneEditResult::Done);
  dispatch::TwndSetPhone::setAnswerForTests({});
  EXPECT_EQ(map.entry(addrYwDialogModels(0, 5))[7], cell::kPhone);
  EXPECT_EQ(map.entry(addrYwDialogModels(1, 7))[7], cell::kLoudspeaker);
  EXPECT_EQ(map.entry(addrYwDialogModels(1, 8))[7], cell::kDirectCall);
  ASSERT_EQ(map.phoneCount(), 1u);
  dispatch::engine::phone_number_t n;
  std::copy_n(map.phone(0) + 5, 6, n.begin());
  EXPECT_EQ(dispatch::engine::ds_bcd_digits_text(n, 5), "20299");
  // Cancelled: nothing changes.
  const auto before = cfg;
  dispatch::TwndSetPhone::setAnswerForTests([](dispatch::TwndSetPhone& d) { d.btnCancelClick(); });
  EXPECT_EQ(YwEditPhone(cfg, map, 0, 6, editor), YwPhoneEditResult::Cancelled);
  dispatch::TwndSetPhone::setAnswerForTests({});
  EXPECT_EQ(cfg, before);
}

TEST_F(YwCellsTest, CellFaces) {
  const auto images = [&](std::uint8_t a) { return YwGridCellFace(map, a).images; };
  EXPECT_EQ(images(addrYwDialogModels(0, 1)), (std::vector<int>{face::kBackground, 0, face::kUnconnected}));
  const auto vsk = YwGridCellFace(map, addrYwDialogModels(0, 16));
  EXPECT_EQ(vsk.texts[0], (YwCellText{"ВСК", 7, 15, 12}));
  EXPECT_EQ(YwGridCellFace(map, addrYwDialogModels(0, 0)).images, std::vector<int>{face::kBackground});
  map.connect(addrYwDialogModels(0, 3), addrYwDialogModels(1, 9));
  const auto c = YwGridCellFace(map, addrYwDialogModels(0, 3));
  EXPECT_EQ(c.images, (std::vector<int>{face::kBackground, 0, face::kPartner + 1}));
  EXPECT_EQ(c.texts[0], (YwCellText{"9", 27, 27}));
  EXPECT_EQ(c.texts.back(), (YwCellText{"3", 2, 1}));
  map.loop(addrYwDialogModels(0, 4));
  EXPECT_EQ(images(addrYwDialogModels(0, 4)).back(), face::kLoop);
  map.reserve(addrYwDialogModels(0, 6));
  EXPECT_EQ(YwGridCellFace(map, addrYwDialogModels(0, 6)).texts[0].text, "ДС");
  map.entry(addrYwDialogModels(0, 7))[7] = cell::kFixed;
  EXPECT_EQ(images(addrYwDialogModels(0, 7)), (std::vector<int>{face::kBackground, face::kFixed}));
  EXPECT_EQ(YwConferenceCellFace(map, std::nullopt, 16, 18).images, std::vector<int>{face::kBackground});
}

}  // namespace
