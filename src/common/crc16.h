// CRC-16 of the node protocol and device files (reflected CCITT 0x8408, no final XOR), Adler-32, and the
// CRC-32 of IEEE 802.3 (reflected 0xEDB88320, initial all ones, final complement) that stamps gateway files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace common {

std::uint16_t Crc16UpdateByte(std::uint16_t crc, std::uint8_t b);
std::uint16_t Crc16Update(std::uint16_t crc, const std::uint8_t* data, std::size_t len);
inline std::uint16_t Crc16Update(std::uint16_t crc, std::span<const std::uint8_t> data) {
  return Crc16Update(crc, data.data(), data.size());
}

// Adler-32 as zlib computes it, starting from 1.
std::uint32_t Adler32(std::span<const std::uint8_t> data, std::uint32_t start = 1);

// CRC-32 of IEEE 802.3 over the data, table driven; Crc32Update continues from a previous result.
std::uint32_t Crc32Update(std::uint32_t crc, std::span<const std::uint8_t> data);
inline std::uint32_t Crc32(std::span<const std::uint8_t> data) { return Crc32Update(0, data); }

}  // namespace common

using common::Crc16Update;
using common::Crc16UpdateByte;
