// The gateway configuration model: the six numbered files of a ХН-45 / ХН-47 / ЯИ-08 in their working form
// (host order), the wire images the device holds (big-endian, CRC-32 stamped, file 3 in the layout of its
// version), the conversions between the two, the default configuration and the switch rate code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace devices::gw {

inline constexpr std::uint16_t kTypeHN45 = 36;
inline constexpr std::uint16_t kTypeHN47 = 38;
inline constexpr std::uint16_t kTypeYI08 = 39;

inline constexpr std::size_t kFile1Size = 2310;  // link table
inline constexpr std::size_t kFile2Size = 46;    // network interfaces
inline constexpr std::size_t kFile3Size = 135;   // Ethernet switch (132 on the wire for version 3)
inline constexpr std::size_t kFile4Size = 70;    // E1 interfaces
inline constexpr std::size_t kFile5Size = 50;    // transport settings
inline constexpr std::size_t kFile6Size = 50;    // board record
inline constexpr std::size_t kLinkCount = 64;
inline constexpr std::size_t kLinkSize = 36;
inline constexpr std::size_t kLinksOffset = 6;
inline constexpr std::size_t kPortCount = 4;
inline constexpr std::size_t kPortSize = 16;
inline constexpr std::size_t kPortsOffset = 6;
inline constexpr std::size_t kIfaceSize = 23;
inline constexpr std::size_t kSwitchBody = 8;      // body offset in the working form of file 3
inline constexpr std::size_t kSwitchBodySize = 123;

// Which files a device uses, by its type.
struct GwFeatures {
  bool sw = false;    // Ethernet switch: file 3
  bool e1 = false;    // E1 transport: files 1, 4, 5
  bool eth = false;   // Ethernet interfaces: file 2
};
GwFeatures gwFeaturesForType(std::uint16_t type);
// "ХН-45", "ХН-47", "ЯИ-08", or empty for another type (UTF-8).
const char* gwDesignation(std::uint16_t type);
// Size of a numbered file (1..6), 0 for another number.
std::size_t gwFileSize(int file);

// Link record fields (offsets inside a 36-byte record).
namespace link {
inline constexpr std::size_t kState = 0, kType = 1, kPacketSize = 2, kJbMax = 4, kJbLevel = 8, kIface = 12,
                             kTsMask = 13, kRemoteIp = 17, kGatewayIp = 21, kFlags = 25, kId = 26;
inline constexpr std::uint8_t kStateFree = 0, kStateOff = 1, kStateOn = 4;
inline constexpr std::uint8_t kStateActive = 5;  // reported in the link status only: switched on and carrying
inline constexpr std::uint8_t kCes = 0, kSatop = 1;
}  // namespace link

// Switch body word offsets (inside the 123-byte body).
namespace sw {
inline constexpr std::size_t kProtect = 0, kAutoNeg = 4, kSpeed = 8, kGspeed = 12, kDuplex = 16, kFlow = 20,
                             kRate = 24, kFlow2 = 64, kCleared = 68, kVlan = 72, kIgmp = 76, kQos = 80,
                             kQos8021p = 84, kQosDiffserv = 88, kQosPause = 92, kQosThreshold = 96,
                             kQosDiffservControl = 98, kPriorityTable = 99, kPriorityWords = 115;
inline constexpr std::uint32_t kRateOn = 1u << 22;
}  // namespace sw

// The six files in working form.
struct GwModel {
  std::array<std::uint8_t, kFile1Size> f1{};
  std::array<std::uint8_t, kFile2Size> f2{};
  std::array<std::uint8_t, kFile3Size> f3{};  // u16 version, u16 size, u32 access mask, body, 4 spare bytes
  std::array<std::uint8_t, kFile4Size> f4{};
  std::array<std::uint8_t, kFile5Size> f5{};
  std::array<std::uint8_t, kFile6Size> f6{};

  std::span<std::uint8_t> file(int n);
  std::span<const std::uint8_t> file(int n) const;
  std::uint8_t* linkAt(std::size_t slot) { return &f1[kLinksOffset + slot * kLinkSize]; }
  const std::uint8_t* linkAt(std::size_t slot) const { return &f1[kLinksOffset + slot * kLinkSize]; }
  std::uint8_t* portAt(std::size_t p) { return &f4[kPortsOffset + p * kPortSize]; }
  const std::uint8_t* portAt(std::size_t p) const { return &f4[kPortsOffset + p * kPortSize]; }
  std::uint8_t* ifaceAt(std::size_t i) { return &f2[i * kIfaceSize]; }
  const std::uint8_t* ifaceAt(std::size_t i) const { return &f2[i * kIfaceSize]; }
  std::uint32_t swWord(std::size_t bodyOffset) const;
  void setSwWord(std::size_t bodyOffset, std::uint32_t v);

  // "Новая конфигурация": zeros everywhere but file 1's header, the switch defaults in file 3.
  void setDefaults();

  bool operator==(const GwModel&) const = default;
};

// The images the device holds. `f3wire` is file 3 in the layout of its version (132 bytes used for version 3,
// 135 for version 4; the rest zero); `f3converted` is file 3's working form with version, size and body
// big-endian and the access mask in host order, which the block protocol of older firmware exchanges.
struct GwWire {
  std::array<std::uint8_t, kFile1Size> f1{};
  std::array<std::uint8_t, kFile2Size> f2{};
  std::array<std::uint8_t, kFile3Size> f3wire{};
  std::array<std::uint8_t, kFile3Size> f3converted{};
  std::array<std::uint8_t, kFile4Size> f4{};
  std::array<std::uint8_t, kFile5Size> f5{};
  std::array<std::uint8_t, kFile6Size> f6{};

  // The image of a numbered file as the file transfer moves it (file 3: f3wire); empty for another number.
  std::span<std::uint8_t> file(int n);
  std::span<const std::uint8_t> file(int n) const;
  // The image the block protocol moves (file 3: f3converted).
  std::span<std::uint8_t> blockFile(int n);
  std::span<const std::uint8_t> blockFile(int n) const;
  bool operator==(const GwWire&) const = default;
};

// Working to wire, as done before every transfer: sets file 3's version and size by the device type (36: 3
// and 132, others 4 and 135) and clears its body word 68 in the model too, converts, normalises the link
// records (free ones zero, a used one without packet size gets 16 for CES, 965 for SAToP) and stamps files
// 1, 4, 5 and 3. Files 2 and 6 go as they are.
GwWire gwToWire(GwModel& model, std::uint16_t deviceType);
// Wire to working, as done after every transfer: file 3 is rebuilt from its wire image (`fromBlockImage`:
// from the converted working form the block protocol moved instead).
GwModel gwFromWire(const GwWire& wire, bool fromBlockImage = false);

// CRC-32 stamp: the CRC over the image with its 4-byte field at `crcOffset` zeroed, stored big-endian there.
void gwStamp(std::span<std::uint8_t> image, std::size_t crcOffset);
bool gwStampValid(std::span<const std::uint8_t> image, std::size_t crcOffset);
// The stamp position of file 3's wire image (by its version word), 0 for files 1, 4 and 5, npos otherwise.
inline constexpr std::size_t kNoStamp = static_cast<std::size_t>(-1);
std::size_t gwStampOffset(int file, std::span<const std::uint8_t> image);

// Rate code of a switch rate control word (bits 0-7) and back.
std::uint32_t gwRateFromCode(std::uint32_t code);
std::uint8_t gwCodeFromRate(std::uint32_t rate);

}  // namespace devices::gw
