// The interface board ЯХ-25/ЯХ-32 (type 2) and the interface unit ЩЮ-007 (type 1): the board's state (clock
// and temperature), the clock setting block, the flash checksum, the four statistics blocks and their texts,
// and the two poll rotations as step functions. No widget here. Multi-byte fields are little-endian.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace devices::yh {

// Board service ports; every request is the single character "1".
constexpr std::uint16_t kYhChecksumPort = 0x2003, kYhStatePort = 0x2210, kYhClockPort = 0x2211,
                        kYhEthPort = 0x2212, kYhRs485Port = 0x2214, kYhPppPort = 0x2216, kYhRamPort = 0x2218;
// The unit's request ports (the reset is the next port up).
constexpr std::uint16_t kWyRs485Port = 0x2114, kWyPppPort = 0x2116, kWyRamPort = 0x2118;
constexpr std::uint8_t kWyRamTag = 10, kWyPppTag = 12;

// The board's state reply (12 bytes).
struct YhState {
  std::uint16_t year = 0;
  std::uint8_t month = 0, day = 0, hours = 0, minutes = 0, seconds = 0;
  bool sensor = false;
  std::int16_t temperature = 0;  // 0.25 °C
};
std::optional<YhState> yhParseState(std::span<const std::uint8_t> reply);
// "%02d:%02d:%02d", "%02d.%02d.%04d", and the temperature × 0.25 with "%8.1f" (empty without a sensor).
std::string yhTimeText(const YhState& s);
std::string yhDateText(const YhState& s);
std::string yhTemperatureText(const YhState& s);

// The 8-byte clock block: year, month, day of the week (1 = Sunday .. 7 = Saturday), day, hours, minutes,
// seconds. The weekday is worked out from the date.
std::array<std::uint8_t, 8> yhClockBlock(int year, int month, int day, int hours, int minutes, int seconds);
// 1 = Sunday .. 7 = Saturday of a Gregorian date.
int yhWeekday(int year, int month, int day);

// The flash checksum reply (u32 in its first four bytes) as "%08X".
std::optional<std::string> yhChecksumText(std::span<const std::uint8_t> reply);

// Statistics blocks.
struct YhEthStats {
  std::uint32_t received = 0, sent = 0, bad = 0;
};
struct YhRs485Stats {
  std::uint8_t status = 0, current = 0, configured = 0;
  std::uint32_t received = 0, sent = 0, bad = 0, mask = 0;
};
struct YhPppStats {
  std::uint8_t state = 0;
  std::uint32_t received = 0, sent = 0, bad = 0;
};
struct YhRamBlock {
  std::uint16_t size = 0, blocks = 0, free = 0, lowest = 0;
};
std::optional<YhEthStats> yhParseEth(std::span<const std::uint8_t> block);     // 12 bytes
std::optional<YhRs485Stats> yhParseRs485(std::span<const std::uint8_t> block); // 20 bytes
std::optional<YhPppStats> yhParsePpp(std::span<const std::uint8_t> block);     // 14 bytes
std::optional<YhRamBlock> yhParseRam(std::span<const std::uint8_t> block);     // 8 bytes

// The station status text ("Uknown" above 4) and the number of active stations: the set bits of the mask
// when the status is 3 or 4, else "XX".
std::string yhStationStatusText(std::uint8_t status);
std::string yhActiveStationsText(const YhRs485Stats& s);
// "Активно" for 9, else "Закрыто".
std::string yhPppStateText(std::uint8_t state);

// The RAM figures: with `minusOne` a non-zero number of blocks is taken as one less (board and unit; the
// power supplies count all of them). With a total of 0 both shares are 0 and `keepPeak` tells the window to
// leave its maximum bar where it was.
struct YhRamView {
  std::uint32_t total = 0, free = 0, used = 0, peakUsed = 0;
  int usedPercent = 0, peakPercent = 0;
  bool keepPeak = false;
};
YhRamView yhRamView(const YhRamBlock& b, bool minusOne);

// The board's poll: one request a tick. Step 0 asks the state and goes to 1; from step 1 on the first open
// dialog not yet asked this round (Ethernet, RS-485, PPP, RAM) is asked; with none left the state is asked
// again and the step becomes 1. `open` is indexed Ethernet, RS-485, PPP, RAM.
struct YhPollStep {
  std::uint16_t port = kYhStatePort;
  std::uint8_t next = 1;
};
YhPollStep yhPollStep(std::uint8_t step, const std::array<bool, 4>& open);

// The unit's poll: the step moves on each tick through RS-485, PPP, RAM (0, 1, 2) and the group of the new
// step is asked only when it is expanded (`expanded` indexed RS-485, RAM, PPP as the window shows them).
struct WyPollStep {
  std::uint8_t step = 0;
  std::optional<std::uint16_t> port;
};
WyPollStep wyPollStep(std::uint8_t step, const std::array<bool, 3>& expanded);

// A reply of the unit: the RS-485 block comes on its own port from byte 0; the RAM reply is 10 and the
// block; the PPP reply is the 14-byte block whose byte 0 is 12, its connection state in byte 1.
struct WyReply {
  std::optional<YhRs485Stats> rs485;
  std::optional<YhRamBlock> ram;
  std::optional<YhPppStats> ppp;
  bool fromUnit = false;  // any reply clears the no-reply counters
};
WyReply wyParseReply(std::uint16_t port, std::span<const std::uint8_t> reply);

}  // namespace devices::yh
