/*
 * Holds the rules for changing and transferring a block's configuration image. The working tables
 * are what the editor changes; the cached map, options, telephone records and labels mirror the
 * block in its big-endian byte form, together with their checksums. A read runs from beginRead to
 * finishRead, or to failedRead. A write runs from buildWriteImage, which compares the new parts
 * with the cached checksums, to commitWrite, which makes the written data the new cache. The
 * editing methods keep the two ends of a connection in step, mostly through releasePartner.
 */
#include "devices/e1_block/qy51_image.h"

#include <algorithm>

#include "common/ByteReader.h"
#include "common/crc16.h"
#include "devices/common/crossconnect/conference_engine.h"
#include "devices/e1_block/qy51_cell_map.h"

namespace devices::qy51 {

// Lists the multi-byte fields of the general block; bytes outside them have no byte order and are
// left alone. A new multi-byte field must be added here, or it goes out unswapped.
const std::vector<BeField>& generalBeFields() {
  static const std::vector<BeField> f = [] {
    std::vector<BeField> v{{0, 4}, {4, 2}, {6, 2}};
    for (std::size_t base : {67u, 82u, 92u})
      for (std::size_t s = 0; s < 5; ++s) v.push_back({base + 2 * s, 2});
    return v;
  }();
  return f;
}

// Reversal undoes itself, so the same function serves both directions.
std::array<std::uint8_t, kGeneralSize> swapGeneral(const std::array<std::uint8_t, kGeneralSize>& g) {
  auto out = g;
  for (const BeField& f : generalBeFields()) std::reverse(out.begin() + long(f.offset), out.begin() + long(f.offset + f.width));
  return out;
}

std::uint16_t crc16(std::span<const std::uint8_t> data) { return Crc16Update(0xFFFF, data); }

void cellToBe(const Qy51Cell& c, std::uint8_t* out) {
  for (int w = 0; w < kCellWords; ++w) common::storeU16Be(out + 2 * w, c[std::size_t(w)]);
}
Qy51Cell cellFromBe(const std::uint8_t* in) {
  Qy51Cell c{};
  for (int w = 0; w < kCellWords; ++w) c[std::size_t(w)] = common::loadU16Be(in + 2 * w);
  return c;
}

namespace {

// The options are checked in three parts, so that an unchanged part can be told apart from a
// changed one.
std::array<std::uint16_t, 3> optionChecksums(const std::array<std::uint8_t, kOptionCount>& o) {
  std::array<std::uint16_t, 3> r{};
  for (std::size_t p = 0; p < 3; ++p) r[p] = crc16({o.data() + kOptionPartFirst[p], kOptionPartCount[p]});
  return r;
}

// One CRC runs on through the records, so their order matters; with no records it is 0xFFFF.
std::uint16_t phoneChecksum(std::span<const dispatch::engine::DsPhoneRecord> recs) {
  std::uint16_t crc = 0xFFFF;
  for (const auto& r : recs) crc = Crc16Update(crc, r.bytes);
  return crc;
}

bool isEthernetCell(const Qy51Cell& c) { return cellConference(c) == 0 && cellSources(c) == 1 && (c[1] & 0x8000); }

}  // namespace

// Works on the big-endian bytes, the same form that buildWriteImage checks, so the two sets of
// checksums can be compared.
void Qy51ConfigImage::computeCachedMapChecksums() {
  cached.map = crc16(cachedMap);
  for (int e = 0; e < 16; ++e)
    cached.streams[std::size_t(e)] = crc16({cachedMap.data() + std::size_t(e) * kStreamMapBytes, kStreamMapBytes});
  cached.options = optionChecksums(cachedOptions);
}

void Qy51ConfigImage::computeCachedPhoneLabelChecksums() {
  cached.phones = phoneChecksum({phones.data(), std::min<std::size_t>(phoneCount, kMaxPhones)});
  cached.streamLabels = crc16(streamLabels);
  cached.slotLabels = crc16(slotLabels);
}

// Streams count from 1 and take 32 cells of 32 bytes: stream 2 timeslot 3 lies at 1024 + 96 =
// 1120.
void Qy51ConfigImage::workingStreamToCache(int e) {
  for (int t = 0; t < 32; ++t) cellToBe(cell(e, t), cachedMap.data() + std::size_t((e - 1) * 1024 + t * 32));
}
void Qy51ConfigImage::cacheStreamToWorking(int e) {
  for (int t = 0; t < 32; ++t) cell(e, t) = cellFromBe(cachedMap.data() + std::size_t((e - 1) * 1024 + t * 32));
}
void Qy51ConfigImage::clearCache() {
  cachedMap.fill(0);
  cachedOptions.fill(0);
}

// The cached map and options are left alone, because a fast read relies on them.
void Qy51ConfigImage::beginRead() {
  phoneSlots = {};
  slotCount = 0;
  edStreamLabels.fill(0);
  edSlotLabels.fill(0);
  phoneMask.fill(0);
  phones = {};
  phoneCount = 0;
  streamLabels.fill(0);
  slotLabels.fill(0);
}

// Empties the working tables, so a transfer that broke off does not leave a half-filled map to be
// edited.
void Qy51ConfigImage::failedRead() {
  general = {};
  map = {};
  dsMask.fill(0);
  phoneMask.fill(0);
  ts0.fill(0);
  edStreamLabels.fill(0);
  edSlotLabels.fill(0);
}

void Qy51ConfigImage::finishRead() {
  computeCachedMapChecksums();
  phoneSlots = {};
  phoneMask.fill(0);
  std::uint16_t placed = 0;
  const std::size_t n = std::min<std::size_t>(phoneCount, kMaxPhones);
  for (std::size_t k = 0; k < n; ++k) {
    const auto& r = phones[k];
    // A record that names a stream or timeslot outside the tables would index past them, so it is
    // skipped and not counted.
    if (r.stream() < 1 || r.stream() > 16 || r.timeslot() > 31) continue;
    Qy51PhoneSlot& s = slot(r.stream(), r.timeslot());
    // Two records for one timeslot count once, and the later one stays.
    if (!s.used) ++placed;
    s.used = 1;
    s.rec = r;
    // Marks the E1 timeslot that carries the telephone, which may differ from the one the
    // telephone is assigned to.
    if (r.overE1() && r.e1Stream() >= 1 && r.e1Stream() <= 16 && r.e1Timeslot() < 32)
      phoneMask[std::size_t(r.e1Stream() - 1)] |= 1u << r.e1Timeslot();
  }
  slotCount = placed;
  edStreamLabels = streamLabels;
  edSlotLabels = slotLabels;
  computeCachedPhoneLabelChecksums();
}

// Derives the masks from the slots alone; call it after slots have been replaced, as decodeQyf
// does.
void Qy51ConfigImage::rebuildPhoneMasks() {
  phoneMask.fill(0);
  for (int e = 1; e <= 16; ++e)
    for (int t = 1; t < 32; ++t) {
      const auto& s = slot(e, t);
      if (!s.used || !s.rec.overE1()) continue;
      const int se = s.rec.e1Stream(), st = s.rec.e1Timeslot();
      if (se >= 1 && se <= 16 && st < 32) phoneMask[std::size_t(se - 1)] |= 1u << st;
    }
}

// Changes the image as well as reading it: reserve streams are filled in first, so that the bytes
// and checksums taken afterwards include them.
Qy51WriteImage Qy51ConfigImage::buildWriteImage(bool fast, std::uint16_t software) {
  // Reserve streams take their working stream's cells (its Ethernet timeslots left empty), signalling
  // timeslot, TS0 transit, CRC-4 and synchronisation.
  for (int j = 1; j <= 16; ++j) {
    if (!general.isReserve(j)) continue;
    const int m = general.reserve(j) & 63;
    // A reserve entry without a usable working stream is left as it is; its number would index
    // outside the tables or copy the stream onto itself.
    if (m < 1 || m > 16 || m == j) continue;
    for (int t = 0; t < 32; ++t) cell(j, t) = isEthernetCell(cell(m, t)) ? Qy51Cell{} : cell(m, t);
    general.vsk(j) = general.vsk(m);
    ts0[std::size_t(j - 1)] = ts0[std::size_t(m - 1)];
    std::uint16_t crc4 = general.crc4();
    crc4 = std::uint16_t(general.crc4On(m) ? crc4 | (1u << (j - 1)) : crc4 & ~(1u << (j - 1)));
    general.setU16(6, crc4);
    // A working stream that synchronises from itself makes the reserve do likewise; another source
    // is copied as it is. With stream 2 in reserve for 1, sync(1) = 1 gives 2, while 5 gives 5.
    general.sync(j) = general.sync(m) == m ? std::uint8_t(j) : general.sync(m);
  }
  Qy51WriteImage w;
  w.general = swapGeneral(general.b);
  w.dsMask = dsMask;
  w.ts0 = ts0;
  for (std::size_t i = 0; i < map.size(); ++i) cellToBe(map[i], w.map.data() + i * kCellBytes);
  // Map and option parts can be skipped only from a certain software version on; telephones and
  // labels need fast mode alone.
  const bool mapSkips = fast && software >= kFastMapVersion;
  w.crc.map = crc16(w.map);
  for (std::size_t e = 0; e < 16; ++e) {
    w.crc.streams[e] = crc16({w.map.data() + e * kStreamMapBytes, kStreamMapBytes});
    // Zero replaces the checksum of a part equal to the cached one. The checksum of the whole map
    // is kept even then.
    if (mapSkips && w.crc.streams[e] == cached.streams[e]) w.crc.streams[e] = 0;
  }
  w.options = options;
  w.crc.options = optionChecksums(w.options);
  for (std::size_t p = 0; p < 3; ++p)
    if (mapSkips && w.crc.options[p] == cached.options[p]) w.crc.options[p] = 0;
  // Packs the used slots in stream and timeslot order, up to the table size; the same order gives
  // the same checksum next time.
  for (const auto& s : phoneSlots)
    if (s.used && w.phones.size() < kMaxPhones) w.phones.push_back(s.rec);
  w.phoneCount = std::uint16_t(w.phones.size());
  slotCount = w.phoneCount;
  w.crc.phones = phoneChecksum(w.phones);
  if (fast && w.crc.phones == cached.phones) w.crc.phones = 0;
  w.streamLabels = edStreamLabels;
  w.slotLabels = edSlotLabels;
  w.crc.streamLabels = crc16(w.streamLabels);
  w.crc.slotLabels = crc16(w.slotLabels);
  if (fast && w.crc.streamLabels == cached.streamLabels) w.crc.streamLabels = 0;
  if (fast && w.crc.slotLabels == cached.slotLabels) w.crc.slotLabels = 0;
  return w;
}

// Call it only after the block has taken the image: the next fast write leaves out what matches
// this cache. It expects an image from buildWriteImage, whose telephone list fits the array.
void Qy51ConfigImage::commitWrite(const Qy51WriteImage& w) {
  cachedMap = w.map;
  cachedOptions = w.options;
  computeCachedMapChecksums();
  phones = {};
  phoneCount = w.phoneCount;
  std::copy(w.phones.begin(), w.phones.end(), phones.begin());
  streamLabels = w.streamLabels;
  slotLabels = w.slotLabels;
  computeCachedPhoneLabelChecksums();
}

// Leaves the cache and its checksums alone, so a later fast write still compares with the last
// known state of the block.
void Qy51ConfigImage::clearForTemplate() {
  general = {};
  map = {};
  dsMask.fill(0);
  phoneMask.fill(0);
  options.fill(0);
  ts0.fill(0);
  edStreamLabels.fill(0);
  edSlotLabels.fill(0);
  slotCount = 0;
  phoneSlots = {};
}

// Joins neighbouring streams timeslot by timeslot: one group gives the pairs 1–2 and 3–4. With
// CRC-4 timeslot 16 carries data too; without it 16 stays unconnected and becomes the signalling
// timeslot.
void Qy51ConfigImage::templatePairs(int groups, bool withCrc4) {
  clearForTemplate();
  const int present = std::min(16, 4 * groups);
  for (int e = 1; e + 1 <= present; e += 2) {
    for (int t = 1; t < 32; ++t) {
      if (!withCrc4 && t == 16) continue;
      cell(e, t) = {0x0010, sourceWord(e + 1, t)};
      cell(e + 1, t) = {0x0010, sourceWord(e, t)};
    }
    if (withCrc4) {
      // Sets both bits of the pair at once: e = 3 gives 3 << 2 = 0x0C, streams 3 and 4.
      general.setU16(6, std::uint16_t(general.crc4() | (3u << (e - 1))));
      general.sync(e) = std::uint8_t(e + 1);
      general.sync(e + 1) = std::uint8_t(e);
    }
  }
  if (!withCrc4)
    for (int e = 1; e <= present; ++e) general.vsk(e) = 16;
}

void Qy51ConfigImage::templateEthernet(int ethPorts) {
  clearForTemplate();
  for (int t = 1; t < 32; ++t) {
    if (ethPorts >= 1) cell(1, t) = {0x0010, 0x8000};
    if (ethPorts >= 2) cell(2, t) = {0x0010, 0x8001};
  }
}

// Frees the far end of a plain connection, so that it does not go on pointing at a timeslot about
// to change. The near cell is left to the caller, and has to be intact here because the partner is
// read from it.
void Qy51ConfigImage::releasePartner(int e, int t) {
  const Qy51Cell& c = cell(e, t);
  // Conference members, empty or looped cells and Ethernet cells have no single E1 partner.
  if (cellConference(c) || cellSources(c) != 1 || (c[1] & 0x8000)) return;
  const int pe = ((c[1] >> 5) & 15) + 1, pt = c[1] & 31;
  // A timeslot connected to itself has no other end to free.
  if (pe == e && pt == t) return;
  cell(pe, pt) = {};
  if (general.vsk(pe) == pt) general.vsk(pe) = 0;
}

void Qy51ConfigImage::disableChannel(int e, int t) {
  Qy51Cell& c = cell(e, t);
  // A conference member leaves through the engine, as releasePartner does nothing for such a cell.
  if (cellConference(c)) {
    Qy51CellMap m(*this);
    crossconnect::ConferenceEngine(m, kCfgStreams).removeMember({e, t});
  } else {
    releasePartner(e, t);
  }
  // Cleared only now, because the steps above still read the cell.
  c = {};
  if (t == 16 && general.vsk(e) == 16) general.vsk(e) = 0;
  dsMask[std::size_t(e - 1)] &= ~(1u << t);
  options[std::size_t((e - 1) * 32 + t)] = 0;
  if (slot(e, t).used) {
    slot(e, t) = {};
    // The test keeps the unsigned count from wrapping round below zero.
    if (slotCount) --slotCount;
  }
}

void Qy51ConfigImage::toggleChannelLoop(int e, int t) {
  Qy51Cell& c = cell(e, t);
  // A timeslot that belongs to a conference, DS or signalling cannot be looped.
  if (cellConference(c) || ((dsMask[std::size_t(e - 1)] >> t) & 1) || general.vsk(e) == t) return;
  // A second call takes the loop off by clearing its bit. A cell with one source goes on instead,
  // so its connection is released and replaced by a loop.
  if (cellSources(c) != 1 && (c[0] & 0x8000)) {
    c[0] = std::uint16_t(c[0] & ~0x8000);
    return;
  }
  releasePartner(e, t);
  c = {};
  c[0] = 0x8000;
}

void Qy51ConfigImage::toggleVsk(int e, int t) {
  releasePartner(e, t);
  cell(e, t) = {};
  // A stream has one signalling timeslot, so choosing another moves it: with 16 set, toggling 5
  // gives 5, and toggling 5 again gives 0, none.
  general.vsk(e) = general.vsk(e) == t ? 0 : std::uint8_t(t);
}

void Qy51ConfigImage::toggleDs(int e, int t) {
  // A conference member is refused, since clearing its cell here would bypass the conference
  // engine.
  if (cellConference(cell(e, t))) return;
  releasePartner(e, t);
  cell(e, t) = {};
  if (t == 16 && general.vsk(e) == 16) general.vsk(e) = 0;
  dsMask[std::size_t(e - 1)] ^= 1u << t;
}

void Qy51ConfigImage::setEthernet(int e, int t, int port) {
  const Qy51Cell& c = cell(e, t);
  // Only a wholly unused timeslot is taken; otherwise the call changes nothing and reports
  // nothing.
  const bool free = c == Qy51Cell{} && general.vsk(e) != t && !((dsMask[std::size_t(e - 1)] >> t) & 1) &&
                    !((phoneMask[std::size_t(e - 1)] >> t) & 1) && !slot(e, t).used;
  if (free) cell(e, t) = {0x0010, std::uint16_t(0x8000 | (port & 1))};
}

// Both ends are checked before either is released, so a refusal leaves the map unchanged. Streams
// are not checked and must be 1 to 16.
bool Qy51ConfigImage::connect(int e1, int t1, int e2, int t2) {
  auto refused = [&](int e, int t) {
    return t < 1 || t > 31 || cellConference(cell(e, t)) || ((dsMask[std::size_t(e - 1)] >> t) & 1);
  };
  if ((e1 == e2 && t1 == t2) || refused(e1, t1) || refused(e2, t2)) return false;
  // Each end first lets go of its old partner, or a third timeslot would still point here. If the
  // two were already joined, the first call empties the second cell and the second call finds
  // nothing to do.
  releasePartner(e1, t1);
  releasePartner(e2, t2);
  if (t1 == 16 && general.vsk(e1) == 16) general.vsk(e1) = 0;
  if (t2 == 16 && general.vsk(e2) == 16) general.vsk(e2) = 0;
  cell(e1, t1) = {0x0010, sourceWord(e2, t2)};
  cell(e2, t2) = {0x0010, sourceWord(e1, t1)};
  return true;
}

void Qy51ConfigImage::setAmi(int e, bool ami) {
  // Four streams share a bit: setting stream 6 gives (6 - 1) / 4 = 1 and switches streams 5 to 8
  // together.
  const std::uint8_t bit = std::uint8_t(1u << ((e - 1) / 4));
  general.b[8] = std::uint8_t(ami ? general.b[8] | bit : general.b[8] & ~bit);
}

bool Qy51ConfigImage::anyPair() const {
  for (int s = 0; s < 5; ++s)
    if (general.pairMain(s)) return true;
  return false;
}

int Qy51ConfigImage::reserveCount() const {
  int n = 0;
  for (int e = 1; e <= 16; ++e) n += general.isReserve(e);
  return n;
}

// Looks at the signalling timeslot, the DS mask and the cells' header words; labels, options and
// telephones do not count.
bool Qy51ConfigImage::streamEmpty(int e) const {
  if (general.vsk(e) || dsMask[std::size_t(e - 1)]) return false;
  for (int t = 0; t < 32; ++t)
    if (cell(e, t)[0]) return false;
  return true;
}

namespace {
// A pair is free when its main stream is 0; its other settings stay behind until the pair is used
// again.
void freePairOf(Qy51GeneralBlock& g, int a, int b) {
  for (int s = 0; s < 5; ++s)
    if (g.pairMain(s) && (g.pairMain(s) == a || g.pairMain(s) == b)) g.pairMain(s) = 0;
}
}  // namespace

// Makes e the reserve of k. The two entries point at each other, and 128 marks the working side: e
// = 2, k = 1 gives reserve(2) = 1 and reserve(1) = 130.
bool Qy51ConfigImage::makeReserve(int e, int k) {
  if (e < 1 || e > 16 || k < 1 || k > 16 || e == k || general.isReserve(k) || general.reserve(k) >= 128) return false;
  // A stream that is already a reserve leaves its old pair first, which also frees that pair's
  // place for the search below.
  if (general.isReserve(e)) {
    const int m = general.reserve(e) & 63;
    if (m >= 1 && m <= 16) general.reserve(m) = 0;
    freePairOf(general, m, e);
    general.reserve(e) = 0;
  }
  int slotIndex = -1;
  for (int s = 0; s < 5 && slotIndex < 0; ++s)
    if (!general.pairMain(s)) slotIndex = s;
  // There are five places for pairs; with all of them taken the request is refused.
  if (slotIndex < 0) return false;
  general.reserve(e) = std::uint8_t(k);
  general.reserve(k) = std::uint8_t(e | 128);
  general.pairMain(slotIndex) = std::uint8_t(k);
  // Sets the pair's settings anew, since the place may still hold those of an earlier pair.
  general.criteria(slotIndex) = 227;
  general.setAlmTime(slotIndex, 30);
  general.period(slotIndex) = 0;
  general.setEsr(slotIndex, 1600);
  general.setSesr(slotIndex, 1600);
  return true;
}

void Qy51ConfigImage::dropReserve(int e) {
  if (!general.isReserve(e)) return;
  // The partner is read before the entries are cleared, as both freeing steps need its number.
  const int m = general.reserve(e) & 63;
  if (m >= 1 && m <= 16) general.reserve(m) = 0;
  general.reserve(e) = 0;
  freePairOf(general, m, e);
  // The cells are cleared directly, without releasePartner: they are copies of the working
  // stream's cells, and releasing their partners would cut that stream's connections.
  for (int t = 0; t < 32; ++t) cell(e, t) = {};
  general.vsk(e) = 0;
  general.setU16(6, std::uint16_t(general.crc4() & ~(1u << (e - 1))));
  general.sync(e) = 0;
}

}  // namespace devices::qy51
