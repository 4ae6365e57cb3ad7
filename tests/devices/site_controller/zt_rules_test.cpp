// The editors' rules, the command frames and the statistics codec of the site controller.
#include <gtest/gtest.h>

#include <bit>

#include "common/ByteReader.h"
#include "common/cp1251.h"
#include "common/crc16.h"
#include "devices/site_controller/zt_command_frames.h"
#include "devices/site_controller/zt_param_rules.h"
#include "devices/site_controller/zt_stat_codec.h"
#include "devices/site_controller/zt_value_format.h"

using namespace devices::zt;

namespace {

// Gives a form that is accepted as it stands, so a test that changes one field knows what caused
// the refusal. The limits are texts, as typed in the editor, and come from the defaults of input
// 4: name R_5, amin 50, amax 1000.
ZtAnalogForm newResistance() {
  ZtAnalogForm f;
  f.isNew = true;
  f.input = 4;
  const auto d = analogDefaults(4, kModelZt73);
  f.name = d.name;
  f.amax = d.amax;
  f.rmax = d.rmax;
  f.rmin = d.rmin;
  f.amin = d.amin;
  return f;
}

// Taking int lets characters and numbers stand in one list; each value is then cut to its low
// eight bits.
Frame bytes(std::initializer_list<int> v) {
  Frame f;
  for (int b : v) f.push_back(std::uint8_t(b));
  return f;
}

}  // namespace

TEST(AnalogRules, DefaultsByInputAndModel) {
  EXPECT_EQ(analogDefaults(0, kModelZt73).name, "R_1");
  EXPECT_EQ(analogDefaults(16, kModelZt73_1).name, "V60_1");
  // The number in a default name counts within the kind of input, not over all inputs: 17 is the
  // second meter after 16, and 20 is the third of the V220 ones. The model decides between V60 and
  // V24.
  EXPECT_EQ(analogDefaults(17, kModelZt73_2).name, "V24_2");
  EXPECT_EQ(analogDefaults(17, kModelZt73_2).high, 36);
  EXPECT_EQ(analogDefaults(20, kModelZt73).name, "V220_3");
  EXPECT_EQ(analogDefaults(21, kModelZt73).low, -40);
  EXPECT_TRUE(isAutomaticAnalogName("V220_2"));
  // An empty name counts as automatic, just like a generated one, while a name typed by the user
  // does not.
  EXPECT_TRUE(isAutomaticAnalogName(""));
  EXPECT_FALSE(isAutomaticAnalogName("Ввод 1"));
  // Three conditions must hold together: firmware from 0x1402 on, the right model and a resistance
  // input. Each of the next three lines breaks one of them and keeps the other two.
  EXPECT_TRUE(lineModeOffered(0x1402, kModelZt73_1, 3));
  EXPECT_FALSE(lineModeOffered(0x1302, kModelZt73_1, 3));
  EXPECT_FALSE(lineModeOffered(0x1402, kModelZt73, 3));
  EXPECT_FALSE(lineModeOffered(0x1402, kModelZt73_1, 16));
}

TEST(AnalogRules, AcceptedNewParameterWritesTheWholeRecord) {
  ZtConfigImage img;
  img.analog[4].hard_min = 60;  // any old value is cleared on accept
  // For a new parameter the index argument does not choose the place: 0 is passed, yet the record
  // lands at 4, the form's input, and the outcome reports that index.
  const auto o = acceptAnalogEdit(img, 0, newResistance(), kModelZt73);
  ASSERT_TRUE(o.accepted) << o.refusal;
  EXPECT_EQ(o.index, 4u);
  const auto& r = img.analog[4];
  EXPECT_EQ(r.input, 4);
  EXPECT_EQ(r.nameText(), "R_5");
  EXPECT_EQ(r.amin, 50);
  EXPECT_EQ(r.amax, 1000);
  EXPECT_EQ(r.hard_min, 0);
  // 15 sets all four limit bits, the state of a form that does not touch them. kf stays 0, which
  // means line mode is off.
  EXPECT_EQ(r.limit_flags, 15);
  EXPECT_EQ(r.kf, 0);
}

TEST(AnalogRules, RefusalsTable) {
  // Each change is applied to a valid form, so the refusal comes from that change alone. The rows
  // with two faults fix the order of the checks, as the first one found gives both the text and
  // the focus.
  struct Case {
    const char* what;
    std::function<void(ZtAnalogForm&)> change;
    std::uint16_t model;
    const char* text;
    ZtAnalogFocus focus;
  };
  // The limits must rise strictly, so rmin and rmax both at 500 are refused. Switching a limit off
  // does not free it from the order: limitFlags 14 clears bit 0, yet amin 5000 above amax 1000
  // still fails. The range belongs to the input and model: an amax of 40 is too high for a 24 V
  // meter, whose top is 36.
  const Case cases[] = {
      {"empty name", [](ZtAnalogForm& f) { f.name.clear(); }, kModelZt73, "Укажите имя параметра", ZtAnalogFocus::Name},
      {"amin 9", [](ZtAnalogForm& f) { f.amin = "9"; }, kModelZt73, "Значение нижней аварийной границы быть больше 10",
       ZtAnalogFocus::Amin},
      {"amax 1001", [](ZtAnalogForm& f) { f.amax = "1001"; }, kModelZt73,
       "Значение верхней аварийной границы должно быть меньше 1000", ZtAnalogFocus::Amax},
      {"rmin 9", [](ZtAnalogForm& f) { f.rmin = "9"; }, kModelZt73,
       "Значение нижней регламентной границы быть больше 10", ZtAnalogFocus::Rmin},
      {"rmax 1001", [](ZtAnalogForm& f) { f.rmax = "1001"; }, kModelZt73,
       "Значение верхней регламентной границы должно быть меньше 1000", ZtAnalogFocus::Rmax},
      {"amin checked before amax", [](ZtAnalogForm& f) { f.amin = "5"; f.amax = "5000"; }, kModelZt73,
       "Значение нижней аварийной границы быть больше 10", ZtAnalogFocus::Amin},
      // A limit that is no number is refused as such, not taken as 0.
      {"amin not a number", [](ZtAnalogForm& f) { f.amin = "abc"; f.amax = "5000"; }, kModelZt73,
       "Неверное значение нижней аварийной границы", ZtAnalogFocus::Amin},
      {"rmax cut at the text after it", [](ZtAnalogForm& f) { f.rmax = "900x"; }, kModelZt73,
       "Неверное значение верхней регламентной границы", ZtAnalogFocus::Rmax},
      {"equal limits", [](ZtAnalogForm& f) { f.rmin = f.rmax = "500"; }, kModelZt73,
       "Значение границ должно удовлетворять следующему неравенству:\nнижняя аварийная < нижняя регламентная < "
       "верхняя регламентная < верхняя аварийная",
       ZtAnalogFocus::Amax},
      {"disabled limit still ordered", [](ZtAnalogForm& f) { f.amin = "5000"; f.limitFlags = 14; }, kModelZt73,
       "Значение границ должно удовлетворять следующему неравенству:\nнижняя аварийная < нижняя регламентная < "
       "верхняя регламентная < верхняя аварийная",
       ZtAnalogFocus::Amax},
      {"line mode without message", [](ZtAnalogForm& f) { f.lineMode = true; }, kModelZt73,
       "Укажите сообщение при возникновении аварии", ZtAnalogFocus::AlarmMessage},
      {"line mode message of 32", [](ZtAnalogForm& f) { f.lineMode = true; f.alarmMessage = std::string(32, 'x'); },
       kModelZt73, "Cообщение при возникновении аварии слишком длинное", ZtAnalogFocus::AlarmMessage},
      {"24 V meter above 36",
       [](ZtAnalogForm& f) { f.input = 16; f.name = "V24_1"; f.amax = "40"; f.rmax = "30"; f.rmin = "22"; f.amin = "20"; },
       kModelZt73_2, "Значение верхней аварийной границы должно быть меньше 36", ZtAnalogFocus::Amax},
      {"DC meter lower text",
       [](ZtAnalogForm& f) { f.input = 16; f.name = "V60_1"; f.amax = "70"; f.rmax = "66"; f.rmin = "54"; f.amin = "30"; },
       kModelZt73, "Значение нижней аварийной границы должно быть больше 36", ZtAnalogFocus::Amin},
  };
  for (const Case& c : cases) {
    ZtConfigImage img;
    // The copy is compared with the whole image after the call, so a record written before the
    // last check, even in another place, shows up.
    const ZtConfigImage before = img;
    ZtAnalogForm f = newResistance();
    c.change(f);
    const auto o = acceptAnalogEdit(img, 0, f, c.model);
    EXPECT_FALSE(o.accepted) << c.what;
    EXPECT_EQ(o.refusal, c.text) << c.what;
    EXPECT_EQ(ZtAnalogFocus(o.focus), c.focus) << c.what;
    EXPECT_EQ(img, before) << c.what << ": a refusal changes nothing";
  }
}

TEST(AnalogRules, TakenInputNameAndEditOfExisting) {
  ZtConfigImage img;
  ASSERT_TRUE(acceptAnalogEdit(img, 0, newResistance(), kModelZt73).accepted);
  // Same input again.
  auto o = acceptAnalogEdit(img, 0, newResistance(), kModelZt73);
  // The second form repeats both input and name, and the text is about the input: that check comes
  // before the one for the name.
  EXPECT_EQ(o.refusal, "Аналоговый параметр с этим номером входа уже существует.\nУкажите другой номер входа");
  EXPECT_TRUE(o.dropList);
  // Another input, same name.
  ZtAnalogForm f = newResistance();
  f.input = 5;
  o = acceptAnalogEdit(img, 0, f, kModelZt73);
  EXPECT_EQ(o.refusal, "Аналоговый параметр с этим именем уже существует.\nУкажите другое имя параметра");
  // An existing record may take another's name; a refused edit keeps it intact.
  f.name = "R_6";
  // The image now holds R_5 at index 4 and R_6 at index 5, which the rename below needs.
  ASSERT_TRUE(acceptAnalogEdit(img, 0, f, kModelZt73).accepted);
  ZtAnalogForm edit = newResistance();
  edit.isNew = false;
  edit.name = "R_5";
  // For an existing parameter the index chooses the record: 5 is changed although the form still
  // carries input 4. Record 4 is already called R_5, so the name check has to be left out for
  // edits, or this would be refused.
  EXPECT_TRUE(acceptAnalogEdit(img, 5, edit, kModelZt73).accepted);
  const ZtAnalogParam kept = img.analog[5];
  // 2000 is over the limit of 1000. The record was in use before the edit, so a routine that
  // clears it first and checks afterwards would lose it here.
  edit.amax = "2000";
  EXPECT_FALSE(acceptAnalogEdit(img, 5, edit, kModelZt73).accepted);
  EXPECT_EQ(img.analog[5], kept);
  EXPECT_TRUE(img.analog[5].used());
  // Line mode stores kf and the message.
  edit.amax = "1000";
  edit.lineMode = true;
  edit.openContact = false;
  // 31 characters are the longest message accepted; the table of refusals has the same case with
  // 32.
  edit.alarmMessage = std::string(31, 'y');
  ASSERT_TRUE(acceptAnalogEdit(img, 5, edit, kModelZt73).accepted);
  // Line mode is kept in kf itself: with openContact false it becomes 2, and 0 remains the value
  // for line mode off.
  EXPECT_EQ(img.analog[5].kf, 2.0f);
  EXPECT_EQ(img.analog[5].alarmText(), std::string(31, 'y'));
}

TEST(DiscreteRules, DelaysAndRefusals) {
  EXPECT_EQ(delayCount(30.0), kMaxDelayCount);
  // Delays are kept in steps of 0.005, 200 to 1.0, and the rest is cut, not rounded: 0.0049 is
  // 0.98 of a step and gives 0. A value that is a whole number of steps must survive the cut, so
  // 0.07 has to give 14 and not 13.
  EXPECT_EQ(delayCount(0.004), 0);
  EXPECT_EQ(delayCount(0.0049), 0);
  EXPECT_EQ(delayCount(1.0), 200);
  EXPECT_EQ(delayCount(0.07), 14);
  EXPECT_EQ(delayText(0), "0.0");
  EXPECT_EQ(delayText(6000), "30.0");
  EXPECT_EQ(discreteAutomaticName(3), "\"Сухой\" контакт №4");
  EXPECT_TRUE(isAutomaticDiscreteName("\"Сухой\" контакт №1"));

  // Each call builds a fresh valid form, so one case cannot leave its change behind for the next.
  auto form = [] {
    ZtDiscreteForm f;
    f.isNew = true;
    f.input = 2;
    f.name = "Дверь";
    f.onDelay = "1.0";
    f.offDelay = "0";
    f.message0 = "Возникла авария";
    f.message1 = "Пропала авария";
    return f;
  };
  struct Case {
    const char* on;
    bool accepted;
    std::uint16_t count;
    const char* refusal;
  };
  // The upper end is included: 30 is stored as 6000, while 30.005, one step more, is refused.
  // 0.004 is accepted and stored as 0. A decimal comma works like a point, and "nan" is refused as
  // no number, since it would pass neither as too large nor as negative in plain comparisons.
  const Case delays[] = {
      {"0", true, 0, ""},
      {"30", true, 6000, ""},
      {"30.005", false, 0, "Значение задержки должно быть меньше 30.0"},
      {"30.1", false, 0, "Значение задержки должно быть меньше 30.0"},
      {"-0.5", false, 0, "Значение задержки должно быть положительным"},
      {"0.004", true, 0, ""},
      {"abc", false, 0, "Неверное значение задержки"},
      {"nan", false, 0, "Неверное значение задержки"},
      {"0,5", true, 100, ""},
  };
  for (const Case& c : delays) {
    ZtConfigImage img;
    ZtDiscreteForm f = form();
    f.onDelay = c.on;
    const auto o = acceptDiscreteEdit(img, 0, f);
    EXPECT_EQ(o.accepted, c.accepted) << c.on;
    EXPECT_EQ(o.refusal, c.refusal) << c.on;
    if (c.accepted) {
      EXPECT_EQ(img.discrete[2].his_on, c.count) << c.on;
    } else {
      EXPECT_EQ(ZtDiscreteFocus(o.focus), ZtDiscreteFocus::OnDelay);
      // A refused form must leave the input free, not half filled.
      EXPECT_FALSE(img.discrete[2].used());
    }
  }
  // One image serves the rest of the test. The two refusals below leave input 2 free, so the third
  // form can still be accepted, and the one after it then finds the input taken.
  ZtConfigImage img;
  ZtDiscreteForm f = form();
  f.message1.clear();
  EXPECT_EQ(acceptDiscreteEdit(img, 0, f).refusal, "Укажите сообщение при пропадании аварии");
  f = form();
  f.name.clear();
  EXPECT_EQ(acceptDiscreteEdit(img, 0, f).refusal, "Укажите имя параметра");
  f = form();
  f.hold0 = true;
  f.condition = 1;
  f.counterType = 0;
  ASSERT_TRUE(acceptDiscreteEdit(img, 0, f).accepted);
  // hold0 and condition 1 each add a bit, 4 and 1 together; a counterType of 0 adds nothing.
  EXPECT_EQ(img.discrete[2].dflags, 5);
  EXPECT_EQ(acceptDiscreteEdit(img, 0, form()).refusal,
            "Дискретный параметр с этим номером входа уже существует.\nУкажите другой номер входа");
  // Two parameters may carry the same name.
  f = form();
  f.input = 3;
  EXPECT_TRUE(acceptDiscreteEdit(img, 0, f).accepted);
  EXPECT_EQ(discreteConditionText(img.discrete[2].dflags), "Размыкание контакта");
}

TEST(CommandFrames, SettingsPages) {
  // The year 2024 is 0x07E8, low byte first. Of the two threes after it, one is the month and the
  // other the weekday, which is worked out from the date: 5 March 2024 is a Tuesday, day 3 when
  // Sunday is 1.
  EXPECT_EQ(setClockFrame(2024, 3, 5, 13, 7, 9), bytes({0x01, 0x11, 0xE8, 0x07, 0x03, 0x03, 0x05, 0x0D, 0x07, 0x09}));
  EXPECT_EQ(dayOfWeek(2026, 12, 13), 1);  // a Sunday
  EXPECT_EQ(dayOfWeek(2000, 1, 1), 7);    // a Saturday
  // The CRC covers the two bytes after the head and goes out low byte first: 0xD281 for 2 and 1.
  EXPECT_EQ(dcRangeFrame(1), bytes({0x00, 0x57, 0x02, 0x01, 0x81, 0xD2}));
  EXPECT_EQ(dcRangeFrame(2), bytes({0x00, 0x57, 0x02, 0x02, 0x1A, 0xE0}));
  const Frame unit = boardKindFrame(0x1C02, true);
  EXPECT_EQ(unit[0], 0);
  EXPECT_EQ(unit[1], 'X');
  EXPECT_EQ(common::loadU16Le(unit.data() + 2), 0x1D02);
  // Running the CRC over the data and its own two bytes, low byte first, leaves 0. This checks
  // value and byte order without writing the CRC out.
  EXPECT_EQ(common::Crc16Update(0xFFFF, unit.data() + 2, 4), 0);
  // The kind is the bit 0x0100 of the firmware word: true sets it, 0x1C02 to 0x1D02, and false
  // clears it. The other bits are kept.
  EXPECT_EQ(common::loadU16Le(boardKindFrame(0x1D02, false).data() + 2), 0x1C02);
  EXPECT_EQ(decodeFactoryReply(bytes({0, 'W', 255})), true);
  EXPECT_EQ(decodeFactoryReply(bytes({0, 'X', 3})), false);
  // No value means the reply was too short, which is not the same as the refusal above: that one
  // holds false.
  EXPECT_FALSE(decodeFactoryReply(bytes({0, 'X'})));

  // The range must be checked on the full number: cut to eight bits 257 would be 1, and so would
  // 4294967297 cut to 32. A number out of range leaves the text in the field, while a text that is
  // no number, below, has it cleared.
  for (const char* bad : {"0", "33", "257", "-1", "4294967297"}) {  // 4294967297 is not 1
    const auto r = readRs485Address(bad);
    ASSERT_TRUE(std::holds_alternative<ZtRs485Refusal>(r)) << bad;
    EXPECT_EQ(std::get<ZtRs485Refusal>(r).text, "Введите число от 1 до 32");
    EXPECT_FALSE(std::get<ZtRs485Refusal>(r).clearEdit);
  }
  for (const char* notNumber : {"abc", "", "1x"}) {
    const auto r = readRs485Address(notNumber);
    ASSERT_TRUE(std::holds_alternative<ZtRs485Refusal>(r)) << notNumber;
    EXPECT_TRUE(std::get<ZtRs485Refusal>(r).clearEdit);
  }
  EXPECT_EQ(std::get<std::uint8_t>(readRs485Address("32")), 32);
  EXPECT_EQ(std::get<std::uint8_t>(readRs485Address(" 7 ")), 7);
  EXPECT_FALSE(rs485AddressFrame(32));  // the guard sequence is not known yet
  EXPECT_FALSE(restartFrame());

  EXPECT_EQ(chartPeriodPosition(16, 7), std::nullopt);
  // Position 0 is a valid answer, so a caller has to test for a missing value and not for zero. A
  // fraction does not stop a match: 300.7 is found as 300. The list of periods depends on the
  // input.
  EXPECT_EQ(chartPeriodPosition(16, 0), 0u);
  EXPECT_EQ(chartPeriodPosition(16, 300.7f), 5u);
  EXPECT_EQ(chartPeriodPosition(18, 120), 1u);
  EXPECT_EQ(chartPeriodPosition(18, 5), std::nullopt);
  EXPECT_EQ(chartPeriods(19)[0], 60u);
}

TEST(CommandFrames, CalibrationOptionsAndModem) {
  const Frame c = calibrationFrame(16, 2, 48.5f);
  ASSERT_EQ(c.size(), 8u);
  EXPECT_EQ(c[2], 16);
  EXPECT_EQ(c[3], 2);
  EXPECT_EQ(std::bit_cast<float>(common::loadU32Le(c.data() + 4)), 48.5f);

  // 46740 is 12:59:00 in seconds and does not fit a signed 16-bit number.
  const Frame rearm = rearmTimeFrame(46740);
  EXPECT_EQ(rearm.size(), 6u);
  EXPECT_EQ(common::loadU16Le(rearm.data() + 2), 46740);
  EXPECT_EQ(common::Crc16Update(0xFFFF, rearm.data() + 2, 4), 0);
  const Frame led = ledFrame(false);
  EXPECT_EQ(led.size(), 5u);
  EXPECT_EQ(led[2], 2);
  EXPECT_EQ(common::Crc16Update(0xFFFF, led.data() + 2, 3), 0);

  ZtAddOptBlock b;
  b.setRearmSeconds(3661);
  b.setLed(true);
  Frame reply{0, 'b'};
  reply.insert(reply.end(), b.bytes.begin(), b.bytes.end());
  auto got = decodeAddOptBlock(reply);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->second, ZtCrcCheck::Good);
  EXPECT_EQ(got->first.rearmSeconds(), 3661);
  EXPECT_TRUE(got->first.ledLit());
  reply[3] ^= 1;
  // A wrong CRC still gives the block, marked Bad, so the caller can ask again; a reply one byte
  // short, below, gives nothing at all.
  EXPECT_EQ(decodeAddOptBlock(reply)->second, ZtCrcCheck::Bad);
  reply.pop_back();
  EXPECT_FALSE(decodeAddOptBlock(reply));
  Frame result{0, 'c', 0xFE, 0, 0};
  const std::uint16_t crc = common::Crc16Update(0xFFFF, result.data() + 2, 1);
  result[3] = std::uint8_t(crc);
  result[4] = std::uint8_t(crc >> 8);
  EXPECT_EQ(*decodeAddOptResult(result), (std::pair<std::uint8_t, ZtCrcCheck>{0xFE, ZtCrcCheck::Good}));

  ZtModemBlock m;
  m.flags = 5;
  m.init = "ATZ\r\n";
  m.dial = "ATD123\r\n";
  m.password = "secret12";
  m.attempts = 7;
  m.idleMinutes = 240;
  const Frame w = modemWriteFrame(m);
  ASSERT_EQ(w.size(), 105u);
  EXPECT_EQ(w[0], 'A');
  // After the two head bytes the attempts sit at offset 101 of a block of 103 bytes. A read reply
  // has the same layout and differs in its first byte, which is why a write frame can serve as one
  // below.
  EXPECT_EQ(w[2 + 101], 7);
  Frame r(w);
  r[0] = '@';
  EXPECT_EQ(*decodeModemReply(r), m);
  r.pop_back();
  EXPECT_FALSE(decodeModemReply(r));
  // A block with fields that fill their rooms stays inside them.
  m.init = std::string(80, 'i');
  m.password = std::string(12, 'p');
  const auto block = encodeModemBlock(m);
  // The init string starts at byte 1 and keeps its last byte, 60, for the closing zero, so 59 of
  // the 80 characters remain. The password uses all eight bytes and has no zero, so its reader
  // must stop at the length.
  EXPECT_EQ(block[60], 0);
  EXPECT_EQ(decodeModemBlock(block).init.size(), 59u);
  EXPECT_EQ(decodeModemBlock(block).password.size(), 8u);
}

TEST(StatCodec, RepliesDerivedFiguresAndRotation) {
  ZtStatValues v;
  Frame mem{0, 0x18, 32, 0, 101, 0, 50, 0, 10, 0};
  ASSERT_EQ(takeStatReply(mem, v), ZtStatGroup::Memory);
  // One block is taken off the total: (101 - 1) * 32 is 3200. Free is 50 * 32, or 1600, and the
  // lowest free 10 * 32, or 320, so the peak is 3200 - 320 = 2880, or 90 percent.
  EXPECT_EQ(v.mem.total(), 3200u);
  EXPECT_EQ(v.mem.freeBytes(), 1600u);
  EXPECT_EQ(v.mem.used(), 1600u);
  EXPECT_EQ(v.mem.mostUsed(), 2880u);
  EXPECT_EQ(v.mem.figures().usedPercent, 50);
  EXPECT_EQ(v.mem.figures().peakPercent, 90);
  Frame bad{0, 0x18, 32, 0, 3, 0, 50, 0, 60, 0};  // more free than present
  ASSERT_TRUE(takeStatReply(bad, v));
  // Here the total is 64 and the free figure 1600. The unsigned difference would wrap to a huge
  // number, so it has to stop at 0.
  EXPECT_EQ(v.mem.used(), 0u);
  EXPECT_EQ(v.mem.mostUsed(), 0u);
  EXPECT_EQ(v.mem.figures().usedPercent, 0);
  EXPECT_EQ(v.mem.figures().peakPercent, 0);

  Frame rs(22, 0);
  rs[1] = 0x14;
  rs[2] = 4;
  // The station map is the last four bytes, one bit per station; three set bits give "3". The
  // count is shown in state 4 but replaced by "XX" in state 2.
  common::storeU32Le(rs.data() + 18, (1u << 0) | (1u << 2) | (1u << 31));
  ASSERT_EQ(takeStatReply(rs, v), ZtStatGroup::Rs485);
  EXPECT_EQ(activeStationsText(v.rs485), "3");
  v.rs485.state = 2;
  EXPECT_EQ(activeStationsText(v.rs485), "XX");
  EXPECT_EQ(stationStateText(4), "Ведущая станция (Master)");
  rs.pop_back();
  EXPECT_FALSE(takeStatReply(rs, v)) << "short replies are dropped";
  EXPECT_FALSE(takeStatReply(Frame{0, 0x16, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, v));

  ZtStatPoller p;
  const std::array<bool, 4> onlyMem{false, false, true, false};
  std::vector<Frame> sent;
  // The poller gives each of the four groups one tick in turn, and a group that is off uses up its
  // tick without sending. Eight ticks are two rounds, hence two requests for memory.
  for (int i = 0; i < 8; ++i)
    if (auto f = p.tick(onlyMem)) sent.push_back(*f);
  EXPECT_EQ(sent, (std::vector<Frame>{{0, 0x18}, {0, 0x18}}));
  EXPECT_EQ(statResetFrame(ZtStatGroup::Rs485_2), (Frame{0, 0x31}));
}

// ---- the modem and additional options machines ---------------------------------------------------------------

#include "devices/site_controller/zt_option_sessions.h"

TEST(ModemSession, ReadEditWriteReadBackAndALateReadReply) {
  ZtModemSession s;
  s.start(3);
  auto t = s.tick();
  ASSERT_TRUE(t.send);
  EXPECT_EQ(*t.send, modemReadFrame());
  ZtModemBlock b;
  b.init = "ATZ\r\n";
  b.attempts = 2;
  Frame reply = modemWriteFrame(b);
  reply[0] = '@';
  s.onReply(reply);
  // A reply changes just the step; the window learns of it on the next tick, through showBlock.
  EXPECT_EQ(s.step(), ZtModemStep::Received);
  EXPECT_TRUE(s.tick().showBlock);
  EXPECT_EQ(modemEditText(s.block().init), "ATZ");
  EXPECT_EQ(modemEditText(""), "");

  // The form's texts have no line end; it is added here and taken off again by modemEditText. The
  // password is cut to the eight bytes the block has room for.
  ZtModemBlock changed = modemBlockFromForm(s.block(), 5, "AT&F", "ATD1", "123456789");
  EXPECT_EQ(changed.init, "AT&F\r\n");
  EXPECT_EQ(changed.password, "12345678");
  s.write(changed);
  t = s.tick();
  ASSERT_TRUE(t.send);
  EXPECT_EQ((*t.send)[0], 'A');
  // A read reply that comes in while the write is repeated is not taken: the write goes on.
  Frame late = modemWriteFrame(b);
  late[0] = '@';
  s.onReply(late);
  EXPECT_EQ(s.step(), ZtModemStep::Writing);
  EXPECT_EQ(s.block(), changed);
  s.onReply(Frame{'A', 0});
  // The acknowledgement takes two ticks to work through: the first clears the status, the next
  // sends the read. Merging the two lines would lose one of them.
  EXPECT_TRUE(s.tick().clearStatus);
  EXPECT_EQ(*s.tick().send, modemReadFrame()) << "the settings are read back";

  // No reply: the limit closes the window.
  ZtModemSession quiet;
  quiet.start(2);
  // With a limit of 2 the second unanswered tick is the one that fails.
  EXPECT_FALSE(quiet.tick().failed);
  EXPECT_TRUE(quiet.tick().failed);

  EXPECT_EQ(checkModemForm("3", "15", "a", "b")->text, " Неправильно задан пароль ");
  EXPECT_EQ(checkModemForm("x", "15", "a", "a")->field, 0);
  EXPECT_EQ(checkModemForm("3", "", "a", "a")->text, " Неверное значение времени простоя ");
  // No value means the form is in order; otherwise the result holds the text and the number of the
  // field at fault, counted from 0.
  EXPECT_FALSE(checkModemForm("3", "15", "a", "a"));
}

TEST(AddOptSession, FourTriesBadCrcsAndResults) {
  ZtAddOptSession s;
  auto o = s.begin(ZtAddOptOp::Read);
  // begin may send the first request itself, so it is counted before the loop. The bound of 10
  // keeps the test from hanging if the operation does not end.
  int sent = o.send ? 1 : 0;
  for (int i = 0; i < 10 && s.op() != ZtAddOptOp::None; ++i) {
    o = s.tick(true);
    if (o.send) ++sent;
  }
  EXPECT_EQ(sent, 4) << "a request goes out at most four times";
  EXPECT_EQ(o.result, ZtAddOptResult::ReadFailed);

  // Three replies with a bad CRC in a row fail the read; the first two ask again at once.
  s.begin(ZtAddOptOp::Read);
  Frame bad{0, 'b', 1, 0x10, 0x0E, 0, 0, 0, 0, 0};
  // A reply with a bad CRC is answered with a new request straight from onReply, without waiting
  // for a tick. badCrcFailure on the third one tells this end apart from silence.
  EXPECT_TRUE(s.onReply(bad).send);
  EXPECT_TRUE(s.onReply(bad).send);
  o = s.onReply(bad);
  EXPECT_EQ(o.result, ZtAddOptResult::ReadFailed);
  EXPECT_TRUE(o.badCrcFailure);

  ZtAddOptBlock b;
  b.setRearmSeconds(3661);
  b.setLed(false);
  Frame good{0, 'b'};
  good.insert(good.end(), b.bytes.begin(), b.bytes.end());
  // A new begin starts the count of bad replies afresh, so the three above do not spoil this read.
  s.begin(ZtAddOptOp::Read);
  EXPECT_EQ(s.onReply(good).result, ZtAddOptResult::ReadOk);
  EXPECT_EQ(s.block().rearmSeconds(), 3661);
  EXPECT_FALSE(s.block().ledLit());

  // Builds a result reply with a right CRC over its single result byte, so that the code and the
  // result alone decide what the session does.
  auto result = [](std::uint8_t code, std::uint8_t r) {
    Frame f{0, code, r};
    const std::uint16_t crc = common::Crc16Update(0xFFFF, f.data() + 2, 1);
    f.push_back(std::uint8_t(crc));
    f.push_back(std::uint8_t(crc >> 8));
    return f;
  };
  o = s.begin(ZtAddOptOp::WriteTime, 46740);
  EXPECT_EQ(*o.send, rearmTimeFrame(46740));
  EXPECT_EQ(s.onReply(result('c', 0xFF)).result, ZtAddOptResult::None) << "a reply of the other write is not taken";
  // 0x60 answers the time write and 'c' the LED write. The wrong code before left the operation
  // running, so this reply is still taken; 0xFE means refused and 0xFF done.
  EXPECT_EQ(s.onReply(result(0x60, 0xFE)).result, ZtAddOptResult::WriteRefused);
  EXPECT_EQ(s.block().rearmSeconds(), 3661) << "a refused write keeps the settings";
  s.begin(ZtAddOptOp::WriteLed, 0, true);
  EXPECT_EQ(s.onReply(result('c', 0xFF)).result, ZtAddOptResult::WriteOk);
  EXPECT_TRUE(s.block().ledLit());
  // Taking over the new LED state must also renew the block's own CRC, or it would no longer check
  // to 0.
  EXPECT_EQ(common::Crc16Update(0xFFFF, s.block().bytes.data(), 8), 0);
  // The window closed: the next tick ends the operation.
  s.begin(ZtAddOptOp::Read);
  EXPECT_FALSE(s.tick(false).timerRunning);
  EXPECT_EQ(s.op(), ZtAddOptOp::None);
}
