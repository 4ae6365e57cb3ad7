// The transport maintenance thread: it sleeps while nothing is due, wakes for new work, and the countdowns that
// end while it sleeps still act at their own tick (a test clock stands in for the 10 ms ticks where it says so).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/arp_table.h"
#include "net/frame_codec.h"
#include "net/host_discovery.h"
#include "net/host_seams.h"
#include "net/host_tables.h"
#include "net/maintenance_clock.h"
#include "net/net_system.h"
#include "net/netlog.h"
#include "support/FakeFrameLink.h"
#include "support/arp_frames.h"

namespace maintenance_wake_test {
namespace {

using namespace net;
using testsupport::fakeLink;
using testsupport::FakeFrameLink;
using testsupport::ArpReplyFrame;
using testsupport::CountArpRequestsFor;

const Mac kWakeLinkMac{0x02, 0, 0, 0, 0, 0x01};
const Mac kWakePeerMac{0x02, 0, 0, 0, 0, 0x77};
const Ip4 kNeighbour{10, 0, 0, 5};

std::atomic<std::uint64_t> g_testTick{0};
std::uint64_t testTick() { return g_testTick.load(); }

// A test clock that can hold the maintenance thread once it has woken, before its step reads the clock (the
// wake is counted first): what the test does meanwhile comes first in the tick the step then runs.
std::atomic<bool> g_holdStep{false};
std::atomic<bool> g_stepHeld{false};
std::atomic<std::uint64_t> g_wakesAtHold{0};
std::thread::id g_testThread;
std::mutex g_holdLock;
std::condition_variable g_holdCv;
std::uint64_t heldTestTick() {
  if (g_holdStep.load() && std::this_thread::get_id() != g_testThread && MaintenanceThreadWakes() > g_wakesAtHold.load()) {
    std::unique_lock<std::mutex> l(g_holdLock);
    g_stepHeld.store(true);
    g_holdCv.wait(l, [] { return !g_holdStep.load(); });
  }
  return g_testTick.load();
}
void releaseHeldStep() {
  {
    std::lock_guard<std::mutex> l(g_holdLock);
    g_holdStep.store(false);
  }
  g_holdCv.notify_all();
}

bool waitFor(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The ARP entry of an IP (a copy under the table's lock); used == 0 when there is none.
arp_entry_t arpEntry(const Ip4& ip) {
  std::lock_guard<std::recursive_mutex> g(arpTable().lock());
  for (const auto& e : arpTable().entries())
    if (e.used && e.ip == ip) return e;
  return {};
}

class MaintenanceWakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = std::filesystem::temp_directory_path() /
            ("maint_wake_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir);
    NetLogSetProfileFolder(m_dir.string());
    m_prevHooks = CurrentDiscoveryHooks();
    m_prevTransport = &hostTransport();
    m_prevSource = SetMaintenanceTickSource(nullptr);
    SetDiscoveryHooks({});
  }
  void TearDown() override {
    NetStop();
    SetMaintenanceTickSource(m_prevSource);
    SetHostTransport(m_prevTransport);
    SetDiscoveryHooks(m_prevHooks);
    std::filesystem::remove_all(m_dir);
  }

  // Starts with the worker threads; with `testClock` the maintenance clock reads g_testTick (from 0).
  void start(bool testClock) {
    if (testClock) {
      g_testTick.store(0);
      SetMaintenanceTickSource(&testTick);
    }
    NetStartOptions o;
    o.bindTunnelSocket = false;
    o.refreshAdapters = false;
    ASSERT_EQ(NetStart(m_table, o), 0);
  }
  void addLink(const std::string& name) {
    ConnectionRecord r;
    r.linkName = name;
    r.kind = kLinkEthernet;
    r.enabled = 1;
    r.mac = kWakeLinkMac;
    r.ip = {10, 0, 0, 1};
    r.mask = {255, 255, 255, 0};
    m_table.records[m_table.count++] = r;
  }
  // Opens every link through the link manager thread.
  void openAll() {
    RequestOpenAllConnections();
    ASSERT_TRUE(waitFor([&] {
      ConnectionLock lock;
      for (int i = 0; i < m_table.count; ++i)
        if (m_table.records[i].state != kStateOpen) return false;
      return true;
    }));
  }
  std::size_t hellos() {
    std::lock_guard<std::mutex> g(m_helloLock);
    return m_helloTicks.size();
  }
  void countPeriodicHellos(DiscoveryHooks& h) {
    h.helloPeriodic = [this](const std::string&) {
      std::lock_guard<std::mutex> g(m_helloLock);
      m_helloTicks.push_back(MaintenanceNow());
    };
  }

  testsupport::FakeFrameLinkKinds m_kinds;
  ConnectionTable m_table;
  std::filesystem::path m_dir;
  DiscoveryHooks m_prevHooks;
  HostTransport* m_prevTransport = nullptr;
  MaintenanceTickSource m_prevSource = nullptr;
  std::mutex m_helloLock;
  std::vector<std::uint64_t> m_helloTicks;
};

// An open link with nothing due for 20 s: the thread stays asleep (it woke every 10 ms before). A new local host
// wakes it: its ASK goes out, the neighbour is asked by ARP on the pending list's ticks, and once that list is
// empty the thread sleeps again.
TEST_F(MaintenanceWakeTest, SleepsWhileIdleAndWakesForANewHost) {
  addLink("eth0");
  SetHostTransport(&NetSystemHostTransport());
  DiscoveryHooks h;
  h.localHostsTick = [] { LocalHostsTick(); };
  SetDiscoveryHooks(h);
  start(false);
  openAll();
  FakeFrameLink* link = fakeLink("eth0");
  ASSERT_NE(link, nullptr);

  const std::uint64_t before = MaintenanceThreadWakes();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // 50 ticks of nothing to do
  EXPECT_LE(MaintenanceThreadWakes() - before, 2u) << "the opening may wake it once";
  EXPECT_EQ(link->sentCount(), 0u);

  local_host_t host;
  host.used = 1;
  host.mac = kWakePeerMac;
  host.ip = kNeighbour;
  host.typeCode = 3;
  ASSERT_TRUE(AddLocalHost("eth0", host));
  auto askCount = [] {
    std::lock_guard<std::recursive_mutex> g(hostTables().localLock);
    for (const auto& e : hostTables().local)
      if (e.used && e.ip == kNeighbour) return e.askCount;
    return 0u;
  };
  ASSERT_TRUE(waitFor([&] { return askCount() == 1; })) << "the new host's ASK is due at the next tick";
  // The ASK waits for the neighbour's MAC: asked at once and on the 11th, 22nd, 33rd and 44th tick after.
  std::size_t asked = 0;
  ASSERT_TRUE(waitFor([&] {
    asked += CountArpRequestsFor(link->takeSent(), kNeighbour);
    return arpPending().size() == 0;
  }));
  asked += CountArpRequestsFor(link->takeSent(), kNeighbour);
  EXPECT_EQ(asked, 5u);

  const std::uint64_t drained = MaintenanceThreadWakes();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_LE(MaintenanceThreadWakes() - drained, 1u);
  EXPECT_EQ(askCount(), 1u) << "the next ASK is 25 s away";
}

// The link manager sleeps while no request waits and no link's pass has work; a request wakes it at once, and
// the stop's wait for every link to close ends.
TEST_F(MaintenanceWakeTest, LinkManagerSleepsUntilARequestComes) {
  addLink("eth0");
  addLink("eth1");
  m_table.records[1].mac[5] = 2;
  start(false);
  openAll();
  ASSERT_TRUE(waitFor([&] {
    ConnectionLock lock;
    return m_table.records[0].requestBits == 0 && m_table.records[1].requestBits == 0;
  }));
  const std::uint64_t before = LinkManagerPasses();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // 50 passes of the 10 ms loop
  EXPECT_LE(LinkManagerPasses() - before, 2u);

  RequestCloseAllConnections();
  ASSERT_TRUE(waitFor([&] {
    ConnectionLock lock;
    return m_table.records[0].state == kStateClosed && m_table.records[1].state == kStateClosed;
  })) << "one request a pass, the second 10 ms after the first";
  RequestOpenAllConnections();
  openAll();
  NetStop();  // closes both through the manager and waits for it
  EXPECT_FALSE(IsNetStarted());
}

// With the test clock: the periodic hello every 2000 ticks and an ARP entry's re-ask at 18000 ticks after its
// answer come at their own tick, though the thread sleeps from one to the next; the tick before, they have not.
TEST_F(MaintenanceWakeTest, CountdownsEndingWhileAsleepActAtTheirTick) {
  addLink("eth0");
  DiscoveryHooks h;
  countPeriodicHellos(h);
  SetDiscoveryHooks(h);
  start(true);
  openAll();
  FakeFrameLink* link = fakeLink("eth0");
  ASSERT_NE(link, nullptr);
  link->inject(ArpReplyFrame(kWakeLinkMac, kWakePeerMac, kNeighbour, {10, 0, 0, 1}));  // at tick 0
  ASSERT_EQ(arpEntry(kNeighbour).used, 1);
  const std::uint64_t wakes = MaintenanceThreadWakes();

  for (std::uint64_t k = 1; k <= 9; ++k) {
    g_testTick.store(2000 * k - 1);
    TransportMaintenanceTick();
    ASSERT_EQ(hellos(), k - 1) << "tick " << 2000 * k - 1;
    if (k == 9) {
      EXPECT_EQ(arpEntry(kNeighbour).reask, 1);
      EXPECT_EQ(arpEntry(kNeighbour).life, kArpLife - 17999);
      EXPECT_EQ(CountArpRequestsFor(link->takeSent(), kNeighbour), 0u);
    }
    g_testTick.store(2000 * k);
    ASSERT_TRUE(waitFor([&] { return hellos() == k; })) << "tick " << 2000 * k;
  }
  {
    std::lock_guard<std::mutex> g(m_helloLock);
    EXPECT_EQ(m_helloTicks, (std::vector<std::uint64_t>{2000, 4000, 6000, 8000, 10000, 12000, 14000, 16000, 18000}));
  }
  ASSERT_TRUE(waitFor([&] { return arpEntry(kNeighbour).asks == 2; }));
  EXPECT_EQ(arpEntry(kNeighbour).reask, kArpReask);
  EXPECT_EQ(CountArpRequestsFor(link->takeSent(), kNeighbour), 1u);
  EXPECT_LE(MaintenanceThreadWakes() - wakes, 30u) << "about one wake-up per hello, not 18000";
}

// With the test clock: a link closed in the very tick in which the gateway's ARP entry runs out. The links'
// due tick is worked out again after that tick's ARP step, so the thread wakes to ask for the gateway after the
// link's countdown, not at the next hello (up to 20 s later).
TEST_F(MaintenanceWakeTest, GatewayAskedAgainWhenItsEntryEndsInTheTickOfALinkChange) {
  const Ip4 gateway{10, 0, 0, 254};
  addLink("eth0");
  m_table.records[0].gateway = gateway;
  addLink("eth1");
  m_table.records[1].mac = {0x02, 0, 0, 0, 0, 0x02};
  start(true);
  openAll();
  FakeFrameLink* link = fakeLink("eth0");
  ASSERT_NE(link, nullptr);
  link->inject(ArpReplyFrame(kWakeLinkMac, kWakePeerMac, gateway, {10, 0, 0, 1}));  // at tick 0
  ASSERT_EQ(arpEntry(gateway).used, 1);
  g_testTick.store(kArpLife - 1);
  ASSERT_TRUE(waitFor([&] {
    TransportMaintenanceTick();
    return arpEntry(gateway).life == 1;
  }));
  std::uint16_t countdown = 0;
  {
    ConnectionLock lock;  // the thread's ticks wait: this tick's order is the test's
    g_testTick.store(kArpLife);
    ASSERT_EQ(CloseConnection(m_table.records[1]), 0);
    TransportMaintenanceTick();
    ASSERT_EQ(arpEntry(gateway).used, 0) << "the entry ran out in this tick";
    countdown = m_table.records[0].gatewayArpCountdown;
  }
  // The gateway is due again at most a period on, well before the next hello at tick 56000.
  ASSERT_LE(countdown, kGatewayArpPeriod);
  link->takeSent();
  g_testTick.store(kArpLife + countdown + 1);
  std::size_t asked = 0;
  EXPECT_TRUE(waitFor([&] {
    asked += CountArpRequestsFor(link->takeSent(), gateway);
    return asked == 1;
  }));
}

// With the test clock: a link closed in the tick in which the gateway's ARP entry runs out, just before the
// thread's own step of that tick. The links have taken the tick already; the ARP step then removes the entry,
// and the links' due tick must be worked out again after it, or the thread sleeps on to the next hello (tick
// 56000) and the gateway is asked up to 20 s late.
TEST_F(MaintenanceWakeTest, GatewayAskedOnTimeWhenALinkChangesJustBeforeTheStepThatEndsItsEntry) {
  const Ip4 gateway{10, 0, 0, 254};
  addLink("eth0");
  m_table.records[0].gateway = gateway;
  addLink("eth1");
  m_table.records[1].mac = {0x02, 0, 0, 0, 0, 0x02};
  g_testThread = std::this_thread::get_id();
  g_holdStep.store(false);
  g_stepHeld.store(false);
  DiscoveryHooks h;
  countPeriodicHellos(h);
  SetDiscoveryHooks(h);
  start(true);
  SetMaintenanceTickSource(&heldTestTick);  // the same clock, from 0, that can hold the thread
  openAll();
  FakeFrameLink* link = fakeLink("eth0");
  ASSERT_NE(link, nullptr);
  link->inject(ArpReplyFrame(kWakeLinkMac, kWakePeerMac, gateway, {10, 0, 0, 1}));  // at tick 0
  ASSERT_EQ(arpEntry(gateway).used, 1);
  // Every table up to the tick before the entry's end: the links take their hellos one step each (two links),
  // up to the 27th at tick 54000, then the ticks after it in bulk.
  g_testTick.store(kArpLife - 1);
  ASSERT_TRUE(waitFor([&] {
    TransportMaintenanceTick();
    return hellos() == 2 * ((kArpLife - 1) / 2000) && arpEntry(gateway).life == 1;
  }));
  TransportMaintenanceTick();
  // The thread wakes for the entry's end and is held before its step.
  g_wakesAtHold.store(MaintenanceThreadWakes());
  g_holdStep.store(true);
  g_testTick.store(kArpLife);
  const bool held = waitFor([] { return g_stepHeld.load(); });
  if (held) EXPECT_EQ(CloseConnection(m_table.records[1]), 0);
  releaseHeldStep();
  ASSERT_TRUE(held);
  ASSERT_TRUE(waitFor([&] { return arpEntry(gateway).used == 0; })) << "the thread's step at the entry's end";
  std::uint16_t countdown = 0;
  {
    ConnectionLock lock;  // the links took this tick with the close: the step left the countdown as it was
    countdown = m_table.records[0].gatewayArpCountdown;
  }
  ASSERT_LE(countdown, kGatewayArpPeriod);
  link->takeSent();
  // The step has read its tick; the clock moves on to the gateway's due tick, long before the next hello.
  g_testTick.store(kArpLife + countdown + 1);
  std::size_t asked = 0;
  EXPECT_TRUE(waitFor([&] {
    asked += CountArpRequestsFor(link->takeSent(), gateway);
    return asked == 1;
  })) << "the thread slept past the gateway's due tick";
}

// With the test clock and no link: an ARP entry nobody answers is re-asked in vain at 18000 and removed at
// 54464 ticks, after one long sleep.
TEST_F(MaintenanceWakeTest, UnansweredArpEntryGoesAtItsTickAfterALongSleep) {
  start(true);
  arpTable().update(kNeighbour, kWakePeerMac, {0x02, 0, 0, 0, 0, 0x42});
  g_testTick.store(kArpLife - 1);
  // The thread (or this call) runs the failed re-ask at 18000 first, then the tick before the end.
  ASSERT_TRUE(waitFor([] {
    TransportMaintenanceTick();
    return arpEntry(kNeighbour).life == 1;
  }));
  EXPECT_EQ(arpEntry(kNeighbour).reask, 0) << "no link to ask on: the timer stays at 0";
  EXPECT_EQ(arpEntry(kNeighbour).asks, 1u);
  g_testTick.store(kArpLife);
  ASSERT_TRUE(waitFor([] { return arpEntry(kNeighbour).used == 0; }));
}

// With the test clock: a reply that refreshes a remote host after a long sleep gives it its whole life from that
// tick, as the single ticks did; its ASK timer kept counting meanwhile.
TEST_F(MaintenanceWakeTest, RefreshAfterALongSleepCountsFromItsOwnTick) {
  DiscoveryHooks h;
  h.remoteHostsTick = [] { RemoteHostsTick(); };
  SetDiscoveryHooks(h);
  start(true);
  remote_host_t host;
  host.used = 1;
  host.ip = {192, 168, 5, 1};
  host.internal = {10, 20, 0, 0};
  ASSERT_TRUE(AddRemoteHost("eth0", host));
  auto entry = [] {
    std::lock_guard<std::recursive_mutex> g(hostTables().remoteLock);
    for (const auto& e : hostTables().remote)
      if (e.used) return e;
    return remote_host_t{};
  };
  g_testTick.store(1);
  ASSERT_TRUE(waitFor([&] { return entry().askCount == 1; })) << "asked at the first tick";
  g_testTick.store(1000);
  Ip4 inner{1, 1, 0, 7};
  ASSERT_TRUE(RewriteReplySource(host.ip, inner));
  EXPECT_EQ(inner, (Ip4{10, 20, 0, 7}));
  g_testTick.store(1001);
  TransportMaintenanceTick();
  EXPECT_EQ(entry().life, kHostLife - 1);
  EXPECT_EQ(entry().askTimer, kHostAskPeriod - 1000);
  EXPECT_EQ(entry().askCount, 1u);
}

}  // namespace
}  // namespace maintenance_wake_test
