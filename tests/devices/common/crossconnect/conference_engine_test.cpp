// The conference engine on both cell sizes: 16 streams of 32-byte cells with 16 members (ЧЮ-51) and
// 20 streams of 16-byte cells with 8 members (ЯЧ-32).
#include <gtest/gtest.h>

#include <vector>

#include "devices/common/crossconnect/conference_engine.h"
#include "support/memory_cell_map.h"

using namespace devices::crossconnect;
using simtest::MemoryMap;

namespace {

// The words are 16 bits wide and count the whole cell, its head word included: 16 words make a
// 32-byte cell.
struct Family {
  const char* name;
  int streams, words, members;
};

class ConferenceEngineTest : public ::testing::TestWithParam<Family> {
 protected:
  // The map must stay declared before the engine, since members are built in declaration order and
  // the engine's constructor takes the map. The tests prepare and inspect cells through this same
  // map.
  MemoryMap map{GetParam().streams, GetParam().words};
  ConferenceEngine eng{map, GetParam().members};
  // Streams are numbered from 1, so the stream count is also the highest valid stream.
  int last() const { return GetParam().streams; }
};

TEST_P(ConferenceEngineTest, JoiningReleasesThePartnerAndRefusesMembersAndReservedSlots) {
  map.connect({2, 5}, {last(), 16});
  map.setVsk(last(), 16);
  const ChannelRef freed = eng.join(3, {2, 5}, true);
  EXPECT_EQ(freed, (ChannelRef{last(), 16}));
  for (std::uint16_t w : map.cell(last(), 16)) EXPECT_EQ(w, 0);
  EXPECT_EQ(map.vsk(last()), 0);  // the partner sat on the signalling timeslot
  // The old connection is overwritten: the low bits of the head word hold conference number 3, and
  // no source word is left behind.
  EXPECT_EQ(map.cell(2, 5)[0], 0x4003);
  EXPECT_EQ(map.cell(2, 5)[1], 0);
  // The table is indexed by number minus one and holds the number itself while the conference has
  // members, 0 when it is free.
  EXPECT_EQ(eng.inUse()[2], 3);

  EXPECT_FALSE(eng.canJoin({2, 5}));  // already a member
  // A bit set in ds() reserves that slot of the stream. The join below must then leave the cell
  // alone, not merely report a refusal.
  map.ds()[4] = 1u << 9;
  EXPECT_FALSE(eng.canJoin({4, 9}));
  EXPECT_FALSE(eng.canJoin({4, 0}));   // TS0
  EXPECT_FALSE(eng.canJoin({last() + 1, 3}));
  EXPECT_TRUE(eng.join(3, {4, 9}, false).empty());
  EXPECT_EQ(eng.conferenceOf({4, 9}), 0);

  // A source outside the board's timeslots is never released.
  map.cell(6, 6)[0] = 0x10;
  map.cell(6, 6)[1] = 0x8001;
  EXPECT_TRUE(eng.join(3, {6, 6}, false).empty());
  EXPECT_EQ(eng.conferenceOf({6, 6}), 3);
}

TEST_P(ConferenceEngineTest, ApplyStoresSourcesSelfAndOptions) {
  eng.join(7, {1, 3}, false);
  eng.join(7, {2, 4}, false);
  eng.join(7, {last(), 31}, false);
  const auto table = eng.listMembers(7);
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table[2], (ChannelRef{last(), 31}));

  // Only its own box: no source words, hears itself.
  eng.apply(table[0], table, {true, false, false}, false, false, false);
  // Hearing oneself is bit 15 of the head word and takes no source word, so 0x8007 is self plus
  // conference 7 with a source count of 0.
  EXPECT_EQ(map.cell(1, 3)[0], 0x8007);
  EXPECT_EQ(eng.sourcesOf(table[0], table).ticked, (std::vector<bool>{true, false, false}));

  eng.apply(table[0], table, {false, true, true}, true, false, true);
  // Bits 4-7 count the source words that follow: two sources in conference 7 give 0x0027, and bit
  // 15 is cleared because the member's own box is no longer ticked.
  EXPECT_EQ(map.cell(1, 3)[0], 0x0027);
  EXPECT_EQ(map.cell(1, 3)[1], eng.sourceWord({2, 4}));
  EXPECT_EQ(map.cell(1, 3)[2], eng.sourceWord({last(), 31}));
  EXPECT_EQ(map.option(1, 3), 5);
  const MemberSources s = eng.sourcesOf(table[0], table);
  EXPECT_EQ(s.ticked, (std::vector<bool>{false, true, true}));
  EXPECT_TRUE(s.sum);
  EXPECT_FALSE(s.invA);
  EXPECT_TRUE(s.invB);

  // A full conference: every other member fits the cell.
  std::vector<ChannelRef> full;
  // Slots start at 1 because slot 0 can't join a conference.
  for (int k = 0; k < GetParam().members; ++k) {
    eng.join(9, {5, k + 1}, false);
    full.push_back({5, k + 1});
  }
  eng.apply(full[0], full, std::vector<bool>(full.size(), true), false, false, false);
  // Self goes into bit 15, so N members need N-1 source words plus the head word, exactly the cell
  // size: 15 + 1 = 16 words, or 7 + 1 = 8. The count of 15 is also the most its four bits can
  // hold.
  EXPECT_EQ((map.cell(5, 1)[0] >> 4) & 15, GetParam().members - 1);
  EXPECT_EQ(map.cell(5, 1)[0] & 0x8000, 0x8000);
}

TEST_P(ConferenceEngineTest, SummingReachesUnlistedMembersAndListingStopsAtN) {
  const int n = GetParam().members + 2;
  // Two members more than the listing can show. The arithmetic spreads them over distinct slots
  // and avoids slot 0: k = 9 gives 1/10 and k = 10 gives 2/1.
  for (int k = 1; k <= n; ++k) eng.join(4, {1 + k / 10, k % 10 + 1}, false);
  EXPECT_EQ(eng.listMembers(4).size(), std::size_t(GetParam().members));
  EXPECT_EQ(eng.allMembers(4).size(), std::size_t(n));
  eng.setDigitalSumming(4, true);
  bool dsum = false;
  eng.listMembers(4, &dsum);
  EXPECT_TRUE(dsum);
  // The flag is kept in every member's own cell, so switching only the listed members would leave
  // the two extra ones in the other mode.
  for (const ChannelRef& m : eng.allMembers(4)) EXPECT_TRUE(map.cell(m.stream, m.slot)[0] & kDigitalSum);
  eng.setDigitalSumming(4, false);
  for (const ChannelRef& m : eng.allMembers(4)) EXPECT_FALSE(map.cell(m.stream, m.slot)[0] & kDigitalSum);
}

TEST_P(ConferenceEngineTest, RemovingMembersDropsTheirSourcesAndFreesTheNumber) {
  // Numbers 1 to 4 are occupied first, so the lowest free number depends only on whether
  // conference 5 still exists.
  for (int c = 1; c <= 4; ++c) eng.join(c, {3, c}, false);
  eng.join(5, {1, 1}, false);
  eng.join(5, {2, 2}, false);
  eng.join(5, {3, 9}, false);
  const auto t = eng.listMembers(5);
  eng.apply(t[0], t, {true, true, true}, false, false, false);
  eng.apply(t[1], t, {true, false, true}, false, false, false);
  map.option(2, 2) = 7;
  // True means the conference still has members. Removing the last one returns false, as does
  // naming a slot that belongs to no conference.
  EXPECT_TRUE(eng.removeMember({2, 2}));
  // 1/1 heard 2/2 and 3/9: the last word moves into the gap.
  EXPECT_EQ((map.cell(1, 1)[0] >> 4) & 15, 1);
  // Source words must stay contiguous because readers rely on the count; the vacated last word is
  // zeroed.
  EXPECT_EQ(map.cell(1, 1)[1], eng.sourceWord({3, 9}));
  EXPECT_EQ(map.cell(1, 1)[2], 0);
  EXPECT_EQ(map.option(2, 2), 0);
  EXPECT_TRUE(eng.removeMember({1, 1}));
  EXPECT_EQ(ConferenceEngine::lowestFree(eng.inUse()), 6);  // 3/9 still holds 5
  EXPECT_FALSE(eng.removeMember({3, 9}));
  EXPECT_EQ(eng.inUse()[4], 0);
  EXPECT_EQ(ConferenceEngine::lowestFree(eng.inUse()), 5);
  EXPECT_FALSE(eng.removeMember({7, 7}));  // no member
  ConferenceTable all;
  all.fill(1);
  // Numbers start at 1, which leaves 0 to report that none is free.
  EXPECT_EQ(ConferenceEngine::lowestFree(all), 0);
}

// The names become part of the test names, where GoogleTest accepts only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(BothFamilies, ConferenceEngineTest,
                         ::testing::Values(Family{"qy51", 16, 16, 16}, Family{"yq32", 20, 8, 8}),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
