// The rack's unit information (reply 0x81, bytes 4..49 kept as the 46-byte block), its label reply 0xA0,
// and the slot button's caption, hint and glyph drawn from them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace devices::rack {

inline constexpr std::size_t kUnitBlockSize = 46;     // reply bytes 4..49
inline constexpr std::size_t kStatusReplySize = 50;   // 0x81 needs all of it
inline constexpr std::size_t kLabelReplySize = 28;    // 0xA0: label at 12..27
inline constexpr std::size_t kLabelKept = 15;

// Unit types of a line path.
enum UnitType : std::uint16_t { kTypeModem = 14, kTypeRegen9 = 15, kTypeChannelUnit = 16, kTypeRegen63 = 22, kTypeBoard = 35 };

// The 46-byte block as the unit sent it, read at its reply offsets (little-endian).
struct UnitInfo {
  std::array<std::uint8_t, kUnitBlockSize> raw{};

  // `replyOffset` is the byte's offset in the 0x81 reply (4..49).
  std::uint8_t at(std::size_t replyOffset) const { return raw[replyOffset - 4]; }
  std::uint16_t u16(std::size_t replyOffset) const { return std::uint16_t(at(replyOffset) | (at(replyOffset + 1) << 8)); }
  std::uint32_t u32(std::size_t replyOffset) const {
    return std::uint32_t(u16(replyOffset)) | (std::uint32_t(u16(replyOffset + 2)) << 16);
  }

  std::array<std::uint8_t, 4> address() const { return {at(4), at(5), at(6), at(7)}; }
  std::uint16_t type() const { return u16(12); }
  std::uint16_t hardware() const { return u16(14); }   // low byte model code, high byte variant
  std::uint16_t software() const { return u16(16); }   // low byte major, high byte minor
  // Major x 256 + minor, the form every version gate compares.
  int version() const { return at(16) * 256 + at(17); }
  std::uint8_t status() const { return at(18); }
  std::array<std::uint8_t, 5> state() const { return {at(19), at(20), at(21), at(22), at(23)}; }
  bool loopOn() const { return (at(21) & 0x40) != 0; }
  bool alarm() const { return at(22) != 0; }
  std::uint8_t fpga() const { return at(24); }
  std::uint32_t lvds1() const { return u32(25); }
  std::uint32_t lvds2() const { return u32(29); }
  std::array<std::uint8_t, 3> delayAndZ() const { return {at(33), at(34), at(35)}; }
  std::array<std::uint8_t, 3> dslVersion() const { return {at(36), at(37), at(38)}; }
  std::uint8_t updateKind() const { return at(39); }
  std::uint8_t jitter() const { return at(40); }
  std::uint8_t jitterMax() const { return at(41); }
  // Z-synchronisation counters in the order B LT, A LT, A NT, B NT.
  std::array<std::uint16_t, 4> zCounters() const { return {u16(42), u16(44), u16(46), u16(48)}; }
};

// Reply 0x81 of at least 50 bytes; nullopt for a short one.
std::optional<UnitInfo> decodeUnitInfo(std::span<const std::uint8_t> reply);
// Reply 0xA0 of at least 28 bytes: the first 15 bytes of the label up to its NUL, Windows-1251.
std::optional<std::string> decodeLabel(std::span<const std::uint8_t> reply);

// The slot button's caption (UTF-8), padded as the rack window shows it; `slot` numbers the regenerators.
std::string slotCaption(const UnitInfo& u, int slot);
// The button hint: device, label, versions and, for type 22 from 2.8, the FPGA and DSL versions.
std::string slotHint(const UnitInfo& u, const std::string& caption, const std::string& labelUtf8);

// Button glyphs of the image list.
enum class Glyph { Red = 0, Yellow = 1, Green = 2, RedYellow = 3 };
Glyph slotGlyph(const UnitInfo& u);

// The ЖОЛ-63 family's model name by its 16-bit hardware version (0x0102 "ЖОЛ-63К" .. 0x0602, else "ЖОЛ-63").
const char* regen63ModelName(std::uint16_t hardware);

// The model name of a line terminal modem (the window caption's first part) by model code and variant.
std::string modemModelName(std::uint8_t modelCode, std::uint8_t variant);

}  // namespace devices::rack
