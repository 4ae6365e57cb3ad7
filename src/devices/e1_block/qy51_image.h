// The ЧЮ-51 configuration image: the general block, the DS reservation masks, the cross-connect map of
// 16 streams × 32 timeslots (a working copy in host order and a cached copy as last exchanged with the block,
// big-endian), the channel option nibbles (working and cached), the TS0 transit table, the telephone-set
// records, the labels and the block checksums; beside it the editor's telephone-set slot table and label
// tables. It builds the outgoing copy of a write and finishes a read.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "dispatch/engine/ds_node.h"

namespace devices::qy51 {

inline constexpr int kCfgStreams = 16, kCfgSlots = 32, kCellWords = 16;
inline constexpr std::size_t kGeneralSize = 104, kCellBytes = 32, kStreamMapBytes = 1024, kMapBytes = 16384;
inline constexpr std::size_t kOptionCount = 512, kMaxPhones = 120, kPhoneBytes = dispatch::engine::kDsPhoneRecordSize;
inline constexpr std::size_t kStreamLabelBytes = 320, kSlotLabelBytes = 7680, kStreamLabelLen = 20,
                             kSlotLabelLen = 15;
inline constexpr std::uint16_t kFastMapVersion = 0x0104, kPhoneVersion = 0x0105, kTs0Version = 0x0107,
                               kLabelVersion = 0x0109;
// Option parts on the wire: first nibble and count.
inline constexpr std::array<std::size_t, 3> kOptionPartFirst{0, 200, 400}, kOptionPartCount{200, 200, 112};

// The multi-byte fields of the general block, big-endian on the wire: (offset, width in bytes).
struct BeField {
  std::size_t offset, width;
};
const std::vector<BeField>& generalBeFields();
// The general block between host order and wire order (the same swap both ways).
std::array<std::uint8_t, kGeneralSize> swapGeneral(const std::array<std::uint8_t, kGeneralSize>& g);

// The general block in host order with named access.
struct Qy51GeneralBlock {
  std::array<std::uint8_t, kGeneralSize> b{};
  std::uint16_t u16(std::size_t off) const { return std::uint16_t(b[off] | (b[off + 1] << 8)); }
  void setU16(std::size_t off, std::uint16_t v) { b[off] = std::uint8_t(v); b[off + 1] = std::uint8_t(v >> 8); }
  std::uint16_t loop() const { return u16(4); }
  std::uint16_t crc4() const { return u16(6); }
  bool looped(int e) const { return (loop() >> (e - 1)) & 1; }
  bool crc4On(int e) const { return (crc4() >> (e - 1)) & 1; }
  bool ami(int e) const { return (b[8] >> ((e - 1) / 4)) & 1; }
  std::uint8_t& sync(int e) { return b[std::size_t(8 + e)]; }
  std::uint8_t sync(int e) const { return b[std::size_t(8 + e)]; }
  std::uint8_t& vsk(int e) { return b[std::size_t(24 + e)]; }
  std::uint8_t vsk(int e) const { return b[std::size_t(24 + e)]; }
  std::uint8_t& reserve(int e) { return b[std::size_t(40 + e)]; }
  std::uint8_t reserve(int e) const { return b[std::size_t(40 + e)]; }
  // A reserve (standby) stream: link 1..127; its working stream is link & 63.
  bool isReserve(int e) const { return reserve(e) >= 1 && reserve(e) <= 127; }
  std::uint8_t& pairMain(int s) { return b[std::size_t(57 + s)]; }
  std::uint8_t pairMain(int s) const { return b[std::size_t(57 + s)]; }
  std::uint8_t& criteria(int s) { return b[std::size_t(62 + s)]; }
  std::uint16_t almTime(int s) const { return u16(std::size_t(67 + 2 * s)); }
  void setAlmTime(int s, std::uint16_t v) { setU16(std::size_t(67 + 2 * s), v); }
  std::uint8_t& period(int s) { return b[std::size_t(77 + s)]; }
  std::uint16_t esr(int s) const { return u16(std::size_t(82 + 2 * s)); }
  void setEsr(int s, std::uint16_t v) { setU16(std::size_t(82 + 2 * s), v); }
  std::uint16_t sesr(int s) const { return u16(std::size_t(92 + 2 * s)); }
  void setSesr(int s, std::uint16_t v) { setU16(std::size_t(92 + 2 * s), v); }
  std::uint8_t& ethFilter() { return b[102]; }
};

// One 32-byte cell: header word (bits 0-3 conference, 4-7 source count n, 14 summing, 15 loop) and n sources
// (bits 0-4 timeslot, 5-8 stream − 1, bit 15 Ethernet with bit 0 the port).
using Qy51Cell = std::array<std::uint16_t, kCellWords>;
inline int cellSources(const Qy51Cell& c) { return (c[0] >> 4) & 15; }
inline int cellConference(const Qy51Cell& c) { return c[0] & 15; }
inline std::uint16_t sourceWord(int stream, int slot) { return std::uint16_t(((stream - 1) << 5) | slot); }

// A telephone-set slot of the editor: used flag and the set's record.
struct Qy51PhoneSlot {
  std::uint32_t used = 0;
  dispatch::engine::DsPhoneRecord rec;
};

// The checksums the block reports in reply "1" and the same computed over the cache.
struct Qy51Checksums {
  std::uint16_t map = 0;
  std::array<std::uint16_t, 16> streams{};
  std::array<std::uint16_t, 3> options{};
  std::uint16_t phones = 0, streamLabels = 0, slotLabels = 0;
  bool operator==(const Qy51Checksums&) const = default;
};

// The outgoing copy of a write; a checksum of 0 marks a part as unchanged (not sent).
struct Qy51WriteImage {
  std::array<std::uint8_t, kGeneralSize> general{};  // wire order
  std::array<std::uint32_t, 16> dsMask{};
  std::array<std::uint8_t, kMapBytes> map{};         // every word big-endian
  Qy51Checksums crc;
  std::array<std::uint8_t, kOptionCount> options{};
  std::uint16_t phoneCount = 0;
  std::vector<dispatch::engine::DsPhoneRecord> phones;
  std::array<std::uint8_t, 16> ts0{};
  std::array<std::uint8_t, kStreamLabelBytes> streamLabels{};
  std::array<std::uint8_t, kSlotLabelBytes> slotLabels{};
};

class Qy51ConfigImage {
 public:
  // --- the image (what the read fills and the write sends) ---
  Qy51GeneralBlock general;                       // host order
  std::array<std::uint32_t, 16> dsMask{};         // bit t: timeslot t reserved for the dispatcher network
  std::array<std::uint32_t, 16> phoneMask{};      // bit t: used by a telephone set over E1 (never sent)
  std::array<Qy51Cell, 512> map{};                // working map, stream-major, host order
  std::array<std::uint8_t, kMapBytes> cachedMap{};  // big-endian
  std::array<std::uint8_t, kOptionCount> options{}, cachedOptions{};
  std::array<std::uint8_t, 16> ts0{};
  std::uint16_t phoneCount = 0;
  std::array<dispatch::engine::DsPhoneRecord, kMaxPhones> phones{};
  std::array<std::uint8_t, kStreamLabelBytes> streamLabels{};
  std::array<std::uint8_t, kSlotLabelBytes> slotLabels{};
  Qy51Checksums device;  // reported by the block
  Qy51Checksums cached;  // over the cache, the image's records and labels

  // --- the editor's tables ---
  std::array<Qy51PhoneSlot, 512> phoneSlots{};
  std::uint16_t slotCount = 0;
  std::array<std::uint8_t, kStreamLabelBytes> edStreamLabels{};
  std::array<std::uint8_t, kSlotLabelBytes> edSlotLabels{};

  Qy51Cell& cell(int e, int t) { return map[std::size_t((e - 1) * 32 + t)]; }
  const Qy51Cell& cell(int e, int t) const { return map[std::size_t((e - 1) * 32 + t)]; }
  Qy51PhoneSlot& slot(int e, int t) { return phoneSlots[std::size_t((e - 1) * 32 + t)]; }
  const Qy51PhoneSlot& slot(int e, int t) const { return phoneSlots[std::size_t((e - 1) * 32 + t)]; }

  // Cached checksums of the map, its stream blocks and the option parts (over the cache).
  void computeCachedMapChecksums();
  // Cached checksums of the image's telephone records (count × 43 bytes) and both label blocks.
  void computeCachedPhoneLabelChecksums();
  void computeCachedChecksums() { computeCachedMapChecksums(); computeCachedPhoneLabelChecksums(); }

  // The working map of stream e (1..16) as the cache holds it, and back.
  void workingStreamToCache(int e);
  void cacheStreamToWorking(int e);
  void clearCache();

  // Read step 2: clears the editor's slot table and count, labels, the telephone-set masks, the image's
  // records, count and labels.
  void beginRead();
  // After a failed read: clears the general block, the working map, the DS masks, the telephone-set masks,
  // the TS0 transit and the editor's labels.
  void failedRead();
  // After a complete read: the cached checksums, the telephone-set records placed into the slot table (records
  // of a stream outside 1..16 or a timeslot above 31 are dropped), the masks, the count and the labels.
  void finishRead();
  // Rebuilds the telephone-set masks from the used phoneSlots (timeslots 1..31).
  void rebuildPhoneMasks();

  // The outgoing copy: reserve mirroring (kept in the working image), wire order, checksums, and in fast mode
  // a checksum equal to the cached one becomes 0 (map and option parts only from software 0x0104).
  Qy51WriteImage buildWriteImage(bool fast, std::uint16_t software);
  // After a successful write: the cache and the image's records and labels become the written ones.
  void commitWrite(const Qy51WriteImage& w);

  // Templates start here: everything but the cache cleared.
  void clearForTemplate();
  // Templates for the streams 1..4·groups: odd stream e joined timeslot by timeslot with e + 1, either with
  // CRC-4 and each synchronised from the other, or without TS16 and with signalling on TS16 everywhere;
  // Ethernet 1 on stream 1 (and Ethernet 2 on stream 2 with two ports).
  void templatePairs(int groups, bool withCrc4);
  void templateEthernet(int ethPorts);

  // Channel operations of the editor on stream e (1..16), timeslot t (1..31).
  // A one-source partner (not Ethernet) is cleared; a partner on its stream's signalling timeslot clears it.
  void releasePartner(int e, int t);
  // The cell leaves its conference (the other members drop its source), its partner is released, and the cell,
  // its signalling mark, DS bit, options and telephone-set slot are cleared.
  void disableChannel(int e, int t);
  void toggleChannelLoop(int e, int t);
  void toggleVsk(int e, int t);
  void toggleDs(int e, int t);
  // A free cell becomes an Ethernet timeslot of port 0 (Eth1) or 1 (Eth2).
  void setEthernet(int e, int t, int port);
  // Connects e1/t1 with e2/t2 one to one, releasing both old partners; false when either is a conference member,
  // DS-reserved, TS0 or the same cell.
  bool connect(int e1, int t1, int e2, int t2);

  // Stream operations of the editor's stream popup (stream e = 1..16).
  void toggleStreamLoop(int e) { general.setU16(4, std::uint16_t(general.loop() ^ (1u << (e - 1)))); }
  void toggleCrc4(int e) { general.setU16(6, std::uint16_t(general.crc4() ^ (1u << (e - 1)))); }
  // The line code of e's group of four streams.
  void setAmi(int e, bool ami);
  // Stream e becomes the standby of working stream k (a former pair of e is dissolved first); the first free
  // pair slot gets k with the default criteria and thresholds. False when no pair slot is free.
  bool makeReserve(int e, int k);
  // Stream e stops being a standby: both links and the pair slot are cleared, so are e's cells, signalling
  // timeslot, CRC-4 and synchronisation.
  void dropReserve(int e);
  // The block's "not yet accepted" bit of e's reserve link is cleared.
  void acceptReserve(int e) { general.reserve(e) = std::uint8_t(general.reserve(e) & ~0x40); }
  // The pair slots in use and the reserve streams.
  bool anyPair() const;
  int reserveCount() const;
  // Stream e holds nothing: no cell, no signalling timeslot, no DS bit.
  bool streamEmpty(int e) const;
};

std::uint16_t crc16(std::span<const std::uint8_t> data);

// The map between working cells and the 32-byte big-endian form.
void cellToBe(const Qy51Cell& c, std::uint8_t* out);
Qy51Cell cellFromBe(const std::uint8_t* in);

}  // namespace devices::qy51
