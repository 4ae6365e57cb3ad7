// The console's datagram to a gateway's UDP port 5175: 12-byte header (0x28 0xFF, number, type, big-endian
// length) and the payload.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/DeviceRecord.h"
#include "dispatch/engine/ds_node.h"

namespace dispatch::engine {

inline constexpr std::uint16_t kDsConsolePort = 5175;
inline constexpr std::size_t kDsConsoleHeaderSize = 12;

std::vector<std::uint8_t> buildDsConsoleFrame(const phone_number_t& number, std::uint8_t type,
                                              std::span<const std::uint8_t> payload);

struct DsConsoleFrameView {
  phone_number_t number{};
  std::uint8_t type = 0;
  std::span<const std::uint8_t> payload;
};
// Nothing unless the frame starts 0x28 0xFF, byte 2 has its low four bits 0 and the payload is whole.
std::optional<DsConsoleFrameView> parseDsConsoleFrame(std::span<const std::uint8_t> data);

// Sends the frame to the node's port 5175: 0 (nothing is awaited).
int SendDsConsoleFrame(const common::Addr4& node, const phone_number_t& number, std::uint8_t type,
                       std::span<const std::uint8_t> payload);

}  // namespace dispatch::engine
