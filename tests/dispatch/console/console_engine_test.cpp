#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "dispatch/console/console_engine.h"
#include "dispatch/console/console_hold_queue.h"
#include "dispatch/engine/ds_console_frame.h"

namespace {

using namespace dispatch::console;
using Bytes = std::vector<std::uint8_t>;

const std::array<std::uint8_t, 4> kEngineGateway = {10, 20, 3, 6};
const phone_number_t kEngineOperator = {0, 0, 0, 0x01, 0x01, 0x01};

struct EngineRig {
  ConsoleEngine e;
  std::vector<std::pair<phone_number_t, Bytes>> sent;
  std::vector<std::pair<phone_number_t, Bytes>> calls;  // DSC_CALL frames
  std::deque<std::pair<Bytes, std::array<std::uint8_t, 4>>> inbox;
  EngineRig() {
    dispatch::engine::setDsNumDigits(5);
    e.s.ini.gatewayAddress = kEngineGateway;
    e.s.ini.operatorNumber = kEngineOperator;
    e.s.ini.operatorNumberSet = 1;
    e.s.ini.options.applyShowDefaults();
    const int g = e.s.tree.append(-1, {"Быстрые", 0, -1, kNodeGroup, kPicGroup, 2});
    e.s.tree.append(g, {"A #20201", 0, -1, kNodePhone | (1 << 8), kPicUnavailable, 1});
    e.s.AllocPollStates();
    e.s.extra = {1, 1, 1};
    e.s.hidden = {2, 0, 2};
    e.send = [this](const phone_number_t& n, std::uint8_t type, const ConsolePayload& p) {
      if (type == DSC_STATUS) sent.push_back({n, p});
      if (type == DSC_CALL) calls.push_back({n, p});
    };
    e.takeFrame = [this](Bytes& b, std::array<std::uint8_t, 4>& from) {
      if (inbox.empty()) return false;
      b = inbox.front().first;
      from = inbox.front().second;
      inbox.pop_front();
      return true;
    };
  }
  std::vector<Bytes> operatorRequests() const {
    std::vector<Bytes> out;
    for (auto& [num, p] : sent)
      if (num == kEngineOperator) out.push_back(p);
    return out;
  }
  void push(const phone_number_t& about, Bytes payload, std::array<std::uint8_t, 4> from = kEngineGateway,
            std::uint8_t type = DSC_STATUS) {
    inbox.push_back({dispatch::engine::buildDsConsoleFrame(about, type, payload), from});
  }
};

TEST(ConsoleEngineTicks, OperatorPollAndUnreachable) {
  EngineRig r;
  for (int t = 0; t < 100; ++t) r.e.Timer1Timer();
  EXPECT_EQ(r.operatorRequests(), (std::vector<Bytes>{{99, 0}, {99, 0}}));  // every 50 ticks
  r.e.s.ownPollCode = 1;
  for (int t = 0; t < 50; ++t) r.e.Timer1Timer();
  EXPECT_EQ(r.operatorRequests().back(), (Bytes{127, 0}));
  // Ten seconds after the last report: event 24 once.
  for (int t = 0; t < 100 * 12; ++t) r.e.Timer1Timer();
  EXPECT_EQ(r.e.s.statusBarMessage, 0);
  int events24 = 0;
  for (auto& row : r.e.s.journal.rows()) events24 += row.code == 24;
  EXPECT_EQ(events24, 1);
  // A report of the operator's telephone brings it back (idle off-hook).
  r.push(kEngineOperator, {0x23, 0, 0x01, 0, 0, 0, 1, 0, 0, 0});
  r.e.Timer1Timer();
  EXPECT_EQ(r.e.s.statusBarMessage, 6);
  EXPECT_EQ(r.e.s.statusBarMessageAge, 0u);
  EXPECT_EQ(r.e.s.journal.rows().back().code, 25);
}

TEST(ConsoleEngineTicks, ExtraRangeBeforeVisibleAndFrames) {
  EngineRig r;
  // pollVisibleMs 250: the extra range goes out on tick 21, four ticks before the visible range is due.
  for (int t = 0; t < 21; ++t) r.e.Timer1Timer();
  ASSERT_EQ(r.sent.size(), 1u);
  EXPECT_EQ(r.sent[0].first, (phone_number_t{0, 0, 0, 0x02, 0x02, 0x01}));
  // A report from another node is dropped; the gateway's report makes the telephone available (event 23).
  const phone_number_t a = {0, 0, 0, 0x02, 0x02, 0x01};
  r.push(a, {0x01, 0, 0x00, 0}, {10, 20, 3, 7});
  r.e.Timer1Timer();
  EXPECT_EQ(r.e.framesDropped(), 1u);
  EXPECT_EQ(r.e.s.tree.at(1).image, kPicUnavailable);
  r.push(a, {0x01, 0, 0x00, 0, 0x99});  // a payload byte beyond the block is not read
  r.e.Timer1Timer();
  EXPECT_EQ(r.e.s.tree.at(1).image, kPicIdle);
  EXPECT_EQ(r.e.s.pollStates[1], 0);
  EXPECT_EQ(r.e.s.journal.rows().back().code, 23);
  // A report cut inside its call block is dropped.
  r.push(a, {0x05, 0, 0x05, 0, 12, 0});
  r.e.Timer1Timer();
  EXPECT_EQ(r.e.framesDropped(), 2u);
  EXPECT_EQ(r.e.s.tree.at(1).image, kPicIdle);
}

TEST(ConsoleEngineTicks, IdleWithoutOperatorAndBoxesAfterTheStep) {
  EngineRig r;
  r.e.s.ini.operatorNumberSet = 0;
  r.push(kEngineOperator, {0x03, 0, 1, 0, 0, 0, 1, 0});
  for (int t = 0; t < 200; ++t) r.e.Timer1Timer();
  EXPECT_TRUE(r.sent.empty());
  EXPECT_EQ(r.inbox.size(), 1u);  // received frames wait until the number is set

  r.e.s.ini.operatorNumberSet = 1;
  bool nestedRan = false, boxRan = false;
  r.e.operatorStateChanged = [&] {
    // A box raised inside the step opens after it; a tick inside the box does not nest.
    r.e.raise([&] {
      boxRan = true;
      EXPECT_FALSE(r.e.timer1Busy());
      r.e.Timer1Timer();
      nestedRan = true;
    });
    EXPECT_FALSE(boxRan);
  };
  r.e.Timer1Timer();
  EXPECT_TRUE(boxRan);
  EXPECT_TRUE(nestedRan);
}

TEST(ConsoleEngineTicks, PanelDelays) {
  EngineRig r;
  int hidden = 0;
  r.e.hideCallPanel = [&] { ++hidden; };
  r.e.callPanelVisible = true;
  r.e.callPanelEnded = true;
  int ticks = 0;
  while (r.e.callPanelVisible && ticks < 100) {
    r.e.Timer2Timer();
    ++ticks;
  }
  EXPECT_EQ(ticks, 21);  // about 10.5 s
  EXPECT_EQ(hidden, 1);
  r.e.phonePanelVisible = true;
  r.e.phonePanelFixed = true;
  for (int t = 0; t < 50; ++t) r.e.Timer2Timer();
  EXPECT_TRUE(r.e.phonePanelVisible);
}

// The gateway's call, hold-queue and event frames: the acceptance rules of each type, frames cut inside what
// they count dropped, the rest handed to the call control's handlers.
TEST(ConsoleEngineDispatch, CallQueueAndEventFramesByTheirRules) {
  EngineRig r;
  std::vector<int> calls;
  int queues = 0, notices = 0, events = 0;
  r.e.onCallEvent = [&](const phone_number_t&, const CallReply& c) { calls.push_back(c.subCode); };
  r.e.onHoldQueueReport = [&](const HoldQueueReport& q) { queues += int(q.entries.size()); };
  r.e.onMemberHoldNotice = [&](const phone_number_t&, const MemberHoldNotice& n) { notices += n.onHold; };
  r.e.onEventReport = [&](const EventReport& e) { events += int(e.records.size()); };
  const phone_number_t other = {0, 0, 0, 0x03, 0x03, 0x01};
  struct Case {
    const char* what;
    phone_number_t about;
    std::uint8_t type;
    Bytes payload;
    bool handled;
  } cases[] = {
      {"call ended", kEngineOperator, DSC_CALL, {3, 0, 7, 0}, true},
      {"third byte 2", kEngineOperator, DSC_CALL, {3, 0, 7, 2}, false},
      {"complete is not an answer", kEngineOperator, DSC_CALL, {5, 0, 7, 0}, false},
      {"digits of the operator", kEngineOperator, DSC_CALL, {8, 0, 0, 0}, false},
      {"digits of a line not being dialled", other, DSC_CALL, {8, 0, 0, 0}, false},
      {"hold queue of one", kEngineOperator, DSC_QUEUE, {0x10, 0, 1, 0, 1, 0, 0, 0, 0, 3, 3, 1, 1, 9}, true},
      {"hold queue counting two, carrying one", kEngineOperator, DSC_QUEUE, {0x10, 0, 1, 0, 2, 0, 0, 0, 0, 3, 3, 1, 1, 9}, true},
      {"hold queue of another number", other, DSC_QUEUE, {0x10, 0, 1, 0, 1, 0, 0, 0, 0, 3, 3, 1, 1, 9}, false},
      {"hold queue with a cut head", kEngineOperator, DSC_QUEUE, {0x10, 0, 1, 0, 1}, false},
      {"member on hold", other, DSC_QUEUE, {0x08, 0, 0, 0, 1, 0, 4, 0, 0, 0, 1, 1, 1, 1}, true},
      {"event with a record", kEngineOperator, DSC_EVENT, [] { Bytes b(9 + 24, 0); b[0] = 0x12; b[1] = 1; b[9] = 1; return b; }(), true},
      {"event counting two, carrying one", kEngineOperator, DSC_EVENT, [] { Bytes b(9 + 24, 0); b[0] = 0x12; b[1] = 2; b[9] = 1; return b; }(), true},
      {"event with a cut header", kEngineOperator, DSC_EVENT, Bytes{0x12, 1, 0, 0}, false},
      {"no such type", kEngineOperator, 7, {0, 0}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto dropped = r.e.framesDropped();
    const std::size_t before = calls.size() + std::size_t(queues + notices + events);
    r.push(c.about, c.payload, kEngineGateway, c.type);
    r.e.Timer1Timer();
    EXPECT_EQ(calls.size() + std::size_t(queues + notices + events) > before, c.handled);
    EXPECT_EQ(r.e.framesDropped() > dropped, !c.handled);
  }
  // While the outside number is being sent its line's digit answer is taken.
  r.e.s.extCallState = 3;
  r.push(other, {8, 0, 0, 0}, kEngineGateway, DSC_CALL);
  r.e.Timer1Timer();
  EXPECT_EQ(calls, (std::vector<int>{3, 8}));
}

TEST(ConsoleEngineCalls, MultiCallFromTheTreeDigitsAndTheEventAck) {
  EngineRig r;
  ConsoleTree& t = r.e.s.tree;
  t.clear();
  const int g = t.append(-1, {"Группа", 0, -1, kNodeGroup, kPicGroup, 2});
  for (int i = 0; i < 14; ++i) {
    if (i == 3) t.append(g, {"Внешний #9,,12", 0, -1, kNodeExternal | (0 << 8), kPicUnavailable, 1});
    t.append(g, {"T #" + std::to_string(20201 + i), 0, -1, kNodePhone, kPicUnavailable, 1});
  }
  r.e.s.ext.numbers = {"30302"};
  r.e.s.AllocPollStates();
  // A group call takes the next 14 telephones from the group's node, the external subscriber skipped.
  ASSERT_EQ(r.e.SendMultiCall(kCallKindGroup, 14, g, 1, {}), 2);
  ASSERT_EQ(r.calls.size(), 2u);
  EXPECT_EQ(r.calls[0].second.size(), 67u);
  EXPECT_EQ(r.calls[1].second.size(), 31u);
  EXPECT_EQ(r.calls[0].second[5], 0);
  EXPECT_EQ(r.calls[1].second[5], 1);
  EXPECT_EQ(r.calls[1].second[7 + 6 * 3 + 5], 0x14);  // 20214 last
  EXPECT_EQ(r.calls[0].first, kEngineOperator);
  // A conference of the first four members: the external one goes as its gateway line.
  r.calls.clear();
  ASSERT_EQ(r.e.SendMultiCall(kCallKindConference, 4, g + 1, 1, {}), 1);
  EXPECT_EQ(r.calls[0].second[6], 4);
  EXPECT_EQ(Bytes(r.calls[0].second.begin() + 7 + 18, r.calls[0].second.begin() + 7 + 24), (Bytes{0, 0, 0, 0x03, 0x03, 0x02}));
  // The outside number after '#' to the gateway line: "9", a long pause, "12".
  r.calls.clear();
  std::vector<int> waits;
  r.e.wait = [&](int ms) { waits.push_back(ms); };
  r.e.SendDialDigits(g + 4);
  ASSERT_EQ(r.calls.size(), 2u);
  EXPECT_EQ(r.calls[0].first, (phone_number_t{0, 0, 0, 0x03, 0x03, 0x02}));
  EXPECT_EQ(r.calls[0].second, (Bytes{8, 0, 1, 9}));
  EXPECT_EQ(r.calls[1].second, (Bytes{8, 0, 2, 1, 2}));
  EXPECT_EQ(waits, std::vector<int>{3000});
  // Without the operator's number nothing goes out and error 1 is raised.
  r.calls.clear();
  std::vector<int> errors;
  r.e.consoleError = [&](int code, int) { errors.push_back(code); };
  r.e.s.ini.operatorNumberSet = 0;
  EXPECT_EQ(r.e.SendMultiCall(0, 0, 0, 1, kEngineOperator), 0);
  EXPECT_TRUE(r.calls.empty());
  EXPECT_EQ(errors, std::vector<int>{1});

  EventReport rep;
  rep.head = 0x02;
  rep.echo1 = 0x1234;
  rep.echo2 = 7;
  EXPECT_EQ(BuildEventAck(rep, 0, kEngineOperator, 0),
            (Bytes{0x12, 1, 0, 0x34, 0x12, 7, 0, 1, 0, 0, 0, 1, 1, 1, 0, 0}));
  EXPECT_EQ(BuildEventAck(rep, 5, kEngineOperator, 0)[1], 3);
  rep.head = 0x11;
  rep.count = 2;
  const Bytes kind1 = BuildEventAck(rep, 0, kEngineOperator, 9);
  EXPECT_EQ(kind1[0], 0x11);
  EXPECT_EQ(kind1[1], 3);
  EXPECT_EQ(kind1[7], 17);
  EXPECT_EQ(kind1[15], 9);
}

TEST(ConsoleEngineTicks, LaterStepsRunWhereTheTimerPlacesThem) {
  EngineRig r;
  int hold = 0, supervision = 0;
  r.e.holdQueueStep = [&] { ++hold; };
  r.e.supervisionSteps = [&] { ++supervision; };
  for (int t = 0; t < 50; ++t) r.e.Timer1Timer();
  EXPECT_EQ(hold, 10);
  EXPECT_EQ(supervision, 50);
}

// The timer at rest. An engine that sleeps until the next tick with work and is woken on the tick a frame
// arrives sends what an engine ticked every 10 ms sends, on the same ticks, and ends in the same state.
struct Arrival {
  int tick;
  phone_number_t about;
  Bytes payload;
  std::array<std::uint8_t, 4> from = kEngineGateway;
};
struct EngineRun {
  std::vector<std::pair<int, Bytes>> sent;  // (tick, payload)
  std::vector<std::uint8_t> journal;
  std::vector<int> images;
  std::uint8_t statusBar = 0;
  std::uint32_t dropped = 0;
  int steps = 0;
};

EngineRun runEngine(bool resting, int ticks, const std::vector<Arrival>& arrivals,
                    const std::function<void(EngineRig&)>& setup) {
  EngineRig r;
  if (setup) setup(r);
  EngineRun out;
  int now = 0;  // the tick running or run last
  r.e.send = [&](const phone_number_t&, std::uint8_t, const ConsolePayload& p) { out.sent.push_back({now, p}); };
  r.e.framePending = [&] { return !r.inbox.empty(); };
  std::size_t next = 0;
  while (now < ticks) {
    int step = 1;
    if (resting) {
      step = int(r.e.restTicks());
      if (next < arrivals.size() && arrivals[std::size_t(next)].tick < now + step)
        step = std::max(1, arrivals[next].tick - now);  // the frame's push wakes the timer
      step = std::min(step, ticks - now);
      // The frame is in the queue before the slept ticks are counted, as the receive thread's push wakes the
      // timer.
      for (; next < arrivals.size() && arrivals[next].tick <= now + step; ++next)
        r.push(arrivals[next].about, arrivals[next].payload, arrivals[next].from);
      r.e.skipTicks(std::uint32_t(step - 1));
    }
    now += step;
    for (; next < arrivals.size() && arrivals[next].tick <= now; ++next)
      r.push(arrivals[next].about, arrivals[next].payload, arrivals[next].from);
    r.e.Timer1Timer();
    ++out.steps;
  }
  for (const auto& row : r.e.s.journal.rows()) out.journal.push_back(row.code);
  for (int n = 0; n < r.e.s.tree.count(); ++n) out.images.push_back(r.e.s.tree.at(n).image);
  out.statusBar = r.e.s.statusBarMessage;
  out.dropped = r.e.framesDropped();
  return out;
}

TEST(ConsoleEngineRest, RestingSendsWhatTickingSendsOnTheSameTicks) {
  const phone_number_t a = {0, 0, 0, 0x02, 0x02, 0x01};
  const std::vector<Arrival> frames = {
      {333, kEngineOperator, {0x23, 0, 0x01, 0, 0, 0, 1, 0, 0, 0}},
      {700, a, {0x01, 0, 0x00, 0}},
      {701, a, {0x01, 0, 0x00, 0}, {10, 20, 3, 7}},  // another sender: dropped
      {702, a, {0x05, 0, 0x05, 0, 12, 0}},           // cut inside its call block: dropped
      {1890, kEngineOperator, {0x23, 0, 0x01, 0, 0, 0, 1, 0, 0, 0}},
  };
  struct Case {
    const char* name;
    std::vector<Arrival> arrivals;
    std::function<void(EngineRig&)> setup;
    bool rests = true;  // the default periods leave most ticks without work
  };
  const std::vector<Case> cases = {
      {"quiet, the operator unreachable after its time-out", {}, {}},
      {"frames on ticks inside the rests", frames, {}},
      {"visible and hidden ranges, other periods",
       frames,
       [](EngineRig& r) {
         r.e.s.visible = {1, 1, 1};
         r.e.s.hidden = {0, 2, 0};
         r.e.s.ini.options.setPoll(kPollVisibleMs, 30);
         r.e.s.ini.options.setPoll(kPollHiddenMs, 730);
         r.e.s.ini.options.setPoll(kPollOperatorMs, 410);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const EngineRun ticking = runEngine(false, 2500, c.arrivals, c.setup);
    const EngineRun resting = runEngine(true, 2500, c.arrivals, c.setup);
    EXPECT_EQ(resting.sent, ticking.sent);
    EXPECT_EQ(resting.journal, ticking.journal);
    EXPECT_EQ(resting.images, ticking.images);
    EXPECT_EQ(resting.statusBar, ticking.statusBar);
    EXPECT_EQ(resting.dropped, ticking.dropped);
    EXPECT_FALSE(ticking.sent.empty());
    if (c.rests) EXPECT_LT(resting.steps, ticking.steps / 3) << resting.steps << " ticks run";
  }
}

// With no hold queue the hold-queue step still puts the tree's marks back (a call state picture left from a call
// that ended): while it would change one, its ticks are work, and once it has, the timer rests again.
TEST(ConsoleEngineRest, HoldQueueStepIsWorkWhileItWouldChangeAMark) {
  EngineRig r;
  ConsoleHoldQueue queue;
  queue.Attach(r.e);
  r.e.framePending = [&r] { return !r.inbox.empty(); };
  r.e.Timer1Timer();
  ASSERT_GT(r.e.restTicks(), 5u);
  ConsoleNode& a = r.e.s.tree.at(1);
  for (int state : {int(kStateIncoming), kStateIncoming + kStateBlinkOffset}) {
    SCOPED_TRACE(state);
    a.stateIndex = state;
    EXPECT_LE(r.e.restTicks(), 5u);
    for (int i = 0; i < 5; ++i) r.e.Timer1Timer();
    EXPECT_EQ(a.stateIndex, 1);
    EXPECT_GT(r.e.restTicks(), 5u);
  }
}

TEST(ConsoleEngineRest, TicksEveryTickWhileAnythingGoesOn) {
  struct Case {
    const char* name;
    std::function<void(EngineRig&)> make;
    std::uint32_t rest;  // at most
  };
  const std::vector<Case> cases = {
      {"a frame waits", [](EngineRig& r) { r.push(kEngineOperator, {0x23, 0, 0x01, 0, 0, 0, 1, 0, 0, 0}); }, 1},
      {"a dial under supervision", [](EngineRig& r) { r.e.s.dialState = kCommandSent; }, 1},
      {"a call", [](EngineRig& r) { r.e.s.callActive = 1; }, 1},
      {"a conference ended but shown", [](EngineRig& r) { r.e.s.confState = kProgressEnded; }, 1},
      {"a group call", [](EngineRig& r) { r.e.s.groupState = kProgressAssembled; }, 1},
      {"an unanswered incoming call", [](EngineRig& r) { r.e.s.incomingCalls.push_back({}); }, 1},
      {"a ringing telephone", [](EngineRig& r) { r.e.s.incomingPending = 1; }, 1},
      {"the outside number's digits", [](EngineRig& r) { r.e.s.digitsSending = 1; }, 1},
      {"a hold queue to fetch", [](EngineRig& r) {
         r.e.holdQueueStep = [] {};
         r.e.holdQueueQuiet = [] { return false; };
       }, 5},
      {"steps of every tick", [](EngineRig& r) { r.e.supervisionSteps = [] {}; }, 1},
      {"no frame check", [](EngineRig& r) { r.e.framePending = nullptr; }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineRig r;
    r.e.framePending = [&r] { return !r.inbox.empty(); };
    r.e.Timer1Timer();
    EXPECT_GT(r.e.restTicks(), 5u);  // quiet: rests until the next poll
    c.make(r);
    EXPECT_LE(r.e.restTicks(), c.rest);
    EXPECT_GE(r.e.restTicks(), 1u);
  }
  // Not ready: nothing counts, the timer looks again ten ticks on; a skip beyond the rest is cut to it.
  EngineRig r;
  r.e.framePending = [] { return false; };
  r.e.s.ini.operatorNumberSet = 0;
  EXPECT_EQ(r.e.restTicks(), 10u);
  r.e.s.ini.operatorNumberSet = 1;
  const std::uint32_t rest = r.e.restTicks();
  r.e.skipTicks(rest + 40);
  r.e.Timer1Timer();
  ASSERT_EQ(r.sent.size(), 1u);  // the extra range, due on the tick after the rest
  EXPECT_EQ(r.e.restTicks(), 4u);  // and the visible range four ticks later (empty: nothing sent)
}

}  // namespace
