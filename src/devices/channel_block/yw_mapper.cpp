// The channel block's cross-connect operations.
#include "devices/channel_block/yw_mapper.h"

#include <algorithm>
#include <cstring>

namespace devices::yw {

namespace {
// Edits the cross-connect map directly in the configuration image, so there is no separate copy to
// write back. Changing a cell starts with disconnect(), which undoes the cell's former use on the
// other side, and the calling operation then writes the new use. The conference table m_conf is
// derived from the entries: buildConferences() has to run after the image is loaded or replaced,
// before conference cells are edited. Edits mark the ports they touch for takeChangedPorts().
constexpr std::uint16_t kMapperSw103 = 0x0103, kSw110 = 0x0110, kHw400 = 0x0400;
bool e1Kind(unsigned k) { return k == kYwPortE1B || k == kYwPortE1A || k == kYwPortDslPairA || k == kYwPortDslPairB; }
}  // namespace

bool YwSerialPortKind(unsigned kind) {
  return kind == kYwPortSerialQ41 || kind == kYwPortSerialQ52 || kind == kYwPortSerialQ73;
}

YwGridSize YwPortGrid(unsigned kind, unsigned port, std::uint16_t sw, std::uint16_t hw) {
  // Below software 0x0103 the port kind is ignored: ports 0 and 1 have the full grid and the
  // others a single cell.
  if (sw < kMapperSw103) return port <= 1 ? YwGridSize{8, 4} : YwGridSize{1, 1};
  switch (kind) {
    case 0: case 1: case 5: case 6: return {8, 4};
    case 2: case 3: case 4: case 7: case 8: case 13: case 15: case 16: case 17: return {1, 1};
    case 9: case 18: return hw < kHw400 ? YwGridSize{1, 1} : YwGridSize{2, 1};
    case 12: case 14: return {2, 1};
    case 19: return {2, 2};
    default: return {8, 4};
  }
}

// Tells whether the user may assign the cell. Old software only bars timeslots 0 and 16 on ports 0
// and 1; newer software bars them on the E1 and DSL pair kinds and also looks at the use flags.
bool YwMapper::assignable(std::uint8_t a) const {
  const unsigned ts = YwTimeslotOf(m_cfg, a), port = a >> 5;
  if (m_sw < kMapperSw103) return (ts != 0 && ts != 16) || port > 1;
  if ((ts == 0 || ts == 16) && e1Kind(portKind(port))) return false;
  // 0x92 is kFixed, kDirectCall and kLoudspeaker together. Conference, reserved and phone cells
  // stay assignable, because disconnect() can clear those uses.
  return !(entry(a)[7] & 0x92);
}

// Members take the slots in address order, so a slot chosen in joinConference() may differ after a
// rebuild. A sixth cell naming the same conference finds no slot and is left out of the table.
void YwMapper::buildConferences() {
  m_conf = {};
  for (unsigned a = 0; a < 256; ++a) {
    const std::uint8_t* e = entry(std::uint8_t(a));
    if (!(e[7] & cell::kConference)) continue;
    auto& c = m_conf[e[6]];
    for (int k = 0; k < 5; ++k)
      if (!(c.mask >> k & 1)) {
        c.mask |= std::uint8_t(1u << k);
        c.members[std::size_t(k)] = std::uint8_t(a);
        break;
      }
  }
}

std::uint16_t YwMapper::firstFreeConference() const {
  for (std::uint16_t n = 0; n < 256; ++n)
    if (!m_conf[n].inUse()) return n;
  // This value is above 255, so the conference methods that take a number ignore it.
  return kYwNoFreeConference;
}

// Ends the one use found first, in the order fixed, conference, reserved, phone, plain connection.
// A fixed cell is left unchanged, so callers test kFixed again before writing their own bytes.
void YwMapper::disconnect(std::uint8_t a) {
  std::uint8_t* e = entry(a);
  if (e[7] & cell::kFixed) return;
  if (e[7] & cell::kConference) {
    auto& c = m_conf[e[6]];
    for (int k = 0; k < 5; ++k) {
      if (!(c.mask >> k & 1)) continue;
      const std::uint8_t m = c.members[std::size_t(k)];
      if (m == a) {
        c.mask &= std::uint8_t(~(1u << k));
        continue;
      }
      std::uint8_t* me = entry(m);
      // In a conference entry, bytes 0-4 hold addresses and bits 0-4 of byte 5 say which are
      // valid. Clearing the bit is enough to make member m stop using a.
      for (int j = 0; j < 5; ++j)
        if ((me[5] >> j & 1) && me[j] == a) me[5] &= std::uint8_t(~(1u << j));
      touched(m);
    }
    // Drops the valid bits and the digital bit but keeps the two kCarried bits.
    e[5] &= cell::kCarried;
    e[7] &= std::uint8_t(~cell::kConference);
    timeslot(a) &= 0x1F;
    touched(a);
    return;
  }
  if (e[7] & cell::kReserved) {
    e[7] &= std::uint8_t(~cell::kReserved);
    touched(a);
    return;
  }
  if (e[7] & cell::kPhone) {
    if (m_sw >= kSw110) {
      // Searches afresh on each pass because deletePhone() shifts the table; each pass removes one
      // entry, so the loop ends. The loudspeaker and direct-call flags are cleared first, while p
      // still points at this entry.
      while (auto i = findPhone(a >> 5, a & 31)) {
        const std::uint8_t* p = phone(*i);
        if (auto l = loudspeakerOf(p)) {
          entry(*l)[7] &= std::uint8_t(~cell::kLoudspeaker);
          touched(*l);
        }
        if (auto d = directCallOf(p)) {
          entry(*d)[7] &= std::uint8_t(~cell::kDirectCall);
          touched(*d);
        }
        deletePhone(*i);
      }
    }
    e[7] &= std::uint8_t(~cell::kPhone);
    touched(a);
    return;
  }
  if (e[5] & cell::kConnected) {
    // Only the partner's byte 5 is cleared. The cell's own byte is left to the caller, which
    // rewrites it for the new use. For a loop, the partner is the cell itself.
    entry(e[0])[5] &= cell::kCarried;
    touched(e[0]);
  }
}

// In a two-column serial grid, both cells of a row must lead to the same port. The neighbor
// differs only in the lowest bit: cell 4 pairs with 5, and 5 with 4.
bool YwMapper::rowConflict(std::uint8_t t, unsigned otherPort) const {
  const unsigned port = t >> 5;
  if (!YwSerialPortKind(portKind(port))) return false;
  const YwGridSize g = grid(port);
  if (g.columns != 2) return false;
  const unsigned i = t & 31u, other = (i / 2) * 2 + (1 - i % 2);
  const std::uint8_t* o = entry(std::uint8_t(port * 32 + other));
  return (o[5] & cell::kConnected) && (o[0] >> 5) != otherPort;
}

bool YwMapper::connect(std::uint8_t s, std::uint8_t t, std::string* warning) {
  // Both directions are checked before anything is disconnected, so a refused drag leaves the map
  // as it was.
  if (rowConflict(t, s >> 5) || rowConflict(s, t >> 5)) {
    if (warning) *warning = "КИ могут быть назначены только в один поток Е1";
    return false;
  }
  disconnect(s);
  disconnect(t);
  const bool digital = YwSerialPortKind(portKind(s >> 5)) || YwSerialPortKind(portKind(t >> 5));
  std::uint8_t* es = entry(s);
  std::uint8_t* et = entry(t);
  es[0] = t;
  es[5] |= cell::kConnected;
  et[0] = s;
  et[5] |= cell::kConnected;
  // Both ends get the same digital bit: set if either port is serial, otherwise cleared, so no
  // setting survives from an earlier use.
  for (std::uint8_t* e : {es, et}) e[5] = std::uint8_t(digital ? e[5] | cell::kDigital : e[5] & ~cell::kDigital);
  touched(s);
  touched(t);
  return true;
}

void YwMapper::release(std::uint8_t a) {
  disconnect(a);
  // disconnect() returns silently on a fixed cell, so without this test the lines below would wipe
  // it.
  if (entry(a)[7] & cell::kFixed) return;
  entry(a)[5] = 0;
  entry(a)[7] = 0;
  touched(a);
}

void YwMapper::loop(std::uint8_t a) {
  disconnect(a);
  if (entry(a)[7] & cell::kFixed) return;
  std::uint8_t* e = entry(a);
  e[7] = 0;
  // Being its own partner keeps a loop valid for YwMapperSymmetric().
  e[0] = a;
  e[5] = 1;
  touched(a);
}

void YwMapper::reserve(std::uint8_t a) {
  disconnect(a);
  if (entry(a)[7] & cell::kFixed) return;
  entry(a)[7] |= cell::kReserved;
  entry(a)[5] = 0;
  touched(a);
}

void YwMapper::joinConference(std::uint16_t n, int k, std::uint8_t a, bool digitalSumOn) {
  if (n > 255 || k < 0 || k > 4) return;
  // Runs before the slot is examined: if a already sits in slot k, its mask bit is cleared here
  // and it is not treated as a displaced member.
  disconnect(a);
  auto& c = m_conf[n];
  if (c.mask >> k & 1) {
    std::uint8_t* old = entry(c.members[std::size_t(k)]);
    old[7] &= std::uint8_t(~cell::kConference);
    old[5] &= cell::kCarried;
    touched(c.members[std::size_t(k)]);
  }
  std::uint8_t* e = entry(a);
  e[7] |= cell::kConference;
  e[6] = std::uint8_t(n);
  e[5] &= cell::kCarried;
  c.members[std::size_t(k)] = a;
  c.mask |= std::uint8_t(1u << k);
  // A serial member forces digital transfer on the whole conference. The call comes after the mask
  // is updated, so it reaches the new member too.
  if (YwSerialPortKind(portKind(a >> 5))) setDigitalSum(n, true);
  else if (digitalSumOn) e[5] |= cell::kDigital;
  touched(a);
}

bool YwMapper::digitalSum(std::uint16_t n) const {
  if (n > 255) return false;
  const auto& c = m_conf[n];
  // One member with the digital bit is enough; an empty conference gives false.
  for (int k = 0; k < 5; ++k)
    if ((c.mask >> k & 1) && (entry(c.members[std::size_t(k)])[5] & cell::kDigital)) return true;
  return false;
}

void YwMapper::setDigitalSum(std::uint16_t n, bool on) {
  if (n > 255) return;
  const auto& c = m_conf[n];
  for (int k = 0; k < 5; ++k) {
    if (!(c.mask >> k & 1)) continue;
    std::uint8_t* e = entry(c.members[std::size_t(k)]);
    e[5] = std::uint8_t(on ? e[5] | cell::kDigital : e[5] & ~cell::kDigital);
    touched(c.members[std::size_t(k)]);
  }
}

std::optional<std::size_t> YwMapper::findPhone(unsigned port, unsigned cellIndex) const {
  for (std::size_t i = 0; i < phoneCount(); ++i) {
    const std::uint8_t* p = &m_cfg.phoneTable[5 + i * kYwPhoneEntrySize];
    if (p[0] == port && p[1] == cellIndex) return i;
  }
  return std::nullopt;
}

// Closes the gap and zeroes the rest of the table. With 4 entries and i = 1, entries 2 and 3 move
// to 1 and 2, and the count becomes 3. Indexes and entry pointers from i onward no longer mean the
// same phone.
void YwMapper::deletePhone(std::size_t i) {
  const std::size_t n = phoneCount();
  if (i >= n) return;
  std::uint8_t* base = &m_cfg.phoneTable[5];
  std::memmove(base + i * kYwPhoneEntrySize, base + (i + 1) * kYwPhoneEntrySize, (n - i - 1) * kYwPhoneEntrySize);
  std::memset(base + (n - 1) * kYwPhoneEntrySize, 0, (kYwPhoneTableEntries - (n - 1)) * kYwPhoneEntrySize);
  m_cfg.phoneTable[0] = std::uint8_t(n - 1);
}

std::optional<std::uint8_t> YwMapper::loudspeakerOf(const std::uint8_t* e) const {
  // The address is split into port and cell here, so both are range-checked; port 2, cell 5 gives
  // 69. The direct-call address is one whole byte, and every value of it is a cell.
  if (!(e[2] & 0x40) || e[21] > 7 || e[22] > 31) return std::nullopt;
  return std::uint8_t(e[21] * 32 + e[22]);
}

std::optional<std::uint8_t> YwMapper::directCallOf(const std::uint8_t* e) const {
  if (!(e[2] & 0x04)) return std::nullopt;
  return e[13];
}

// Entries are cleaned before flags, so a removed entry no longer justifies a loudspeaker or
// direct-call flag. Flags are only removed, never added.
void YwMapper::checkPhoneTable() {
  for (std::size_t i = 0; i < phoneCount();) {
    const std::uint8_t port = phone(i)[0], c = phone(i)[1];
    for (std::size_t j = i + 1; j < phoneCount();) {
      // The first entry for a cell wins. The index advances only when nothing was deleted, because
      // the next entry has moved into its place.
      if (phone(j)[0] == port && phone(j)[1] == c) deletePhone(j);
      else ++j;
    }
    if (port > 7 || c > 31 || !(entry(std::uint8_t(port * 32 + c))[7] & cell::kPhone)) deletePhone(i);
    else ++i;
  }
  std::array<bool, 256> speaker{}, direct{};
  for (std::size_t i = 0; i < phoneCount(); ++i) {
    if (auto l = loudspeakerOf(phone(i))) speaker[*l] = true;
    if (auto d = directCallOf(phone(i))) direct[*d] = true;
  }
  for (unsigned a = 0; a < 256; ++a) {
    std::uint8_t* e = entry(std::uint8_t(a));
    if ((e[7] & cell::kLoudspeaker) && !speaker[a]) {
      e[7] &= std::uint8_t(~cell::kLoudspeaker);
      touched(std::uint8_t(a));
    }
    if ((e[7] & cell::kDirectCall) && !direct[a]) {
      e[7] &= std::uint8_t(~cell::kDirectCall);
      touched(std::uint8_t(a));
    }
  }
}

bool YwMapperSymmetric(const YwConfigSet& cfg) {
  for (unsigned a = 0; a < 256; ++a) {
    const std::uint8_t* e = &cfg.image[img::kMapper + a * 8];
    // Cells with a use flag in bits 0-4 are skipped, as their byte 0 need not name a partner;
    // fixed cells are checked.
    if (!(e[5] & cell::kConnected) || (e[7] & 0x1F)) continue;
    const std::uint8_t* p = &cfg.image[img::kMapper + std::size_t(e[0]) * 8];
    if (!(p[5] & cell::kConnected) || p[0] != a) return false;
  }
  return true;
}

}  // namespace devices::yw
