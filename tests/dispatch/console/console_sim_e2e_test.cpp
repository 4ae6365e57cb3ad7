// The console engine against the built-in simulator with the sample profile: its status requests go through
// SendToNode and the simulated link to the gate IB2-KB5 (UDP 5175), the simulated gate answers for every
// telephone of its network but 40102, and calls as the sample's words make it: 20204 busy, 20203 ringing the
// operator unanswered, 30302 a line to outside numbers; its hold queue, transfers and forwarding.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "common/cp1251.h"
#include "dispatch/console/console_engine.h"
#include "dispatch/console/console_forwarding.h"
#include "dispatch/console/console_group_calls.h"
#include "dispatch/console/console_hold_queue.h"
#include "dispatch/console/console_missed_calls.h"
#include "dispatch/engine/ds_node.h"
#include "dispatch/engine/ds_console_frame.h"
#include "net/rx_queues.h"
#include "sim/models/ds_console_gateway.h"
#include "support/sim_profile_link.h"

namespace {

using namespace dispatch::console;

// The sample's trees with the quick calls as the extra range and the rest hidden; the engine's frames go
// through SendToNode to the gateway, its answers come from the receive queue.
void consoleSimWire(ConsoleEngine& e, const std::string& devCfg) {
  LoadConsoleTrees(devCfg, e.s.opt().u16(ConsoleOptions::kTreeFormat), e.s.tree, e.s.ext);
  e.s.AllocPollStates();
  if (!e.s.tree.empty()) e.s.extra = {1, e.s.tree.subtreeEnd(0) - 1, 1};
  e.s.hidden = {e.s.extra.first + e.s.extra.count, e.s.tree.count() - e.s.extra.first - e.s.extra.count, 0};
  e.send = [&e](const phone_number_t& n, std::uint8_t type, const ConsolePayload& p) {
    dispatch::engine::SendDsConsoleFrame(e.s.ini.gatewayAddress, n, type, p);
  };
  e.takeFrame = simtest::TakeDsConsoleFrame;
}

class ConsoleSimEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(link.open("console_sim_e2e_")); }
  void TearDown() override { link.close(); }

  simtest::SimProfileLink link;
  const std::string& dir = link.dir;
  app::DeviceTables& tables = link.tables;
};

TEST_F(ConsoleSimEndToEnd, SamplePollsTheGatewayAndLoses40102) {
  const std::string devCfg = dir + "/DevCfg";
  ConsoleEngine e;
  ASSERT_EQ(LoadDsControlIni(DsControlIniPath(devCfg), e.s.ini), 1);
  ASSERT_EQ(e.s.ini.operatorNumberSet, 1);
  // The sample's gateway is the table's IB2-KB5 by node address, type and name; its identity key, the address
  // it reports, is another.
  int found = 0;
  for (std::size_t i = 1; i < tables.DeviceTable.size(); ++i) {
    const auto& r = tables.DeviceTable[i];
    if (r.net_address == e.s.ini.gatewayAddress && r.type_code == e.s.ini.gatewayType &&
        std::equal(r.name.begin(), r.name.end(), e.s.ini.gatewayName.begin()))
      found = int(i);
  }
  ASSERT_GT(found, 0);
  EXPECT_EQ(tables.DeviceTable[std::size_t(found)].net_address, (common::Addr4{10, 20, 3, 6}));
  EXPECT_EQ(tables.DeviceTable[std::size_t(found)].address, (common::Addr4{1, 1, 3, 6}));

  e.s.ini.options.applyShowDefaults();
  e.s.ini.options.setPoll(kPollHiddenMs, 10);
  e.s.ini.options.setPoll(kPollTimeoutSec, 1);
  consoleSimWire(e, devCfg);
  ASSERT_GT(e.s.tree.count(), 10);
  const int lost = FindNodeByText(e.s.tree, common::utf8ToCp1251("Котельная #40102"));
  const int idle = FindNodeByText(e.s.tree, common::utf8ToCp1251("Пост 2 #20202"));
  ASSERT_GE(lost, 0);
  ASSERT_GE(idle, 0);
  // Ticked every 10 ms as the window's Timer1 is: the poll's time-out counts ticks, so a faster loop would give
  // the simulator less than the configured second to answer.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < deadline) {
    e.Timer1Timer();
    const bool done = e.s.tree.at(lost).image == kPicUnavailable && e.s.tree.at(idle).image == 16 &&
                      e.s.statusBarMessage == 6;
    if (done) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(e.s.tree.at(lost).image, kPicUnavailable);
  EXPECT_EQ(e.s.tree.at(idle).image, 16);
  EXPECT_EQ(e.s.statusBarMessage, 6);  // the operator's telephone is idle off-hook
  int events22 = 0;
  for (const auto& r : e.s.journal.rows())
    events22 += r.code == 22 && r.texts[3] == "40102 ";
  EXPECT_EQ(events22, 1);
}

TEST(ConsoleGatewaySim, AnswersEveryTelephoneAndKeepsItsSilences) {
  net::sim::DsConsoleGatewaySim g;
  g.phones = {10101, 20201, 30303, 40102};
  g.takeWords({{"DS_CONSOLE_SILENT", "40102"}, {"DS_CONSOLE_AWAY", "30303", "180", "60"}, {"DS_PHONES", "1", "2"}});
  // 10101 as 0x01 0x01 0x01 in the last three bytes: numbers are compared by value.
  const dispatch::engine::phone_number_t op = {0, 0, 0, 1, 1, 1};
  auto r = g.handle(dispatch::engine::buildDsConsoleFrame(op, 1, std::vector<std::uint8_t>{99, 0}), 0);
  ASSERT_TRUE(r);
  const auto f = dispatch::engine::parseDsConsoleFrame(*r);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->number, op);
  auto rep = ParseStatusReport(f->payload, true);
  ASSERT_TRUE(rep);
  EXPECT_EQ(rep->F, 0x23);
  EXPECT_EQ(rep->state, kPhoneOffHook);
  ASSERT_TRUE(rep->holdQueue);

  const dispatch::engine::phone_number_t sub = {0, 0, 0, 2, 2, 1};
  r = g.handle(dispatch::engine::buildDsConsoleFrame(sub, 1, std::vector<std::uint8_t>{1, 0}), 0);
  ASSERT_TRUE(r);
  rep = ParseStatusReport(dispatch::engine::parseDsConsoleFrame(*r)->payload, false);
  ASSERT_TRUE(rep);
  EXPECT_EQ(rep->F, 0x03);
  EXPECT_EQ(rep->state, 0);

  struct Case { std::uint8_t a, b, c; std::uint32_t clockMs; bool answers; };
  const Case cases[] = {
      {0x04, 0x01, 0x02, 0, false},          // 40102 never
      {0x03, 0x03, 0x03, 119000, true},      // 30303 the first two minutes of three
      {0x03, 0x03, 0x03, 120000, false},
      {0x03, 0x03, 0x03, 179999, false},
      {0x03, 0x03, 0x03, 180000, true},
      {0x05, 0x01, 0x01, 0, false},          // not in the network
  };
  for (const auto& c : cases) {
    const dispatch::engine::phone_number_t n = {0, 0, 0, c.a, c.b, c.c};
    EXPECT_EQ(bool(g.handle(dispatch::engine::buildDsConsoleFrame(n, 1, std::vector<std::uint8_t>{13, 0}), c.clockMs)),
              c.answers)
        << int(c.a) << " " << c.clockMs;
  }
  // Cut or foreign frames get nothing.
  auto good = dispatch::engine::buildDsConsoleFrame(sub, 1, std::vector<std::uint8_t>{1, 0});
  good.pop_back();
  EXPECT_FALSE(g.handle(good, 0));
  EXPECT_FALSE(g.handle(dispatch::engine::buildDsConsoleFrame(sub, 0, std::vector<std::uint8_t>{1, 0}), 0));
}

// The operator's calls: the engine, ticked every 10 ms as the window's Timer1, against the gate's call engine.
// The gate's call engine frame by frame, at chosen simulator times.
TEST(ConsoleGatewaySim, CallEngine) {
  using dispatch::engine::buildDsConsoleFrame;
  using dispatch::engine::parseDsConsoleFrame;
  const phone_number_t op = {0, 0, 0, 1, 1, 1}, a = {0, 0, 0, 2, 2, 1}, busy = {0, 0, 0, 2, 2, 4},
                       ringer = {0, 0, 0, 2, 2, 3}, nowhere = {0, 0, 0, 9, 9, 9};
  auto setUp = [](net::sim::DsConsoleGatewaySim& g) {
    g.phones = {10101, 20201, 20203, 20204, 30302};
    std::vector<std::string> errors;
    g.takeWords({{"DS_CONSOLE_BUSY", "20204"}, {"DS_CONSOLE_RING", "20203", "180", "25"},
                 {"DS_CONSOLE_OUTSIDE_LINE", "30302"}, {"DS_CONSOLE_NOACK", "3"},
                 {"DS_CONSOLE_RING", "1", "10", "20"}, {"DS_CONSOLE_NOACK", "300"}},
                &errors);
    EXPECT_EQ(errors.size(), 2u);
  };
  auto payloadOf = [](const std::optional<std::vector<std::uint8_t>>& r) -> std::vector<std::uint8_t> {
    EXPECT_TRUE(r);
    if (!r) return {};
    const auto f = parseDsConsoleFrame(*r);
    return f ? std::vector<std::uint8_t>(f->payload.begin(), f->payload.end()) : std::vector<std::uint8_t>{};
  };
  auto dial = [](const phone_number_t& n) {
    std::vector<std::uint8_t> p = {2, 0, 0, 0, 0, 1, 1};
    p.insert(p.end(), n.begin(), n.end());
    return buildDsConsoleFrame({0, 0, 0, 1, 1, 1}, 0, p);
  };
  auto opReport = [&](net::sim::DsConsoleGatewaySim& g, std::uint32_t ms) {
    auto r = ParseStatusReport(payloadOf(g.handle(buildDsConsoleFrame(op, 1, std::vector<std::uint8_t>{127, 0}), ms)), true);
    EXPECT_TRUE(r);
    return r ? *r : StatusReport{};
  };
  auto query = [&](net::sim::DsConsoleGatewaySim& g, std::uint8_t kind, const phone_number_t& n, std::uint8_t id,
                   std::uint32_t ms) {
    EventMessage m;
    m.kind = kind;
    m.number = n;
    m.callId = id;
    auto e = ParseEventReport(payloadOf(g.handle(buildDsConsoleFrame(op, 3, BuildEventMessage(m)), ms)));
    EXPECT_TRUE(e);
    return e ? *e : EventReport{};
  };

  net::sim::DsConsoleGatewaySim g;
  setUp(g);
  // A call: accepted with its number, ringing, answered after three seconds; the callee engaged meanwhile.
  auto ack = payloadOf(g.handle(dial(a), 0));
  ASSERT_EQ(ack.size(), 13u);
  EXPECT_EQ(std::vector<std::uint8_t>(ack.begin() + 4, ack.end()), (std::vector<std::uint8_t>{0, 1, 1, 0, 0, 0, 2, 2, 1}));
  const std::uint8_t id = ack[2];
  EXPECT_EQ(payloadOf(g.handle(dial(a), 500))[2], id);  // asked again: the same call
  auto rep = opReport(g, 1000);
  ASSERT_TRUE(rep.call);
  EXPECT_EQ(rep.call->phase, 1);
  EXPECT_EQ(rep.call->other, a);
  const auto calleeAt = [&](std::uint32_t ms) {
    return ParseStatusReport(payloadOf(g.handle(buildDsConsoleFrame(a, 1, std::vector<std::uint8_t>{1, 0}), ms)), false);
  };
  // Ringing: called, the handset down, the call setting up.
  auto callee = calleeAt(1000);
  ASSERT_TRUE(callee && callee->call);
  EXPECT_EQ(callee->state, kPhoneEngaged | kPhoneIncoming);
  EXPECT_EQ(callee->call->phase, 1);
  EXPECT_EQ(opReport(g, 3000).call->phase, 12);
  // Answered: the handset lifted, the call connected.
  callee = calleeAt(3000);
  ASSERT_TRUE(callee && callee->call);
  EXPECT_EQ(callee->state, kPhoneEngaged | kPhoneIncoming | kPhoneOffHook);
  EXPECT_EQ(callee->call->phase, 12);
  EXPECT_EQ(callee->call->other, op);
  // Hold: the call waits in the queue; taken back with its number.
  auto held = payloadOf(g.handle(buildDsConsoleFrame(op, 0, BuildHold(false, {})), 4000));
  EXPECT_EQ(held[0], 4);
  EXPECT_EQ(held[4], 0);
  rep = opReport(g, 4100);
  EXPECT_FALSE(rep.call);
  EXPECT_EQ(*rep.holdQueue, 1);
  EXPECT_FALSE(g.handle(buildDsConsoleFrame(op, 0, BuildHold(true, busy)), 4200));  // nothing held of 20204
  auto back = payloadOf(g.handle(buildDsConsoleFrame(op, 0, BuildHold(true, a)), 4300));
  EXPECT_EQ(back[4], 1);
  EXPECT_EQ(opReport(g, 4400).call->phase, 12);
  // Release acknowledgements are withheld: nothing is done either.
  EXPECT_FALSE(g.handle(buildDsConsoleFrame(op, 0, BuildRelease()), 5000));
  EXPECT_TRUE(opReport(g, 5100).call);

  // Busy, and a number outside the network: the kind-0 query tells why.
  net::sim::DsConsoleGatewaySim b;
  setUp(b);
  const std::uint8_t busyId = payloadOf(b.handle(dial(busy), 0))[2];
  EXPECT_TRUE(opReport(b, 1000).call);
  EXPECT_FALSE(opReport(b, 2500).call);
  auto why = query(b, 0, op, busyId, 2600);
  ASSERT_EQ(why.records.size(), 1u);
  EXPECT_EQ(why.records[0].code, 12);
  EXPECT_EQ(why.records[0].detail1, 0x11);
  EXPECT_EQ(why.records[0].b, busy);
  payloadOf(b.handle(dial(nowhere), 3000));
  EXPECT_FALSE(opReport(b, 3100).call);
  EXPECT_EQ(query(b, 0, op, 0, 3200).records.at(0).code, 3);
  // 20203 rings the last 25 seconds of every three minutes and gives up: code 9 for its call check.
  EXPECT_FALSE(opReport(b, 150000).call);
  rep = opReport(b, 156000);
  ASSERT_TRUE(rep.call);
  EXPECT_EQ(rep.state & (kPhoneEngaged | kPhoneIncoming), kPhoneEngaged | kPhoneIncoming);
  EXPECT_EQ(rep.call->other, ringer);
  const std::uint8_t ringId = rep.call->callId;
  EXPECT_FALSE(opReport(b, 181000).call);
  auto check = query(b, 1, ringer, ringId, 181500);
  ASSERT_EQ(check.records.size(), 1u);
  EXPECT_EQ(check.head, 0x11);
  EXPECT_EQ(check.records[0].code, 9);
  EXPECT_EQ(check.records[0].a, ringer);
  EXPECT_TRUE(query(b, 1, ringer, std::uint8_t(ringId + 1), 181600).records.empty());
}

// The gate's hold queue ten entries at a time, its stop word, a transfer, forwarding, and a ring that waits in
// the queue while the operator is in another call.
TEST(ConsoleGatewaySim, HoldQueueTransferAndForwarding) {
  using dispatch::engine::buildDsConsoleFrame;
  using dispatch::engine::parseDsConsoleFrame;
  dispatch::engine::setDsNumDigits(5);
  const phone_number_t op = {0, 0, 0, 1, 1, 1}, a = {0, 0, 0, 2, 2, 1}, ringer = {0, 0, 0, 2, 2, 2},
                       master = {0, 0, 0, 3, 3, 1};
  auto payloadOf = [](const std::optional<std::vector<std::uint8_t>>& r) -> std::vector<std::uint8_t> {
    if (!r) return {};
    const auto f = parseDsConsoleFrame(*r);
    return f ? std::vector<std::uint8_t>(f->payload.begin(), f->payload.end()) : std::vector<std::uint8_t>{};
  };
  auto opReport = [&](net::sim::DsConsoleGatewaySim& g, std::uint32_t ms) {
    auto r = ParseStatusReport(payloadOf(g.handle(buildDsConsoleFrame(op, 1, std::vector<std::uint8_t>{127, 0}), ms)), true);
    EXPECT_TRUE(r);
    return r ? *r : StatusReport{};
  };
  net::sim::DsConsoleGatewaySim g;
  g.phones = {10101, 20201, 20202, 30301};
  g.operatorNumber = op;
  for (int i = 0; i < 23; ++i) {
    net::sim::DsConsoleSimCall c;
    c.peer = std::uint64_t(20300 + i);
    c.id = std::uint8_t(i + 1);
    c.incoming = i % 2 == 0;
    g.held.push_back(c);
  }
  // The console's transfer machine reads the 23 in three exchanges.
  ConsoleState s;
  s.ini.operatorNumber = op;
  s.ini.options.applyShowDefaults();
  s.holdQueuePresent = 23;
  HoldQueueTransfer q;
  std::vector<std::uint32_t> shown;
  int exchanges = 0;
  HoldQueueIo io;
  io.show = [&](std::uint32_t n) { shown.push_back(n); };
  io.request = [&](const ConsolePayload& p) {
    ++exchanges;
    const auto r = ParseHoldQueueReport(payloadOf(g.handle(buildDsConsoleFrame(op, DSC_QUEUE, p), 100)));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->seq, p[0]);
    OnHoldQueueReport(q, *r, io);
  };
  for (int step = 0; step < 10 && shown.empty(); ++step) HoldQueueStep(s, q, io);
  EXPECT_EQ(exchanges, 3);
  EXPECT_EQ(shown, std::vector<std::uint32_t>{23});
  ASSERT_EQ(q.count(), 23u);
  EXPECT_EQ(dispatch::engine::ds_bcd_to_number(q.entries[22].number), "20322");
  EXPECT_EQ(q.entries[0].flags, 1);
  EXPECT_EQ(q.entries[1].flags, 0);
  EXPECT_EQ(q.entries[22].callId, 23);
  EXPECT_EQ(*opReport(g, 200).holdQueue, 23);

  // Transfer: the held 20300 joined with the operator's party 30301.
  g.call = net::sim::DsConsoleSimCall{30301, 60, 0, 0, false};
  EXPECT_FALSE(g.handle(buildDsConsoleFrame(op, 0, BuildTransfer(60, {0, 0, 0, 9, 9, 9}, master)), 300));
  const phone_number_t first = {0, 0, 0, 2, 3, 0};
  auto done = payloadOf(g.handle(buildDsConsoleFrame(op, 0, BuildTransfer(60, first, master)), 400));
  EXPECT_EQ(done, (std::vector<std::uint8_t>{7, 0, 60, 0}));
  EXPECT_FALSE(g.call);
  EXPECT_EQ(g.held.size(), 22u);
  auto joined = ParseStatusReport(payloadOf(g.handle(buildDsConsoleFrame(master, 1, std::vector<std::uint8_t>{1, 0}), 500)), false);
  ASSERT_TRUE(joined && joined->call);
  EXPECT_EQ(joined->call->other, first);

  // The stop word.
  g.takeWords({{"DS_CONSOLE_QUEUE_STOP"}});
  const auto stopped = ParseHoldQueueReport(payloadOf(g.handle(buildDsConsoleFrame(op, DSC_QUEUE, ConsolePayload{0x30, 0, 0, 0, 10, 0}), 600)));
  ASSERT_TRUE(stopped);
  EXPECT_TRUE(stopped->stop);
  EXPECT_TRUE(stopped->entries.empty());

  // Forwarding: confirmed with its state and shown in the operator's reports while on.
  auto on = payloadOf(g.handle(buildDsConsoleFrame(op, 0, BuildForwarding(a, true)), 700));
  ASSERT_EQ(on.size(), 11u);
  EXPECT_EQ(on[0], 9);
  EXPECT_EQ(on[10], 1);
  auto rep = opReport(g, 800);
  ASSERT_TRUE(rep.forwardNumber);
  EXPECT_EQ(*rep.forwardNumber, a);
  EXPECT_EQ(rep.forwardState, 2);
  EXPECT_EQ(payloadOf(g.handle(buildDsConsoleFrame(op, 0, BuildForwarding(a, false)), 900)).at(10), 0);
  EXPECT_FALSE(opReport(g, 1000).forwardNumber);
  g.takeWords({{"DS_CONSOLE_NOACK", "9"}});
  EXPECT_FALSE(g.handle(buildDsConsoleFrame(op, 0, BuildForwarding(a, true)), 1100));
  EXPECT_FALSE(opReport(g, 1200).forwardNumber);

  // 20202 rings while the operator talks to 20201: it waits in the queue as an incoming call, is taken (the
  // call with 20201 waiting instead), and a caller that gives up waiting is checked as unanswered.
  net::sim::DsConsoleGatewaySim w;
  w.phones = {10101, 20201, 20202};
  w.takeWords({{"DS_CONSOLE_RING", "20202", "10", "5"}, {"DS_CONSOLE_RING", "20201", "30", "5"}});
  std::vector<std::uint8_t> dial = {2, 0, 0, 0, 0, 1, 1};
  dial.insert(dial.end(), a.begin(), a.end());
  payloadOf(w.handle(buildDsConsoleFrame(op, 0, dial), 0));
  EXPECT_EQ(*opReport(w, 6000).holdQueue, 1);
  auto waiting = ParseHoldQueueReport(payloadOf(w.handle(buildDsConsoleFrame(op, DSC_QUEUE, ConsolePayload{0, 0, 0, 0, 10, 0}), 6100)));
  ASSERT_TRUE(waiting);
  ASSERT_EQ(waiting->entries.size(), 1u);
  EXPECT_EQ(waiting->entries[0].number, ringer);
  EXPECT_EQ(waiting->entries[0].flags, 1);
  EXPECT_EQ(payloadOf(w.handle(buildDsConsoleFrame(op, 0, BuildHold(true, ringer)), 6200)).at(4), 1);
  rep = opReport(w, 6300);
  ASSERT_TRUE(rep.call);
  EXPECT_EQ(rep.call->other, ringer);
  EXPECT_EQ(rep.call->phase, 12);
  EXPECT_EQ(*rep.holdQueue, 1);  // 20201 waits now
  // 20201's own ring (its last five seconds of thirty) while the operator talks to 20202: the second 20201
  // call waits and gives up.
  EXPECT_EQ(*opReport(w, 26000).holdQueue, 2);
  EXPECT_EQ(*opReport(w, 31000).holdQueue, 1);
  EventMessage m;
  m.kind = 1;
  m.number = a;
  m.callId = std::uint8_t(w.nextId - 1);  // the second 20201 call's
  auto check = ParseEventReport(payloadOf(w.handle(buildDsConsoleFrame(op, 3, BuildEventMessage(m)), 31100)));
  ASSERT_TRUE(check);
  ASSERT_EQ(check->records.size(), 1u);
  EXPECT_EQ(check->records[0].code, 9);
}

class ConsoleCallsSimEndToEnd : public ::testing::Test {
 protected:
  void TearDown() override { link.close(); }

  // Opens the sample (its gate's words changed by `edit`) and readies the engine on it.
  void start(const std::function<void(std::string&)>& edit = {}) {
    if (edit) edit(link.files.simulateIni);
    ASSERT_NO_FATAL_FAILURE(link.open("console_calls_e2e_"));
    const std::string devCfg = link.dir + "/DevCfg";
    ASSERT_EQ(LoadDsControlIni(DsControlIniPath(devCfg), e.s.ini), 1);
    e.s.ini.options.applyShowDefaults();
    consoleSimWire(e, devCfg);
    ASSERT_GT(e.s.tree.count(), 10);
    e.consoleError = [this](int code, int flag) { errors.push_back({code, flag}); };
    // The operator's telephone reports idle off-hook: calls may start.
    ASSERT_TRUE(tickUntil([&] { return e.s.statusBarMessage == 6; }, 30));
  }

  bool tickUntil(const std::function<bool()>& done, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      e.Timer1Timer();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  int node(const char* text) const { return FindNodeByText(e.s.tree, common::utf8ToCp1251(text)); }

  int events(int code, const char* number = nullptr) const {
    int n = 0;
    for (const auto& r : e.s.journal.rows()) n += r.code == code && (!number || r.texts[3] == number);
    return n;
  }

  simtest::SimProfileLink link;
  ConsoleEngine e;
  std::vector<std::pair<int, int>> errors;
};

TEST_F(ConsoleCallsSimEndToEnd, TileCallConnectsAndEnds) {
  ASSERT_NO_FATAL_FAILURE(start());
  const int n = node("Пост 1 #20201");
  ASSERT_GE(n, 0);
  // The subscriber's own panel is open: it is polled too.
  int panelPicture = -1;
  e.phonePanelVisible = true;
  e.phonePanelChanged = [&](const PhonePanel& p) { panelPicture = p.picture; };
  dispatch::engine::ds_number_to_bcd(" 20201", e.phoneStatusNumber);
  e.s.selectedNode = n;
  EXPECT_EQ(e.StartCall(n, {}).error, 0);
  ASSERT_TRUE(tickUntil([&] { return e.s.callPanel.status == "соединение установлено"; }, 60)) << e.s.callPanel.status;
  EXPECT_EQ(e.s.dialState, 2);
  EXPECT_EQ(e.s.callPanel.stopPicture, 13);
  EXPECT_GE(events(11), 1);
  // The subscriber answered: it reports its handset lifted, talking to the operator (picture 24, panel 9), not
  // called with the handset down (18, 4).
  EXPECT_TRUE(tickUntil([&] { return e.s.tree.at(n).image == 24 && panelPicture == 9; }, 10))
      << e.s.tree.at(n).image << " " << panelPicture;
  e.phonePanelVisible = false;
  e.StopCall();
  ASSERT_TRUE(tickUntil([&] { return e.s.callPanel.status == "соединение завершено" && e.s.statusBarMessage == 6; }, 60))
      << e.s.callPanel.status;
  EXPECT_FALSE(e.s.callPanel.visible);
  EXPECT_EQ(events(20), 1);
  EXPECT_TRUE(errors.empty());
}

TEST_F(ConsoleCallsSimEndToEnd, BusySubscriberAnswersBusy) {
  ASSERT_NO_FATAL_FAILURE(start());
  const int n = node("Пост 4 #20204");
  ASSERT_GE(n, 0);
  e.StartCall(n, {});
  ASSERT_TRUE(tickUntil([&] { return e.s.callPanel.status.rfind("занято", 0) == 0; }, 60)) << e.s.callPanel.status;
  EXPECT_EQ(e.s.callPanel.status, "занято (12.17.0)");
  EXPECT_EQ(events(41, "20204 "), 1);
  EXPECT_EQ(e.s.callPanel.stopPicture, 14);
}

TEST_F(ConsoleCallsSimEndToEnd, UnansweredRingIsCheckedAndMissed) {
  // The sample's ring every three minutes, made to come within the test's time.
  ASSERT_NO_FATAL_FAILURE(start([](std::string& ini) {
    const std::string word = "DS_CONSOLE_RING 20203 180 25";
    const auto at = ini.find(word);
    ASSERT_NE(at, std::string::npos);
    ini.replace(at, word.size(), "DS_CONSOLE_RING 20203 30 8");
  }));
  std::vector<std::string> missed;
  e.s.hooks.addMissedCall = [&](const std::string& t) { missed.push_back(common::cp1251ToUtf8(t)); };
  bool rang = false;
  ASSERT_TRUE(tickUntil(
      [&] {
        rang = rang || (e.s.incomingPending == 1 && e.s.callPanel.type == "Входящий вызов: " &&
                        common::cp1251ToUtf8(e.s.callPanel.number) == "Пост 3 #20203");
        return e.s.missedCallCount == 1;
      },
      120));
  EXPECT_TRUE(rang);
  EXPECT_EQ(missed, std::vector<std::string>{"Пост 3 #20203"});
  EXPECT_TRUE(e.s.incomingCalls.empty());
  EXPECT_GE(events(14, "20203 "), 1);
}

TEST_F(ConsoleCallsSimEndToEnd, ExternalSubscriberThroughItsLine) {
  ASSERT_NO_FATAL_FAILURE(start());
  const int n = node("Город #84951234567");
  ASSERT_GE(n, 0);
  e.StartCall(n, {});
  EXPECT_EQ(e.s.extCallState, 1);
  // The line answers, takes the outside number's digits and the call connects.
  ASSERT_TRUE(tickUntil([&] { return e.s.extCallState == 7; }, 60)) << int(e.s.extCallState);
  EXPECT_EQ(e.s.callPanel.status, "соединение установлено");
  EXPECT_EQ(common::cp1251ToUtf8(e.s.callPanel.number), "Город #84951234567");
  EXPECT_EQ(events(13), 1);
  ASSERT_EQ(e.s.ext.lines.size(), 1u);
  EXPECT_EQ(e.s.ext.lines[0].nodeIndex, std::uint32_t(n));
  EXPECT_TRUE(errors.empty());
}

TEST_F(ConsoleCallsSimEndToEnd, WithheldAcknowledgementsGiveTheCallUp) {
  ASSERT_NO_FATAL_FAILURE(start([](std::string& ini) {
    const std::string word = "DS_CONSOLE_BUSY 20204\r\n";
    const auto at = ini.find(word);
    ASSERT_NE(at, std::string::npos);
    ini.insert(at + word.size(), "  DS_CONSOLE_NOACK 2\r\n");
  }));
  e.StartCall(node("Пост 1 #20201"), {});
  ASSERT_TRUE(tickUntil([&] { return !errors.empty(); }, 60));
  EXPECT_EQ(errors, (std::vector<std::pair<int, int>>{{9, 1}}));
  EXPECT_EQ(e.s.dialState, 0);
  EXPECT_EQ(e.s.dialRetries, 10);
  EXPECT_EQ(e.s.callPanel.status, "ошибка обработки команды !");
}

TEST_F(ConsoleCallsSimEndToEnd, HeldCallTakenBackAndTransferred) {
  ASSERT_NO_FATAL_FAILURE(start());
  ConsoleHoldQueue hq;
  hq.Attach(e);
  const int a = node("Пост 1 #20201"), m = node("Мастер смены #30301");
  ASSERT_GE(a, 0);
  ASSERT_GE(m, 0);
  e.StartCall(a, {});
  ASSERT_TRUE(tickUntil([&] { return e.s.callPanel.status == "соединение установлено"; }, 60)) << e.s.callPanel.status;
  // Put on hold: the call shows in the view and is journalled.
  e.HoldCall();
  ASSERT_TRUE(tickUntil([&] { return e.s.holdQueue.size() == 1 && e.s.holdQueue[0].number == "20201"; }, 60));
  EXPECT_EQ(e.s.holdQueuePresent, 1u);
  EXPECT_EQ(events(16), 1);
  EXPECT_TRUE(hq.transferEnabled);
  // Chosen and taken back by the double click.
  auto c = ChooseHeldCall(e.s, 1, 3);
  ASSERT_TRUE(c.chosen);
  EXPECT_EQ(c.picture, 7);
  e.sendFrames(TakeHeldCall(e.s, c.caption));
  ASSERT_TRUE(tickUntil([&] { return e.s.holdState == 2 && e.s.holdQueue.empty(); }, 60));
  ASSERT_TRUE(tickUntil([&] { return e.s.callPanel.status == "соединение установлено"; }, 60)) << e.s.callPanel.status;
  EXPECT_EQ(events(52), 0);  // the operator took it
  ASSERT_TRUE(tickUntil([&] { return !hq.transferEnabled; }, 30));  // nothing waits to transfer to

  // On hold again, another call, and the party handed to the waiting call.
  e.HoldCall();
  ASSERT_TRUE(tickUntil([&] { return e.s.holdQueue.size() == 1; }, 60));
  ASSERT_EQ(e.StartCall(m, {}).error, 0);
  ASSERT_TRUE(tickUntil([&] { return e.s.callPanel.status == "соединение установлено" && e.s.dialState == 2; }, 60))
      << e.s.callPanel.status;
  std::string caption;
  const auto frames = TransferCall(e.s, &caption);
  ASSERT_EQ(frames.size(), 1u);
  e.sendFrames(frames);
  ASSERT_TRUE(tickUntil([&] { return events(19) == 1; }, 60));
  EXPECT_FALSE(e.s.callPanel.visible);
  ASSERT_TRUE(tickUntil([&] { return e.s.holdQueuePresent == 0 && e.s.holdQueue.empty(); }, 60));
  EXPECT_TRUE(errors.empty());
}

TEST_F(ConsoleCallsSimEndToEnd, MissedCallIsCalledBack) {
  ASSERT_NO_FATAL_FAILURE(start([](std::string& ini) {
    const std::string word = "DS_CONSOLE_RING 20203 180 25";
    const auto at = ini.find(word);
    ASSERT_NE(at, std::string::npos);
    ini.replace(at, word.size(), "DS_CONSOLE_RING 20203 30 8");
  }));
  MissedCalls missed;
  e.s.hooks.addMissedCall = [&](const std::string& t) {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    missed.AddMissedCall(e.s, t, tm);
  };
  ASSERT_TRUE(tickUntil([&] { return e.s.missedCallCount == 1; }, 120));
  ASSERT_EQ(missed.rows().size(), 1u);
  EXPECT_EQ(missed.rows()[0].number, "20203");
  EXPECT_EQ(events(53), 1);
  missed.missedMouseCol = 0;
  missed.missedMouseRow = 1;
  ASSERT_TRUE(missed.Select(e.s));
  const MissedCallBack r = missed.CallBack(e.s);
  EXPECT_TRUE(r.called);
  EXPECT_TRUE(r.returnToMain);
  e.sendFrames(r.frames);
  ASSERT_TRUE(tickUntil([&] { return e.s.callPanel.status == "соединение установлено"; }, 60)) << e.s.callPanel.status;
  EXPECT_EQ(common::cp1251ToUtf8(e.s.callPanel.number), "Пост 3 #20203");
  EXPECT_EQ(e.s.missedCallCount, 0u);
}

TEST_F(ConsoleCallsSimEndToEnd, ForwardingOnAndOff) {
  ASSERT_NO_FATAL_FAILURE(start());
  ForwardingDialog d;
  d.journal = &e.s.journal;
  d.send = [&](const phone_number_t& n, bool on) { e.send(e.s.ini.operatorNumber, DSC_CALL, BuildForwarding(n, on)); };
  e.callEventHooks.forwardingState = [&](const CallReply& r) { d.OnForwardingState(r.bytes[10] != 0); };
  std::optional<phone_number_t> reported;
  e.operatorReportHooks.forwarding = [&](const StatusReport& r) { reported = r.forwardNumber; };
  int ticks = 0;
  auto second = [&] {
    if (++ticks % 100 == 0) d.Timer1Timer();  // the dialog's one-second timer
  };
  d.Open(true);
  d.FormShow({});
  d.number = "30301";
  d.btnApplyClick();
  ASSERT_TRUE(tickUntil([&] { second(); return d.page == ForwardingPage::On; }, 30));
  ASSERT_TRUE(tickUntil([&] { return reported.has_value(); }, 30));
  EXPECT_EQ(dispatch::engine::ds_bcd_to_number(*reported), "30301");
  EXPECT_EQ(events(56), 1);
  d.btnOffClick();
  ASSERT_TRUE(tickUntil([&] { second(); return d.closed; }, 30));
  EXPECT_EQ(d.result, ForwardingResult::Ok);
  EXPECT_EQ(events(56), 2);
}

}  // namespace

namespace {

// The sample's "Цех 1" called as a group: 20201, 20202, 20203 and 40101 on line, the busy 20204 shown not
// connected with its reason; the member broken off greys, called again it is back; " Завершить " ends it.
TEST_F(ConsoleCallsSimEndToEnd, GroupCallShowsItsMembers) {
  ASSERT_NO_FATAL_FAILURE(start());
  GroupCallView v;
  JoinGroupCalls(e, v, {});
  const int shop = node("Цех 1");
  ASSERT_GE(shop, 0);
  const auto fit = [](const std::string& t) { return int(t.size()) * 8 + 4; };
  ASSERT_EQ(StartGroupCall(e.s, v, shop, false, false, 2000, fit), GroupStart::Started);
  // The cell of column `c` in the block of number `n`.
  auto cell = [&](const char* n, int c) -> std::uint32_t {
    for (int r = 0; r < v.grid.rows(); ++r)
      for (int col = 2; col < v.grid.cols(); col += kBlockColumns)
        if (v.grid.at(col, r).text == n) return v.grid.at(col - 2 + c, r).word;
    return 0;
  };
  const char* onLine[] = {"20201", "20202", "20203", "40101"};
  const auto assembled = [&] {
    for (const char* n : onLine)
      if (CellValue(cell(n, 0)) != 3) return false;
    // The count comes with the operator's reports, the cells with the members' own: both have to be in.
    return (cell("20204", 0) & kCellNotConnected) && v.members[3].state == 3 && v.status == "соединение установлено" &&
           v.cntOk == 4;
  };
  ASSERT_TRUE(tickUntil(assembled, 60)) << v.status << " " << v.cntOk;
  EXPECT_EQ(e.s.groupState, 2);
  EXPECT_EQ(e.s.groupBatchState, 3);
  EXPECT_EQ(CellValue(cell("20204", 0)), 2);
  EXPECT_EQ(v.members[3].text, "занято (12.17.0)");
  EXPECT_EQ(v.cntOk, 4);
  EXPECT_EQ(events(11), 1);

  // 20202 broken off, then called again.
  int col = -1;
  for (int c = 2; c < v.grid.cols(); c += kBlockColumns)
    if (v.grid.at(c, 0).text == "20202") col = c;
  ASSERT_GE(col, 0);
  const auto req = GroupGridMouseDown(e.s, v, col, 0, true, true);
  ASSERT_TRUE(req);
  e.sendFrames(ReleaseGroupMember(e.s, v));
  ASSERT_TRUE(tickUntil([&] { return CellValue(cell("20202", 0)) == 2; }, 30));
  EXPECT_TRUE(cell("20202", 1) & kCellNotConnected);
  e.sendFrames(CallGroupMember(e.s, v));
  ASSERT_TRUE(tickUntil([&] { return CellValue(cell("20202", 0)) == 3 && e.s.groupState == 2; }, 30));

  e.sendFrames(StopGroupCall(e.s, v));
  ASSERT_TRUE(tickUntil([&] { return v.status == "соединение завершено"; }, 30)) << v.status;
  EXPECT_EQ(e.s.groupState, 3);
  EXPECT_FALSE(v.stopEnabled);
  EXPECT_TRUE(errors.empty());
}

TEST(ConsoleGatewaySim, GroupBatchesMembersAndRelease) {
  using dispatch::engine::buildDsConsoleFrame;
  net::sim::DsConsoleGatewaySim g;
  g.phones = {10101, 20201, 20202, 20204};
  g.takeWords({{"DS_CONSOLE_BUSY", "20204"}});
  const phone_number_t op = {0, 0, 0, 1, 1, 1};
  auto num = [](int n) {
    phone_number_t p{};
    dispatch::engine::ds_number_to_bcd(" " + std::to_string(n), p);
    return p;
  };
  auto payload = [](const std::optional<std::vector<std::uint8_t>>& r) -> ConsolePayload {
    const auto f = r ? dispatch::engine::parseDsConsoleFrame(*r) : std::nullopt;
    return f ? ConsolePayload(f->payload.begin(), f->payload.end()) : ConsolePayload{};
  };
  auto report = [&](int n, std::uint32_t ms) {
    const phone_number_t who = n ? num(n) : op;
    return ParseStatusReport(payload(g.handle(buildDsConsoleFrame(who, 1, ConsolePayload{std::uint8_t(n ? 13 : 99), 0}), ms)), n == 0);
  };
  ASSERT_TRUE(report(0, 0));  // the operator's number is known from its poll
  const auto frames = BuildMultiCall(12, {num(20201), num(20202), num(20204), num(30000)}, 1);
  ASSERT_EQ(frames.size(), 1u);
  const auto ack = payload(g.handle(buildDsConsoleFrame(op, 0, frames[0]), 100));
  ASSERT_EQ(ack.size(), 13u);
  EXPECT_EQ(ack[0], 2);
  EXPECT_EQ(ack[4], 12);
  EXPECT_EQ(ack[5], 1);
  EXPECT_EQ(ack[6], 4);
  EXPECT_TRUE(std::equal(ack.begin() + 7, ack.end(), num(20201).begin()));
  const std::uint8_t id = ack[2];
  // Called, then on line one after another; the busy member and the absent one stay out.
  auto m = report(20201, 200);
  ASSERT_TRUE(m && m->call && m->conference);
  EXPECT_EQ(m->state, kPhoneEngaged | kPhoneIncoming);
  EXPECT_EQ(m->call->phase, 1);
  EXPECT_EQ(m->call->other, op);
  EXPECT_EQ(m->call->callId, id);
  EXPECT_EQ(m->call->kind, 12);
  EXPECT_EQ(report(20201, 2000)->call->phase, 12);
  EXPECT_EQ(report(20202, 2000)->call->phase, 1);
  EXPECT_EQ(report(20202, 3000)->call->phase, 12);
  m = report(20204, 5000);
  ASSERT_TRUE(m && m->conference);
  EXPECT_FALSE(m->call);
  auto op5 = report(0, 5000);
  ASSERT_TRUE(op5 && op5->call && op5->connected);
  EXPECT_EQ(op5->call->phase, 12);
  EXPECT_EQ(*op5->connected, 2);
  // Why 20204 and 30000 are out.
  for (const auto& [n, code] : {std::pair{20204, 12}, std::pair{30000, 9}}) {
    EventMessage q;
    q.kind = 2;
    q.callId = id;
    q.number = num(n);
    const auto ev = ParseEventReport(payload(g.handle(buildDsConsoleFrame(op, 3, BuildEventMessage(q)), 5100)));
    ASSERT_TRUE(ev);
    ASSERT_EQ(ev->records.size(), 1u) << n;
    EXPECT_EQ(ev->records[0].code, code);
    EXPECT_EQ(ev->records[0].b, num(n));
  }
  // A member let go reports idle; the operator's release ends the group call.
  EXPECT_EQ(payload(g.handle(buildDsConsoleFrame(num(20202), 0, BuildRelease()), 6000)).at(0), 3);
  EXPECT_FALSE(report(20202, 6100)->call);
  EXPECT_TRUE(report(20201, 6100)->call);
  EXPECT_EQ(payload(g.handle(buildDsConsoleFrame(op, 0, BuildRelease()), 7000)).at(0), 3);
  EXPECT_FALSE(report(0, 7100)->call);
  EXPECT_FALSE(report(20201, 7100)->conference);
  // A cut batch or one with no numbers is not answered.
  auto cut = frames[0];
  cut.resize(20);
  EXPECT_FALSE(g.handle(buildDsConsoleFrame(op, 0, cut), 8000));
  EXPECT_FALSE(g.handle(buildDsConsoleFrame(op, 0, ConsolePayload{2, 0, 0, 0, 4, 1, 0}), 8000));
}

}  // namespace
