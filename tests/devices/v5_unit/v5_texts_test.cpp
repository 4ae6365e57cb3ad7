// Decoders of the V5 unit's windows as plain code: register labels, the greying V5CONF drives, timeslot
// cells, the test window's replies and requests and the V5 state group of the status poll.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "devices/v5_unit/v5_test_codec.h"
#include "devices/v5_unit/v5_texts.h"

using namespace devices::v5;

namespace {

using Bytes = std::vector<std::uint8_t>;
using C = V5Update::Colour;

// The result points into u, so u has to outlive it. Null means the decoder did not mention the
// name at all, which the tests tell apart from a change.
const V5Update* v5Find(const V5Updates& u, const std::string& name) {
  const V5Update* found = nullptr;
  for (const auto& x : u)
    if (x.name == name) found = &x;  // the last change wins, as the window applies them in order
  return found;
}
std::string v5TextOf(const V5Updates& u, const std::string& name) {
  const V5Update* x = v5Find(u, name);
  return x && x->text ? *x->text : "<none>";
}
// An absent name reads as Keep, so expecting Keep means the colour is left as it was.
C v5ColourOf(const V5Updates& u, const std::string& name) {
  const V5Update* x = v5Find(u, name);
  return x ? x->colour : C::Keep;
}
// Three results: 1 shown, 0 hidden, -1 when visibility is not touched.
int v5ShownOf(const V5Updates& u, const std::string& name) {
  const V5Update* x = v5Find(u, name);
  return x && x->visible ? int(*x->visible) : -1;
}

// Without a pending request the reply stands in for it. That is enough for reads, which carry
// their value themselves; an acknowledgement has no value, so its test must pass the write that
// was sent.
V5ConfigReply v5Decode(V5RegisterImage& m, const Bytes& reply, const Bytes& pending = {}) {
  return v5DecodeConfigReply(m, reply, pending.empty() ? reply : pending);
}

}  // namespace

// Byte 1 holds the operation in its high digit and the register in its low one: 0x12 reads
// register 2, and 0x32 acknowledges a write to it. Multi-byte values are little-endian, so 40 E2
// 01 is 0x01E240 = 123456.
TEST(V5ConfigDecoders, LabelsOfRegistersFromReadsAndAcknowledgements) {
  struct Case {
    Bytes reply, pending;
    std::string label, text;
  } cases[] = {
      {{0x80, 0x12, 1}, {}, "lb7_1", "Время фильтра LINK-протокола = 0.10 с"},
      {{0x80, 0x12, 10}, {}, "lb7_1", "Время фильтра LINK-протокола = 0.96 с"},
      {{0x80, 0x12, 255}, {}, "lb7_1", "Время фильтра LINK-протокола = 24.48 с"},
      {{0x80, 0x32}, {0x80, 0x32, 10}, "lb7_1", "Время фильтра LINK-протокола = 0.96 с"},
      {{0x80, 0x14, 0x0A}, {}, "lb1_1", "Режим Е1 : ведущий"},
      {{0x80, 0x14, 0x0A}, {}, "lb1_3", "CRC E1Б : выключен"},
      {{0x80, 0x1C, 0x06}, {}, "lb3_1", "Логический С-канал для PSTN : Е1Б КИ16"},
      {{0x80, 0x1E, 0x04}, {}, "lb5_3", "Логический С-канал в КИ31 Е1А : включен"},
      {{0x80, 0x1E, 0x04}, {}, "lb5_1", "Логический С-канал в КИ15 Е1А : выключен"},
      {{0x90, 0x14, 0x40, 0xE2, 0x01, 0x00}, {}, "lb8_1", "Идентификатор интерфейса V5.2 = 123456"},
      {{0x90, 0x74}, {0x90, 0x74, 0xFF, 0xFF, 0xFF}, "lb8_1", "Идентификатор интерфейса V5.2 = 16777215"},
      {{0x90, 0x1C, 0x2C, 0x01}, {}, "lb16_1", "Идентификатор логического С-канала КИ31 Е1Б = 300"},
      {{0x90, 0x1F, 7}, {}, "lb18_1", "Идентификатор тракта Е1Б = 7"},
      {{0x03, 0x12, 0x09}, {}, "lb19_1", "Режим питания порта 0 = 48В"},
      {{0x03, 0x13, 0x09}, {}, "lb20_2", "Режим питания порта 5 = 32В"},
      {{0x03, 0x18, 0x01, 0x80}, {}, "lb21_1", "Логический адрес (L3-адрес) порта 0 = 32769"},
      {{0x12, 0x2E}, {0x12, 0x2E, 0x06}, "lb37_1", "Логический С-канал для данных р-типа для PSTN порта 1 : Е1Б КИ16"},
      {{0x15, 0x13, 0x07}, {}, "lb34_2", "Порог для показания качества : К       для NEBE или FEBE более 10"},
  };
  // A fresh image per case keeps a value stored by one case from changing the text of the next.
  // The filter time counts steps of 0.096 s: 1 gives 0.10 after rounding, 10 gives 0.96 and 255
  // gives 24.48.
  for (const auto& c : cases) {
    V5RegisterImage m;
    const V5ConfigReply r = v5Decode(m, c.reply, c.pending);
    ASSERT_TRUE(r.decoded) << c.label;
    EXPECT_EQ(v5TextOf(r.updates, c.label), c.text);
  }
  // T0PORT 0x8001 shows 32769 but the image keeps 1; I1MODE 7 shows exponent -6 with the subscript.
  V5RegisterImage m;
  v5Decode(m, {0x03, 0x18, 0x01, 0x80});
  EXPECT_EQ(m.boards[3].tport[0], 1);
  // The long text of lb34_2 leaves a gap after "К", and the subscript and exponent are labels of
  // their own, so they are checked apart.
  const V5ConfigReply q = v5Decode(m, {0x15, 0x13, 0x07});
  EXPECT_EQ(v5TextOf(q.updates, "lb34_1"), "Режим активации : постоянная активация U, S/T");
  EXPECT_EQ(v5TextOf(q.updates, "lb34_2_2"), "-6");
  EXPECT_EQ(v5ShownOf(q.updates, "lb34_2_1"), 1);
  // V5.1 texts follow the stored V5CONF.
  v5Decode(m, {0x80, 0x1F, 0x08});
  // Works only because m still holds the 0x08 from the reply before: the wording depends on the
  // image as well as on the value received.
  EXPECT_EQ(v5TextOf(v5Decode(m, {0x80, 0x1C, 0x02}).updates, "lb3_1"),
            "Логический С-канал для PSTN V5.1 Е1А : КИ16");
}

TEST(V5ConfigDecoders, WhatIsNotDecoded) {
  V5RegisterImage m;
  EXPECT_FALSE(v5Decode(m, {0x80, 0x12}).decoded);                        // read reply without its value
  // Operation 4 is a write code for two bytes, while this register is written with code 3, so the
  // reply is refused even though it equals its request.
  EXPECT_FALSE(v5Decode(m, {0x80, 0x42, 5}, {0x80, 0x42, 5}).decoded);    // not the write code of LFTIME
  EXPECT_FALSE(v5Decode(m, {0x80, 0x13, 5}).decoded);                     // no register 3
  EXPECT_FALSE(v5Decode(m, {0x90, 0x14, 1, 2}).decoded);                  // INT0 needs three bytes
  // Refused replies must leave the image alone; the 5 carried by two of them was not stored.
  EXPECT_EQ(m.lftime, 0);
}

// The cases take bits 0x02, 0x04 and 0x08 one at a time, then all together. They are not
// independent: 0x04 alone shows both notes, but with 0x08 also set the LINK1 note is hidden. With
// 0x08 alone, gbLCHCTL and gbLCH16 are left untouched.
TEST(V5ConfigDecoders, GreyingFollowsV5conf) {
  struct Case {
    std::uint8_t v5conf;
    std::map<std::string, C> colours;
    std::map<std::string, int> shown;  // the two notes
  } cases[] = {
      {0x00,
       {{"gbLFTIME", C::Normal}, {"gbLINK1", C::Normal}, {"gbINT1", C::Greyed}, {"gbT1LCH", C::Greyed},
        {"gbLCHCTL", C::Normal}, {"gbLCH16", C::Normal}, {"lbKI_E1B", C::Normal}},
       {{"lbLINK1_note", 0}, {"lbT1LCH_note", 0}}},
      {0x02,
       {{"gbLINK0", C::Normal}, {"gbLINK1", C::Greyed}, {"gbLCHCTL", C::Greyed}, {"lbL1TS", C::Greyed}},
       {{"lbLINK1_note", 0}, {"lbT1LCH_note", 0}}},
      {0x04,
       {{"gbINT1", C::Greyed}, {"gbVAR1", C::Greyed}, {"gbT1LCH", C::Normal}, {"gbLCHCTL", C::Greyed},
        {"gbLCH16", C::Greyed}, {"lbKI_E1B", C::Greyed}},
       {{"lbLINK1_note", 1}, {"lbT1LCH_note", 1}}},
      {0x08,
       {{"gbINT1", C::Normal}, {"gbVAR1", C::Normal}, {"gbT1LCH", C::Normal}, {"gbLFTIME", C::Greyed},
        {"gbLINK0", C::Greyed}, {"gbLINK1", C::Greyed}, {"gbLCHCTL", C::Keep}, {"gbLCH16", C::Keep}},
       {{"lbLINK1_note", 0}, {"lbT1LCH_note", 0}}},
      {0x0E,
       {{"gbINT1", C::Greyed}, {"gbT1LCH", C::Normal}, {"gbLCHCTL", C::Greyed}, {"gbLINK1", C::Greyed},
        {"lbKI_E1B", C::Greyed}},
       {{"lbLINK1_note", 0}, {"lbT1LCH_note", 1}}},
  };
  for (const auto& c : cases) {
    const V5Updates u = v5ConfGreying(c.v5conf);
    for (const auto& [name, colour] : c.colours)
      EXPECT_EQ(v5ColourOf(u, name), colour) << int(c.v5conf) << " " << name;
    for (const auto& [name, shown] : c.shown) EXPECT_EQ(v5ShownOf(u, name), shown) << int(c.v5conf) << " " << name;
  }
  // Bit 0x04 of this register switches on the logical channel in timeslot 31 of E1A, as the lb5_3
  // label shows above. Only that identifier takes the colour of the LCHCTL group; the other two
  // checked stay greyed.
  const V5Updates l = v5LchctlIdentifiers(0x04);
  EXPECT_EQ(v5ColourOf(l, "gbLCH31A"), C::LikeLchctl);
  EXPECT_EQ(v5ColourOf(l, "gbLCH15A"), C::Greyed);
  EXPECT_EQ(v5ColourOf(l, "gbLCH31B"), C::Greyed);
}

TEST(V5ConfigDecoders, TimeslotCellsAndPageReads) {
  // The low digit of 0x93 is the board number 3 in the second line of the cell; the channel text
  // comes from the remaining bits.
  const V5TimeslotCell leased = v5TimeslotCell(0x93);
  EXPECT_EQ(leased.icon, 4);
  EXPECT_EQ(leased.lines, (std::vector<std::string>{"Плата", "3", "Канал", "1/0.B2"}));
  // An undefined timeslot has an icon of its own, distinct from those of the other values tried
  // here.
  EXPECT_EQ(v5TimeslotCell(kV5Undefined).icon, 5);
  EXPECT_EQ(v5TimeslotCell(0x60).icon, 3);
  EXPECT_EQ(v5TimeslotCell(0x20).icon, 1);
  EXPECT_EQ(v5PageReads(0, -1, false).front(), (Bytes{0x80, 0x14}));
  EXPECT_EQ(v5PageReads(1, -1, false).size(), 11u);
  const auto ts = v5PageReads(2, -1, false);
  // Four rows of 15 timeslot registers make 60 reads. The last is register 15 of object 0x70, with
  // read operation 1 in the high digit: 0x1F. The size is asserted first because ts[59] is read
  // next.
  ASSERT_EQ(ts.size(), 60u);
  EXPECT_EQ(ts[59], (Bytes{0x70, 0x1F}));
  // Page 3 depends on the board: with none selected (-1) there is nothing to read.
  EXPECT_TRUE(v5PageReads(3, -1, false).empty());
  const auto isdn = v5PageReads(3, 5, true);
  ASSERT_EQ(isdn.size(), 10u);
  // The ISDN object is 0x10 plus the board place, so place 5 gives 0x15. The ten reads start at
  // register 2 and end at register 15.
  EXPECT_EQ(isdn[0], (Bytes{0x15, 0x12}));
  EXPECT_EQ(isdn[9], (Bytes{0x15, 0x1F}));
}

TEST(V5TestDecoders, PstnStateMeasurementsAndRestart) {
  // Board 3, port 3: the port given as the last argument matches the one in the reply, as
  // v5PstnStateRequest(3, 3) builds the same two bytes.
  const V5TestReply s = v5DecodeTestReply(Bytes{0x23, 0x1B, 0x0D}, Bytes{0x23, 0x1B}, 3);
  ASSERT_TRUE(s.decoded);
  EXPECT_EQ(v5TextOf(s.updates, "lbPortState"), "AN5");
  const V5Update* blocked = v5Find(s.updates, "lbPortBlockedByATS");
  // Asserted rather than expected, because the pointer and both optionals are dereferenced below.
  ASSERT_TRUE(blocked && blocked->visible && blocked->enabled);
  EXPECT_TRUE(*blocked->visible);
  // The label is shown but disabled: the port can be blocked by the exchange in principle, and in
  // this state it is not.
  EXPECT_FALSE(*blocked->enabled);
  // In this state the resistance and Uab buttons are off while Udc and Iab stay usable, so buttons
  // are switched by kind of measurement and not as one group.
  EXPECT_FALSE(*v5Find(s.updates, "btnGetResistanceRa0")->enabled);
  EXPECT_FALSE(*v5Find(s.updates, "btnGetVoltageUab")->enabled);
  EXPECT_TRUE(*v5Find(s.updates, "btnGetVoltageUdc")->enabled);
  EXPECT_TRUE(*v5Find(s.updates, "btnGetSupplyIab")->enabled);
  // State 0x03 produces no change for this button at all, which is different from disabling it.
  EXPECT_EQ(v5Find(v5DecodeTestReply(Bytes{0x23, 0x1B, 0x03}, {}, 3).updates, "btnGetVoltageUdc"), nullptr);

  struct Case {
    std::uint8_t index;
    std::uint16_t raw;
    const char* label;
    const char* text;
  } cases[] = {
      {0, 12345, "lbResistanceRa0", "12.345 МОм"}, {1, 1, "lbResistanceRb0", " 0.001 МОм"},
      {2, 2200, "lbCapacitanceCa0", " 2.200 мкФ"}, {4, 470, "lbCapacitanceCab", " 0.470 мкФ"},
      {5, 4800, "lbVoltageUab", " 48.00 В"},       {6, 1500, "lbSupplyIab", " 15.00 мА"},
      {7, 65535, "lbVoltageUdc", "655.35 В"},
  };
  for (const auto& c : cases) {
    // The raw value is sent low byte first. Indices 0, 1, 2 and 4 are scaled by 1000 and 5 to 7 by
    // 100, and the number is padded to six characters: 4800 becomes " 48.00", while 65535 fills
    // the width as "655.35".
    const Bytes reply{0x23, 0x2B, c.index, std::uint8_t(c.raw), std::uint8_t(c.raw >> 8)};
    EXPECT_EQ(v5TextOf(v5DecodeTestReply(reply, {}, 3).updates, c.label), c.text) << int(c.index);
  }
  // A measurement needs five bytes, and here the high byte of the value is absent.
  EXPECT_FALSE(v5DecodeTestReply(Bytes{0x23, 0x2B, 0x00, 0x39}, {}, 3).decoded);  // too short
  EXPECT_FALSE(v5DecodeTestReply(Bytes{0x23, 0x2B, 0x09, 1, 2}, {}, 3).decoded);  // index 9
  // Index 15 reports a port restart and carries no value, so three bytes are enough. It also asks
  // the window to clear its earlier results.
  const V5TestReply restart = v5DecodeTestReply(Bytes{0x23, 0x2B, 0x0F}, {}, 3);
  EXPECT_TRUE(restart.resetView);
  EXPECT_EQ(v5TextOf(restart.updates, "lbPortState"), "Произведён перезапуск порта");
}

TEST(V5TestDecoders, IsdnRepliesAndRequests) {
  struct Case {
    Bytes reply, pending;
    const char* label;
    std::string text;
  } cases[] = {
      {{0x31, 0x1C, 0x50, 0x05}, {}, "pnEOC_Channel", "EOC-канал = 0x50, сообщение для, регенератора №2"},
      {{0x31, 0x14, 0x00, 0x0E}, {}, "pnEOC_Channel", "EOC-канал = 0x00, данные для всех устройств"},
      {{0x31, 0x14, 0xFF, 0x01}, {}, "pnEOC_Channel", "EOC-канал = 0xFF, сообщение для NT устройства"},
      {{0x31, 0x12, 0xA5}, {}, "lbACT", "ACT = 1"},
      {{0x31, 0x12, 0xA5}, {}, "lbNIB", "NIB = 1"},
      {{0x31, 0x12, 0xA5}, {}, "lbPS1", "PS1 = 0"},
      {{0x31, 0x13, 0xC9}, {}, "lbActivateState", "Состояние активации = активирован U"},
      {{0x31, 0x13, 0xC9}, {}, "lbBlockedMode", "Режим = запрос блокирования, активация U и S/T"},
      {{0x31, 0x13, 0x40}, {}, "lbActivateState", "Состояние активации = не готов к активации"},
      {{0x31, 0x17, 42}, {}, "pnCRC12_BERC", "CRC-12 - BERC = 42"},
      {{0x31, 0x25}, {0x31, 0x25, 15}, "pnCRC12_NEBE", "Генерация ошибок CRC-12 - NEBE включена"},
      {{0x31, 0x25}, {0x31, 0x25, 3}, "pnCRC12_NEBE", "Генерация ошибок CRC-12 - NEBE ???"},
      {{0x31, 0x2F}, {0x31, 0x2F, 2}, "pnCRC12_BERC", "Счетчик BERC подключен к B2"},
      {{0x31, 0x44}, {0x31, 0x44, 0x50, 0x0F}, "pnEOC_Channel", "Запись в EOC-канал передатчика произведена"},
  };
  for (const auto& c : cases) {
    const V5TestReply r = v5DecodeTestReply(c.reply, c.pending, 0);
    ASSERT_TRUE(r.decoded) << c.text;
    // One status byte feeds several labels: 0xA5 sets ACT and NIB but not PS1, and each is checked
    // by its own case.
    EXPECT_EQ(v5TextOf(r.updates, c.label), c.text);
  }
  const V5TestReply st = v5DecodeTestReply(Bytes{0x31, 0x13, 0xC9}, {}, 0);
  // Both blocking labels come from the single state byte 0xC9, one enabled and the other not.
  EXPECT_TRUE(*v5Find(st.updates, "lbPotrBlockedByATS")->enabled);
  EXPECT_FALSE(*v5Find(st.updates, "lbPortBlockedByW305")->enabled);
  // Port 1 is bit 3 of byte 1; no ISDN request for a port left at 5 by a PSTN board.
  EXPECT_EQ(v5IsdnRequest(4, 1, 0x12), (Bytes{0x34, 0x1A}));
  // The object byte is 0x30 plus the board place, and bytes to be written are appended after the
  // register byte.
  EXPECT_EQ(v5IsdnRequest(4, 0, 0x44, {0x50, 0x0F}), (Bytes{0x34, 0x44, 0x50, 0x0F}));
  EXPECT_EQ(v5IsdnRequest(4, 5, 0x12), std::nullopt);
  // PSTN requests use 0x20 plus the board place instead, and the port number lies in the low bits
  // of byte 1.
  EXPECT_EQ(v5PstnStateRequest(3, 3), (Bytes{0x23, 0x1B}));
  // Index 15 is the restart whose reply is decoded in the test above, so this request acts on the
  // port instead of measuring it.
  EXPECT_EQ(v5PstnMeasureRequest(3, 3, 15), (Bytes{0x23, 0x2B, 0x0F}));
  // Board type 0 disables the port grid; 2 at place 5 offers two ports.
  const V5TestReply t = v5DecodeTestReply(Bytes{0x05, 0x17, 0x02}, {}, 0);
  // The place comes from the low digit of the object byte and the type from the value byte, so the
  // reply needs no pending request.
  EXPECT_EQ(t.boardPlace, 5);
  EXPECT_EQ(t.boardType, 2);
  EXPECT_EQ(v5TestBoardView(5, 2, 0).caption, " Плата 5. Тип платы КЧ-65. Порт 0 ");
  EXPECT_EQ(v5TestBoardView(5, 2, 0).columns, 2);
  const V5BoardView none = v5TestBoardView(6, 0, 0);
  EXPECT_EQ(none.columns, 0);
  EXPECT_FALSE(none.pstn || none.isdn);
}

// In b3, 0x08 selects V5.1 over V5.2, 0x04 transit over terminal, and 0x02 says that E1B is not
// used. Together they decide which of the eight lbD2 labels appear and what they are called.
TEST(V5TestDecoders, StateGroupByInterfaceConnectionAndSecondPath) {
  struct Case {
    std::uint8_t b3;
    std::map<std::string, std::string> captions;  // visible labels and their texts
    std::vector<std::string> hidden;
  } cases[] = {
      // V5.1, terminal, E1B used
      {0x08 | 0x30, {{"lbD2_6", "CTLb "}, {"lbD2_5", "PSTNb"}, {"lbD2_1", "CTLa "}, {"lbD2_0", "PSTNa"}},
       {"lbE1A", "lbD2_7", "lbD2_3", "lbD2_2"}},
      // V5.1, E1B not used
      {0x08 | 0x02, {{"lbD2_1", "CTLa "}, {"lbD2_0", "PSTNa"}}, {"lbE1A", "lbE1B", "lbD2_7", "lbD2_6", "lbD2_5"}},
      // V5.1 transit with E1B
      {0x08 | 0x04, {{"lbD2_6", "CTLb "}, {"lbD2_0", "PSTNa"}}, {"lbE1A", "lbD2_3"}},
      // V5.2 terminal, E1B not used
      {0x02, {{"lbD2_3", "LINK "}, {"lbD2_2", "BCC  "}, {"lbD2_1", "CTL  "}, {"lbD2_0", "PSTN "}},
       {"lbE1B", "lbD2_7", "lbD2_6", "lbD2_5", "lbD2_4"}},
      // V5.2 transit
      {0x04, {{"lbD2_7", "LINKb"}, {"lbD2_4", "PSTNb"}, {"lbD2_3", "LINKa"}, {"lbD2_0", "PSTNa"}}, {}},
      // V5.2 terminal, E1B used
      {0x00, {{"lbD2_5", "PROTb"}, {"lbD2_4", "PROTa"}, {"lbD2_3", "LINK "}, {"lbD2_0", "PSTN "}},
       {"lbD2_7", "lbD2_6"}},
  };
  for (const auto& c : cases) {
    const V5Updates u = v5StateGroup(c.b3, 0x81);
    for (const auto& [name, text] : c.captions) {
      // Captions are padded to five characters, so the trailing blanks are part of what is
      // expected.
      EXPECT_EQ(v5TextOf(u, name), text) << int(c.b3) << " " << name;
      EXPECT_EQ(v5ShownOf(u, name), 1) << int(c.b3) << " " << name;
    }
    for (const auto& name : c.hidden) EXPECT_EQ(v5ShownOf(u, name), 0) << int(c.b3) << " " << name;
  }
  // 0x18 is V5.1 (0x08) with bit 0x10, which marks E1B as blocked. The second byte colours the
  // labels bit by bit: in 0x81 bit 7 is set and lbD2_7 is green, bit 6 is clear and lbD2_6 is red.
  // The colour is set even for lbD2_7, which V5.1 hides.
  const V5Updates u = v5StateGroup(0x18, 0x81);
  EXPECT_EQ(v5TextOf(u, "lbInterface"), "Интерфейс : V5.1");
  EXPECT_EQ(v5TextOf(u, "lbE1B"), "Е1Б : заблокирован");
  EXPECT_EQ(v5ColourOf(u, "lbE1B"), C::Red);
  EXPECT_EQ(v5ColourOf(u, "lbD2_7"), C::Green);
  EXPECT_EQ(v5ColourOf(u, "lbD2_6"), C::Red);
  // V5.1 with E1B used leaves lbD2_4 as it was.
  EXPECT_EQ(v5ShownOf(u, "lbD2_4"), -1);
}

TEST(V5TestDecoders, NumbersDecimalOrHexadecimal) {
  // The whole text must be a number: an empty text, a bare prefix, trailing letters and a value
  // too large for long long all give -1. There is no byte limit, as 256 passes, and a minus sign
  // is accepted.
  for (auto [text, value] : std::initializer_list<std::pair<const char*, long long>>{
           {"255", 255}, {"0xFF", 255}, {"$1f", 31}, {"256", 256}, {"abc", -1}, {"", -1}, {"0x", -1},
           {"12a", -1}, {"-5", -5}, {"99999999999999999999", -1}})
    EXPECT_EQ(v5ParseNumber(text), value) << text;
}
