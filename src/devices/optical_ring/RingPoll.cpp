// The ring terminal's poll cycle.
#include "devices/optical_ring/RingPoll.h"

#include "devices/optical_ring/ring_codec.h"

namespace devices::ring {

namespace {

// The page whose request the statistics steps 9 to 14 send.
bool ringPageDue(std::uint8_t step, RingStatsPage p) {
  switch (step) {
    case 9: return p == RingStatsPage::Ethernet;
    case 10: return p == RingStatsPage::Hdlc;
    case 11: return p == RingStatsPage::Hdlc2;
    case 12: return p == RingStatsPage::Rs485;
    case 13: return p == RingStatsPage::Ring;
    case 14: return p == RingStatsPage::System || p == RingStatsPage::Version;
    default: return false;
  }
}

// tick() indexes this table with s - 9, so its order must follow the cases of ringPageDue: step 12
// (Rs485) takes entry 3, 0x12. System and Version share step 14 and its code 0x13.
constexpr std::uint8_t kRingStatsCodes[] = {0x10, 0x11, 0x14, 0x12, 0x62, 0x13};

}  // namespace

// The step is advanced before it is examined, so `continue` moves on to the next one within the
// same tick. With no option active, the tick at step 7 runs through to 15, resets to 0 and yields
// no cycle request.
std::vector<std::vector<std::uint8_t>> RingPoll::tick(const RingPollInput& in) {
  std::vector<std::vector<std::uint8_t>> out;
  for (;;) {
    const std::uint8_t s = step_;
    step_ = std::uint8_t(s + 1);
    if (s <= 5) {
      out.push_back(ringRequest(std::uint8_t(s + 1)));
      break;
    }
    if (s == 6) {
      out.push_back(ringRequest(0x20));
      break;
    }
    if (s == 7) {
      if (!in.loopbackActive) continue;
      out.push_back(ringRequest(0x23));
      break;
    }
    if (s == 8) {
      if (!in.laserOff) continue;
      out.push_back(ringRequest(0x73));
      break;
    }
    if (s >= 9 && s <= 14) {
      if (!ringPageDue(s, in.page)) continue;
      out.push_back(ringRequest(kRingStatsCodes[s - 9]));
      break;
    }
    if (s == 15 && (in.sfpPort == 1 || in.sfpPort == 2)) {
      out.push_back(ringRequest(0x61, std::uint8_t(in.sfpPort)));
      break;
    }
    step_ = 0;  // step 15 with no SFP button down, or the tick after the SFP request
    break;
  }
  // Six ticks count from 0 to 6 and the seventh sends, apart from the cycle and even on a tick
  // whose cycle part is empty.
  if (identTicks_ >= 6) {
    identTicks_ = 0;
    out.push_back(ringRequest(0x60));
  } else {
    ++identTicks_;
  }
  return out;
}

}  // namespace devices::ring
