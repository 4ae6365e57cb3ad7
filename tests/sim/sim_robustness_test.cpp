// Damaged traffic against the simulated network: node-protocol requests with wrong route lengths, hop indices,
// route bytes, commands and payload lengths, cut at every length, and service requests of every length to every
// model's ports. Nothing may crash or read past a packet (the sanitizers watch), and afterwards the devices must
// still open and answer along a three-hop route.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "common/ByteReader.h"
#include "net/node_protocol.h"
#include "support/sim_fixture.h"

using namespace simtest;

namespace {

// A board on the PC's segment, a second Ethernet segment, a bus chain root -128- b1 -129- b2 and the line
// terminal t2 on b2's neighbour port 65; a feed board of each family on the boards' neighbour ports.
const char* kSimRobustnessIni = R"(MAC 02-00-00-00-00-01 IP 192.168.77.1 GATEWAY 192.168.77.254 NETMASK 255.255.255.0
DEVICE root ID 0x2
  PORT ETHERNET 02-00-00-00-00-10 192.168.77.10 192.168.77.254 255.255.255.0 SIM
  PORT ETHERNET 02-00-00-00-00-11 10.0.5.1 10.0.5.254 255.255.255.0 LAN2
  PORT 64 f4
  PORT 65 f21
  PORT 128 b1
DEVICE f4 ID 0x4
  PORT 1 root
DEVICE f21 ID 0x15
  PORT 1 root
DEVICE b1 ID 0x2
  PORT 128 root
  PORT 129 b2
  PORT 64 f30
DEVICE f30 ID 0x1e
  PORT 1 b1
DEVICE b2 ID 0x2
  PORT 129 b1
  PORT 65 t2
  PORT 66 f34
DEVICE t2 ID 0xe
  PORT 1 b2
DEVICE f34 ID 0x22
  PORT 1 b2
DEVICE far ID 0x2
  PORT ETHERNET 02-00-00-00-00-20 10.0.5.2 10.0.5.254 255.255.255.0 LAN2
  PORT 64 blk
DEVICE blk ID 0x10
  PORT 1 far
)";

constexpr std::uint32_t kSessionHigh = 0x00420000;

class SimRobustness : public ::testing::Test {
 protected:
  SimProgram net;
  std::uint16_t requestId = 0;

  void SetUp() override {
    ASSERT_TRUE(net.start(kSimRobustnessIni, [](net::sim::SimConfig& c) {
      // Distinct addresses for the boards and their neighbours, so that service requests reach each model.
      for (auto& d : c.devices) {
        if (d.name == "root") d.nodeAddr = {1, 1, 2, 1};
        if (d.name == "f4") d.nodeAddr = {1, 1, 2, 2};
        if (d.name == "f21") d.nodeAddr = {1, 1, 2, 3};
      }
    }));
    net.helloAndAsk();
    net.tick(3);
    net.received.clear();
  }

  std::vector<std::uint8_t> nodeDatagram(std::uint8_t cmd, std::span<const std::uint8_t> route,
                                         std::span<const std::uint8_t> payload, std::uint32_t session) {
    net::NodeHeader h;
    h.requestId = ++requestId;
    h.sessionId = session;
    h.holdTime = 600;
    h.nodeId = 9;
    h.command = cmd;
    h.routeLen = std::uint8_t(route.size());
    auto dg = net::BuildNodeDatagram(h, route, payload);
    return dg ? *dg : std::vector<std::uint8_t>{};
  }
  void sendNode(std::span<const std::uint8_t> dg) { net.send(kEveryone, 5376, dg, 5378, {1, 1, 1, 1}); }

  // The reply to request `id`, if one comes back within `ticks`.
  std::optional<net::NodeHeader> awaitNode(std::uint16_t id, int ticks = 40) {
    for (int i = 0; i <= ticks; ++i) {
      for (auto it = net.received.begin(); it != net.received.end(); ++it) {
        if (it->dstPort != 5377) continue;
        auto h = net::DecodeNodeHeader(it->payload);
        if (h && h->requestId == id) {
          net.received.erase(it);
          return h;
        }
      }
      if (i < ticks) net.tick();
    }
    return std::nullopt;
  }
  // Opens the device at the end of `route` (every device before it must have its session): true on reply 17.
  // A session dropped by a new lower half answers 242 once; the open is then sent again.
  bool open(std::span<const std::uint8_t> route, std::uint32_t session) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      sendNode(nodeDatagram(1, route, {}, session));
      auto h = awaitNode(requestId);
      if (h && h->command == 17) return true;
    }
    return false;
  }
  bool openChain(std::uint32_t session) {
    const std::uint8_t chain[] = {128, 129, 65};
    for (std::size_t n = 0; n <= 3; ++n)
      if (!open(std::span(chain, n), session)) return false;
    return true;
  }
};

TEST_F(SimRobustness, DamagedNodeRequestsAlongARouteLeaveEveryDeviceWorking) {
  ASSERT_TRUE(openChain(kSessionHigh | 1));
  std::map<int, int> codes;  // reply code -> replies seen
  std::mt19937 rng(20261215);
  auto pick = [&](std::initializer_list<std::uint8_t> v) { return *(v.begin() + rng() % v.size()); };
  for (int round = 0; round < 4000; ++round) {
    // Sessions dropped by a new lower half or refused moves are opened again now and then.
    if (round % 40 == 39) openChain(kSessionHigh | 1);
    // A plausible request first: route bytes from the codes the devices know (and a few they do not).
    std::vector<std::uint8_t> route(rng() % 9);
    for (auto& b : route) b = pick({0, 1, 2, 3, 64, 65, 66, 128, 129, 130, 200, 255, std::uint8_t(rng())});
    std::vector<std::uint8_t> payload(rng() % 48);
    for (auto& b : payload) b = std::uint8_t(rng());
    if (rng() % 4 == 0 && payload.size() >= 5) payload[0] = std::uint8_t(rng() % 4);  // a table number
    const std::uint8_t cmd = pick({1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 33, 40, std::uint8_t(rng())});
    const std::uint32_t session = kSessionHigh | (rng() % 64 == 0 ? (rng() & 0xFFFF) : 1u);
    std::vector<std::uint8_t> dg = nodeDatagram(cmd, route, payload, session);
    // Then the damage: header fields that disagree with the bytes, and cuts.
    switch (rng() % 6) {
      case 0: dg[13] = std::uint8_t(rng()); break;                  // route length
      case 1: dg[14] = std::uint8_t(rng() % 12); break;             // hop index
      case 2: dg[14] = dg[13]; dg[13] = std::uint8_t(rng() % 70); break;
      case 3: dg.resize(rng() % (dg.size() + 1)); break;            // cut anywhere, the header included
      case 4: dg[rng() % dg.size()] ^= std::uint8_t(1u << (rng() % 8)); break;
      default: break;
    }
    sendNode(dg);
    net.tick(int(rng() % 3));
    for (const auto& d : net.received)
      if (d.dstPort == 5377 && d.payload.size() > 12) ++codes[d.payload[12]];
    net.received.clear();
  }
  // The damage must not have kept every request from the server: most reply codes were seen.
  EXPECT_GE(codes.size(), 8u);
  net.tick(200);
  net.received.clear();
  // The board's table and name commands may have rewritten state; a new session still opens the whole chain.
  EXPECT_TRUE(openChain(kSessionHigh | 2));
  const std::uint8_t chain[] = {128, 129, 65};
  sendNode(nodeDatagram(6, chain, {}, kSessionHigh | 2));
  auto h = awaitNode(requestId);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->command, 22);
}

TEST_F(SimRobustness, ServiceRequestsOfEveryLengthToEveryModel) {
  struct Target {
    Ip4 address;
    std::vector<std::uint16_t> ports;
  };
  // The board, its type 4 and type 21 feed boards (neighbours 64 and 65).
  const Target targets[] = {
      {{1, 1, 2, 1}, {0x2001, 0x2002, 0x2210, 0x2212, 0x2213, 0x2214, 0x2215, 0x2218, 0x2219, 11266}},
      {{1, 1, 2, 2}, {0x2001, 0x2002, 0x2401, 0x2402, 0x2410, 0x2411, 0x2412, 0x2413, 0x2414, 0x2415, 0x2416,
                      0x2417, 0x2418}},
      {{1, 1, 2, 3}, {0x2001, 0x2002, 11272, 11284, 11280}},
  };
  std::mt19937 rng(7);
  for (const auto& t : targets)
    for (std::uint16_t port : t.ports)
      for (std::size_t len = 0; len <= 130; len += (len < 8 ? 1 : 17)) {
        std::vector<std::uint8_t> payload(len);
        for (auto& b : payload) b = std::uint8_t(rng());
        if (len >= 2 && rng() % 2) payload[0] = 0;  // the family ports' first byte
        net.send(t.address, port, payload, std::uint16_t(5000 + rng() % 200));
        net.tick();
      }
  net.runSeconds(45);  // subscriptions taken above run out; notifications go to the senders
  net.received.clear();
  for (const auto& t : targets) {
    auto hello = net.request(t.address, 0x2001);
    ASSERT_TRUE(hello) << int(t.address[3]);
    EXPECT_EQ(hello->size(), 6u);
  }
}

}  // namespace
