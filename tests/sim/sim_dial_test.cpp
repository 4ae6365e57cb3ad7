// The simulated dial layer through the real dial-up link: the entry "SIMULATE" connects at once, the link's
// sockets carry requests to the PPP peer board (its port "SIM" faces the program) and to the device behind it,
// and their replies and the node protocol's come back to queues A and B with the link's source rewrite.
#include "sim/sim_dial.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "common/ByteReader.h"
#include "net/DialupLink.h"
#include "net/net_system.h"
#include "net/rx_queues.h"
#include "sim/simulator.h"

using namespace net;
using namespace net::sim;

namespace {

const char* kIni = R"(DEVICE PPP ID 0x2 HARD 0x61 SOFT 0x109
  PORT 200 SIM
  PORT 64 FEED
DEVICE FEED ID 0x4 HARD 0x1 SOFT 0x100
  PORT 1 PPP
)";

template <class Pop>
RxPacketPtr waitFor(Pop pop) {
  for (int i = 0; i < 300; ++i) {
    if (auto p = pop()) return p;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return nullptr;
}

class SimDialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallSimulatedLinkKind();  // adds the simulated dial provider
    ASSERT_TRUE(simulator().start(true));
    std::vector<std::string> errors;
    SimConfig cfg = ParseSimulateIni(kIni, "simulate.ini", errors);
    ASSERT_TRUE(errors.empty()) << errors.front();
    cfg.devices[0].nodeAddr = {11, 30, 9, 1};
    cfg.devices[0].netAddr = {11, 30, 9, 33};
    cfg.devices[1].nodeAddr = {11, 30, 9, 2};
    cfg.devices[1].netAddr = {11, 30, 9, 34};
    simulator().loadConfig(std::move(cfg));
    SubscribeDeviceReplies();
    SubscribeNodeReplies();
    rec.kind = kLinkDialup;
    rec.linkName = kSimDialEntry;
    rec.enabled = 1;
  }
  void TearDown() override {
    link.close(rec);
    UnsubscribeDeviceReplies();
    UnsubscribeNodeReplies();
    simulator().stop();
  }
  int send(const Ip4& dst, std::uint16_t port, std::span<const std::uint8_t> payload) {
    dgram_addr_t a;
    a.innerDst = dst;
    a.innerSrc = rec.pppLocal;
    dgram_ports_t p;
    p.innerDst = port;
    p.innerSrc = kDeviceReplyPort;
    return link.sendDatagram(a, p, payload);
  }
  DialupLink link;
  ConnectionRecord rec;
};

TEST_F(SimDialTest, TheEntryIsListedAndConnectsAtOnce) {
  const auto entries = platform::PhoneBookEntries();
  EXPECT_NE(std::find(entries.begin(), entries.end(), kSimDialEntry), entries.end());
  ASSERT_EQ(link.open(rec), 0);
  link.managerPass(rec);
  ASSERT_EQ(rec.state, kStateOpen);
  EXPECT_EQ(rec.pppLocal, (Ip4{11, 30, 9, 33}));
  EXPECT_EQ(rec.pppServer, (Ip4{11, 30, 9, 1}));
  EXPECT_EQ(link.close(rec), 0);
  EXPECT_EQ(rec.state, kStateClosed);
  // Once hung up the link sends nothing; it dials again.
  const std::uint8_t none[] = {0};
  EXPECT_EQ(send({1, 1, 9, 1}, 0x2001, none), -5);
  ASSERT_EQ(link.open(rec), 0);
  link.managerPass(rec);
  EXPECT_EQ(rec.state, kStateOpen);
}

TEST_F(SimDialTest, RequestsReachThePeerAndTheDeviceBehindItAndRepliesComeBack) {
  ASSERT_EQ(link.open(rec), 0);
  link.managerPass(rec);
  ASSERT_EQ(rec.state, kStateOpen);
  const std::uint8_t hello[] = {0};
  // The peer board itself (1.1.9.1 inside its network): its identity, from 11.30.9.1 after the rewrite.
  ASSERT_EQ(send({1, 1, 9, 1}, 0x2001, hello), 0);
  auto a = waitFor([] { return QueueA().pop(); });
  ASSERT_TRUE(a) << "no reply from the peer board";
  EXPECT_EQ(a->linkName, kSimDialEntry);
  EXPECT_EQ(a->innerSrc, (Ip4{11, 30, 9, 1}));
  EXPECT_EQ(a->innerSrcPort, 0x2001);
  EXPECT_EQ(a->innerDstPort, kDeviceReplyPort);
  ASSERT_EQ(a->data.size(), 6u);
  EXPECT_EQ(common::loadU16Be(a->data.data()), 2);  // type
  // The feed board behind the peer's port 64: its status.
  ASSERT_EQ(send({1, 1, 9, 2}, 0x2002, hello), 0);
  auto b = waitFor([] { return QueueA().pop(); });
  ASSERT_TRUE(b) << "no reply from the device behind the peer";
  EXPECT_EQ(b->innerSrc, (Ip4{11, 30, 9, 2}));
  EXPECT_EQ(b->innerSrcPort, 0x2002);
}

TEST_F(SimDialTest, NodeProtocolBroadcastOpensThePeerAndItsReplyReachesQueueB) {
  ASSERT_EQ(link.open(rec), 0);
  link.managerPass(rec);
  ASSERT_EQ(rec.state, kStateOpen);
  // Open command: magic, request id 7, session id, hold time 30, node id 5, command 1, empty route.
  std::uint8_t req[16] = {};
  common::storeU16Le(&req[0], 0x5577);
  common::storeU16Le(&req[2], 7);
  common::storeU32Le(&req[4], 0x12340001);
  common::storeU16Le(&req[8], 30);
  common::storeU16Le(&req[10], 5);
  req[12] = 1;
  dgram_addr_t addr;
  addr.innerDst = {255, 255, 255, 255};
  addr.innerSrc = rec.pppServer;
  dgram_ports_t ports;
  ports.innerDst = 5376;
  ports.innerSrc = 5378;
  ASSERT_EQ(link.sendDatagram(addr, ports, req), 0);
  auto r = waitFor([] { return QueueB().pop(); });
  ASSERT_TRUE(r) << "no node reply";
  EXPECT_EQ(r->innerSrc, (Ip4{1, 1, 1, 1}));  // the peer answers as its manager address
  EXPECT_EQ(r->innerDstPort, kNodeReplyPort);
  ASSERT_GE(r->data.size(), 20u);
  EXPECT_EQ(r->data[12], 17);  // open answered
  EXPECT_EQ(common::loadU16Le(&r->data[2]), 7);
  EXPECT_EQ(r->data[16], 11);  // its node address 11.30.9.1
  EXPECT_EQ(r->data[17], 30);
  EXPECT_EQ(r->data[19], 1);
  // A datagram nobody's socket is bound to is dropped; the link goes on.
  EXPECT_EQ(QueueA().pop(), nullptr);
}

}  // namespace
