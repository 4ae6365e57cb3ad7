// Helpers shared by the fuzz targets: taking typed fields off the front of an input, and a private
// temporary folder for the file parsers, which read the input through the real loaders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

namespace fuzz {

// Reads fields off the front of a fuzz input; past the end every field reads as zero and every part as empty.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : m_data(data, size) {}
  std::uint8_t u8();
  std::uint16_t u16();
  bool flag() { return (u8() & 1) != 0; }
  // The next `n` bytes (fewer at the end).
  std::span<const std::uint8_t> take(std::size_t n);
  // A part led by a 16-bit length, so one input can carry several parts.
  std::span<const std::uint8_t> part() { return take(u16()); }
  std::span<const std::uint8_t> rest() { return take(m_data.size()); }
  std::size_t left() const { return m_data.size(); }

 private:
  std::span<const std::uint8_t> m_data;
};

// A folder of its own below $TMPDIR (or /tmp), made once per process and removed at exit.
const std::string& tempFolder();
// A fresh empty folder inside tempFolder() (the previous input's files are gone).
std::string freshFolder(const std::string& name = "work");
// Writes the bytes to `path` as they are (no temporary file: the fuzzer owns the folder).
void writeBytes(const std::string& path, std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> toVector(std::span<const std::uint8_t> bytes);

// Tunnel frames: the IPv4 header checksum at `ipOffset` (14 outer, 42 inner) and the inner UDP checksum made
// right, so that mutations get past them; frames too short for the header are left alone.
void fixIpChecksum(std::vector<std::uint8_t>& frame, std::size_t ipOffset);
void fixInnerUdpChecksum(std::vector<std::uint8_t>& frame);

// The oracle of every statistics page: a figure shown as part of a total (free, used, most used) never exceeds
// it and a shown percentage stays within 0..100; aborts otherwise.
// (Inline: suites that build a target's file into their own program link no support library.)
inline void requireMemoryFigures(std::uint64_t total, std::initializer_list<std::uint64_t> parts,
                                 std::initializer_list<double> percents) {
  for (const std::uint64_t p : parts)
    if (p > total) std::abort();
  for (const double p : percents)
    if (!(p >= 0 && p <= 100)) std::abort();
}

}  // namespace fuzz
