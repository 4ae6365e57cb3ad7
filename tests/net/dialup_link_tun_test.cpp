// The dial-up link's IP side over a TUN interface set up in the test's own network namespace as pppd sets up its
// interface (point-to-point, local 10.0.5.33, peer 10.0.5.1), with a default route on another interface. The dial
// layer's stand-in reports the call connected; the test plays the peer on the TUN descriptor.
#include "net/DialupLink.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/ByteReader.h"
#include "net/frame_codec.h"
#include "net/net_system.h"
#include "net/netlog.h"
#include "support/netns.h"

using namespace net;
namespace fs = std::filesystem;

namespace {

const char* const kTun = "lkppp0";
// Its last byte matters to the source rewriting: the low five bits of 33 are 1, which is the last
// byte of the peer's address 10.0.5.1.
const Ip4 kLocal{10, 0, 5, 33};

// The stand-in dial layer: the entry "TUNTEST" is connected at once on the TUN interface.
class TunDialProvider : public platform::DialProvider {
 public:
  std::vector<std::string> entries() override { return {"TUNTEST"}; }
  std::unique_ptr<platform::DialCall> dial(const std::string&, const std::string& user, const std::string&,
                                           std::string&) override {
    // Kept so that a test can see which user name the link dials with; a record that sets none is
    // expected to give "User".
    lastUser = user;
    // The flag up is the call's whole state. After hangUp the status turns to Failed and
    // projection returns false, though it still fills its outputs, so only the return value tells
    // whether they hold.
    struct Call : platform::DialCall {
      bool up = true;
      Status status() override { return up ? Status::Connected : Status::Failed; }
      std::string errorText() override { return up ? "" : "hung up"; }
      bool projection(platform::DialIp4& l, platform::DialIp4& s, std::string& name) override {
        l = kLocal;
        s = {10, 0, 5, 1};
        name = kTun;
        return up;
      }
      void hangUp() override { up = false; }
      std::unique_ptr<platform::DialSocket> openSocket(const platform::DialIp4& local, std::uint16_t port,
                                                       bool broadcast, std::string& error) override {
        return platform::OpenBoundUdpSocket(local, port, broadcast, kTun, error);
      }
    };
    return std::make_unique<Call>();
  }
  std::string lastUser;
};

// Builds a whole IPv4 packet: 20 bytes of IP header, 8 of UDP header, then the payload. The
// payload "peer" gives a total length of 32 and a UDP length of 12. The UDP checksum stays 0,
// which over IPv4 means that none was computed.
std::vector<std::uint8_t> ipUdp(const Ip4& src, const Ip4& dst, std::uint16_t sport, std::uint16_t dport,
                                const std::string& payload) {
  std::vector<std::uint8_t> p(28 + payload.size(), 0);
  // Version 4 and a header of five 32-bit words, which is why the UDP header starts at byte 20.
  p[0] = 0x45;
  common::storeU16Be(&p[2], std::uint16_t(p.size()));
  p[8] = 64;
  p[9] = 17;
  std::memcpy(&p[12], src.data(), 4);
  std::memcpy(&p[16], dst.data(), 4);
  // The checksum is taken while its own two bytes are still 0 and after every other header field
  // is set. A header byte changed after this line would make the kernel discard the packet.
  common::storeU16Be(&p[10], InetChecksum(std::span(p.data(), 20)));
  common::storeU16Be(&p[20], sport);
  common::storeU16Be(&p[22], dport);
  common::storeU16Be(&p[24], std::uint16_t(8 + payload.size()));
  std::memcpy(&p[28], payload.data(), payload.size());
  return p;
}

// The next UDP packet the TUN interface sends (other traffic such as IPv6 is skipped).
bool readUdp(int fd, std::vector<std::uint8_t>& out) {
  // Gives up after about 4 seconds of silence (40 waits of 100 ms). A skipped packet uses up one
  // of the 40 tries as well.
  for (int i = 0; i < 40; ++i) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    std::uint8_t buf[2048];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // 28 bytes is the shortest IPv4 header plus the UDP header, so a caller may read the addresses
    // at 12 and 16 and, with no IP options present, the ports at 20 and 22.
    if (n >= 28 && (buf[0] >> 4) == 4 && buf[9] == 17) {
      out.assign(buf, buf + n);
      return true;
    }
  }
  return false;
}

// The link's receive threads fill the queues on their own time, so the pop is repeated every 10 ms
// for about 3 seconds. Null means nothing came, and callers must check for it before using the
// packet.
template <class Pop>
RxPacketPtr waitFor(Pop pop) {
  for (int i = 0; i < 300; ++i) {
    if (auto p = pop()) return p;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return nullptr;
}

class DialupTunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "dial-up TUN test skipped: needs root (network namespaces, TUN)";
    if (::access("/dev/net/tun", R_OK | W_OK) != 0) GTEST_SKIP() << "dial-up TUN test skipped: no /dev/net/tun";
    m_ns = "lkdial" + std::to_string(::getpid());
    // Clears a namespace left under the same process id. The result is ignored, since normally
    // there is none to delete.
    testsupport::runCommand("ip netns del " + m_ns);
    std::string out;
    if (!testsupport::runCommand("ip netns add " + m_ns, &out)) GTEST_SKIP() << "no network namespace: " << out;
    // Set only once the namespace exists, so that TearDown deletes nothing this run did not make.
    m_made = true;
    m_log = fs::temp_directory_path() / ("lk_dial_log_" + std::to_string(::getpid()));
    fs::create_directories(m_log);
    netLog().open(m_log.string());
    m_provider = std::make_shared<TunDialProvider>();
    platform::AddDialProvider(m_provider);
  }
  void TearDown() override {
    // TearDown also runs when SetUp skipped half way, so the provider, the namespace and the log
    // folder are each checked before they are removed.
    if (m_provider) platform::RemoveDialProvider(m_provider);
    netLog().close();
    if (m_made) testsupport::runCommand("ip netns del " + m_ns);
    std::error_code ec;
    if (!m_log.empty()) fs::remove_all(m_log, ec);
  }
  // Makes the TUN interface inside the namespace (on the calling thread, which is in it) and configures it.
  int makeTun(int rpFilter, std::string& why) {
    // The interface lives only as long as this descriptor, so the caller keeps it open for the
    // whole test and closes it at the end. On failure the result is -1 and why holds the reason.
    const int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
      why = "open /dev/net/tun failed";
      return -1;
    }
    ifreq ifr{};
    // Without IFF_NO_PI each packet would carry a 4-byte prefix, and the offsets used in ipUdp and
    // readUdp would be wrong.
    ifr.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::strncpy(ifr.ifr_name, kTun, IFNAMSIZ - 1);
    if (::ioctl(fd, TUNSETIFF, &ifr) != 0) {
      why = "TUNSETIFF failed";
      ::close(fd);
      return -1;
    }
    const std::string n = "ip -n " + m_ns + " ";
    const std::string x = "ip netns exec " + m_ns + " ";
    // The order counts: the default route is accepted only once lkdv0 has its address and is up.
    // The kernel applies the larger of the "all" and the per-interface rp_filter, so "all" is set
    // to 0 to let rpFilter alone decide for the TUN interface.
    const std::string cmds[] = {
        x + "sysctl -q -w net.ipv6.conf.all.disable_ipv6=1",
        n + "link set lo up",
        n + "addr add 10.0.5.33 peer 10.0.5.1 dev " + kTun,
        n + "link set " + kTun + " up",
        n + "link add lkdv0 type veth peer name lkdv1",
        n + "addr add 192.168.77.2/24 dev lkdv0",
        n + "link set lkdv0 up",
        n + "link set lkdv1 up",
        n + "route add default via 192.168.77.1 dev lkdv0",
        x + "sysctl -q -w net.ipv4.conf.all.rp_filter=0",
        x + "sysctl -q -w net.ipv4.conf." + kTun + ".rp_filter=" + std::to_string(rpFilter),
    };
    for (const auto& c : cmds) {
      std::string out;
      if (!testsupport::runCommand(c, &out)) {
        why = c + ": " + out;
        ::close(fd);
        return -1;
      }
    }
    return fd;
  }
  std::string netLogText() {
    std::ifstream in(m_log / "Net_logs" / "netlog.000");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::string m_ns;
  bool m_made = false;
  fs::path m_log;
  std::shared_ptr<TunDialProvider> m_provider;
};

}  // namespace

TEST_F(DialupTunTest, RepliesReachTheirQueuesAndRequestsLeaveByThePppInterface) {
  std::string failure;
  // A skip or a fatal assertion inside the lambda leaves only the lambda, so a set-up failure is
  // carried out in a string and turned into a skip afterwards.
  const bool entered = testsupport::runInNamespace(m_ns, [&] {
    std::string why;
    // Filtering is off because the replies come from 1.1.x.x, whose route back is by lkdv0; strict
    // filtering would drop them on the TUN interface.
    const int tun = makeTun(0, why);
    if (tun < 0) {
      failure = why;
      return;
    }
    SubscribeDeviceReplies();
    SubscribeNodeReplies();
    DialupLink link;
    ConnectionRecord rec;
    rec.kind = kLinkDialup;
    rec.linkName = "TUNTEST";
    rec.enabled = 1;
    EXPECT_EQ(link.open(rec), 0);
    EXPECT_EQ(rec.state, kStateOpening);
    EXPECT_EQ(m_provider->lastUser, "User");
    // open only starts the call and leaves the record opening; this pass finds the call connected,
    // takes over both addresses and moves the record to open.
    link.managerPass(rec);
    ASSERT_EQ(rec.state, kStateOpen);
    EXPECT_EQ(rec.pppLocal, kLocal);
    EXPECT_EQ(rec.pppServer, (Ip4{10, 0, 5, 1}));

    // Replies: the peer itself (1.1.1.1), a device behind it (1.1.7.9), and a node reply.
    auto w = [&](const std::vector<std::uint8_t>& p) { ASSERT_EQ(::write(tun, p.data(), p.size()), ssize_t(p.size())); };
    w(ipUdp({1, 1, 1, 1}, kLocal, 5121, 5121, "peer"));
    auto a1 = waitFor([] { return QueueA().pop(); });
    ASSERT_TRUE(a1) << "reply from 1.1.1.1 not queued";
    EXPECT_EQ(a1->innerSrc, (Ip4{10, 0, 5, 1}));
    EXPECT_EQ(a1->outerSrc, (Ip4{10, 0, 5, 1}));
    EXPECT_EQ(a1->innerDst, kLocal);
    EXPECT_EQ(a1->innerDstPort, 5121);
    EXPECT_EQ(std::string(a1->data.begin(), a1->data.end()), "peer");
    EXPECT_EQ(a1->linkName, "TUNTEST");
    w(ipUdp({1, 1, 7, 9}, kLocal, 5121, 5121, "behind"));
    auto a2 = waitFor([] { return QueueA().pop(); });
    ASSERT_TRUE(a2);
    EXPECT_EQ(a2->innerSrc, (Ip4{10, 0, 7, 9}));
    EXPECT_EQ(a2->outerSrc, kLocal);
    w(ipUdp({1, 1, 1, 1}, kLocal, 5377, 5377, "node"));
    auto b = waitFor([] { return QueueB().pop(); });
    ASSERT_TRUE(b) << "node reply not queued";
    EXPECT_EQ(b->innerSrc, (Ip4{1, 1, 1, 1}));
    EXPECT_EQ(b->innerDstPort, 5377);

    // A request to the peer leaves by the PPP interface from port 5121, though the default route is elsewhere.
    dgram_addr_t addr;
    addr.innerDst = {1, 1, 1, 1};
    dgram_ports_t ports;
    ports.innerDst = 5121;
    const std::uint8_t req[] = {1, 2, 3};
    EXPECT_EQ(link.sendDatagram(addr, ports, req), 0);
    std::vector<std::uint8_t> got;
    ASSERT_TRUE(readUdp(tun, got));
    EXPECT_EQ(std::memcmp(&got[12], kLocal.data(), 4), 0);
    EXPECT_EQ(std::memcmp(&got[16], addr.innerDst.data(), 4), 0);
    EXPECT_EQ(common::loadU16Be(&got[20]), 5121);
    EXPECT_EQ(common::loadU16Be(&got[22]), 5121);
    // 20 bytes of IP header, 8 of UDP header and the 3 bytes of the request.
    EXPECT_EQ(got.size(), 31u);
    // A broadcast leaves from port 5378.
    addr.innerDst = {255, 255, 255, 255};
    ports.innerDst = 5377;
    EXPECT_EQ(link.sendDatagram(addr, ports, req), 0);
    ASSERT_TRUE(readUdp(tun, got));
    EXPECT_EQ(common::loadU16Be(&got[20]), 5378);
    EXPECT_EQ(common::loadU16Be(&got[22]), 5377);

    // Closing joins both receive threads (it returns) and hangs up; a closed link sends nothing.
    EXPECT_EQ(link.close(rec), 0);
    EXPECT_EQ(rec.state, kStateClosed);
    EXPECT_EQ(rec.pppLocal, Ip4{});
    EXPECT_EQ(link.sendDatagram(addr, ports, req), -5);
    UnsubscribeDeviceReplies();
    UnsubscribeNodeReplies();
    ::close(tun);
  });
  ASSERT_TRUE(entered);
  if (!failure.empty()) GTEST_SKIP() << "TUN set-up failed: " << failure;
  EXPECT_EQ(netLogText().find("rp_filter"), std::string::npos) << "no warning while filtering is off";
}

TEST_F(DialupTunTest, StrictReversePathFilteringIsWarnedOf) {
  std::string failure;
  testsupport::runInNamespace(m_ns, [&] {
    std::string why;
    const int tun = makeTun(1, why);
    if (tun < 0) {
      failure = why;
      return;
    }
    DialupLink link;
    ConnectionRecord rec;
    rec.kind = kLinkDialup;
    rec.linkName = "TUNTEST";
    ASSERT_EQ(link.open(rec), 0);
    link.managerPass(rec);
    // Strict filtering brings only a warning in the log; the link still opens.
    EXPECT_EQ(rec.state, kStateOpen);
    link.close(rec);
    ::close(tun);
  });
  if (!failure.empty()) GTEST_SKIP() << "TUN set-up failed: " << failure;
  EXPECT_NE(netLogText().find("rp_filter 1"), std::string::npos) << netLogText();
}

TEST(DialupRxPacket, SourcesAreRewrittenAsTheReceiveThreadsDo) {
  struct Case { Ip4 sender; bool node; Ip4 outerSrc, innerSrc; const char* why; };
  const Case cases[] = {
      {{1, 1, 1, 1}, false, {10, 0, 5, 1}, {10, 0, 5, 1}, "the peer itself: local with its last byte's low 5 bits"},
      {{1, 1, 7, 9}, false, kLocal, {10, 0, 7, 9}, "behind the peer: first two bytes of 1 take the local's"},
      {{1, 9, 7, 9}, false, kLocal, {10, 9, 7, 9}, "only a first byte of 1 is replaced"},
      {{172, 1, 7, 9}, false, kLocal, {172, 0, 7, 9}, "a second byte of 1 is replaced on its own"},
      {{1, 1, 1, 1}, true, {1, 1, 1, 1}, {1, 1, 1, 1}, "node replies keep their source"},
  };
  for (const auto& c : cases) {
    rx_packet_t rx;
    FillDialupRxPacket(rx, kLocal, c.sender, 4000, c.node);
    EXPECT_EQ(rx.outerSrc, c.outerSrc) << c.why;
    EXPECT_EQ(rx.innerSrc, c.innerSrc) << c.why;
    EXPECT_EQ(rx.innerDst, kLocal) << c.why;
    EXPECT_EQ(rx.innerSrcPort, 4000) << c.why;
    EXPECT_EQ(rx.innerDstPort, c.node ? 5377 : 5121) << c.why;
  }
}

TEST(DialupLinkStates, OpenAndCloseFollowTheRecordState) {
  DialupLink link;
  ConnectionRecord rec;
  rec.kind = kLinkEthernet;
  // The record's kind is checked before its state or entry name, by open and close alike.
  EXPECT_EQ(link.open(rec), -1);
  EXPECT_EQ(link.close(rec), -1);
  rec.kind = kLinkDialup;
  rec.linkName = "no such entry anywhere";
  EXPECT_EQ(link.open(rec), -3);
  EXPECT_EQ(rec.state, kStateClosed);
  EXPECT_FALSE(rec.captureError.empty());
  rec.state = kStateClosing;
  // The states are set by hand from here on. The record still names an unknown entry, so -2
  // instead of -3 shows that the state is looked at before the entry.
  EXPECT_EQ(link.open(rec), -2);
  rec.state = kStateOpen;
  // An open record is left as it is: 0 comes back without the entry being looked up.
  EXPECT_EQ(link.open(rec), 0);
  rec.state = kStateClosed;
  EXPECT_EQ(link.close(rec), 0);
}
