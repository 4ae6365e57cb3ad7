// The console's gateway by its node address against the built-in simulator: the sample's IB2-KB5, whose identity
// key (the device's own address, 1.1.3.6, which it reports) differs from the node address it is reached by
// (10.20.3.6), is made the gateway, found again, named in the gateway question, and answers the console's polls.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "app/users/access_level.h"
#include "dispatch/console/Tfrm_DS_CONTROL.h"
#include "dispatch/console/console_files.h"
#include "dispatch/console/console_window_rig.h"
#include "support/sim_profile_link.h"

namespace {

using namespace dispatch;
using namespace dispatch::console;

class ConsoleGatewayNodeAddressSim : public ::testing::Test, public ConsoleWindowSeams {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(link.open("console_gateway_"));
    app::SetCurrentUser("operator", 1);
    kb5 = link.tables.FindDeviceIndexByAddress(kNode);
    ASSERT_GT(kb5, 0);
    ASSERT_EQ(link.tables.device(kb5)->address, kIdentity);
    ini = DsControlIniPath(link.dir + "/DevCfg");
    w = std::make_unique<Tfrm_DS_CONTROL>();
    wire(*w, link.dir, link.tables);
  }
  void TearDown() override {
    w.reset();
    app::SetCurrentUser("", 0);
    link.close();
  }

  static constexpr common::Addr4 kNode{10, 20, 3, 6}, kIdentity{1, 1, 3, 6};
  simtest::SimProfileLink link;
  std::unique_ptr<Tfrm_DS_CONTROL> w;
  int kb5 = 0;
  std::string ini;

  // Shows the console and steps its poll until the gateway reports the operator's telephone idle off-hook.
  void expectRepliesTaken() {
    w->show();
    ASSERT_TRUE(gate);
    EXPECT_EQ(gate->net_address, kNode);
    EXPECT_EQ(w->statusPanelText(0), QString());
    w->engine().takeFrame = simtest::TakeDsConsoleFrame;
    auto& s = w->state();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (s.statusBarMessage != 6 && std::chrono::steady_clock::now() < deadline) {
      w->Timer1Timer();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(s.statusBarMessage, 6);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join("|").toStdString();
  }
};

// The sample as an operator opens it: its DSControl.ini names the gateway by node address, the console finds it
// and talks to it there.
TEST_F(ConsoleGatewayNodeAddressSim, TheSampleFindsItsGatewayAndTakesItsReplies) {
  ASSERT_EQ(w->LoadDsControlIni(false), 1);
  int index = 0;
  ASSERT_TRUE(w->FindGatewayDevice(&index));
  EXPECT_EQ(index, kb5);
  expectRepliesTaken();
}

TEST_F(ConsoleGatewayNodeAddressSim, FoundAskedAboutAndPolledByItsNodeAddress) {
  // DSControl.ini naming the gateway by its identity key, as the console used to store it.
  DsControlIni kept;
  ASSERT_EQ(LoadDsControlIni(ini, kept), 1);
  kept.gatewayAddress = kIdentity;
  ASSERT_EQ(SaveDsControlIni(ini, kept), 1);
  ASSERT_EQ(w->LoadDsControlIni(false), 1);
  // The identity key names no gateway.
  EXPECT_FALSE(w->FindGatewayDevice());
  const common::DeviceRecord gateway = *link.tables.device(kb5);
  ASSERT_TRUE(w->ChangeGateway(kb5, gateway));
  EXPECT_TRUE(questions.isEmpty());
  ASSERT_EQ(LoadDsControlIni(ini, kept), 1);
  EXPECT_EQ(kept.gatewayAddress, kNode);
  int index = 0;
  const auto found = w->FindGatewayDevice(&index);
  ASSERT_TRUE(found);
  EXPECT_EQ(index, kb5);

  // Another device: the question names both by their node addresses; refused, the gateway stays.
  int other = 0;
  for (int i = 1; i <= link.tables.DeviceCount && !other; ++i) {
    const auto& d = *link.tables.device(i);
    if (d.type_code != gateway.type_code && d.net_address != kNode && d.net_address[0] == 10) other = i;
  }
  ASSERT_GT(other, 0);
  link.tables.device(other)->address = {1, 1, 9, 9};
  const auto& o = link.tables.device(other)->net_address;
  EXPECT_FALSE(w->ChangeGateway(other, *link.tables.device(other)));
  ASSERT_EQ(questions.size(), 1);
  EXPECT_TRUE(questions[0].contains(QStringLiteral("Действующий шлюз: ")));
  EXPECT_TRUE(questions[0].contains(QStringLiteral(", адрес: [10.20.3.6]\n")));
  EXPECT_TRUE(questions[0].endsWith(QStringLiteral(", адрес: [%1.%2.%3.%4]").arg(o[0]).arg(o[1]).arg(o[2]).arg(o[3])));
  EXPECT_FALSE(questions[0].contains(QStringLiteral("1.1.")));
  ASSERT_EQ(LoadDsControlIni(ini, kept), 1);
  EXPECT_EQ(kept.gatewayAddress, kNode);

  // The console opens on it, its frames go to the node address and the gateway's replies are taken.
  expectRepliesTaken();
}

}  // namespace
