// Telephone sets on the channel block's cells.
#include "devices/channel_block/yw_phone_set.h"

#include <algorithm>

namespace devices::yw {

namespace {
// Edits one telephone set on a cell numbered port * 32 + cell. YwPhoneChoices works out which
// cells may serve as loudspeaker or direct-call channel, and YwEditPhone hands these with the
// current record to the editor, then carries an accepted record into the mapper flags and the
// stored set. Software below 0x0110 keeps the set in the wire bytes of its cell; later software
// keeps it in a counted table reached through the mapper.
constexpr std::array<std::uint8_t, 20> kPhoneSetCells = {32, 32, 1, 1, 1, 32, 32, 1, 1, 0, 0, 0, 2, 1, 2, 1, 1, 0, 2, 0};
bool phoneSetE1Kind(unsigned k) { return k == 0 || k == 1 || k == 5 || k == 6; }
}  // namespace

unsigned YwPhoneCells(unsigned kind) { return kind < kPhoneSetCells.size() ? kPhoneSetCells[kind] : 0; }

std::vector<YwPhoneChoice> YwPhoneChoices(const YwConfigSet& cfg, YwMapper& m, std::uint8_t edited) {
  std::vector<YwPhoneChoice> out;
  for (unsigned port = 0; port < 8; ++port) {
    const unsigned kind = m.portKind(port);
    // Kinds 7, 8 and 18 have cells in the table but are still left out here.
    if (!(kind <= 6 || (kind >= 12 && kind <= 16))) continue;
    YwPhoneChoice c;
    c.port = std::uint8_t(port);
    c.name = YwPortName(cfg, m.software(), port);
    for (unsigned n = 0; n < YwPhoneCells(kind); ++n) {
      const std::uint8_t a = std::uint8_t(port * 32 + n);
      const std::uint8_t* e = m.entry(a);
      const unsigned ts = m.timeslotOf(a);
      // 0x9F covers the flags of byte 7 that make a cell taken. On the 32-cell kinds timeslots 0
      // and 16 are not offered.
      const bool free = !(e[7] & 0x9F) && !(e[5] & cell::kConnected) && !(phoneSetE1Kind(kind) && (ts == 0 || ts == 16)) &&
                        a != edited;
      // A cell already flagged for the role stays on offer, so an existing choice can be kept.
      if (free || (e[7] & cell::kLoudspeaker)) c.loudspeakerMask |= 1u << n;
      if (free || (e[7] & cell::kDirectCall)) c.directCallMask |= 1u << n;
    }
    out.push_back(std::move(c));
  }
  return out;
}

YwPhoneEditResult YwEditPhone(YwConfigSet& cfg, YwMapper& m, unsigned port, unsigned c, PhoneSetEditor& editor) {
  if (!editor.available()) return YwPhoneEditResult::Unavailable;
  if (port > 7 || c > 31) return YwPhoneEditResult::NotFound;
  const std::uint8_t a = std::uint8_t(port * 32 + c);
  const std::uint16_t sw = m.software();
  const std::uint16_t mode = sw >= 0x0111 ? 0xFFFF : 0;
  const bool wasPhone = m.entry(a)[7] & cell::kPhone;
  YwPhoneRecord rec{};
  std::size_t index = 0;
  std::uint8_t* wire = &cfg.phoneWire[std::size_t(a) * kYwPhoneWireSize];
  if (sw < 0x0110) {
    wire[0] = std::uint8_t(port);
    wire[1] = std::uint8_t(c);
    rec = editor.fromWire(wire);
  } else if (wasPhone) {
    const auto i = m.findPhone(port, c);
    if (!i) return YwPhoneEditResult::NotFound;
    index = *i;
    std::copy_n(m.phone(index), kYwPhoneEntrySize, rec.begin());
  } else {
    // The new index equals the count, so at most 124, and index + 1 still fits the count byte. The
    // count itself rises only after the edit is accepted.
    if (m.phoneCount() >= kYwMaxPhonesAdded) return YwPhoneEditResult::Full;
    index = m.phoneCount();
    std::copy_n(m.phone(index), kYwPhoneEntrySize, rec.begin());
    rec[0] = std::uint8_t(port);
    rec[1] = std::uint8_t(c);
  }
  // Taken before the editor changes the record, as the old channels can't be found from it
  // afterwards.
  const auto oldSpeaker = sw >= 0x0110 && wasPhone ? m.loudspeakerOf(rec.data()) : std::nullopt;
  const auto oldDirect = sw >= 0x0110 && wasPhone ? m.directCallOf(rec.data()) : std::nullopt;
  if (!editor.edit(rec, mode, YwPhoneChoices(cfg, m, a))) return YwPhoneEditResult::Cancelled;
  // A loudspeaker channel outside the eight ports is refused before anything changes.
  if (sw >= 0x0110 && (rec[2] & 0x40) && (rec[21] > 7 || rec[22] > 31)) return YwPhoneEditResult::BadChannel;
  // Written again after the editor, so the set stays on its own cell whatever the editor put
  // there.
  rec[0] = std::uint8_t(port);
  rec[1] = std::uint8_t(c);
  if (!wasPhone) m.disconnect(a);
  m.entry(a)[7] |= cell::kPhone;
  m.entry(a)[5] = 0;
  if (sw >= 0x0110) {
    if (!wasPhone) cfg.phoneTable[0] = std::uint8_t(index + 1);
    std::copy(rec.begin(), rec.end(), m.phone(index));
    // The old channels are released before the new ones are flagged. In the reverse order a
    // channel kept unchanged would lose its flag.
    if (oldSpeaker) m.entry(*oldSpeaker)[7] &= std::uint8_t(~cell::kLoudspeaker);
    if (oldDirect) m.entry(*oldDirect)[7] &= std::uint8_t(~cell::kDirectCall);
    if (const auto s = m.loudspeakerOf(rec.data())) m.entry(*s)[7] = cell::kLoudspeaker;
    if (const auto d = m.directCallOf(rec.data())) m.entry(*d)[7] = cell::kDirectCall;
  } else {
    editor.toWire(rec, wire);
  }
  return YwPhoneEditResult::Done;
}

}  // namespace devices::yw
