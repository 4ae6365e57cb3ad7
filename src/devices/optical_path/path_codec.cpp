// The optical path device's protocol.
#include "devices/optical_path/path_codec.h"

#include <string>

#include "common/ByteReader.h"

namespace devices::jupath {

// Translates between the device's byte layouts and plain structs, and derives texts and a glyph
// from a unit's list entry. Replies are first checked by pathReplyCode against pathReplyLength;
// the decoders then read fixed offsets with no bounds check of their own, so their callers must
// supply a full block. Encoders use the same offsets as their decoders, so a layout change has to
// be made in both.
std::size_t pathReplyLength(std::uint8_t op) {
  switch (op) {
    case kOpUnitList: return 2 + 20;
    case kOpLineState: return 2 + kLineStatusSize;
    case kOpE1Ports12:
    case kOpE1Ports34: return 2 + 2 * kE1PortSize;
    case kOpEthernet: return 2 + kEthStatusSize;
    case kOpReadConfig: return 2 + kConfigSize;
    case kOpWriteConfig: return 2;
    default: return 0;
  }
}

std::optional<std::uint8_t> pathReplyCode(std::span<const std::uint8_t> data) {
  if (data.size() < 2) return std::nullopt;
  const std::size_t need = pathReplyLength(data[1]);
  // The length is a minimum: a line state reply needs 2 + 34 = 36 bytes, so 35 are refused and 40
  // accepted.
  if (need == 0 || data.size() < need) return std::nullopt;
  return data[1];
}

OpticalLineStatus decodeLineStatus(const std::uint8_t* b) {
  OpticalLineStatus s;
  s.state = b[0];
  s.alarms = b[1];
  s.es = common::loadU32Le(b + 2);
  s.ses = common::loadU32Le(b + 6);
  s.bbe = common::loadU32Le(b + 10);
  s.uas = common::loadU32Le(b + 18);
  s.totalSeconds = common::loadU32Le(b + 30);
  return s;
}

// Bytes 14 to 17 and 22 to 29 are neither decoded nor written here, so the caller has to
// initialise the 34-byte buffer.
void encodeLineStatus(const OpticalLineStatus& s, std::uint8_t* b) {
  b[0] = s.state;
  b[1] = s.alarms;
  common::storeU32Le(b + 2, s.es);
  common::storeU32Le(b + 6, s.ses);
  common::storeU32Le(b + 10, s.bbe);
  common::storeU32Le(b + 18, s.uas);
  common::storeU32Le(b + 30, s.totalSeconds);
}

E1PortStatus decodeE1Port(const std::uint8_t* b) {
  E1PortStatus s;
  // SES precedes ES here, the reverse of the line block, so the two layouts cannot share a reader.
  s.ses = common::loadU32Le(b);
  s.es = common::loadU32Le(b + 4);
  s.errorCount = common::loadU32Le(b + 8);
  s.uas = common::loadU32Le(b + 12);
  s.totalSeconds = common::loadU32Le(b + 16);
  s.lineFlags = b[20];
  s.alarms = b[21];
  return s;
}

void encodeE1Port(const E1PortStatus& s, std::uint8_t* b) {
  common::storeU32Le(b, s.ses);
  common::storeU32Le(b + 4, s.es);
  common::storeU32Le(b + 8, s.errorCount);
  common::storeU32Le(b + 12, s.uas);
  common::storeU32Le(b + 16, s.totalSeconds);
  b[20] = s.lineFlags;
  b[21] = s.alarms;
}

// Byte 0 of the block is dropped; the filter byte is at offset 1 and the link byte at 2.
UnitEthernetStatus decodeEthStatus(const std::uint8_t* b) { return {b[1], b[2]}; }

OpticalPathConfig decodeConfig(const std::uint8_t* b) {
  OpticalPathConfig c;
  c.sourceMask = common::loadU16Le(b);
  c.unstructuredMask = b[2];
  c.crc4Mask = b[3];
  c.hdb3Mask = b[4];
  c.filterOff = b[5];
  c.spare = b[6];
  return c;
}

std::array<std::uint8_t, kConfigSize> encodeConfig(const OpticalPathConfig& c) {
  std::array<std::uint8_t, kConfigSize> b{};
  common::storeU16Le(b.data(), c.sourceMask);
  b[2] = c.unstructuredMask;
  b[3] = c.crc4Mask;
  b[4] = c.hdb3Mask;
  b[5] = c.filterOff;
  b[6] = c.spare;
  return b;
}

std::vector<std::uint8_t> unitListRequest(std::uint8_t slot) { return {0x00, kOpUnitList, slot, 0x00}; }
std::vector<std::uint8_t> unitStateRequest(std::uint8_t op) { return {0x00, op, 0x00, 0x00}; }
std::vector<std::uint8_t> unitCommand(std::uint8_t op) { return {0x00, op}; }

// Gives 2 + 7 = 9 bytes. The spare byte goes out as the caller holds it, unlike in the file, where
// it is zeroed.
std::vector<std::uint8_t> writeConfigRequest(const OpticalPathConfig& c) {
  std::vector<std::uint8_t> r{0x00, kOpWriteConfig};
  const auto b = encodeConfig(c);
  r.insert(r.end(), b.begin(), b.end());
  return r;
}

// The unit's model is the low four bits of its model code: 1 to 4 are ЯУ-19 to ЯУ-22 (the high bits carry
// no model, so 0x13 is an ЯУ-21).
std::string unitModelName(std::uint8_t model) {
  static const char* const kNames[] = {"ЯУ-19", "ЯУ-20", "ЯУ-21", "ЯУ-22"};
  const unsigned m = model & 0x0Fu;
  return m >= 1 && m <= 4 ? kNames[m - 1] : "ЯУ-???";
}

std::string unitButtonCaption(std::uint8_t model, int slot) {
  const std::string n = std::to_string(slot + 1);
  // The same mask as in unitModelName keeps name and port text in step: model 0x12 in slot 0 gives
  // ЯУ-20 with the (2E1) text and number 1.
  const unsigned m = model & 0x0Fu;
  const char* ports = m == 1 ? " (2E1\\Eth) [" : m == 2 ? " (2E1)      [" : "           [";
  return unitModelName(model) + ports + n + "]" + std::string(10, ' ');
}

std::string unitWindowCaption(const UnitInfoRecord& info, int slot) {
  std::string s = unitModelName(info.model()) + " [" + std::to_string(slot + 1) + "]" + " ( Оптический тракт";
  // The two equipment bits are independent: 0x0C gives four E1 streams and Ethernet, 0x00 two
  // streams and no Ethernet.
  s += (info.equipment() & 0x04) ? " , 4 потока E1" : " , 2 потока E1";
  if (info.equipment() & 0x08) s += " , Ethernet (100Base-TX)";
  return s + " )";
}

int unitGlyph(const UnitInfoRecord& info) {
  // Any non-zero raw[19] is an alarm: with raw[18] = 0x40, raw[19] = 0 gives 1 and raw[19] = 5
  // gives 3.
  if (info.alarm()) return info.loopOn() ? 3 : 0;
  return info.loopOn() ? 1 : 2;
}

}  // namespace devices::jupath
