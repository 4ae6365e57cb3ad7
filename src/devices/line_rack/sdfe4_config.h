// The SHDSL line terminal modem's configuration: the 67-byte Sdfe4ModemConfig record and the 256-byte
// Sdfe4TimeslotMap, the timeslot selection they are built from, the one map builder and its reverse, the
// ".yqf" configuration file, and the small tables of the editor (usable streams, expansion roles, the
// hardware rule). No widget code.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace devices::rack {

inline constexpr std::size_t kSdfe4RecordSize = 67;
inline constexpr std::size_t kSdfe4MapSize = 256;
inline constexpr std::size_t kSdfe4HeadSize = 23;  // the record head a file holds before the map
inline constexpr std::size_t kYqfFileSize = 4 + kSdfe4HeadSize + kSdfe4MapSize + kSdfe4RecordSize;  // 350
inline constexpr std::size_t kYqfShortFileSize = 4 + kSdfe4HeadSize + kSdfe4MapSize;               // 283
inline constexpr std::uint32_t kYqfMagic = 0x000083DA;
inline constexpr int kSdfe4Streams = 8;

// Record offsets.
namespace sdfe4 {
inline constexpr std::size_t kFlags = 0, kLineAFlags = 1, kLineACount = 3, kLineBFlags = 4, kLineBCount = 6,
                             kUnstructured = 7, kCrc4 = 8, kHdb3 = 9, kChannels = 10, kVsk = 18, kEthA = 19,
                             kEthB = 20, kEthFilterOff = 21, kMasks = 23, kUnstructured2 = 55, kChannelsA2 = 56,
                             kChannelsB2 = 60, kVsk2 = 64;
// General flags (byte 0).
inline constexpr std::uint8_t kLineBLt = 0x01, kUnlink = 0x02, kLineALt = 0x04, kIndepPairs = 0x08,
                              kCompatOff = 0x10, kParMode = 0x20, kBaseModem = 0x40, kMasterHalf = 0x80;
// Line flags (u16): bits 0..3 streams 1..4, 4 Ethernet, 5 blocked, 6..9 TC-PAM 16..128.
inline constexpr std::uint16_t kLineEth = 0x10, kLineBlocked = 0x20, kTcpam16 = 0x40;
}  // namespace sdfe4

struct Sdfe4ModemConfig {
  std::array<std::uint8_t, kSdfe4RecordSize> bytes{};

  std::uint16_t lineFlags(int line) const;
  void setLineFlags(int line, std::uint16_t v);
  std::uint8_t lineCount(int line) const { return bytes[line ? sdfe4::kLineBCount : sdfe4::kLineACount]; }
  // Channels of stream k (0..7) on `line` (0 = A, 1 = B).
  std::uint8_t& channels(int line, int k);
  std::uint8_t channels(int line, int k) const { return const_cast<Sdfe4ModemConfig*>(this)->channels(line, k); }
  std::uint32_t mask(int k) const;
  void setMask(int k, std::uint32_t m);
  bool unstructured(int k) const;
  bool vsk(int k) const;
  bool operator==(const Sdfe4ModemConfig&) const = default;
};

struct Sdfe4TimeslotMap {
  std::array<std::uint8_t, kSdfe4MapSize> bytes{};
  // The map with every region at its fill byte.
  static Sdfe4TimeslotMap filled();
  bool operator==(const Sdfe4TimeslotMap&) const = default;
};

// The timeslots chosen per stream (1 = selected) and whether timeslot 16 is the signalling channel.
struct Sdfe4Selection {
  std::array<std::array<std::uint8_t, 32>, kSdfe4Streams> ts{};
  std::array<std::uint8_t, kSdfe4Streams> vsk{};
  // Streams 1..4 with timeslots 0 and 16, every stream with timeslot 16 as the signalling channel.
  static Sdfe4Selection initial();
  int count(int k) const;
  bool operator==(const Sdfe4Selection&) const = default;
};

// The map and the eight masks of the record from the selection. `carried[k]`: stream k is on a line that is
// not blocked; `unstructured[k]` counts all 32 timeslots; without any LT line the map keeps its fill bytes
// and the masks are 0.
void buildTimeslotMap(const Sdfe4Selection& sel, const std::array<bool, kSdfe4Streams>& carried,
                      const std::array<bool, kSdfe4Streams>& unstructured, bool anyLt, Sdfe4TimeslotMap& map,
                      Sdfe4ModemConfig& record);
// The selection from a map (streams 1 and 2, when carried) and the masks (streams 3..8 when `useMasks`).
// The signalling flags are not touched.
void selectionFromMap(const Sdfe4TimeslotMap& map, const Sdfe4ModemConfig& record,
                      const std::array<bool, kSdfe4Streams>& carried, bool useMasks, Sdfe4Selection& sel);

// ".yqf": magic, the record head, the map, the whole record (350 bytes).
std::vector<std::uint8_t> encodeYqf(const Sdfe4ModemConfig& record, const Sdfe4TimeslotMap& map);
struct YqfContents {
  Sdfe4ModemConfig record;
  Sdfe4TimeslotMap map;
};
enum class YqfError { None, Short, BadMagic };
// Accepts 350 bytes, or 283 (no trailing record: the record is the head with zeros after it). Anything else
// is refused whole, so a bad file changes nothing.
std::optional<YqfContents> decodeYqf(std::span<const std::uint8_t> file, YqfError* error = nullptr);

// A modem that is not an extended model carries streams 1 and 2 on one line only: a stream on both lines
// goes wholly to line B.
void foldSharedStreamsToLineB(Sdfe4ModemConfig& record);

// Streams the editor lets the operator use: 2 with compatibility or for a basic model, 8 for the expansion
// master, else 4.
int sdfe4UsableStreams(bool extended, bool compatibility, bool expansionMaster);

// The fixed hardware (model code 2, variant 3): line A blocked and no expansion mode.
inline bool sdfe4LineALocked(std::uint16_t hardware) { return (hardware & 0xFF) == 2 && (hardware >> 8) == 3; }

// The line modes and sources an expansion role fixes.
struct ExpansionRole {
  bool lineALt, lineBLt;
  bool baseSplit;  // true: line A drops streams 1..4 and line B streams 5..8; false: every source cleared
};
ExpansionRole expansionRole(bool masterHalf, bool baseModem);

}  // namespace devices::rack
