// CRC-16 of the node protocol and device files (reflected CCITT 0x8408, no final XOR), Adler-32.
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

}  // namespace common

using common::Crc16Update;
using common::Crc16UpdateByte;
