// The live state of the DSL unit as its state window polls and shows it: the replies 4/1 (one pair's state,
// kept per channel 0..3) and 4/2 (the two E1 streams), the poll step that picks the next request by line
// presence, locks and streams, and the texts of one pair and one stream.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace devices::yw {

inline constexpr std::size_t kYwPairStateSize = 40, kYwE1StateSize = 44, kYwE1StreamSize = 22;

struct YwDslStateData {
  std::array<std::array<std::uint8_t, kYwPairStateSize>, 4> pairs{};  // by channel: pair A is 3, pair B is 0
  std::array<std::uint8_t, kYwE1StateSize> e1{};
  bool e1Received = false;
  std::uint8_t unitMode = 0;  // bit 0 LT, bit 1 line A on, bit 2 line B on, bit 3 Ethernet, bits 4-7 streams
};
// Takes one reply; false when it is not a state reply or is too short. A pair reply for a channel above 3 is
// dropped; below hardware 4.00 the byte after the pair state is the unit mode byte.
bool YwDslStateTake(YwDslStateData& d, std::span<const std::uint8_t> reply, std::uint16_t hardware);

// The line flags the poll and the view work from.
struct YwDslLineFlags {
  std::uint16_t a = 0, b = 0;  // bit 5 locked, bits 0-3 streams, bit 4 Ethernet
};
// Below hardware 4.00 from the unit record (line A at bytes 1-2, line B at 4-5), from 4.00 from the mode byte.
YwDslLineFlags YwDslStateFlags(std::span<const std::uint8_t> record, std::uint8_t unitMode, std::uint16_t hardware);

// The line flags the view shows: below hardware 4.00 each line's own flags from the unit record (its own
// streams), from 4.00 those of the mode byte as the poll takes them (a rack's slot window has no unit record).
YwDslLineFlags YwDslViewFlags(std::span<const std::uint8_t> record, std::uint8_t unitMode, std::uint16_t hardware);

// One poll step: the request to send (empty: nothing, redraw) and the next value of the shared step counter.
// `presence`: bit 1 line A, bit 0 line B, bit 3 E1 of pair A, bit 2 E1 of pair B.
std::vector<std::uint8_t> YwDslPollStep(int& step, const YwDslLineFlags& f, std::uint8_t presence);

// One pair's texts.
struct YwPairTexts {
  std::string state, rate, margin, attenuation, es, ses, bbe, uas, as, status;
  std::string esr, esrPow, sesr, sesrPow, bber, bberPow;
};
YwPairTexts YwPairView(std::span<const std::uint8_t, kYwPairStateSize> s, bool locked);

// One stream's texts (record 0 pair A, 1 pair B); `shown` false empties them and disables the alarms.
struct YwStreamTexts {
  std::string code, crcIn, crcOut, es, ses, bbe, fas, cv, uas, as;
  std::string esr, esrPow, sesr, sesrPow, bber, bberPow;
  std::array<bool, 5> alarms{};  // generated AIS, AIS, RA, LOS, LOF
};
YwStreamTexts YwStreamView(std::span<const std::uint8_t, kYwE1StateSize> e1, int stream, bool shown);

// How many E1 streams (bits 0-3) a line carries: 0, 1 or 2 for more than one.
int YwStreamsCarried(std::uint16_t flags);

}  // namespace devices::yw
