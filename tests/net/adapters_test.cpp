// The adapter's gateway from the text of /proc/net/route.
#include <gtest/gtest.h>

#include "net/adapters.h"

using namespace net;

TEST(DefaultGateway, TakesTheUpGatewayRouteOfTheAdapter) {
  const std::string route =
      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
      "eth1\t00000000\t0101A8C0\t0001\t0\t0\t0\t00000000\t0\t0\t0\n"   // up but no gateway flag
      "eth0\t0000A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"   // subnet route
      "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n" // default via 192.168.1.1
      "eth2\t00000000\tzz\t0003\n";                                     // garbage
  // The gateway column is hex with the lowest address byte last, so 0101A8C0 is read from its end
  // as C0 A8 01 01, which is 192.168.1.1. Flags 0003 combine up (1) and gateway (2), and a route
  // needs both.
  Ip4 gw{};
  ASSERT_TRUE(ParseDefaultGateway(route, "eth0", gw));
  EXPECT_EQ(gw, (Ip4{192, 168, 1, 1}));
  EXPECT_FALSE(ParseDefaultGateway(route, "eth1", gw));
  EXPECT_FALSE(ParseDefaultGateway(route, "eth2", gw));
  EXPECT_FALSE(ParseDefaultGateway(route, "eth9", gw));
  EXPECT_FALSE(ParseDefaultGateway("", "eth0", gw));
}

TEST(Adapters, UnknownAdapterAndStoppedSystemAreReported) {
  Mac mac{};
  Ip4 ip{}, gw{}, mask{};
  EXPECT_EQ(GetAdapterMacAddress("no-such-if0", mac), -1);
  EXPECT_EQ(GetAdapterIpInfo("no-such-if0", ip, gw, mask), -4);
  std::vector<ConnectionRecord> out;
  // No network system has been started in this test, so the enumeration reports -1. The loop below
  // also passes on a machine that has no Ethernet adapter.
  EXPECT_EQ(EnumerateNetworkAdapters(out), -1);
  for (const auto& r : ListEthernetAdapters()) {
    EXPECT_NE(r.linkName, "lo");
    EXPECT_EQ(r.kind, kLinkEthernet);
  }
}
