/*
 * Conference operations carried out directly on the cells of the cross-connect map. A conference
 * has no record of its own: it is the set of cells whose header carries its number, found by
 * scanning every stream and timeslot. Each member's header also holds the count of its source
 * words, which sit packed from word 1, so whatever changes the words must change the count too.
 * Channels join with no sources, apply writes them, and removal takes the channel out of the other
 * members' cells.
 */
#include "devices/common/crossconnect/conference_engine.h"

#include <algorithm>

namespace devices::crossconnect {

namespace {
// Header 0x4023 means conference 3, two sources and digital summing. The field can hold up to 15,
// more than the 7 source words of an 8-word cell, so readers limit it to the cell size.
int sourceCount(std::span<const std::uint16_t> c) { return (c[0] >> 4) & 15; }
void setSourceCount(std::span<std::uint16_t> c, int n) { c[0] = std::uint16_t((c[0] & ~0x00F0) | ((n & 15) << 4)); }
}  // namespace

ChannelRef ConferenceEngine::decodeSource(std::uint16_t w) const {
  if (w & kForeignSource) return {};
  // The stream field is five bits wide for maps over 16 streams and four otherwise. Word 0x0045 is
  // 2 * 32 + 5, so stream 3, timeslot 5. On a 20-stream map a field of 25 gives stream 26, which
  // fails valid() and comes back empty.
  const int streamMask = m_map.streamCount() > 16 ? 31 : 15;
  ChannelRef ch{((w >> 5) & streamMask) + 1, w & 31};
  return valid(ch) ? ch : ChannelRef{};
}

int ConferenceEngine::conferenceOf(ChannelRef ch) { return valid(ch) ? m_map.cell(ch.stream, ch.slot)[0] & 15 : 0; }

std::vector<ChannelRef> ConferenceEngine::allMembers(int c) {
  std::vector<ChannelRef> out;
  // Number 0 marks a cell outside any conference, so letting it through would return all such
  // cells.
  if (c < 1 || c > kConferences) return out;
  for (int s = 1; s <= m_map.streamCount(); ++s)
    for (int t = 0; t < kSlots; ++t)
      if ((m_map.cell(s, t)[0] & 15) == c) out.push_back({s, t});
  return out;
}

std::vector<ChannelRef> ConferenceEngine::listMembers(int c, bool* dsum) {
  std::vector<ChannelRef> all = allMembers(c);
  if (all.size() > std::size_t(m_members)) all.resize(std::size_t(m_members));
  // With no members *dsum is left untouched, so the caller's starting value survives.
  if (dsum)
    for (const ChannelRef& m : all) *dsum = m_map.cell(m.stream, m.slot)[0] & kDigitalSum;
  return all;
}

ConferenceTable ConferenceEngine::inUse() {
  ConferenceTable t{};
  for (int s = 1; s <= m_map.streamCount(); ++s)
    for (int k = 0; k < kSlots; ++k)
      if (const int c = m_map.cell(s, k)[0] & 15) t[std::size_t(c - 1)] = std::uint8_t(c);
  return t;
}

int ConferenceEngine::lowestFree(const ConferenceTable& table) {
  for (int c = 1; c <= kConferences; ++c)
    if (table[std::size_t(c - 1)] == 0) return c;
  return 0;
}

bool ConferenceEngine::canJoin(ChannelRef ch) {
  return valid(ch) && ch.slot >= 1 && conferenceOf(ch) == 0 && !m_map.dsReserved(ch.stream, ch.slot);
}

ChannelRef ConferenceEngine::partnerOf(ChannelRef ch) {
  if (!valid(ch)) return {};
  const auto c = m_map.cell(ch.stream, ch.slot);
  if ((c[0] & 15) || sourceCount(c) != 1) return {};
  const ChannelRef p = decodeSource(c[1]);
  // A channel looped to itself counts as having no partner.
  return p == ch ? ChannelRef{} : p;
}

void ConferenceEngine::clearCell(ChannelRef ch) {
  if (!valid(ch)) return;
  std::ranges::fill(m_map.cell(ch.stream, ch.slot), 0);
  if (ch.slot == 16 && m_map.vsk(ch.stream) == 16) m_map.setVsk(ch.stream, 0);
}

ChannelRef ConferenceEngine::join(int c, ChannelRef ch, bool dsum) {
  if (c < 1 || c > kConferences || !canJoin(ch)) return {};
  // The partner is read from the channel's own source word, so this must come before the cell is
  // cleared.
  const ChannelRef partner = partnerOf(ch);
  if (!partner.empty()) clearCell(partner);
  clearCell(ch);
  m_map.cell(ch.stream, ch.slot)[0] = std::uint16_t(c | (dsum ? kDigitalSum : 0));
  return partner;
}

MemberSources ConferenceEngine::sourcesOf(ChannelRef member, const std::vector<ChannelRef>& table) {
  MemberSources out;
  out.ticked.assign(table.size(), false);
  if (!valid(member)) return out;
  const auto c = m_map.cell(member.stream, member.slot);
  // A count larger than the cell would read past its end, so it is cut to 7 or 15 words.
  const int n = std::min(sourceCount(c), m_map.cellWords() - 1);
  for (int i = 1; i <= n; ++i) {
    const ChannelRef src = decodeSource(c[std::size_t(i)]);
    for (std::size_t j = 0; j < table.size(); ++j)
      if (!src.empty() && table[j] == src) out.ticked[j] = true;
  }
  for (std::size_t j = 0; j < table.size(); ++j)
    if (table[j] == member && (c[0] & kHearsSelf)) out.ticked[j] = true;
  const std::uint8_t opt = m_map.option(member.stream, member.slot);
  out.sum = opt & 4;
  out.invA = opt & 2;
  out.invB = opt & 1;
  return out;
}

void ConferenceEngine::apply(ChannelRef member, const std::vector<ChannelRef>& table, const std::vector<bool>& ticked,
                             bool sum, bool invA, bool invB) {
  if (!valid(member)) return;
  auto c = m_map.cell(member.stream, member.slot);
  // The conference number and the summing bit stay; the self bit and the count are rebuilt from
  // the boxes, and no old source word survives.
  c[0] = std::uint16_t(c[0] & ~(kHearsSelf | 0x00F0));
  std::fill(c.begin() + 1, c.end(), 0);
  int n = 0;
  for (std::size_t j = 0; j < table.size() && j < ticked.size(); ++j) {
    if (!ticked[j] || table[j].empty()) continue;
    if (table[j] == member) c[0] |= kHearsSelf;
    else if (n + 1 < m_map.cellWords()) c[std::size_t(++n)] = sourceWord(table[j]);
  }
  setSourceCount(c, n);
  std::uint8_t& opt = m_map.option(member.stream, member.slot);
  // Bits above the lowest three are kept. Sum and inverted b without inverted a store 5 in those
  // three.
  opt = std::uint8_t((opt & ~7) | (sum ? 4 : 0) | (invA ? 2 : 0) | (invB ? 1 : 0));
}

void ConferenceEngine::setDigitalSumming(int c, bool on) {
  for (const ChannelRef& m : allMembers(c)) {
    auto cell = m_map.cell(m.stream, m.slot);
    cell[0] = std::uint16_t(on ? cell[0] | kDigitalSum : cell[0] & ~kDigitalSum);
  }
}

bool ConferenceEngine::removeMember(ChannelRef m) {
  const int c = conferenceOf(m);
  if (c == 0) return false;
  const std::uint16_t me = sourceWord(m);
  bool others = false;
  for (const ChannelRef& o : allMembers(c)) {
    if (o == m) continue;
    others = true;
    auto cell = m_map.cell(o.stream, o.slot);
    const int n = std::min(sourceCount(cell), m_map.cellWords() - 1);
    for (int i = 1; i <= n; ++i)
      if (cell[std::size_t(i)] == me) {
        // The last source fills the gap to keep the words packed: A, me, C becomes A, C, 0 with
        // count 2. The loop then stops, since n no longer matches the cell.
        cell[std::size_t(i)] = cell[std::size_t(n)];
        cell[std::size_t(n)] = 0;
        setSourceCount(cell, n - 1);
        break;
      }
  }
  std::ranges::fill(m_map.cell(m.stream, m.slot), 0);
  m_map.option(m.stream, m.slot) = 0;
  return others;
}

}  // namespace devices::crossconnect
