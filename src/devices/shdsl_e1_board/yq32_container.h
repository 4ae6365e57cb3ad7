// The ЯЧ-32 configuration image (26598 bytes, little-endian in memory) and its section container, the form
// it takes on the wire and in the cache file: a count N, N 14-byte big-endian directory entries (id, offset,
// length, CRC-16) and the sections in wire form (their multi-byte fields big-endian).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace devices::yq32 {

inline constexpr std::size_t kPairRecordSize = 27;
inline constexpr std::size_t kE1SectionSize = 1061;
inline constexpr std::size_t kPhoneBlockSize = 5162;
inline constexpr std::size_t kPairBase = 0;
inline constexpr std::size_t kE1Base = 8 * kPairRecordSize;                // 216
inline constexpr std::size_t kPhoneBase = kE1Base + 20 * kE1SectionSize;   // 21436
inline constexpr std::size_t kImageSize = kPhoneBase + kPhoneBlockSize;     // 26598
inline constexpr std::size_t kEntrySize = 14;
inline constexpr std::size_t kMaxEntries = 32;
inline constexpr std::size_t kSectionCount = 29;                            // ids 2 to 30
inline constexpr std::size_t kContainerHead = 1 + kEntrySize * kSectionCount;  // 407
inline constexpr std::size_t kContainerSize = kContainerHead + kImageSize;       // 27005

using ConfigImage = std::array<std::uint8_t, kImageSize>;

// Where section `id` (2 to 30) lies in the image and how long it is; false for any other id.
struct SectionPlace {
  std::size_t offset = 0, length = 0;
};
bool sectionPlace(std::uint16_t id, SectionPlace& out);

// The big-endian fields of each section kind, as data (offset within the section, width, count).
struct WireField {
  std::uint16_t offset;
  std::uint8_t width;
  std::uint16_t count;
};
std::span<const WireField> wireFields(std::uint16_t sectionId);

// Swaps the multi-byte fields of the whole image between memory and wire order (the same both ways).
void swapImageFields(ConfigImage& image);

struct SectionEntry {
  std::uint16_t id = 0;
  std::uint32_t offset = 0, length = 0, crc = 0;
};

// The default image: zero, each pair record's byte 1 |= 0x20, each E1 section's byte 21 |= 0x08 and byte 20 = 1.
void clearConfigImage(ConfigImage& image);

// The program's container of an image: 29 entries, ids 2 to 30, packed from byte 407 (27005 bytes).
std::vector<std::uint8_t> encodeContainer(const ConfigImage& image);

// Reads a container into `image`. Refused whole (the image untouched, `error` set to the operator's text):
// fewer bytes than the directory, N above 32, an entry of ids 2 to 30 whose length is not its section's or
// that reaches beyond the container, or a section whose CRC differs. Entries with other ids are skipped.
bool decodeContainer(std::span<const std::uint8_t> container, ConfigImage& image, std::string* error = nullptr);

}  // namespace devices::yq32
