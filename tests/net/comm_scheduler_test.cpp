// The COM poll scheduler on a manual clock: the poll interval, ten traffic events, the call-hold flag, silence
// for the no-reply time and failed calls; an hour of schedule in a few thousand steps; the sample profile's
// schedule leaving room between its calls.
#include <gtest/gtest.h>

#include "net/comm_link.h"
#include "net/net_system.h"
#include "tools/lib/sim_profile_generator.h"

namespace {

// A kind-4 link whose state the test sets.
class FakeComLink final : public net::Link {
 public:
  int open(net::ConnectionRecord& rec) override {
    ++opens;
    rec.state = net::kStateOpening;
    return 0;
  }
  int close(net::ConnectionRecord& rec) override {
    rec.state = net::kStateClosed;
    return 0;
  }
  static inline int opens = 0;
};

class CommSchedulerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeComLink::opens = 0;
    net::RegisterLinkKind(net::kLinkCom, [](const net::ConnectionRecord&) { return std::make_unique<FakeComLink>(); });
    clock = std::make_shared<net::ManualCommClock>();
    net::SetCommClock(clock);
    net::ConnectionRecord& r = table.records[0];
    r.kind = net::kLinkCom;
    r.enabled = 1;
    r.text = "Modem";
    r.linkName = net::CommLinkName();
    table.count = 1;
    net::CommBlock b;
    b.name = r.text;
    b.pollMinutes = 1;
    net::CommSetBlock(r.linkName, b);
    net::CommClearHosts();
    net::CommHost h;
    h.dial = "ATDP5551";
    h.address = {10, 20, 2, 5};
    ASSERT_EQ(net::CommAddHost(h), 0);
    net::CommDeviceHooks d;
    d.inDeviceTree = [this](const net::Ip4&) { return inTree; };
    net::SetCommDeviceHooks(d);
    net::CommSchedulerHooks s;
    s.pollingActive = [] { return true; };
    s.markNoLink = [this](const net::Ip4& a) { marked.push_back(a); };
    s.noReplySeconds = [] { return 6u; };
    s.callHold = [this] { return hold; };
    net::SetCommSchedulerHooks(s);
    net::commEvents().reset();
    net::NetStartOptions o;
    o.runThreads = false;
    o.bindTunnelSocket = false;
    o.refreshAdapters = false;
    ASSERT_EQ(net::NetStart(table, o), 0);
  }
  void TearDown() override {
    net::NetStop();
    net::SetCommSchedulerHooks({});
    net::SetCommDeviceHooks({});
    net::SetCommClock(nullptr);
    net::CommClearHosts();
    net::RegisterLinkKind(net::kLinkCom, {});
  }
  void linkState(std::uint8_t s) {
    net::ConnectionLock g;
    table.records[0].state = s;
  }
  void step(int n = 1) {
    for (int i = 0; i < n; ++i) {
      sched.step();
      clock->advance(100);
    }
  }
  // Steps until the scheduler asks for a call; the steps taken (-1 never within `limit`).
  int untilCallRequested(int limit) {
    for (int i = 0; i < limit; ++i) {
      if (net::commEvents().connectRequest.load()) return i;
      step();
    }
    return -1;
  }
  void callUp() {
    net::commEvents().connectRequest = false;
    linkState(net::kCommCallUp);
    step();
    ASSERT_EQ(sched.state(), 7);
  }

  net::ConnectionTable table;
  std::shared_ptr<net::ManualCommClock> clock;
  net::CommScheduler sched;
  std::vector<net::Ip4> marked;
  bool inTree = true;
  bool hold = false;
};

TEST_F(CommSchedulerTest, CallsAtTheIntervalAndHangsUpAfterTenReplies) {
  step();
  EXPECT_EQ(FakeComLink::opens, 1);
  EXPECT_EQ(sched.state(), 1);
  linkState(net::kStateOpen);
  // One minute from the cycle start (600 steps of 100 ms).
  const int waited = untilCallRequested(1000);
  EXPECT_GE(waited, 599);
  EXPECT_LE(waited, 602);
  EXPECT_EQ(net::CommCurrentDevice(), (net::Ip4{10, 20, 2, 5}));
  callUp();
  for (int i = 0; i < 9; ++i) {
    net::commEvents().deviceTraffic = true;
    step();
  }
  EXPECT_EQ(sched.state(), 7);
  net::commEvents().deviceTraffic = true;
  step();
  EXPECT_EQ(sched.state(), 10);
  step();
  EXPECT_TRUE(net::commEvents().hangUpRequest.load());
  EXPECT_TRUE(marked.empty());
  // An hour: a call every minute, each ended after ten replies; the link is opened only once.
  net::commEvents().hangUpRequest = false;
  linkState(net::kStateOpen);
  int calls = 0;
  for (int minute = 0; minute < 60; ++minute) {
    if (untilCallRequested(700) < 0) break;
    ++calls;
    callUp();
    for (int i = 0; i < 10; ++i) {
      net::commEvents().deviceTraffic = true;
      step();
    }
    step();
    net::commEvents().hangUpRequest = false;
    linkState(net::kStateOpen);
  }
  EXPECT_EQ(calls, 60);
  EXPECT_EQ(FakeComLink::opens, 1);
}

TEST_F(CommSchedulerTest, CallHoldKeepsTheCallAndSilenceEndsIt) {
  step();
  linkState(net::kStateOpen);
  ASSERT_GE(untilCallRequested(1000), 0);
  callUp();
  hold = true;
  for (int i = 0; i < 20; ++i) {
    net::commEvents().deviceTraffic = true;
    step();
  }
  EXPECT_EQ(sched.state(), 7);
  // Six seconds without traffic: the device has no link, the call ends.
  step(59);
  EXPECT_EQ(sched.state(), 7);
  step();
  EXPECT_EQ(sched.state(), 9);
  EXPECT_TRUE(marked.empty());
  step();
  ASSERT_EQ(marked.size(), 1u);
  EXPECT_EQ(marked[0], (net::Ip4{10, 20, 2, 5}));
  EXPECT_EQ(sched.state(), 10);
}

TEST_F(CommSchedulerTest, FailedCallMarksTheDeviceAndTheNextIntervalTriesAgain) {
  step();
  linkState(net::kStateOpen);
  ASSERT_GE(untilCallRequested(1000), 0);
  net::commEvents().connectRequest = false;  // the link gave the call up; the record stays open
  step();
  EXPECT_EQ(sched.state(), 5);
  step();
  ASSERT_EQ(marked.size(), 1u);
  EXPECT_EQ(sched.state(), 1);
  EXPECT_GE(untilCallRequested(1000), 590);
}

// The sample network's COM link: a call of ten replies at the COM poll's pace (about a minute) and then
// minutes of an idle, open link, the only time its site controller's window can be opened (during a call the
// opener refuses as during any alarm reception).
TEST_F(CommSchedulerTest, TheSampleLeavesMinutesBetweenItsCallsToOpenTheController) {
  net::CommBlock sample = app::makeSimNetwork(app::SimNetworkLayout{}).comBlock;
  sample.name = table.records[0].text;
  net::CommSetBlock(table.records[0].linkName, sample);
  step();
  linkState(net::kStateOpen);
  for (int call = 0; call < 3; ++call) {
    const int idleSteps = untilCallRequested(20 * 600);
    ASSERT_GE(idleSteps, 0) << "call " << call;
    if (call > 0) EXPECT_GE(idleSteps, 4 * 600) << "the link was open for " << idleSteps / 10 << " s only";
    callUp();
    for (int reply = 0; reply < 10; ++reply) {
      clock->advance(5900);
      net::commEvents().deviceTraffic = true;
      step();
    }
    step();
    ASSERT_TRUE(net::commEvents().hangUpRequest.exchange(false));
    linkState(net::kStateOpen);
  }
}

TEST_F(CommSchedulerTest, HostOutsideTheTreeIsNotCalled) {
  inTree = false;
  step();
  linkState(net::kStateOpen);
  EXPECT_EQ(untilCallRequested(3000), -1);
}

}  // namespace
