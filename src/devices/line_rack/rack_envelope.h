// The rack envelope: how the windows of a line path reach a unit behind its rack head. Requests are
// [0x00, 0x80, unit index (slot - 1; bit 7 = over pair B, set only by the send), command, command bytes];
// replies are [0x00, 0x80, (128 - slot) | pair-B bit, reply code, ...].
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace devices::rack {

inline constexpr std::uint16_t kRackPort = 0x2C02;    // rack heads and the line terminal modems
inline constexpr std::uint16_t kRackPort16 = 0x2C04;  // a rack head of type 16
inline constexpr int kMaxSlots = 18;
inline constexpr std::uint8_t kPairBBit = 0x80;

// Rack commands sent by the rack window and the regenerator windows.
enum RackCommand : std::uint8_t {
  kCmdStatus = 0x01,         // 10 bytes -> 0x81
  kCmdRestartG826 = 0x09,    // 8 bytes
  kCmdWriteConfig = 0x10,    // 8 + 23 bytes -> 0x90
  kCmdReadConfig = 0x11,     // 8 bytes -> 0x91
  kCmdApplyConfig = 0x12,    // 8 bytes, no reply
  kCmdLoopOn = 0x17,
  kCmdLoopOff = 0x18,
  kCmdLabel = 0x20,          // 8 bytes -> 0xA0
  kCmdFirmware = 0xC4,
};

// A request of `length` bytes (at least 4) for `slot` (1..18): the unused bytes are zero.
std::vector<std::uint8_t> rackRequest(int slot, std::uint8_t command, std::size_t length = 8);

struct RackReply {
  int slot = 0;         // 128 - (byte 2 & 0x7F): 1..128
  bool pairB = false;   // bit 7 of byte 2
  std::uint8_t code = 0;
};
// A rack reply when `data` begins with 0x00 0x80 and holds the code byte; nullopt otherwise.
std::optional<RackReply> parseRackReply(std::span<const std::uint8_t> data);

}  // namespace devices::rack
