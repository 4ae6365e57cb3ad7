// The console engine against the built-in simulator with the sample profile: its status requests go through
// SendToNode and the simulated link to the gate IB2-KB5 (UDP 5175), the simulated gate answers for every
// telephone of its network but 40102.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "common/cp1251.h"
#include "dispatch/console/console_engine.h"
#include "dispatch/engine/ds_console_frame.h"
#include "net/rx_queues.h"
#include "sim/models/ds_console_gateway.h"
#include "support/sim_profile_link.h"

namespace {

using namespace dispatch::console;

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
  // The sample's gateway is the table's IB2-KB5 by address, type and name.
  int found = 0;
  for (std::size_t i = 1; i < tables.DeviceTable.size(); ++i) {
    const auto& r = tables.DeviceTable[i];
    if (r.address == e.s.ini.gatewayAddress && r.type_code == e.s.ini.gatewayType &&
        std::equal(r.name.begin(), r.name.end(), e.s.ini.gatewayName.begin()))
      found = int(i);
  }
  ASSERT_GT(found, 0);
  EXPECT_EQ(tables.DeviceTable[std::size_t(found)].address, (common::Addr4{10, 20, 3, 6}));

  e.s.ini.options.applyShowDefaults();
  e.s.ini.options.setPoll(kPollHiddenMs, 10);
  e.s.ini.options.setPoll(kPollTimeoutSec, 1);
  LoadConsoleTrees(devCfg, e.s.opt().u16(ConsoleOptions::kTreeFormat), e.s.tree, e.s.ext);
  ASSERT_GT(e.s.tree.count(), 10);
  e.s.AllocPollStates();
  e.s.extra = {1, e.s.tree.subtreeEnd(0) - 1, 1};
  e.s.hidden = {e.s.extra.first + e.s.extra.count, e.s.tree.count() - e.s.extra.first - e.s.extra.count, 0};
  e.send = [&](const phone_number_t& n, std::uint8_t type, const ConsolePayload& p) {
    dispatch::engine::SendDsConsoleFrame(e.s.ini.gatewayAddress, n, type, p);
  };
  e.takeFrame = [](std::vector<std::uint8_t>& b, std::array<std::uint8_t, 4>& from) {
    for (;;) {
      net::RxPacketPtr r = net::QueueA().pop();
      if (!r) return false;
      if (r->innerSrcPort != dispatch::engine::kDsConsolePort) continue;
      b = r->data;
      from = r->innerSrc;
      return true;
    }
  };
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

}  // namespace
