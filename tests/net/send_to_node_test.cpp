// Route choice of SendToNode over fixture device, connection and host tables.
#include "net/send_to_node.h"

#include <gtest/gtest.h>

#include "net/host_test_fakes.h"

using namespace hostfake;
using net::RouteFamily;

namespace {

const Ip4 kSendToNodeLinkIp = {192, 168, 1, 10};
const Ip4 kGwIp = {192, 168, 1, 20};
// A level is the number of leading bytes a gateway shares with the target, and it also picks the
// table and the target byte looked up in it. A gateway 10.20.x.x is at level 2 for this target, so
// its table 2 is read at entry 3.
const Ip4 kTarget = {10, 20, 3, 7};
const std::vector<std::uint8_t> kPayload = {'a', 'b', 'c'};

// The net code gets pointers to the transport and directory held here, so TearDown takes them back
// before the members are destroyed. Tests build a network with device(), localHost() and
// remoteHost(), call send(), then check tr.sent and LastRouteChoice().
class SendToNodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetHostState();
    tr.links.push_back(HostFakeLink{"eth0", net::kLinkEthernet, net::kStateOpen, {0x02, 0, 0, 0, 0, 1}, kSendToNodeLinkIp,
                                {192, 168, 1, 1}, {255, 255, 255, 0}, {}});
    net::SetHostTransport(&tr);
    net::SetDeviceDirectory(&dir);
  }
  void TearDown() override {
    net::SetHostTransport(nullptr);
    net::SetDeviceDirectory(nullptr);
    ResetHostState();
  }
  // Adds a device; returns its record number.
  std::size_t device(const Ip4& node, const Ip4& ip = {}, std::uint8_t width = 16) {
    HostFakeDevice d;
    d.node = node;
    d.ip = ip;
    d.width = width;
    dir.devices.push_back(d);
    // The size after the push is the new record's number, counted from 1; dev() subtracts 1 again.
    return dir.devices.size();
  }
  // The reference points into a vector that device() may reallocate, so tests keep record numbers
  // and fetch the device anew for each change.
  HostFakeDevice& dev(std::size_t record) { return dir.devices[record - 1]; }
  void localHost(const Ip4& ip, const Ip4& internal, const std::string& link = "eth0") {
    net::local_host_t e;
    e.used = 1;
    e.mac = {0x04, 0, 0, ip[1], ip[2], ip[3]};
    e.ip = ip;
    e.learnedInternal = internal;
    e.typeCode = 7;
    ASSERT_TRUE(net::AddLocalHost(link, e));
  }
  void remoteHost(const Ip4& ip, const Ip4& internal, const std::string& link = "eth0") {
    net::remote_host_t e;
    e.used = 1;
    e.ip = ip;
    e.internal = internal;
    ASSERT_TRUE(net::AddRemoteHost(link, e));
  }
  // A sent datagram gives the payload length, 3 here; 0 means that nothing was sent.
  std::uint32_t send(const Ip4& node = kTarget) { return net::SendToNode(node, 0x2001, kPayload); }
  HostFakeTransport tr;
  HostFakeDirectory dir;
};

TEST_F(SendToNodeTest, TheGatewaysOwnNetworkIsAddressedAsOneOneCD) {
  const auto g = device({10, 20, 1, 1}, kGwIp);
  device(kTarget);
  dev(g).setRoute(2, kTarget[2], 5);
  localHost(kGwIp, {10, 20, 5, 9});
  std::vector<std::uint8_t> buffer = kPayload;
  EXPECT_EQ(net::SendToNode(kTarget, 0x2001, buffer.data(), 3), 3u);
  buffer.assign(3, 0);  // the payload was copied
  ASSERT_EQ(tr.sent.size(), 1u);
  const auto& d = tr.sent[0];
  EXPECT_EQ(d.link, "eth0");
  EXPECT_EQ(d.payload, kPayload);
  EXPECT_EQ(d.addr.outerDst, kGwIp);
  EXPECT_EQ(d.addr.outerSrc, kSendToNodeLinkIp);
  EXPECT_EQ(d.addr.innerDst, (Ip4{1, 1, 3, 7}));
  EXPECT_EQ(d.addr.innerSrc, (Ip4{1, 1, 5, 9}));
  EXPECT_EQ(d.ports.outerDst, 5457);
  EXPECT_EQ(d.ports.outerSrc, 5457);
  EXPECT_EQ(d.ports.innerDst, 0x2001);
  EXPECT_EQ(d.ports.innerSrc, 5121);
  EXPECT_GT(d.lockDepth, 0) << "the connection lock is held while sending";
  EXPECT_EQ(net::LastRouteChoice().family, RouteFamily::LocalHost);
  EXPECT_EQ(net::LastRouteChoice().level, 2);
  // The depth is back at zero, so the send released the connection lock as often as it took it.
  EXPECT_EQ(tr.lockDepth, 0);
}

TEST_F(SendToNodeTest, InnerDestinationRewrite) {
  struct Case {
    Ip4 target, prefix, expect;
    const char* why;
  } cases[] = {
      {{10, 20, 3, 7}, {10, 20, 5, 9}, {1, 1, 3, 7}, "same zone and trunk"},
      {{10, 21, 3, 7}, {10, 20, 5, 9}, {1, 21, 3, 7}, "same zone only"},
      {{11, 20, 3, 7}, {10, 20, 5, 9}, {11, 20, 3, 7}, "other zone: byte 1 kept"},
      {{1, 20, 3, 7}, {10, 20, 5, 9}, {1, 1, 3, 7}, "byte 0 already 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(net::RewriteInnerDestination(c.target, c.prefix), c.expect) << c.why;
}

TEST_F(SendToNodeTest, NothingDuringScanOrForUnknownAddress) {
  // This gateway shares all of 10.20.3 with the target, so it fits at level 3 without any table
  // entry.
  const auto g = device({10, 20, 3, 1}, kGwIp);
  (void)g;
  device(kTarget);
  localHost(kGwIp, {10, 20, 5, 9});
  net::SetNetworkScanRunning(true);
  EXPECT_EQ(send(), 0u);
  net::SetNetworkScanRunning(false);
  EXPECT_EQ(send({10, 20, 3, 8}), 0u);
  EXPECT_TRUE(tr.sent.empty());
  // The same call as during the scan now succeeds, which shows that the scan flag alone held it
  // back.
  EXPECT_EQ(send(), 3u);
}

TEST_F(SendToNodeTest, EachRouteKindAndLevel) {
  struct Case {
    std::uint8_t width;
    int level;          // level of the table entry (3: same first three bytes, no table)
    std::uint16_t value;
    // Values from 256 up are far: 255 is near and 256 far at the same level. Only the 16-bit
    // entries of widths 16 and 0 can hold such a value.
    bool far;
  } cases[] = {
      {16, 3, 0, false}, {16, 2, 1, false}, {16, 2, 300, true}, {16, 1, 255, false}, {16, 1, 256, true},
      {16, 0, 9, false}, {16, 0, 0xFFFF, true}, {0, 2, 4, false}, {0, 0, 1000, true}, {8, 2, 200, false},
      {8, 1, 255, false}, {4, 0, 15, false}, {4, 2, 3, false}, {2, 1, 2, false}, {1, 0, 1, false},
      {3, 2, 7, false}, {5, 1, 31, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "width " << int(c.width) << " level " << c.level << " value " << c.value);
    // Hosts and devices of the previous case must go, since an older gateway would come first in
    // table order and be chosen instead.
    ResetHostState();
    dir.devices.clear();
    tr.sent.clear();
    // The gateway shares the target's first `level` bytes.
    Ip4 gwNode = {99, 99, 99, 1};
    for (int i = 0; i < c.level; ++i) gwNode[std::size_t(i)] = kTarget[std::size_t(i)];
    const auto g = device(gwNode, kGwIp, c.width);
    device(kTarget);
    // The entry is the target's byte at that level: 10 at level 0, 20 at level 1, 3 at level 2.
    // Level 3 has no table.
    if (c.level < 3) dev(g).setRoute(c.level, kTarget[std::size_t(c.level)], c.value);
    localHost(kGwIp, {10, 20, 5, 9});
    ASSERT_EQ(send(), 3u);
    EXPECT_EQ(net::LastRouteChoice().level, c.level);
    EXPECT_EQ(net::LastRouteChoice().far, c.far);
  }
}

TEST_F(SendToNodeTest, NearBeforeFarAndFirstMatchWins) {
  const Ip4 ipA = {192, 168, 1, 21}, ipB = {192, 168, 1, 22}, ipC = {192, 168, 1, 23};
  // All three gateways share 10.20 but differ in byte 3, so none fits at level 3 and the table
  // entries alone decide.
  const auto a = device({10, 20, 8, 1}, ipA);
  const auto b = device({10, 20, 9, 1}, ipB);
  const auto c = device({10, 20, 10, 1}, ipC);
  device(kTarget);
  localHost(ipA, {10, 20, 5, 1});
  localHost(ipB, {10, 20, 5, 2});
  localHost(ipC, {10, 20, 5, 3});

  // A far at level 2, B near at level 2: B.
  dev(a).setRoute(2, kTarget[2], 300);
  dev(b).setRoute(2, kTarget[2], 2);
  ASSERT_EQ(send(), 3u);
  EXPECT_EQ(net::LastRouteChoice().hostIndex, 1);
  EXPECT_FALSE(net::LastRouteChoice().far);

  // B near as well as C near: the first in table order.
  dev(c).setRoute(2, kTarget[2], 2);
  ASSERT_EQ(send(), 3u);
  EXPECT_EQ(net::LastRouteChoice().hostIndex, 1);

  // Only far at level 2 (A) against near at level 1 (C): the far level-2 try comes first.
  dev(b).setRoute(2, kTarget[2], 0);
  dev(c).setRoute(2, kTarget[2], 0);
  dev(c).setRoute(1, kTarget[1], 1);
  ASSERT_EQ(send(), 3u);
  // A's 300 from the first step still stands. Levels are tried from the highest down, with near
  // before far inside each level, so near at level 1 loses to far at level 2.
  EXPECT_EQ(net::LastRouteChoice().hostIndex, 0);
  EXPECT_TRUE(net::LastRouteChoice().far);
  EXPECT_EQ(net::LastRouteChoice().level, 2);
  EXPECT_EQ(tr.sent.back().addr.outerDst, ipA);
}

TEST_F(SendToNodeTest, GatewayIsTheFirstDeviceWithTheHostsIp) {
  const auto first = device({10, 20, 8, 1}, kGwIp);
  const auto second = device({10, 20, 9, 1}, kGwIp);
  device(kTarget);
  localHost(kGwIp, {10, 20, 5, 9});
  dev(second).setRoute(2, kTarget[2], 1);
  // The search goes from the host's IP to a device record and stops at the first match, even if
  // that one has no route to the target.
  EXPECT_EQ(send(), 0u) << "the second device with that IP is never the gateway";
  dev(first).setRoute(2, kTarget[2], 1);
  EXPECT_EQ(send(), 3u);
  EXPECT_EQ(net::LastRouteChoice().gateway, first);
}

TEST_F(SendToNodeTest, HostsOnClosedLinksOrWithoutInternalAddressAreSkipped) {
  tr.links.push_back(HostFakeLink{"eth1", net::kLinkEthernet, net::kStateClosed, {}, {192, 168, 2, 10}, {},
                              {255, 255, 255, 0}, {}});
  const Ip4 ipA = {192, 168, 1, 21}, ipB = {192, 168, 1, 22}, ipC = {192, 168, 1, 23};
  device({10, 20, 3, 1}, ipA);
  device({10, 20, 3, 2}, ipB);
  device({10, 20, 3, 3}, ipC);
  device(kTarget);
  localHost(ipA, {10, 20, 5, 1}, "eth1");
  // A zero first byte counts as no internal address, whatever the other bytes hold.
  localHost(ipB, {0, 20, 5, 2});
  localHost(ipC, {10, 20, 5, 3});
  ASSERT_EQ(send(), 3u);
  // The index is the place in the host table, so the two skipped hosts still count.
  EXPECT_EQ(net::LastRouteChoice().hostIndex, 2);
  // The link opens: its host comes first again.
  tr.links[1].state = net::kStateOpen;
  ASSERT_EQ(send(), 3u);
  EXPECT_EQ(net::LastRouteChoice().hostIndex, 0);
  EXPECT_EQ(tr.sent.back().link, "eth1");
}

TEST_F(SendToNodeTest, LocalHostAtLevelThreeBeatsDialup) {
  tr.links.push_back(HostFakeLink{"ppp0", net::kLinkDialup, net::kStateOpen, {}, {}, {}, {}, {10, 20, 3, 200}});
  device({10, 20, 3, 1}, kGwIp);
  device(kTarget);
  localHost(kGwIp, {10, 20, 5, 9});
  ASSERT_EQ(send(), 3u);
  EXPECT_EQ(net::LastRouteChoice().family, RouteFamily::LocalHost);

  net::ClearLocalHosts();
  ASSERT_EQ(send(), 3u);
  EXPECT_EQ(net::LastRouteChoice().family, RouteFamily::Dialup);
  const auto& d = tr.sent.back();
  EXPECT_EQ(d.link, "ppp0");
  EXPECT_EQ(d.addr.innerDst, (Ip4{1, 1, 3, 7}));
  // Over dial-up the link's own address goes out unchanged as the inner source, while the
  // destination is still rewritten against it.
  EXPECT_EQ(d.addr.innerSrc, (Ip4{10, 20, 3, 200}));
}

TEST_F(SendToNodeTest, ProbeOnEveryCallUntilAnsweredThenRemoteRoute) {
  tr.links.push_back(HostFakeLink{"eth1", net::kLinkEthernet, net::kStateOpen, {}, {192, 168, 2, 10}, {},
                              {255, 255, 255, 0}, {}});
  tr.links.push_back(HostFakeLink{"eth2", net::kLinkEthernet, net::kStateClosed, {}, {172, 16, 0, 10}, {},
                              {255, 255, 0, 0}, {}});
  const Ip4 far = {172, 16, 5, 5};
  const Ip4 node = {10, 50, 1, 1};
  device(node, far);
  for (int call = 1; call <= 3; ++call) {
    EXPECT_EQ(send(node), 0u);
    // Calls without an answer are not remembered, so two open links give 2, 4 and then 6 echoes.
    EXPECT_EQ(tr.echoes.size(), std::size_t(2 * call)) << "one echo per open Ethernet link per call";
  }
  EXPECT_EQ(tr.echoes[0].link, "eth0");
  EXPECT_EQ(tr.echoes[1].link, "eth1");
  EXPECT_EQ(tr.echoes[0].target, far);
  EXPECT_EQ(tr.echoes[0].marker, net::kProbeMarker);

  // The echo reply makes it a remote host; still no internal address: no route, but no more probes.
  net::OnEchoReply("eth1", far, net::kProbeMarker);
  EXPECT_EQ(send(node), 0u);
  EXPECT_EQ(tr.echoes.size(), 6u);
  net::OnDiscoveryDatagram(Datagram("eth1", far, AnswerBytes({10, 50, 7, 7})), {});
  EXPECT_EQ(send(node), 3u);
  EXPECT_EQ(net::LastRouteChoice().family, RouteFamily::RemoteHost);
  // The device is its own gateway here: its IP is the remote host's IP, and it shares all leading
  // bytes with itself.
  EXPECT_EQ(net::LastRouteChoice().level, 3);
  const auto& d = tr.sent.back();
  EXPECT_EQ(d.link, "eth1");
  EXPECT_EQ(d.addr.outerDst, far);
  EXPECT_EQ(d.addr.outerSrc, (Ip4{192, 168, 2, 10}));
  EXPECT_EQ(d.addr.innerDst, (Ip4{1, 1, 1, 1}));
  EXPECT_EQ(d.addr.innerSrc, (Ip4{1, 1, 7, 7}));
  EXPECT_EQ(tr.echoes.size(), 6u);
}

TEST_F(SendToNodeTest, NoProbeInsideSubnetsForZeroIpOrWithSocks5Open) {
  device({10, 50, 1, 1}, {192, 168, 1, 77});
  device({10, 50, 1, 2}, {0, 0, 0, 0});
  // This one is outside the subnet of eth0 and would be probed, so it is asked only after the
  // SOCKS5 link is open.
  device({10, 50, 1, 3}, {172, 16, 5, 5});
  send({10, 50, 1, 1});
  send({10, 50, 1, 2});
  EXPECT_TRUE(tr.echoes.empty());
  EXPECT_TRUE(net::IsOutsideLocalSubnets({172, 16, 5, 5}));
  EXPECT_FALSE(net::IsOutsideLocalSubnets({192, 168, 1, 200}));
  EXPECT_FALSE(net::IsOutsideLocalSubnets({0, 0, 0, 0}));
  tr.links.push_back(HostFakeLink{"socks", net::kLinkSocks5, net::kStateOpen, {}, {}, {}, {}, {}});
  send({10, 50, 1, 3});
  EXPECT_TRUE(tr.echoes.empty()) << "a SOCKS5 record's zero mask makes every address inside";
  EXPECT_FALSE(net::IsOutsideLocalSubnets({172, 16, 5, 5}));
}

TEST_F(SendToNodeTest, WithNatALocalHostsIpIsNeverProbed) {
  net::SetKnetUseNat(true);
  const Ip4 natIp = {203, 0, 113, 5};
  device({10, 50, 1, 1}, natIp);
  device({10, 50, 2, 1}, {192, 168, 1, 77});
  // Without an internal address the host gives no route, so each call gets as far as the decision
  // to probe.
  localHost(natIp, {0, 0, 0, 0});
  for (int i = 0; i < 3; ++i) send({10, 50, 1, 1});
  EXPECT_TRUE(tr.echoes.empty());
  EXPECT_FALSE(net::IsOutsideLocalSubnets(natIp));
  // With NAT only the local hosts count: an address in the link's subnet is probed.
  send({10, 50, 2, 1});
  EXPECT_EQ(tr.echoes.size(), 1u);
}

TEST_F(SendToNodeTest, ChangesOfTheTablesAreSeenByTheNextCall) {
  const Ip4 ipA = {192, 168, 1, 21}, ipB = {192, 168, 1, 22};
  const auto a = device({10, 20, 3, 1}, ipA);
  device(kTarget);
  localHost(ipB, {10, 20, 5, 2});
  // The only host is ipB, while the gateway's record still says ipA, so no device matches the
  // host.
  EXPECT_EQ(send(), 0u);
  dev(a).ip = ipB;  // the device table learns the gateway's IP in place
  ASSERT_EQ(send(), 3u);
  EXPECT_EQ(tr.sent.back().addr.outerDst, ipB);
  localHost(ipA, {10, 20, 5, 1});  // behind the first host, which loses its gateway below
  dev(a).ip = ipA;
  ASSERT_EQ(send(), 3u);
  // Host 0 (ipB) has no device any more, so the search passes on to the second host.
  EXPECT_EQ(net::LastRouteChoice().hostIndex, 1);
  // An answer changes the internal address used.
  net::OnDiscoveryDatagram(Datagram("eth0", ipA, AnswerBytes({10, 20, 6, 6})), {0x04, 0, 0, 168, 1, 21});
  ASSERT_EQ(send(), 3u);
  EXPECT_EQ(tr.sent.back().addr.innerSrc, (Ip4{1, 1, 6, 6}));
}

TEST_F(SendToNodeTest, LaterFamiliesRunOnlyWhenNothingElseFits) {
  // There are no hosts, and this device has a zero IP, so neither a table route nor a probe is
  // possible.
  device(kTarget);
  int socksCalls = 0, comCalls = 0;
  net::SendToNodeExtensions ext;
  ext.socks5 = [&](const net::DeviceView& t, const net::dgram_ports_t& p, std::span<const std::uint8_t> pl) {
    ++socksCalls;
    EXPECT_EQ(t.netAddress, kTarget);
    EXPECT_EQ(p.innerDst, 0x2001);
    EXPECT_EQ(pl.size(), 3u);
    // False passes the datagram on to the next family. True from com below ends the search, and
    // the payload length is returned.
    return false;
  };
  ext.com = [&](const net::DeviceView&, const net::dgram_ports_t&, std::span<const std::uint8_t>) {
    ++comCalls;
    return true;
  };
  net::SetSendToNodeExtensions(ext);
  EXPECT_EQ(send(), 3u);
  EXPECT_EQ(net::LastRouteChoice().family, RouteFamily::Com);
  EXPECT_EQ(socksCalls, 1);
  EXPECT_EQ(comCalls, 1);
}

TEST(RouteTableLookup, EntryWidthsAndLevels) {
  // 512 bytes hold 256 entries of two bytes, the widest form, so entry 255 is still inside the
  // array.
  std::array<std::array<std::uint8_t, 512>, 3> t{};
  net::DeviceView v;
  for (std::size_t l = 0; l < 3; ++l) v.tables[l] = t[l].data();
  // at and raw say which table byte is set to what; byte is the address byte looked up. For width
  // 3, 0x2B is 00 101 011 in binary: entry 0 is 3, entry 1 is 5, and the top two bits are unused.
  // Entry 255 is the second in byte 127, so 0x38 gives 7.
  struct Case {
    std::uint8_t width;
    std::size_t at;
    std::uint8_t raw;
    std::uint8_t byte;
    std::uint16_t expect;
    const char* why;
  } cases[] = {
      {16, 2 * 7, 0x34, 7, 0x0034, "u16 low byte"},
      {16, 2 * 7 + 1, 0x12, 7, 0x1234, "u16 little-endian"},
      {0, 2 * 255 + 1, 0x01, 255, 0x0100, "width 0 reads u16 entries; the last one is in range"},
      {8, 200, 0xC8, 200, 200, "one byte per entry"},
      {4, 3, 0x21, 6, 1, "entry 6: byte 3, low nibble"},
      {4, 3, 0x21, 7, 2, "entry 7: byte 3, high nibble"},
      {1, 1, 0x04, 10, 1, "entry 10: byte 1, bit 2"},
      {1, 1, 0x04, 11, 0, "entry 11: bit 3"},
      {2, 0, 0xC0, 3, 3, "entry 3: bits 6-7"},
      {3, 0, 0x2B, 0, 3, "two 3-bit entries per byte: entry 0"},
      {3, 0, 0x2B, 1, 5, "entry 1 at bit 3"},
      {3, 127, 0x38, 255, 7, "entry 255 in byte 127"},
      {12, 0, 0xFF, 0, 0, "a width between 9 and 15 reads 0"},
  };
  for (const auto& c : cases) {
    for (auto& tt : t) tt.fill(0);
    // The little-endian case needs both halves: 0x34 at byte 14 and 0x12 at byte 15 give 0x1234.
    if (c.width == 16 && c.at == 2 * 7 + 1) t[1][2 * 7] = 0x34;
    t[1][c.at] = c.raw;
    v.tableWidth = c.width;
    EXPECT_EQ(net::RouteTableLookup(v, 1, c.byte), c.expect) << c.why;
    // Only table 1 was filled, so a value at level 0 would mean that the lookup read the wrong
    // table.
    EXPECT_EQ(net::RouteTableLookup(v, 0, c.byte), 0) << "other level: " << c.why;
  }
  v.tableWidth = 8;
  t[0][5] = 9;
  EXPECT_EQ(net::RouteTableLookup(v, 0, 5), 9);
  // Levels outside 0 to 2 have no table and read as 0, the same as no route.
  EXPECT_EQ(net::RouteTableLookup(v, 3, 5), 0);
  EXPECT_EQ(net::RouteTableLookup(v, -1, 5), 0);
}

}  // namespace
