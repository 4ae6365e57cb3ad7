// The tagged configuration image of channel blocks with hardware 4.00 or later: a count, a directory of up to
// 32 big-endian entries {u16 tag, u32 offset, u32 length, 4 reserved} and the sections they point to. The
// codec builds the directory from a configuration, serialises the sections and reads an image back into a
// configuration. Reading checks the whole directory before it touches the configuration.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "devices/channel_block/yw_config.h"

namespace devices::yw {

struct YwTaggedImageEntry {
  std::uint16_t tag = 0;
  std::uint32_t offset = 0;  // from byte 0 of the image once serialised; relative to the directory's end before
  std::uint32_t length = 0;
};

inline constexpr std::size_t kYwTaggedMaxEntries = 32;
inline constexpr std::size_t kYwTaggedEntrySize = 14;

// Section tags.
namespace tag {
inline constexpr std::uint16_t kMain = 256, kMapper = 257, kTimeslots = 258, kInputs = 259, kPairA = 260,
                               kPairAExtra = 261, kPairB = 262, kPairBExtra = 263, kPhoneHeader = 264,
                               kPhoneEntries = 265, kDslUnit = 3;
}

// The largest section a reader keeps for a tag at this hardware version (0 = not kept).
std::size_t YwTaggedCapacity(std::uint16_t tag, std::uint16_t hardwareVersion);
// The largest image a block can send: the count, 32 entries and 32 sections of the largest capacity.
std::size_t YwTaggedImageBound();

class YwTaggedImage {
 public:
  void setSoftware(std::uint16_t v) { m_sw = v; }
  void setHardware(std::uint16_t v) { m_hw = v; }

  // The directory for writing `cfg` (offsets relative to the end of the directory).
  void buildDirectory(const YwConfigSet& cfg);
  const std::vector<YwTaggedImageEntry>& directory() const { return m_dir; }
  // 1 + 14 N + the sum of the lengths.
  std::size_t size() const;
  // The whole image of `cfg` (builds the directory first).
  std::vector<std::uint8_t> serialize(const YwConfigSet& cfg);

  // Reads `image` into `cfg`. A damaged image (more than 32 entries, a section longer than its capacity or
  // outside the image) leaves `cfg` as it was and says why in `error`.
  bool unpack(std::span<const std::uint8_t> image, YwConfigSet& cfg, std::string* error = nullptr);

 private:
  std::uint16_t m_sw = 0, m_hw = 0;
  std::vector<YwTaggedImageEntry> m_dir;
};

}  // namespace devices::yw
