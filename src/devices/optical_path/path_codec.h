// The optical path device's protocol on service port 0x2C06: requests [00 op ...], the unit list entry
// (UnitInfoRecord) and the units' little-endian state blocks, the 7-byte unit configuration, and the texts
// and glyph chosen from a unit's entry.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/DeviceRecord.h"

namespace devices::jupath {

using common::Addr4;

constexpr std::uint16_t kPathPort = 0x2C06;

enum PathOp : std::uint8_t {
  kOpLineState = 0x10,
  kOpRestartG826 = 0x14,
  kOpE1Ports12 = 0x15,
  kOpE1Ports34 = 0x16,
  kOpLoopOn = 0x17,
  kOpLoopOff = 0x18,
  kOpEthernet = 0x19,
  kOpReadConfig = 0x20,
  kOpWriteConfig = 0x40,
  kOpApplyConfig = 0x50,
  kOpUnitList = 0x80,
};

// The length a reply of `op` needs (its two code bytes and its layout); 0 for a code the family does not take.
std::size_t pathReplyLength(std::uint8_t op);
// A reply long enough for its code: its code, else nothing (too short, or a code not taken).
std::optional<std::uint8_t> pathReplyCode(std::span<const std::uint8_t> data);

// The 20-byte unit list entry, as carried in bytes 2 to 21 of the 0x80 reply.
struct UnitInfoRecord {
  std::array<std::uint8_t, 20> raw{};

  std::uint8_t slot() const { return raw[0]; }
  Addr4 address() const { return {raw[2], raw[3], raw[4], raw[5]}; }
  std::uint8_t model() const { return raw[12]; }
  std::uint8_t equipment() const { return raw[16]; }
  std::uint8_t inService() const { return raw[17]; }
  bool loopOn() const { return (raw[18] & 0x40) != 0; }
  bool alarm() const { return raw[19] != 0; }
};

// States of the optical line.
enum OpticalLineState : std::uint8_t { kOpticalCoreAct = 0, kOpticalData = 1 };

struct OpticalLineStatus {
  std::uint8_t state = 0, alarms = 0;  // OpticalLineState
  std::uint32_t es = 0, ses = 0, bbe = 0, uas = 0, totalSeconds = 0;
};
struct E1PortStatus {
  std::uint32_t ses = 0, es = 0, errorCount = 0, uas = 0, totalSeconds = 0;
  std::uint8_t lineFlags = 0, alarms = 0;
};
struct UnitEthernetStatus {
  std::uint8_t filterByte = 0, linkByte = 0;
};
constexpr std::size_t kLineStatusSize = 34, kE1PortSize = 22, kEthStatusSize = 3;

OpticalLineStatus decodeLineStatus(const std::uint8_t* block);  // 34 bytes
E1PortStatus decodeE1Port(const std::uint8_t* block);           // 22 bytes
UnitEthernetStatus decodeEthStatus(const std::uint8_t* block);  // 3 bytes
void encodeLineStatus(const OpticalLineStatus& s, std::uint8_t* block);
void encodeE1Port(const E1PortStatus& s, std::uint8_t* block);

// The unit configuration, identical in the read reply, the write request and the file.
struct OpticalPathConfig {
  std::uint16_t sourceMask = 0;
  std::uint8_t unstructuredMask = 0, crc4Mask = 0, hdb3Mask = 0, filterOff = 0, spare = 0;
  bool operator==(const OpticalPathConfig&) const = default;
};
constexpr std::size_t kConfigSize = 7;
OpticalPathConfig decodeConfig(const std::uint8_t* bytes);
std::array<std::uint8_t, kConfigSize> encodeConfig(const OpticalPathConfig& c);

// Requests.
std::vector<std::uint8_t> unitListRequest(std::uint8_t slot);       // 00 80 slot 00
std::vector<std::uint8_t> unitStateRequest(std::uint8_t op);        // 00 op 00 00
std::vector<std::uint8_t> unitCommand(std::uint8_t op);             // 00 op
std::vector<std::uint8_t> writeConfigRequest(const OpticalPathConfig& c);  // 00 40 + 7 bytes

// Texts (UTF-8) and the glyph of a unit.
// The name of the unit model `model` (the model code of its list entry).
std::string unitModelName(std::uint8_t model);
std::string unitButtonCaption(std::uint8_t model, int slot);
std::string unitWindowCaption(const UnitInfoRecord& info, int slot);
// 0 red (alarm), 1 yellow (loop), 2 green, 3 red and yellow (alarm and loop).
int unitGlyph(const UnitInfoRecord& info);

}  // namespace devices::jupath
