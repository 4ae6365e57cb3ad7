// The Ethernet capture link against a real peer: two network namespaces joined by a veth pair, the program side
// in one, a test device on a packet socket in the other, and tshark checking every frame's checksums.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "net/PcapLink.h"
#include "net/adapters.h"
#include "net/arp_table.h"
#include "net/host_tables.h"
#include "net/net_system.h"
#include "net/netlog.h"
#include "net/rx_queues.h"
#include "support/TestPeerDevice.h"
#include "support/netns.h"
#include "support/transport_ticks.h"

using namespace net;
using namespace std::chrono_literals;
using testsupport::tickUntil;
using testsupport::PeerIp;

namespace {

const Ip4 kVethLinkProgIp{10, 77, 0, 1};
const Ip4 kVethLinkPeerIp{10, 77, 0, 2};
// Lies in the same /24 as both ends, so a frame for it needs an ARP answer that nobody gives. The
// last tshark filter repeats it as a literal.
const Ip4 kSilentIp{10, 77, 0, 99};
const Ip4 kNode{1, 1, 0, 7};
const Mac kProgMac{0x02, 0, 0, 0x77, 0, 0x01};
const Mac kVethLinkPeerMac{0x02, 0, 0, 0x77, 0, 0x02};
constexpr std::uint16_t kServicePort = 5130;

// tshark on the peer end, writing a capture file until stopped.
class TsharkCapture {
 public:
  // Forks a child that leads its own process group and becomes tshark inside the namespace. The
  // parent then polls the child's output for the line announcing the capture. On false, why holds
  // the reason and no child is left running.
  bool start(const std::string& ns, const std::string& ifname, const std::string& file, std::string& why) {
    m_err = file + ".stderr";
    m_pid = ::fork();
    if (m_pid == 0) {
      ::setpgid(0, 0);
      // Both output streams go to this file because the parent finds out about start-up by reading
      // it. O_TRUNC matters: an old "Capturing on" line would end the wait too early.
      int fd = ::open(m_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0) { ::dup2(fd, 1); ::dup2(fd, 2); }
      ::execlp("ip", "ip", "netns", "exec", ns.c_str(), "tshark", "-i", ifname.c_str(), "-w", file.c_str(), "-q",
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // A failed fork leaves m_pid at -1, which stop() takes as nothing to do.
    if (m_pid < 0) { why = "fork failed"; return false; }
    // 300 rounds of 100 ms give tshark about 30 seconds to start.
    for (int i = 0; i < 300; ++i) {
      // Reopened in each round, so s holds the whole output so far and the search can't miss a
      // line that was written in two pieces.
      std::ifstream in(m_err);
      std::string s((std::istreambuf_iterator<char>(in)), {});
      if (s.find("Capturing on") != std::string::npos) {
        // The line comes a little before the capture really runs.
        std::this_thread::sleep_for(1500ms);
        return true;
      }
      int st = 0;
      // With WNOHANG, waitpid returns the pid only once the child has ended, and that call also
      // reaps it. m_pid must then be cleared, or stop() would signal a process group that no
      // longer belongs to this object.
      if (::waitpid(m_pid, &st, WNOHANG) == m_pid) { m_pid = -1; why = "tshark ended: " + s; return false; }
      std::this_thread::sleep_for(100ms);
    }
    why = "tshark did not start capturing";
    stop();
    return false;
  }
  // Interrupts the whole process group, waits up to 200 x 50 ms = 10 seconds and only then kills
  // it. A second call does nothing, because m_pid is -1 after the first.
  void stop() {
    if (m_pid <= 0) return;
    std::this_thread::sleep_for(300ms);  // let the last frames reach the file
    ::kill(-m_pid, SIGINT);
    int st = 0;
    for (int i = 0; i < 200 && ::waitpid(m_pid, &st, WNOHANG) != m_pid; ++i) std::this_thread::sleep_for(50ms);
    // If the loop has already reaped the child, this waitpid returns -1 and not 0, so SIGKILL goes
    // only to a group whose leader still runs. The blocking wait then reaps it.
    if (::waitpid(m_pid, &st, WNOHANG) == 0) { ::kill(-m_pid, SIGKILL); ::waitpid(m_pid, &st, 0); }
    m_pid = -1;
  }
  // Covers the early returns of ASSERT_ macros, which would otherwise leave tshark running after
  // the test.
  ~TsharkCapture() { stop(); }

 private:
  pid_t m_pid = -1;
  std::string m_err;
};

// Splits command output into lines, dropping blank ones and the "Running as user" notice. The
// tests count lines as frames, so either would spoil a count.
std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  std::string l;
  while (std::getline(in, l))
    if (!l.empty() && l.find("Running as user") == std::string::npos) out.push_back(l);
  return out;
}

PeerIp peerIp(const Ip4& a) { return PeerIp{a[0], a[1], a[2], a[3]}; }

// The veth pair is built once and shared by the tests of the suite, while each test gets a fresh
// profile directory. A suite that can't run records its reason in s_skip.
class VethLinkTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_pair = new testsupport::VethPair("lkh4v");
    if (!testsupport::runCommand("command -v tshark")) {
      s_skip = "tshark is not installed (scripts/setup installs it)";
      return;
    }
    if (!s_pair->setUp("10.77.0.1/24", "02:00:00:77:00:01", "02:00:00:77:00:02", s_skip)) {
      // SetUp decides by s_skip alone, so a failed set-up must leave some text there. An empty
      // string would let the tests run without the pair.
      if (s_skip.empty()) s_skip = "no rights";
    }
  }
  static void TearDownTestSuite() {
    delete s_pair;
    s_pair = nullptr;
  }
  void SetUp() override {
    // GTEST_SKIP returns from SetUp here, so m_dir stays empty. TearDown still runs, which is why
    // it tests m_dir first.
    if (!s_skip.empty()) GTEST_SKIP() << "real-peer link test skipped: " << s_skip;
    // The pid keeps parallel test processes apart. Tests within one process share the path, so
    // whatever an earlier one left is removed first.
    m_dir = std::filesystem::temp_directory_path() / ("h4_veth_" + std::to_string(::getpid()));
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir);
    NetLogSetProfileFolder(m_dir.string());
  }
  void TearDown() override {
    // The variable counts as set with any value, even an empty one.
    if (!m_dir.empty() && !std::getenv("LINKO_KEEP_TEST_FILES")) std::filesystem::remove_all(m_dir);
  }
  // Leaves the IP address, mask and MAC unset on purpose: the tunnel test checks that NetStart
  // fills them in from the adapter.
  ConnectionRecord linkRecord() {
    ConnectionRecord r;
    r.text = "veth";
    r.linkName = s_pair->ifA();
    r.captureDevice = s_pair->ifA();
    r.kind = kLinkEthernet;
    r.enabled = 1;
    return r;
  }

  static testsupport::VethPair* s_pair;
  static std::string s_skip;
  std::filesystem::path m_dir;
};

testsupport::VethPair* VethLinkTest::s_pair = nullptr;
std::string VethLinkTest::s_skip;

TEST_F(VethLinkTest, TunnelExchangeWithARealPeer) {
  testsupport::TestPeerDevice peer;
  std::string why;
  // Peer and capture both start before the program side sends anything, since later checks expect
  // exact numbers of datagrams and ARP requests.
  ASSERT_TRUE(peer.start({s_pair->nsB(), s_pair->ifB(), {0x02, 0, 0, 0x77, 0, 0x02}, peerIp(kVethLinkPeerIp), peerIp(kNode)},
                         why))
      << why;
  const std::string capFile = (m_dir / "veth.pcapng").string();
  TsharkCapture tshark;
  ASSERT_TRUE(tshark.start(s_pair->nsB(), s_pair->ifB(), capFile, why)) << why;

  // An ASSERT_ that fails inside the lambda returns only from the lambda. The test function goes
  // on to stop the capture and read the file.
  bool entered = testsupport::runInNamespace(s_pair->nsA(), [&] {
    // The adapter list and details answer for this namespace.
    auto adapters = ListEthernetAdapters();
    bool listed = false;
    for (auto& a : adapters)
      if (a.linkName == s_pair->ifA()) {
        listed = true;
        EXPECT_EQ(a.ip, kVethLinkProgIp);
        EXPECT_EQ(a.mac, kProgMac);
      }
    EXPECT_TRUE(listed) << "the veth end is listed as an Ethernet adapter";

    ConnectionTable table;
    table.records[0] = linkRecord();
    table.count = 1;
    NetStartOptions o;
    o.runThreads = false;  // the test drives the ticks
    ASSERT_EQ(NetStart(table, o), 0);
    ConnectionRecord& rec = table.records[0];
    EXPECT_EQ(rec.mac, kProgMac) << "read from the adapter at start";
    EXPECT_EQ(rec.ip, kVethLinkProgIp);
    EXPECT_EQ(rec.mask, (Ip4{255, 255, 255, 0}));
    PcapLink* link = nullptr;
    {
      // Held while the record is opened, its state read and its link looked up, then released
      // before the ticks begin.
      ConnectionLock lock;
      ASSERT_EQ(OpenConnection(rec), 0) << rec.captureError;
      EXPECT_EQ(rec.state, kStateOpen);
      // The cast gives null if the link found is of another class, which the ASSERT_NE after the
      // block catches.
      link = dynamic_cast<PcapLink*>(FindLink(rec.linkName));
    }
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(link->captureRunning());
    // Comes before the first send so that the reply finds the subscription in place.
    SubscribeDeviceReplies();

    // 1. ARP resolution, then the tunnelled request and the device's reply in queue A (no host: no rewrite).
    dgram_addr_t a{kVethLinkPeerIp, kVethLinkProgIp, {1, 1, 0, 7}, {1, 1, 0, 200}};
    // Both structures list the destination before the source: the inner pair is service port, then
    // reply port, and the peer sees 5130 as the inner destination.
    dgram_ports_t p{kTunnelPort, kTunnelPort, kServicePort, kDeviceReplyPort};
    const std::vector<std::uint8_t> payload = {'p', 'i', 'n', 'g'};
    // Returns 0 although the peer's MAC is not resolved yet; the send to the silent neighbour
    // below also returns 0. The result therefore says nothing about delivery.
    ASSERT_EQ(SendDatagram(rec.linkName, a, p, payload), 0);
    RxPacketPtr reply;
    // The assignment inside the condition keeps the packet that ends the wait. Ticks run for at
    // most 5 seconds.
    ASSERT_TRUE(tickUntil([&] { return bool(reply = PopDeviceReply()); }, 5000ms)) << "no device reply in queue A";
    Mac peerMac{};
    EXPECT_EQ(ArpLookup(kVethLinkPeerIp, peerMac), 0);
    EXPECT_EQ(peerMac, kVethLinkPeerMac);
    EXPECT_EQ(reply->linkName, rec.linkName);
    EXPECT_EQ(reply->outerSrc, kVethLinkPeerIp);
    EXPECT_EQ(reply->outerDst, kVethLinkProgIp);
    EXPECT_EQ(reply->innerSrc, kNode);
    EXPECT_EQ(reply->innerDst, (Ip4{1, 1, 0, 200}));
    EXPECT_EQ(reply->innerSrcPort, kServicePort);
    EXPECT_EQ(reply->innerDstPort, kDeviceReplyPort);
    // The test device puts an 'R' before the payload it returns, so an echo of the program's own
    // request could not pass here.
    EXPECT_EQ(reply->data, (std::vector<std::uint8_t>{'R', 'p', 'i', 'n', 'g'}));

    auto got = peer.datagrams();
    ASSERT_EQ(got.size(), 1u);
    const auto& d = got[0];
    EXPECT_EQ(d.dstMac, (testsupport::PeerMac{0x02, 0, 0, 0x77, 0, 0x02}));
    EXPECT_EQ(d.srcMac, (testsupport::PeerMac{0x02, 0, 0, 0x77, 0, 0x01}));
    EXPECT_EQ(d.outerSrc, peerIp(kVethLinkProgIp));
    EXPECT_EQ(d.outerDst, peerIp(kVethLinkPeerIp));
    EXPECT_EQ(d.outerSrcPort, kTunnelPort);
    EXPECT_EQ(d.outerDstPort, kTunnelPort);
    EXPECT_EQ(d.outerTtl, 128);
    EXPECT_EQ(d.innerTtl, 128);
    EXPECT_EQ(d.innerSrc, (PeerIp{1, 1, 0, 200}));
    EXPECT_EQ(d.innerDst, (PeerIp{1, 1, 0, 7}));
    EXPECT_EQ(d.innerSrcPort, kDeviceReplyPort);
    EXPECT_EQ(d.innerDstPort, kServicePort);
    EXPECT_EQ(d.payload, payload);
    EXPECT_TRUE(d.checksumsOk);

    // 2. With a remote host for the gateway device, the reply's inner source takes the host's prefix.
    {
      HostTables& t = hostTables();
      // The host row is filled under the lock and before the next send, so the second reply meets
      // a complete row. Its ip and linkName are the ones that reply arrives with.
      std::lock_guard<std::recursive_mutex> g(t.remoteLock);
      t.remote[0].used = 1;
      t.remote[0].ip = kVethLinkPeerIp;
      t.remote[0].linkName = rec.linkName;
      t.remote[0].internal = {10, 20, 0, 0};
      t.remote[0].life = 100;
      t.remoteCount = 1;
    }
    ASSERT_EQ(SendDatagram(rec.linkName, a, p, payload), 0);
    ASSERT_TRUE(tickUntil([&] { return bool(reply = PopDeviceReply()); }, 5000ms)) << "no second reply";
    EXPECT_EQ(reply->innerSrc, (Ip4{10, 20, 0, 7}));

    // 3. A neighbour that never answers: asked on ticks 11, 22, 33 and 44, the frame dropped on tick 51.
    ASSERT_EQ(SendDatagram(rec.linkName, dgram_addr_t{kSilentIp, kVethLinkProgIp, {1, 1, 0, 9}, {1, 1, 0, 200}}, p, payload),
              0);
    // Only the silent neighbour's frame waits; the peer's address was resolved in step 1.
    EXPECT_EQ(arpPending().size(), 1u);
    for (int tick = 1; tick <= 50; ++tick) TransportMaintenanceTick();
    EXPECT_EQ(arpPending().size(), 1u);
    TransportMaintenanceTick();
    EXPECT_EQ(arpPending().size(), 0u);
    // Four requests come from the ticks, which leaves one for the send itself. The wait is needed
    // because the peer receives frames in its own time. It also runs further ticks, so the exact
    // check that follows shows that no request comes after the drop.
    EXPECT_TRUE(tickUntil([&] { return peer.arpRequestsFor(peerIp(kSilentIp)) >= 5; }, 3000ms));
    EXPECT_EQ(peer.arpRequestsFor(peerIp(kSilentIp)), 5);

    // 4. Closing the link ends and joins its capture thread.
    {
      ConnectionLock lock;
      EXPECT_EQ(CloseConnection(rec), 0);
      EXPECT_EQ(rec.state, kStateClosed);
      // Reads the link after closing but before NetStop, while the object is still expected to
      // exist.
      EXPECT_FALSE(link->captureRunning());
    }
    NetStop();
  });
  ASSERT_TRUE(entered) << "cannot enter " << s_pair->nsA();
  // Must come before the file is read: stopping gives the last frames time to arrive and lets
  // tshark finish the file.
  tshark.stop();
  peer.stop();

  // tshark reads the exchange with the tunnel decoded, so the inner headers are checked as well.
  const std::string base = "tshark -r " + capFile +
                           " -d udp.port==5457,ip -o ip.check_checksum:TRUE -o udp.check_checksum:TRUE"
                           " ";
  std::string out;
  // Status 0 is tshark's value for a bad checksum, so the filter lists failing frames only and no
  // output means success.
  ASSERT_TRUE(testsupport::runCommand(
      base + "-Y 'ip.checksum.status==0 || udp.checksum.status==0 || icmp.checksum.status==0' -T fields -e frame.number",
      &out))
      << out;
  EXPECT_TRUE(lines(out).empty()) << "frames with a bad checksum: " << out;
  // 5130 occurs only as an inner port, so the filter matches a frame only when tshark has decoded
  // the tunnel.
  ASSERT_TRUE(testsupport::runCommand(
      base + "-Y 'udp.port==" + std::to_string(kServicePort) + "' -T fields -e ip.src -e ip.dst -e udp.checksum.status",
      &out))
      << out;
  auto tunnelled = lines(out);
  // The frame for the silent neighbour was dropped unsent and adds nothing to the count.
  EXPECT_GE(tunnelled.size(), 4u) << "two requests and two replies, inner headers decoded: " << out;
  for (const auto& l : tunnelled) {
    EXPECT_NE(l.find("1.1.0.200"), std::string::npos) << l;
    EXPECT_NE(l.find(",1"), std::string::npos) << "inner UDP checksum verified good: " << l;
  }
  ASSERT_TRUE(testsupport::runCommand(base + "-Y 'arp.opcode==1 && arp.dst.proto_ipv4==10.77.0.99' -T fields "
                                             "-e arp.dst.hw_mac",
                                      &out));
  auto asks = lines(out);
  // The same five requests the peer counted, this time taken from the wire.
  EXPECT_EQ(asks.size(), 5u) << out;
  // This is the target hardware field inside the ARP message, not the Ethernet destination. The
  // link fills it with the broadcast address.
  for (const auto& l : asks) EXPECT_EQ(l, "ff:ff:ff:ff:ff:ff");
}

// Effective capabilities of the calling thread without CAP_NET_RAW and CAP_NET_ADMIN.
bool dropCaptureRights() {
  // Version 3 of the interface passes the capability sets as two 32-bit blocks, hence the array of
  // two. Pid 0 means the calling thread.
  __user_cap_header_struct hdr{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (::syscall(SYS_capget, &hdr, data) != 0) return false;
  data[0].effective &= ~((1u << CAP_NET_RAW) | (1u << CAP_NET_ADMIN));
  // Cleared in the permitted set as well, so the thread can't raise them again. Both capability
  // numbers are below 32, so the first block is enough.
  data[0].permitted &= ~((1u << CAP_NET_RAW) | (1u << CAP_NET_ADMIN));
  return ::syscall(SYS_capset, &hdr, data) == 0;
}

// Starting the network still succeeds without the rights; the failure shows only when the
// connection is opened.
TEST_F(VethLinkTest, WithoutCaptureRightsTheLinkFailsWithItsReason) {
  bool entered = testsupport::runInNamespace(s_pair->nsA(), [&] {
    ASSERT_TRUE(dropCaptureRights());
    ConnectionTable table;
    table.records[0] = linkRecord();
    table.count = 1;
    NetStartOptions o;
    o.runThreads = false;
    ASSERT_EQ(NetStart(table, o), 0);
    ConnectionRecord& rec = table.records[0];
    {
      ConnectionLock lock;
      EXPECT_EQ(OpenConnection(rec), -3);
      EXPECT_EQ(rec.state, kStateOpening) << "left to the open watchdog";
      EXPECT_NE(rec.captureError.find("cap_net_raw"), std::string::npos) << rec.captureError;
      EXPECT_NE(rec.captureError.find("root"), std::string::npos) << rec.captureError;
    }
    NetStop();
    // The reason has to reach the log under the profile folder chosen in SetUp as well as the
    // record.
    std::ifstream in(m_dir / "Net_logs" / "netlog.000");
    std::string log((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(log.find("cap_net_raw"), std::string::npos) << log;
  });
  ASSERT_TRUE(entered);
}

}  // namespace
