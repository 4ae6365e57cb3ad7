// The polling controller's small requests and their replies: date and time, time source, poll options with
// their limits, the statistics reply and the version gates of the tuning window's menus and dialogs.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace devices::ja {

// Menus "Параметры опроса устройств" and "Сбросить счётчик новых аварий ": high byte ≥ 8 with low byte 1 or
// 2, or low byte ≥ 3. The time-source group: the same with high byte ≥ 9.
bool jaPollOptionsMenuShown(std::uint16_t versionWord);
bool jaTimeSourceShown(std::uint16_t versionWord);

struct JaDateTime {
  int year = 2000, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};
// 3, year % 100, month, day, hours, minutes, seconds, 8 host-name bytes, 0.
std::vector<std::uint8_t> jaDateTimeRequest(const JaDateTime& t, const std::string& host);

// "a.b.c.d": four parts of digits 0..255, blanks around the whole. Any other text: no address
// ("Неправильно задан IP адрес !").
std::optional<std::array<std::uint8_t, 4>> jaParseSourceAddress(const std::string& text);
inline constexpr const char* kJaBadAddressText = "Неправильно задан IP адрес !";
std::vector<std::uint8_t> jaTimeSourceRequest(const std::array<std::uint8_t, 4>& a);
// Reply 4, 1, a, b, c, d: the address as "%d.%d.%d.%d"; empty for any other.
std::string jaTimeSourceText(std::span<const std::uint8_t> reply);

struct JaPollOptions {
  int interval = 800, timeout = 30, retries = 3;
};
// Reply 0x33: interval (u16 LE at 2), time-out (4), retries (5); none when short.
std::optional<JaPollOptions> jaPollOptionsReply(std::span<const std::uint8_t> reply);
// The values the tuning window sends after "Установить" (text that is not a number counts as 1).
JaPollOptions jaClampPollOptions(const std::string& interval, const std::string& timeout, const std::string& retries);
// 0x33, 2, interval (u16 LE), time-out, retries, 0.
std::vector<std::uint8_t> jaPollOptionsRequest(const JaPollOptions& o);
// The spin buttons (text that is not a number counts as the named default).
enum class JaSpin { IntervalUp, IntervalDown, TimeoutUp, TimeoutDown, RetriesUp, RetriesDown };
int jaSpin(JaSpin which, const std::string& text);

// The statistics reply (41 bytes) as the dialog's texts.
struct JaStatsTexts {
  std::string time, freeClusters, minFreeClusters, packets, rs485State, slavesMask, slavesCount, crc, ok;
};
std::optional<JaStatsTexts> jaStatsTexts(std::span<const std::uint8_t> reply);
// "%11d   [%6.2f%%]" with the share of `part` in `sum` (0.00 when the sum is 0).
std::string jaCountShare(std::uint32_t count, std::uint64_t sum);
// "%8d.%02d:%02d:%02d", or nine blanks and the time when the days are 0.
std::string jaUptimeText(unsigned days, unsigned h, unsigned m, unsigned s);

}  // namespace devices::ja
