// CRC-16 step as the devices compute it, Adler-32 from zlib, and the IEEE CRC-32 from its table.
#include "common/crc16.h"

#include <zlib.h>

#include <array>

namespace common {

// Computes three checksums that can be fed piece by piece, the result of one call being the start
// value of the next. The CRC-16 step folds in a whole byte with shifts and no table, CRC-32 looks
// up a table built at compile time, and Adler-32 is left to zlib.
std::uint16_t Crc16UpdateByte(std::uint16_t crc, std::uint8_t b) {
  std::uint16_t x = static_cast<std::uint16_t>((b ^ crc) & 0xFF);
  x = static_cast<std::uint16_t>(x ^ ((x << 4) & 0xFF));
  return static_cast<std::uint16_t>(((x << 8) | (crc >> 8)) ^ (x >> 4) ^ (x << 3));
}

std::uint16_t Crc16Update(std::uint16_t crc, const std::uint8_t* data, std::size_t len) {
  for (std::size_t i = 0; i < len; ++i) crc = Crc16UpdateByte(crc, data[i]);
  return crc;
}

std::uint32_t Adler32(std::span<const std::uint8_t> data, std::uint32_t start) {
  uLong a = start;
  const Bytef* p = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    // zlib takes the length as a uInt, so longer data goes in pieces of at most 1 GiB.
    uInt chunk = left > (1u << 30) ? (1u << 30) : static_cast<uInt>(left);
    a = adler32(a, p, chunk);
    p += chunk;
    left -= chunk;
  }
  return static_cast<std::uint32_t>(a);
}

namespace {

constexpr std::array<std::uint32_t, 256> makeCrc32Table() {
  std::array<std::uint32_t, 256> t{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[n] = c;
  }
  return t;
}
constexpr auto kCrc32Table = makeCrc32Table();

}  // namespace

std::uint32_t Crc32Update(std::uint32_t crc, std::span<const std::uint8_t> data) {
  // Undoing the final complement restores the running register; a start of 0 becomes all ones.
  std::uint32_t c = ~crc;
  for (std::uint8_t b : data) c = kCrc32Table[(c ^ b) & 0xFF] ^ (c >> 8);
  return ~c;
}

}  // namespace common
