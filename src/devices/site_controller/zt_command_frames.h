// The site controller's command frames that the settings pages, the calibration, the additional options and
// the modem windows send, with the few replies they read: clock, DC range ('W'), board or unit ('X'), the
// RS-485 address, calibration steps, the re-arm time / LED / options block (each with its CRC-16) and the
// 103-byte modem block. Also the chart period tables of the voltage meters.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "devices/site_controller/zt_protocol.h"

namespace devices::zt {

// ---- settings pages -----------------------------------------------------------------------------------------

// [1, 0x11, year LE, month, day of week (1 Sunday .. 7 Saturday), day, hour, minute, second].
Frame setClockFrame(int year, int month, int day, int hour, int minute, int second);
int dayOfWeek(int year, int month, int day);  // 1 = Sunday .. 7 = Saturday

// [0, 'W', 2, range, CRC]: range 1 = 36-72 V, 2 = 18-36 V.
Frame dcRangeFrame(std::uint8_t range);
// [0, 'X', version word LE with bit 8 cleared (board) or set (unit), CRC].
Frame boardKindFrame(std::uint16_t firmware, bool unit);
// A [0, 'W' | 'X', r] reply: true when accepted (r = 255); nothing for another or a short reply.
std::optional<bool> decodeFactoryReply(std::span<const std::uint8_t> reply);

// The controller's two 6-byte guard sequences in front of the RS-485 address and the restart. The controller's
// command set defines them; until they are known they stay empty and the commands are not available.
inline constexpr std::array<std::uint8_t, 0> kRs485Guard{};
inline constexpr std::array<std::uint8_t, 0> kRestartGuard{};
inline constexpr bool kRs485CommandAvailable = kRs485Guard.size() == 6;
inline constexpr bool kRestartCommandAvailable = kRestartGuard.size() == 6;

// "Задать": the address typed (1..32) or the refusal text "Введите число от 1 до 32"; `clearEdit` when the
// text was not a number.
struct ZtRs485Refusal {
  std::string text;
  bool clearEdit = false;
};
std::variant<std::uint8_t, ZtRs485Refusal> readRs485Address(const std::string& text);
// The address command, nothing while the guard sequence is not known.
std::optional<Frame> rs485AddressFrame(std::uint8_t address);
std::optional<Frame> restartFrame();
inline constexpr const char* kCommandNotAvailable = "Команда недоступна";

// Chart periods of the voltage meters (inputs 16..20), by list position 0..8.
std::span<const std::uint32_t> chartPeriods(std::size_t input);
std::span<const char* const> chartPeriodTexts(std::size_t input);
// The list position of a stored period: truncated to whole seconds, 0 counts as the first entry; nothing
// for a period the table does not hold.
std::optional<std::size_t> chartPeriodPosition(std::size_t input, float period);

// ---- calibration --------------------------------------------------------------------------------------------

// [1, 5, input, step, reference f32 LE]: step 0/1 lower/upper point, 2/3 the same for the whole group.
Frame calibrationFrame(std::uint8_t input, std::uint8_t step, float reference);

// ---- additional options --------------------------------------------------------------------------------------

Frame addOptReadFrame();                        // 00 'b'
Frame rearmTimeFrame(std::uint16_t seconds);    // 00 0x60 seconds LE CRC
Frame ledFrame(bool lit);                       // 00 'c' 1|2 CRC
struct ZtAddOptBlock {
  std::array<std::uint8_t, 8> bytes{};  // LED, u16 re-arm seconds, 3 unused, CRC of bytes 0..5
  bool ledLit() const { return bytes[0] != 2; }
  std::uint16_t rearmSeconds() const { return std::uint16_t(bytes[1] | (bytes[2] << 8)); }
  void setLed(bool lit);
  void setRearmSeconds(std::uint16_t s);
};
enum class ZtCrcCheck : std::uint8_t { Good, Bad };
// [0, 'b', block]: the block with its CRC state; nothing when short.
std::optional<std::pair<ZtAddOptBlock, ZtCrcCheck>> decodeAddOptBlock(std::span<const std::uint8_t> reply);
// [0, 0x60 | 'c', result, CRC]: the result byte with its CRC state; nothing when short.
std::optional<std::pair<std::uint8_t, ZtCrcCheck>> decodeAddOptResult(std::span<const std::uint8_t> reply);

// ---- modem block ---------------------------------------------------------------------------------------------

inline constexpr std::size_t kModemBlockSize = 103;
struct ZtModemBlock {
  std::uint8_t flags = 0;        // bit 0 dial-up used, bit 1 call on warning, bit 2 call in normal state
  std::string init;              // Windows-1251, as stored (ends with CR LF when written by the program)
  std::string dial;
  std::string password;          // at most 8 characters
  std::uint8_t attempts = 1;     // 1..7
  std::uint8_t idleMinutes = 5;  // 5..240
  friend bool operator==(const ZtModemBlock&, const ZtModemBlock&) = default;
};
std::array<std::uint8_t, kModemBlockSize> encodeModemBlock(const ZtModemBlock& b);
ZtModemBlock decodeModemBlock(std::span<const std::uint8_t, kModemBlockSize> in);
Frame modemReadFrame();                          // '@' 0
Frame modemWriteFrame(const ZtModemBlock& b);    // 'A' 0 + 103 bytes
// A '@' reply with its block; nothing when short.
std::optional<ZtModemBlock> decodeModemReply(std::span<const std::uint8_t> reply);

}  // namespace devices::zt
