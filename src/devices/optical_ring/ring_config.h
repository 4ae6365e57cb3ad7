// The ring terminal's configuration: the 18-byte general record and the two 73-byte channel maps of the
// optical ports, their wire order (the multi-byte fields big-endian in requests and replies, little-endian
// here and in files) and the 168-byte ".juf" file that holds one configuration.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace devices::ring {

constexpr std::size_t kRingRecordSize = 18, kRingMapSize = 73, kRingJufSize = 168;
constexpr std::uint32_t kRingJufSignature = 0xEC89DA2D;

// Interface mask bits besides the streams (bit n: stream n + 1).
constexpr std::uint32_t kIfEth1 = 1u << 16, kIfEth2 = 1u << 17, kIfOptical1 = 1u << 18, kIfOptical2 = 1u << 19;
constexpr std::uint8_t kModeLine = 0x00, kModeRing = 0x10;

struct RingConfigRecord {
  std::uint8_t modes = 0;             // line: port modes (low nibble port 1); ring: the priority 1..255
  std::uint32_t interfaces = 0;       // offset 1
  std::uint16_t unstructured = 0;     // offset 5
  std::uint16_t crc4 = 0;             // offset 7
  std::uint16_t spare9 = 0;           // offset 9, never sent other than as 0
  std::uint8_t lineCode = 0;          // offset 11: bit g, streams 4g+1..4g+4 AMI
  std::uint8_t filter = 0;            // offset 12: bit 0 Ethernet 1, bit 1 Ethernet 2
  std::uint8_t spare13 = 0, spare14 = 0;
  std::uint8_t mode = kModeLine;      // offset 15
  std::uint16_t reserve = 0;          // offset 16

  bool operator==(const RingConfigRecord&) const = default;
};

using RingRecordBytes = std::array<std::uint8_t, kRingRecordSize>;
using RingChannelMap = std::array<std::uint8_t, kRingMapSize>;

RingConfigRecord decodeRingRecordLe(const std::uint8_t* p);
RingConfigRecord decodeRingRecordWire(const std::uint8_t* p);
RingRecordBytes encodeRingRecordLe(const RingConfigRecord& r);
RingRecordBytes encodeRingRecordWire(const RingConfigRecord& r);
// The record as it leaves the console (a write or a save): the spare bytes 9, 10, 13 and 14 are zero.
RingConfigRecord outgoingRingRecord(RingConfigRecord r);

// One configuration: the record and the maps of optical ports 1 and 2.
struct RingConfig {
  RingConfigRecord record;
  std::array<RingChannelMap, 2> maps{};
  bool operator==(const RingConfig&) const = default;
};

// The kind of a map entry by its top three bits; values below 0x20 are free. An E1 number of 16 or more,
// an Ethernet number of 2 or more and the unused kinds are foreign: an occupied channel of nothing we know.
enum class RingEntryKind { Free, Transit, E1, Ethernet, Reserved, Foreign };
constexpr std::uint8_t kEntryFree = 0x00, kEntryTransit = 0x20, kEntryE1 = 0x40, kEntryEthernet = 0x80,
                       kEntryReserved = 0xC0;
RingEntryKind ringEntryKind(std::uint8_t entry);
inline int ringEntryNumber(std::uint8_t entry) { return entry & 0x1F; }

enum class RingJufStatus { Ok, OpenFailed, ReadFailed, WrongFormat, CreateFailed, WriteFailed };

struct RingJufRead {
  RingJufStatus status = RingJufStatus::Ok;
  RingConfig config;  // set only with Ok
};

// The bytes of a file; bytes after the 168th are not read, the operating mode byte is not looked at.
RingJufRead decodeRingJuf(std::span<const std::uint8_t> bytes);
// The outgoing record (its spare bytes zeroed) and the two maps.
std::array<std::uint8_t, kRingJufSize> encodeRingJuf(const RingConfigRecord& outgoing,
                                                     const std::array<RingChannelMap, 2>& maps);
RingJufRead loadRingJuf(const std::string& path);
// Through a temporary file and a rename: a failed write leaves the old file as it was.
RingJufStatus saveRingJuf(const std::string& path, const RingConfigRecord& outgoing,
                          const std::array<RingChannelMap, 2>& maps);

// ".juf" appended when the file's own name holds no dot (a dot in a folder name is no extension), as the
// optical path editor does.
std::string ringJufName(const std::string& chosen);
// The caption of a status's message box (UTF-8); empty for Ok.
std::string ringJufCaption(RingJufStatus s);

}  // namespace devices::ring
