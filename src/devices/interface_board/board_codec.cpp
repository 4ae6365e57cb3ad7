// The interface board and unit codecs.
#include "devices/interface_board/board_codec.h"

#include <bit>
#include <cstdio>

#include "common/ByteReader.h"
#include "common/c_numbers.h"
#include "devices/common/memory_figures.h"
#include "devices/common/ppp_state.h"
#include "devices/common/station_state.h"

namespace devices::yh {

// Decodes the replies of the interface board and unit, builds the clock block, and works out which
// port to ask next. The functions keep no state: a window stores the decoded blocks and the poll
// step and passes them back in. The parsers check the length before reading and return an empty
// optional for a short block; bytes beyond the expected length are ignored.
std::optional<YhState> yhParseState(std::span<const std::uint8_t> r) {
  if (r.size() < 12) return std::nullopt;
  YhState s;
  // Bytes 3 and 9 are not read; in the block that yhClockBlock builds, byte 3 is the weekday.
  s.year = common::loadU16Le(&r[0]);
  s.month = r[2];
  s.day = r[4];
  s.hours = r[5];
  s.minutes = r[6];
  s.seconds = r[7];
  s.sensor = r[8] != 0;
  // The cast brings back the sign: 0xFFF6 becomes -10, which is shown as -2.5.
  s.temperature = std::int16_t(common::loadU16Le(&r[10]));
  return s;
}

std::string yhTimeText(const YhState& s) {
  char b[32];
  std::snprintf(b, sizeof b, "%02d:%02d:%02d", s.hours, s.minutes, s.seconds);
  return b;
}
std::string yhDateText(const YhState& s) {
  char b[32];
  std::snprintf(b, sizeof b, "%02d.%02d.%04d", s.day, s.month, s.year);
  return b;
}
std::string yhTemperatureText(const YhState& s) {
  if (!s.sensor) return {};
  // Padded on the left to 8 characters: a raw 90 gives "    22.5".
  return common::formatC("%8.1f", s.temperature * 0.25);
}

int yhWeekday(int year, int month, int day) {
  // Sakamoto's rule: 0 = Sunday.
  static const int t[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  // Keeps the table index within 0 to 11; a wrong month gives 1 instead of a failure.
  if (month < 1 || month > 12) return 1;
  // January and February count with the year before, so a leap day falls at the end of the counted
  // year.
  if (month < 3) year -= 1;
  // For year 2000, month 1, day 1 the year becomes 1999 and the sum 1999 + 499 - 19 + 4 + 0 + 1 =
  // 2484, remainder 6, so the result is 7, Saturday.
  const int w = (year + year / 4 - year / 100 + year / 400 + t[month - 1] + day) % 7;
  return (w + 7) % 7 + 1;
}

std::array<std::uint8_t, 8> yhClockBlock(int year, int month, int day, int hours, int minutes, int seconds) {
  std::array<std::uint8_t, 8> b{};
  common::storeU16Le(&b[0], std::uint16_t(year));
  b[2] = std::uint8_t(month);
  // The weekday stands between month and day, unlike the order of the arguments.
  b[3] = std::uint8_t(yhWeekday(year, month, day));
  b[4] = std::uint8_t(day);
  b[5] = std::uint8_t(hours);
  b[6] = std::uint8_t(minutes);
  b[7] = std::uint8_t(seconds);
  return b;
}

std::optional<std::string> yhChecksumText(std::span<const std::uint8_t> r) {
  if (r.size() < 4) return std::nullopt;
  char b[16];
  // Low byte first: the bytes 1F 02 00 00 give "0000021F".
  std::snprintf(b, sizeof b, "%08X", unsigned(common::loadU32Le(r.data())));
  return std::string(b);
}

std::optional<YhEthStats> yhParseEth(std::span<const std::uint8_t> b) {
  if (b.size() < 12) return std::nullopt;
  return YhEthStats{common::loadU32Le(&b[0]), common::loadU32Le(&b[4]), common::loadU32Le(&b[8])};
}
std::optional<YhRs485Stats> yhParseRs485(std::span<const std::uint8_t> b) {
  if (b.size() < 20) return std::nullopt;
  YhRs485Stats s;
  s.status = b[0];
  s.current = b[1];
  s.configured = b[2];
  // Byte 3 is skipped; the counters start at byte 4, received before sent.
  s.received = common::loadU32Le(&b[4]);
  s.sent = common::loadU32Le(&b[8]);
  s.bad = common::loadU32Le(&b[12]);
  s.mask = common::loadU32Le(&b[16]);
  return s;
}
std::optional<YhPppStats> yhParsePpp(std::span<const std::uint8_t> b) {
  if (b.size() < 14) return std::nullopt;
  // Byte 1 is skipped here; wyParseReply takes the unit's connection state from it.
  return YhPppStats{b[0], common::loadU32Le(&b[2]), common::loadU32Le(&b[6]), common::loadU32Le(&b[10])};
}
std::optional<YhRamBlock> yhParseRam(std::span<const std::uint8_t> b) {
  if (b.size() < 8) return std::nullopt;
  return YhRamBlock{common::loadU16Le(&b[0]), common::loadU16Le(&b[2]), common::loadU16Le(&b[4]),
                    common::loadU16Le(&b[6])};
}

std::string yhStationStatusText(std::uint8_t status) { return stationStateText(status); }
std::string yhActiveStationsText(const YhRs485Stats& s) {
  // A mask of 0x15 has three bits set and gives "3".
  return s.status == 3 || s.status == 4 ? std::to_string(std::popcount(s.mask)) : std::string("XX");
}
std::string yhPppStateText(std::uint8_t state) { return state == kPppOpened ? "Активно" : "Закрыто"; }

YhRamView yhRamView(const YhRamBlock& b, bool minusOne) {
  // The test for 0 keeps the subtraction from wrapping to 65535 blocks.
  const std::uint16_t blocks = minusOne && b.blocks != 0 ? std::uint16_t(b.blocks - 1) : b.blocks;
  const PoolMemory m = poolMemory(b.size, blocks, b.free, b.lowest);
  YhRamView v;
  v.total = m.total;
  v.free = m.free;
  v.used = m.used;
  v.peakUsed = m.peakUsed;
  v.usedPercent = m.usedPercent;
  v.peakPercent = m.peakPercent;
  v.keepPeak = m.total == 0;
  return v;
}

YhPollStep yhPollStep(std::uint8_t step, const std::array<bool, 4>& open) {
  static const std::uint16_t ports[] = {kYhEthPort, kYhRs485Port, kYhPppPort, kYhRamPort};
  static const std::uint8_t nexts[] = {2, 3, 4, 0};
  // Dialog i is asked from step i + 1 on, and step 0 must not reach the subtraction. With Ethernet
  // and PPP open, step 2 passes over RS-485, asks PPP and returns 4; step 4 finds RAM closed, so
  // the state is asked and the step is 1 again.
  if (step >= 1)
    for (std::size_t i = std::size_t(step - 1); i < 4; ++i)
      if (open[i]) return {ports[i], nexts[i]};
  return {kYhStatePort, 1};
}

WyPollStep wyPollStep(std::uint8_t step, const std::array<bool, 3>& expanded) {
  // The rotation order RS-485, PPP, RAM against the groups' order RS-485, RAM, PPP.
  static const std::uint16_t ports[] = {kWyRs485Port, kWyPppPort, kWyRamPort};
  static const std::size_t group[] = {0, 2, 1};
  WyPollStep r;
  // The step moves before the request is chosen, so a window starting at 0 asks PPP first, then
  // RAM, then RS-485.
  r.step = std::uint8_t((step + 1) % 3);
  if (expanded[group[r.step]]) r.port = ports[r.step];
  return r;
}

WyReply wyParseReply(std::uint16_t port, std::span<const std::uint8_t> reply) {
  WyReply r;
  r.fromUnit = true;
  // Only RS-485 is told by its port; the other two blocks are told by their first byte, whatever
  // the port.
  if (port == kWyRs485Port) {
    r.rs485 = yhParseRs485(reply);
    return r;
  }
  if (reply.empty()) return r;
  // The tag comes before the block, so a RAM reply needs 9 bytes in all.
  if (reply[0] == kWyRamTag) r.ram = yhParseRam(reply.subspan(1));
  else if (reply[0] == kWyPppTag && reply.size() >= 14) {
    r.ppp = yhParsePpp(reply);
    // yhParsePpp took byte 0 as the state, but here that is the tag 12. The length test above
    // guarantees that the optional holds a value.
    r.ppp->state = reply[1];
  }
  return r;
}

}  // namespace devices::yh
