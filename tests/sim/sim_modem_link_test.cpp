// The COM link against the simulator's modem on its pseudo-terminal: dialling, the access exchange, replies of
// the device behind it, the hang-up after ten replies and the redial; a wrong group password; NO CARRIER once.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "common/cp1251.h"
#include "common/file_util.h"
#include "net/comm_link.h"
#include "net/net_system.h"
#include "net/rx_queues.h"
#include "sim/simulator.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class SimModemLink : public ::testing::Test {
 protected:
  // `modemLate`: the COM link names the modem by its path inside the profile and opens before the
  // simulated link (which makes that path) does, as at a profile's start.
  void start(const std::string& modemPassword, const std::string& linkPassword, const std::string& extra = "",
             bool modemLate = false) {
    char tmpl[] = "/tmp/sim_modem_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    const std::string sim = dir + "/Simulate";
    ASSERT_TRUE(common::makeDirs(sim));
    const std::string ini = "DEVICE ZT-COM\r\n  ID 0x12 HARD 0x1 SOFT 0x1\r\n  PORT 1 MODEM\r\nMODEM ATDP5551 ZT-COM " +
                            modemPassword + "\r\n" + extra;
    ASSERT_TRUE(common::writeFileAtomic(sim + "/simulate.ini", ini));
    std::vector<std::string> errors;
    auto cfg = net::sim::ParseSimulateIni(ini, "simulate.ini", errors);
    ASSERT_TRUE(errors.empty()) << errors.front();
    cfg.devices[0].nodeAddr = {10, 20, 2, 5};
    cfg.devices[0].netAddr = {10, 20, 2, 37};
    ASSERT_TRUE(net::sim::SaveSimulateCfg(sim + "/simulate.cfg", cfg.devices));

    auto& s = net::sim::simulator();
    s.setProfileFolder(dir);
    ASSERT_TRUE(s.start(true));
    net::ConnectionRecord simRec;
    simRec.kind = net::kLinkSimulated;
    auto openSimulated = [&] {
      ASSERT_EQ(s.openLink(simRec), 0);
      ASSERT_EQ(s.modems().count(), 1u);
      EXPECT_EQ(fs::read_symlink(sim + "/modem0").string(), s.modems().slavePath(0));
    };
    if (!modemLate) openSimulated();

    platform::SerialSettings port;
    port.port = modemLate ? "Simulate/modem0" : sim + "/modem0";
    net::CommSetProfileFolder(dir);
    net::CommSetPortSettings(port);
    net::ConnectionRecord& r = table.records[0];
    r.kind = net::kLinkCom;
    r.enabled = 1;
    r.text = "Modem";
    r.linkName = net::CommLinkName();
    table.count = 1;
    net::CommBlock b;
    b.name = r.text;
    b.pollMinutes = 1;
    b.password = net::CommEncryptPassword(linkPassword);
    net::CommSetBlock(r.linkName, b);
    net::CommClearHosts();
    net::CommHost h;
    h.dial = "ATDP5551";
    h.address = {10, 20, 2, 5};
    ASSERT_EQ(net::CommAddHost(h), 0);
    net::CommDeviceHooks d;
    d.inDeviceTree = [](const net::Ip4&) { return true; };
    net::SetCommDeviceHooks(d);
    net::CommSchedulerHooks sh;
    sh.pollingActive = [] { return true; };
    sh.markNoLink = [this](const net::Ip4&) { ++marked; };
    sh.noReplySeconds = [] { return 6u; };
    sh.callHold = [] { return false; };
    net::SetCommSchedulerHooks(sh);
    net::SetCommMessageHooks([this](const std::string& text, const std::string&) {
      std::lock_guard g(boxLock);
      boxes.push_back(text);
    });
    // 20 times real time: the minute's interval passes in 3 s.
    net::SetCommClock(net::MakeScaledCommClock(20));
    net::InstallComLinkKind();
    net::NetStartOptions o;
    o.bindTunnelSocket = false;
    o.refreshAdapters = false;
    ASSERT_EQ(net::NetStart(table, o), 0);
    net::SubscribeDeviceReplies();
    if (modemLate) {
      ASSERT_TRUE(waitState(net::kStateOpening, 5s));
      std::this_thread::sleep_for(200ms);
      openSimulated();
    }
  }
  void TearDown() override {
    net::NetStop();
    net::sim::simulator().stop();
    net::SetCommClock(nullptr);
    net::SetCommMessageHooks({});
    net::SetCommSchedulerHooks({});
    net::CommClearHosts();
    net::CommSetProfileFolder({});
    if (!dir.empty()) fs::remove_all(dir);
  }
  std::uint8_t linkState() {
    net::ConnectionLock g;
    const net::ConnectionRecord* r = net::FindConnection(net::CommLinkName());
    return r ? r->state : 255;
  }
  bool waitState(std::uint8_t s, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (linkState() == s) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
  // Hellos to the device until `want` replies came back or the call ended.
  int poll(int want) {
    net::dgram_addr_t a;
    a.innerDst = {10, 20, 2, 5};
    a.innerSrc = {10, 20, 2, 37};
    net::dgram_ports_t p;
    p.innerDst = 0x2001;
    p.innerSrc = 5121;
    const std::uint8_t hello[1] = {0x61};
    int replies = 0;
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (replies < want && std::chrono::steady_clock::now() < end) {
      if (linkState() != net::kCommCallUp) {
        if (replies) break;
      } else {
        net::SendDatagram(net::CommLinkName(), a, p, hello);
      }
      std::this_thread::sleep_for(40ms);
      while (auto r = net::PopDeviceReply()) {
        EXPECT_EQ(r->innerSrc, (net::Ip4{10, 20, 2, 5}));
        ++replies;
      }
    }
    return replies;
  }
  std::vector<std::string> boxesSeen() {
    std::lock_guard g(boxLock);
    return boxes;
  }

  std::string dir;
  net::ConnectionTable table;
  std::atomic<int> marked{0};
  std::mutex boxLock;
  std::vector<std::string> boxes;
};

TEST_F(SimModemLink, DialsPassesAccessPollsHangsUpAfterTenRepliesAndRedials) {
  start("1234", "1234");
  ASSERT_TRUE(waitState(net::kCommCallUp, 30s));
  EXPECT_EQ(net::CommConnectionSpeed(), 9600u);
  EXPECT_GE(poll(10), 10);
  ASSERT_TRUE(waitState(net::kStateOpen, 10s));  // hung up, the modem ready again
  ASSERT_TRUE(waitState(net::kCommCallUp, 30s));  // the next interval calls again
  EXPECT_GE(poll(1), 1);
  EXPECT_TRUE(boxesSeen().empty());
  EXPECT_EQ(marked.load(), 0);
}

// The simulated Ethernet link closing and opening again leaves the modem's call into the same network alone.
TEST_F(SimModemLink, ClosingTheSimulatedEthernetLinkKeepsTheModemsCall) {
  start("1234", "1234");
  ASSERT_TRUE(waitState(net::kCommCallUp, 30s));
  EXPECT_GE(poll(1), 1);
  auto& s = net::sim::simulator();
  const std::string slave = s.modems().slavePath(0);
  net::ConnectionRecord ethernet;
  ethernet.kind = net::kLinkSimulated;
  ethernet.state = net::kStateOpen;
  ASSERT_EQ(s.closeLink(ethernet), 0);
  EXPECT_GE(poll(2), 2);  // the device still answers over the modem
  ethernet.state = net::kStateClosed;
  ASSERT_EQ(s.openLink(ethernet), 0);
  EXPECT_EQ(s.modems().slavePath(0), slave);  // the same modem: the call was not cut
  EXPECT_GE(poll(2), 2);
  EXPECT_TRUE(boxesSeen().empty()) << boxesSeen().front();
}

// The call dialog and the scheduler hold the connection lock while they read the outcome of a call the moment
// its request is cleared: the record says "call up" by then, however long others keep that lock.
TEST_F(SimModemLink, RecordSaysCallUpWhenTheCallRequestIsCleared) {
  start("1234", "1234");
  net::CommEvents& ev = net::commEvents();
  bool requested = false, cleared = false;
  std::uint8_t state = 255;
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (!cleared && std::chrono::steady_clock::now() < end) {
    {
      net::ConnectionLock g;
      for (int i = 0; i < 200 && !cleared; ++i) {
        if (ev.connectRequest.load()) {
          requested = true;
        } else if (requested) {
          const net::ConnectionRecord* r = net::FindConnection(net::CommLinkName());
          state = r ? r->state : 254;
          cleared = true;
          break;
        }
        std::this_thread::sleep_for(1ms);
      }
    }
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(cleared);
  EXPECT_EQ(state, net::kCommCallUp);
  EXPECT_TRUE(boxesSeen().empty());
}

TEST_F(SimModemLink, ModemInsideTheProfileMadeAfterTheLinkOpensIsWaitedFor) {
  start("1234", "1234", "", true);
  ASSERT_TRUE(waitState(net::kCommCallUp, 30s));
  EXPECT_GE(poll(1), 1);
  EXPECT_TRUE(boxesSeen().empty());
}

TEST_F(SimModemLink, WrongGroupPasswordEndsTheCallWithItsMessage) {
  start("1234", "9999");
  ASSERT_TRUE(waitState(net::kCommCallUp, 30s));
  ASSERT_TRUE(waitState(net::kStateOpen, 10s));
  // The clock runs twenty times faster: on a loaded machine the next poll's call may already have failed the
  // same way before the boxes are looked at. Each failed call shows this message and nothing else.
  const auto b = boxesSeen();
  ASSERT_FALSE(b.empty());
  for (const auto& text : b) EXPECT_EQ(text, common::utf8ToCp1251("Не совпадает групповой пароль для доступа."));
}

TEST_F(SimModemLink, NoCarrierOnceIsRetried) {
  start("1234", "1234", "MODEM_NO_CARRIER 1\r\n");
  ASSERT_TRUE(waitState(net::kCommDialling, 30s));
  ASSERT_TRUE(waitState(net::kCommCallUp, 60s));
  EXPECT_GE(poll(1), 1);
  EXPECT_EQ(marked.load(), 0);
}

TEST_F(SimModemLink, ModemVanishingMidCallClosesTheLinkWithItsMessage) {
  start("1234", "1234");
  ASSERT_TRUE(waitState(net::kCommCallUp, 30s));
  net::sim::simulator().modems().dropModem(0);
  ASSERT_TRUE(waitState(net::kStateClosed, 10s));
  const auto b = boxesSeen();
  ASSERT_FALSE(b.empty());
  EXPECT_EQ(b.back(), common::utf8ToCp1251("Ошибка при открытии порта, к которому подключен модем."));
}

}  // namespace
