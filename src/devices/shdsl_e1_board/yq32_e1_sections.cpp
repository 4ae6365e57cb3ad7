// The ЯЧ-32 E1 cross-connect model.
#include "devices/shdsl_e1_board/yq32_e1_sections.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/ByteReader.h"
#include "common/cp1251.h"

namespace devices::yq32 {

namespace {

// Byte offsets within one 1061-byte E1 section. The 32 cells of 16 bytes run from 26 to 537, the
// option bytes from 538 to 569. The offsets of the multi-byte fields must agree with the wire
// field table of the container codec.
constexpr std::size_t kLabel = 0, kCount = 20, kFlags = 21, kMask = 22, kCells = 26, kOptions = 538, kVsk = 570,
                      kSync = 571, kPaired = 572, kDs = 573, kPhones = 577, kSlotLabels = 581;

// Streams count from 1 and timeslots from 0. A stream value of 0 stands for none, as in paired.
bool validStream(int s) { return s >= 1 && s <= kE1Streams; }
bool validSlot(int t) { return t >= 0 && t < kE1Slots; }

template <class... A>
std::string fmt(const char* f, A... a) {
  // Text beyond 127 bytes is cut off by snprintf, so labels are appended outside this helper.
  char buf[128];
  std::snprintf(buf, sizeof buf, f, a...);
  return buf;
}

// A fixed label field as text: up to the first NUL, never beyond its width.
template <std::size_t N>
std::string fieldText(const std::array<std::uint8_t, N>& f) {
  // A label that fills its field has no closing NUL, so the width has to end the search too.
  std::size_t n = 0;
  while (n < N && f[n]) ++n;
  return common::cp1251ToUtf8(std::string_view(reinterpret_cast<const char*>(f.data()), n));
}

template <std::size_t N>
void setField(std::array<std::uint8_t, N>& f, const std::string& utf8) {
  // The field is zeroed first so that no tail of a longer old label stays behind. Text is cut at N
  // bytes after conversion, one byte a character, so a cut cannot split a letter.
  f = {};
  const std::string b = common::utf8ToCp1251(utf8);
  std::memcpy(f.data(), b.data(), std::min(N, b.size()));
}

// printf "%Ns" with Windows-1251 text: padding counts bytes, as the file does.
std::string padLeft(const std::string& cp1251, std::size_t width) {
  return cp1251.size() >= width ? cp1251 : std::string(width - cp1251.size(), ' ') + cp1251;
}

}  // namespace

// Finds the other end of a one-to-one connection. The source word holds the stream less one in
// bits 5 to 9 and the timeslot in bits 0 to 4: 0x0045 is stream 3, timeslot 5. Five bits can name
// streams up to 32, hence the range test at the end; ps and pt are already written when it fails.
bool Yq32E1Model::partner(int s, int t, int& ps, int& pt) const {
  const Yq32Cell& c = map.cell(s, t);
  if (cellSources(c) != 1 || (c[1] & 0x8000)) return false;
  ps = ((c[1] >> 5) & 31) + 1;
  pt = c[1] & 31;
  return validStream(ps);
}

// Fills the model from sections in memory order, little-endian, and then places the phone sets by
// the stream and timeslot in their own records. Text labels stay raw Windows-1251 bytes.
void Yq32E1Model::decode(std::span<const E1SectionBytes, kE1Streams> sections, const PhoneBlockBytes& block) {
  for (int s = 1; s <= kE1Streams; ++s) {
    const auto& sec = sections[std::size_t(s - 1)];
    Yq32Stream& st = stream(s);
    std::copy_n(sec.begin() + kLabel, kStreamLabelLen, st.label.begin());
    for (int t = 0; t < kE1Slots; ++t) {
      for (int w = 0; w < kE1CellWords; ++w)
        map.cell(s, t)[std::size_t(w)] = common::loadU16Le(sec.data() + kCells + std::size_t(t) * 16 + std::size_t(w) * 2);
      map.option(s, t) = sec[kOptions + std::size_t(t)];
      std::copy_n(sec.begin() + std::ptrdiff_t(kSlotLabels + std::size_t(t) * kSlotLabelLen), kSlotLabelLen,
                  st.slotLabels[std::size_t(t)].begin());
    }
    st.vsk = sec[kVsk];
    st.sync = sec[kSync];
    st.paired = sec[kPaired];
    st.dsMask = common::loadU32Le(sec.data() + kDs);
    st.phoneMask = common::loadU32Le(sec.data() + kPhones);
    // Bits 0x10, 0x40 and 0x80 are not read: encode derives them from vsk, paired and blocked().
    // Bit 0x08 is inverted, set for HDB3 and clear for AMI.
    const std::uint8_t f = sec[kFlags];
    st.pairMode = f & 1;
    st.crcIn = (f & 0x02) != 0;
    st.crcOut = (f & 0x04) != 0;
    st.ami = !(f & 0x08);
    st.loop = (f & 0x20) != 0;
  }
  // Emptied first, because the loop below fills only the slots that a record names and old sets
  // would otherwise remain.
  for (auto& row : phoneSlots) row = {};
  const int declared = std::min<int>(common::loadU16Le(block.data()), kMaxPhoneSets);
  for (int i = 0; i < declared; ++i) {
    dispatch::engine::DsPhoneRecord rec;
    std::copy_n(block.begin() + std::ptrdiff_t(2 + std::size_t(i) * dispatch::engine::kDsPhoneRecordSize),
                dispatch::engine::kDsPhoneRecordSize, rec.bytes.begin());
    // Stream 0 ends the list even before the declared count. A record with a stream or timeslot
    // out of range is just passed over, since it has no slot in the table.
    if (rec.stream() == 0) break;
    if (rec.stream() > kE1Streams || rec.timeslot() >= kE1Slots) continue;
    auto& sl = slot(rec.stream(), rec.timeslot());
    sl.used = true;
    sl.rec = rec;
  }
  // Counted from the table and not from the declared number: skipped records do not count, and two
  // records for one timeslot count once, the later one being kept.
  phoneCount = 0;
  for (const auto& row : phoneSlots)
    for (const auto& sl : row) phoneCount += sl.used ? 1 : 0;
}

// Writes the whole model back, each section and the phone block from zero, so bytes that the model
// does not hold come out as 0. The channel count, the mask and three of the flag bits are worked
// out afresh here.
void Yq32E1Model::encode(std::span<E1SectionBytes, kE1Streams> sections, PhoneBlockBytes& block) const {
  for (int s = 1; s <= kE1Streams; ++s) {
    auto& sec = sections[std::size_t(s - 1)];
    sec.fill(0);
    const Yq32Stream& st = stream(s);
    std::copy(st.label.begin(), st.label.end(), sec.begin() + kLabel);
    std::uint32_t mask = 0;
    int count = 0;
    for (int t = 0; t < kE1Slots; ++t) {
      // A timeslot counts as occupied when its grid text is not empty, so a change to cellText
      // also changes the count and mask that the pair records are later split by. Timeslot 0
      // always has a text: a stream with nothing set gives count 1 and mask 1.
      if (!cellText(s, t).empty()) {
        mask |= 1u << t;
        ++count;
      }
      for (int w = 0; w < kE1CellWords; ++w)
        common::storeU16Le(sec.data() + kCells + std::size_t(t) * 16 + std::size_t(w) * 2, map.cell(s, t)[std::size_t(w)]);
      sec[kOptions + std::size_t(t)] = map.options[std::size_t(s - 1)][std::size_t(t)];
      std::copy(st.slotLabels[std::size_t(t)].begin(), st.slotLabels[std::size_t(t)].end(),
                sec.begin() + std::ptrdiff_t(kSlotLabels + std::size_t(t) * kSlotLabelLen));
    }
    sec[kCount] = std::uint8_t(count);
    common::storeU32Le(sec.data() + kMask, mask);
    std::uint8_t f = st.pairMode & 1;
    if (st.crcIn) f |= 0x02;
    if (st.crcOut) f |= 0x04;
    if (!st.ami) f |= 0x08;
    if (st.vsk) f |= 0x10;
    if (st.loop) f |= 0x20;
    if (st.paired) f |= 0x40;
    if (blocked(s)) f |= 0x80;
    sec[kFlags] = f;
    sec[kVsk] = st.vsk;
    sec[kSync] = st.sync;
    sec[kPaired] = st.paired;
    common::storeU32Le(sec.data() + kDs, st.dsMask);
    common::storeU32Le(sec.data() + kPhones, st.phoneMask);
  }
  block.fill(0);
  int n = 0;
  // The used sets are packed without gaps in stream and timeslot order, because decode stops at
  // the first record with stream 0. The number actually written goes into the first two bytes.
  for (int s = 1; s <= kE1Streams; ++s)
    for (int t = 0; t < kE1Slots && n < kMaxPhoneSets; ++t)
      if (slot(s, t).used) {
        std::copy(slot(s, t).rec.bytes.begin(), slot(s, t).rec.bytes.end(),
                  block.begin() + std::ptrdiff_t(2 + std::size_t(n) * dispatch::engine::kDsPhoneRecordSize));
        ++n;
      }
  common::storeU16Le(block.data(), std::uint16_t(n));
}

// The first state that applies gives the text: conference, single source, loop, ВСК, ДС, phone
// timeslot, reserve. A phone set overrides them all at the end. An empty result means a free
// timeslot, which encode relies on.
std::string Yq32E1Model::cellText(int s, int t) const {
  if (t == 0) return "  X";
  const Yq32Cell& c = map.cell(s, t);
  const Yq32Stream& st = stream(s);
  std::string text;
  if (const int conf = cellConference(c)) {
    text = fmt("%2d K", conf);
  } else if (cellSources(c) == 1) {
    // The word 0x0045 shows as " 3/5". With the top bit of the word set no address is shown, and
    // the loop bit of word 0 replaces the address in either case.
    if (!(c[1] & 0x8000)) text = fmt("%2d/%d", ((c[1] >> 5) & 31) + 1, c[1] & 31);
    if (c[0] & 0x8000) text = "Шлейф";
  } else if (c[0] & 0x8000) {
    text = "Шлейф";
  } else if (t == st.vsk) {
    text = " ВСК";
  } else if (ds(s, t)) {
    text = "  ДС";
  } else if (phoneBit(s, t)) {
    text = "   Д";
  } else if (c[0] & 0x0100) {
    text = " Рез";
  }
  if (slot(s, t).used) text = " ТЕЛ";
  return text;
}

// Bit c is set when a cell belongs to conference c. Bit 0 stays clear, since 0 means that a cell
// is in no conference.
std::bitset<16> Yq32E1Model::conferencesInUse() const {
  std::bitset<16> in;
  for (int s = 1; s <= kE1Streams; ++s)
    for (int t = 1; t < kE1Slots; ++t)
      if (const int c = cellConference(map.cell(s, t))) in.set(std::size_t(c));
  return in;
}

// Clears the cell words, and the stream's vsk when the timeslot is 16. The option byte, the ДС bit
// and the phone set are left to the caller.
void Yq32E1Model::clearCell(int s, int t) {
  map.cell(s, t) = {};
  if (t == 16) stream(s).vsk = 0;
}

// Has to run before the cell's own clearing, because the link to the partner is read from that
// cell. Afterwards it could not be found and the far end would keep pointing here.
void Yq32E1Model::clearPartner(int s, int t) {
  int ps = 0, pt = 0;
  if (!partner(s, t, ps, pt)) return;
  map.cell(ps, pt) = {};
  if (pt == 16) stream(ps).vsk = 0;
}

// Does nothing for an unused slot, so callers need not test first and phoneCount is not lowered
// twice.
void Yq32E1Model::clearSlot(int s, int t) {
  Yq32PhoneSlot& sl = slot(s, t);
  if (!sl.used) return;
  // The E1 timeslot the set was reached over is free again.
  if (sl.rec.overE1() && validStream(sl.rec.e1Stream()) && validSlot(sl.rec.e1Timeslot()))
    stream(sl.rec.e1Stream()).phoneMask &= ~(1u << sl.rec.e1Timeslot());
  sl = {};
  phoneCount = std::max(0, phoneCount - 1);
}

// Frees a timeslot completely: other cells' references to it, its own cell, the ДС bit, the option
// byte and the phone set. Timeslot 0 is refused.
void Yq32E1Model::disableChannel(int s, int t) {
  if (!validStream(s) || t < 1 || t >= kE1Slots) return;
  const Yq32Cell self = map.cell(s, t);
  if (const int conf = cellConference(self)) {
    // The members of a conference name each other as sources, so the word for this timeslot has to
    // be taken out of every other cell with the same conference number.
    const std::uint16_t me = sourceWord(s, t);
    for (int os = 1; os <= kE1Streams; ++os)
      for (int ot = 0; ot < kE1Slots; ++ot) {
        if (os == s && ot == t) continue;
        Yq32Cell& c = map.cell(os, ot);
        if (cellConference(c) != conf) continue;
        // Word 0 is the head, which leaves seven words for sources. The limit keeps a larger count
        // in the head from running past the cell.
        const int n = std::min(cellSources(c), kE1CellWords - 1);
        for (int i = 1; i <= n && i < kE1CellWords; ++i)
          if ((c[std::size_t(i)] & 0x7FFF) == me) {
            // The last source fills the gap, so the order is not kept. With sources A, B, C and A
            // leaving, the words become C, B, 0 and the count in bits 4 to 7 of word 0 goes from 3
            // to 2.
            c[std::size_t(i)] = c[std::size_t(n)];
            c[std::size_t(n)] = 0;
            c[0] = std::uint16_t((c[0] & ~0x00F0) | ((n - 1) << 4));
            break;
          }
      }
  } else {
    clearPartner(s, t);
  }
  clearCell(s, t);
  stream(s).dsMask &= ~(1u << t);
  map.option(s, t) = 0;
  clearSlot(s, t);
}

// Switching on breaks an existing connection at both ends and leaves just the loop bit. Switching
// off clears that bit alone and keeps whatever else the cell holds.
void Yq32E1Model::toggleLoop(int s, int t) {
  Yq32Cell& c = map.cell(s, t);
  if (c[0] & 0x8000) {
    c[0] &= 0x7FFF;
    return;
  }
  clearPartner(s, t);
  clearCell(s, t);
  map.cell(s, t)[0] = 0x8000;
}

void Yq32E1Model::toggleReserve(int s, int t) {
  Yq32Cell& c = map.cell(s, t);
  if (c[0] & 0x0100) {
    c[0] &= std::uint16_t(~0x0100);
    return;
  }
  // Partner first, then the cell, for the link is read from the cell. Unlike the loop, the reserve
  // also removes a phone set.
  clearPartner(s, t);
  clearCell(s, t);
  clearSlot(s, t);
  map.cell(s, t)[0] = 0x0100;
}

void Yq32E1Model::toggleVsk(int s, int t) {
  clearPartner(s, t);
  // Read before clearCell, which zeroes vsk for timeslot 16. Read afterwards it would be false
  // there, and a second click would set the timeslot again instead of releasing it.
  const bool was = stream(s).vsk == t;
  clearCell(s, t);
  // A stream has one ВСК timeslot, so choosing another one replaces the former.
  stream(s).vsk = was ? 0 : std::uint8_t(t);
}

void Yq32E1Model::toggleDs(int s, int t) {
  clearPartner(s, t);
  clearCell(s, t);
  // clearCell leaves dsMask alone, so the old state of the bit is still there to be flipped.
  stream(s).dsMask ^= 1u << t;
}

// Joins two timeslots so that each names the other as its single source. All refusals come before
// the first change, so a false result leaves both ends and their former partners as they were.
bool Yq32E1Model::connect(int s1, int t1, int s2, int t2) {
  if (!validStream(s1) || !validStream(s2) || t1 < 1 || t2 < 1 || t1 >= kE1Slots || t2 >= kE1Slots) return false;
  if (s1 == s2 && t1 == t2) return false;
  if (!connectable(s1, t1) || !connectable(s2, t2)) return false;
  clearPartner(s1, t1);
  clearCell(s1, t1);
  clearPartner(s2, t2);
  clearCell(s2, t2);
  // 0x0010 is a source count of one in bits 4 to 7, the form that partner() and cellText look for.
  // Both directions must be written, or clearing one end would not free the other.
  map.cell(s1, t1)[0] = 0x0010;
  map.cell(s1, t1)[1] = sourceWord(s2, t2);
  map.cell(s2, t2)[0] = 0x0010;
  map.cell(s2, t2)[1] = sourceWord(s1, t1);
  return true;
}

void Yq32E1Model::drop(int sSrc, int from, int to, int sDst, int at) {
  // Runs until the source range or the target stream ends: timeslots 1 to 10 dropped at 28 connect
  // 1 to 4 with 28 to 31. A pair that connect refuses is left out and the rest go on.
  for (int t = from, d = at; t <= to && d < kE1Slots; ++t, ++d) connect(sSrc, t, sDst, d);
  // The pairing of both streams ends even when no timeslot could be connected.
  dissolvePairing(sDst);
  dissolvePairing(sSrc);
}

bool Yq32E1Model::setPhone(int s, int t, const dispatch::engine::DsPhoneRecord& edited) {
  Yq32PhoneSlot& sl = slot(s, t);
  // The limit holds for new sets only; an existing one can still be edited when the table is full.
  if (!sl.used && phoneCount >= kMaxPhoneSets) return false;
  // Kept because the old record is overwritten below, while its E1 timeslot still has to be
  // released.
  const dispatch::engine::DsPhoneRecord old = sl.rec;
  const bool hadOld = sl.used;
  if (!sl.used) {
    // A new set takes the timeslot over, so any connection, conference membership or ДС bit there
    // goes first.
    disableChannel(s, t);
    ++phoneCount;
  }
  // The old bit is released before the new one is set. In the other order, an edit that keeps the
  // same E1 timeslot would end with its bit cleared.
  if (hadOld && old.overE1() && validStream(old.e1Stream()) && validSlot(old.e1Timeslot()))
    stream(old.e1Stream()).phoneMask &= ~(1u << old.e1Timeslot());
  sl.used = true;
  sl.rec = edited;
  // The record is stamped with the place it is stored at, whatever the edited copy held, because
  // decode finds the slot from the record itself.
  sl.rec.bytes[0] = std::uint8_t(s);
  sl.rec.bytes[1] = std::uint8_t(t);
  if (edited.overE1() && validStream(edited.e1Stream()) && validSlot(edited.e1Timeslot()))
    stream(edited.e1Stream()).phoneMask |= 1u << edited.e1Timeslot();
  return true;
}

// Bit t of the result stands for timeslot t, and 0 is left out. A zero word 0 rules out sources,
// loop and reserve in one test; ДС, ВСК and phone sets are kept elsewhere and need their own.
std::uint32_t Yq32E1Model::freeForPhone(int s) const {
  std::uint32_t free = 0;
  for (int t = 1; t < kE1Slots; ++t)
    if (map.cell(s, t)[0] == 0 && !ds(s, t) && !slot(s, t).used && stream(s).vsk != t) free |= 1u << t;
  return free;
}

// Clears the pairing fields at both ends but leaves the cells, so the timeslots stay connected one
// to one.
void Yq32E1Model::dissolvePairing(int s) {
  Yq32Stream& st = stream(s);
  // The partner read first: a stream a file pairs with itself clears its own field on the way.
  if (const int p = st.paired; validStream(p)) {
    stream(p).paired = 0;
    stream(p).pairMode = 0;
  }
  st.paired = 0;
  st.pairMode = 0;
}

// Connects timeslots 1 to 31 of both streams one to one and marks them as each other's partner.
// Former partners are released first, or a third stream would go on naming s or k. Mode 1 is the
// unstructured stream, 0 the bypass of the switch.
void Yq32E1Model::pairStreams(int s, int k, std::uint8_t mode) {
  if (!validStream(s) || !validStream(k) || s == k) return;
  if (const int p = stream(k).paired; validStream(p)) {
    stream(p).paired = 0;
    stream(p).pairMode = 0;
  }
  dissolvePairing(s);
  for (int t = 1; t < kE1Slots; ++t) {
    // Each timeslot is freed on both sides before it is written, so conferences, phone sets and
    // older connections leave no trace. The cells are then set directly, without the connectable()
    // test that connect makes.
    disableChannel(s, t);
    disableChannel(k, t);
    map.cell(s, t)[0] = 0x0010;
    map.cell(s, t)[1] = sourceWord(k, t);
    map.cell(k, t)[0] = 0x0010;
    map.cell(k, t)[1] = sourceWord(s, t);
  }
  // A paired stream has no sync source of its own; headerHint shows the pairing in place of it.
  stream(s).sync = stream(k).sync = 0;
  stream(s).paired = std::uint8_t(k);
  stream(k).paired = std::uint8_t(s);
  stream(s).pairMode = stream(k).pairMode = mode & 1;
}

void Yq32E1Model::unstructuredOff(int s) { dissolvePairing(s); }

// Ends the pairing at both ends but does not touch pairMode, which is 0 for the bypass anyway. The
// cells stay connected.
void Yq32E1Model::bypassOff(int s) {
  Yq32Stream& st = stream(s);
  if (validStream(st.paired)) stream(st.paired).paired = 0;
  st.paired = 0;
}

// Empties cells, options, masks and phone sets but keeps the stream and timeslot labels. A false
// ami means that the streams start with HDB3.
void Yq32E1Model::newConfiguration() {
  for (auto& row : map.cells) row = {};
  for (auto& row : map.options) row = {};
  for (auto& st : streams) {
    st.dsMask = st.phoneMask = 0;
    st.sync = st.paired = st.vsk = 0;
    st.loop = st.crcIn = st.crcOut = st.ami = false;
  }
  for (auto& row : phoneSlots) row = {};
  phoneCount = 0;
}

void Yq32E1Model::setStreamLabel(int s, const std::string& utf8) { setField(stream(s).label, utf8); }
void Yq32E1Model::setSlotLabel(int s, int t, const std::string& utf8) {
  setField(stream(s).slotLabels[std::size_t(t)], utf8);
}
std::string Yq32E1Model::streamLabel(int s) const { return fieldText(stream(s).label); }
std::string Yq32E1Model::slotLabel(int s, int t) const { return fieldText(stream(s).slotLabels[std::size_t(t)]); }

std::string Yq32E1Model::cellHint(int s, int t) const {
  return fmt("%dЕ1  %dКИ\n", s, t) + "[" + slotLabel(s, t) + "]";
}

std::string Yq32E1Model::headerHint(int s) const {
  const Yq32Stream& st = stream(s);
  std::string h = fmt("__________ %2d E1 __________\n", s);
  h += "[" + streamLabel(s) + "]\n";
  h += "--------------------------\n";
  h += st.loop ? "Шлейф: вкл\n" : "Шлейф: выкл\n";
  h += st.crcIn ? "CRC4 прием:     вкл\n" : "CRC4 прием:     выкл\n";
  h += st.crcOut ? "CRC4 передача:     вкл\n" : "CRC4 передача:     выкл\n";
  h += st.ami ? "Код:       AMI\n" : "Код:       HDB3\n";
  // Synchronisation is shown only for an unpaired stream, where 0 means the internal source.
  if (st.paired)
    h += st.pairMode ? "Неструктурированный поток" : "Поток передается в обход коммутатора";
  else
    h += st.sync ? fmt("Синхр.: %dE1\n", st.sync) : std::string("Синхр.: внутр\n");
  if (blocked(s)) h += "--------------------------\nПоток заблокирован";
  return h;
}

// Builds two text tables, stream settings and the cross-connect, wholly in Windows-1251. The
// literals are UTF-8 and go through c(); the name is already converted and is added as it is.
std::string Yq32E1Model::exportTables(const std::string& nameCp1251, const std::array<std::uint8_t, 4>& a) const {
  auto c = [](const char* utf8) { return common::utf8ToCp1251(utf8); };
  std::string o;
  o += c("ЯЧ-32[") + nameCp1251 + c("], адрес: [") + fmt("%u.%u.%u.%u", a[0], a[1], a[2], a[3]) + "]\n\n";
  // The width is 8 characters for the head column and 20 columns of 7, so 148. The second table
  // has a head column of 4 and comes to 144.
  o += c("Таблица конфигурации потоков Е1:\n") + std::string(148, '-') + "\n";
  o += padLeft("", 7) + "|";
  for (int s = 1; s <= kE1Streams; ++s) o += padLeft(fmt("%d E1", s), 6) + "|";
  o += "\n-------+";
  for (int s = 0; s < kE1Streams; ++s) o += "------+";
  o += "\n";
  // The helper writes no line end, so each head after the first begins with one. The predicate
  // also gets the stream number, which blocked() needs.
  auto row = [&](const char* head, auto on, const char* yes, const char* no) {
    o += c(head);
    for (int s = 1; s <= kE1Streams; ++s) o += c(on(stream(s), s) ? yes : no);
  };
  row(" Шлейф |", [](const Yq32Stream& st, int) { return st.loop; }, " вкл  |", "      |");
  row("\n CRC4 I|", [](const Yq32Stream& st, int) { return st.crcIn; }, " вкл  |", "      |");
  row("\n CRC4 O|", [](const Yq32Stream& st, int) { return st.crcOut; }, " вкл  |", "      |");
  row("\n Код   |", [](const Yq32Stream& st, int) { return st.ami; }, " AMI  |", " HDB3 |");
  o += c("\n Синхр.|");
  for (int s = 1; s <= kE1Streams; ++s)
    o += stream(s).sync ? c(fmt(" %-2dЕ1 |", stream(s).sync).c_str()) : c(" внутр|");
  row("\n Блок. |", [this](const Yq32Stream&, int s) { return blocked(s); }, " вкл  |", "      |");
  o += "\n" + std::string(148, '-') + "\n";
  o += c("\nТаблица коммутации потоков Е1:\n") + std::string(144, '-') + "\n";
  o += padLeft("", 3) + "|";
  for (int s = 1; s <= kE1Streams; ++s) o += padLeft(fmt("%d E1", s), 6) + "|";
  o += "\n---+";
  for (int s = 0; s < kE1Streams; ++s) o += "------+";
  o += "\n";
  for (int t = 0; t < kE1Slots; ++t) {
    o += padLeft(std::to_string(t), 3) + "|";
    // Converted before padding, since padLeft counts bytes and a Cyrillic letter takes two in
    // UTF-8. The other way round, such columns would come out too narrow.
    for (int s = 1; s <= kE1Streams; ++s) o += padLeft(c(cellText(s, t).c_str()), 6) + "|";
    o += "\n";
  }
  o += std::string(144, '-') + "\n";
  return o;
}

}  // namespace devices::yq32
