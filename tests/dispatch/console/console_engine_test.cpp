#include <gtest/gtest.h>

#include <deque>

#include "dispatch/console/console_engine.h"
#include "dispatch/engine/ds_console_frame.h"

namespace {

using namespace dispatch::console;
using Bytes = std::vector<std::uint8_t>;

const std::array<std::uint8_t, 4> kEngineGateway = {10, 20, 3, 6};
const phone_number_t kEngineOperator = {0, 0, 0, 0x01, 0x01, 0x01};

struct EngineRig {
  ConsoleEngine e;
  std::vector<std::pair<phone_number_t, Bytes>> sent;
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
  void push(const phone_number_t& about, Bytes payload, std::array<std::uint8_t, 4> from = kEngineGateway) {
    inbox.push_back({dispatch::engine::buildDsConsoleFrame(about, DSC_STATUS, payload), from});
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

}  // namespace
