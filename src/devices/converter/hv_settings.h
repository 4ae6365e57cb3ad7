// The HV-04 serial-to-Ethernet converter's settings packet (service port 0x2C0E, numbers big-endian) and
// the checks of the window's fields that make a write request of them. No widget here: the window keeps
// only the texts of its controls in an HvForm.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace devices::hv {

constexpr std::uint16_t kHvPort = 0x2C0E;
constexpr std::size_t kHvReplySize = 87, kHvWriteSize = 92, kHvLabelField = 51, kHvLabelChars = 50;

struct HvSettings {
  std::uint32_t speed = 0;
  std::uint8_t dataBits = 8;   // 5 to 8
  std::uint8_t stopBits = 0;   // 0 one, 1 one and a half, 2 two
  std::uint8_t parity = 4;     // 3 on, 4 off
  std::array<std::uint8_t, 4> serverIp{};
  std::uint16_t serverPort = 0;
  std::array<std::uint8_t, 6> mac{};
  std::array<std::uint8_t, 4> ip{}, mask{}, gateway{};
  std::uint16_t port = 0;
  std::uint8_t dhcp = 0;
  std::string label;  // Windows-1251, at most 50 bytes
  bool operator==(const HvSettings&) const = default;
};

// The read request: 1, 2.
std::array<std::uint8_t, 2> HvReadRequest();
// The 92-byte write request: 1, 1, the fields at their offsets, the label cut to 50 bytes and NUL-terminated,
// five zeros at the end.
std::vector<std::uint8_t> HvBuildWritePacket(const HvSettings& s);
// The settings block of a packet (fields from offset 2 on); the label ends at its first NUL within 51 bytes.
// Needs kHvReplySize bytes.
std::optional<HvSettings> HvParseSettings(std::span<const std::uint8_t> packet);

// A reply from the converter: nothing to do (byte 0 is 0, an unknown byte 1, a settings reply shorter than its
// layout), the settings, or the write's confirmation (two bytes suffice).
struct HvConfirmed {};
using HvReply = std::variant<std::monostate, HvSettings, HvConfirmed>;
HvReply HvParseReply(std::span<const std::uint8_t> packet);

// The texts and choices of the window's controls (UTF-8 texts; -1 for a radio group with no item selected).
struct HvForm {
  std::string speed;       // cbb1
  int dataBitsIndex = -1;  // rg1: 0..3 for 5..8
  int stopBitsIndex = -1;  // rg2: 0..2
  bool parity = false;     // chk4
  std::string serverIp, serverPort, mac, ip, mask, gateway, port, label;  // edt1, edt2, edt3, edt4..7, edt8
  bool dhcp = false;       // CheckBox1
};

// The controls as a settings reply shows them (addresses and ports with their leading blank); a data bits
// or stop bits value out of range gives -1 (the window then leaves its group's selection as it was).
HvForm HvShowSettings(const HvSettings& s);

// The write's checks in the window's order: the settings, or the text of the first check that fails.
using HvChecked = std::variant<HvSettings, std::string>;
HvChecked HvCheckForm(const HvForm& f);

// Field parsers (leading blanks allowed): four decimal octets 0..255 joined by points; six two-digit
// hexadecimal numbers joined by colons; a decimal number up to `max`.
std::optional<std::array<std::uint8_t, 4>> HvParseIp(const std::string& text);
std::optional<std::array<std::uint8_t, 6>> HvParseMac(const std::string& text);
std::optional<std::uint32_t> HvParseNumber(const std::string& text, std::uint32_t max);

}  // namespace devices::hv
