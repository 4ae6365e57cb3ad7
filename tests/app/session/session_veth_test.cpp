// The session over the Ethernet capture link with a real peer: a gateway device on the far end of a veth pair
// answers the poll requests, its replies come back through capture, queue A and the session receive thread into
// the device's state; when it falls silent the device turns to "no link", and when it comes back the link is
// journalled as restored.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/alarms/device_status.h"
#include "app/journal/event_journal.h"
#include "app/session/PollEngine.h"
#include "app/session/session.h"
#include "net/net_system.h"
#include "net/rx_queues.h"
#include "support/TestPeerDevice.h"
#include "support/netns.h"
#include "support/session_setup.h"
#include "support/veth_suite.h"

using namespace std::chrono_literals;

namespace {

const net::Ip4 kProgIp{10, 78, 0, 1};
const net::Ip4 kPeerIp{10, 78, 0, 2};
const net::Ip4 kNode{1, 1, 0, 7};

class SessionVeth : public testsupport::VethSuite<SessionVeth> {
 public:
  static constexpr const char* kPrefix = "lkh6v";
  static constexpr const char* kWhat = "real-peer session test";

 protected:
  bool startPeer(testsupport::TestPeerDevice& peer) {
    std::string why;
    bool ok = peer.start({s_pair->nsB(), s_pair->ifB(), {0x02, 0, 0, 0x78, 0, 0x02}, {10, 78, 0, 2}, {1, 1, 0, 7}}, why);
    EXPECT_TRUE(ok) << why;
    return ok;
  }
};

}  // namespace

TEST_F(SessionVeth, PeerStateReachesTheDeviceAndSilenceTurnsItToNoLink) {
  auto peer = std::make_unique<testsupport::TestPeerDevice>();
  ASSERT_TRUE(startPeer(*peer));
  bool entered = testsupport::runInNamespace(s_pair->nsA(), [&] {
    app::DeviceTables tables;
    testsupport::setUpOnePolledDevice(tables, kNode, "Шлюз");

    net::ConnectionTable table;
    net::ConnectionRecord& rec = table.records[0];
    rec.text = "veth";
    rec.linkName = s_pair->ifA();
    rec.captureDevice = s_pair->ifA();
    rec.kind = net::kLinkEthernet;
    rec.enabled = 1;
    table.count = 1;

    app::WindowRegistry windows;
    app::PacketRouter router(windows);
    app::SessionHooks sh;
    sh.netStart = [&] {
      net::NetStartOptions o;
      o.runThreads = false;  // the test drives the maintenance ticks (ARP)
      return net::NetStart(table, o);
    };
    sh.netStop = [] { net::NetStop(); };
    sh.requestOpenAll = [&] {
      net::ConnectionLock lock;
      EXPECT_EQ(net::OpenConnection(rec), 0) << rec.captureError;
    };
    sh.subscribe = [] { net::SubscribeDeviceReplies(); };
    sh.unsubscribe = [] { net::UnsubscribeDeviceReplies(); };
    sh.pop = [] { return net::PopDeviceReply(); };
    testsupport::routeToStatusAndJournal(sh);
    app::SessionModule session(tables, router, sh);

    // The poll requests go straight down the link to the gateway (the route choice has its own tests).
    app::PollHooks ph = testsupport::sessionPollHooks();
    ph.send = [&](const app::Addr4& a, std::uint16_t port, std::span<const std::uint8_t> data) {
      net::dgram_addr_t addr{kPeerIp, kProgIp, a, {1, 1, 0, 200}};
      net::dgram_ports_t ports{net::kTunnelPort, net::kTunnelPort, port, net::kDeviceReplyPort};
      net::SendDatagram(rec.linkName, addr, ports, data);
    };
    app::PollEngine poll(tables, ph);

    auto locked = [&](auto f) {
      std::lock_guard<std::mutex> g(tables.PollLock);
      return f();
    };
    auto state = [&] { return locked([&] { return tables.device(1)->state; }); };
    auto answered = [&] { return locked([&] { return tables.pollNode(1)->awaiting_reply == 0; }); };
    // One poll tick, then up to 2 s of maintenance ticks for the reply.
    auto tick = [&] {
      poll.TimerStateTimer(true);
      for (int i = 0; i < 400 && !answered(); ++i) {
        net::TransportMaintenanceTick();
        std::this_thread::sleep_for(5ms);
      }
    };

    ASSERT_EQ(session.OpenSession(), 0u);
    tick();  // hello: the peer echoes "R" + payload, so the type code is 0x5261
    EXPECT_TRUE(answered());
    EXPECT_EQ(locked([&] { return tables.pollNode(1)->poll_phase; }), 2);
    tick();  // status: byte 0 is 'R' (0x52): alarm class bit 6, a warning
    EXPECT_EQ(state(), 2);

    peer->stop();
    for (int i = 0; i < 10 && state() != 5; ++i) tick();
    EXPECT_EQ(state(), 5) << "a silent gateway has no link";

    peer = std::make_unique<testsupport::TestPeerDevice>();
    if (startPeer(*peer)) {
      for (int i = 0; i < 10 && state() != 2; ++i) tick();
      EXPECT_EQ(state(), 2);
    }
    session.CloseSession();
    EXPECT_FALSE(tables.hasTable());

    const std::vector<std::string> texts = testsupport::popJournalTexts();
    auto has = [&](const char* t) { return std::find(texts.begin(), texts.end(), t) != texts.end(); };
    EXPECT_TRUE(has("Устройство недоступно"));
    EXPECT_TRUE(has("Связь с устройством восстановлена"));
    EXPECT_TRUE(has("Сеанс завершен"));
    app::deviceStatusModule().reset();
    app::eventJournal().hooks = {};
  });
  ASSERT_TRUE(entered);
  peer->stop();
}
