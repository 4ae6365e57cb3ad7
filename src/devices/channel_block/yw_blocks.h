// Channel block configuration blocks: their kinds and sizes, the version words, and the block list that says
// which blocks a block of a given software version holds and in which order they are stored.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace devices::yw {

// The channel block's service port (also the .cfg file's signature).
inline constexpr std::uint16_t kYwPort = 0x2C04;

// Versions are numbers major * 256 + minor (minor read in decimal: 0x010B is 1.11). The device table holds
// them byte-swapped (major in the low byte).
constexpr std::uint16_t ywVersion(unsigned major, unsigned minor) { return std::uint16_t(major << 8 | minor); }
constexpr std::uint16_t ywFromHeld(std::uint16_t held) { return std::uint16_t(held << 8 | held >> 8); }
constexpr std::uint16_t ywToHeld(std::uint16_t version) { return ywFromHeld(version); }
constexpr unsigned ywMajor(std::uint16_t v) { return v >> 8; }
constexpr unsigned ywMinor(std::uint16_t v) { return v & 0xFF; }

inline constexpr std::size_t kYwBlockKinds = 15;  // kinds 1..14; 0 ends a list
// The block kinds (`YwBlockKind`); of the voice, serial and two-channel serial modules the first of three.
enum YwBlockKind : unsigned {
  kYwBlockImage = 1,        // the configuration image
  kYwBlockDslUnit = 2,      // the DSL unit Э16
  kYwBlockRs232 = 3,
  kYwBlockLevels = 4,       // 4, 5, 6: the voice modules' levels
  kYwBlockPhoneWires = 7,
  kYwBlockPhones = 8,
  kYwBlockSerial = 9,       // 9, 10, 11
  kYwBlockDualSerial = 12,  // 12, 13, 14
};
// Size in bytes of each block kind (index = kind; 0 and unknown kinds have none).
inline constexpr std::array<std::uint16_t, kYwBlockKinds> kYwBlockSize = {0,    2813, 23, 2, 4, 4, 4, 5632,
                                                                          5466, 3,    3,  3, 6, 6, 6};
constexpr std::size_t ywBlockSize(unsigned kind) { return kind < kYwBlockKinds ? kYwBlockSize[kind] : 0; }

// What a port of the block is (`YwPortKind`), from software 1.03 on; the main block's bytes 0 to 7.
enum YwPortKind : unsigned {
  kYwPortE1B = 0,
  kYwPortE1A = 1,
  kYwPortServiceLine = 2,  // "Сл. связь - ЯШ-61"
  kYwPortVoiceModule = 3,
  kYwPortChModule = 4,
  kYwPortDslPairA = 5,
  kYwPortDslPairB = 6,
  kYwPortServiceDslA = 7,
  kYwPortServiceDslB = 8,
  kYwPortSerialQ41 = 9,
  kYwPortNone = 11,
  kYwPortSerialQ52 = 18,
  kYwPortSerialQ73 = 19,  // two channels
};

enum class YwVariant : std::uint8_t { Unknown = 0, E1 = 1, Dsl = 2 };

inline constexpr std::size_t kYwBlockListBytes = 37;
inline constexpr std::size_t kYwMaxBlocks = 32;

// YwBlockList: variant, 32 kinds in storage order (0 = none), u32 total of the listed blocks.
struct YwBlockList {
  std::uint8_t variant = 0;
  std::array<std::uint8_t, kYwMaxBlocks> kinds{};
  std::uint32_t total = 0;

  // The 37-byte form (total little-endian) that lists are compared by.
  std::array<std::uint8_t, kYwBlockListBytes> bytes() const;
  bool operator==(const YwBlockList& o) const { return bytes() == o.bytes(); }
  // Number of kinds before the first 0.
  std::size_t count() const;
  bool has(unsigned kind) const;
};

// The list of a software version: from 2.00 by ranges, below 2.00 only the exact versions of the table;
// any other version below 2.00 gets variant 0 with the image alone.
YwBlockList YwBuildBlockList(std::uint16_t softwareVersion);

}  // namespace devices::yw
