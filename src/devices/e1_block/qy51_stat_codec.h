// The ЧЮ-51 statistics replies 0x10 to 0x13, the date/time reply "J", and the commands of the statistics
// window and the date/time dialog (resets, the clock "L", the time source "K").
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace devices::qy51 {

inline constexpr std::size_t kEthStatReplyMin = 14;
inline constexpr std::size_t kRs485ReplyMin = 21;
inline constexpr std::size_t kSystemReplyMin = 52;
inline constexpr std::size_t kHdlcReplyMin = 4;
inline constexpr std::size_t kDateReplyMin = 12;
inline constexpr int kHdlcChannels = 32;

struct EthStats {
  std::uint32_t received = 0, sent = 0, bad = 0;
};
std::optional<EthStats> decodeEthStats(std::span<const std::uint8_t> p);

struct Rs485Stats {
  std::uint8_t state = 0, current = 0, configured = 0;
  std::uint32_t received = 0, sent = 0, bad = 0, stations = 0;
};
std::optional<Rs485Stats> decodeRs485(std::span<const std::uint8_t> p);

struct SystemStats {
  std::uint32_t mapperErrors = 0, used = 0, maxUsed = 0, total = 0;
  std::array<std::uint32_t, 7> restarts{};
  std::array<std::uint8_t, 6> dateTime{};
  // 0 when the block reports more used than its heap holds.
  std::uint32_t free() const;
  // trunc(100 / total × used) within 0 to 100; 0 when the block reports no memory.
  int gauge() const;
};
std::optional<SystemStats> decodeSystem(std::span<const std::uint8_t> p);
// "%02d.%02d.%02d %02d:%02d:%02d" of six bytes in order.
std::string sixBytesText(const std::uint8_t* b);
// "a.b" of a big-endian version number.
std::string versionText(std::uint16_t v);

using HdlcStats = std::array<std::uint16_t, 8>;
struct HdlcReply {
  std::uint8_t first = 0;
  std::vector<HdlcStats> channels;  // only those below channel 32
};
std::optional<HdlcReply> decodeHdlc(std::span<const std::uint8_t> p);
// Grid columns 1 to 9 of one channel: good received (1) and good sent (7) always, the others empty when 0,
// column 6 (the separator) empty.
std::array<std::string, 9> hdlcRowTexts(const HdlcStats& c);

struct DateReply {
  std::array<std::uint8_t, 6> dateTime{};
  std::array<std::uint8_t, 4> source{};
};
std::optional<DateReply> decodeDateReply(std::span<const std::uint8_t> p);

// The time-source address "a.b.c.d": four numbers of at most three digits, each 0 to 255. An empty text is
// refused too (it would send an address nobody chose).
std::optional<std::array<std::uint8_t, 4>> parseSourceAddress(const std::string& text);
inline constexpr const char* kBadAddressText = "Неправильно задан IP адрес !";

// Commands (payload starting with 1). `t` is the local time to carry.
std::vector<std::uint8_t> resetCommand(std::uint8_t code);  // 26 Ethernet, 27 RS-485, 29 HDLC
std::vector<std::uint8_t> clockCommand(std::uint8_t code, const std::tm& t);  // 28 system reset, 'L' set clock
std::vector<std::uint8_t> sourceCommand(const std::array<std::uint8_t, 4>& addr, const std::tm& t);  // 'K'

}  // namespace devices::qy51
