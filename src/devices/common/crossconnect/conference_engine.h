// Conference channels over a cross-connect map: up to 15 conferences, each a set of member cells carrying its
// number; every member lists the other members it hears, may hear itself, and all members share the digital
// summing bit. Used by the conference windows of both E1 families; no widget here.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "devices/common/crossconnect/cell_map.h"

namespace devices::crossconnect {

inline constexpr int kConferences = 15;
inline constexpr std::uint16_t kHearsSelf = 0x8000, kDigitalSum = 0x4000, kForeignSource = 0x8000;

// Entry c − 1 holds c while conference c has members, 0 when free.
using ConferenceTable = std::array<std::uint8_t, kConferences>;

// What a member hears, as the source check boxes show it.
struct MemberSources {
  std::vector<bool> ticked;  // one per member table entry
  bool sum = false, invA = false, invB = false;
};

class ConferenceEngine {
 public:
  // `members`: entries of a conference editor (16 for ЧЮ-51, 8 for ЯЧ-32).
  ConferenceEngine(CellMap& map, int members) : m_map(map), m_members(members) {}

  int members() const { return m_members; }
  CellMap& map() { return m_map; }

  int conferenceOf(ChannelRef ch);
  // The members of conference c in stream and timeslot order, at most members(); `dsum` gets the summing
  // bit of the last one listed.
  std::vector<ChannelRef> listMembers(int c, bool* dsum = nullptr);
  // Every member cell of conference c, however many.
  std::vector<ChannelRef> allMembers(int c);
  // The conferences that have members.
  ConferenceTable inUse();
  // The lowest number free in `table`, 0 when all 15 are in use.
  static int lowestFree(const ConferenceTable& table);

  // A channel that may join a conference: a timeslot 1..31, no conference member, not reserved for the
  // dispatcher network.
  bool canJoin(ChannelRef ch);
  // The channel joins conference c: a one-source partner is released (returned, else empty), the cell is
  // cleared and carries c and the summing bit; on TS16 the stream's signalling timeslot is cleared.
  // The new member hears nobody and nobody hears it yet.
  ChannelRef join(int c, ChannelRef ch, bool dsum);

  // The check boxes of `member` over the member table (entries with stream 0 are empty).
  MemberSources sourcesOf(ChannelRef member, const std::vector<ChannelRef>& table);
  // Stores the boxes into `member`'s cell: own box → hears itself, the others become source words (as many
  // as fit the cell); the option bits from sum / invert a / invert b.
  void apply(ChannelRef member, const std::vector<ChannelRef>& table, const std::vector<bool>& ticked, bool sum,
             bool invA, bool invB);
  // The summing bit of every member of conference c.
  void setDigitalSumming(int c, bool on);
  // The member leaves: the other members stop hearing it, its cell and option byte are cleared. Returns
  // whether the conference still has members.
  bool removeMember(ChannelRef m);

  // The one-source partner a channel is connected with (empty when it has none of this board).
  ChannelRef partnerOf(ChannelRef ch);
  // Clears the cell (all words) and, on TS16, the stream's signalling timeslot.
  void clearCell(ChannelRef ch);

  std::uint16_t sourceWord(ChannelRef ch) const { return std::uint16_t(((ch.stream - 1) << 5) | ch.slot); }
  ChannelRef decodeSource(std::uint16_t w) const;

 private:
  bool valid(ChannelRef ch) const {
    return ch.stream >= 1 && ch.stream <= m_map.streamCount() && ch.slot >= 0 && ch.slot < kSlots;
  }
  CellMap& m_map;
  int m_members;
};

}  // namespace devices::crossconnect
