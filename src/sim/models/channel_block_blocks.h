// The configuration a simulated channel block starts with: its blocks in storage order for its software
// version (the image alone below 1.03) and the checksum its state reply reports for them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace net::sim {

inline constexpr std::size_t kYwSimImage = 2813;

// Versions are numbers major * 256 + minor.
std::vector<std::uint8_t> SimChannelBlockBlocks(std::uint16_t hardware, std::uint16_t software);
// The set the block exchanges in its configuration transfer: the blocks (below hardware 4.00) or its tagged
// image (from 4.00).
std::vector<std::uint8_t> SimChannelBlockSet(std::uint16_t hardware, std::uint16_t software);
// Crc16Update from 0xFFFF over all the blocks; for the image alone it is the older software's checksum.
std::uint16_t SimChannelBlockCrc(const std::vector<std::uint8_t>& blocks);

}  // namespace net::sim
