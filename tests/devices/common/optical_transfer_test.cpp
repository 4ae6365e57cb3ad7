// The optical transfer machine on a fake clock: the sends of an unanswered request and their times, the
// end by the reply, by the repeat limit and by Cancel, and other timings given as parameters.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "devices/common/optical_transfer.h"

using devices::OpticalTransfer;
using devices::OpticalTransferResult;
using devices::OpticalTransferTiming;

namespace {

// The dialog's timer on a fake clock: one tick at show (time 0), then one every interval.
struct OpticalFakeClock {
  OpticalTransfer& machine;
  int nowMs = 0;
  std::vector<int> sendTimes;

  void tickOnce() {
    if (machine.tick()) sendTimes.push_back(nowMs);
  }
  // Ticks until the exchange ends or `limitTicks` passed.
  void runUntilEnd(int limitTicks) {
    tickOnce();
    for (int i = 0; i < limitTicks && machine.running(); ++i) {
      nowMs += machine.timing().intervalMs;
      tickOnce();
    }
  }
};

const std::vector<std::uint8_t> kOpticalRead{0x00, 0x20};

TEST(OpticalTransferMachine, UnansweredRequestIsRepeatedThenAborted) {
  struct Case {
    OpticalTransferTiming timing;
    int sends;
    int abortMs;
  };
  const Case cases[] = {
      {{100, 10, 60}, 61, 67100},  // configuration requests: 1.1 s apart
      {{100, 2, 6}, 7, 35700},     // a slower request: 5.1 s apart, 7 sends
  };
  for (const Case& c : cases) {
    OpticalTransfer m;
    m.start(kOpticalRead, c.timing);
    OpticalFakeClock clock{m};
    clock.runUntilEnd(100000);
    EXPECT_EQ(m.result(), OpticalTransferResult::Abort);
    ASSERT_EQ(int(clock.sendTimes.size()), c.sends);
    EXPECT_EQ(clock.sendTimes.front(), 0);
    const int gap = (c.timing.intervalMs / c.timing.waitDivisor + 1) * c.timing.intervalMs;
    for (std::size_t i = 1; i < clock.sendTimes.size(); ++i)
      EXPECT_EQ(clock.sendTimes[i] - clock.sendTimes[i - 1], gap) << i;
    EXPECT_EQ(clock.nowMs, c.abortMs);
    EXPECT_FALSE(m.tick());  // an ended exchange sends nothing more
  }
}

TEST(OpticalTransferMachine, ReplyEndsWithOkOnTheNextTick) {
  OpticalTransfer m;
  m.start(kOpticalRead);
  ASSERT_TRUE(m.tick());
  EXPECT_EQ(m.progress(), 0);
  for (int i = 0; i < 15; ++i) m.tick();  // one repeat on the way
  EXPECT_EQ(m.repeats(), 1);
  EXPECT_EQ(m.progress(), 50);
  m.answered();
  EXPECT_TRUE(m.running());
  EXPECT_FALSE(m.tick());
  EXPECT_EQ(m.result(), OpticalTransferResult::Ok);
  EXPECT_EQ(m.progress(), 100);
  m.answered();  // a late reply changes nothing
  EXPECT_EQ(m.result(), OpticalTransferResult::Ok);
}

TEST(OpticalTransferMachine, CancelStopsAndStartBeginsAfresh) {
  OpticalTransfer m;
  EXPECT_FALSE(m.tick());  // never started
  m.start(kOpticalRead);
  m.tick();
  for (int i = 0; i < 5; ++i) m.tick();
  m.cancel();
  EXPECT_EQ(m.result(), OpticalTransferResult::Cancel);
  for (int i = 0; i < 50; ++i) EXPECT_FALSE(m.tick());
  m.answered();
  EXPECT_EQ(m.result(), OpticalTransferResult::Cancel);
  // The next request of a dialog, or its next showing, starts with both counts at 0.
  const std::vector<std::uint8_t> next{0x00, 0x50};
  m.start(next);
  EXPECT_TRUE(m.running());
  EXPECT_EQ(m.waitTicks(), 0);
  EXPECT_EQ(m.repeats(), 0);
  EXPECT_EQ(m.tick(), next);
}

}  // namespace
