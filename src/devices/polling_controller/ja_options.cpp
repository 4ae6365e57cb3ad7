/*
 * Builds the byte requests of the tuning window and turns replies and typed text into checked
 * values or ready texts. The reply parsers test the length and the leading byte before they read a
 * field, and answer an empty result when either is wrong. Typed poll options should go through
 * jaClampPollOptions before jaPollOptionsRequest, because the request narrows the numbers to one
 * or two bytes without a check of its own. Nothing is kept between calls.
 */
#include "devices/polling_controller/ja_options.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/typed_values.h"
#include "common/ByteReader.h"
#include "common/c_numbers.h"
#include "devices/polling_controller/ja_transfer.h"

namespace devices::ja {

namespace {

// With minHigh 8 the word 0x0802 passes, with 9 it fails; 0x0003 passes both because a low byte of
// 3 needs no high byte, and 0x0900 passes neither.
bool jaVersionGate(std::uint16_t v, int minHigh) {
  const int high = v >> 8, low = v & 0xFF;
  return (high >= minHigh && (low == 1 || low == 2)) || low >= 3;
}

// A whole decimal number, or none.
std::optional<long> jaNumber(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  // strtol stops at the first character it cannot use, so `end` must have moved and must stand on
  // the terminator: "30" gives 30, "30 " and "3x" give none. Leading blanks are accepted.
  if (end == text.c_str() || *end != '\0') return std::nullopt;
  return v;
}

std::string jaPrintf(const char* f, auto... a) {
  return common::formatC(f, a...);
}

}  // namespace

bool jaPollOptionsMenuShown(std::uint16_t v) { return jaVersionGate(v, 8); }
bool jaTimeSourceShown(std::uint16_t v) { return jaVersionGate(v, 9); }

std::vector<std::uint8_t> jaDateTimeRequest(const JaDateTime& t, const std::string& host) {
  std::vector<std::uint8_t> q{3, std::uint8_t(t.year % 100), std::uint8_t(t.month), std::uint8_t(t.day),
                              std::uint8_t(t.hour), std::uint8_t(t.minute), std::uint8_t(t.second)};
  const auto h = jaHostNameBytes(host);
  q.insert(q.end(), h.begin(), h.end());
  q.push_back(0);
  return q;
}

std::optional<std::array<std::uint8_t, 4>> jaParseSourceAddress(const std::string& text) {
  return common::readTypedIp4(text);
}

std::vector<std::uint8_t> jaTimeSourceRequest(const std::array<std::uint8_t, 4>& a) {
  return {4, 2, a[0], a[1], a[2], a[3]};
}

std::string jaTimeSourceText(std::span<const std::uint8_t> r) {
  if (r.size() < 6 || r[0] != 4 || r[1] != 1) return {};
  return jaPrintf("%d.%d.%d.%d", r[2], r[3], r[4], r[5]);
}

std::optional<JaPollOptions> jaPollOptionsReply(std::span<const std::uint8_t> r) {
  if (r.size() < 6 || r[0] != 0x33) return std::nullopt;
  // The interval is stored low byte first: 0x20, 0x03 at offset 2 give 0x0320, that is 800.
  return JaPollOptions{common::loadU16Le(&r[2]), r[4], r[5]};
}

JaPollOptions jaClampPollOptions(const std::string& interval, const std::string& timeout, const std::string& retries) {
  JaPollOptions o;
  // A text such as "abc" becomes 1 and is then lifted to 300, while "7000" is cut to 5000.
  o.interval = int(std::clamp(jaNumber(interval).value_or(1), 300L, 5000L));
  o.timeout = int(std::clamp(jaNumber(timeout).value_or(1), 1L, 240L));
  o.retries = int(std::clamp(jaNumber(retries).value_or(1), 1L, 20L));
  return o;
}

std::vector<std::uint8_t> jaPollOptionsRequest(const JaPollOptions& o) {
  // The zeros at 2 and 3 hold the place of the interval stored below. Time-out and retries get one
  // byte each, which is enough for the clamped maxima of 240 and 20.
  std::vector<std::uint8_t> q{0x33, 2, 0, 0, std::uint8_t(o.timeout), std::uint8_t(o.retries), 0};
  common::storeU16Le(&q[2], std::uint16_t(o.interval));
  return q;
}

int jaSpin(JaSpin which, const std::string& text) {
  const auto v = jaNumber(text);
  switch (which) {
    // Unreadable text counts as 10 here and as 11 for the down button; 20 and 1 both lie under the
    // lower limit, so either button then gives 300.
    case JaSpin::IntervalUp: return int(std::clamp(v.value_or(10) + 10, 300L, 5000L));
    case JaSpin::IntervalDown: return int(std::max(v.value_or(11) - 10, 300L));
    case JaSpin::TimeoutUp: return int(std::min(v.value_or(1) + 1, 240L));
    case JaSpin::TimeoutDown: return int(std::max(v.value_or(1) - 1, 1L));
    case JaSpin::RetriesUp: return int(std::min(v.value_or(1) + 1, 20L));
    case JaSpin::RetriesDown: return int(std::max(v.value_or(1) - 1, 1L));
  }
  return 0;
}

std::string jaCountShare(std::uint32_t count, std::uint64_t sum) {
  // The zero test avoids 0/0, which would print as a nan; a count of 1 in a sum of 4 gives 25.00.
  const double share = sum == 0 ? 0.0 : 100.0 * double(count) / double(sum);
  return jaPrintf("%11u   [%6.2f%%]", count, share);
}

std::string jaUptimeText(unsigned days, unsigned h, unsigned m, unsigned s) {
  if (days) return jaPrintf("%8u.%02u:%02u:%02u", days, h, m, s);
  // The nine blanks are as wide as the eight-digit day field and its dot, so the times stay
  // aligned with and without days.
  return jaPrintf("         %02u:%02u:%02u", h, m, s);
}

std::optional<JaStatsTexts> jaStatsTexts(std::span<const std::uint8_t> r) {
  // The last field read is the 32-bit counter at 37, which ends at byte 40; hence the 41 bytes.
  if (r.size() < 41 || r[0] != 16) return std::nullopt;
  JaStatsTexts t;
  t.time = jaUptimeText(common::loadU16Le(&r[1]), r[3], r[4], r[5]);
  t.freeClusters = jaPrintf("%11d", r[6]);
  t.minFreeClusters = jaPrintf("%11d", r[7]);
  t.packets = jaPrintf("%11d", common::loadU16Le(&r[8]));
  t.rs485State = r[16] == 3 ? "Slave" : r[16] == 4 ? "Master" : jaPrintf("%11d", r[16]);
  const std::uint32_t mask = common::loadU32Le(&r[17]);
  t.slavesCount = jaPrintf("%02d", std::popcount(mask));
  // The bytes go from high to low and the bits from 7 to 0, so the leftmost digit is bit 31 of the
  // mask. A value of 5 in byte 17 ends the text with "[0000.0101]".
  for (int b : {20, 19, 18, 17}) {
    if (!t.slavesMask.empty()) t.slavesMask += ' ';
    t.slavesMask += '[';
    for (int bit = 7; bit >= 0; --bit) {
      t.slavesMask += char('0' + ((r[std::size_t(b)] >> bit) & 1));
      if (bit == 4) t.slavesMask += '.';
    }
    t.slavesMask += ']';
  }
  const std::uint32_t crc = common::loadU32Le(&r[33]), ok = common::loadU32Le(&r[37]);
  // The sum is widened to 64 bits before the addition, as two large 32-bit counters could wrap and
  // spoil both shares.
  t.crc = jaCountShare(crc, std::uint64_t(crc) + ok);
  t.ok = jaCountShare(ok, std::uint64_t(crc) + ok);
  return t;
}

}  // namespace devices::ja
