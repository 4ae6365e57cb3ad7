/*
 * Exercises the set-phone rules with no widgets involved. A record goes through setPhoneShow to
 * become a SetPhoneView, a case changes that view as an operator would, and setPhoneRead turns it
 * back into a record or into an error text. Two tables drive these two directions, with a lambda
 * per case for the checks, and a last test covers the small helpers and the reset on a type
 * change. The digit count is a shared setting, so both table tests set it to 5 before they use the
 * five-digit number 30303.
 */
#include <gtest/gtest.h>

#include "dispatch/windows/set_phone_rules.h"
#include "support/set_phone_record.h"

namespace {

using namespace dispatch::engine;
using namespace dispatch::windows;

DsPhoneRecord setPhoneRulesRecord(std::uint16_t flags, std::uint8_t type = 0) {
  return dstest::setPhoneTestRecord("30303", flags, type);
}

// The third value is a channel mask in which bit n stands for channel n: 0x20 offers channel 5,
// and 0x30 offers channels 4 and 5. Stream 9 is in the list only to be filtered out, since a
// direct call packs the stream above five channel bits in byte 13 and 9 does not fit there.
const std::vector<SetPhoneItem> kSetPhoneStreams = {{" 2", 2, 0x20}, {" 9", 9, 0x20}};
const std::vector<SetPhoneItem> kSetPhoneE1 = {{"E1 # 2", 2, 0x30}};

// Worked values for the table: byte 0 of 5 with flag 0x01 shows as board 5 + 128 = 133, and
// without the flag as stream 5. A flash byte of 140 counts steps of 5 ms, so it shows 700. Type 3
// with bit 0x80 becomes item 4, and the bit is then not shown as hold. Version 0x0314 is 788,
// above both the 776 and 779 limits.
TEST(SetPhoneRules, ShowRules) {
  setDsNumDigits(5);
  struct Case {
    const char* what;
    std::uint16_t flags;
    std::uint8_t type, byte0, byte19;
    std::uint16_t version;
    // The check gets the record as well as the view because showing can rewrite the record: the
    // legacy radio flag 0x02 also sets byte 20 to 1.
    std::function<void(const SetPhoneView&, const DsPhoneRecord&)> check;
  } cases[] = {
      {"board 133", 0x01, 0, 5, 0, 0x0314, [](const SetPhoneView& v, auto&) { EXPECT_TRUE(v.analogue); EXPECT_EQ(v.board, 133); }},
      {"stream 5", 0x00, 0, 5, 0, 0x0314, [](const SetPhoneView& v, auto&) { EXPECT_FALSE(v.analogue); EXPECT_EQ(v.board, 5); }},
      {"legacy radio mark", 0x02, 0, 0, 0, 0x0314, [](const SetPhoneView& v, const DsPhoneRecord& r) { EXPECT_EQ(v.typeItem, 1); EXPECT_EQ(r.bytes[20], 1); }},
      {"gateway with hold bit", 0x80, 3, 0, 0, 0x0314, [](const SetPhoneView& v, auto&) { EXPECT_EQ(v.typeItem, 4); EXPECT_FALSE(v.hold); EXPECT_EQ(v.pause, 11); }},
      {"flash inverted below 776", 0x00, 0, 0, 0, 775, [](const SetPhoneView& v, auto&) { EXPECT_TRUE(v.flash); }},
      {"flash from 776", 0x00, 0, 0, 0, 776, [](const SetPhoneView& v, auto&) { EXPECT_FALSE(v.flash); }},
      {"flash time", 0x10, 0, 0, 140, 0x0314, [](const SetPhoneView& v, auto&) { EXPECT_TRUE(v.flashTime); EXPECT_EQ(v.flashMs, 700); }},
      {"voice from both bits below 779", 0x60, 0, 0, 0, 778, [](const SetPhoneView& v, auto&) { EXPECT_TRUE(v.voice); }},
      {"direct call without streams falls back", 0x04, 0, 0, 0, 0x0314, [](const SetPhoneView& v, auto&) { EXPECT_EQ(v.directItem, 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DsPhoneRecord r = setPhoneRulesRecord(c.flags, c.type);
    r.bytes[0] = c.byte0;
    r.bytes[19] = c.byte19;
    // The case name is an input here. The word "without" in it makes the stream list empty, so
    // renaming that case, or using the word in another, changes what is tested.
    const bool streams = std::string(c.what).find("without") == std::string::npos;
    // The record is passed on by reference, so the check sees what setPhoneShow changed in it.
    c.check(setPhoneShow(r, c.version, streams ? kSetPhoneStreams : std::vector<SetPhoneItem>{}, {}), r);
  }
}

TEST(SetPhoneRules, ReadRulesAndRefusals) {
  setDsNumDigits(5);
  struct Case {
    const char* what;
    std::function<void(SetPhoneView&)> edit;
    std::uint16_t version;
    std::string error;
    std::function<void(const DsPhoneRecord&)> check;
  } cases[] = {
      {"short number", [](SetPhoneView& v) { v.number = "303"; }, 0x0314, "Недостаточно цифр в номере!", {}},
      {"letter", [](SetPhoneView& v) { v.number = "30a03"; }, 0x0314, "Номер содержит недопустимые символы!", {}},
      {"direct call to stream 2 channel 5", [](SetPhoneView& v) { v.directItem = 2; v.streamIndex = 0; v.channel = 5; }, 0x0314, "",
       [](const DsPhoneRecord& r) { EXPECT_EQ(r.bytes[13], 0x45); EXPECT_TRUE(r.flags() & 0x04); }},
      {"the same channel for the loudspeaker", [](SetPhoneView& v) {
         // Index 0 of the stream list and index 0 of the E1 list both hold number 2, so with
         // channel 5 on each side the two choices name the same channel.
         v.directItem = 2; v.streamIndex = 0; v.channel = 5; v.speakerOn = true; v.e1Index = 0; v.speakerChannel = 5; },
       0x0314, "Каналы прямого вызова и громкоговорителя совпадают", {}},
      {"gateway (pulse) type bits", [](SetPhoneView& v) { v.typeItem = 4; v.hold = true; }, 0x0314, "",
       [](const DsPhoneRecord& r) { EXPECT_EQ(r.bytes[20], 3); EXPECT_EQ(r.flags(), 0x01 | 0xA0); }},
      {"radio type bits", [](SetPhoneView& v) { v.typeItem = 1; }, 0x0314, "", [](const DsPhoneRecord& r) { EXPECT_EQ(r.flags(), 0x23); }},
      {"flash checked below 776 leaves bit 4 clear", [](SetPhoneView& v) { v.flash = true; }, 775, "",
       [](const DsPhoneRecord& r) { EXPECT_FALSE(r.flags() & 0x10); }},
      {"flash 1000 ms", [](SetPhoneView& v) { v.flashTime = true; v.flashMs = 1000; }, 0x0314, "",
       [](const DsPhoneRecord& r) { EXPECT_EQ(r.bytes[19], 200); }},
      {"forwarding off keeps the threshold", [](SetPhoneView& v) { v.forward = false; v.hold = true; }, 0x0314, "",
       [](const DsPhoneRecord& r) { EXPECT_EQ(r.bytes[31], 0); EXPECT_EQ(r.bytes[32], 9); }},
      // A threshold that is no number 0..255 is refused (it was taken as 5, and 300 as 44).
      {"forwarding with hold and a bad threshold", [](SetPhoneView& v) { v.forward = true; v.hold = true; v.holdThreshold = "x"; v.forwardNumber = "10101"; }, 0x0314,
       "Неверно задано количество вызовов в очереди", {}},
      {"forwarding with hold and a threshold past a byte", [](SetPhoneView& v) { v.forward = true; v.hold = true; v.holdThreshold = "300"; v.forwardNumber = "10101"; }, 0x0314,
       "Неверно задано количество вызовов в очереди", {}},
      {"forwarding with hold and a threshold of 7", [](SetPhoneView& v) { v.forward = true; v.hold = true; v.holdThreshold = " 7 "; v.forwardNumber = "10101"; }, 0x0314, "",
       [](const DsPhoneRecord& r) { EXPECT_EQ(r.bytes[31], 1); EXPECT_EQ(r.bytes[32], 7); EXPECT_EQ(r.bytes[30], 0x01); }},
      {"groups: -1 reads as 0", [](SetPhoneView& v) { v.group1 = -1; v.group2 = 3; }, 0x0314, "",
       [](const DsPhoneRecord& r) { EXPECT_EQ(r.bytes[23], 0); EXPECT_EQ(r.bytes[24], 3); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DsPhoneRecord shown = setPhoneRulesRecord(0x01);
    // A threshold of 9 lets the case with forwarding off tell a kept byte 32 from a cleared one.
    shown.bytes[32] = 9;
    // Starting from a shown view means each edit changes just the fields it names, and the rest
    // stay valid for the read.
    SetPhoneView v = setPhoneShow(shown, c.version, kSetPhoneStreams, kSetPhoneE1);
    c.edit(v);
    DsPhoneRecord out;
    // The 0xEE fill makes any write visible: a refused read must leave the output record as it
    // was.
    out.bytes.fill(0xEE);
    const auto res = setPhoneRead(v, shown, c.version, kSetPhoneStreams, kSetPhoneE1, out);
    EXPECT_EQ(res.error, c.error);
    if (!c.error.empty()) {
      EXPECT_EQ(res.code, -1);
      EXPECT_EQ(out.bytes[0], 0xEE);  // untouched
    } else {
      EXPECT_EQ(res.code, 0);
      c.check(out);
    }
  }
}

TEST(SetPhoneRules, StreamsAbove7AreNotOfferedUpDownsAndPause) {
  // Of streams 2 and 9 only 2 remains. In byte 13 it gives 2 * 32 + 5 = 0x45 for channel 5.
  const auto direct = setPhoneDirectStreams(kSetPhoneStreams);
  ASSERT_EQ(direct.size(), 1u);
  EXPECT_EQ(direct[0].value, 2u);
  EXPECT_EQ(setPhoneChannels(0x80000021), (std::vector<int>{0, 5, 31}));
  // The group value skips 0: one step down from 1 gives -1, and one step up from -1 gives 1. At
  // the ends, -1 and 16, a further step changes nothing.
  EXPECT_EQ(setPhoneGroupStep(1, -1), -1);
  EXPECT_EQ(setPhoneGroupStep(-1, 1), 1);
  EXPECT_EQ(setPhoneGroupStep(-1, -1), -1);
  EXPECT_EQ(setPhoneGroupStep(16, 1), 16);
  // The pause position counts half-seconds from 1, so the text is (position - 1) / 2: position 4
  // reads 1.5 and position 11 reads 5.
  EXPECT_EQ(setPhonePauseText(1), "0");
  EXPECT_EQ(setPhonePauseText(5), "2");
  EXPECT_EQ(setPhonePauseText(11), "5");
  EXPECT_EQ(setPhonePauseText(4), "1.5");
  // Changing to a gateway resets the direct call and the loudspeaker.
  DsPhoneRecord r = setPhoneRulesRecord(0x01);
  SetPhoneView v = setPhoneShow(r, 0x0314, kSetPhoneStreams, kSetPhoneE1);
  v.directItem = 1;
  v.speakerOn = true;
  v.typeItem = 2;
  // The fields above were set directly, so the resets that follow from the new type take effect
  // only through this call.
  setPhoneApplyRules(v);
  EXPECT_EQ(v.directItem, 0);
  EXPECT_FALSE(v.speakerOn);
  EXPECT_FALSE(v.zonesEnabled);
}

}  // namespace
