// The two-phase poll on a driven clock and a recording sender.
#include <gtest/gtest.h>

#include <vector>

#include "app/session/PollEngine.h"

using app::DeviceTables;
using app::PollEngine;
using app::PollHooks;
using app::PollSettings;

namespace {

// Drives PollEngine by hand: one call of TimerStateTimer or TimerPollTimer is one tick, and no
// real time passes. The fixture's build links n devices into a poll ring and creates the engine,
// whose hooks write sends and link losses into the fixture and read settings, clock and device
// lists back from it when called. A test therefore sets fixture fields, ticks, then checks the
// records and the poll nodes; helloReply stands for the receive side's work between ticks.
struct Sent {
  int device;
  std::uint16_t port;
};

class Poll : public ::testing::Test {
 protected:
  DeviceTables tables;
  PollSettings settings;
  std::vector<Sent> sent;
  std::vector<int> lost;
  std::vector<int> comDevices;
  int pinged = 0;
  std::uint32_t clock = 1000;
  std::unique_ptr<PollEngine> engine;

  void build(int n) {
    tables.allocate(std::uint16_t(n));
    for (int i = 1; i <= n; ++i) {
      auto* d = tables.device(i);
      d->tree_index = i;
      d->block_member = 0;
      // Closes the ring: with n = 3 the successors are 2, 3, 1; with n = 1 the device follows
      // itself and is visited on each tick.
      d->poll_next = std::uint32_t(i % n + 1);
      d->net_address = {1, 1, 0, std::uint8_t(i)};
      // Differs from 5, the state of a lost device, so the first time-out is a change of state and
      // gets reported.
      d->state = 6;
    }
    tables.PollCursor = tables.FirstPollIndex = 1;
    PollHooks h;
    // A failed ASSERT returns from the lambda, so a request of the wrong size is reported but not
    // recorded.
    h.send = [this](const app::Addr4& a, std::uint16_t port, std::span<const std::uint8_t> data) {
      ASSERT_EQ(data.size(), 1u);
      EXPECT_EQ(data[0], 0x61);
      // build put the device number in the last address byte, so that byte tells which device was
      // asked.
      sent.push_back({a[3], port});
    };
    h.nowSeconds = [this] { return clock; };
    h.viaComLink = [this](int i) { return std::find(comDevices.begin(), comDevices.end(), i) != comDevices.end(); };
    h.pingWatches = [this](int i) { return i == pinged; };
    h.lossOfLink = [this](int i) { lost.push_back(i); };
    h.settings = [this] { return settings; };
    engine = std::make_unique<PollEngine>(tables, h);
  }
  app::DevicePollNode& node(int i) { return *tables.pollNode(i); }
  int sentTo(int device, std::uint16_t port) const {
    return int(std::count_if(sent.begin(), sent.end(), [&](const Sent& s) { return s.device == device && s.port == port; }));
  }
  // What the receive thread does with a hello reply.
  void helloReply(int i) {
    node(i).wait_ticks = 0;
    node(i).awaiting_reply = 0;
    node(i).poll_flags &= ~1u;
    // Phase 2 makes the next visit ask for status (0x2002) instead of greeting again (0x2001).
    node(i).poll_phase = 2;
  }
};

}  // namespace

TEST_F(Poll, SilentDeviceIsLostAfterMoreThanTime1TicksThenGreetedAgain) {
  settings.time1 = 3;
  build(1);
  for (int tick = 1; tick <= 4; ++tick) {
    engine->TimerStateTimer(true);
    EXPECT_EQ(node(1).poll_phase, 1) << tick;
  }
  EXPECT_EQ(node(1).wait_ticks, 4u);
  EXPECT_TRUE(lost.empty());
  engine->TimerStateTimer(true);  // the first visit after the wait ticks reached 4
  EXPECT_EQ(node(1).poll_phase, 0);
  EXPECT_EQ(tables.device(1)->state, 5);
  EXPECT_EQ(lost, (std::vector<int>{1}));
  // The visit that finds the time-out still sends a hello: four waiting visits and the losing one
  // make five.
  EXPECT_EQ(sentTo(1, 0x2001), 5);
  EXPECT_EQ(node(1).requests_sent, 5u);
  EXPECT_EQ(node(1).send_time, clock);
  engine->TimerStateTimer(true);  // greeted again from phase 0
  EXPECT_EQ(node(1).poll_phase, 1);
  EXPECT_EQ(sentTo(1, 0x2001), 6);
  // Lost again later: state already 5, so no second loss event.
  for (int i = 0; i < 5; ++i) engine->TimerStateTimer(true);
  EXPECT_EQ(lost.size(), 1u);
}

TEST_F(Poll, HelloReplyMovesToStatusPollsAndStatusSilenceUsesTime2) {
  settings.time2 = 2;
  build(2);
  engine->TimerStateTimer(true);  // hello to 1
  engine->TimerStateTimer(true);  // hello to 2
  EXPECT_EQ(sentTo(1, 0x2001), 1);
  EXPECT_EQ(sentTo(2, 0x2001), 1);
  helloReply(1);
  engine->TimerStateTimer(true);  // device 1's next visit: status request
  EXPECT_EQ(sentTo(1, 0x2002), 1);
  EXPECT_EQ(node(1).poll_phase, 2);
  // Device 1 stays silent in the status phase: lost once its wait ticks exceed TIME2.
  for (int i = 0; i < 6 && lost.empty(); ++i) engine->TimerStateTimer(true);
  // A tick visits one device, so device 1 has every second one. Its wait ticks are 1 after the
  // status request, then 2 and 3, and the next visit finds 3 > 2. That is the sixth tick of the
  // loop, so the loop bound has no slack.
  EXPECT_EQ(lost, (std::vector<int>{1}));
  EXPECT_EQ(node(1).poll_phase, 0);
}

TEST_F(Poll, NoLinkIsMarkedOnlyWhileTheRedrawTimerRuns) {
  settings.time1 = 1;
  build(1);
  // Wait ticks go 1, 2, and the third visit finds 2 > 1. With the false argument that time-out
  // leaves the state alone and does not call lossOfLink.
  for (int i = 0; i < 3; ++i) engine->TimerStateTimer(false);
  EXPECT_EQ(node(1).poll_phase, 0) << "the time-out still resets the phase";
  EXPECT_EQ(tables.device(1)->state, 6);
  EXPECT_TRUE(lost.empty());
}

TEST_F(Poll, AcknowledgementFlagIsSetWhenEnabled) {
  // With a limit of 0 the first visit raises the wait ticks to 1 and the second already finds 1 >
  // 0.
  settings.time1 = 0;
  settings.ackEnabled = true;
  build(1);
  engine->TimerStateTimer(true);
  engine->TimerStateTimer(true);
  EXPECT_EQ(tables.device(1)->state, 5);
  EXPECT_EQ(node(1).unacknowledged, 1);
}

TEST_F(Poll, ComLinkedDeviceNeverTimesOut) {
  settings.time1 = 1;
  build(1);
  comDevices = {1};
  // Without the COM link the limit of 1 would be exceeded by the third tick.
  for (int i = 0; i < 20; ++i) engine->TimerStateTimer(true);
  EXPECT_EQ(node(1).wait_ticks, 0u);
  EXPECT_EQ(node(1).poll_phase, 1);
  EXPECT_TRUE(lost.empty());
}

TEST_F(Poll, PingedDeviceGetsNoPollButItsTimeOutsCount) {
  settings.time1 = 2;
  build(1);
  pinged = 1;
  // The wait ticks rise to 3 although nothing is sent, and the fourth visit finds 3 > 2.
  for (int i = 0; i < 4; ++i) engine->TimerStateTimer(true);
  // 100 ticks of 100 ms make 10000 ms, past the 6000 ms re-poll limit, so the empty list covers
  // re-polls too.
  for (int i = 0; i < 100; ++i) engine->TimerPollTimer(true);
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(node(1).requests_sent, 0u);
  EXPECT_EQ(lost, (std::vector<int>{1}));
}

TEST_F(Poll, RePollEveryTimerStateTimesTime2OverFiveMilliseconds) {
  build(2);  // defaults: 200 ms × 150 / 5 = 6000 ms, TimerPoll every 100 ms
  engine->TimerStateTimer(true);  // visits device 1 (hello)
  ASSERT_EQ(sent.size(), 1u);
  for (int i = 0; i < 60; ++i) engine->TimerPollTimer(true);
  EXPECT_EQ(sent.size(), 1u) << "elapsed has only reached 6000";
  // The 61st tick brings 6100, and only a value above 6000 re-polls; the count then restarts at 0.
  engine->TimerPollTimer(true);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].device, 1);
  EXPECT_EQ(sent[1].port, 0x2001);
  EXPECT_EQ(node(1).elapsed_ms, 0u);
  EXPECT_EQ(sentTo(2, 0x2001), 0) << "device 2 was not visited";
  const std::uint32_t waitBefore = node(1).wait_ticks;
  for (int i = 0; i < 61; ++i) engine->TimerPollTimer(true);
  EXPECT_EQ(sentTo(1, 0x2001), 3);
  EXPECT_EQ(node(1).wait_ticks, waitBefore) << "re-polls do not touch the wait ticks";

  // In the status phase the re-ask is a status request; an answered device is not asked again.
  helloReply(1);
  // Bit 0 marks a request as unanswered. helloReply cleared it, so it is set by hand to make a
  // re-ask possible.
  node(1).poll_flags |= 1u;
  node(1).elapsed_ms = 6000;
  engine->TimerPollTimer(true);
  EXPECT_EQ(sentTo(1, 0x2002), 1);
  node(1).poll_flags = 0;
  node(1).elapsed_ms = 6000;
  engine->TimerPollTimer(true);
  EXPECT_EQ(sentTo(1, 0x2002), 1);
  // Only while TimerState runs.
  node(1).poll_flags = 1;
  engine->TimerPollTimer(false);
  EXPECT_EQ(sentTo(1, 0x2002), 1);
}

TEST_F(Poll, RoundTimeAndUnpollableCursor) {
  build(1);
  engine->TimerStateTimer(true);
  EXPECT_EQ(engine->LastRoundTime, 200u) << "a ring of one device: one tick per round";
  build(3);
  // Three ticks of 200 ms bring the cursor back to device 1 and complete the round: 600 ms.
  for (int i = 0; i < 3; ++i) engine->TimerStateTimer(true);
  EXPECT_EQ(engine->LastRoundTime, 600u);

  // The cursor on a device that became unpollable: polling stops until it is pollable again.
  tables.device(2)->tree_index = 0;
  engine->TimerStateTimer(true);  // visits 1
  const auto before = sent.size();
  // The cursor waits on device 2 and does not skip it, so device 3 gets no request either.
  for (int i = 0; i < 5; ++i) engine->TimerStateTimer(true);
  EXPECT_EQ(sent.size(), before);
  EXPECT_EQ(tables.PollCursor, 2u);
  tables.device(2)->tree_index = 2;
  engine->TimerStateTimer(true);
  EXPECT_EQ(sent.size(), before + 1);
}

TEST_F(Poll, StatisticsSaturateAndReset) {
  build(1);
  node(1).requests_sent = 0xFFFFFFFFu;
  engine->TimerStateTimer(true);
  EXPECT_EQ(node(1).requests_sent, 0xFFFFFFFFu);
  node(1).requests_sent = 2;
  node(1).replies_received = 2;
  node(1).send_time = 100;
  // 103 - 100 gives a round trip of 3; the reply count stays at 2 because only 2 requests were
  // sent.
  app::countReply(node(1), 103);
  EXPECT_EQ(node(1).replies_received, 2u) << "never above the requests";
  EXPECT_EQ(node(1).last_rtt, 3u);
  app::countReply(node(1), 101);
  EXPECT_EQ(node(1).last_rtt, 1u);
  EXPECT_EQ(node(1).longest_rtt, 3u);
  // Devices are numbered from 1, so 0 names none of them, yet device 1's figures are reset.
  engine->resetStatistics(0);
  EXPECT_EQ(node(1).requests_sent, 0u);
  EXPECT_EQ(node(1).longest_rtt, 0u);
}

TEST_F(Poll, EmptyTableDoesNothing) {
  // Only send is set, and the tables were never allocated: both timers must return without needing
  // the other hooks.
  PollHooks h;
  int sends = 0;
  h.send = [&](const app::Addr4&, std::uint16_t, std::span<const std::uint8_t>) { ++sends; };
  PollEngine e(tables, h);
  e.TimerStateTimer(true);
  e.TimerPollTimer(true);
  EXPECT_EQ(sends, 0);
}
