/*
 * Builds the byte frames for the controller's service commands and decodes the replies to some of
 * them; sending and waiting are left to the caller. Several short commands have a two-byte header
 * followed by data and a CRC that covers the data alone, while the clock, calibration and modem
 * frames get no CRC here. The decoders test length and header before reading and return nothing
 * for a reply that is not theirs. Where a reply has a CRC, its verdict is returned beside the
 * data, so the caller must look at it before using them.
 */
#include "devices/site_controller/zt_command_frames.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "common/typed_values.h"
#include "common/ByteReader.h"
#include "common/crc16.h"

namespace devices::zt {

namespace {

// from is the index of the first covered byte; callers pass 2 to leave the header out. The CRC
// goes in low byte first.
void appendCrc(Frame& f, std::size_t from) {
  const std::uint16_t crc = common::Crc16Update(0xFFFF, f.data() + from, f.size() - from);
  f.push_back(std::uint8_t(crc));
  f.push_back(std::uint8_t(crc >> 8));
}

// The span must hold the data and the CRC after it: running the CRC over both ends at 0 when they
// match.
ZtCrcCheck crcOver(std::span<const std::uint8_t> bytes) {
  return common::Crc16Update(0xFFFF, bytes) == 0 ? ZtCrcCheck::Good : ZtCrcCheck::Bad;
}

// Copies at most room - 1 bytes, so a zero always ends the field; room must be at least 1.
// Clearing first keeps old bytes out of the unused part.
void putText(std::uint8_t* p, std::size_t room, const std::string& t) {
  std::memset(p, 0, room);
  std::memcpy(p, t.data(), std::min(t.size(), room - 1));
}

// Stops at the first zero or at the end of the field, so a field filled to its last byte is still
// read whole. The caller must ensure that off + room lies within the span.
std::string textAt(std::span<const std::uint8_t> in, std::size_t off, std::size_t room) {
  const auto* p = in.data() + off;
  const auto* end = std::find(p, p + room, std::uint8_t(0));
  return std::string(reinterpret_cast<const char*>(p), std::size_t(end - p));
}

// Periods and texts are paired by position, so an entry added to one array needs its partner at
// the same index in the other.
const std::uint32_t kDcPeriods[] = {1, 5, 15, 30, 60, 300, 900, 1800, 3600};
const char* const kDcTexts[] = {"1 секунда", "5 секунд", "15 секунд", "30 секунд", "1 минута",
                                "5 минут",   "15 минут", "30 минут",  "1 час"};
const std::uint32_t kAcPeriods[] = {60, 120, 180, 240, 300, 600, 900, 1800, 3600};
const char* const kAcTexts[] = {"1 минута", "2 минуты", "3 минуты", "4 минуты", "5 минут",
                                "10 минут", "15 минут", "30 минут", "1 час"};

}  // namespace

// Returns 1 for Sunday to 7 for Saturday. January and February count with the year before, so a
// leap day falls at the end of the counted year. Year 2000, month 1, day 1 gives 1999 + 499 - 19 +
// 4 + 0 + 1 = 2484, remainder 6, result 7. A month outside 1..12 returns 1 and never indexes the
// table.
int dayOfWeek(int year, int month, int day) {
  // Zeller-style count over the Gregorian calendar; 0 = Sunday.
  static const int t[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  if (month < 1 || month > 12) return 1;
  int y = year - (month < 3 ? 1 : 0);
  return (y + y / 4 - y / 100 + y / 400 + t[month - 1] + day) % 7 + 1;
}

// The year goes low byte first, 2024 as E8 07, and the weekday stands between month and day. The
// values are narrowed without a range check, so the caller must pass a valid time.
Frame setClockFrame(int year, int month, int day, int hour, int minute, int second) {
  return {1,
          0x11,
          std::uint8_t(year),
          std::uint8_t(year >> 8),
          std::uint8_t(month),
          std::uint8_t(dayOfWeek(year, month, day)),
          std::uint8_t(day),
          std::uint8_t(hour),
          std::uint8_t(minute),
          std::uint8_t(second)};
}

Frame dcRangeFrame(std::uint8_t range) {
  Frame f{0, 'W', 2, range};
  appendCrc(f, 2);
  return f;
}

// Changes only bit 0x0100 of the firmware word and keeps the rest: 0x0205 becomes 0x0305 for a
// unit, sent as 05 03, and stays 0x0205 for a board.
Frame boardKindFrame(std::uint16_t firmware, bool unit) {
  const std::uint16_t v = unit ? std::uint16_t(firmware | 0x0100) : std::uint16_t(firmware & ~0x0100);
  Frame f{0, 'X', std::uint8_t(v), std::uint8_t(v >> 8)};
  appendCrc(f, 2);
  return f;
}

// Nothing means the reply belongs to another command; false means it is an answer to one of these
// two with a result other than 255.
std::optional<bool> decodeFactoryReply(std::span<const std::uint8_t> reply) {
  if (reply.size() < 3 || reply[0] != 0 || (reply[1] != 'W' && reply[1] != 'X')) return std::nullopt;
  return reply[2] == 255;
}

// The parse accepts the whole long long range, so that 33 reaches the 1..32 test and is kept for
// correction instead of being cleared as if it were no number.
std::variant<std::uint8_t, ZtRs485Refusal> readRs485Address(const std::string& text) {
  const char* const refusal = "Введите число от 1 до 32";
  // A text that is no whole number is cleared; a number outside 1..32 stays for the operator to mend.
  const auto v = common::readTypedWhole(text, std::numeric_limits<long long>::min(), std::numeric_limits<long long>::max());
  if (!v) return ZtRs485Refusal{refusal, true};
  if (*v < 1 || *v > 32) return ZtRs485Refusal{refusal, false};
  return std::uint8_t(*v);
}

// The address is not checked here; readRs485Address supplies one within 1..32. When the command is
// not available the caller gets no frame to send.
std::optional<Frame> rs485AddressFrame(std::uint8_t address) {
  if (!kRs485CommandAvailable) return std::nullopt;
  Frame f(kRs485Guard.begin(), kRs485Guard.end());
  f.push_back(address);
  return f;
}

std::optional<Frame> restartFrame() {
  if (!kRestartCommandAvailable) return std::nullopt;
  return Frame(kRestartGuard.begin(), kRestartGuard.end());
}

// Inputs 0 to 17 use the DC periods and higher ones the AC periods. chartPeriodTexts must split at
// the same input, or the texts would not match the periods.
std::span<const std::uint32_t> chartPeriods(std::size_t input) {
  return input <= 17 ? std::span<const std::uint32_t>(kDcPeriods) : std::span<const std::uint32_t>(kAcPeriods);
}
std::span<const char* const> chartPeriodTexts(std::size_t input) {
  return input <= 17 ? std::span<const char* const>(kDcTexts) : std::span<const char* const>(kAcTexts);
}

// The fraction is dropped before the search: 60.9 is looked up as 60, which is position 4 for
// input 17 and position 0 for input 18. A period that truncates to 0 selects the first position
// although no table holds 0. NaN, infinity and unlisted periods give nothing.
std::optional<std::size_t> chartPeriodPosition(std::size_t input, float period) {
  if (!(std::isfinite(period))) return std::nullopt;
  const double whole = std::trunc(double(period));
  if (whole == 0) return 0;
  const auto table = chartPeriods(input);
  for (std::size_t i = 0; i < table.size(); ++i)
    if (double(table[i]) == whole) return i;
  return std::nullopt;
}

// The reference travels as the four bytes of its float pattern, low byte first: 1.0 is 0x3F800000
// and is sent as 00 00 80 3F.
Frame calibrationFrame(std::uint8_t input, std::uint8_t step, float reference) {
  Frame f{1, 5, input, step, 0, 0, 0, 0};
  common::storeU32Le(f.data() + 4, std::bit_cast<std::uint32_t>(reference));
  return f;
}

Frame addOptReadFrame() { return {0, 'b'}; }

// The seconds go low byte first: 300 is 0x012C, sent as 2C 01, and the CRC covers these two bytes.
Frame rearmTimeFrame(std::uint16_t seconds) {
  Frame f{0, 0x60, std::uint8_t(seconds), std::uint8_t(seconds >> 8)};
  appendCrc(f, 2);
  return f;
}

Frame ledFrame(bool lit) {
  Frame f{0, 'c', std::uint8_t(lit ? 1 : 2)};
  appendCrc(f, 2);
  return f;
}

// Bytes 6 and 7 hold the CRC of the first six, so each change must renew it; otherwise the block
// would fail the check that decodeAddOptBlock makes. The LED is coded 1 for lit and 2 for unlit,
// as in ledFrame.
void ZtAddOptBlock::setLed(bool lit) {
  bytes[0] = lit ? 1 : 2;
  const std::uint16_t crc = common::Crc16Update(0xFFFF, bytes.data(), 6);
  bytes[6] = std::uint8_t(crc);
  bytes[7] = std::uint8_t(crc >> 8);
}

void ZtAddOptBlock::setRearmSeconds(std::uint16_t s) {
  bytes[1] = std::uint8_t(s);
  bytes[2] = std::uint8_t(s >> 8);
  const std::uint16_t crc = common::Crc16Update(0xFFFF, bytes.data(), 6);
  bytes[6] = std::uint8_t(crc);
  bytes[7] = std::uint8_t(crc >> 8);
}

// Ten bytes are the two-byte header and the eight-byte block, whose last two are its CRC. A block
// with a bad CRC is still returned, marked Bad.
std::optional<std::pair<ZtAddOptBlock, ZtCrcCheck>> decodeAddOptBlock(std::span<const std::uint8_t> reply) {
  if (reply.size() < 10 || reply[0] != 0 || reply[1] != 'b') return std::nullopt;
  ZtAddOptBlock b;
  std::copy_n(reply.begin() + 2, 8, b.bytes.begin());
  return std::pair{b, crcOver(reply.subspan(2, 8))};
}

// The check covers bytes 2 to 4, the result and its two CRC bytes.
std::optional<std::pair<std::uint8_t, ZtCrcCheck>> decodeAddOptResult(std::span<const std::uint8_t> reply) {
  if (reply.size() < 5 || reply[0] != 0 || (reply[1] != 0x60 && reply[1] != 'c')) return std::nullopt;
  return std::pair{reply[2], crcOver(reply.subspan(2, 3))};
}

// The offsets must match decodeModemBlock. The init text keeps at most 59 bytes and the dial text
// 29, since putText reserves the ending zero. Bytes not assigned here stay 0.
std::array<std::uint8_t, kModemBlockSize> encodeModemBlock(const ZtModemBlock& b) {
  std::array<std::uint8_t, kModemBlockSize> out{};
  out[0] = b.flags;
  putText(out.data() + 1, 60, b.init);
  putText(out.data() + 61, 30, b.dial);
  // Copied without putText so that a password can use all eight bytes; textAt reads such a field
  // without needing a zero.
  std::memcpy(out.data() + 91, b.password.data(), std::min<std::size_t>(b.password.size(), 8));
  out[101] = b.attempts;
  out[102] = b.idleMinutes;
  return out;
}

ZtModemBlock decodeModemBlock(std::span<const std::uint8_t, kModemBlockSize> in) {
  ZtModemBlock b;
  b.flags = in[0];
  b.init = textAt(in, 1, 60);
  b.dial = textAt(in, 61, 30);
  b.password = textAt(in, 91, 8);
  b.attempts = in[101];
  b.idleMinutes = in[102];
  return b;
}

Frame modemReadFrame() { return {'@', 0}; }

Frame modemWriteFrame(const ZtModemBlock& b) {
  Frame f{'A', 0};
  const auto block = encodeModemBlock(b);
  f.insert(f.end(), block.begin(), block.end());
  return f;
}

// Bytes beyond the block are ignored. The size test must come first, because
// first<kModemBlockSize>() requires that many bytes after the header.
std::optional<ZtModemBlock> decodeModemReply(std::span<const std::uint8_t> reply) {
  if (reply.size() < 2 + kModemBlockSize || reply[0] != '@') return std::nullopt;
  return decodeModemBlock(reply.subspan(2).first<kModemBlockSize>());
}

}  // namespace devices::zt
