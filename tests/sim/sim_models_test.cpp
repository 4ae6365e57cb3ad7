// The simulated device models: what each family announces, routes and accepts, and what the program sees of
// their service ports through the simulated link: the interface board's counters, time and alarm state, the
// feed boards' subscriptions with their once-a-second notifications, PC control, telecontrol and feed switching.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

#include "common/ByteReader.h"
#include "common/crc16.h"
#include "support/sim_fixture.h"

using namespace net;
using namespace net::sim;
using simtest::SimProgram;

namespace {

using Bytes = std::vector<std::uint8_t>;

// ------------------------------------------------------------------------------------------ model operations

// The models' operations called directly on a device (as the simulator core calls them).
class SimModelOps : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sim.start(false)); }
  const SimDeviceModel& model(std::uint16_t type) {
    const SimDeviceModel* m = sim.modelFor(type);
    EXPECT_NE(m, nullptr) << type;
    return *m;
  }
  static SimDevice device(std::uint16_t type, std::initializer_list<std::uint32_t> portTypes = {}) {
    SimDevice d;
    d.type = type;
    for (std::uint32_t t : portTypes) {
      SimPort p;
      p.type = t;
      p.name = "peer";
      d.ports.push_back(p);
    }
    return d;
  }
  Simulator sim;
};

TEST_F(SimModelOps, NewNodeAddressesAreAcceptedByTheFamilysRules) {
  struct Case {
    std::uint16_t type;
    Ip4 addr;
    bool accepted;
  } cases[] = {
      {2, {1, 1, 2, 1}, true},    {2, {1, 1, 2, 5}, false},  // an interface board ends in 1
      {2, {2, 2, 9, 1}, true},    {2, {2, 1, 9, 1}, false},  // a network of 2 or more with a second byte of 1
      {2, {1, 1, 1, 1}, false},   {2, {0, 1, 2, 1}, false},  // third byte below 2, a zero byte
      {4, {1, 1, 2, 31}, true},   {4, {1, 1, 2, 32}, false}, {4, {1, 1, 2, 0}, false},
      {21, {10, 20, 3, 7}, true}, {16, {1, 1, 2, 5}, true},  {14, {3, 1, 2, 5}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.addr) + " type " + std::to_string(c.type));
    SimDevice d = device(c.type);
    const std::uint8_t payload[7] = {c.addr[0], c.addr[1], c.addr[2], c.addr[3], 1, 1, 0};
    EXPECT_EQ(model(c.type).acceptAddress(d, payload), c.accepted);
  }
}

TEST_F(SimModelOps, PortListsOfTheFamilies) {
  struct Case {
    std::uint16_t type;
    std::uint32_t crossType;
    std::initializer_list<std::uint32_t> ports;
    std::size_t room;
    Bytes list;
  } cases[] = {
      {16, 0, {3, 1, 2, 2}, 255, {2, 1, 2, 1, 3, 1, 1, 3}},
      {16, 0, {3, 1, 2, 2}, 2, {2, 1, 2, 1}},  // no more than the room
      {14, 0, {1}, 255, {1, 3}},
      {2, 2, {64, 66, 129}, 255, {'@', 2, 3, 0, 5, 0, 0x80, 5, 2, 0, 0, 0}},
      {2, 0, {159}, 255, {0x80, 5, 0, 0, 0, 0x80}},
      {30, 0, {1}, 255, {1, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    SimDevice d = device(c.type, c.ports);
    d.crossType = c.crossType;
    std::uint8_t buf[512] = {};
    const std::size_t n = model(c.type).portList(d, buf, c.room);
    EXPECT_EQ(Bytes(buf, buf + 2 * n), c.list);
  }
}

TEST_F(SimModelOps, RoutingByFamily) {
  SimDevice block = device(16);
  block.nodeAddr = {1, 1, 2, 3};
  SimDevice feed = device(4);
  feed.nodeAddr = {1, 1, 2, 2};
  SimDevice board = device(2);
  board.netAddr = {1, 1, 2, 33};
  SimDevice cross = device(2);
  cross.crossType = 1;
  for (SimDevice* d : {&block, &board, &cross}) {
    common::storeU16Le(&d->rt0[2 * 10], 0x0042);
    common::storeU16Le(&d->rt0[2 * 254], 0x0043);
    common::storeU16Le(&d->rt1[2 * 20], 0x0081);
    common::storeU16Le(&d->rt2[2 * 7], 0x0001);
    common::storeU16Le(&d->rt0[2 * 11], 0x0545);  // Ethernet next hops: none known on these boards
    common::storeU16Le(&d->rt1[2 * 21], 0x0546);
    common::storeU16Le(&d->rt2[2 * 8], 0x0547);
  }
  struct Case {
    SimDevice* d;
    Ip4 dst;
    std::uint16_t code;
  } cases[] = {
      {&block, {1, 1, 2, 4}, 1},      {&block, {1, 1, 2, 35}, 200},    {&block, {1, 1, 2, 3}, 0},
      {&block, {1, 1, 2, 67}, 0},     {&block, {10, 5, 5, 5}, 0x42},   {&block, {1, 20, 5, 5}, 0x81},
      {&block, {1, 1, 7, 5}, 1},      {&block, {254, 9, 9, 9}, 0x43},
      {&block, {255, 9, 9, 9}, 0},    // table 0 has no entry 255
      {&block, {1, 255, 9, 9}, 0},    // nor table 1
      {&feed, {1, 1, 2, 2}, 0},       {&feed, {1, 1, 2, 34}, 0},       {&feed, {1, 1, 2, 3}, 1},
      {&feed, {7, 7, 7, 7}, 1},
      {&board, {1, 1, 2, 33}, 200},   {&board, {1, 1, 2, 1}, 0},       {&board, {1, 1, 2, 2}, 64},
      {&board, {1, 1, 2, 7}, 69},     {&board, {1, 1, 2, 8}, 0},       {&board, {1, 1, 2, 0x42}, 64},
      {&cross, {1, 1, 2, 16}, 78},    {&cross, {1, 1, 2, 17}, 0},
      {&board, {10, 5, 5, 5}, 0x42},  {&board, {1, 20, 5, 5}, 0x81},   {&board, {1, 1, 7, 5}, 1},
      {&board, {11, 5, 5, 5}, 0x45},  {&board, {1, 21, 5, 5}, 0},      {&board, {1, 1, 8, 5}, 0x47},
      {&board, {255, 9, 9, 9}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.dst) + " type " + std::to_string(c.d->type));
    SimPacket p;
    EXPECT_EQ(model(c.d->type).route(*c.d, p, c.dst), c.code);
  }
}

// ------------------------------------------------------------------------------------------ over the link

// The host board on the program's link with four feed boards on its neighbour ports and two bus neighbours.
const char* kSimModelsIni = R"(MAC 02-00-00-00-00-01 IP 192.168.77.1 GATEWAY 192.168.77.254 NETMASK 255.255.255.0
DEVICE host ID 0x2 HARD 0x3 SOFT 0x11
  PORT ETHERNET 02-00-00-00-00-10 192.168.77.10 192.168.77.254 255.255.255.0 SIM
  PORT 64 f4
  PORT 65 f21
  PORT 66 f30
  PORT 67 f34
  PORT 128 bus1
  PORT 129 bus2
DEVICE f4 ID 0x4 HARD 0x1 SOFT 0x2
  PORT 1 host
DEVICE f21 ID 0x15
  PORT 1 host
DEVICE f30 ID 0x1e HARD 0x7 SOFT 0x9
  PORT 1 host
DEVICE f34 ID 0x22
  PORT 1 host
DEVICE bus1 ID 0x2
  PORT 128 host
DEVICE bus2 ID 0x2
  PORT 129 host
)";

const Ip4 kHost{1, 1, 2, 1}, kF4{1, 1, 2, 2}, kF21{1, 1, 2, 3}, kF30{1, 1, 2, 4}, kF34{1, 1, 2, 5};
constexpr std::size_t kHostIndex = 0, kF4Index = 1;
// The program's ports: requests come from 5121, subscriptions from 6001 on.
constexpr std::uint16_t kReq = 5121, kSubA = 6001, kSubB = 6002;

class SimModels : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(net.start(kSimModelsIni, [](SimConfig& c) {
      c.devices[1].nodeAddr = kF4;
      c.devices[2].nodeAddr = kF21;
      c.devices[3].nodeAddr = kF30;
      c.devices[4].nodeAddr = kF34;
    }));
    net.helloAndAsk();
  }
  // The last notification that reached `port` (empty when none).
  Bytes last(std::uint16_t port) {
    auto ds = net.to(port);
    return ds.empty() ? Bytes{} : ds.back().payload;
  }
  // Lets the requests just sent take effect, then ticks until the next second's notifications to `ports` are in.
  void nextSecond(std::initializer_list<std::uint16_t> ports = {kSubA}) {
    net.tick(10);
    const std::size_t mark = net.received.size();
    for (int i = 0; i < 150; ++i) {
      bool all = true;
      for (std::uint16_t p : ports) {
        bool got = false;
        for (std::size_t k = mark; k < net.received.size(); ++k) got = got || net.received[k].dstPort == p;
        all = all && got;
      }
      if (all) return;
      net.tick();
    }
    ADD_FAILURE() << "no notification within a second and a half";
  }
  std::uint8_t hostState() {
    auto st = net.request(kHost, 0x2002);
    EXPECT_TRUE(st);
    return st && !st->empty() ? (*st)[0] : 0xEE;
  }
  SimProgram net;
};

std::uint16_t nameCrc(std::uint16_t crc, const std::string& name) {
  std::uint8_t n[64] = {};
  std::memcpy(n, name.data(), name.size());
  return Crc16Update(crc, n, sizeof n);
}

TEST_F(SimModels, IdentityAndStatusPortsOfTheFeedBoards) {
  const std::uint8_t kF4Addr[4] = {1, 1, 2, 2}, kF30Addr[4] = {1, 1, 2, 4};
  std::uint16_t crc4 = nameCrc(Crc16Update(0xFFFF, kF4Addr, 4), "f4");
  crc4 = Crc16UpdateByte(Crc16UpdateByte(crc4, 0), 3);  // no options, 3 regenerators
  std::uint16_t crc30 = nameCrc(Crc16Update(0xFFFF, kF30Addr, 4), "f30");
  crc30 = Crc16UpdateByte(Crc16UpdateByte(crc30, 3), 0);  // voltage-limit choice 3
  const Bytes status4{0, std::uint8_t(crc4 >> 8), std::uint8_t(crc4), 0};
  struct Case {
    Ip4 dst;
    std::uint16_t port;
    Bytes request;
    std::optional<Bytes> reply;
  } cases[] = {
      {kF4, 0x2001, {}, Bytes{0, 4, 0, 1, 0, 2}},
      {kF4, 0x2401, {}, Bytes{0, 4, 0, 1, 0, 2}},
      {kF4, 0x2002, {}, status4},
      {kF4, 0x2402, {}, status4},
      {kF21, 0x2401, {}, std::nullopt},  // type 4's own ports only
      {kF21, 11272, {0, 1}, Bytes{0, 1, 0, 21, 0, 0, 0, 0}},
      {kF21, 11284, {0, 1}, Bytes{0, 1, 0, 21, 0, 0, 0, 0}},
      {kF34, 11272, {0, 1}, Bytes{0, 1, 0, 34, 0, 0, 0, 0}},
      {kF34, 11272, {1, 1}, std::nullopt},  // byte 0 must be 0
      {kF30, 11280, {0, 1}, Bytes{0, 1, 0, 30, 0, 7, 0, 9}},
      {kF30, 11272, {0, 1}, std::nullopt},
      {kF30, 11280, {0, 2}, std::nullopt},  // no family status on type 30
      {kF30, 0x2002, {}, Bytes{0, std::uint8_t(crc30 >> 8), std::uint8_t(crc30), 0, 0, 0, 0}},
  };
  net.tick();  // the boards' first tick step sets them up
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.dst) + " port " + std::to_string(c.port));
    const auto r = net.request(c.dst, c.port, c.request);
    EXPECT_EQ(r, c.reply);
  }
}

TEST_F(SimModels, AType4SubscriptionGetsFortyNotificationsOneASecondAndIsRenewed) {
  net.runSeconds(3);
  EXPECT_TRUE(net.received.empty());  // nobody subscribed: nothing is sent
  net.send(kF4, 0x2414, {9, 8, 7, 6}, kSubA);
  net.runSeconds(10);
  net.send(kF4, 0x2414, {}, kSubA);  // renewed, not a second entry
  net.tick(10);                      // in effect, and what went out before it is in
  const std::size_t before = net.to(kSubA).size();
  EXPECT_GE(before, 9u);
  net.runSeconds(50);
  const auto ds = net.to(kSubA);
  ASSERT_EQ(ds.size(), before + 40);
  for (std::size_t k = 0; k < ds.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(ds[k].src, kF4);
    EXPECT_EQ(ds[k].srcPort, 0x2414);
    ASSERT_EQ(ds[k].payload.size(), 13u);
    // Sent once a second; the way back may take a tick more or less (a work queue busy with an idle step).
    if (k) {
      EXPECT_NEAR(double(ds[k].clock - ds[k - 1].clock), 1000.0, 20.0);
    }
    const bool low = k >= ds.size() - 21;  // countdowns 20 to 0
    EXPECT_EQ(ds[k].payload[11] & 1, low ? 1 : 0);
  }
  // Load 1000, feed 321 = 162 + 159, leakage 0; no options, 3 regenerators; flag bytes A and B.
  EXPECT_EQ(ds[0].payload, (Bytes{0xE8, 0x03, 0x41, 0x01, 162, 0, 159, 0, 0, 0, 3, 0, 0x80}));
  net.runSeconds(3);
  EXPECT_EQ(net.to(kSubA).size(), ds.size());  // the countdown has run out
  EXPECT_TRUE(net.to(kReq).empty());
}

TEST_F(SimModels, Type4FeedOffShowsInTheStatusAtOnceAndInTheStateByteFromTheNextSecond) {
  net.send(kF4, 0x2414, {}, kSubA);
  net.send(kF4, 0x2413, {});
  auto st = net.request(kF4, 0x2002);
  ASSERT_TRUE(st);
  ASSERT_EQ(st->size(), 4u);
  EXPECT_EQ((*st)[3], 4);
  EXPECT_EQ((*st)[0], 0);  // the state byte waits for the second
  struct Step {
    std::uint16_t port;  // 0: none
    int seconds;
    std::uint8_t state, flagA;
  } steps[] = {
      {0, 1, 129, 4},
      {0, 3, 129, 4},       // a count of switch-offs, not of seconds
      {0x2412, 1, 1, 0},    // back on: no alarm, the count stays
      {0x2413, 1, 130, 4},
      {0x2412, 2, 2, 0},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.port);
    if (s.port) net.send(kF4, s.port, {});
    for (int i = 0; i < s.seconds; ++i) nextSecond();
    st = net.request(kF4, 0x2002);
    ASSERT_TRUE(st);
    EXPECT_EQ((*st)[0], s.state);
    EXPECT_EQ((*st)[3], s.flagA);
    const Bytes n = last(kSubA);
    ASSERT_EQ(n.size(), 13u);
    EXPECT_EQ(n[11] & 6, s.flagA);
    EXPECT_EQ(common::loadU16Le(&n[0]), s.flagA ? 0 : 1000);  // load current
    EXPECT_EQ(common::loadU16Le(&n[2]), s.flagA ? 0 : 321);   // feed voltage
  }
}

TEST_F(SimModels, Type4TelecontrolStepsTheRegeneratorsOneByOneUpToTheirNumber) {
  net.send(kF4, 0x2414, {}, kSubA);
  struct Step {
    std::uint16_t port;
    int operand;  // -1: no payload
    std::uint8_t regenerator, options, telecontrol;
  } steps[] = {
      {0x2416, -1, 1, 3, 2},    {0x2417, 3, 1, 3, 2},  // not skipping one
      {0x2417, 2, 2, 3, 2},     {0x2417, 0xFB, 3, 3, 2},  // only the low three bits count
      {0x2417, 4, 3, 3, 2},     // not beyond the three regenerators
      {0x2418, 0x32, 3, 0x32, 2},  // options 3, two regenerators
      {0x2416, -1, 1, 0x32, 2}, {0x2417, 2, 2, 0x32, 2}, {0x2417, 3, 2, 0x32, 2},
      {0x2415, -1, 2, 0x32, 0},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(::testing::Message() << std::hex << s.port << " " << s.operand);
    if (s.operand < 0) net.send(kF4, s.port, {});
    else net.send(kF4, s.port, {std::uint8_t(s.operand)});
    nextSecond();
    const Bytes n = last(kSubA);
    ASSERT_EQ(n.size(), 13u);
    EXPECT_EQ(n[12] & 7, s.regenerator);
    EXPECT_EQ(n[10], s.options);
    EXPECT_EQ(n[11] & 2, s.telecontrol);
  }
  // The status CRC follows the settings.
  auto st = net.request(kF4, 0x2002);
  ASSERT_TRUE(st);
  const std::uint8_t addr[4] = {1, 1, 2, 2};
  const std::uint16_t crc = Crc16UpdateByte(Crc16UpdateByte(nameCrc(Crc16Update(0xFFFF, addr, 4), "f4"), 0x30), 2);
  EXPECT_EQ(common::loadU16Be(&(*st)[1]), crc);
}

TEST_F(SimModels, Type4PcControlGoesToOneSubscriberAmongTheFirstFour) {
  net.send(kF4, 0x2414, {}, kSubB);  // entry 0
  net.send(kF4, 0x2414, {}, kSubA);  // entry 1
  net.send(kF4, 0x2416, {});         // telecontrol on
  net.tick(5);
  // Flag byte B of A's and B's latest notifications after each step: bit 3 held by someone, bit 4 by this
  // entry, bit 5 with the telecontrol mark.
  struct Step {
    std::uint16_t port, from;
    std::uint8_t operand;
    std::uint8_t flagsA, flagsB, teleA;
  } steps[] = {
      {0x2410, 5121, 0, 0x00, 0x00, 2},   // a sender without a subscription takes nothing
      {0x2410, kSubA, 0, 0x38, 0x08, 2},  // A takes it; the mark follows telecontrol
      {0x2410, kSubB, 0, 0x38, 0x08, 2},  // B cannot while A holds it
      {0x2411, kSubB, 0, 0x18, 0x08, 0},  // nor give it up for A, but telecontrol and mark end
      {0x2411, kSubA, 0, 0x00, 0x00, 0},  // A gives it up
      {0x2410, kSubB, 0, 0x08, 0x18, 0},  // now B, without the mark
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(::testing::Message() << std::hex << s.port << " from " << std::dec << s.from);
    net.send(kF4, s.port, {s.operand}, s.from);
    nextSecond({kSubA, kSubB});
    const Bytes a = last(kSubA), b = last(kSubB);
    ASSERT_EQ(a.size(), 13u);
    ASSERT_EQ(b.size(), 13u);
    EXPECT_EQ(a[12] & 0x38, s.flagsA);
    EXPECT_EQ(b[12] & 0x38, s.flagsB);
    EXPECT_EQ(a[11] & 2, s.teleA);
  }
  // Off with a nonzero byte ends B's subscription.
  net.send(kF4, 0x2411, {1}, kSubB);
  net.runSeconds(1);
  net.received.clear();
  net.runSeconds(2);
  EXPECT_TRUE(net.to(kSubB).empty());
  EXPECT_EQ(last(kSubA)[12] & 0x38, 0);
}

TEST_F(SimModels, Type4PcControlOnlyForTheFirstFourEntriesAndLostWithTheCountdown) {
  for (std::uint16_t p = 7001; p <= 7005; ++p) net.send(kF4, 0x2414, {}, p);
  net.send(kF4, 0x2416, {});
  net.send(kF4, 0x2410, {}, 7005);  // entry 4
  nextSecond({7001, 7005});
  for (std::uint16_t p = 7001; p <= 7005; ++p) EXPECT_EQ(last(p)[12] & 0x08, 0) << p;
  net.send(kF4, 0x2410, {}, 7004);  // entry 3
  nextSecond({7004, 7005});
  EXPECT_EQ(last(7004)[12] & 0x38, 0x38);
  EXPECT_EQ(last(7005)[12] & 0x38, 0x08);
  // 7005 keeps renewing; 7004 lets its subscription run out and loses PC control, telecontrol with it.
  for (int i = 0; i < 5; ++i) {
    net.send(kF4, 0x2414, {}, 7005);
    net.runSeconds(10);
  }
  const Bytes n = last(7005);
  ASSERT_EQ(n.size(), 13u);
  EXPECT_EQ(n[12] & 0x38, 0);
  EXPECT_EQ(n[11] & 2, 0);
}

TEST_F(SimModels, Types21And34NotifyWithTheirSlotAndFamilyOperations) {
  struct Case {
    Ip4 dst;
    std::uint16_t port;
    std::uint8_t load0, load1, slot;
  } cases[] = {
      {kF21, 11272, 0xD0, 0x07, 0x02},  // load 2000 (doubled while on), slot 2 alone (no pair bit)
      {kF34, 11284, 0xE8, 0x03, 0x04},  // on the host's port 67: slot 4
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.dst));
    net.received.clear();
    net.send(c.dst, c.port, {0, 20}, kSubA);
    nextSecond();
    auto ds = net.to(kSubA);
    ASSERT_EQ(ds.size(), 1u);
    EXPECT_EQ(ds[0].srcPort, c.port);
    EXPECT_EQ(ds[0].payload, (Bytes{0, 20, c.load0, c.load1, 0x0C, 0x01, 135, 0, 133, 0, 0, 0, 3, 0, 0x81, c.slot}));
    // Settings (two bits of regenerators), PC control, feed off.
    net.send(c.dst, c.port, {0, 24, 0x37});
    net.send(c.dst, c.port, {0, 16}, kSubA);
    net.send(c.dst, c.port, {0, 19});
    nextSecond();
    EXPECT_EQ(last(kSubA), (Bytes{0, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x33, 4, 0x99, c.slot}));
    net.runSeconds(1);
    net.received.clear();
    auto st = net.request(c.dst, 11272, {0, 2});
    ASSERT_TRUE(st);
    ASSERT_EQ(st->size(), 6u);
    EXPECT_EQ((*st)[0], 0);
    EXPECT_EQ((*st)[1], 2);
    EXPECT_EQ((*st)[2], 129);
    EXPECT_EQ((*st)[5], 4);
    // Off with a nonzero byte 2 ends the subscription.
    net.send(c.dst, c.port, {0, 17, 1}, kSubA);
    net.send(c.dst, c.port, {0, 18});
    net.runSeconds(1);
    net.received.clear();
    net.runSeconds(2);
    EXPECT_TRUE(net.to(kSubA).empty());
  }
}

// The 80-byte notification of a type 30 board: the fields at their offsets, high byte first.
Bytes type30Notification(bool feedOn, std::uint32_t alarm, std::uint8_t settings, std::uint8_t flags,
                         std::uint8_t state) {
  Bytes b(80, 0);
  b[1] = 20;
  b[3] = flags;
  if (feedOn) {
    const std::uint8_t values[] = {0x43, 0x20, 0, 0, 0x43, 0x1E, 0, 0, 0x42, 0xC8, 0, 0, 0, 0, 0, 0, 0x43, 0x9F, 0, 0};
    std::copy(std::begin(values), std::end(values), b.begin() + 24);  // 160.0, 158.0, 100.0, 0, 318.0
    const std::uint8_t chart[] = {0x42, 0xC8, 0, 0, 0, 0, 0, 0, 0x43, 0x9F};  // load 100.0, feed 318.0
    std::copy(std::begin(chart), std::end(chart), b.begin() + 12);
    common::storeU32Be(&b[44], 0x44960000u);  // PWM 1200.0
  }
  common::storeU32Be(&b[48], alarm);
  b[52] = settings;
  b[53] = 0x07;                             // the calibrated channels
  common::storeU32Be(&b[74], 0x44228000u);  // maximum feed voltage 650.0
  b[73] = 3;
  b[79] = state;
  return b;
}

TEST_F(SimModels, Type30SwitchesTheFeedOnlyUnderPcControl) {
  net.send(kF30, 11280, {0, 20}, kSubA);
  nextSecond();
  ASSERT_EQ(net.to(kSubA).size(), 1u);
  EXPECT_EQ(net.to(kSubA)[0].srcPort, 11280);
  EXPECT_EQ(last(kSubA), type30Notification(true, 0, 3, 0, 0));
  struct Step {
    Bytes request;
    std::uint16_t from;
    bool feedOn;
    std::uint32_t alarm;
    std::uint8_t settings, flags, state;
  } steps[] = {
      {{0, 19}, kReq, true, 0, 3, 0, 0},        // nobody holds PC control: ignored
      {{0, 16}, kSubA, true, 0, 3, 3, 0},       // held by this subscriber
      {{0, 19}, kReq, false, 0x10, 3, 3, 0},    // off: the state byte follows after the notification
      {{0, 24, 0xFF}, kReq, false, 0x10, 0x33, 3, 0x81},
      {{0, 17}, kSubA, false, 0x10, 0x33, 0, 0x81},
      {{0, 18}, kReq, false, 0x10, 0x33, 0, 0x81},  // ignored again
      {{0, 16}, kSubA, false, 0x10, 0x33, 3, 0x81},
      {{0, 18}, kReq, true, 0, 0x33, 3, 0x81},
      {{}, kReq, true, 0, 0x33, 3, 0x02},       // event 2, no alarm
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(::testing::PrintToString(s.request));
    if (!s.request.empty()) net.send(kF30, 11280, s.request, s.from);
    nextSecond();
    EXPECT_EQ(last(kSubA), type30Notification(s.feedOn, s.alarm, s.settings, s.flags, s.state));
  }
  auto st = net.request(kF30, 0x2002);
  ASSERT_TRUE(st);
  ASSERT_EQ(st->size(), 7u);
  EXPECT_EQ((*st)[0], 0x02);
  EXPECT_EQ(common::loadU32Le(&(*st)[3]), 0u);
  // Flag byte 2 marks the last 20 seconds of a subscription.
  net.runSeconds(20);
  EXPECT_EQ(last(kSubA)[2], 1);
}

// --------------------------------------------------------------------------------------------- the host board

TEST_F(SimModels, TheInterfaceBoardsCountersTimeAndFixedValues) {
  auto ports = [&](const std::function<void(std::vector<SimPort>&)>& f) {
    net.sim.withDevices([&](std::vector<SimDevice>& ds) { f(ds[kHostIndex].ports); });
  };
  ports([](std::vector<SimPort>& p) {
    p[0].received = 1000, p[0].sent = 2000, p[0].dropped = 3000;
    p[5].received = 0xFFFFFFF0u, p[5].sent = 5, p[5].dropped = 7;  // type 128
    p[6].received = 0x20, p[6].sent = 6, p[6].dropped = 8;         // type 129
    p[1].received = 99;                                            // a neighbour port does not count
  });
  net.sim.withDevices([](std::vector<SimDevice>& ds) {
    ds[kHostIndex].linkNumber = 2;
    ds[kHostIndex].busPos = 5;
  });
  auto u32s = [](std::initializer_list<std::uint32_t> v) {
    Bytes b;
    for (std::uint32_t x : v) b.insert(b.end(), {std::uint8_t(x), std::uint8_t(x >> 8), std::uint8_t(x >> 16),
                                                 std::uint8_t(x >> 24)});
    return b;
  };
  Bytes line = {3, 2, 5, 0};
  for (std::uint8_t x : u32s({0xFFFFFFFFu, 11, 15, 3})) line.push_back(x);
  line.insert(line.end(), {0, 0});
  Bytes lineCleared = {3, 2, 5, 0};
  for (std::uint8_t x : u32s({0, 0, 0, 3})) lineCleared.push_back(x);
  lineCleared.insert(lineCleared.end(), {0, 0});
  struct Case {
    std::uint16_t port;
    std::optional<Bytes> reply;
  } cases[] = {
      {0x2212, u32s({1001, 2000, 3000})},  // the request itself is counted in
      {0x2213, Bytes{}},
      {0x2212, u32s({1, 1, 3000})},        // the clear's reply and this request
      {0x2214, line},                      // received held at 0xFFFFFFFF
      {0x2215, Bytes{}},
      {0x2214, lineCleared},
      {0x2218, Bytes{1, 0, 0x31, 0x8E, 0x0C, 0x5D, 0x70, 0x30}},
      {0x2219, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.port);
    EXPECT_EQ(net.request(kHost, c.port), c.reply);
  }
  // The PC's local time.
  auto t = net.request(kHost, 0x2210);
  ASSERT_TRUE(t);
  ASSERT_EQ(t->size(), 12u);
  std::tm tm{};
  tm.tm_year = common::loadU16Le(&(*t)[0]) - 1900;
  tm.tm_mon = (*t)[2] - 1;
  tm.tm_mday = (*t)[4];
  tm.tm_hour = (*t)[5];
  tm.tm_min = (*t)[6];
  tm.tm_sec = (*t)[7];
  tm.tm_isdst = -1;
  EXPECT_LT(std::abs(std::difftime(std::mktime(&tm), std::time(nullptr))), 120.0);
  EXPECT_EQ((*t)[3], 0);
  EXPECT_EQ(common::loadU16Le(&(*t)[10]), 108);
}

TEST_F(SimModels, TheBoardsStateByteCountsEachNeighboursChangeOfAlarmClass) {
  struct Step {
    Ip4 dst;
    std::uint16_t port;
    Bytes request;
    std::uint8_t state;
  } steps[] = {
      {kF4, 0x2413, {}, 0x81},           // f4 in alarm: event 1
      {kF21, 11272, {0, 19}, 0x82},      // f21 too: event 2, though the class stays
      {kF4, 0x2412, {}, 0x82},           // f4 back to norm (no event): f21 keeps the alarm
      {kF21, 11272, {0, 18}, 0x02},
      {kF4, 0x2413, {}, 0x83},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(::testing::PrintToString(s.dst));
    net.send(s.dst, s.port, s.request);
    net.runSeconds(3);  // the board's second, then the host's
    EXPECT_EQ(hostState(), s.state);
  }
  auto st = net.request(kHost, 0x2002);
  ASSERT_TRUE(st);
  ASSERT_EQ(st->size(), 12u);
  EXPECT_EQ(common::loadU16Le(&(*st)[4]), 0xF);  // four feed boards
  EXPECT_EQ((*st)[6], 130);                      // f4 off for the second time
  EXPECT_EQ((*st)[7], 1);                        // f21 on again, off once
  EXPECT_EQ((*st)[8], 0);
  EXPECT_EQ((*st)[9], 0);
}

TEST_F(SimModels, APacketForANetworkBeyondTable0IsDropped) {
  net.sim.withDevices([](std::vector<SimDevice>& ds) {
    common::storeU16Le(&ds[kHostIndex].rt0[2 * 254], 64);  // network 254 lies behind f4
  });
  auto f4Received = [&] {
    std::uint32_t n = 0;
    net.sim.withDevices([&](std::vector<SimDevice>& ds) { n = ds[kF4Index].ports[0].received; });
    return n;
  };
  net.send({254, 9, 9, 9}, 0x2001, {});
  net.tick(5);
  EXPECT_EQ(f4Received(), 1u);
  net.send({255, 9, 9, 9}, 0x2001, {});
  net.tick(5);
  EXPECT_EQ(f4Received(), 1u);
}

}  // namespace
