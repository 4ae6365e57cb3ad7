// The channel block's configuration as the program holds it: the 2813-byte image and the other blocks, with
// the field offsets of the image, the port and module names, the configuration checksum of older software,
// the two factory templates and the per-device cache form.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "devices/channel_block/yw_blocks.h"

namespace devices::yw {

// YwConfigImage layout.
namespace img {
inline constexpr std::size_t kSize = 2813;
inline constexpr std::size_t kMain = 0, kMainSize = 59;
inline constexpr std::size_t kMapper = 59, kMapperSize = 2048;
inline constexpr std::size_t kTimeslots = 2107, kTimeslotsSize = 256;
inline constexpr std::size_t kInputs = 2363, kInputSize = 90, kInputCount = 5;
// Main block fields.
inline constexpr std::size_t kPortKinds = 0, kSyncSources = 8, kLineFlags = 16, kLogPerDay = 41;
inline constexpr std::size_t kModuleTypes = 43, kEthernet = 47;
// Older software (below 1.03) keeps its module types here.
inline constexpr std::size_t kOldModuleTypes = 3;
// Input record fields.
inline constexpr std::size_t kInName = 0, kInNameSize = 21, kInFlags = 21, kInAlarm = 24, kInNorm = 57,
                             kInTextSize = 33;
}  // namespace img

inline constexpr std::size_t kYwDslUnitSize = 23;
inline constexpr std::size_t kYwPhoneTableEntries = 127;
inline constexpr std::size_t kYwPhoneEntrySize = 43;

// Every block the program keeps for one channel block.
struct YwConfigSet {
  std::array<std::uint8_t, img::kSize> image{};
  std::array<std::array<std::uint8_t, kYwDslUnitSize>, 3> dslUnits{};  // the first is block 2
  std::array<std::uint8_t, 2> rs232{};                                 // block 3
  std::array<std::array<std::uint8_t, 4>, 3> levels{};                 // blocks 4..6
  std::array<std::uint8_t, 5632> phoneWire{};                          // block 7
  std::array<std::uint8_t, 5466> phoneTable{};                         // block 8
  std::array<std::array<std::uint8_t, 3>, 3> serial{};                 // blocks 9..11
  std::array<std::array<std::uint8_t, 6>, 3> dualSerial{};             // blocks 12..14

  // The bytes of a block kind (empty for kind 0 and unknown kinds).
  std::span<std::uint8_t> block(unsigned kind);
  std::span<const std::uint8_t> block(unsigned kind) const;

  // What a file read clears before it reads its blocks: the image, both phone tables, the first DSL unit
  // record, the level, RS-232C, serial and two-channel serial blocks.
  void clearForLoad();

  // The phone table never claims more than its 127 entries.
  void clampPhoneCount();

  // Dry-contact input i (0..4): name, enabled (polled) flag, alarm and return-to-normal texts (Windows-1251,
  // up to the first NUL within the field).
  std::string inputName(int i) const;
  bool inputEnabled(int i) const;
  std::string inputAlarmText(int i) const;
  std::string inputNormText(int i) const;
  // Module type at position 0..2 (bytes 43..45 from software 1.03, bytes 3..5 before).
  std::uint8_t moduleType(int position, std::uint16_t softwareVersion) const;
  void setModuleType(int position, std::uint16_t softwareVersion, std::uint8_t type);

  bool operator==(const YwConfigSet&) const = default;
};

// "Нет модуля", "ЯЮ", ... by module type code; "???" for others (UTF-8).
std::string YwModuleTypeName(unsigned type);
inline constexpr unsigned kYwModuleTypeCount = 14;  // codes 0..13
// The port's name: by its kind from software 1.03, by its number before.
std::string YwPortName(const YwConfigSet& cfg, std::uint16_t softwareVersion, unsigned port);
// The timeslot number a cell carries (bits 0-4 of its timeslot-table entry).
unsigned YwTimeslotOf(const YwConfigSet& cfg, std::uint8_t address);

// CRC of the image for software below 1.03 (Crc16Update from 0xFFFF over all 2813 bytes), else 0.
std::uint16_t YwConfigCrc(const YwConfigSet& cfg, std::uint16_t softwareVersion);

enum class YwTemplate { U13, X17 };  // "Ю13", "Щ17"
// The factory configuration on the blocks (the editor asks first and redraws after).
void YwApplyTemplate(YwConfigSet& cfg, YwTemplate t, const YwBlockList& list, std::uint16_t softwareVersion);

// The cache form: the listed blocks in list order (from 1.03), or the image alone.
std::vector<std::uint8_t> YwCacheBytes(const YwConfigSet& cfg, const YwBlockList& list,
                                       std::uint16_t softwareVersion);

// The reverse: the blocks of a list read back from their stored form (false when the bytes are too few).
bool YwSetFromCacheBytes(YwConfigSet& cfg, const YwBlockList& list, std::uint16_t softwareVersion,
                         std::span<const std::uint8_t> bytes);

}  // namespace devices::yw
