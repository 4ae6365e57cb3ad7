// The ЖХ-42 clock board codec and frequency arithmetic.
#include "devices/clock_board/jx42_codec.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

#include "common/ByteReader.h"
#include "common/c_numbers.h"

namespace devices::jx42 {

namespace {

// Translates between the board's byte layouts and plain structures, and between an E1 frequency
// and the offset that corrects it. Parsers of replies return nothing for a short buffer and ignore
// extra bytes; parsers of typed text return either a value or a message with a caret position. The
// functions keep no state, so the order of calls does not matter. Offsets travel as seven bits
// with a parity bit on top, and 127 stands for an unknown offset that the text functions render as
// empty.
bool jxDigit(char c) { return c >= '0' && c <= '9'; }

JxEntryError jxSyntaxError(std::size_t at) { return {"Ошибка в числе", int(at)}; }

std::string jxRangeText(int lo, int hi) {
  char b[96];
  if (lo < 0) std::snprintf(b, sizeof b, "Число должно быть в диапазоне %+i...%+i", lo, hi);
  else std::snprintf(b, sizeof b, "Число должно быть в диапазоне %i...%i", lo, hi);
  return b;
}

}  // namespace

std::optional<JxIdent> jxParseIdent(std::span<const std::uint8_t> r) {
  if (r.size() < 6) return std::nullopt;
  // The type is big-endian while the two words after it are little-endian, so the loaders must not
  // be unified.
  return JxIdent{common::loadU16Be(&r[0]), common::loadU16Le(&r[2]), common::loadU16Le(&r[4])};
}

std::optional<JxState> jxParseState(std::span<const std::uint8_t> r) {
  if (r.size() < 29) return std::nullopt;
  JxState s;
  s.observation = common::loadU32Be(&r[0]);
  s.kept = common::loadU16Be(&r[4]);
  s.keepPolling = (r[6] & 0x80) != 0;
  s.as = common::loadU32Be(&r[7]);
  s.us = common::loadU32Be(&r[11]);
  s.es = common::loadU32Be(&r[15]);
  s.ses = common::loadU32Be(&r[19]);
  const std::uint32_t e = common::loadU32Be(&r[23]);
  s.crc4 = (e & 0x80000000u) != 0;
  s.errors = e & 0x7FFFFFFFu;
  s.boardState = r[27];
  s.alarms = r[28];
  // With 100 seconds observed, an AS of 120 becomes 100 and US becomes 0. If AS is 40 and US is
  // 150, the second test makes them 0 and 100.
  if (s.observation < s.as) {
    s.as = s.observation;
    s.us = 0;
  }
  if (s.us > s.observation) {
    s.as = 0;
    s.us = s.observation;
  }
  return s;
}

JxBoardState jxBoardState(std::uint8_t b) {
  // Bit 7 is tested first, so a byte with both bits set, such as 0xC0, counts as an alarm.
  if (b & 0x80) return JxBoardState::Alarm;
  if (b & 0x40) return JxBoardState::PreAlarm;
  return JxBoardState::Working;
}
const char* jxBoardStateText(JxBoardState s) {
  switch (s) {
    case JxBoardState::Alarm: return "АВАРИЯ";
    case JxBoardState::PreAlarm: return "ПРЕДАВАРИЯ";
    case JxBoardState::Working: break;
  }
  return "РАБОЧЕЕ";
}
const char* jxErrorsLabel(bool crc4) { return crc4 ? "Количество фоновых ошибок (BBE):" : "Количество FAS за время AS:"; }

std::uint8_t jxOffsetByte(int offset) {
  const std::uint8_t low = std::uint8_t(offset) & 0x7F;
  // Odd parity: offset 3 has two one bits and becomes 0x83, while -1 is 0x7F with seven one bits
  // and stays as it is.
  return std::popcount(low) % 2 == 1 ? low : std::uint8_t(low | 0x80);
}

std::array<std::uint8_t, 6> jxOffsetRequest(const std::array<std::uint8_t, 4>& guard, int offset) {
  std::array<std::uint8_t, 6> r{guard[0], guard[1], guard[2], guard[3], jxOffsetByte(offset), 0};
  // The last two bytes add up to 0 modulo 256: 0x83 is followed by 0x7D.
  r[5] = std::uint8_t(-r[4]);
  return r;
}

std::optional<JxOffsetReply> jxParseOffsetReply(std::span<const std::uint8_t> r) {
  if (r.size() < 5) return std::nullopt;
  const std::uint8_t b = r[4];
  // The parity bit is replaced by a copy of bit 6, the sign: 0x7F gives 0xFF, or -1, and 0x83
  // gives 3.
  return JxOffsetReply{r[0] != 0, std::int8_t(b & 0x40 ? (b | 0x80) : (b & 0x7F))};
}

JxTuning jxComputeFrequencyOffset(double f) {
  JxTuning t;
  const long double g1 = (long double)f * 524288.0L / 32768.0L;
  t.g1 = double(g1);
  const long double xr = (16.0L - g1 / 2097152.0L) * 32768.0L * 16777216.0L;
  // Far outside the board's range x leaves 64 bits; its sign is all the clamp needs there.
  constexpr long double kLimit = 9.0e18L;
  const std::int64_t x = !(xr == xr) ? 0 : xr >= kLimit ? std::int64_t(kLimit) : xr <= -kLimit ? -std::int64_t(kLimit) : std::int64_t(xr);
  // Adding half of 2^24 before the shift rounds to the nearest unit, and the shift floors negative
  // values too. For f = 2048000, x is exactly 3 * 2^36 and k is 0. For 2048004, x is 2^24 lower,
  // the sum is -2^23 and k is -1; the resulting e1 is about 2048000.094. The limit on x leaves
  // room for these additions within 64 bits.
  const std::int64_t k = (x - (std::int64_t(3) << 36) + (std::int64_t(1) << 23)) >> 24;  // floor
  t.offset = std::int8_t(std::clamp<std::int64_t>(k, kJxOffsetMin, kJxOffsetMax));
  t.e1 = double(g1 * 32768.0L / (524288.0L - t.offset));
  return t;
}

std::string jxFrequencyText(double e1) {
  // Written as a negated range test so that a NaN, which fails every comparison, also yields an
  // empty text.
  if (!(e1 >= kJxFreqMin && e1 <= kJxFreqMax)) return {};
  return common::formatC("%11.3f", e1);
}
std::string jxOffsetText(int offset) {
  if (offset < kJxOffsetMin || offset > kJxOffsetMax) return {};
  // Handled apart because "%+d" would print "+0".
  if (offset == 0) return "0";
  char b[16];
  std::snprintf(b, sizeof b, "%+d", offset);
  return b;
}
std::string jxOffsetNote(int offset) {
  if (offset < kJxOffsetMin || offset > kJxOffsetMax) return {};
  char b[96];
  std::snprintf(b, sizeof b, "%s: %+i", "Смещение частоты стыка E1, ед.", offset);
  return b;
}
std::string jxG1Note(double g1) {
  if (!(g1 >= 32736000.0 && g1 <= 32800000.0)) return {};
  return common::formatC("Частота генератора G1, Гц: %12.3f", g1);
}

std::variant<double, JxEntryError> jxParseE1Frequency(const std::string& t) {
  std::size_t at = 0;
  while (at < t.size() && t[at] == ' ') ++at;
  std::string number;
  while (at < t.size() && jxDigit(t[at])) number.push_back(t[at++]);
  if (at < t.size() && (t[at] == '.' || t[at] == ',')) {
    number.push_back('.');
    ++at;
    while (at < t.size() && jxDigit(t[at])) number.push_back(t[at++]);
  }
  while (at < t.size() && t[at] == ' ') ++at;
  // Whatever is left is an error at that index: "2048 000" stops at 5, on the first digit after
  // the space.
  if (at < t.size()) return jxSyntaxError(at);
  // Read digit by digit: no locale decides the separator.
  double v = 0;
  // An empty entry or a lone separator leaves v at 0, which the range test below refuses.
  if (!number.empty() && number != ".") {
    long double whole = 0, scale = 1;
    bool fraction = false;
    for (char c : number) {
      if (c == '.') {
        fraction = true;
        continue;
      }
      if (fraction) {
        scale /= 10;
        whole += (c - '0') * scale;
      } else {
        whole = whole * 10 + (c - '0');
      }
    }
    v = double(whole);
  }
  if (!(v >= kJxFreqMin && v <= kJxFreqMax))
    return JxEntryError{jxRangeText(int(kJxFreqMin), int(kJxFreqMax)), 0};
  return v;
}

std::variant<int, JxEntryError> jxParseOffset(const std::string& t) {
  std::size_t at = 0;
  while (at < t.size() && t[at] == ' ') ++at;
  bool negative = false;
  if (at < t.size() && (t[at] == '+' || t[at] == '-')) negative = t[at++] == '-';
  long long v = 0;
  bool big = false;
  while (at < t.size() && jxDigit(t[at])) {
    v = v * 10 + (t[at++] - '0');
    // Capping v keeps a long run of digits from overflowing, while the scan continues so that a
    // stray character later on is still reported at its own position. The flag remembers that the
    // number was too large.
    if (v > 1000) big = true, v = 1000;
  }
  while (at < t.size() && t[at] == ' ') ++at;
  if (at < t.size()) return jxSyntaxError(at);
  const long long value = negative ? -v : v;
  if (big || value < kJxOffsetMin || value > kJxOffsetMax) return JxEntryError{jxRangeText(kJxOffsetMin, kJxOffsetMax), 0};
  return int(value);
}

}  // namespace devices::jx42
