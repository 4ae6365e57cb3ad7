// Wire records of the power supplies: ЮД-55 (device type 23, port 0x2C09) and УШ-36 (type 20, port 0x2C07).
// [0, op] frames, multi-byte fields low byte first, f32 IEEE singles. Decoders return nothing for a reply
// shorter than its layout.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/DeviceRecord.h"
#include "devices/power_feed/feed_codec.h"

namespace devices::supply {

using SupplyBytes = std::vector<std::uint8_t>;
using SupplySpan = std::span<const std::uint8_t>;
using feed::FeedIdent;

constexpr std::uint16_t kOy55Port = 0x2C09, kUw36Port = 0x2C07;
constexpr std::uint8_t kSupplyOpIdent = 0x01, kSupplyOpStatus = 0x14, kSupplyOpCorrection = 0x40,
                       kSupplyOpSetPoints = 0x41, kSupplyOpReset = 0x50;
constexpr std::size_t kOy55TableSize = 28, kUw36TableSize = 14;

SupplyBytes supplyStatusRequest();  // 0x00 0x14 and four zero bytes
// At least 8 bytes: after the reply's 00 01, the type word (bytes 2-3, high byte first), the hardware and
// software words (4-5 and 6-7, low byte first), as the ЮД-56/57 and the feed boards send them.
std::optional<FeedIdent> decodeSupplyIdent(SupplySpan p);

float loadF32Le(const std::uint8_t* p);
void storeF32Le(std::uint8_t* p, float v);

// ---- ЮД-55
struct Oy55Status {
  bool poll = false;
  std::uint8_t calibration = 0;
  std::uint16_t rawLoad = 0, rawCharge = 0, rawBattery = 0, rawMains = 0, pwm = 0;
  std::array<std::uint8_t, kOy55TableSize> table{};
  std::uint32_t restarts = 0;
  // derived, A and V
  float load = 0, charge = 0, battery = 0, mains = 0, total = 0;
};
std::optional<Oy55Status> decodeOy55Status(SupplySpan p);  // at least 46 bytes

// A current from its count, the counts at zero and at the reference and the reference (0 when they are equal).
float supplyCurrent(std::uint16_t raw, std::uint16_t zero, std::uint16_t ref, float refValue);
// A voltage from its count, the count at the reference and the reference voltage (0 when that count is 0).
float supplyVoltage(std::uint16_t raw, std::uint16_t refCount, float refValue);

enum class SupplyColour { Keep, Red, DarkYellow, ButtonText, GrayText, Green };
struct Oy55View {
  bool held = false;
  std::string load, charge, total, battery, mains, pwm;
  std::string state;  // empty with Keep: the state text stays as it was
  SupplyColour stateColour = SupplyColour::Keep;
  std::string caption;
};
Oy55View buildOy55View(const std::optional<Oy55Status>& s, bool identified, const std::string& name,
                       const common::Addr4& addr);

// ---- УШ-36
struct Uw36Status {
  bool poll = false;
  std::uint8_t flags = 0, calibration = 0;
  std::uint16_t rawVoltage = 0, rawCurrent = 0;
  std::array<std::uint8_t, kUw36TableSize> table{};
  float voltage = 0, current = 0;
};
std::optional<Uw36Status> decodeUw36Status(SupplySpan p);  // at least 24 bytes

struct Uw36View {
  bool held = false;
  std::string voltage, current, cassette, vent, alarm, caption;
  bool cassetteGreen = false, ventEnabled = false, alarmRed = false;
  bool voltageUncalibrated = false, currentUncalibrated = false;  // Label6, Label5
};
Uw36View buildUw36View(const std::optional<Uw36Status>& s, bool identified, const std::string& name,
                       const common::Addr4& addr);

}  // namespace devices::supply
