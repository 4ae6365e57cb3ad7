// Host discovery and SendToNode against a gateway peer on a veth pair: hello, ASK and answer, the ICMP probe
// through a router, and a datagram routed by discovery alone.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "net/frame_codec.h"
#include "net/host_discovery.h"
#include "net/host_tables.h"
#include "net/net_system.h"
#include "net/netlog.h"
#include "net/send_to_node.h"
#include "net/host_test_fakes.h"
#include "support/netns.h"
#include "support/transport_ticks.h"

using namespace net;
using namespace std::chrono_literals;
using testsupport::tickUntil;

namespace {

// Runs the real network stack in one namespace of a veth pair against a scripted gateway at the
// other end, and checks that discovery alone yields working routes. GatewayPeer works on raw
// frames in its own thread: it broadcasts hellos, answers what it is asked and stores other
// tunnelled datagrams for the test to read. The test fills a device directory, opens the
// connection, and ticks until the peer is known as a local host and the address behind it as a
// remote host. A send to each then has to reach the peer, and the addresses in the stored
// datagrams are compared after the stack has stopped.
const Ip4 kProgIp{10, 78, 0, 1};
const Ip4 kHostDiscoveryVethPeerIp{10, 78, 0, 2};
const Mac kPeerMac{0x02, 0, 0, 0x78, 0, 0x02};
const Ip4 kRemoteIp{172, 16, 5, 5};      // behind the peer, which also routes
const Ip4 kLocalInternal{10, 20, 5, 9};  // what the peer answers for itself
const Ip4 kRemoteInternal{10, 50, 7, 7}; // what it answers for the remote address

// A gateway device and router on a packet socket: answers ARP for its IP, sends hellos, answers ASKs for its own
// and the remote address, answers every ICMP echo request, and keeps the tunnelled datagrams it gets.
class GatewayPeer {
 public:
  // One stored datagram: the outer addresses it travelled with, and the inner addresses, port and
  // payload carried inside the tunnel.
  struct Got {
    Ip4 outerDst{}, outerSrc{}, innerDst{}, innerSrc{};
    std::uint16_t innerDstPort = 0;
    std::vector<std::uint8_t> payload;
  };
  // Has to run inside the peer's namespace, because a socket belongs to the namespace it is
  // created in and the interface name is looked up there. Afterwards the thread can use the
  // descriptor from anywhere.
  bool open(const std::string& ifname) {
    m_fd = ::socket(AF_PACKET, SOCK_RAW, htons(ETH_P_ALL));
    if (m_fd < 0) return false;
    sockaddr_ll sll{};
    sll.sll_family = AF_PACKET;
    sll.sll_protocol = htons(ETH_P_ALL);
    sll.sll_ifindex = int(if_nametoindex(ifname.c_str()));
    m_ifindex = sll.sll_ifindex;
    return ::bind(m_fd, reinterpret_cast<sockaddr*>(&sll), sizeof sll) == 0;
  }
  void start() {
    m_thread = std::thread([this] { run(); });
  }
  // Joins before closing, so the thread never polls a closed descriptor. The loop sees the stop
  // flag after at most one 20 ms poll.
  ~GatewayPeer() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_fd >= 0) ::close(m_fd);
  }
  // Returns a copy under the lock, since the peer thread may still be appending.
  std::vector<Got> got() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_got;
  }
  int echoes() const { return m_echoes.load(); }

 private:
  // Overwrites the first six bytes, the Ethernet destination, so callers need not fill them in.
  // The frame is taken by value and the caller's copy stays unchanged.
  void send(std::vector<std::uint8_t> f, const Mac& dst) {
    std::copy(dst.begin(), dst.end(), f.begin());
    ::send(m_fd, f.data(), f.size(), 0);
  }
  void sendTunnel(const Mac& dst, const dgram_addr_t& a, std::span<const std::uint8_t> payload) {
    dgram_ports_t p{kTunnelPort, kTunnelPort, kTunnelPort, kTunnelPort};
    send(BuildTunnelFrame(kPeerMac, a, p, payload), dst);
  }
  void hello() {
    HostHello h;
    h.code = 1;
    h.id1 = 7;
    h.mac = kPeerMac;
    h.ip = kHostDiscoveryVethPeerIp;
    h.internal = {10, 20, 0, 1};
    h.gateway = {10, 78, 0, 254};
    h.mask = {255, 255, 255, 0};
    const auto b = EncodeHello(h);
    sendTunnel(Mac{0xff, 0xff, 0xff, 0xff, 0xff, 0xff},
               dgram_addr_t{{255, 255, 255, 255}, kHostDiscoveryVethPeerIp, {255, 255, 255, 255}, {1, 1, 1, 1}}, b);
  }
  // The first hello goes out at once, the next ones about 300 ms apart. The short poll timeout
  // keeps both the hellos and the stop flag served when no frame arrives.
  void run() {
    auto nextHello = std::chrono::steady_clock::now();
    std::uint8_t buf[2048];
    while (!m_stop) {
      if (std::chrono::steady_clock::now() >= nextHello) {
        hello();
        nextHello = std::chrono::steady_clock::now() + 300ms;
      }
      pollfd pfd{m_fd, POLLIN, 0};
      if (::poll(&pfd, 1, 20) <= 0) continue;
      sockaddr_ll from{};
      socklen_t fl = sizeof from;
      const ssize_t n = ::recvfrom(m_fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fl);
      // A packet socket bound to ETH_P_ALL also sees the frames sent from its own interface; they
      // are dropped here. Fewer than 14 bytes is less than an Ethernet header.
      if (n < 14 || from.sll_pkttype == PACKET_OUTGOING) continue;
      handle(buf, std::size_t(n));
    }
  }
  static Ip4 ip4(const std::uint8_t* p) { return Ip4{p[0], p[1], p[2], p[3]}; }
  void handle(const std::uint8_t* f, std::size_t n) {
    Mac src;
    std::copy(f + 6, f + 12, src.begin());
    const std::uint16_t type = std::uint16_t((f[12] << 8) | f[13]);
    // An ARP request for the peer's own IP: opcode at 20, target IP at 38, 42 bytes in all.
    // Requests for other addresses get no reply.
    if (type == 0x0806 && n >= 42 && f[21] == 1 && ip4(f + 38) == kHostDiscoveryVethPeerIp) {
      std::vector<std::uint8_t> r(42);
      std::copy(f + 6, f + 12, r.begin());
      std::copy(kPeerMac.begin(), kPeerMac.end(), r.begin() + 6);
      // The EtherType, then Ethernet and IPv4 with address sizes 6 and 4, then opcode 2 for a
      // reply; these fill bytes 12 to 21.
      const std::uint8_t hdr[] = {0x08, 0x06, 0, 1, 0x08, 0, 6, 4, 0, 2};
      std::copy(std::begin(hdr), std::end(hdr), r.begin() + 12);
      std::copy(kPeerMac.begin(), kPeerMac.end(), r.begin() + 22);
      std::copy(kHostDiscoveryVethPeerIp.begin(), kHostDiscoveryVethPeerIp.end(), r.begin() + 28);
      std::copy(f + 22, f + 32, r.begin() + 32);  // sender MAC and IP become the target
      send(r, src);
      return;
    }
    // 0x45 means IPv4 with a 20-byte header. The fixed offsets below rely on it, so packets with
    // IP options are ignored.
    if (type != 0x0800 || n < 34 || f[14] != 0x45) return;
    if (f[23] == 1 && n >= 46 && f[34] == 8) {  // echo request to any address: answered from that address
      // Keeps 34 bytes of Ethernet and IP headers and 12 of ICMP: its 8-byte header and four data
      // bytes, so identifier, sequence and data go back as they came.
      std::vector<std::uint8_t> r(f, f + 46);
      // Swapping source and destination leaves the IP header checksum valid, because the sum does
      // not depend on the order of its words.
      std::copy(f + 26, f + 30, r.begin() + 30);
      std::copy(f + 30, f + 34, r.begin() + 26);
      std::copy(kPeerMac.begin(), kPeerMac.end(), r.begin() + 6);
      r[34] = 0;
      // The checksum field has to be zero while the new sum is taken; the changed type byte made
      // the old one wrong.
      r[36] = r[37] = 0;
      const std::uint16_t c = InetChecksum(std::span<const std::uint8_t>(r.data() + 34, 12));
      r[36] = std::uint8_t(c >> 8);
      r[37] = std::uint8_t(c);
      ++m_echoes;
      send(r, src);
      return;
    }
    // Outer IP starts at 14, outer UDP at 34, inner IP at 42, inner UDP at 62 and the payload at
    // 70, so a shorter frame cannot hold all the headers.
    if (f[23] != 17 || n < 70) return;
    const Ip4 outerDst = ip4(f + 30), outerSrc = ip4(f + 26);
    const std::uint16_t innerPort = std::uint16_t((f[64] << 8) | f[65]);
    const std::uint16_t udpLen = std::uint16_t((f[66] << 8) | f[67]);
    // The inner length counts its own 8-byte header: "hi" gives 10, and the payload is bytes 70
    // and 71. Using it instead of n keeps trailing bytes out of the payload.
    if (udpLen < 8 || std::size_t(62 + udpLen) > n) return;
    std::vector<std::uint8_t> payload(f + 70, f + 62 + udpLen);
    // Traffic on the tunnel port is discovery and is never stored, so hellos and ASKs cannot shift
    // the positions the test checks in got().
    if (innerPort == kTunnelPort) {
      if (payload.size() == 1 && payload[0] == kAskCode && (outerDst == kHostDiscoveryVethPeerIp || outerDst == kRemoteIp)) {
        const Ip4& in = outerDst == kHostDiscoveryVethPeerIp ? kLocalInternal : kRemoteInternal;
        const std::uint8_t ans[] = {kAnswerCode, in[0], in[1], in[2], in[3]};
        sendTunnel(src, dgram_addr_t{outerSrc, outerDst, {255, 255, 255, 255}, {1, 1, 1, 1}}, ans);
      }
      return;
    }
    std::lock_guard<std::mutex> g(m_lock);
    m_got.push_back(Got{outerDst, outerSrc, ip4(f + 58), ip4(f + 54), innerPort, payload});
  }

  int m_fd = -1;
  int m_ifindex = 0;
  std::thread m_thread;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_echoes{0};
  std::mutex m_lock;
  std::vector<Got> m_got;
};

// True once the host is in the table and also has the expected internal address. Being listed is
// not enough, as the address comes later with the ASK answer.
bool hostHas(bool remote, const Ip4& ip, const Ip4& internal) {
  bool ok = false;
  if (remote) {
    remote_host_t h;
    ok = FindRemoteHostByIp(ip, &h) && h.internal == internal;
  } else {
    local_host_t h;
    ok = FindLocalHostByIp(ip, &h) && h.learnedInternal == internal;
  }
  return ok;
}

TEST(HostDiscoveryVeth, GatewayFoundByDiscoveryAloneCarriesTheDatagram) {
  testsupport::VethPair pair("lkh8v");
  std::string why;
  // The second MAC equals kPeerMac, the one the peer writes into its ARP replies and frames.
  if (!pair.setUp("10.78.0.1/24", "02:00:00:78:00:01", "02:00:00:78:00:02", why))
    GTEST_SKIP() << "real-peer discovery test skipped: " << (why.empty() ? "no rights" : why);
  if (!testsupport::runCommand("ip netns exec " + pair.nsA() + " ip route add default via 10.78.0.2"))
    GTEST_SKIP() << "could not add the gateway route in the test namespace";

  GatewayPeer peer;
  bool opened = false;
  testsupport::runInNamespace(pair.nsB(), [&] { opened = peer.open(pair.ifB()); });
  ASSERT_TRUE(opened) << "packet socket on the peer end";
  peer.start();

  hostfake::HostFakeDirectory dir;
  hostfake::HostFakeDevice gw;  // the gateway device itself, zone 10.20, block 3
  gw.node = {10, 20, 3, 1};
  gw.ip = kHostDiscoveryVethPeerIp;
  dir.devices.push_back(gw);
  // It has no IP of its own, so the route has to come from the gateway that shares 10.20.3 with
  // it.
  hostfake::HostFakeDevice behind;  // a device in the gateway's block
  behind.node = {10, 20, 3, 7};
  dir.devices.push_back(behind);
  hostfake::HostFakeDevice remoteGw;  // the gateway beyond the router
  remoteGw.node = {10, 50, 1, 1};
  remoteGw.ip = kRemoteIp;
  dir.devices.push_back(remoteGw);

  const auto dirName = std::filesystem::temp_directory_path() / ("h8_veth_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dirName);
  NetLogSetProfileFolder(dirName.string());

  const bool entered = testsupport::runInNamespace(pair.nsA(), [&] {
    hostfake::ResetHostState();
    InstallHostDiscovery();
    SetDeviceDirectory(&dir);
    ConnectionTable table;
    ConnectionRecord& rec = table.records[0];
    rec.text = "veth";
    rec.linkName = pair.ifA();
    rec.captureDevice = pair.ifA();
    rec.kind = kLinkEthernet;
    rec.enabled = 1;
    table.count = 1;
    NetStartOptions o;
    // Without worker threads the stack advances only as the test ticks it, through tickUntil.
    o.runThreads = false;
    ASSERT_EQ(NetStart(table, o), 0);
    {
      // Held only for the opening and released before the ticks below.
      ConnectionLock lock;
      ASSERT_EQ(OpenConnection(rec), 0) << rec.captureError;
    }
    EXPECT_EQ(rec.gateway, kHostDiscoveryVethPeerIp);

    // The peer's hello makes it a local host; the ASK on the next tick gets its internal address.
    EXPECT_TRUE(tickUntil([] { return hostHas(false, kHostDiscoveryVethPeerIp, kLocalInternal); }, 8000ms))
        << "hello, ASK and answer with the peer";

    const std::vector<std::uint8_t> payload = {'h', 'i'};
    EXPECT_EQ(SendToNode(behind.node, 0x2001, payload), 2u);
    EXPECT_EQ(LastRouteChoice().family, RouteFamily::LocalHost);

    // The remote gateway: probes on every call until the echo reply through the router adds it; its ASK answer
    // then gives the route.
    EXPECT_TRUE(tickUntil([&] {
      // Some of these calls may already deliver the payload, so the number of stored datagrams is
      // not fixed; the checks at the end therefore look at the last one, not at the second.
      SendToNode(remoteGw.node, 0x2002, payload);
      return hostHas(true, kRemoteIp, kRemoteInternal);
    }, 8000ms)) << "probe through the router, then ASK and answer";
    EXPECT_GT(peer.echoes(), 0);
    EXPECT_EQ(SendToNode(remoteGw.node, 0x2002, payload), 2u);
    EXPECT_EQ(LastRouteChoice().family, RouteFamily::RemoteHost);
    // The peer stores datagrams in its own thread, so they may arrive after SendToNode has
    // returned. The result is not needed here: the size is asserted below.
    tickUntil([&] { return peer.got().size() >= 2; }, 3000ms);
    // The stack stops before the directory is detached, and both happen while dir and table still
    // exist.
    NetStop();
    SetDeviceDirectory(nullptr);
    SetHostTransport(nullptr);
    SetDiscoveryHooks({});
  });
  ASSERT_TRUE(entered);

  const auto got = peer.got();
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got[0].outerDst, kHostDiscoveryVethPeerIp);
  EXPECT_EQ(got[0].outerSrc, kProgIp);
  EXPECT_EQ(got[0].innerDst, (Ip4{1, 1, 3, 7}));
  EXPECT_EQ(got[0].innerSrc, (Ip4{1, 1, 5, 9}));
  EXPECT_EQ(got[0].innerDstPort, 0x2001);
  EXPECT_EQ(got[0].payload, (std::vector<std::uint8_t>{'h', 'i'}));
  const auto& last = got.back();
  EXPECT_EQ(last.outerDst, kRemoteIp);
  EXPECT_EQ(last.innerDst, (Ip4{1, 1, 1, 1}));
  EXPECT_EQ(last.innerSrc, (Ip4{1, 1, 7, 7}));
  EXPECT_EQ(last.innerDstPort, 0x2002);
  std::filesystem::remove_all(dirName);
}

}  // namespace
