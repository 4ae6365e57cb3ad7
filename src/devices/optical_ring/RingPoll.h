// RingPoll: the ring terminal window's 250 ms poll cycle as a pure step function. Steps 0 to 6 read the ports,
// the four E1 groups, Ethernet and the loopbacks; the optional steps (loopback hold, laser hold, the statistics
// window's active page, SFP) fall through when idle, so a tick sends at most one request of the cycle; every
// seventh tick also asks for the identification.
#pragma once

#include <cstdint>
#include <vector>

namespace devices::ring {

// The statistics window's pages in tab order.
enum class RingStatsPage : int { None = -1, System = 0, Version, Rs485, Hdlc, Hdlc2, Ethernet, Ring };

struct RingPollInput {
  bool loopbackActive = false;
  bool laserOff = false;
  RingStatsPage page = RingStatsPage::None;  // None while the statistics window is hidden
  int sfpPort = 0;                           // 1 or 2 while that port's SFP button is down
};

class RingPoll {
 public:
  // The requests of one tick: the cycle's (if any), then the identification when due.
  std::vector<std::vector<std::uint8_t>> tick(const RingPollInput& in);
  // The window's show: the cycle starts over; the identification tick count goes on.
  void restart() { step_ = 0; }
  std::uint8_t step() const { return step_; }

 private:
  std::uint8_t step_ = 0;
  std::uint8_t identTicks_ = 0;
};

}  // namespace devices::ring
