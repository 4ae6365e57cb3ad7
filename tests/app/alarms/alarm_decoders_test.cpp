// Family alarm decoders: newly set bits, cleared bits, return to norm, repeats and truncated replies.
#include "app/alarms/alarm_decoders.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <random>
#include <utility>

#include "support/status_payload.h"

namespace app {
namespace {

using Bytes = std::vector<std::uint8_t>;

using testsupport::payload;

// One decoder call with its expected outcome. An empty `data` means return to norm, which is a
// different case from a present but zero-length reply such as `payload(0)`.
struct Step {
  const char* why;
  std::optional<Bytes> data;          // none: return to norm
  std::vector<AlarmEvent> events;     // expected, in order
  // The default lets a step leave this out. The bytes the decoder returned still feed the next
  // step, checked or not.
  std::optional<Bytes> kept = {};     // expected kept bytes after the step (unchecked when none)
};

// Runs the steps in order, each on the kept bytes the previous one left.
void runSteps(std::uint16_t type, AlarmKeptBytes kept, const std::vector<Step>& steps,
              const AlarmDecoderContext& ctx = {}) {
  // The steps form a chain, so inserting, removing or reordering one changes what counts as newly
  // set in those after it.
  for (const Step& s : steps) {
    // The checks below report the same source lines for every step, so the trace is what tells
    // which type and step failed.
    SCOPED_TRACE(std::string("type ") + std::to_string(type) + ": " + s.why);
    std::optional<std::span<const std::uint8_t>> data;
    // The span borrows the step's own vector, which outlives the call because `steps` is held by
    // the caller.
    if (s.data) data = std::span<const std::uint8_t>(*s.data);
    AlarmDecodeResult r = DeviceAlarmTextDecode(type, kept, data, ctx);
    EXPECT_EQ(r.events, s.events);
    if (s.kept) {
      // Guards the dereference on the next line. A failure here leaves `runSteps` but not the
      // calling test, which goes on with its next family.
      ASSERT_TRUE(r.kept.has_value());
      EXPECT_EQ(*r.kept, *s.kept);
    }
    // Carries on the bytes the decoder really returned, not the expected ones, so one wrong step
    // can also make later steps fail.
    kept = r.kept;
  }
}

// Most texts are expected with the default state; the load events of type 27 pass 1 or 2
// explicitly.
AlarmEvent ev(const char* t, std::uint8_t state = kAlarmStateAsIs) { return {t, state}; }

// An event needs a bit set in the reply and clear in the kept byte. With 0x01 kept, a reply of
// 0x81 leaves 0x81 & ~0x01 = 0x80, hence one text. The kept byte follows the reply down as well as
// up, which is why a cleared alarm can be announced again.
TEST(AlarmDecoders, Type3NewlySetClearedRepeatAndNorm) {
  runSteps(3, std::nullopt,
           {
               {"two bits newly set, table order", payload(4, {{3, 0x03}}),
                {ev("Состояние недоступности"), ev("Потеря принимаемого сигнала")}, Bytes{0x03}},
               {"the same reply again", payload(4, {{3, 0x03}}), {}, Bytes{0x03}},
               {"a bit clears: nothing", payload(4, {{3, 0x01}}), {}, Bytes{0x01}},
               {"it sets again", payload(4, {{3, 0x81}}),
                {ev("Извещение аварии на дальнем конце")}, Bytes{0x81}},
               {"reply without byte 3 changes nothing", payload(3), {}, Bytes{0x81}},
               {"return to norm", std::nullopt, {ev("Рабочее состояние")}, Bytes{0x00}},
               {"after norm the same alarm is journalled again", payload(4, {{3, 0x01}}),
                {ev("Состояние недоступности")}, Bytes{0x01}},
           });
}

TEST(AlarmDecoders, SingleByteFamilies) {
  // 0xF7 sets seven bits, all but bit 3, yet six events come out because bit 0 has no text.
  runSteps(4, std::nullopt,
           {{"bit 0 has no text", payload(4, {{3, 0xF7}}),
             {ev("Обратная полярность"), ev("Дистанционное питание выключено"), ev("Ошибка EEPROM"),
              ev("Большой ток утечки"), ev("Обрыв линии"), ev("Напряжение больше 600В")}}});
  // Byte 3 is filled with 0xFF to show that these types take no event from it. 0xA0 sets bits 5
  // and 7 and gives two events. A reply of 7 bytes ends at byte 6, so byte 7 is absent and the
  // kept 0xA0 must stay rather than turn to zero.
  for (std::uint16_t t : {5, 6, 8, 9})
    runSteps(t, std::nullopt,
             {{"byte 7 high nibble", payload(8, {{3, 0xFF}, {7, 0xA0}}),
               {ev("2E1 - LOS (Нет сигнала)"), ev("4E1 - LOS (Нет сигнала)")}, Bytes{0xA0}},
              {"short reply", payload(7), {}, Bytes{0xA0}}});
  // All eight bits are set and five texts are expected, so the other three bits must pass
  // silently.
  runSteps(21, std::nullopt,
           {{"", payload(4, {{3, 0xFF}}),
             {ev("Дистанционное питание выключено"), ev("Ошибка EEPROM"), ev("Большой ток утечки"),
              ev("Обрыв линии"), ev("Напряжение больше 600В")}}});
  runSteps(23, std::nullopt,
           {{"", payload(4, {{3, 0x07}}),
             {ev("Напряжение батареи аккумулятора < 46В"), ev("Напряжение питающей сети < 150В"),
              ev("Напряжение питающей сети > 290В")}}});
  runSteps(34, std::nullopt,
           {{"", payload(4, {{3, 0x84}}),
             {ev("Дистанционное питание выключено"), ev("Напряжение больше установленного предела")}}});
}

TEST(AlarmDecoders, LinePathKitAndBoards) {
  // Kept bytes 0..2 mirror reply bytes 3..5, and a byte the reply doesn't reach keeps its old
  // value. In the last step 0x13 against the kept 0x11 leaves bit 1 as the one new bit, while the
  // zeros in bytes 4 and 5 clear their kept bytes without an event.
  runSteps(7, std::nullopt,
           {{"bytes 3..5", payload(6, {{3, 0x11}, {4, 0x80}, {5, 0x20}}),
             {ev("DSL A - SEGd"), ev("Ethernet - нет подключения"), ev("1E1 - LOS (Нет сигнала)"),
              ev("2E1 - AIS (Сигнал оповещения аварии)")},
             Bytes{0x11, 0x80, 0x20}},
            {"reply ends after byte 4: byte 5 unchanged", payload(5, {{3, 0x11}, {4, 0x80}}), {},
             Bytes{0x11, 0x80, 0x20}},
            {"detail buffer of six bytes", payload(6, {{3, 0x13}}), {ev("DSL A - LOSd")}, Bytes{0x13, 0, 0}}});
  runSteps(14, std::nullopt,
           {{"", payload(8, {{3, 0x04}, {7, 0xC0}}),
             {ev("DSL B - SEGd"), ev("4E1 - LOF (Потеря цикла)"), ev("4E1 - LOS (Нет сигнала)")}}});
  runSteps(19, std::nullopt,
           {{"", payload(8, {{3, 0x01}, {5, 0x20}}),
             {ev("Оптический тракт A - RA (Авария удаленного конца)"),
              ev("2E1 - AIS (Сигнал оповещения аварии)")}}});
  // Each of bytes 3 to 7 carries one set bit, so the five events also pin down the byte order. Bit
  // 4 of byte 3 is reported as contact 5.
  runSteps(16, std::nullopt,
           {{"", payload(9, {{3, 0x10}, {4, 0x08}, {5, 0x40}, {6, 0x10}, {7, 0x10}}),
             {ev("Сух. контакт 5 - Авария"), ev("Стык ЯШ-ЖОЛ - Пара 2-RA"), ev("Э16 - E1-B - LOS (Нет сигнала)"),
              ev("E1-A - LOF"), ev("E1-В - LOF")}}});
  // The kept block starts at reply byte 26 and includes byte 29, whose 0xFF is stored but gives no
  // event; the 0xFF in byte 3 is neither stored nor reported. A reply of 27 bytes still contains
  // byte 26, so that kept byte becomes 0 while the other three stay.
  runSteps(11, std::nullopt,
           {{"bytes 26..28", payload(30, {{3, 0xFF}, {26, 0x01}, {27, 0x88}, {28, 0x01}, {29, 0xFF}}),
             {ev("Нет связи по линии DSL"), ev("Конфигурация несогласована: работа невозможна"),
              ev("Нет связи по линии Ethernet")},
             Bytes{0x01, 0x88, 0x01, 0xFF}},
            {"reply ends after byte 26", payload(27), {}, Bytes{0x00, 0x88, 0x01, 0xFF}}});
}

TEST(AlarmDecoders, StreamFamilies) {
  runSteps(25, std::nullopt,
           {{"", payload(20, {{3, 0x20}, {19, 0x80}}),
             {ev("Ethernet 2 - нет подключения"), ev("16E1 - LOS (Нет сигнала)")}}});
  // Bytes 20 and 21 together cover 16 streams: bit 0 of byte 20 is stream 1, and bit 7 of byte 21
  // is stream 8 + 7 + 1 = 16.
  runSteps(29, std::nullopt,
           {{"", payload(22, {{4, 0x10}, {20, 0x01}, {21, 0x80}}),
             {ev("1E1 - LOM (Потеря сверх.цикла)"), ev("Данные потока E1 переключены на резервный поток 1E1"),
              ev("Данные потока E1 переключены на резервный поток 16E1")}}});
  // Here the kept block starts at reply byte 0, so the 0x81 there is stored although it yields no
  // event of its own.
  runSteps(35, std::nullopt,
           {{"SEGd before LOSd per pair", payload(10, {{0, 0x81}, {3, 0x03}, {4, 0x01}, {9, 0x80}}),
             {ev("DSL 1 - SEGd"), ev("DSL 1 - LOSd"), ev("DSL 2 - SEGd"), ev("4E1 - LOS (Нет сигнала)")},
             Bytes{0x81, 0, 0, 0x03, 0x01, 0, 0, 0, 0, 0x80}}});
}

// These types journal from the status byte as it stands, without comparing it with the kept bytes,
// so the same reply twice gives the same event twice.
TEST(AlarmDecoders, StatusByteFamiliesJournalOnEveryCall) {
  // Only bit 7 counts for this type: 0x41 stays silent here, while the types in the loop below
  // report it as a warning. An empty reply must not be read at byte 0.
  runSteps(20, std::nullopt,
           {{"bit 7", payload(1, {{0, 0x80}}), {ev("Напряжение батареи аккумулятора < 46В")}},
            {"again: journalled again", payload(3, {{0, 0x81}}), {ev("Напряжение батареи аккумулятора < 46В")}},
            {"bit 6 only", payload(3, {{0, 0x41}}), {}},
            {"empty reply", payload(0), {}}});
  // None of these codes is in the family list of the last test, so they exercise the general
  // decoding. 0xC0 sets both bit 7 and bit 6 and gives just the alarm text, so bit 7 takes
  // precedence over the warning.
  for (std::uint16_t t : {0, 10, 12, 40, 65535})
    runSteps(t, std::nullopt,
             {{"alarm", payload(1, {{0, 0xC0}}), {ev("Авария")}, Bytes{0xC0}},
              {"alarm again", payload(1, {{0, 0xC0}}), {ev("Авария")}},
              {"warning", payload(1, {{0, 0x41}}), {ev("Предупреждение")}, Bytes{0x41}},
              {"norm", std::nullopt, {ev("Рабочее состояние")}, Bytes{0x00}}});
}

TEST(AlarmDecoders, HostsKeepNothing) {
  AlarmDecoderContext ctx{"Ф43АЕ"};
  for (std::uint16_t t : {1, 2}) {
    // The temporary payload lives until the end of this statement, long enough for the span to
    // stay valid during the call.
    AlarmDecodeResult r = DeviceAlarmTextDecode(t, std::nullopt, std::span<const std::uint8_t>(payload(22, {{3, 0xFF}})), ctx);
    EXPECT_TRUE(r.events.empty());
    EXPECT_FALSE(r.kept.has_value());
    r = DeviceAlarmTextDecode(t, std::nullopt, std::nullopt, ctx);
    // The name passed in `ctx` is built into the norm text, so the context matters for these types
    // even though no bytes are kept.
    EXPECT_EQ(r.events, std::vector<AlarmEvent>{ev("Блок Ф43АЕ - рабочее состояние")});
  }
}

TEST(AlarmDecoders, PowerSupplyType27) {
  // Type 27 also reports cleared bits. 0x36 sets bits 1, 2, 4 and 5, giving four events; when all
  // of them clear, the three mains texts fold into a single mains event, followed by the battery
  // one. In the third step the load texts carry state 1 for on and 2 for off instead of the
  // default.
  runSteps(27, std::nullopt,
           {
               {"byte 3 in its own order", payload(5, {{3, 0x36}}),
                {ev("Напряжение батареи аккумулятора < 46В"), ev("Напряжение питающей сети < 160.0В"),
                 ev("Напряжение питающей сети > 280.0В"), ev("Напряжение питающей сети > 290.0В")}},
               {"mains and battery back", payload(5), {ev("Напряжение питающей сети в норме"),
                                                       ev("Напряжение батареи аккумулятора в норме")}},
               {"load events with their own states", payload(7, {{4, 0x1F}, {6, 0x80}}),
                {ev("Обороты вентилятора 3 < 50%"), ev("Нагрузка включена", 1), ev("Выключатель нагрузки включен", 1),
                 ev("Нагрузка выключена", 2), ev("Выключатель нагрузки выключен", 2), ev("Отсутствует калибровка")},
                Bytes{0x00, 0x1F, 0x00, 0x80}},
           });
  // Starts from hand-made kept bytes. Norm stores 10 (0x0A, bits 1 and 3) in the load byte instead
  // of 0, so a following reply of 0x0A has 0x0A & ~0x0A = 0 new bits and the load is not announced
  // twice. The kept 0x55 is cleared without an event.
  runSteps(27, Bytes{0x04, 0x14, 0x55, 0x00},
           {{"norm announces what comes back", std::nullopt,
             {ev("Напряжение питающей сети в норме"), ev("Нагрузка включена"), ev("Выключатель нагрузки включен"),
              ev("Рабочее состояние")},
             Bytes{0, 10, 0, 0}},
            {"load and switch on after norm are not news", payload(5, {{4, 0x0A}}), {}, Bytes{0, 10, 0, 0}}});
}

TEST(AlarmDecoders, LinePowerFeedType30BothDirections) {
  // Clearing is journalled as well as setting: going from 0x19 to 0x10 clears bits 0 and 3 and
  // gives two events, while bit 4 stays set and gives none. A reply of 5 bytes doesn't reach byte
  // 6, so its kept 0x80 remains.
  runSteps(30, std::nullopt,
           {
               {"bits set", payload(7, {{3, 0x19}, {6, 0x80}}),
                {ev("Обрыв линии"), ev("Ток утечки > 1 mA"), ev("Дистанционное питание выключено"),
                 ev("Не выполнена калибровка")},
                Bytes{0x19, 0, 0, 0x80}},
               {"same again", payload(7, {{3, 0x19}, {6, 0x80}}), {}},
               {"leakage and break clear", payload(7, {{3, 0x10}, {6, 0x80}}),
                {ev("Обрыв линии"), ev("Ток утечки в норме")}},
               {"reply ends at byte 4: calibration bit unchanged", payload(5, {{3, 0x10}}), {},
                Bytes{0x10, 0, 0, 0x80}},
           });
}

TEST(AlarmDecoders, GatewayConnectionList) {
  for (std::uint16_t t : {36, 38}) {
    // Byte 8 is the number of connections, followed from byte 9 by pairs of index and flags. The
    // index counts from 0 and the text from 1, so the pair (2, 0x12) becomes connection 3 with
    // bits 1 and 4 named.
    const Bytes reply = payload(13, {{4, 0x01}, {8, 2}, {9, 2}, {10, 0x12}, {11, 0}, {12, 0x3F}});
    const std::vector<AlarmEvent> first = {ev("1E1 - Авария адаптивной синхронизации"),
                                           ev("соединение 3 - авария: L-бит, прием"),
                                           ev("соединение 1 - авария: L-бит, R-бит, M-бит, прием, mac, передача")};
    // The stream alarm is compared with the kept bytes and drops out on a repeat, whereas the
    // listed connections are reported each time.
    const std::vector<AlarmEvent> again = {first[1], first[2]};
    // In the third step the count promises three pairs, but 12 bytes hold one pair and a lone
    // index; the incomplete pair must be ignored. The kept block is 69 bytes: 5 ahead of the flags
    // plus 64 connections.
    runSteps(t, std::nullopt,
             {{"every listed connection", reply, first},
              {"listed again: journalled again", reply, again},
              {"count says 3, one and a half pairs arrived", payload(12, {{8, 3}, {9, 70}, {10, 0x01}, {11, 5}}),
               {ev("соединение 71 - авария: передача")}},
              {"norm", std::nullopt, {ev("Рабочее состояние")}, Bytes(69, 0)}});
  }
  // Flags are kept per connection index (0..63); index 64 and above is journalled only.
  AlarmDecodeResult r = DeviceAlarmTextDecode(
      36, std::nullopt, std::span<const std::uint8_t>(payload(13, {{8, 2}, {9, 63}, {10, 0x04}, {11, 64}, {12, 0x02}})));
  ASSERT_TRUE(r.kept);
  ASSERT_EQ(r.kept->size(), 69u);
  // Index 63 is the last with a place in the block, at 5 + 63 = 68. Index 64 would land at 69,
  // just past the end.
  EXPECT_EQ((*r.kept)[5 + 63], 0x04);
  EXPECT_EQ(r.events.size(), 2u);
  EXPECT_EQ(r.events[1].text, "соединение 65 - авария: прием");
}

// Every family of the table is there, and no reply length (including none at all) reads past the data or
// changes the size of the kept block.
TEST(AlarmDecoders, TableCoversFamiliesAndSurvivesEveryLength) {
  const std::uint16_t families[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 14, 16, 19, 20, 21, 23, 25, 27, 29, 30, 34, 35, 36, 38};
  // A lookup that fell back to the general entry would return type code 0, so this proves each
  // family has an entry of its own.
  for (std::uint16_t t : families) EXPECT_EQ(findAlarmDecoder(t).typeCode, t);
  EXPECT_EQ(findAlarmDecoder(12).typeCode, 0);
  // A fixed seed repeats the same bytes on each run, so a failure can be reproduced.
  std::mt19937 rng(7);
  for (const AlarmDecoderEntry& e : alarmDecoderTable()) {
    // Kept bytes start empty for each entry and are then passed from length to length, so short
    // replies also meet a block that is already filled.
    AlarmKeptBytes kept;
    for (std::size_t len = 0; len <= 160; ++len) {
      Bytes data(len);
      for (auto& b : data) b = std::uint8_t(rng());
      Bytes exact(data);  // an exactly sized heap block: ASan catches any read past it
      AlarmDecodeResult r = e.decode(kept, std::span<const std::uint8_t>(exact), {});
      if (e.keptSize == 0) {
        EXPECT_FALSE(r.kept);
      } else {
        ASSERT_TRUE(r.kept) << e.typeCode;
        EXPECT_EQ(r.kept->size(), e.keptSize) << e.typeCode << " len " << len;
      }
      kept = r.kept;
    }
    // Norm follows the kept bytes left by the longest random reply. Each entry, the hosts
    // included, must journal at least one event.
    AlarmDecodeResult norm = e.decode(kept, std::nullopt, {});
    EXPECT_FALSE(norm.events.empty()) << e.typeCode;
    if (e.keptSize) {
      EXPECT_EQ(norm.kept->size(), e.keptSize);
    }
  }
}

}  // namespace
}  // namespace app
