// Per-family alarm decoders of the status reply and the table from type code to decoder.
#include "app/alarm_decoders.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace app {
namespace {

using Data = std::optional<std::span<const std::uint8_t>>;

// Event text for a call without data. The host decoder builds its own text instead, and the power
// supply decoder puts this one last, after its return-to-norm texts.
constexpr const char* kNormText = "Рабочее состояние";
// The states a power supply's load events are journalled with.
constexpr std::uint8_t kTempNorm = 1;
// Passed just with the load and load switch events of byte 4 in decode27; events built from a text
// alone leave the state at its default.
constexpr std::uint8_t kTempWarning = 2;

// The pattern must hold exactly one %d. Results over 159 bytes are cut by snprintf, and a Cyrillic
// letter takes two bytes in UTF-8, so a long text reaches the limit sooner than its letter count
// suggests.
std::string fmtInt(const char* pattern, int n) {
  char buf[160];
  std::snprintf(buf, sizeof buf, pattern, n);
  return buf;
}

// The kept bytes of a family laid over the received alarm data. `prev` is the kept block as it was (zeroed
// on first use); `cur` is `prev` with every byte that the reply carried replaced by the received one, so a
// byte the reply did not reach keeps its value and shows no change.
struct Frame {
  // Rules and accessors use byte numbers of the reply data, and base turns them into indexes: with
  // base 26, data byte 27 is kept byte 1.
  std::size_t base = 0;  // data byte number of kept byte 0
  std::vector<std::uint8_t> prev;
  std::vector<std::uint8_t> cur;

  // A kept block of another length is accepted: a short one is padded with zeros, a long one is
  // cut to size. With base 3, size 3 and 5 data bytes, cur[0] and cur[1] come from data[3] and
  // data[4], while cur[2] stays as it was in prev.
  Frame(const AlarmKeptBytes& kept, std::span<const std::uint8_t> data, std::size_t base_, std::size_t size)
      : base(base_) {
    prev.assign(size, 0);
    if (kept) std::copy_n(kept->begin(), std::min(size, kept->size()), prev.begin());
    cur = prev;
    for (std::size_t i = 0; i < size; ++i)
      if (base + i < data.size()) cur[i] = data[base + i];
  }
  // The test against base must come first, because b - base is unsigned and would wrap for a
  // smaller b.
  bool has(std::size_t b) const { return b >= base && b - base < cur.size(); }
  // A byte outside the kept window reads as 0, so a rule that names one never fires. A new rule
  // therefore needs a window that covers its byte.
  std::uint8_t c(std::size_t b) const { return has(b) ? cur[b - base] : 0; }
  std::uint8_t p(std::size_t b) const { return has(b) ? prev[b - base] : 0; }
  // Gives the bits that went from 0 to 1: prev 0x12 and cur 0x16 give 0x04. Cleared bits give
  // nothing.
  std::uint8_t newly(std::size_t b) const { return std::uint8_t(c(b) & ~p(b)); }
};

// One alarm bit: data byte, bit number, text.
struct BitRule {
  // Number within the reply data, not an index into the kept block.
  std::uint8_t byte;
  std::uint8_t bit;
  std::string text;
};
using Rules = std::vector<BitRule>;

// Uses the top three bits of the stream's byte. The order of the pushes is the order in which
// simultaneous alarms are journalled.
void addE1Triple(Rules& r, std::uint8_t byte, int stream) {
  r.push_back({byte, 5, fmtInt("%dE1 - AIS (Сигнал оповещения аварии)", stream)});
  r.push_back({byte, 6, fmtInt("%dE1 - LOF (Потеря цикла)", stream)});
  r.push_back({byte, 7, fmtInt("%dE1 - LOS (Нет сигнала)", stream)});
}

// The byte number is fixed at 3, so a family that uses these rules needs a kept window that
// includes data byte 3.
void addDslEth(Rules& r) {
  r.push_back({3, 0, "DSL A - SEGd"});
  r.push_back({3, 1, "DSL A - LOSd"});
  r.push_back({3, 2, "DSL B - SEGd"});
  r.push_back({3, 3, "DSL B - LOSd"});
  r.push_back({3, 4, "Ethernet - нет подключения"});
}

// Newly set bits of the rules in table order, then the current bytes become the kept ones.
AlarmDecodeResult runRules(const AlarmKeptBytes& kept, Data data, std::size_t base, std::size_t size,
                           const Rules& rules) {
  AlarmDecodeResult out;
  // No data at all means the device is back to normal. Zeroing the kept bytes makes every alarm
  // bit of the next reply count as new, so an alarm that returns is journalled again.
  if (!data) {
    out.events.push_back({kNormText});
    out.kept = std::vector<std::uint8_t>(size, 0);
    return out;
  }
  Frame f(kept, *data, base, size);
  // An alarm that stays set is journalled once. Its clearing adds no event but is stored below, so
  // with replies 0x01, 0x01, 0x00, 0x01 bit 0 is reported by the first and the last.
  for (const BitRule& r : rules)
    if (f.newly(r.byte) & (1u << r.bit)) out.events.push_back({r.text});
  // Bytes the reply did not reach go back with their old values, so a short reply does not make
  // old alarms look new next time.
  out.kept = f.cur;
  return out;
}

// ---- the families ----

AlarmDecodeResult decodeHost(const AlarmKeptBytes&, Data data, const AlarmDecoderContext& ctx) {
  // Host blocks are the one user of the context here: its block kind name goes into the text. When
  // data is present the result has no events.
  AlarmDecodeResult out;
  if (!data) out.events.push_back({"Блок " + ctx.blockKindName + " - рабочее состояние"});
  return out;  // a host keeps no alarm bytes; its blocks report through their own status bytes
}

AlarmDecodeResult decode3(const AlarmKeptBytes& k, Data d, const AlarmDecoderContext&) {
  // The rule list is built on the first call and shared by later ones; it must stay constant, as
  // nothing rebuilds it.
  static const Rules rules = {
      {3, 0, "Состояние недоступности"},
      {3, 1, "Потеря принимаемого сигнала"},
      {3, 2, "Сигнал индикации аварий (AIS)"},
      {3, 3, "Авария цикловой синхронизации"},
      {3, 4, "Генератор не в синхронизме"},
      {3, 5, "Авария сверхцикловой синхронизации"},
      {3, 6, "Коэффициент ошибок хуже чем 10Е-3"},
      {3, 7, "Извещение аварии на дальнем конце"},
  };
  return runRules(k, d, 3, 1, rules);
}

// Bits 0 and 3 have no rule: their changes are stored in the kept byte without an event.
AlarmDecodeResult decode4(const AlarmKeptBytes& k, Data d, const AlarmDecoderContext&) {
  static const Rules rules = {
      {3, 1, "Обратная полярность"},
      {3, 2, "Дистанционное питание выключено"},
      {3, 4, "Ошибка EEPROM"},
      {3, 5, "Большой ток утечки"},
      {3, 6, "Обрыв линии"},
      {3, 7, "Напряжение больше 600В"},
  };
  return runRules(k, d, 3, 1, rules);
}

// Shared by type codes 5, 6, 8 and 9. The single kept byte is data byte 7, so a reply of seven
// bytes or fewer changes nothing and gives no event.
AlarmDecodeResult decodeE1Los(const AlarmKeptBytes& k, Data d, const AlarmDecoderContext&) {
  static const Rules rules = {
      {7, 4, "1E1 - LOS (Нет сигнала)"},
      {7, 5, "2E1 - LOS (Нет сигнала)"},
      {7, 6, "3E1 - LOS (Нет сигнала)"},
      {7, 7, "4E1 - LOS (Нет сигнала)"},
  };
  return runRules(k, d, 7, 1, rules);
}

// Keeps data bytes 3 to 5: the DSL and Ethernet bits, then one byte for each of two E1 streams.
AlarmDecodeResult decode7(const AlarmKeptBytes& k, Data d, const AlarmDecoderContext&) {
  static const Rules rules = [] {
    Rules r;
    addDslEth(r);
    addE1Triple(r, 4, 1);
    addE1Triple(r, 5, 2);
    return r;
  }();
  return runRules(k, d, 3, 3, rules);
}

// Keeps data bytes 26 to 29. Byte 29 and bit 3 of byte 27 have no text, so they are stored without
// being journalled.
AlarmDecodeResult decode11(const AlarmKeptBytes& k, Data d, const AlarmDecoderContext&) {
  static const Rules rules = {
      {26, 0, "Нет связи по линии DSL"},
      {27, 0, "Конфигурация несогласована: не совпадает тип цифрового стыка"},
      {27, 1, "Конфигурация несогласована: не совпадает количество стыков СЛ"},
      {27, 2, "Конфигурация несогласована: не совпадает количество абонентских стыков"},
      {27, 4, "Конфигурация несогласована: неизвестный тип цифрового стыка"},
      {27, 5, "Конфигурация несогласована: неизвестная конфигурация стыков СЛ"},
      {27, 6, "Конфигурация несогласована: неизвестная конфигурация абонентских стыков"},
      {27, 7, "Конфигурация несогласована: работа невозможна"},
      {28, 0, "Нет связи по линии Ethernet"},
  };
  return runRules(k, d, 26, 4, rules);
}

AlarmDecodeResult decode14(const AlarmKeptBytes& k, Data d, const AlarmDecoderContext&) {
  static const Rules rules = [] {
    Rules r;
    addDslEth(r);
    // Stream n reports in byte 3 + n, so streams 1 to 4 take bytes 4 to 7, the end of the
    // five-byte window that starts at 3.
    for (int n = 1; n <= 4; ++n) addE1Triple(r, std::uint8_t(3 + n), n);
    return r;
  }();
  return runRules(k, d, 3, 5, rules);
}

AlarmDecodeResult decode16(const AlarmKeptBytes& k, Data d, const AlarmDecoderContext&) {
  static const Rules rules = [] {
    Rules r;
    for (int b = 0; b < 5; ++b) r.push_back({3, std::uint8_t(b), fmtInt("Сух. контакт %d - Авария", b + 1)});
    r.push_back({4, 0, "Стык ЯШ-ЖОЛ - Пара 1-Потеря цикла"});
    r.push_back({4, 1, "Стык ЯШ-ЖОЛ - Пара 2-Потеря цикла"});
    r.push_back({4, 2, "Стык ЯШ-ЖОЛ - Пара 1-RA"});
    r.push_back({4, 3, "Стык ЯШ-ЖОЛ - Пара 2-RA"});
    r.push_back({5, 0, "Э16 - DSL A - SEGd"});
    r.push_back({5, 1, "Э16 - DSL A - LOSd"});
    r.push_back({5, 2, "Э16 - DSL B - SEGd"});
    r.push_back({5, 3, "Э16 - DSL B - LOSd"});
    r.push_back({5, 4, "Ethernet - нет подключения"});
    r.push_back({5, 5, "Э16 - E1-A - LOS (Нет сигнала)"});
    r.push_back({5, 6, "Э16 - E1-B - LOS (Нет сигнала)"});
    r.push_back({6, 4, "E1-A - LOF"});
    r.push_back({7, 4, "E1-В - LOF"});  // the device's own text: a Cyrillic "В"
    return r;
  }();
  // The window is bytes 3 to 8, although the last rule reads byte 7; byte 8 is just carried along.
  return runRules(k, d, 3, 6, rules);
}

AlarmDecodeResult decode19(const AlarmKeptBytes& k, Data d, const AlarmDecoderContext&) {
  static const Rules rules = [] {
    Rules r;
    r.push_back({3, 0, "Оптический тракт A - RA (Авария удаленного конца)"});
    r.push_back({3, 1, "Оптический тракт A - LOS (Нет сигнала)"});
    r.push_back({3, 2, "Оптический тракт B - RA (Авария удаленного конца)"});
    r.push_back({3, 3, "Оптический тракт B - LOS (Нет сигнала)"});
    r.push_back({3, 4, "Ethernet - нет подключения"});
    // Same stream layout as in decode14: bytes 4 to 7 for streams 1 to 4, after the optical path
    // bits in byte 3.
    for (int n = 1; n <= 4; ++n) addE1Triple(r, std::uint8_t(3 + n), n);
    return r;
  }();
  return runRules(k, d, 3, 5, rules);
}

// Status-byte families: byte 0 is journalled on every call while its bit is set.
AlarmDecodeResult statusByteFamily(const AlarmKeptBytes& kept, Data data, bool battery) {
  AlarmDecodeResult out;
  // Missing data resets the byte and gives the normal text; an empty reply, handled further down,
  // leaves the state alone and gives no event.
  if (!data) {
    out.events.push_back({kNormText});
    out.kept = std::vector<std::uint8_t>(1, 0);
    return out;
  }
  out.kept = kept ? *kept : std::vector<std::uint8_t>(1, 0);
  // A kept block may exist and still be empty. Byte 0 is written below, so there must be at least
  // one.
  if (out.kept->empty()) out.kept->assign(1, 0);
  if (data->empty()) return out;  // nothing received: nothing changes
  const std::uint8_t s = (*data)[0];
  (*out.kept)[0] = s;
  // Bit 7 outranks bit 6: a status of 0xC0 gives the alarm alone, without the warning. For the
  // battery family bit 6 gives no event.
  if (battery) {
    if (s & 0x80) out.events.push_back({"Напряжение батареи аккумулятора < 46В"});
  } else if (s & 0x80) {
    out.events.push_back({"Авария"});
  } else if (s & 0x40) {
    out.events.push_back({"Предупреждение"});
  }
  return out;
}
AlarmDecodeResult decode20(const AlarmKeptBytes& k, Data d, const AlarmDecoderContext&) {
  return statusByteFamily(k, d, true);
}
// Serves the last table row, which stands for type codes without a row of their own.
AlarmDecodeResult decodeOther(const AlarmKeptBytes& k, Data d, const AlarmDecoderContext&) {
  return statusByteFamily(k, d, false);
}

// The rules of decode4 without bit 1; a change of that bit is stored here without an event.
AlarmDecodeResult decode21(const AlarmKeptBytes& k, Data d, const AlarmDecoderContext&) {
  static const Rules rules = {
      {3, 2, "Дистанционное питание выключено"},
      {3, 4, "Ошибка EEPROM"},
      {3, 5, "Большой ток утечки"},
      {3, 6, "Обрыв линии"},
      {3, 7, "Напряжение больше 600В"},
  };
  return runRules(k, d, 3, 1, rules);
}

AlarmDecodeResult decode23(const AlarmKeptBytes& k, Data d, const AlarmDecoderContext&) {
  static const Rules rules = {
      {3, 0, "Напряжение батареи аккумулятора < 46В"},
      {3, 1, "Напряжение питающей сети < 150В"},
      {3, 2, "Напряжение питающей сети > 290В"},
  };
  return runRules(k, d, 3, 1, rules);
}

AlarmDecodeResult decode25(const AlarmKeptBytes& k, Data d, const AlarmDecoderContext&) {
  static const Rules rules = [] {
    Rules r;
    r.push_back({3, 0, "Оптический тракт 1 - RA(Авария удаленного конца)"});
    r.push_back({3, 1, "Оптический тракт 1 - LOS(Нет сигнала)"});
    r.push_back({3, 2, "Оптический тракт 2 - RA(Авария удаленного конца)"});
    r.push_back({3, 3, "Оптический тракт 2 - LOS(Нет сигнала)"});
    r.push_back({3, 4, "Ethernet 1 - нет подключения"});
    r.push_back({3, 5, "Ethernet 2 - нет подключения"});
    // Stream number is byte number less 3, so bytes 4 to 19 carry streams 1 to 16. With byte 3
    // that makes the 17 kept bytes.
    for (int b = 4; b <= 19; ++b) addE1Triple(r, std::uint8_t(b), b - 3);
    return r;
  }();
  return runRules(k, d, 3, 17, rules);
}

// Power supply: mains and battery return-to-norm texts, load switch events with their own states.
AlarmDecodeResult decode27(const AlarmKeptBytes& kept, Data data, const AlarmDecoderContext&) {
  AlarmDecodeResult out;
  // Without data there is nothing to compare with, so the kept bytes alone tell which conditions
  // have ended. Each is read behind a size check, since the block may be missing or shorter than
  // two bytes.
  if (!data) {
    const std::uint8_t b3 = kept && kept->size() > 0 ? (*kept)[0] : 0;
    const std::uint8_t b4 = kept && kept->size() > 1 ? (*kept)[1] : 0;
    if (b3 & 0x3C) out.events.push_back({"Напряжение питающей сети в норме"});
    if (b3 & 0x03) out.events.push_back({"Напряжение батареи аккумулятора в норме"});
    if (b4 & 0x04) out.events.push_back({"Нагрузка включена"});
    if (b4 & 0x10) out.events.push_back({"Выключатель нагрузки включен"});
    out.events.push_back({kNormText});
    // The 10 is 0x0A in the place of data byte 4: bits 1 and 3, load on and load switch on.
    // Keeping them set stops the next ordinary reply from journalling both as new events; all
    // zeros would cause that.
    out.kept = std::vector<std::uint8_t>{0, 10, 0, 0};
    return out;
  }
  Frame f(kept, *data, 3, 4);
  const std::uint8_t c3 = f.c(3), p3 = f.p(3);
  // The return to norm is journalled when the whole group has cleared. With mask 0x3C, going from
  // 0x0C to 0x04 gives nothing, and going from 0x04 to 0 gives the event. It comes before the new
  // alarms of the same reply.
  if (!(c3 & 0x3C) && (p3 & 0x3C)) out.events.push_back({"Напряжение питающей сети в норме"});
  if (!(c3 & 0x03) && (p3 & 0x03)) out.events.push_back({"Напряжение батареи аккумулятора в норме"});
  // Journal order rather than bit order: when both limits of a pair are crossed in one reply, the
  // milder one is reported first, such as < 46 V before < 44 V.
  static const std::array<std::pair<int, const char*>, 8> byte3 = {{
      {1, "Напряжение батареи аккумулятора < 46В"},
      {0, "Напряжение батареи аккумулятора < 44В"},
      {3, "Напряжение питающей сети < 170.0В"},
      {2, "Напряжение питающей сети < 160.0В"},
      {5, "Напряжение питающей сети > 280.0В"},
      {4, "Напряжение питающей сети > 290.0В"},
      {6, "Обороты вентилятора 1 < 50%"},
      {7, "Обороты вентилятора 2 < 50%"},
  }};
  const std::uint8_t n3 = f.newly(3);
  for (const auto& [bit, text] : byte3)
    if (n3 & (1u << bit)) out.events.push_back({text});
  const std::uint8_t n4 = f.newly(4);
  if (n4 & 0x01) out.events.push_back({"Обороты вентилятора 3 < 50%"});
  // On and off have separate bits, so each change shows up as a newly set bit and needs no test
  // for clearing. The on texts carry the normal state, the off texts the warning state.
  if (n4 & 0x02) out.events.push_back({"Нагрузка включена", kTempNorm});
  if (n4 & 0x08) out.events.push_back({"Выключатель нагрузки включен", kTempNorm});
  if (n4 & 0x04) out.events.push_back({"Нагрузка выключена", kTempWarning});
  if (n4 & 0x10) out.events.push_back({"Выключатель нагрузки выключен", kTempWarning});
  // Data byte 5 lies in the kept window but has no events.
  if (f.newly(6) & 0x80) out.events.push_back({"Отсутствует калибровка"});
  out.kept = f.cur;
  return out;
}

// Line-power feed: bytes 3..6 as one little-endian word; changes in either direction are journalled.
AlarmDecodeResult decode30(const AlarmKeptBytes& kept, Data data, const AlarmDecoderContext&) {
  AlarmDecodeResult out;
  if (!data) {
    out.events.push_back({kNormText});
    out.kept = std::vector<std::uint8_t>(4, 0);
    return out;
  }
  Frame f(kept, *data, 3, 4);
  auto word = [](const std::vector<std::uint8_t>& v) {
    // Needs four bytes, which the frame size of 4 guarantees. The widening to 32 bits comes before
    // the shift, so that a high bit in the last byte does not land in the sign of an int.
    return std::uint32_t(v[0]) | (std::uint32_t(v[1]) << 8) | (std::uint32_t(v[2]) << 16) | (std::uint32_t(v[3]) << 24);
  };
  // XOR marks bits that differ in either direction, unlike the newly set bits used by the rule
  // tables.
  const std::uint32_t cur = word(f.cur), changed = cur ^ word(f.prev);
  if (changed & 0x01) out.events.push_back({"Обрыв линии"});
  if (changed & 0x02) out.events.push_back({"Ток больше максимального значения"});
  if (changed & 0x04) out.events.push_back({"Напряжение больше установленного предела"});
  // The current value chooses the text: bit 3 going from 0 to 1 reports the leak, and going from 1
  // to 0 reports the return to norm.
  if (changed & 0x08) out.events.push_back({(cur & 0x08) ? "Ток утечки > 1 mA" : "Ток утечки в норме"});
  if (changed & 0x10) out.events.push_back({"Дистанционное питание выключено"});
  // Bit 31 of the word is bit 7 of data byte 6.
  if (changed & 0x80000000u) out.events.push_back({"Не выполнена калибровка"});
  out.kept = f.cur;
  return out;
}

AlarmDecodeResult decode29(const AlarmKeptBytes& k, Data d, const AlarmDecoderContext&) {
  static const Rules rules = [] {
    Rules r;
    r.push_back({3, 4, "Ethernet 1 - нет подключения"});
    r.push_back({3, 5, "Ethernet 2 - нет подключения"});
    for (int b = 4; b <= 19; ++b) {
      const int n = b - 3;
      r.push_back({std::uint8_t(b), 4, fmtInt("%dE1 - LOM (Потеря сверх.цикла)", n)});
      r.push_back({std::uint8_t(b), 5, fmtInt("%dE1 - LOF (Потеря цикла)", n)});
      r.push_back({std::uint8_t(b), 6, fmtInt("%dE1 - AIS (Сигнал оповещения аварии)", n)});
      r.push_back({std::uint8_t(b), 7, fmtInt("%dE1 - LOS (Нет сигнала)", n)});
    }
    // Byte 20 covers streams 1 to 8 and byte 21 streams 9 to 16, hence the offsets 1 and 9. These
    // two bytes bring the window, bytes 3 to 21, to 19.
    for (int bit = 0; bit < 8; ++bit)
      r.push_back({20, std::uint8_t(bit), fmtInt("Данные потока E1 переключены на резервный поток %dE1", bit + 1)});
    for (int bit = 0; bit < 8; ++bit)
      r.push_back({21, std::uint8_t(bit), fmtInt("Данные потока E1 переключены на резервный поток %dE1", bit + 9)});
    return r;
  }();
  return runRules(k, d, 3, 19, rules);
}

// Same bits as decode21; bit 7 differs in its text, which names a set limit instead of 600 V.
AlarmDecodeResult decode34(const AlarmKeptBytes& k, Data d, const AlarmDecoderContext&) {
  static const Rules rules = {
      {3, 2, "Дистанционное питание выключено"},
      {3, 4, "Ошибка EEPROM"},
      {3, 5, "Большой ток утечки"},
      {3, 6, "Обрыв линии"},
      {3, 7, "Напряжение больше установленного предела"},
  };
  return runRules(k, d, 3, 1, rules);
}

AlarmDecodeResult decode35(const AlarmKeptBytes& k, Data d, const AlarmDecoderContext&) {
  static const Rules rules = [] {
    Rules r;
    // SEGd and LOSd are pushed in pairs, so the events of one DSL line stand together in the
    // journal although they come from bytes 3 and 4.
    for (int bit = 0; bit < 8; ++bit) {
      r.push_back({3, std::uint8_t(bit), fmtInt("DSL %d - SEGd", bit + 1)});
      r.push_back({4, std::uint8_t(bit), fmtInt("DSL %d - LOSd", bit + 1)});
    }
    r.push_back({5, 4, "Ethernet - нет подключения"});
    // Here stream n is in byte 5 + n, bytes 6 to 9, because bytes 3 to 5 hold the DSL and Ethernet
    // bits.
    for (int n = 1; n <= 4; ++n) addE1Triple(r, std::uint8_t(5 + n), n);
    return r;
  }();
  return runRules(k, d, 0, 10, rules);  // bytes 0..9 of the data are kept whole
}

// TDM-over-packet gateways: E1 stream alarms of bytes 4..7, then the connection list (byte 8 count, then
// pairs {index, flags}); every listed connection is journalled. Kept: bytes 3..7, then the flags of
// connections 0..63.
constexpr std::size_t kGwBytes = 5;
constexpr std::size_t kGwConnections = 64;
// 69 bytes in all: indexes 0 to 4 are data bytes 3 to 7, and connection i is at index 5 + i.
constexpr std::size_t kGwKept = kGwBytes + kGwConnections;

AlarmDecodeResult decodeGateway(const AlarmKeptBytes& kept, Data data, const AlarmDecoderContext&) {
  static const Rules rules = [] {
    Rules r;
    for (int b = 4; b <= 7; ++b) {
      const int n = b - 3;
      r.push_back({std::uint8_t(b), 0, fmtInt("%dE1 - Авария адаптивной синхронизации", n)});
      r.push_back({std::uint8_t(b), 4, fmtInt("%dE1 - LOM (Потеря сверх.цикла)", n)});
      r.push_back({std::uint8_t(b), 5, fmtInt("%dE1 - LOF (Потеря цикла)", n)});
      r.push_back({std::uint8_t(b), 6, fmtInt("%dE1 - AIS (Сигнал оповещения аварии)", n)});
      r.push_back({std::uint8_t(b), 7, fmtInt("%dE1 - LOS (Нет сигнала)", n)});
    }
    return r;
  }();
  // The earlier block is brought to the full 69 bytes first, whatever its length, so that the
  // split into stream bytes and connection flags below stays in range.
  std::vector<std::uint8_t> prev(kGwKept, 0);
  if (kept) std::copy_n(kept->begin(), std::min(kGwKept, kept->size()), prev.begin());
  AlarmKeptBytes head = std::vector<std::uint8_t>(prev.begin(), prev.begin() + kGwBytes);
  // This call also supplies the normal text when there is no data; the branch below then just
  // replaces the five-byte kept block with a full-size one of zeros.
  AlarmDecodeResult out = runRules(head, data, 3, kGwBytes, rules);
  if (!data) {
    out.kept = std::vector<std::uint8_t>(kGwKept, 0);
    return out;
  }
  std::vector<std::uint8_t> all = std::move(*out.kept);
  // Connections absent from this reply's list keep their earlier flags, including when the reply
  // ends before the list.
  all.insert(all.end(), prev.begin() + kGwBytes, prev.end());
  const std::span<const std::uint8_t> d = *data;
  if (d.size() > 8) {
    const std::size_t count = d[8];
    static const std::array<std::pair<int, const char*>, 6> words = {{
        {4, " L-бит"}, {5, " R-бит"}, {3, " M-бит"}, {1, " прием"}, {2, " mac"}, {0, " передача"},
    }};
    for (std::size_t j = 0; j < count; ++j) {
      const std::size_t at = 9 + 2 * j;
      // The count byte is not trusted beyond the data. With a count of 3 in a reply of 13 bytes,
      // the pairs at 9 and 11 are read and the one at 13 ends the loop.
      if (at + 1 >= d.size()) break;  // pairs stop at the end of the reply
      const std::uint8_t index = d[at], flags = d[at + 1];
      std::string text = fmtInt("соединение %d - авария:", index + 1);
      bool first = true;
      // The words come in table order and each brings its own leading space, so the comma is added
      // just between them. Flags 0x12 for index 0 give "соединение 1 - авария: L-бит, прием".
      for (const auto& [bit, word] : words) {
        if (!(flags & (1u << bit))) continue;
        if (!first) text += ",";
        text += word;
        first = false;
      }
      out.events.push_back({std::move(text)});
      // An index of 64 or more is still journalled but has no place in the kept block; without
      // this test it would write past the end. If an index is listed twice, the later flags stay.
      if (index < kGwConnections) all[kGwBytes + index] = flags;
    }
  }
  out.kept = std::move(all);
  return out;
}

// Each row is type code, number of kept bytes and decoder. The number has to agree with the block
// size the decoder returns, so change both together. The code 0 row must stay last, because the
// lookup returns the last row as its fallback.
const AlarmDecoderEntry kTable[] = {
    {1, 0, decodeHost},     {2, 0, decodeHost},     {3, 1, decode3},      {4, 1, decode4},
    {5, 1, decodeE1Los},    {6, 1, decodeE1Los},    {7, 3, decode7},      {8, 1, decodeE1Los},
    {9, 1, decodeE1Los},    {11, 4, decode11},      {14, 5, decode14},    {16, 6, decode16},
    {19, 5, decode19},      {20, 1, decode20},      {21, 1, decode21},    {23, 1, decode23},
    {25, 17, decode25},     {27, 4, decode27},      {29, 19, decode29},   {30, 4, decode30},
    {34, 1, decode34},      {35, 10, decode35},     {36, kGwKept, decodeGateway},
    {38, kGwKept, decodeGateway},
    {0, 1, decodeOther},  // any other type code
};

}  // namespace

// The view is over a constant static array, so it stays valid for the whole run of the program.
std::span<const AlarmDecoderEntry> alarmDecoderTable() { return kTable; }

// Always returns a row: an unlisted code, 0 included, gets the last one. The reference points into
// the static table and may be held.
const AlarmDecoderEntry& findAlarmDecoder(std::uint16_t typeCode) {
  for (const AlarmDecoderEntry& e : kTable)
    if (e.typeCode == typeCode && e.typeCode != 0) return e;
  return kTable[std::size(kTable) - 1];
}

// The decoders hold no device state between calls; the history is in the kept bytes. For changes
// to be detected, the kept block of one result has to be passed in with the same device's next
// reply.
AlarmDecodeResult DeviceAlarmTextDecode(std::uint16_t typeCode, const AlarmKeptBytes& kept,
                                        std::optional<std::span<const std::uint8_t>> data,
                                        const AlarmDecoderContext& ctx) {
  return findAlarmDecoder(typeCode).decode(kept, data, ctx);
}

}  // namespace app
