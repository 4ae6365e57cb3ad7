// Conference channels of the channel block.
#include "devices/channel_block/yw_conference.h"

namespace devices::yw {

// Translates between a conference member's mapper entry and the row of source boxes shown for it.
// YwConferenceSourcesOf() packs the used members to the left, so mask 10101 fills boxes 0, 1 and 2
// from slots 0, 2 and 4. YwConferenceApply() writes by box number, not by the member's slot in the
// conference.
std::optional<YwConferenceSources> YwConferenceSourcesOf(YwMapper& m, std::uint16_t n, int k) {
  if (n > 255 || k < 0 || k > 4) return std::nullopt;
  const YwConference& c = m.conferences()[n];
  if (!(c.mask >> k & 1)) return std::nullopt;
  const std::uint8_t member = c.members[std::size_t(k)];
  const std::uint8_t* e = m.entry(member);
  YwConferenceSources s;
  std::size_t j = 0;
  for (int i = 0; i < 5; ++i) {
    if (!(c.mask >> i & 1)) continue;
    const std::uint8_t a = c.members[std::size_t(i)];
    s.cells[j] = a;
    // The address is searched in all valid slots, since a source's slot need not match its box.
    for (int slot = 0; slot < 5; ++slot)
      if ((e[5] >> slot & 1) && e[slot] == a) s.ticked[j] = true;
    ++j;
  }
  const std::uint8_t t = m.timeslot(member);
  s.sumControl = t & 0x80;
  s.invertB = t & 0x20;
  s.invertA = t & 0x40;
  return s;
}

void YwConferenceApply(YwMapper& m, std::uint8_t member, const YwConferenceSources& s) {
  std::uint8_t* e = m.entry(member);
  for (int j = 0; j < 5; ++j) {
    // Without this test the 0x8000 marker would be cut to address 0.
    if (!s.shown(j)) continue;
    if (s.ticked[std::size_t(j)]) {
      e[5] |= std::uint8_t(1u << j);
      e[j] = std::uint8_t(s.cells[std::size_t(j)]);
    } else {
      e[5] &= std::uint8_t(~(1u << j));
    }
  }
  std::uint8_t& t = m.timeslot(member);
  // The low five bits are kept: 0x85 with only invertA set becomes 0x45.
  t = std::uint8_t((t & 0x1F) | (s.sumControl ? 0x80 : 0) | (s.invertB ? 0x20 : 0) | (s.invertA ? 0x40 : 0));
}

std::vector<YwConferenceRow> YwConferenceList(const YwMapper& m) {
  std::vector<YwConferenceRow> rows;
  for (std::uint16_t n = 0; n < 256; ++n) {
    const YwConference& c = m.conferences()[n];
    if (!c.inUse()) continue;
    YwConferenceRow r;
    r.number = n;
    // Members keep their slot position here, so a freed slot stays an empty column.
    for (int k = 0; k < 5; ++k)
      if (c.mask >> k & 1) r.members[std::size_t(k)] = c.members[std::size_t(k)];
    rows.push_back(r);
  }
  return rows;
}

}  // namespace devices::yw
