// Network system: start/stop, link requests, watchdog, removal, ARP waits, gateway ARP and the receive path,
// driven tick by tick over a fake frame link.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <thread>

#include "net/arp_table.h"
#include "net/frame_codec.h"
#include "net/host_tables.h"
#include "net/net_system.h"
#include "net/netlog.h"
#include "net/rx_queues.h"
#include "support/FakeFrameLink.h"
#include "support/arp_frames.h"
#include "support/wait_until.h"

using namespace net;
using testsupport::fakeLink;
using testsupport::FakeFrameLink;
using testsupport::ArpReplyFrame;
using testsupport::CountArpRequestsFor;
using testsupport::IsArpRequestFor;

namespace {

// The first octet 0x02 marks both addresses as locally administered unicast, so they cannot clash
// with a vendor-assigned MAC. ethRecord() replaces the last byte of this one for each link.
const Mac kLinkMac{0x02, 0, 0, 0, 0, 0x01};
const Mac kNetSystemPeerMac{0x02, 0, 0, 0, 0, 0x99};

ConnectionRecord ethRecord(const std::string& name, std::uint8_t last = 1) {
  ConnectionRecord r;
  r.text = "adapter " + name;
  r.linkName = name;
  r.kind = kLinkEthernet;
  r.enabled = 1;
  r.mac = kLinkMac;
  r.mac[5] = last;
  r.ip = {10, 0, 0, last};
  r.mask = {255, 255, 255, 0};
  return r;
}

// A tunnelled datagram from the gateway device `from` to the link.
std::vector<std::uint8_t> deviceFrame(const ConnectionRecord& link, const Ip4& from, const Ip4& innerSrc,
                                      std::uint16_t innerDstPort, std::uint16_t innerSrcPort,
                                      std::vector<std::uint8_t> payload) {
  // The initialiser order is outer destination, outer source, inner destination, inner source, and
  // the ports below follow the same order. The receive path test checks each of these fields again
  // on the popped packet.
  dgram_addr_t a{link.ip, from, {1, 1, 1, 1}, innerSrc};
  dgram_ports_t p{kTunnelPort, kTunnelPort, innerDstPort, innerSrcPort};
  auto f = BuildTunnelFrame(kNetSystemPeerMac, a, p, payload);
  // BuildTunnelFrame took the peer's MAC as the source. The destination is the first six bytes of
  // an Ethernet frame and is filled in here, so that the frame is addressed to the link that
  // receives it.
  std::copy(link.mac.begin(), link.mac.end(), f.begin());
  return f;
}

// Runs the network system on a table owned by the fixture, with no threads of its own unless a
// test starts it with other options. Tests add records first, then start, then advance the link
// manager, the maintenance tick or the watchdog by hand, which makes counts of passes and ticks
// exact.
class NetSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep the folders of parallel test processes and of
    // successive tests apart.
    m_dir = std::filesystem::temp_directory_path() /
            ("h4_netsys_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir);
    NetLogSetProfileFolder(m_dir.string());
    // These cases run without host discovery, whatever an earlier suite of the program installed.
    SetDiscoveryHooks({});
  }
  // The stop comes first because the running system still works on m_table and logs into m_dir. A
  // test that has already stopped it loses nothing, since a second NetStop does nothing.
  void TearDown() override {
    NetStop();
    SetDiscoveryHooks({});
    std::filesystem::remove_all(m_dir);
  }
  // With runThreads off, nothing moves between two statements of a test. The ASSERT leaves just
  // this helper on failure, not the calling test.
  void start() {
    NetStartOptions o;
    o.runThreads = false;
    o.bindTunnelSocket = false;
    o.refreshAdapters = false;
    ASSERT_EQ(NetStart(m_table, o), 0);
  }
  void add(const ConnectionRecord& r) { m_table.records[m_table.count++] = r; }
  // Opens every record through the link manager (one request per pass).
  void openAll() {
    RequestOpenAllConnections();
    // A pass serves one request, so three records need three passes; the one extra finds nothing
    // left to do.
    for (int i = 0; i < m_table.count + 1; ++i) LinkManagerPass();
  }
  void ticks(int n) {
    for (int i = 0; i < n; ++i) TransportMaintenanceTick();
  }

  // Declared before the table, so it is constructed earlier and destroyed later than the records
  // that use the fake links.
  testsupport::FakeFrameLinkKinds m_kinds;
  ConnectionTable m_table;
  std::filesystem::path m_dir;
};

TEST_F(NetSystemTest, StartIsIdempotentAndStopWhenStoppedDoesNothing) {
  NetStop();  // not started: nothing
  add(ethRecord("eth0"));
  m_table.records[0].state = kStateOpen;  // stale run-time values from the file
  m_table.records[0].requestBits = 3;
  start();
  EXPECT_EQ(m_table.records[0].state, kStateClosed);
  EXPECT_EQ(m_table.records[0].requestBits, 0);
  // Set by hand as a marker: a second start that went through the record reset again would clear
  // it, as the first one cleared the stale 3.
  m_table.records[0].requestBits = kRequestOpen;
  EXPECT_EQ(NetStart(m_table), 0);  // already started: nothing changes
  EXPECT_EQ(m_table.records[0].requestBits, kRequestOpen);
  EXPECT_EQ(GetConnectionCount(), 1);
  NetStop();
  EXPECT_FALSE(IsNetStarted());
  EXPECT_EQ(GetConnectionCount(), 0);
  EXPECT_EQ(GetConnectionArray(), nullptr);
  EXPECT_EQ(FindConnection("eth0"), nullptr);
  // After the stop even the lock is refused, so a late caller that uses the try form learns that
  // there is no table to work on.
  EXPECT_FALSE(TryLockConnections());
}

TEST_F(NetSystemTest, OpenAndCloseResultsPerKind) {
  ConnectionRecord r = ethRecord("eth0");
  EXPECT_EQ(OpenConnection(r), -1);  // not started
  EXPECT_EQ(CloseConnection(r), -1);
  start();
  // `open` and `close` are the expected return codes. Kind 9, for example, fails to open with -3
  // and to close with -2, while the known kinds close with 0 even when they were never opened.
  struct Case { std::uint8_t kind; std::uint8_t enabled; int open; int close; const char* why; };
  const Case cases[] = {
      {kLinkEthernet, 0, -2, 0, "disabled record is refused"},
      {kLinkDialup, 1, -3, 0, "dial-up entry not in any phone book"},
      {kLinkSocks5, 1, -3, 0, "SOCKS5 not built yet"},
      {kLinkCom, 1, -3, 0, "COM not built yet"},
      {9, 1, -3, -2, "unknown kind"},
      {kLinkEthernet, 1, 0, 0, "Ethernet opens"},
  };
  for (const auto& c : cases) {
    // The reason text makes each link name unique, so no case meets the fake link of another. The
    // records are locals: opening and closing work on a record outside the table too.
    ConnectionRecord x = ethRecord(std::string("l") + c.why);
    x.kind = c.kind;
    x.enabled = c.enabled;
    EXPECT_EQ(OpenConnection(x), c.open) << c.why;
    EXPECT_EQ(CloseConnection(x), c.close) << c.why;
    EXPECT_EQ(x.state, kStateClosed) << c.why;
  }
}

TEST_F(NetSystemTest, DisabledRecordStaysClosedThoughItsOpenBitIsServed) {
  ConnectionRecord r = ethRecord("eth0");
  r.enabled = 0;
  add(r);
  start();
  RequestOpenAllConnections();
  LinkManagerPass();
  // The bit is cleared although the open is refused. A request left standing would be tried again
  // on each pass and, with one request served per pass, hold up the records after it.
  EXPECT_EQ(m_table.records[0].requestBits, 0);
  EXPECT_EQ(m_table.records[0].state, kStateClosed);
}

TEST_F(NetSystemTest, RequestsAreServedOnePerPassInTableOrder) {
  add(ethRecord("eth0", 1));
  add(ethRecord("eth1", 2));
  ConnectionRecord com = ethRecord("com1", 3);
  com.kind = kLinkCom;
  add(com);
  start();
  RequestOpenAllConnections();
  EXPECT_EQ(m_table.records[2].requestBits, 0) << "COM links are not opened with the others";
  LinkManagerPass();
  EXPECT_EQ(m_table.records[0].state, kStateOpen);
  EXPECT_EQ(m_table.records[1].state, kStateClosed);
  LinkManagerPass();
  EXPECT_EQ(m_table.records[1].state, kStateOpen);
  RequestCloseAllConnections();
  EXPECT_EQ(m_table.records[0].requestBits, kRequestClose);
  // No link manager thread runs here, so the wait has to serve the close requests itself;
  // otherwise the states checked below could not change.
  WaitAllConnectionsClosed();
  EXPECT_EQ(m_table.records[0].state, kStateClosed);
  EXPECT_EQ(m_table.records[1].state, kStateClosed);
}

TEST_F(NetSystemTest, WatchdogAsksToCloseALinkStuckOpeningButNeverACom) {
  add(ethRecord("eth0"));
  ConnectionRecord com = ethRecord("com1", 2);
  com.kind = kLinkCom;
  add(com);
  start();
  {
    ConnectionLock lock;
    // The first, successful open brings the fake link into being, so that failOpenWith can be set
    // on it. The close and second open then run into the failure.
    ASSERT_EQ(OpenConnection(m_table.records[0]), 0);
    fakeLink("eth0")->failOpenWith = -3;
    ASSERT_EQ(CloseConnection(m_table.records[0]), 0);
    EXPECT_EQ(OpenConnection(m_table.records[0]), -3);
  }
  // A failed capture start leaves the record in opening rather than closed. That is the state the
  // watchdog counts, and the close it asks for is what gets the record out of it.
  EXPECT_EQ(m_table.records[0].state, kStateOpening);
  EXPECT_EQ(m_table.records[0].captureError, "fake capture failure");
  m_table.records[1].state = kStateOpening;  // a COM link dialling
  // The limit is exclusive: 300 passes raise the count to 300 without a request, and pass 301 sets
  // the close bit while the count stays at 300. At the thread's 100 ms per pass that is about 30
  // seconds.
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(OpenWatchdogPass());
  EXPECT_EQ(m_table.records[0].watchdogCount, 300);
  EXPECT_EQ(m_table.records[0].requestBits, 0);
  ASSERT_TRUE(OpenWatchdogPass());
  EXPECT_EQ(m_table.records[0].requestBits, kRequestClose);
  EXPECT_EQ(m_table.records[0].watchdogCount, 300);
  EXPECT_EQ(m_table.records[1].watchdogCount, 0);
  EXPECT_EQ(m_table.records[1].requestBits, 0);
  LinkManagerPass();
  EXPECT_EQ(m_table.records[0].state, kStateClosed);
  // The state was written by hand with no open behind it, so it is put back before TearDown stops
  // the system.
  m_table.records[1].state = kStateClosed;
}

// The watchdog's own thread: it sleeps while no link is opening, counts a link that hangs in opening every
// 100 ms from the moment it went opening, and the stop ends its sleep.
class NetWatchdogThread : public NetSystemTest {
 protected:
  // Takes the lock because the watchdog thread changes the count while the test polls it.
  std::uint16_t count0() {
    ConnectionLock lock;
    return m_table.records[0].watchdogCount;
  }
};

TEST_F(NetWatchdogThread, SleepsUntilALinkOpensAndCountsItWhileItHangs) {
  add(ethRecord("eth0"));
  // The pass counter is not tied to one start, so the test compares with a value read beforehand
  // instead of expecting zero.
  const std::uint64_t before = OpenWatchdogThreadPasses();
  NetStartOptions o;
  o.bindTunnelSocket = false;
  o.refreshAdapters = false;
  ASSERT_EQ(NetStart(m_table, o), 0);
  ASSERT_TRUE(testsupport::waitUntil([&] { return OpenWatchdogThreadPasses() > before; }));
  {
    ConnectionLock lock;
    ASSERT_EQ(OpenConnection(m_table.records[0]), 0);
  }
  // A link open, none opening: a second of it would have been ten passes at 100 ms.
  const std::uint64_t idle = OpenWatchdogThreadPasses();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  // The margin of two leaves room for wake-ups caused by the open just made; polling at 100 ms
  // would exceed it clearly.
  EXPECT_LE(OpenWatchdogThreadPasses(), idle + 2);

  {
    ConnectionLock lock;
    fakeLink("eth0")->failOpenWith = -3;
    ASSERT_EQ(CloseConnection(m_table.records[0]), 0);
    EXPECT_EQ(OpenConnection(m_table.records[0]), -3);
    EXPECT_EQ(m_table.records[0].state, kStateOpening);
  }
  EXPECT_TRUE(testsupport::waitUntil([&] { return count0() >= 3; })) << "the link going opening wakes the watchdog";
  {
    ConnectionLock lock;
    ASSERT_EQ(CloseConnection(m_table.records[0]), 0);
  }
  EXPECT_TRUE(testsupport::waitUntil([&] { return count0() == 0; })) << "a pass after the close sets the count back";
  const std::uint64_t rest = OpenWatchdogThreadPasses();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_LE(OpenWatchdogThreadPasses(), rest + 1);

  // The stop runs on another thread so that a watchdog that fails to wake shows up as a test
  // failure after 20 seconds instead of hanging the program.
  auto stopped = std::async(std::launch::async, [] { NetStop(); });
  if (stopped.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "the stop did not wake the watchdog";
    // Lets the blocked stop finish. Without it get(), or the destructor of a future from
    // std::async, would wait for ever.
    WakeOpenWatchdog();
  }
  stopped.get();
}

TEST_F(NetSystemTest, RemovingALinkLeavesTheOthersOpenWithTheirOwnLinks) {
  add(ethRecord("eth0", 1));
  add(ethRecord("eth1", 2));
  add(ethRecord("eth2", 3));
  start();
  openAll();
  // The pointers are taken before the removal. The records behind the removed one move down a
  // place, and comparing pointers afterwards shows that each name still leads to the same link
  // object.
  FakeFrameLink* l1 = fakeLink("eth1");
  FakeFrameLink* l2 = fakeLink("eth2");
  ASSERT_TRUE(l1 && l2);
  EXPECT_EQ(RemoveConnection("eth0"), 1);
  EXPECT_EQ(RemoveConnection("nothing"), 0);
  ASSERT_EQ(m_table.count, 2);
  EXPECT_EQ(m_table.records[0].linkName, "eth1");
  EXPECT_EQ(m_table.records[1].linkName, "eth2");
  EXPECT_EQ(m_table.records[0].state, kStateOpen);
  EXPECT_EQ(m_table.records[1].state, kStateOpen);
  EXPECT_EQ(fakeLink("eth1"), l1);
  EXPECT_EQ(fakeLink("eth2"), l2);
  // One start and no stop prove that eth1 stayed open throughout, and was not closed and reopened
  // when its record moved from index 1 to 0.
  EXPECT_EQ(l1->starts, 1);
  EXPECT_EQ(l1->stops, 0);
  EXPECT_EQ(fakeLink("eth0"), nullptr);
  // A frame sent to eth1 by name still leaves through eth1's own link.
  l1->takeSent();
  // The outer destination is the broadcast address, which needs no ARP, so the one frame counted
  // below is the datagram itself and not a request for a neighbour's MAC.
  dgram_addr_t a{{255, 255, 255, 255}, {10, 0, 0, 2}, {255, 255, 255, 255}, {1, 1, 1, 1}};
  dgram_ports_t p{kTunnelPort, kTunnelPort, kTunnelPort, kTunnelPort};
  std::uint8_t payload[1] = {0x10};
  EXPECT_EQ(SendDatagram("eth1", a, p, payload), 0);
  EXPECT_EQ(l1->sentCount(), 1u);
  EXPECT_EQ(l2->sentCount(), 0u);
}

TEST_F(NetSystemTest, RemoveFromEmptyTableLeavesTheLockFree) {
  start();
  EXPECT_EQ(RemoveConnection("eth0"), 0);
  // The attempt is made from a second thread, where a lock that RemoveConnection had left held by
  // this thread would be refused. The thread that takes it also gives it back.
  std::atomic<bool> took{false};
  std::thread t([&] {
    took = TryLockConnections();
    if (took) UnlockConnections();
  });
  t.join();
  EXPECT_TRUE(took);
}

TEST_F(NetSystemTest, TryLockGivesUpWhileAnotherThreadHoldsTheLock) {
  start();
  LockConnections();
  // Starts as true, so the test passes only if the thread really ran and was refused. The join
  // comes before the unlock to keep the lock held during the attempt.
  std::atomic<bool> took{true};
  std::thread t([&] { took = TryLockConnections(); });
  t.join();
  UnlockConnections();
  EXPECT_FALSE(took);
}

TEST_F(NetSystemTest, UnansweredNeighbourIsAskedOnTicks11To44AndDroppedOnTick51) {
  add(ethRecord("eth0"));
  start();
  openAll();
  FakeFrameLink* l = fakeLink("eth0");
  const Ip4 dev{10, 0, 0, 5};
  dgram_addr_t a{dev, m_table.records[0].ip, {10, 1, 2, 3}, {10, 20, 0, 1}};
  dgram_ports_t p{kTunnelPort, kTunnelPort, 5130, 5121};
  std::uint8_t payload[3] = {1, 2, 3};
  l->takeSent();
  // The result is 0 although the datagram has not left yet: being queued for ARP counts as
  // success.
  ASSERT_EQ(SendDatagram("eth0", a, p, payload), 0);
  auto first = l->takeSent();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_TRUE(IsArpRequestFor(first[0], dev));
  // Bytes 32 to 37 are the ARP target hardware address: 14 bytes of Ethernet header plus 18 bytes
  // of ARP fields before it. The request carries FF there.
  EXPECT_TRUE(std::all_of(first[0].begin() + 32, first[0].begin() + 38, [](std::uint8_t b) { return b == 0xFF; }));
  EXPECT_EQ(arpPending().size(), 1u);
  std::vector<int> askedOn;
  for (int tick = 1; tick <= 51; ++tick) {
    TransportMaintenanceTick();
    if (CountArpRequestsFor(l->takeSent(), dev)) askedOn.push_back(tick);
    if (tick == 50) EXPECT_EQ(arpPending().size(), 1u);
  }
  // Requests repeat every 11 ticks. The next would fall on tick 55, but the entry is gone on tick
  // 51, so the first request and four repeats are sent in all.
  EXPECT_EQ(askedOn, (std::vector<int>{11, 22, 33, 44}));
  EXPECT_EQ(arpPending().size(), 0u);
}

TEST_F(NetSystemTest, ArpReplyReleasesTheWaitingFrame) {
  add(ethRecord("eth0"));
  start();
  openAll();
  FakeFrameLink* l = fakeLink("eth0");
  const ConnectionRecord& rec = m_table.records[0];
  const Ip4 dev{10, 0, 0, 5};
  dgram_addr_t a{dev, rec.ip, {10, 1, 2, 3}, {10, 20, 0, 1}};
  dgram_ports_t p{kTunnelPort, kTunnelPort, 5130, 5121};
  std::uint8_t payload[3] = {1, 2, 3};
  ASSERT_EQ(SendDatagram("eth0", a, p, payload), 0);
  l->takeSent();
  // The fake link hands the frame to the receive path within this call, so the ARP table can be
  // looked up on the very next line.
  l->inject(ArpReplyFrame(rec.mac, kNetSystemPeerMac, dev, rec.ip));
  Mac m{};
  ASSERT_EQ(ArpLookup(dev, m), 0);
  EXPECT_EQ(m, kNetSystemPeerMac);
  TransportMaintenanceTick();
  auto sent = l->takeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].size(), kTunnelHeaderSize + 3);
  // The waiting frame was queued before the MAC was known; its first six bytes must now hold the
  // address learned from the reply.
  EXPECT_TRUE(std::equal(kNetSystemPeerMac.begin(), kNetSystemPeerMac.end(), sent[0].begin()));
  EXPECT_EQ(arpPending().size(), 0u);
  // The next datagram goes straight out.
  ASSERT_EQ(SendDatagram("eth0", a, p, payload), 0);
  EXPECT_EQ(l->takeSent().size(), 1u);
}

TEST_F(NetSystemTest, BeyondTheSubnetWithoutGatewayMacIsDroppedAndTheGatewayIsAsked) {
  ConnectionRecord r = ethRecord("eth0");
  r.gateway = {10, 0, 0, 254};
  add(r);
  start();
  openAll();
  FakeFrameLink* l = fakeLink("eth0");
  l->takeSent();
  dgram_addr_t a{{192, 168, 7, 7}, r.ip, {10, 1, 2, 3}, {10, 20, 0, 1}};
  dgram_ports_t p{kTunnelPort, kTunnelPort, 5130, 5121};
  std::uint8_t payload[1] = {7};
  EXPECT_EQ(SendDatagram("eth0", a, p, payload), 0);
  EXPECT_EQ(l->sentCount(), 0u);
  EXPECT_EQ(arpPending().size(), 0u);
  std::vector<int> askedOn;
  for (int tick = 1; tick <= 2003; ++tick) {
    TransportMaintenanceTick();
    if (CountArpRequestsFor(l->takeSent(), r.gateway)) askedOn.push_back(tick);
  }
  // The gateway is asked on the first tick and then every 1001 ticks: 1, 1 + 1001 = 1002, 1002 +
  // 1001 = 2003.
  EXPECT_EQ(askedOn, (std::vector<int>{1, 1002, 2003}));
  // Once the gateway answers, frames beyond the subnet go to its MAC and the asking stops.
  l->inject(ArpReplyFrame(r.mac, kNetSystemPeerMac, r.gateway, r.ip));
  EXPECT_EQ(SendDatagram("eth0", a, p, payload), 0);
  auto sent = l->takeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(std::equal(kNetSystemPeerMac.begin(), kNetSystemPeerMac.end(), sent[0].begin()));
  // The next request would be due on tick 3004. These ticks run up to 3103, so a request that had
  // not been stopped would be seen.
  ticks(1100);
  EXPECT_EQ(CountArpRequestsFor(l->takeSent(), r.gateway), 0u);
}

TEST_F(NetSystemTest, DeviceRepliesReachQueueAWithTheInternalAddressRewrite) {
  add(ethRecord("eth0"));
  start();
  openAll();
  FakeFrameLink* l = fakeLink("eth0");
  const ConnectionRecord& rec = m_table.records[0];
  const Ip4 gw{10, 0, 0, 9};
  // No subscriber: the reply is dropped.
  l->inject(deviceFrame(rec, gw, {1, 1, 0, 7}, kDeviceReplyPort, 5130, {0xAA}));
  SubscribeDeviceReplies();
  EXPECT_EQ(PopDeviceReply(), nullptr);

  l->inject(deviceFrame(rec, gw, {1, 1, 0, 7}, kDeviceReplyPort, 5130, {0xAA, 0xBB}));
  RxPacketPtr p = PopDeviceReply();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->linkName, "eth0");
  EXPECT_EQ(p->data, (std::vector<std::uint8_t>{0xAA, 0xBB}));
  EXPECT_EQ(p->outerSrc, gw);
  EXPECT_EQ(p->outerDst, rec.ip);
  EXPECT_EQ(p->innerSrc, (Ip4{1, 1, 0, 7})) << "no host: no rewrite";
  EXPECT_EQ(p->innerDst, (Ip4{1, 1, 1, 1}));
  EXPECT_EQ(p->innerSrcPort, 5130);
  EXPECT_EQ(p->innerDstPort, kDeviceReplyPort);
  EXPECT_EQ(p->outerSrcPort, kTunnelPort);

  {
    HostTables& t = hostTables();
    std::lock_guard<std::recursive_mutex> g(t.remoteLock);
    t.remote[0].used = 1;
    t.remote[0].ip = gw;
    t.remote[0].internal = {10, 20, 0, 0};
    // Starts low so that the refresh shows: a frame from this host must set it back to kHostLife.
    t.remote[0].life = 5;
    t.remoteCount = 1;
  }
  l->inject(deviceFrame(rec, gw, {1, 1, 0, 7}, kDeviceReplyPort, 5130, {}));
  p = PopDeviceReply();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->innerSrc, (Ip4{10, 20, 0, 7}));
  EXPECT_TRUE(p->data.empty());
  {
    HostTables& t = hostTables();
    std::lock_guard<std::recursive_mutex> g(t.remoteLock);
    EXPECT_EQ(t.remote[0].life, kHostLife);
  }

  // Node-protocol replies go to queue B, other ports nowhere.
  SubscribeNodeReplies();
  l->inject(deviceFrame(rec, gw, {1, 1, 0, 7}, kNodeReplyPort, 5378, {1}));
  l->inject(deviceFrame(rec, gw, {1, 1, 0, 7}, 6000, 5378, {1}));
  EXPECT_TRUE(PopNodeReply());
  EXPECT_EQ(PopNodeReply(), nullptr);
  EXPECT_EQ(PopDeviceReply(), nullptr);
  // The queues are shared by the whole program, so the subscriptions are given back here.
  UnsubscribeNodeReplies();
  UnsubscribeDeviceReplies();
}

TEST_F(NetSystemTest, DiscoveryHooksSeeHellosEchoRepliesAndPeriodicTicks) {
  add(ethRecord("eth0", 1));
  add(ethRecord("eth1", 2));
  std::map<std::string, int> periodic, opened;
  int discovery = 0, echo = 0;
  DiscoveryHooks h;
  h.helloOpen = [&](const std::string& n) { ++opened[n]; };
  h.helloPeriodic = [&](const std::string& n) { ++periodic[n]; };
  h.discoveryDatagram = [&](const rx_packet_t& d, const Mac& src) {
    ++discovery;
    EXPECT_EQ(d.innerDstPort, kTunnelPort);
    EXPECT_EQ(src, kNetSystemPeerMac);
  };
  h.echoReply = [&](const std::string&, const Ip4&, const std::array<std::uint8_t, 4>&) { ++echo; };
  // Installed before the start and the opens, so that the opening hello of each link is already
  // counted.
  SetDiscoveryHooks(h);
  start();
  openAll();
  EXPECT_EQ(opened["eth0"], 1);
  EXPECT_EQ(opened["eth1"], 1);
  ticks(4000);
  EXPECT_EQ(periodic["eth0"], 2);
  EXPECT_EQ(periodic["eth1"], 2);
  const ConnectionRecord& rec = m_table.records[0];
  // An inner destination port equal to the tunnel port sends the datagram to the discovery hook.
  // The hook has run by the time inject() returns, so the counter can be checked at once.
  fakeLink("eth0")->inject(deviceFrame(rec, {10, 0, 0, 9}, {1, 1, 1, 1}, kTunnelPort, kTunnelPort, {0x11, 1, 2, 3, 4}));
  EXPECT_EQ(discovery, 1);
  auto e = BuildEchoRequest(kNetSystemPeerMac, {10, 0, 0, 9}, rec.ip, {1, 2, 3, 4});
  std::copy(rec.mac.begin(), rec.mac.end(), e.begin());
  // Offset 34 is the ICMP type, after 14 bytes of Ethernet and 20 bytes of IP header. The IP
  // header is not touched, so its own checksum stays valid.
  e[34] = 0;  // echo reply: fix the ICMP checksum for the new type
  e[36] = e[37] = 0;
  // The checksum covers 8 bytes of ICMP header and 4 bytes of data, with its own field zeroed
  // first, and is stored high byte first.
  const std::uint16_t c = InetChecksum(std::span<const std::uint8_t>(e.data() + 34, 12));
  e[36] = std::uint8_t(c >> 8);
  e[37] = std::uint8_t(c);
  fakeLink("eth0")->inject(e);
  EXPECT_EQ(echo, 1);
}

TEST_F(NetSystemTest, NetStopEmptiesQueuesABCButNotD) {
  start();
  // The subscriptions come before the pushes, because a packet for a queue without subscribers is
  // dropped, as the device reply test shows.
  SubscribeDeviceReplies();
  SubscribeQueueC();
  SubscribeQueueD();
  PushDeviceReply(MakeRxPacket());
  PushQueueC(MakeRxPacket());
  PushQueueD(MakeRxPacket());
  NetStop();
  EXPECT_EQ(QueueA().size(), 0u);
  EXPECT_EQ(QueueA().subscribers(), 0);
  EXPECT_EQ(QueueC().size(), 0u);
  EXPECT_EQ(QueueD().size(), 1u);
  EXPECT_EQ(QueueD().subscribers(), 1);
  EXPECT_EQ(PopQueueD(), nullptr) << "nothing pops while stopped";
  start();
  EXPECT_EQ(QueueD().size(), 0u) << "the next start discards what D kept";
}

TEST_F(NetSystemTest, NetLogTellsStartAndStop) {
  start();
  // The stop writes the closing line before the file is read.
  NetStop();
  auto text = std::filesystem::path(m_dir) / "Net_logs" / "netlog.000";
  ASSERT_TRUE(std::filesystem::exists(text));
  std::ifstream in(text);
  std::string all((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(all.find("Network system started\n"), std::string::npos);
  EXPECT_NE(all.find("Network system done\n"), std::string::npos);
}

TEST_F(NetSystemTest, ThreadsRunAndStopCleanly) {
  add(ethRecord("eth0"));
  NetStartOptions o;
  o.bindTunnelSocket = false;
  o.refreshAdapters = false;
  ASSERT_EQ(NetStart(m_table, o), 0);
  RequestOpenAllConnections();
  auto state = [&] {
    ConnectionLock lock;
    return m_table.records[0].state;
  };
  // Waits at most 500 times 10 ms, about five seconds, for the link manager thread to serve the
  // request. The state is read under the lock because that thread writes it.
  for (int i = 0; i < 500 && state() != kStateOpen; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  {
    ConnectionLock lock;
    EXPECT_EQ(m_table.records[0].state, kStateOpen);
  }
  NetStop();
  // No lock is needed, or to be had, once the stop has returned: the threads have ended.
  EXPECT_EQ(m_table.records[0].state, kStateClosed);
}

}  // namespace
