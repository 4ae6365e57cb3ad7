// Per-family alarm decoders of the status reply and the table from type code to decoder.
#include "app/alarms/alarm_decoders.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace app {
namespace {

using Data = std::optional<std::span<const std::uint8_t>>;

// The event text that the decoders, apart from the host one, journal when they are called without
// data.
constexpr const char* kNormText = "Рабочее состояние";
// The states a power supply's load events are journalled with.
constexpr std::uint8_t kTempNorm = 1;
// Only decode27's rules use these two states; the other rule tables leave kAlarmStateAsIs in
// place.
constexpr std::uint8_t kTempWarning = 2;

// The pattern must hold exactly one %d and no other bare percent sign. Text beyond 159 bytes is
// cut, and a Cyrillic letter takes two bytes in UTF-8, so a long pattern fills the buffer at about
// half the expected length.
std::string fmtInt(const char* pattern, int n) {
  char buf[160];
  std::snprintf(buf, sizeof buf, pattern, n);
  return buf;
}

// The kept bytes of a family laid over the received alarm data. `prev` is the kept block as it was (zeroed
// on first use); `cur` is `prev` with every byte that the reply carried replaced by the received one, so a
// byte the reply did not reach keeps its value and shows no change.
struct Frame {
  // Rules name bytes by their number in the alarm data; subtracting base gives the position in
  // prev and cur. With base 3, data byte 5 is kept byte 2.
  std::size_t base = 0;  // data byte number of kept byte 0
  std::vector<std::uint8_t> prev;
  std::vector<std::uint8_t> cur;

  Frame(const AlarmKeptBytes& kept, std::span<const std::uint8_t> data, std::size_t base_, std::size_t size)
      : base(base_) {
    prev.assign(size, 0);
    // Copying the smaller of the two sizes lets a kept block of another length be used: a short
    // one is padded with zeros, a long one is cut.
    if (kept) std::copy_n(kept->begin(), std::min(size, kept->size()), prev.begin());
    cur = prev;
    // With base 3, size 3 and a reply of 5 bytes, data bytes 3 and 4 are taken over, while byte 5
    // stays as it was in prev.
    for (std::size_t i = 0; i < size; ++i)
      if (base + i < data.size()) cur[i] = data[base + i];
  }
  // The test against base must come first, because b - base is unsigned and would wrap for a
  // smaller b. A byte outside the window reads as 0 in c and p, so a rule naming it never fires.
  bool has(std::size_t b) const { return b >= base && b - base < cur.size(); }
  std::uint8_t c(std::size_t b) const { return has(b) ? cur[b - base] : 0; }
  std::uint8_t p(std::size_t b) const { return has(b) ? prev[b - base] : 0; }
  // Keeps the bits that are set now and were clear before: current 0x30 over previous 0x10 gives
  // 0x20. Bits that went from 1 to 0 are dropped here, so a cleared alarm raises no event through
  // the rules.
  std::uint8_t newly(std::size_t b) const { return std::uint8_t(c(b) & ~p(b)); }
};

// One alarm bit: data byte, bit number, text, the state it is journalled with.
struct BitRule {
  // This is the number within the alarm data, not the offset in the kept block.
  std::uint8_t byte;
  std::uint8_t bit;
  std::string text;
  std::uint8_t state = kAlarmStateAsIs;
};
using Rules = std::vector<BitRule>;

// A bit with a fixed text, for the constant tables below.
struct FixedBit {
  std::uint8_t byte;
  std::uint8_t bit;
  const char* text;
  std::uint8_t state = kAlarmStateAsIs;
};

// Texts are copied as they stand and never pass through fmtInt, so a fixed text may contain a
// percent sign, as the fan texts of kBits27 do.
void addFixed(Rules& r, std::span<const FixedBit> bits) {
  for (const FixedBit& b : bits) r.push_back({b.byte, b.bit, b.text, b.state});
}

// The events of the rules' bits that are newly set in `f`, in rule order.
template <class RuleList>
void pushNewlySet(AlarmDecodeResult& out, const Frame& f, const RuleList& rules) {
  // The list may be a Rules vector or a constant FixedBit array, since only byte, bit, text and
  // state are read. List order is the order in which the events reach the journal.
  for (const auto& r : rules)
    if (f.newly(r.byte) & (1u << r.bit)) out.events.push_back({r.text, r.state});
}

// In this layout bit 5 is AIS and bit 6 is LOF, while addE1Quad has the two the other way round.
// The helpers therefore can't replace each other.
void addE1Triple(Rules& r, std::uint8_t byte, int stream) {
  r.push_back({byte, 5, fmtInt("%dE1 - AIS (Сигнал оповещения аварии)", stream)});
  r.push_back({byte, 6, fmtInt("%dE1 - LOF (Потеря цикла)", stream)});
  r.push_back({byte, 7, fmtInt("%dE1 - LOS (Нет сигнала)", stream)});
}

// Bits 4..7 of an E1 stream byte of the multi-stream multiplexers and the gateways.
void addE1Quad(Rules& r, std::uint8_t byte, int stream) {
  r.push_back({byte, 4, fmtInt("%dE1 - LOM (Потеря сверх.цикла)", stream)});
  r.push_back({byte, 5, fmtInt("%dE1 - LOF (Потеря цикла)", stream)});
  r.push_back({byte, 6, fmtInt("%dE1 - AIS (Сигнал оповещения аварии)", stream)});
  r.push_back({byte, 7, fmtInt("%dE1 - LOS (Нет сигнала)", stream)});
}

// Byte 3 of type codes 7 and 14 shares this layout, so a change here affects both.
constexpr FixedBit kDslEth[] = {
    {3, 0, "DSL A - SEGd"}, {3, 1, "DSL A - LOSd"}, {3, 2, "DSL B - SEGd"},
    {3, 3, "DSL B - LOSd"}, {3, 4, "Ethernet - нет подключения"},
};

// Newly set bits of the rules in table order, then the current bytes become the kept ones.
AlarmDecodeResult runRules(const AlarmKeptBytes& kept, Data data, std::size_t base, std::size_t size,
                           const Rules& rules) {
  AlarmDecodeResult out;
  // Absent data means a return to norm and clears the kept bytes, so an alarm bit seen in a later
  // reply counts as new again. An empty span is a different case: it goes through Frame, changes
  // nothing and raises no event.
  if (!data) {
    out.events.push_back({kNormText});
    out.kept = std::vector<std::uint8_t>(size, 0);
    return out;
  }
  Frame f(kept, *data, base, size);
  pushNewlySet(out, f, rules);
  out.kept = f.cur;
  return out;
}

// A family decoded by newly set bits alone: it keeps data bytes base..base+size-1 and journals its rules
// in the order `rules` builds them.
struct BitFamily {
  // The window base..base+size-1 must cover every byte that the rules name, or those rules stay
  // silent.
  std::size_t base;
  std::size_t size;
  Rules (*rules)();
};

// The family is a template argument so that each one yields a plain function fitting
// AlarmDecoderFn, with no captured state.
template <const BitFamily& F>
AlarmDecodeResult decodeBits(const AlarmKeptBytes& k, Data d, const AlarmDecoderContext&) {
  // Each family's instantiation has its own static list, built once on the first call and shared
  // by later calls.
  static const Rules rules = F.rules();
  return runRules(k, d, F.base, F.size, rules);
}

template <const auto& Bits>
Rules fixedRules() {
  Rules r;
  addFixed(r, Bits);
  return r;
}

// ---- the families ----

AlarmDecodeResult decodeHost(const AlarmKeptBytes&, Data data, const AlarmDecoderContext& ctx) {
  // The kept member is left empty on both paths, which matches the keptSize of 0 in the host rows.
  // With data present the result has no events at all.
  AlarmDecodeResult out;
  if (!data) out.events.push_back({"Блок " + ctx.blockKindName + " - рабочее состояние"});
  return out;  // a host keeps no alarm bytes; its blocks report through their own status bytes
}

constexpr FixedBit kBits3[] = {
    {3, 0, "Состояние недоступности"},
    {3, 1, "Потеря принимаемого сигнала"},
    {3, 2, "Сигнал индикации аварий (AIS)"},
    {3, 3, "Авария цикловой синхронизации"},
    {3, 4, "Генератор не в синхронизме"},
    {3, 5, "Авария сверхцикловой синхронизации"},
    {3, 6, "Коэффициент ошибок хуже чем 10Е-3"},
    {3, 7, "Извещение аварии на дальнем конце"},
};
constexpr BitFamily kFamily3{3, 1, fixedRules<kBits3>};

constexpr FixedBit kBits4[] = {
    {3, 1, "Обратная полярность"},
    {3, 2, "Дистанционное питание выключено"},
    {3, 4, "Ошибка EEPROM"},
    {3, 5, "Большой ток утечки"},
    {3, 6, "Обрыв линии"},
    {3, 7, "Напряжение больше 600В"},
};
constexpr BitFamily kFamily4{3, 1, fixedRules<kBits4>};

constexpr FixedBit kBitsE1Los[] = {
    {7, 4, "1E1 - LOS (Нет сигнала)"},
    {7, 5, "2E1 - LOS (Нет сигнала)"},
    {7, 6, "3E1 - LOS (Нет сигнала)"},
    {7, 7, "4E1 - LOS (Нет сигнала)"},
};
// Type codes 5, 6, 8 and 9 share this family. It watches data byte 7 alone, so a reply of fewer
// than 8 bytes causes no event.
constexpr BitFamily kFamilyE1Los{7, 1, fixedRules<kBitsE1Los>};

Rules rules7() {
  Rules r;
  addFixed(r, kDslEth);
  addE1Triple(r, 4, 1);
  addE1Triple(r, 5, 2);
  return r;
}
// Three kept bytes: byte 3 for DSL and Ethernet, then bytes 4 and 5 for one E1 stream each.
constexpr BitFamily kFamily7{3, 3, rules7};

constexpr FixedBit kBits11[] = {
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
// The window is data bytes 26..29. No rule reads byte 29; it is only kept.
constexpr BitFamily kFamily11{26, 4, fixedRules<kBits11>};

Rules rules14() {
  Rules r;
  addFixed(r, kDslEth);
  // Stream n sits in byte 3 + n, so streams 1..4 use bytes 4..7 and the window of five bytes
  // starting at 3 just covers them.
  for (int n = 1; n <= 4; ++n) addE1Triple(r, std::uint8_t(3 + n), n);
  return r;
}
constexpr BitFamily kFamily14{3, 5, rules14};

constexpr FixedBit kBits16Tail[] = {
    {4, 0, "Стык ЯШ-ЖОЛ - Пара 1-Потеря цикла"},
    {4, 1, "Стык ЯШ-ЖОЛ - Пара 2-Потеря цикла"},
    {4, 2, "Стык ЯШ-ЖОЛ - Пара 1-RA"},
    {4, 3, "Стык ЯШ-ЖОЛ - Пара 2-RA"},
    {5, 0, "Э16 - DSL A - SEGd"},
    {5, 1, "Э16 - DSL A - LOSd"},
    {5, 2, "Э16 - DSL B - SEGd"},
    {5, 3, "Э16 - DSL B - LOSd"},
    {5, 4, "Ethernet - нет подключения"},
    {5, 5, "Э16 - E1-A - LOS (Нет сигнала)"},
    {5, 6, "Э16 - E1-B - LOS (Нет сигнала)"},
    {6, 4, "E1-A - LOF"},
    {7, 4, "E1-В - LOF"},  // the device's own text: a Cyrillic "В"
};
Rules rules16() {
  Rules r;
  // Bits 0..4 are shown as contacts 1..5.
  for (int b = 0; b < 5; ++b) r.push_back({3, std::uint8_t(b), fmtInt("Сух. контакт %d - Авария", b + 1)});
  addFixed(r, kBits16Tail);
  return r;
}
// The window is bytes 3..8, while the rules name bytes 3..7; byte 8 is kept without an event.
constexpr BitFamily kFamily16{3, 6, rules16};

constexpr FixedBit kBits19Head[] = {
    {3, 0, "Оптический тракт A - RA (Авария удаленного конца)"},
    {3, 1, "Оптический тракт A - LOS (Нет сигнала)"},
    {3, 2, "Оптический тракт B - RA (Авария удаленного конца)"},
    {3, 3, "Оптический тракт B - LOS (Нет сигнала)"},
    {3, 4, "Ethernet - нет подключения"},
};
Rules rules19() {
  Rules r;
  addFixed(r, kBits19Head);
  for (int n = 1; n <= 4; ++n) addE1Triple(r, std::uint8_t(3 + n), n);
  return r;
}
constexpr BitFamily kFamily19{3, 5, rules19};

// Status-byte families: byte 0 is journalled on every call while its bit is set.
AlarmDecodeResult statusByteFamily(const AlarmKeptBytes& kept, Data data, bool battery) {
  AlarmDecodeResult out;
  if (!data) {
    out.events.push_back({kNormText});
    out.kept = std::vector<std::uint8_t>(1, 0);
    return out;
  }
  // Kept bytes survive an empty reply. The next line makes sure that there is at least one byte,
  // because the status is written to position 0.
  out.kept = kept ? *kept : std::vector<std::uint8_t>(1, 0);
  if (out.kept->empty()) out.kept->assign(1, 0);
  if (data->empty()) return out;  // nothing received: nothing changes
  const std::uint8_t s = (*data)[0];
  (*out.kept)[0] = s;
  // The battery family looks at bit 7 only. In the other one bit 7 outranks bit 6, so a status of
  // 0xC0 gives the alarm text alone. The previous status is not compared, hence the repeat on each
  // call.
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
AlarmDecodeResult decodeOther(const AlarmKeptBytes& k, Data d, const AlarmDecoderContext&) {
  return statusByteFamily(k, d, false);
}

constexpr FixedBit kBits21[] = {
    {3, 2, "Дистанционное питание выключено"},
    {3, 4, "Ошибка EEPROM"},
    {3, 5, "Большой ток утечки"},
    {3, 6, "Обрыв линии"},
    {3, 7, "Напряжение больше 600В"},
};
constexpr BitFamily kFamily21{3, 1, fixedRules<kBits21>};

constexpr FixedBit kBits23[] = {
    {3, 0, "Напряжение батареи аккумулятора < 46В"},
    {3, 1, "Напряжение питающей сети < 150В"},
    {3, 2, "Напряжение питающей сети > 290В"},
};
constexpr BitFamily kFamily23{3, 1, fixedRules<kBits23>};

constexpr FixedBit kBits25Head[] = {
    {3, 0, "Оптический тракт 1 - RA(Авария удаленного конца)"},
    {3, 1, "Оптический тракт 1 - LOS(Нет сигнала)"},
    {3, 2, "Оптический тракт 2 - RA(Авария удаленного конца)"},
    {3, 3, "Оптический тракт 2 - LOS(Нет сигнала)"},
    {3, 4, "Ethernet 1 - нет подключения"},
    {3, 5, "Ethernet 2 - нет подключения"},
};
Rules rules25() {
  Rules r;
  addFixed(r, kBits25Head);
  // Byte b carries stream b - 3: byte 4 is stream 1 and byte 19 is stream 16. With byte 3 that
  // makes the 17 kept bytes.
  for (int b = 4; b <= 19; ++b) addE1Triple(r, std::uint8_t(b), b - 3);
  return r;
}
constexpr BitFamily kFamily25{3, 17, rules25};

// Power supply: mains and battery return-to-norm texts, load switch events with their own states.
constexpr FixedBit kBits27[] = {
    {3, 1, "Напряжение батареи аккумулятора < 46В"},
    {3, 0, "Напряжение батареи аккумулятора < 44В"},
    {3, 3, "Напряжение питающей сети < 170.0В"},
    {3, 2, "Напряжение питающей сети < 160.0В"},
    {3, 5, "Напряжение питающей сети > 280.0В"},
    {3, 4, "Напряжение питающей сети > 290.0В"},
    {3, 6, "Обороты вентилятора 1 < 50%"},
    {3, 7, "Обороты вентилятора 2 < 50%"},
    {4, 0, "Обороты вентилятора 3 < 50%"},
    {4, 1, "Нагрузка включена", kTempNorm},
    {4, 3, "Выключатель нагрузки включен", kTempNorm},
    {4, 2, "Нагрузка выключена", kTempWarning},
    {4, 4, "Выключатель нагрузки выключен", kTempWarning},
    {6, 7, "Отсутствует калибровка"},
};
AlarmDecodeResult decode27(const AlarmKeptBytes& kept, Data data, const AlarmDecoderContext&) {
  AlarmDecodeResult out;
  if (!data) {
    // The kept block may be absent or short, so each byte is read only after its size check and
    // otherwise counts as 0.
    const std::uint8_t b3 = kept && kept->size() > 0 ? (*kept)[0] : 0;
    const std::uint8_t b4 = kept && kept->size() > 1 ? (*kept)[1] : 0;
    if (b3 & 0x3C) out.events.push_back({"Напряжение питающей сети в норме"});
    if (b3 & 0x03) out.events.push_back({"Напряжение батареи аккумулятора в норме"});
    if (b4 & 0x04) out.events.push_back({"Нагрузка включена"});
    if (b4 & 0x10) out.events.push_back({"Выключатель нагрузки включен"});
    out.events.push_back({kNormText});
    // The 10 in the second place is byte 4 with bits 1 and 3 set, the load-on and switch-on bits
    // of kBits27. Recording them as already set keeps the next reply that carries them from
    // journalling both events again.
    out.kept = std::vector<std::uint8_t>{0, 10, 0, 0};
    return out;
  }
  Frame f(kept, *data, 3, 4);
  const std::uint8_t c3 = f.c(3), p3 = f.p(3);
  // The norm text needs the whole group to be clear. With mask 0x3C, going from 0x0C to 0x08 gives
  // no event, while going from 0x08 to 0x00 gives the mains text. These checks run before the
  // rules, so returns to norm are journalled ahead of new alarms.
  if (!(c3 & 0x3C) && (p3 & 0x3C)) out.events.push_back({"Напряжение питающей сети в норме"});
  if (!(c3 & 0x03) && (p3 & 0x03)) out.events.push_back({"Напряжение батареи аккумулятора в норме"});
  pushNewlySet(out, f, kBits27);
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
  // Reads four elements without a size check, which holds because the Frame above is built with
  // size 4. Each byte is widened to 32 bits before the shift so that the top one does not run into
  // a sign bit.
  auto word = [](const std::vector<std::uint8_t>& v) {
    return std::uint32_t(v[0]) | (std::uint32_t(v[1]) << 8) | (std::uint32_t(v[2]) << 16) | (std::uint32_t(v[3]) << 24);
  };
  // XOR leaves the bits that differ from the last run. If the kept word is 0x08 and the new one is
  // 0, changed is 0x08 and the leakage line picks its norm text, because that bit is now clear.
  // Bytes the reply did not reach are equal in both words and drop out.
  const std::uint32_t cur = word(f.cur), changed = cur ^ word(f.prev);
  if (changed & 0x01) out.events.push_back({"Обрыв линии"});
  if (changed & 0x02) out.events.push_back({"Ток больше максимального значения"});
  if (changed & 0x04) out.events.push_back({"Напряжение больше установленного предела"});
  if (changed & 0x08) out.events.push_back({(cur & 0x08) ? "Ток утечки > 1 mA" : "Ток утечки в норме"});
  if (changed & 0x10) out.events.push_back({"Дистанционное питание выключено"});
  if (changed & 0x80000000u) out.events.push_back({"Не выполнена калибровка"});
  out.kept = f.cur;
  return out;
}

constexpr FixedBit kBits29Head[] = {
    {3, 4, "Ethernet 1 - нет подключения"},
    {3, 5, "Ethernet 2 - нет подключения"},
};
Rules rules29() {
  Rules r;
  addFixed(r, kBits29Head);
  for (int b = 4; b <= 19; ++b) addE1Quad(r, std::uint8_t(b), b - 3);
  // The 16 bits run on from byte 20 into byte 21: bit 9 is byte 21, bit 1, and is shown as stream
  // 10. These two bytes, the 16 stream bytes and byte 3 make up the size of 19.
  for (int bit = 0; bit < 16; ++bit)
    r.push_back({std::uint8_t(20 + bit / 8), std::uint8_t(bit % 8),
                 fmtInt("Данные потока E1 переключены на резервный поток %dE1", bit + 1)});
  return r;
}
constexpr BitFamily kFamily29{3, 19, rules29};

constexpr FixedBit kBits34[] = {
    {3, 2, "Дистанционное питание выключено"},
    {3, 4, "Ошибка EEPROM"},
    {3, 5, "Большой ток утечки"},
    {3, 6, "Обрыв линии"},
    {3, 7, "Напряжение больше установленного предела"},
};
constexpr BitFamily kFamily34{3, 1, fixedRules<kBits34>};

Rules rules35() {
  Rules r;
  // Going by bit rather than by byte puts the SEGd and LOSd events of one DSL line next to each
  // other in the journal.
  for (int bit = 0; bit < 8; ++bit) {
    r.push_back({3, std::uint8_t(bit), fmtInt("DSL %d - SEGd", bit + 1)});
    r.push_back({4, std::uint8_t(bit), fmtInt("DSL %d - LOSd", bit + 1)});
  }
  r.push_back({5, 4, "Ethernet - нет подключения"});
  for (int n = 1; n <= 4; ++n) addE1Triple(r, std::uint8_t(5 + n), n);
  return r;
}
constexpr BitFamily kFamily35{0, 10, rules35};  // bytes 0..9 of the data are kept whole

// TDM-over-packet gateways: E1 stream alarms of bytes 4..7, then the connection list (byte 8 count, then
// pairs {index, flags}); every listed connection is journalled. Kept: bytes 3..7, then the flags of
// connections 0..63.
constexpr std::size_t kGwBytes = 5;
constexpr std::size_t kGwConnections = 64;
// 5 + 64 = 69 bytes; the flags of connection index i are at position 5 + i.
constexpr std::size_t kGwKept = kGwBytes + kGwConnections;

AlarmDecodeResult decodeGateway(const AlarmKeptBytes& kept, Data data, const AlarmDecoderContext&) {
  static const Rules rules = [] {
    Rules r;
    for (int b = 4; b <= 7; ++b) {
      r.push_back({std::uint8_t(b), 0, fmtInt("%dE1 - Авария адаптивной синхронизации", b - 3)});
      addE1Quad(r, std::uint8_t(b), b - 3);
    }
    return r;
  }();
  // A zeroed block of full length makes the later slices at kGwBytes valid even on the first run
  // or with a shorter kept block.
  std::vector<std::uint8_t> prev(kGwKept, 0);
  if (kept) std::copy_n(kept->begin(), std::min(kGwKept, kept->size()), prev.begin());
  // Only the first five bytes go through the shared bit rules; the connection flags would
  // otherwise be taken for part of the window.
  AlarmKeptBytes head = std::vector<std::uint8_t>(prev.begin(), prev.begin() + kGwBytes);
  // Without data this call also supplies the norm event, so the branch below only has to widen the
  // cleared block from 5 to 69 bytes.
  AlarmDecodeResult out = runRules(head, data, 3, kGwBytes, rules);
  if (!data) {
    out.kept = std::vector<std::uint8_t>(kGwKept, 0);
    return out;
  }
  std::vector<std::uint8_t> all = std::move(*out.kept);
  // Old flags are carried over first, so a connection missing from this reply's list keeps its
  // last value.
  all.insert(all.end(), prev.begin() + kGwBytes, prev.end());
  const std::span<const std::uint8_t> d = *data;
  // Byte 8 holds the count, so at least 9 bytes are needed before it can be read.
  if (d.size() > 8) {
    const std::size_t count = d[8];
    // The array order sets the word order in the text, which differs from bit order. Flags 0x12
    // have bits 4 and 1 set and give the L-bit word, a comma, then the receive word.
    static const std::array<std::pair<int, const char*>, 6> words = {{
        {4, " L-бит"}, {5, " R-бит"}, {3, " M-бит"}, {1, " прием"}, {2, " mac"}, {0, " передача"},
    }};
    for (std::size_t j = 0; j < count; ++j) {
      const std::size_t at = 9 + 2 * j;
      // The received count is not relied on. With a count of 3 and 13 bytes, the pairs at 9 and 11
      // are read and the third, at 13, ends the loop.
      if (at + 1 >= d.size()) break;  // pairs stop at the end of the reply
      const std::uint8_t index = d[at], flags = d[at + 1];
      // The index counts from 0 in the reply and from 1 in the text.
      std::string text = fmtInt("соединение %d - авария:", index + 1);
      bool first = true;
      for (const auto& [bit, word] : words) {
        if (!(flags & (1u << bit))) continue;
        if (!first) text += ",";
        text += word;
        first = false;
      }
      out.events.push_back({std::move(text)});
      // An index of 64 or more is still journalled but has no place in the kept block; without
      // this test the write would run past its end.
      if (index < kGwConnections) all[kGwBytes + index] = flags;
    }
  }
  out.kept = std::move(all);
  return out;
}

// Taking keptSize from the family itself keeps the row in step with what decodeBits really
// returns.
template <std::uint16_t TypeCode, const BitFamily& F>
constexpr AlarmDecoderEntry bitsRow() {
  return {TypeCode, F.size, decodeBits<F>};
}

// The row with code 0 must stay last, because findAlarmDecoder falls back to the last element. For
// rows written out by hand, keptSize has to be kept equal to the decoder's block length.
const AlarmDecoderEntry kTable[] = {
    {1, 0, decodeHost},
    {2, 0, decodeHost},
    bitsRow<3, kFamily3>(),
    bitsRow<4, kFamily4>(),
    bitsRow<5, kFamilyE1Los>(),
    bitsRow<6, kFamilyE1Los>(),
    bitsRow<7, kFamily7>(),
    bitsRow<8, kFamilyE1Los>(),
    bitsRow<9, kFamilyE1Los>(),
    bitsRow<11, kFamily11>(),
    bitsRow<14, kFamily14>(),
    bitsRow<16, kFamily16>(),
    bitsRow<19, kFamily19>(),
    {20, 1, decode20},
    bitsRow<21, kFamily21>(),
    bitsRow<23, kFamily23>(),
    bitsRow<25, kFamily25>(),
    {27, 4, decode27},
    bitsRow<29, kFamily29>(),
    {30, 4, decode30},
    bitsRow<34, kFamily34>(),
    bitsRow<35, kFamily35>(),
    {36, kGwKept, decodeGateway},
    {38, kGwKept, decodeGateway},
    {0, 1, decodeOther},  // any other type code
};

}  // namespace

std::span<const AlarmDecoderEntry> alarmDecoderTable() { return kTable; }

// The search is linear and the first match wins, so a type code should appear once. A code of 0
// never matches in the loop and ends at the fallback row like an unlisted one. The reference
// points into a static table and stays valid.
const AlarmDecoderEntry& findAlarmDecoder(std::uint16_t typeCode) {
  for (const AlarmDecoderEntry& e : kTable)
    if (e.typeCode == typeCode && e.typeCode != 0) return e;
  return kTable[std::size(kTable) - 1];
}

// Nothing is stored here: the caller has to pass the returned kept bytes back on the next call for
// the same device, or bits that are still set would be reported as new again.
AlarmDecodeResult DeviceAlarmTextDecode(std::uint16_t typeCode, const AlarmKeptBytes& kept,
                                        std::optional<std::span<const std::uint8_t>> data,
                                        const AlarmDecoderContext& ctx) {
  return findAlarmDecoder(typeCode).decode(kept, data, ctx);
}

}  // namespace app
