// Host discovery driven by maintenance ticks: hellos, ASK schedule, answers, aging, pinning, probe answers.
#include "net/host_discovery.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

#include "net/host_test_fakes.h"

using namespace hostfake;
using net::hostTables;

namespace {

const Mac kMacA = {0x02, 0, 0, 0, 0, 0x0A};
const Mac kMacB = {0x02, 0, 0, 0, 0, 0x0B};
const Ip4 kIpA = {192, 168, 1, 20};
const Ip4 kIpB = {192, 168, 1, 21};

// Fixture for tests that feed hellos, answers and echo replies straight into the net functions,
// advance time by calling ticks, and then read the shared host tables. Nothing waits for a real
// clock. The fake transport records what was sent and logged. The tables are global, so they are
// reset before and after each test.
class HostDiscovery : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetHostState();
    // The link's own address .10, gateway .1 and mask turn up again in the ASK and hello frames
    // checked below.
    tr.links.push_back(HostFakeLink{"eth0", net::kLinkEthernet, net::kStateOpen, {0x02, 0, 0, 0, 0, 1},
                                {192, 168, 1, 10}, {192, 168, 1, 1}, {255, 255, 255, 0}, {}});
    net::SetHostTransport(&tr);
  }
  void TearDown() override {
    // The net code was given a pointer to `tr`, a member of this fixture, so it is detached before
    // the fixture is destroyed.
    net::SetHostTransport(nullptr);
    ResetHostState();
  }
  void hello(const Mac& mac, const Ip4& ip, std::uint16_t type = 7, std::uint8_t code = 1) {
    net::OnDiscoveryDatagram(Datagram("eth0", ip, HelloBytes(type, mac, ip, {10, 20, 0, 1}, code)), mac);
  }
  void ticks(int n) {
    for (int i = 0; i < n; ++i) net::HostDiscoveryTick();
  }
  // Returns the first used entry with this IP, or null. The pointer leads into the live table, so
  // later hellos, answers and ticks show through it, and a removed host's place can be taken by
  // another.
  const net::local_host_t* local(const Ip4& ip) {
    for (const auto& h : hostTables().local)
      if (h.used && h.ip == ip) return &h;
    return nullptr;
  }
  const net::remote_host_t* remote(const Ip4& ip) {
    for (const auto& h : hostTables().remote)
      if (h.used && h.ip == ip) return &h;
    return nullptr;
  }
  HostFakeTransport tr;
};

TEST_F(HostDiscovery, HelloAddsLocalHostWithAllFields) {
  hello(kMacA, kIpA);
  const auto* h = local(kIpA);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->mac, kMacA);
  EXPECT_EQ(h->linkName, "eth0");
  EXPECT_EQ(h->announcedInternal, (Ip4{10, 20, 0, 1}));
  EXPECT_EQ(h->learnedInternal, (Ip4{0, 0, 0, 0}));
  EXPECT_EQ(h->typeCode, 7);
  EXPECT_EQ(h->hwVersion, 0x0102);
  EXPECT_EQ(h->swVersion, 0x0304);
  EXPECT_EQ(h->gateway, (Ip4{192, 168, 1, 254}));
  EXPECT_EQ(h->mask, (Ip4{255, 255, 255, 0}));
  EXPECT_EQ(h->life, net::kHostLife);
  EXPECT_EQ(hostTables().localCount, 1);
  ASSERT_EQ(tr.logLines.size(), 1u);
  EXPECT_EQ(tr.logLines[0], "Local host added: 192.168.1.20 (0.0.0.0)");
}

TEST_F(HostDiscovery, HellosThatAreNotDeviceHellosAreIgnored) {
  // The two short rows mark the length limits: 28 bytes are too few for a hello, and an answer
  // needs its code plus four address bytes.
  struct Case {
    const char* why;
    std::vector<std::uint8_t> payload;
  } cases[] = {
      {"code 0 (a PC's opening hello)", HelloBytes(7, kMacA, kIpA, {10, 20, 0, 1}, 0)},
      {"identifier 1 is 0 (a PC's hello)", HelloBytes(0, kMacA, kIpA)},
      {"28 bytes, one short", [] { auto b = HelloBytes(7, kMacA, kIpA); b.pop_back(); return b; }()},
      {"unknown first byte", [] { auto b = HelloBytes(7, kMacA, kIpA); b[0] = 0x22; return b; }()},
      {"empty payload", {}},
      {"answer of 4 bytes", {net::kAnswerCode, 10, 20, 0}},
  };
  // The rows share one table, so a host added by one of them would also fail the rows after it.
  for (const auto& c : cases) {
    net::OnDiscoveryDatagram(Datagram("eth0", kIpA, c.payload), kMacA);
    EXPECT_EQ(hostTables().localCount, 0) << c.why;
  }
  EXPECT_TRUE(tr.logLines.empty());
}

TEST_F(HostDiscovery, SecondHelloFromSameMacKeepsLearnedAddressAndCounters) {
  hello(kMacA, kIpA);
  ticks(1);  // ASK count 1
  net::OnDiscoveryDatagram(Datagram("eth0", kIpA, AnswerBytes({10, 20, 5, 9})), kMacA);
  // Wears the entry's life down by 100, so that the full life checked below must come from the
  // second hello. The span is far shorter than an ASK period, so the ASK count stays at 1.
  ticks(100);
  // Same MAC, new IP: the entry is found by its MAC and moves to the new address, so the old IP is
  // no longer found and the count stays 1.
  hello(kMacA, kIpB);
  const auto* h = local(kIpB);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(local(kIpA), nullptr);
  EXPECT_EQ(h->learnedInternal, (Ip4{10, 20, 5, 9}));
  EXPECT_EQ(h->askCount, 1u);
  EXPECT_EQ(h->answerCount, 1u);
  EXPECT_EQ(h->life, net::kHostLife);
  EXPECT_EQ(hostTables().localCount, 1);
}

TEST_F(HostDiscovery, SilentHostIsRemovedAfter12000Ticks) {
  hello(kMacA, kIpA);
  // A life of 12000 loses one per tick, so 11999 ticks leave 1 and the next tick removes the host.
  ticks(11999);
  ASSERT_NE(local(kIpA), nullptr);
  EXPECT_EQ(local(kIpA)->life, 1);
  ticks(1);
  EXPECT_EQ(local(kIpA), nullptr);
  EXPECT_EQ(hostTables().localCount, 0);
  // ASKs on ticks 1, 2502, 5003, 7504, 10005.
  EXPECT_EQ(tr.logLines.back(), "Local host deleted: 192.168.1.20 (0.0.0.0) ASK 5 ANSWER 0");
}

TEST_F(HostDiscovery, TwoHostsExpiringOnOneTickGoOnTwoSuccessiveTicks) {
  hello(kMacA, kIpA);
  hello(kMacB, kIpB);
  // Both lives run out on tick 12000, but a tick removes at most one local host. The earlier entry
  // goes first and the other waits for the next tick.
  ticks(12000);
  EXPECT_EQ(local(kIpA), nullptr);
  ASSERT_NE(local(kIpB), nullptr);
  EXPECT_EQ(hostTables().localCount, 1);
  ticks(1);
  EXPECT_EQ(local(kIpB), nullptr);
  EXPECT_EQ(hostTables().localCount, 0);
}

TEST_F(HostDiscovery, AskOnFirstTickThenEvery2501Ticks) {
  hello(kMacA, kIpA);
  std::vector<int> askTicks;
  for (int t = 1; t <= 7600; ++t) {
    // The number of ASKs sent is compared before and after each single tick, which gives the exact
    // tick of each ASK.
    const std::size_t before = tr.asks().size();
    ticks(1);
    if (tr.asks().size() != before) askTicks.push_back(t);
  }
  // The gap is 2501 ticks: 1, 2502, 5003, 7504. The loop ends at 7600, before the next one at
  // 10005.
  EXPECT_EQ(askTicks, (std::vector<int>{1, 2502, 5003, 7504}));
  const auto ask = tr.asks().front();
  EXPECT_EQ(ask.link, "eth0");
  EXPECT_EQ(ask.addr.outerDst, kIpA);
  EXPECT_EQ(ask.addr.outerSrc, (Ip4{192, 168, 1, 10}));
  // The outer header addresses the one host, while the inner destination is broadcast and the
  // inner source is 1.1.1.1.
  EXPECT_EQ(ask.addr.innerDst, (Ip4{255, 255, 255, 255}));
  EXPECT_EQ(ask.addr.innerSrc, (Ip4{1, 1, 1, 1}));
  EXPECT_EQ(ask.ports.outerDst, 5457);
  EXPECT_EQ(ask.ports.innerSrc, 5457);
}

TEST_F(HostDiscovery, AnswerRestartsLifeAndAskTimer) {
  hello(kMacA, kIpA);
  // The first tick sends an ASK, which is the "ASK 1" in the log line below.
  ticks(1000);
  net::OnDiscoveryDatagram(Datagram("eth0", kIpA, AnswerBytes({10, 20, 5, 9})), kMacA);
  EXPECT_EQ(local(kIpA)->life, net::kHostLife);
  EXPECT_EQ(local(kIpA)->askTimer, net::kHostAskPeriod);
  // The escaped pair is a single backslash in the log; it separates the old address from the new
  // one.
  EXPECT_EQ(tr.logLines.back(), "Local host internal ip changed: 192.168.1.20 (0.0.0.0\\10.20.5.9) ASK 1 ANSWER 1");
  const std::size_t asks = tr.asks().size();
  // Without the answer the next ASK would go out on tick 2502. The answer at tick 1000 restarts
  // the timer, so these 2500 ticks pass that point in silence and the ASK comes on tick 3501.
  ticks(2500);
  EXPECT_EQ(tr.asks().size(), asks);
  ticks(1);
  EXPECT_EQ(tr.asks().size(), asks + 1);
  // The same address again: no new line.
  const std::size_t lines = tr.logLines.size();
  net::OnDiscoveryDatagram(Datagram("eth0", kIpA, AnswerBytes({10, 20, 5, 9})), kMacA);
  EXPECT_EQ(tr.logLines.size(), lines);
  EXPECT_EQ(local(kIpA)->answerCount, 2u);
}

TEST_F(HostDiscovery, AnswerGoesToRemoteHostFirstAndZeroBytesAreNotStoredThere) {
  hello(kMacA, kIpA);
  // An echo reply with the probe marker creates a remote host, so this IP now stands in both
  // tables.
  net::OnEchoReply("eth0", kIpA, net::kProbeMarker);  // the same IP as a remote host
  ASSERT_NE(remote(kIpA), nullptr);
  net::OnDiscoveryDatagram(Datagram("eth0", kIpA, AnswerBytes({10, 20, 5, 9})), kMacA);
  EXPECT_EQ(remote(kIpA)->internal, (Ip4{10, 20, 5, 9}));
  EXPECT_EQ(local(kIpA)->learnedInternal, (Ip4{0, 0, 0, 0})) << "only when no remote host matched";
  net::OnDiscoveryDatagram(Datagram("eth0", kIpA, AnswerBytes({10, 0, 0, 0})), kMacA);
  EXPECT_EQ(tr.logLines.back(),
            "Remote host internal ip changed: 192.168.1.20 (10.20.5.9\\10.0.0.0) ASK 0 ANSWER 2");
  EXPECT_EQ(remote(kIpA)->internal, (Ip4{10, 20, 5, 9}));
  EXPECT_EQ(remote(kIpA)->answerCount, 2u);

  // A local host stores whatever comes.
  hello(kMacB, kIpB);
  net::OnDiscoveryDatagram(Datagram("eth0", kIpB, AnswerBytes({10, 0, 0, 0})), kMacB);
  EXPECT_EQ(local(kIpB)->learnedInternal, (Ip4{10, 0, 0, 0}));
}

TEST_F(HostDiscovery, PinnedHostDoesNotAgeIgnoresAnswersAndGoesAfter18000Ticks) {
  hello(kMacA, kIpA, 7);
  // The type code has to equal the one from the local host's hello, which is 7.
  net::PinHostsForDevice(kIpA, 8, {10, 30, 2, 4});  // other type code: no pin
  EXPECT_EQ(local(kIpA)->pinned, 0);
  net::PinHostsForDevice(kIpA, 7, {10, 30, 2, 4});
  ASSERT_EQ(local(kIpA)->pinned, 1);
  // Pinning copies the first three bytes of the node address and keeps the host's own last byte,
  // which is still 0 because nothing was learned yet.
  EXPECT_EQ(local(kIpA)->learnedInternal, (Ip4{10, 30, 2, 0}));
  EXPECT_EQ(local(kIpA)->pinnedCountdown, net::kHostPinnedTicks);

  net::OnDiscoveryDatagram(Datagram("eth0", kIpA, AnswerBytes({10, 20, 5, 9})), kMacA);
  EXPECT_EQ(local(kIpA)->learnedInternal, (Ip4{10, 30, 2, 0}));
  EXPECT_EQ(local(kIpA)->answerCount, 0u);

  const std::size_t lines = tr.logLines.size();
  // Well past the 12000 ticks after which an unpinned host would be gone. No tick ran before the
  // pin, so not even the first ASK was sent.
  ticks(17999);
  ASSERT_NE(local(kIpA), nullptr);
  EXPECT_TRUE(tr.asks().empty()) << "a pinned host is not asked";
  ticks(1);
  EXPECT_EQ(local(kIpA), nullptr);
  EXPECT_EQ(tr.logLines.size(), lines) << "removed without a log line";
  // The removal is not lasting: a new hello adds the host again.
  hello(kMacA, kIpA, 7);
  EXPECT_NE(local(kIpA), nullptr);
}

TEST_F(HostDiscovery, PinningSkipsHostThatAlreadyCarriesTheNodePrefix) {
  net::OnEchoReply("eth0", kIpA, net::kProbeMarker);
  net::OnDiscoveryDatagram(Datagram("eth0", kIpA, AnswerBytes({10, 30, 2, 9})), kMacA);
  net::PinHostsForDevice(kIpA, 0, {10, 30, 2, 4});
  EXPECT_EQ(remote(kIpA)->pinned, 0);
  net::PinHostsForDevice(kIpA, 0, {10, 31, 2, 4});
  EXPECT_EQ(remote(kIpA)->pinned, 1);
  EXPECT_EQ(remote(kIpA)->internal, (Ip4{10, 31, 2, 9}));
}

TEST_F(HostDiscovery, PinningTakesTheLocalHostAloneWhenOneHasTheIp) {
  // A gateway known on the segment and as a remote host: only the local entry is pinned.
  hello(kMacA, kIpA, 7);
  net::OnEchoReply("eth0", kIpA, net::kProbeMarker);
  ASSERT_NE(remote(kIpA), nullptr);
  EXPECT_EQ(net::PinHostsForDevice(kIpA, 7, {10, 30, 2, 4}), net::HostPin::Local);
  EXPECT_EQ(local(kIpA)->pinned, 1);
  EXPECT_EQ(remote(kIpA)->pinned, 0);
  EXPECT_EQ(remote(kIpA)->internal, (Ip4{0, 0, 0, 0}));
  // A local host of another type code refuses the device and still keeps the remote one out.
  hello(kMacB, kIpB, 9);
  net::OnEchoReply("eth0", kIpB, net::kProbeMarker);
  // The result tells a refused local entry apart from a missing one. The remote entry with the
  // same IP is not used as a fallback.
  EXPECT_EQ(net::PinHostsForDevice(kIpB, 7, {10, 30, 2, 4}), net::HostPin::LocalOtherType);
  EXPECT_EQ(local(kIpB)->pinned, 0);
  EXPECT_EQ(remote(kIpB)->pinned, 0);
  // Only as a remote host: the remote entry is pinned.
  const Ip4 kIpC = {192, 168, 1, 22};
  net::OnEchoReply("eth0", kIpC, net::kProbeMarker);
  // The type code 7 does not matter here: a remote host is added by an echo reply, which carries
  // no type code.
  EXPECT_EQ(net::PinHostsForDevice(kIpC, 7, {10, 31, 2, 4}), net::HostPin::Remote);
  EXPECT_EQ(remote(kIpC)->pinned, 1);
  EXPECT_EQ(remote(kIpC)->internal, (Ip4{10, 31, 2, 0}));
  EXPECT_EQ(net::PinHostsForDevice({192, 168, 1, 99}, 7, {10, 31, 2, 4}), net::HostPin::None);
}

TEST_F(HostDiscovery, PinningChecksAndPinsTheSameLocalEntry) {
  // Two local hosts with one IP (two MACs): the first decides; a later entry is never pinned in its place.
  hello(kMacA, kIpA, 7);
  hello(kMacB, kIpA, 7);
  EXPECT_EQ(net::PinHostsForDevice(kIpA, 7, {10, 30, 2, 4}), net::HostPin::Local);
  // Asks for another prefix, 10.32.2. The call still reports the local entry, but the first pin
  // stands and the second MAC's entry stays unpinned.
  EXPECT_EQ(net::PinHostsForDevice(kIpA, 7, {10, 32, 2, 4}), net::HostPin::Local);
  int pinned = 0;
  for (const auto& h : hostTables().local)
    if (h.used && h.pinned) {
      ++pinned;
      EXPECT_EQ(h.mac, kMacA);
      EXPECT_EQ(h.learnedInternal, (Ip4{10, 30, 2, 0})) << "a pinned entry keeps its first pin";
    }
  EXPECT_EQ(pinned, 1);
}

TEST_F(HostDiscovery, FullTableIgnoresNewHosts) {
  for (int i = 0; i < 1000; ++i) {
    // The index is split over two bytes because it runs to 999, past what one byte holds. That
    // gives each host its own MAC and IP, and entry 0 belongs to index 0.
    const Mac mac = {0x06, 0, 0, 0, std::uint8_t(i >> 8), std::uint8_t(i)};
    hello(mac, {10, 0, std::uint8_t(i >> 8), std::uint8_t(i)});
  }
  ASSERT_EQ(hostTables().localCount, 1000);
  hello(kMacA, kIpA);
  EXPECT_EQ(hostTables().localCount, 1000);
  EXPECT_EQ(local(kIpA), nullptr);
  // A known MAC is still refreshed.
  hello({0x06, 0, 0, 0, 0, 5}, {10, 9, 9, 9});
  EXPECT_NE(local({10, 9, 9, 9}), nullptr);
  // A freed place is taken again: the first free one.
  ticks(12000);
  // All thousand lives end on the same tick, yet one host is removed per tick, so 999 remain and
  // place 0 is the free one.
  EXPECT_EQ(hostTables().localCount, 999);
  EXPECT_EQ(hostTables().local[0].used, 0);
  hello(kMacA, kIpA);
  EXPECT_EQ(hostTables().local[0].ip, kIpA);

  // The remote table has its own limit of 1000, and once full it ignores a new IP too.
  for (int i = 0; i < 1000; ++i) net::OnEchoReply("eth0", {10, 1, std::uint8_t(i >> 8), std::uint8_t(i)}, net::kProbeMarker);
  ASSERT_EQ(hostTables().remoteCount, 1000);
  net::OnEchoReply("eth0", kIpA, net::kProbeMarker);
  EXPECT_EQ(remote(kIpA), nullptr);
}

TEST_F(HostDiscovery, ProbeAnswerAddsRemoteHostAndKnownIpOnlyGetsItsLifeBack) {
  net::OnEchoReply("eth0", {10, 9, 0, 1}, {1, 2, 3, 4});  // not our marker
  EXPECT_EQ(hostTables().remoteCount, 0);
  net::OnEchoReply("eth0", {10, 9, 0, 1}, net::kProbeMarker);
  ASSERT_NE(remote({10, 9, 0, 1}), nullptr);
  EXPECT_EQ(tr.logLines.back(), "Remote host added: 10.9.0.1 (0.0.0.0)");
  ticks(500);
  net::OnDiscoveryDatagram(Datagram("eth0", {10, 9, 0, 1}, AnswerBytes({10, 40, 1, 2})), kMacA);
  ticks(500);
  // Arrives over another link. The known entry gets its life back but keeps its internal address
  // and stays on eth0.
  net::OnEchoReply("eth1", {10, 9, 0, 1}, net::kProbeMarker);
  EXPECT_EQ(hostTables().remoteCount, 1);
  EXPECT_EQ(remote({10, 9, 0, 1})->life, net::kHostLife);
  EXPECT_EQ(remote({10, 9, 0, 1})->internal, (Ip4{10, 40, 1, 2}));
  EXPECT_EQ(remote({10, 9, 0, 1})->linkName, "eth0");
  // The host goes on tick 13000, 12000 after the last echo reply. Of its five ASKs one was on tick
  // 1 and the other four came after the answer at tick 500 restarted the timer.
  ticks(12000);
  EXPECT_EQ(hostTables().remoteCount, 0);
  EXPECT_EQ(tr.logLines.back(), "Remote host deleted: 10.9.0.1 (10.40.1.2) ASK 5 ANSWER 1");
}

TEST_F(HostDiscovery, HostTestCountsItsMarkerAndAnswersFromItsTarget) {
  {
    // The test state has its own lock. The block ends before the replies are delivered, so this
    // thread does not hold the mutex while the handlers run.
    std::lock_guard<std::mutex> g(net::hostTestLock());
    net::hostTestState().target = kIpA;
    net::hostTestState().echoTestRunning = 1;
    net::hostTestState().askTestRunning = 1;
  }
  net::OnEchoReply("eth0", kIpA, net::kHostTestMarker);
  // Carries the right marker but does not come from the target, so the echo count stays at 1.
  net::OnEchoReply("eth0", kIpB, net::kHostTestMarker);
  net::OnDiscoveryDatagram(Datagram("eth0", kIpA, AnswerBytes({10, 20, 7, 7})), kMacA);
  std::lock_guard<std::mutex> g(net::hostTestLock());
  EXPECT_EQ(net::hostTestState().echoReceived, 1u);
  EXPECT_EQ(net::hostTestState().askReceived, 1u);
  EXPECT_EQ(net::hostTestState().lastAnswerInternal, (Ip4{10, 20, 7, 7}));
  EXPECT_EQ(hostTables().remoteCount, 0) << "the host-test marker adds no host";
}

TEST_F(HostDiscovery, HellosFromThePc) {
  // A simulated link is treated as a frame link and gets periodic hellos; the dial-up link is
  // there to show that it gets none.
  tr.links.push_back(HostFakeLink{"sim", net::kLinkSimulated, net::kStateOpen, {0x02, 0, 0, 0, 0, 2},
                              {10, 5, 0, 10}, {0, 0, 0, 0}, {255, 0, 0, 0}, {}});
  tr.links.push_back(HostFakeLink{"ppp", net::kLinkDialup, net::kStateOpen, {}, {}, {}, {}, {}});
  net::SendHelloOpen("eth0");
  // An unknown link name sends nothing, which is why a single frame is expected next.
  net::SendHelloOpen("nosuch");
  ASSERT_EQ(tr.sent.size(), 1u);
  const auto& h = tr.sent[0];
  const std::vector<std::uint8_t> expect = {0,    0,    0,    0,   0,   0, 0, 0x02, 0, 0, 0, 0,    1,    192, 168,
                                            1,    10,   1,    1,   1,   1, 192, 168, 1, 1, 255, 255, 255, 0};
  EXPECT_EQ(h.payload, expect);
  EXPECT_EQ(h.addr.outerDst, (Ip4{255, 255, 255, 255}));
  EXPECT_EQ(h.addr.outerSrc, (Ip4{192, 168, 1, 10}));
  EXPECT_EQ(h.addr.innerDst, (Ip4{255, 255, 255, 255}));
  EXPECT_EQ(h.addr.innerSrc, (Ip4{1, 1, 1, 1}));

  // Periodic hellos (code 1) on each open frame link every 2000 ticks, not on the dial-up link.
  tr.sent.clear();
  // No host is in the tables, so no ASKs mix with the hellos counted here.
  ticks(1999);
  EXPECT_TRUE(tr.sent.empty());
  ticks(1);
  ASSERT_EQ(tr.sent.size(), 2u);
  EXPECT_EQ(tr.sent[0].link, "eth0");
  EXPECT_EQ(tr.sent[1].link, "sim");
  EXPECT_EQ(tr.sent[0].payload[0], 1);
  ticks(2000);
  EXPECT_EQ(tr.sent.size(), 4u);
}

TEST_F(HostDiscovery, ReplySourceRewriteUsesRemoteHostsBeforeLocalHosts) {
  hello(kMacA, kIpA);
  net::OnDiscoveryDatagram(Datagram("eth0", kIpA, AnswerBytes({10, 20, 5, 9})), kMacA);
  // Takes ten off the life, so that the full life checked below shows that the rewrite itself
  // restored it.
  ticks(10);
  Ip4 src = {1, 1, 3, 7};
  ASSERT_TRUE(net::RewriteReplySource(kIpA, src));
  EXPECT_EQ(src, (Ip4{10, 20, 3, 7}));
  EXPECT_EQ(local(kIpA)->life, net::kHostLife);
  // The first byte is replaced, but a second byte of 9 is kept, whereas the 1 above became 20. The
  // last two bytes stay as they were in both cases.
  src = {1, 9, 3, 7};
  net::RewriteReplySource(kIpA, src);
  EXPECT_EQ(src, (Ip4{10, 9, 3, 7}));

  net::OnEchoReply("eth0", kIpA, net::kProbeMarker);
  // This answer goes to the remote entry, while the local one keeps 10.20.5.9. A result starting
  // with 30 therefore proves which table was consulted first.
  net::OnDiscoveryDatagram(Datagram("eth0", kIpA, AnswerBytes({30, 1, 5, 9})), kMacA);
  src = {1, 1, 3, 7};
  net::RewriteReplySource(kIpA, src);
  EXPECT_EQ(src, (Ip4{30, 1, 3, 7})) << "remote host first; its byte 1 is not above 1";
  src = {1, 1, 3, 7};
  // An IP found in neither table still returns true and leaves the source unchanged, so true does
  // not mean that something was rewritten.
  ASSERT_TRUE(net::RewriteReplySource(kIpB, src));
  EXPECT_EQ(src, (Ip4{1, 1, 3, 7}));
}

TEST_F(HostDiscovery, AnswerIsDroppedWhenTheLockIsHeldElsewhere) {
  hello(kMacA, kIpA);
  std::mutex m;
  std::condition_variable cv;
  bool held = false, release = false;
  // A second thread takes the local host lock and keeps it until told to let go, so the calls
  // below meet a lock owned elsewhere.
  std::thread other([&] {
    net::LockLocalHosts();
    {
      std::lock_guard<std::mutex> g(m);
      held = true;
    }
    cv.notify_all();
    std::unique_lock<std::mutex> g(m);
    // The flags guard against a notification sent before the other side waits and against spurious
    // wakeups.
    cv.wait(g, [&] { return release; });
    net::UnlockLocalHosts();
  });
  {
    std::unique_lock<std::mutex> g(m);
    // Without this wait the answer could arrive before the lock is taken and be stored.
    cv.wait(g, [&] { return held; });
  }
  // This call and the two after it must give up rather than wait: the lock is released only after
  // them, so a blocking attempt would hang the test.
  net::OnDiscoveryDatagram(Datagram("eth0", kIpA, AnswerBytes({10, 20, 5, 9})), kMacA);
  Ip4 src = {1, 1, 3, 7};
  EXPECT_FALSE(net::RewriteReplySource(kIpA, src));
  net::LocalHostsTick();  // one attempt, skipped
  {
    std::lock_guard<std::mutex> g(m);
    release = true;
  }
  cv.notify_all();
  // Joining first ensures the lock is free and the other thread finished before the table is read.
  // The life is still full because the tick was skipped as well.
  other.join();
  EXPECT_EQ(local(kIpA)->learnedInternal, (Ip4{0, 0, 0, 0}));
  EXPECT_EQ(local(kIpA)->life, net::kHostLife);
}

}  // namespace
