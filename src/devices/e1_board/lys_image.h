// The configuration of a 2xE1 or 4xE1 multiplexer board as the program holds it: the cross-connect image
// (four mappers of 32 timeslot cells), the general settings block and the family's extra table (group
// conference flags of the 4xE1 boards, ИКМ-15 coding flags of the 2xE1 boards).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace devices::lys {

constexpr std::size_t kMappers = 4;
constexpr std::size_t kCells = 32;
constexpr std::size_t kCellBytes = 4;
constexpr std::size_t kImageBytes = kMappers * kCells * kCellBytes;  // 512
constexpr std::size_t kGroups = 30;
constexpr std::size_t kConfFlags = 12;
constexpr std::size_t kCodingChannels = 16;  // channels 0..15 of each ИКМ-15 mapper (0 unused)

enum class Family : std::uint8_t { FourE1, TwoE1 };

// Cell kinds (byte 0 of a cell).
enum CellKind : std::uint8_t {
  kNothing = 0,
  kLoop = 1,
  kCross = 2,
  kConference = 3,
  kSignalling = 4,  // timeslot 16 carries signalling ("ВСК")
  kBlocked = 5,
  kEthernet1 = 6,
  kEthernet2 = 7,
  kDataMaster = 10,
  kDataSlave = 11,
};

struct LysCell {
  std::uint8_t kind = 0;
  std::uint8_t arg = 0;  // kind 2: peer mapper in bits 6-7, peer timeslot in bits 0-5; kind 3: group
  std::uint8_t b2 = 0, b3 = 0;
  bool operator==(const LysCell&) const = default;
};

inline std::uint8_t peerArg(std::size_t mapper, std::size_t slot) {
  return std::uint8_t(((mapper & 3) << 6) | (slot & 0x3F));
}
inline std::size_t peerMapper(const LysCell& c) { return c.arg >> 6; }
inline std::size_t peerSlot(const LysCell& c) { return c.arg & 0x3F; }

struct LysImage {
  std::array<std::array<LysCell, kCells>, kMappers> cell{};
  bool operator==(const LysImage&) const = default;
  LysCell& at(std::size_t m, std::size_t t) { return cell[m][t]; }
  const LysCell& at(std::size_t m, std::size_t t) const { return cell[m][t]; }
  // The 512 bytes of the files: mapper by mapper, cell by cell, bytes 0..3 of each cell.
  std::array<std::uint8_t, kImageBytes> bytes() const;
  void load(std::span<const std::uint8_t, kImageBytes> b);
};

// Flag k of group g: stream k / 3 + 1 receives one of the other three streams in ascending order.
using GroupFlags = std::array<std::array<std::uint8_t, kConfFlags>, kGroups>;
// Coding flags of channels 0..15 of "1ИКМ-15" (index 0) and "2ИКМ-15" (index 1).
using CodingFlags = std::array<std::array<std::uint8_t, kCodingChannels>, 2>;

// The receiver and source stream (0..3) of conference flag k (0..11).
inline std::size_t confReceiver(std::size_t k) { return k / 3; }
std::size_t confSource(std::size_t k);

// The default template: every timeslot 1..31 cross-connected with the same timeslot of stream (m + 2) mod 4,
// timeslot 16 as signalling, bytes 2 and 3 set to 1; timeslot 0 stays as it is.
void applyDefaultTemplate(LysImage& image);

}  // namespace devices::lys
