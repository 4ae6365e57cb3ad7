// The statistics window's pages of the ring terminal (replies 0x10 to 0x14 and 0x62): each reply decoded into
// the texts of its page's labels by their component names, plus the gauge and the reserve grid's cells.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "devices/optical_ring/RingPoll.h"
#include "devices/optical_ring/ring_codec.h"

namespace devices::ring {

struct RingStatsUpdate {
  std::vector<std::pair<std::string, std::string>> labels;  // component name, text
  bool showLabels = false;                                   // 0x10, 0x11, 0x12, 0x14 make them visible
  std::vector<std::pair<std::string, bool>> visibility;      // component name, visible
  std::optional<int> gauge;                                  // cg1 percentage
  // sg_bitreserv rows 1 and 2, columns 1..73: "A" or empty.
  std::vector<std::pair<int, std::vector<std::string>>> reserveRows;
};

// The page a reply code belongs to (0x13: System; Version takes it too).
bool ringStatsReplyFits(std::uint8_t code, RingStatsPage active);

// nullopt when the reply is short or changes nothing (0x13 from software 1.04 or older).
std::optional<RingStatsUpdate> decodeRingStats(std::span<const std::uint8_t> reply, const RingIdent& id);

// The reset requests of a page's button, each to be sent three times: 0x18, 0x19 then 0x1A, 0x1D, 0x1B.
enum class RingStatsReset { Ethernet, Hdlc, Hdlc2, Rs485 };
std::vector<std::vector<std::uint8_t>> ringResetRequests(RingStatsReset which);

}  // namespace devices::ring
