// The SHDSL modem configuration record, timeslot map and file.
#include "devices/line_rack/sdfe4_config.h"

#include <algorithm>

#include "common/ByteReader.h"

namespace devices::rack {

using namespace sdfe4;

// Keeps the modem record as raw bytes and reaches its fields through fixed offsets, with
// multi-byte values little-endian, so the same array can go to a file or a request unchanged.
// buildTimeslotMap turns a selection into the map and the record's masks; selectionFromMap goes
// back, reading streams 0 and 1 from the map and the rest from the masks. encodeYqf and decodeYqf
// join record and map into one file image and split it again. The remaining functions apply the
// editor's rules for shared streams, usable streams and expansion roles.
std::uint16_t Sdfe4ModemConfig::lineFlags(int line) const {
  return common::loadU16Le(&bytes[line ? kLineBFlags : kLineAFlags]);
}
void Sdfe4ModemConfig::setLineFlags(int line, std::uint16_t v) {
  common::storeU16Le(&bytes[line ? kLineBFlags : kLineAFlags], v);
}
// Streams 0..3 interleave the two lines from byte 10, so stream 2 of line B is byte 10 + 4 + 1 =
// 15. Streams 4..7 lie in a run of four per line, so stream 5 of line A is byte 57. The index is
// not checked, and the reference writes straight into the record.
std::uint8_t& Sdfe4ModemConfig::channels(int line, int k) {
  if (k < 4) return bytes[kChannels + std::size_t(2 * k + line)];
  return bytes[(line ? kChannelsB2 : kChannelsA2) + std::size_t(k - 4)];
}
std::uint32_t Sdfe4ModemConfig::mask(int k) const { return common::loadU32Le(&bytes[kMasks + 4 * std::size_t(k)]); }
void Sdfe4ModemConfig::setMask(int k, std::uint32_t m) { common::storeU32Le(&bytes[kMasks + 4 * std::size_t(k)], m); }
// The flags are split over two bytes: stream 5 is bit 1 of byte 55, not bit 5 of byte 7.
bool Sdfe4ModemConfig::unstructured(int k) const {
  return k < 4 ? (bytes[kUnstructured] >> k) & 1 : (bytes[kUnstructured2] >> (k - 4)) & 1;
}
bool Sdfe4ModemConfig::vsk(int k) const { return k < 4 ? (bytes[kVsk] >> k) & 1 : (bytes[kVsk2] >> (k - 4)) & 1; }

namespace {
// One byte per 32-byte region. Each has its low six bits set, which selectionFromMap reads as an
// unselected timeslot, so a changed fill must keep them.
constexpr std::uint8_t kFill[8] = {0xBF, 0xBF, 0xFF, 0xFF, 0x3F, 0x3F, 0x7F, 0x7F};
}

Sdfe4TimeslotMap Sdfe4TimeslotMap::filled() {
  Sdfe4TimeslotMap m;
  for (std::size_t r = 0; r < 8; ++r) std::fill_n(m.bytes.begin() + std::ptrdiff_t(32 * r), 32, kFill[r]);
  return m;
}

Sdfe4Selection Sdfe4Selection::initial() {
  Sdfe4Selection s;
  for (int k = 0; k < 4; ++k) s.ts[std::size_t(k)][0] = s.ts[std::size_t(k)][16] = 1;
  s.vsk.fill(1);
  return s;
}

int Sdfe4Selection::count(int k) const {
  return int(std::count_if(ts[std::size_t(k)].begin(), ts[std::size_t(k)].end(), [](std::uint8_t v) { return v != 0; }));
}

void buildTimeslotMap(const Sdfe4Selection& sel, const std::array<bool, kSdfe4Streams>& carried,
                      const std::array<bool, kSdfe4Streams>& unstructured, bool anyLt, Sdfe4TimeslotMap& map,
                      Sdfe4ModemConfig& record) {
  map = Sdfe4TimeslotMap::filled();
  // Clearing the masks before the early return and the carried test keeps a stream that is skipped
  // below from holding an old mask.
  for (int k = 0; k < kSdfe4Streams; ++k) record.setMask(k, 0);
  if (!anyLt) return;
  for (int k = 0; k < kSdfe4Streams; ++k) {
    if (!carried[std::size_t(k)]) continue;
    std::uint32_t mask = 0;
    // Counts the selected timeslots of this stream. With timeslots 0 and 16 on stream 0, bytes 192
    // and 208 become 0x40 and 0x41, bytes 128 and 129 become 0 and 16, and the mask is 0x00010001.
    int ordinal = 0;
    for (int t = 0; t < 32; ++t) {
      if (!unstructured[std::size_t(k)] && !sel.ts[std::size_t(k)][std::size_t(t)]) continue;
      mask |= 1u << t;
      if (k == 0) {
        map.bytes[192 + std::size_t(t)] = std::uint8_t(0x40 + ordinal);
        map.bytes[128 + std::size_t(ordinal)] = std::uint8_t(t);
      } else if (k == 1) {
        // The ordinal is at most 31, so the low six bits cannot reach the 0x3F that marks a free
        // timeslot.
        map.bytes[std::size_t(t)] = std::uint8_t(0x80 + ordinal);
        map.bytes[64 + std::size_t(ordinal)] = std::uint8_t(0xC0 + t);
      }
      ++ordinal;
    }
    record.setMask(k, mask);
  }
}

void selectionFromMap(const Sdfe4TimeslotMap& map, const Sdfe4ModemConfig& record,
                      const std::array<bool, kSdfe4Streams>& carried, bool useMasks, Sdfe4Selection& sel) {
  // Streams that are not carried, and streams 2..7 without masks, end up empty because of this
  // clearing.
  for (auto& s : sel.ts) s.fill(0);
  for (int k = 0; k < 2; ++k) {
    if (!carried[std::size_t(k)]) continue;
    const std::size_t at = k == 0 ? 192 : 0;
    for (std::size_t t = 0; t < 32; ++t)
      sel.ts[std::size_t(k)][t] = record.unstructured(k) || (map.bytes[at + t] & 0x3F) != 0x3F;
  }
  if (!useMasks) return;
  for (int k = 2; k < kSdfe4Streams; ++k) {
    const std::uint32_t m = record.mask(k);
    for (int t = 0; t < 32; ++t) sel.ts[std::size_t(k)][std::size_t(t)] = (m >> t) & 1;
  }
}

std::vector<std::uint8_t> encodeYqf(const Sdfe4ModemConfig& record, const Sdfe4TimeslotMap& map) {
  std::vector<std::uint8_t> out(kYqfFileSize);
  common::storeU32Le(out.data(), kYqfMagic);
  std::copy_n(record.bytes.begin(), kSdfe4HeadSize, out.begin() + 4);
  std::copy(map.bytes.begin(), map.bytes.end(), out.begin() + 4 + kSdfe4HeadSize);
  // The head is stored twice: after the magic, and again as the start of this whole record. A
  // short file is the same layout cut off here.
  std::copy(record.bytes.begin(), record.bytes.end(), out.begin() + std::ptrdiff_t(kYqfShortFileSize));
  return out;
}

std::optional<YqfContents> decodeYqf(std::span<const std::uint8_t> f, YqfError* error) {
  auto fail = [&](YqfError e) {
    if (error) *error = e;
    return std::nullopt;
  };
  if (f.size() < 4) return fail(YqfError::Short);
  // The magic is tested before the length, so a foreign file of the wrong size reports BadMagic.
  if (common::loadU32Le(f.data()) != kYqfMagic) return fail(YqfError::BadMagic);
  if (f.size() != kYqfFileSize && f.size() != kYqfShortFileSize) return fail(YqfError::Short);
  YqfContents c;
  std::copy_n(f.begin() + 4 + std::ptrdiff_t(kSdfe4HeadSize), kSdfe4MapSize, c.map.bytes.begin());
  if (f.size() == kYqfFileSize)
    std::copy_n(f.begin() + std::ptrdiff_t(kYqfShortFileSize), kSdfe4RecordSize, c.record.bytes.begin());
  else
    std::copy_n(f.begin() + 4, kSdfe4HeadSize, c.record.bytes.begin());
  if (error) *error = YqfError::None;
  return c;
}

void foldSharedStreamsToLineB(Sdfe4ModemConfig& r) {
  std::uint16_t a = r.lineFlags(0), b = r.lineFlags(1);
  for (int k = 0; k < 2; ++k) {
    const std::uint16_t bit = std::uint16_t(1u << k);
    if (!(a & bit) || !(b & bit)) continue;
    // The sum is taken before line A's count is zeroed and is capped to fit its byte: 200 + 100
    // gives 255. Line B already has the stream's bit, so only line A's flags are written back.
    r.channels(1, k) = std::uint8_t(std::min(255, r.channels(1, k) + r.channels(0, k)));
    r.channels(0, k) = 0;
    a = std::uint16_t(a & ~bit);
  }
  r.setLineFlags(0, a);
}

int sdfe4UsableStreams(bool extended, bool compatibility, bool expansionMaster) {
  if (compatibility || !extended) return 2;
  return expansionMaster ? 8 : 4;
}

ExpansionRole expansionRole(bool masterHalf, bool baseModem) {
  if (masterHalf) return baseModem ? ExpansionRole{true, true, true} : ExpansionRole{true, false, false};
  return baseModem ? ExpansionRole{false, false, false} : ExpansionRole{false, true, false};
}

}  // namespace devices::rack
