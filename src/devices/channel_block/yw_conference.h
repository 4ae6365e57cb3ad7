// The channel block's conference channels as their two windows show them: the data sources and signalling
// options of one member, the apply that writes them back into the member's mapper and timeslot-table entries,
// and the rows of the conference list. Membership itself (join, leave, digital summing) is the mapper's.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "devices/channel_block/yw_mapper.h"

namespace devices::yw {

inline constexpr std::uint16_t kYwNoSource = 0x8000;

// The source row of one member: the members in use from the left, each with its box shown and ticked when
// the member takes data from it; the three signalling options from its timeslot-table entry.
struct YwConferenceSources {
  std::array<std::uint16_t, 5> cells{kYwNoSource, kYwNoSource, kYwNoSource, kYwNoSource, kYwNoSource};
  std::array<bool, 5> ticked{};
  bool sumControl = false;  // bit 7 "СУВ "a" управляет суммированием"
  bool invertB = false;     // bit 5
  bool invertA = false;     // bit 6
  bool shown(int j) const { return cells[std::size_t(j)] != kYwNoSource; }
};
// Sources of member slot k of conference n; none when the slot is not in use.
std::optional<YwConferenceSources> YwConferenceSourcesOf(YwMapper& m, std::uint16_t n, int k);
// Writes the boxes back into the member: ticked source j sets slot j to its address and its valid bit, unticked
// clears the bit; then the signalling bits.
void YwConferenceApply(YwMapper& m, std::uint8_t member, const YwConferenceSources& s);

struct YwConferenceRow {
  std::uint16_t number = 0;  // shown as number + 1
  std::array<std::optional<std::uint8_t>, 5> members{};
};
std::vector<YwConferenceRow> YwConferenceList(const YwMapper& m);

}  // namespace devices::yw
