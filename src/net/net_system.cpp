// The network system: start and stop, connection table, link manager, open watchdog, maintenance and sending.
#include "net/net_system.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <thread>

#include "common/ByteReader.h"
#include "net/DialupLink.h"
#include "net/PcapLink.h"
#include "net/adapters.h"
#include "net/arp_table.h"
#include "net/frame_codec.h"
#include "net/host_tables.h"
#include "net/maintenance_clock.h"
#include "net/netlog.h"
#include "net/rx_queues.h"

namespace net {

namespace {

constexpr std::uint16_t kWatchdogLimit = 300;
constexpr std::uint16_t kPeriodicHelloTicks = 2000;
constexpr std::size_t kCaptureErrorMax = kTextFieldSize - 1;

struct NetSystem {
  std::atomic<bool> started{false};
  ConnectionRecord* array = nullptr;
  std::uint8_t* count = nullptr;
  NetStartOptions options;
  int tunnelSocket = -1;

  std::recursive_mutex connLock;
  // Run-time side of every link, by link name (records may move in the table; their links stay).
  std::map<std::string, std::unique_ptr<Link>> links;

  std::thread maintenance, linkManager, watchdog;
  std::atomic<bool> stopMaintenance{false}, stopLinkManager{false}, stopWatchdog{false};
  std::atomic<bool> allClosed{false};

  // The links' side of the maintenance clock (see maintenance_clock.h), under the connection lock: the tick up
  // to which the hello and gateway ARP countdowns of the open frame links are current, and when they next act.
  std::uint64_t linksApplied = 0;
  DueTick linksDue{kNoDueTick};
  // The link manager's wait: it passes every 10 ms while a pass has work, else sleeps until woken.
  std::mutex managerLock;
  std::condition_variable managerCv;
  bool managerKicked = false;  // under managerLock
  std::atomic<std::uint64_t> managerPasses{0};

  // Whether the host tables' hooks are registered (their due ticks count only then).
  std::atomic<bool> localHook{false}, remoteHook{false};
};

NetSystem& sys() {
  static NetSystem s;
  return s;
}

// One pass of the link manager; true when the next pass is due in 10 ms.
bool linkManagerPass();

std::mutex g_kindsLock;
std::map<std::uint8_t, std::function<void()>>& stopHooks() {
  static std::map<std::uint8_t, std::function<void()>> m;
  return m;
}
std::map<std::uint8_t, std::function<void()>>& tunnelCloseHooks() {
  static std::map<std::uint8_t, std::function<void()>> m;
  return m;
}
std::map<std::uint8_t, LinkFactory>& kinds() {
  static std::map<std::uint8_t, LinkFactory> m = {
      {kLinkEthernet, [](const ConnectionRecord&) -> std::unique_ptr<Link> { return std::make_unique<PcapLink>(); }},
      {kLinkDialup, [](const ConnectionRecord&) -> std::unique_ptr<Link> { return std::make_unique<DialupLink>(); }},
  };
  return m;
}

std::shared_mutex g_hooksLock;
DiscoveryHooks g_hooks;

bool isFrameKind(std::uint8_t k) { return k == kLinkEthernet || k == kLinkSimulated; }

bool sameSubnet(const Ip4& a, const Ip4& b, const Ip4& mask) {
  for (int i = 0; i < 4; ++i)
    if ((a[i] & mask[i]) != (b[i] & mask[i])) return false;
  return true;
}

std::span<ConnectionRecord> table() {
  NetSystem& s = sys();
  if (!s.array || !s.count) return {};
  return std::span<ConnectionRecord>(s.array, *s.count);
}

Link* linkOf(const std::string& name) {
  auto it = sys().links.find(name);
  return it == sys().links.end() ? nullptr : it->second.get();
}

FrameLink* frameLinkOf(const std::string& name) {
  Link* l = linkOf(name);
  return (l && l->carriesFrames()) ? static_cast<FrameLink*>(l) : nullptr;
}

void resetRecord(ConnectionRecord& r, bool refreshAdapter) {
  r.requestBits = 0;
  r.state = kStateClosed;
  r.watchdogCount = 0;
  r.captureError.clear();
  r.pppServer = {};
  r.pppLocal = {};
  r.gatewayArpCountdown = 0;
  if (r.kind == kLinkEthernet && refreshAdapter) {
    r.mac = {};
    GetAdapterMacAddress(r.linkName, r.mac);
    r.ip = {};
    GetAdapterIpInfo(r.linkName, r.ip, r.gateway, r.mask);
  }
}

void openTunnelSocket() {
  NetSystem& s = sys();
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(kTunnelPort);
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return;
  }
  s.tunnelSocket = fd;
}

void joinThread(std::thread& t, std::atomic<bool>& stop) {
  stop.store(true);
  if (t.joinable()) t.join();
}

// The open watchdog's thread sleeps while no link is opening; a link that goes opening, and the stop, wake it.
struct OpenWatchdogWake {
  std::mutex lock;
  std::condition_variable cv;
  bool kicked = false;
  std::atomic<std::uint64_t> passes{0};
};

OpenWatchdogWake& openWatchdogWake() {
  static OpenWatchdogWake w;
  return w;
}

// One pass; `opening` tells whether a link it watches was opening.
bool openWatchdogPass(bool& opening);

// A pass every 100 ms while a link is opening (10 ms while the connection lock is busy); with none opening the
// counts are all 0 and the thread waits until a link goes opening.
void openWatchdogLoop(NetSystem& s) {
  OpenWatchdogWake& w = openWatchdogWake();
  auto stopped = [&s] { return s.stopWatchdog.load(); };
  while (!s.stopWatchdog.load()) {
    {
      std::lock_guard<std::mutex> g(w.lock);
      w.kicked = false;
    }
    bool opening = false;
    const bool locked = openWatchdogPass(opening);
    w.passes.fetch_add(1, std::memory_order_relaxed);
    std::unique_lock<std::mutex> g(w.lock);
    if (locked && !opening)
      w.cv.wait(g, [&] { return w.kicked || stopped(); });
    else
      w.cv.wait_for(g, std::chrono::milliseconds(locked ? 100 : 10), stopped);
  }
}

void stopOpenWatchdog(NetSystem& s) {
  OpenWatchdogWake& w = openWatchdogWake();
  s.stopWatchdog.store(true);
  { std::lock_guard<std::mutex> g(w.lock); }
  w.cv.notify_all();
  joinThread(s.watchdog, s.stopWatchdog);
}

// Sends a frame that already holds its destination MAC.
int sendResolved(FrameLink& link, std::span<const std::uint8_t> frame) { return link.sendFrame(frame) == 0 ? 0 : -6; }

// The ticks from now to the first tick in which an open frame link's hello or gateway ARP countdown acts
// (connection lock held); kNoDueTick when none runs.
std::uint64_t linksTicksToActionLocked() {
  std::uint64_t first = kNoDueTick;
  for (auto& r : table()) {
    if (!isFrameKind(r.kind) || r.state != kStateOpen) continue;
    FrameLink* link = frameLinkOf(r.linkName);
    if (!link) continue;
    const std::uint16_t hello = link->helloTicks();
    first = std::min<std::uint64_t>(first, hello + 1 >= kPeriodicHelloTicks ? 1 : kPeriodicHelloTicks - hello);
    if (r.gateway != Ip4{} && !arpTable().lookup(r.gateway))
      first = std::min<std::uint64_t>(first, std::uint64_t{r.gatewayArpCountdown} + 1);
  }
  return first;
}

void setLinksDueLocked() {
  NetSystem& s = sys();
  SetDueTick(s.linksDue, DueAfter(s.linksApplied, linksTicksToActionLocked()));
}

// What the idle ticks up to clock tick `tick` do to the open frame links' countdowns (connection lock held).
// A gateway that got its ARP entry meanwhile counted down until the tick of that entry.
void catchUpLinksLocked(std::uint64_t tick) {
  NetSystem& s = sys();
  const std::uint64_t ticks = IdleTicksTo(s.linksApplied, tick, s.linksDue, [] { setLinksDueLocked(); });
  if (ticks == 0) return;
  std::lock_guard<std::recursive_mutex> arp(arpTable().lock());
  for (auto& r : table()) {
    if (!isFrameKind(r.kind) || r.state != kStateOpen) continue;
    FrameLink* link = frameLinkOf(r.linkName);
    if (!link) continue;
    link->helloTicks() = static_cast<std::uint16_t>(link->helloTicks() + ticks);
    if (r.gateway == Ip4{}) continue;
    std::uint64_t unresolved = ticks;
    if (auto added = arpTable().addedTickLocked(r.gateway))
      unresolved = *added > s.linksApplied ? std::min(ticks, *added - s.linksApplied) : 0;
    r.gatewayArpCountdown =
        static_cast<std::uint16_t>(r.gatewayArpCountdown - std::min<std::uint64_t>(unresolved, r.gatewayArpCountdown));
  }
  s.linksApplied += ticks;
}

// Around a change of the links (open, close, removal) under the connection lock.
void beforeLinksChangeLocked() { catchUpLinksLocked(MaintenanceNow()); }
void afterLinksChangeLocked() {
  if (MaintenanceClockRunning()) setLinksDueLocked();
}

// The earliest due tick of the maintenance thread's tables.
std::uint64_t maintenanceDue() {
  NetSystem& s = sys();
  std::uint64_t due = std::min({arpTable().due().load(), arpPending().due().load(), s.linksDue.load()});
  if (s.localHook.load()) due = std::min(due, hostTables().localDue.load());
  if (s.remoteHook.load()) due = std::min(due, hostTables().remoteDue.load());
  return due;
}

}  // namespace

// ---- link kinds ----

void RegisterLinkKind(std::uint8_t kind, LinkFactory factory) {
  std::lock_guard<std::mutex> g(g_kindsLock);
  if (factory)
    kinds()[kind] = std::move(factory);
  else
    kinds().erase(kind);
}

namespace {
std::map<std::uint8_t, std::function<void()>>& startHooks() {
  static std::map<std::uint8_t, std::function<void()>> m;
  return m;
}
std::map<std::uint8_t, std::function<void()>>& earlyStopHooks() {
  static std::map<std::uint8_t, std::function<void()>> m;
  return m;
}
void runHooks(std::map<std::uint8_t, std::function<void()>>& m) {
  std::map<std::uint8_t, std::function<void()>> copy;
  {
    std::lock_guard<std::mutex> g(g_kindsLock);
    copy = m;
  }
  for (auto& hook : copy) hook.second();
}

void setKindHook(std::map<std::uint8_t, std::function<void()>>& hooks, std::uint8_t kind, std::function<void()> hook) {
  std::lock_guard<std::mutex> g(g_kindsLock);
  if (hook)
    hooks[kind] = std::move(hook);
  else
    hooks.erase(kind);
}
}  // namespace

void SetNetStopHook(std::uint8_t kind, std::function<void()> hook) { setKindHook(stopHooks(), kind, std::move(hook)); }
void SetNetStartHook(std::uint8_t kind, std::function<void()> hook) { setKindHook(startHooks(), kind, std::move(hook)); }
void SetNetEarlyStopHook(std::uint8_t kind, std::function<void()> hook) {
  setKindHook(earlyStopHooks(), kind, std::move(hook));
}

void SetTunnelSocketCloseHook(std::uint8_t kind, std::function<void()> hook) {
  setKindHook(tunnelCloseHooks(), kind, std::move(hook));
}

LinkFactory FindLinkKind(std::uint8_t kind) {
  std::lock_guard<std::mutex> g(g_kindsLock);
  auto it = kinds().find(kind);
  return it == kinds().end() ? LinkFactory{} : it->second;
}

void SetDiscoveryHooks(DiscoveryHooks hooks) {
  {
    std::unique_lock<std::shared_mutex> g(g_hooksLock);
    g_hooks = std::move(hooks);
    sys().localHook.store(bool(g_hooks.localHostsTick));
    sys().remoteHook.store(bool(g_hooks.remoteHostsTick));
  }
  KickMaintenance();  // the host tables' due ticks count or stop counting
}

DiscoveryHooks CurrentDiscoveryHooks() {
  std::shared_lock<std::shared_mutex> g(g_hooksLock);
  return g_hooks;
}

void SendHelloOpenHook(const std::string& linkName) {
  std::shared_lock<std::shared_mutex> g(g_hooksLock);
  if (g_hooks.helloOpen) g_hooks.helloOpen(linkName);
}

// ---- frame links ----

int FrameLink::open(ConnectionRecord& rec) {
  if (rec.state == kStateClosing) return -2;
  if (rec.state == kStateOpening || rec.state == kStateOpen) return 0;
  rec.state = kStateOpening;
  rec.watchdogCount = 0;
  WakeOpenWatchdog();
  rec.captureError.clear();
  m_name = rec.linkName;
  m_mac = rec.mac;
  m_ip = rec.ip;
  m_helloTicks = 0;
  std::string error;
  int r = startCapture(rec, error);
  if (r != 0) {
    // The link stays opening; the open watchdog closes it after about 30 s.
    if (error.size() > kCaptureErrorMax) error.resize(kCaptureErrorMax);
    rec.captureError = error;
    NetLogWrite("Link " + rec.linkName + ": " + error);
    return r;
  }
  m_open.store(true, std::memory_order_release);
  rec.state = kStateOpen;
  SendHelloOpenHook(rec.linkName);
  return 0;
}

int FrameLink::close(ConnectionRecord& rec) {
  if (rec.state == kStateClosed || rec.state == kStateClosing) return 0;
  rec.state = kStateClosing;
  m_open.store(false, std::memory_order_release);
  stopCapture();
  rec.state = kStateClosed;
  return 0;
}

void FrameLink::deliver(std::span<const std::uint8_t> frame) {
  if (!isOpen()) return;
  OnCapturedFrame(*this, frame);
}

void OnCapturedFrame(const FrameLink& link, std::span<const std::uint8_t> frame) {
  ParsedFrame pf = ParseFrame(frame, link.mac(), link.ip());
  switch (pf.kind) {
    case FrameKind::Dropped:
      if (const char* why = FrameDropLogText(pf.drop); *why) {
        char line[400];
        std::snprintf(line, sizeof line, "Link %s: frame from MAC %02X:%02X:%02X:%02X:%02X:%02X dropped: %s",
                      link.name().c_str(), pf.srcMac[0], pf.srcMac[1], pf.srcMac[2], pf.srcMac[3], pf.srcMac[4],
                      pf.srcMac[5], why);
        NetLogWrite(line);
      }
      return;
    case FrameKind::ArpReply:
      arpTable().update(pf.arpSenderIp, pf.srcMac, pf.dstMac);
      return;
    case FrameKind::EchoReply: {
      std::shared_lock<std::shared_mutex> g(g_hooksLock);
      if (g_hooks.echoReply) g_hooks.echoReply(link.name(), pf.echoSrc, pf.echoData);
      return;
    }
    case FrameKind::Datagram:
      break;
  }
  const std::uint16_t port = pf.ports.innerDst;
  if (port != kDeviceReplyPort && port != kNodeReplyPort && port != kTunnelPort) return;
  RxPacketPtr rx;
  try {
    rx = MakeRxPacket();
    rx->linkName = link.name();
    rx->data.assign(pf.payload.begin(), pf.payload.end());
  } catch (const std::bad_alloc&) {
    return;  // the datagram is lost
  }
  rx->outerDst = pf.addr.outerDst;
  rx->outerSrc = pf.addr.outerSrc;
  rx->innerDst = pf.addr.innerDst;
  rx->innerSrc = pf.addr.innerSrc;
  rx->outerDstPort = pf.ports.outerDst;
  rx->outerSrcPort = pf.ports.outerSrc;
  rx->innerDstPort = pf.ports.innerDst;
  rx->innerSrcPort = pf.ports.innerSrc;
  if (port == kDeviceReplyPort) {
    // A host lock not taken in 5 tries drops the reply.
    if (!RewriteReplySource(rx->outerSrc, rx->innerSrc)) return;
    PushDeviceReply(std::move(rx));
  } else if (port == kNodeReplyPort) {
    PushNodeReply(std::move(rx));
  } else {
    std::shared_lock<std::shared_mutex> g(g_hooksLock);
    if (g_hooks.discoveryDatagram) g_hooks.discoveryDatagram(*rx, pf.srcMac);
  }
}

// ---- start and stop ----

int NetStart(ConnectionTable& t, const NetStartOptions& options) { return NetStart(t.records.data(), &t.count, options); }

int NetStart(ConnectionRecord* array, std::uint8_t* count, const NetStartOptions& options) {
  NetSystem& s = sys();
  if (s.started.load()) return 0;
  if (!array || !count) return -1;
  s.array = array;
  s.count = count;
  s.options = options;
  if (options.bindTunnelSocket) openTunnelSocket();
  {
    std::lock_guard<std::recursive_mutex> g(s.connLock);
    if (*count > kMaxConnections) *count = static_cast<std::uint8_t>(kMaxConnections);
    for (auto& r : table()) resetRecord(r, options.refreshAdapters);
    s.linksApplied = 0;
    SetDueTick(s.linksDue, kNoDueTick);
  }
  // With the thread the tables age by the maintenance clock from here (the clears below start them at tick 0).
  if (options.runThreads) StartMaintenanceClock();
  ClearRemoteHosts();
  arpTable().clear();
  arpPending().clear();
  s.stopMaintenance.store(false);
  ClearLocalHosts();
  QueueA().reset();
  QueueB().reset();
  QueueC().reset();
  QueueD().reset();
  s.stopLinkManager.store(false);
  s.stopWatchdog.store(false);
  s.allClosed.store(false);
  if (options.runThreads) {
    s.maintenance = std::thread([&s] {
      // Wakes when the first table has something due, or when a writer brings that forward.
      std::uint64_t lastStep = 0;
      while (!s.stopMaintenance.load()) {
        WaitMaintenance(&maintenanceDue, lastStep);
        if (s.stopMaintenance.load()) break;
        CountMaintenanceWake();
        lastStep = MaintenanceNow();
        TransportMaintenanceTick();
      }
    });
    s.linkManager = std::thread([&s] {
      s.allClosed.store(false);
      while (!s.stopLinkManager.load()) {
        s.managerPasses.fetch_add(1);
        const bool again = linkManagerPass();
        std::unique_lock<std::mutex> l(s.managerLock);
        auto woken = [&s] { return s.managerKicked || s.stopLinkManager.load(); };
        if (again)
          s.managerCv.wait_for(l, std::chrono::milliseconds(10), woken);
        else
          s.managerCv.wait(l, woken);
        s.managerKicked = false;
      }
    });
    s.watchdog = std::thread([&s] { openWatchdogLoop(s); });
  }
  NetLogOpen();
  platform::SetDialLogSink([](const std::string& line) { NetLogWrite(line); });
  s.started.store(true);
  if (options.runThreads) runHooks(startHooks());
  return 0;
}

void NetStop() {
  NetSystem& s = sys();
  if (!s.started.load()) return;
  runHooks(earlyStopHooks());
  UnsubscribeDeviceReplies();
  UnsubscribeNodeReplies();
  UnsubscribeQueueC();
  ClearDeviceReplies();
  ClearNodeReplies();
  ClearQueueC();

  RequestCloseAllConnections();
  WaitAllConnectionsClosed();

  {
    std::map<std::uint8_t, std::function<void()>> readers;
    {
      std::lock_guard<std::mutex> g(g_kindsLock);
      readers = tunnelCloseHooks();
    }
    for (auto& r : readers) r.second();  // its readers end before the socket goes
  }
  if (s.tunnelSocket >= 0) {
    ::close(s.tunnelSocket);
    s.tunnelSocket = -1;
  }
  s.stopLinkManager.store(true);
  WakeLinkManager();
  joinThread(s.linkManager, s.stopLinkManager);
  s.stopMaintenance.store(true);
  KickMaintenance();
  joinThread(s.maintenance, s.stopMaintenance);
  StopMaintenanceClock();

  arpTable().clear();
  arpPending().clear();
  ClearRemoteHosts();
  ClearLocalHosts();
  QueueA().reset();
  QueueB().reset();
  QueueC().reset();

  stopOpenWatchdog(s);
  {
    // Every link is closed now; their run-time sides (and any kind blocks they hold) go.
    std::lock_guard<std::recursive_mutex> g(s.connLock);
    for (auto& r : table())
      if (auto* l = linkOf(r.linkName); l && r.state != kStateClosed) l->close(r);
    s.links.clear();
    s.array = nullptr;
    s.count = nullptr;
  }
  std::map<std::uint8_t, std::function<void()>> hooks;
  {
    std::lock_guard<std::mutex> g(g_kindsLock);
    hooks = stopHooks();
  }
  for (auto& hook : hooks) hook.second();
  NetLogClose();
  s.started.store(false);
}

bool IsNetStarted() { return sys().started.load(); }

int TunnelSocket() { return sys().tunnelSocket; }

// ---- connection table ----

void LockConnections() { sys().connLock.lock(); }
void UnlockConnections() { sys().connLock.unlock(); }

bool TryLockConnections() {
  if (!IsNetStarted()) return false;
  return TryLockFiveTimes(sys().connLock);
}

int OpenConnection(ConnectionRecord& rec) {
  NetSystem& s = sys();
  if (!s.started.load()) return -1;
  std::lock_guard<std::recursive_mutex> g(s.connLock);
  if (!rec.enabled) return -2;
  Link* link = linkOf(rec.linkName);
  if (!link) {
    LinkFactory make = FindLinkKind(rec.kind);
    if (!make) return -3;
    std::unique_ptr<Link> made;
    try {
      made = make(rec);
    } catch (...) {
      made.reset();
    }
    if (!made) return -3;
    link = made.get();
    s.links[rec.linkName] = std::move(made);
  }
  beforeLinksChangeLocked();
  const int r = link->open(rec);
  afterLinksChangeLocked();
  if (link->managerPassDue(rec)) WakeLinkManager();  // e.g. a dial-up call the manager's passes finish
  if (rec.state == kStateOpening) WakeOpenWatchdog();  // whatever the kind, the watchdog counts from now
  return r;
}

int CloseConnection(ConnectionRecord& rec) {
  NetSystem& s = sys();
  if (!s.started.load()) return -1;
  std::lock_guard<std::recursive_mutex> g(s.connLock);
  if (rec.kind < kLinkDialup || rec.kind > kLinkSimulated) return -2;
  Link* link = linkOf(rec.linkName);
  if (!link) {
    rec.state = kStateClosed;  // nothing of it runs
    return 0;
  }
  beforeLinksChangeLocked();
  const int r = link->close(rec);
  afterLinksChangeLocked();
  return r;
}

void RequestOpenAllConnections() {
  if (!IsNetStarted()) return;
  std::lock_guard<std::recursive_mutex> g(sys().connLock);
  for (auto& r : table()) {
    if (r.kind == kLinkCom) continue;  // dialled by the COM poll thread or the operator
    r.requestBits = static_cast<std::uint16_t>((r.requestBits & ~kRequestClose) | kRequestOpen);
  }
  WakeLinkManager();
}

void RequestCloseAllConnections() {
  if (!IsNetStarted()) return;
  std::lock_guard<std::recursive_mutex> g(sys().connLock);
  for (auto& r : table()) r.requestBits = static_cast<std::uint16_t>((r.requestBits & ~kRequestOpen) | kRequestClose);
  WakeLinkManager();
}

void WakeLinkManager() {
  NetSystem& s = sys();
  std::lock_guard<std::mutex> g(s.managerLock);
  s.managerKicked = true;
  s.managerCv.notify_one();
}

std::uint64_t LinkManagerPasses() { return sys().managerPasses.load(); }

void WaitAllConnectionsClosed() {
  NetSystem& s = sys();
  if (!s.started.load()) return;
  s.allClosed.store(false);
  while (!s.allClosed.load()) {
    if (s.options.runThreads)
      WakeLinkManager();  // its pass finds whether every link is closed
    else
      LinkManagerPass();  // driven mode: no link manager thread runs
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool ConnectionExists(const std::string& linkName) { return FindConnection(linkName) != nullptr; }

ConnectionRecord* FindConnection(const char* linkName) {
  if (!linkName) return nullptr;
  return FindConnection(std::string(linkName));
}

ConnectionRecord* FindConnection(const std::string& linkName) {
  NetSystem& s = sys();
  if (!s.started.load()) return nullptr;
  std::lock_guard<std::recursive_mutex> g(s.connLock);
  for (auto& r : table())
    if (r.linkName == linkName) return &r;
  return nullptr;
}

int RemoveConnection(const std::string& linkName) {
  NetSystem& s = sys();
  if (!s.started.load()) return 0;
  std::lock_guard<std::recursive_mutex> g(s.connLock);
  auto t = table();
  std::size_t i = 0;
  while (i < t.size() && t[i].linkName != linkName) ++i;
  if (i == t.size()) return 0;
  beforeLinksChangeLocked();
  if (Link* l = linkOf(linkName)) {
    if (t[i].state != kStateClosed) l->close(t[i]);
    s.links.erase(linkName);
  }
  // The records behind move down one place. Their links are found by name, so they stay open and keep their
  // threads; nothing holds an address into the table.
  for (std::size_t k = i + 1; k < t.size(); ++k) t[k - 1] = std::move(t[k]);
  t[t.size() - 1] = ConnectionRecord{};
  --*s.count;
  afterLinksChangeLocked();
  return 1;
}

int AddConnection(const ConnectionRecord& rec) {
  NetSystem& s = sys();
  if (!s.started.load()) return -1;
  std::lock_guard<std::recursive_mutex> g(s.connLock);
  if (*s.count >= kMaxConnections) return -1;
  for (auto& r : table())
    if (r.linkName == rec.linkName) return -1;
  ConnectionRecord& r = s.array[*s.count];
  r = rec;
  resetRecord(r, false);
  return (*s.count)++;
}

std::uint8_t GetConnectionCount() {
  NetSystem& s = sys();
  if (!s.started.load()) return 0;
  std::lock_guard<std::recursive_mutex> g(s.connLock);
  return *s.count;
}

ConnectionRecord* GetConnectionArray() {
  NetSystem& s = sys();
  if (!s.started.load()) return nullptr;
  std::lock_guard<std::recursive_mutex> g(s.connLock);
  return s.array;
}

Link* FindLink(const std::string& linkName) {
  if (!IsNetStarted()) return nullptr;
  std::lock_guard<std::recursive_mutex> g(sys().connLock);
  return linkOf(linkName);
}

// ---- worker passes ----

void LinkManagerPass() { linkManagerPass(); }

namespace {

bool linkManagerPass() {
  NetSystem& s = sys();
  if (!TryLockConnections()) return true;
  for (auto& r : table()) {
    if (r.kind == kLinkDialup && r.state == kStateClosed) {
      r.pppServer = {};
      r.pppLocal = {};
    }
    if (Link* l = linkOf(r.linkName)) l->managerPass(r);
  }
  UnlockConnections();
  if (!TryLockConnections()) return true;
  bool served = false;
  for (auto& r : table()) {
    if (r.requestBits == 0) continue;
    if (r.requestBits & kRequestOpen) {
      r.requestBits = static_cast<std::uint16_t>(r.requestBits & ~kRequestOpen);
      OpenConnection(r);
    } else if (r.requestBits & kRequestClose) {
      r.requestBits = static_cast<std::uint16_t>(r.requestBits & ~kRequestClose);
      CloseConnection(r);
    } else {
      continue;  // other bits are not requests
    }
    served = true;
    break;  // at most one request per pass
  }
  bool allClosed = true;
  // The next pass comes in 10 ms after a request (the next one, a closed dial-up link's addresses) and while a
  // request or a link's pass waits; else the manager sleeps until a request or a link wakes it.
  bool again = served;
  for (auto& r : table()) {
    if (r.state != kStateClosed) allClosed = false;
    if (r.requestBits & (kRequestOpen | kRequestClose)) again = true;
    if (Link* l = linkOf(r.linkName); l && l->managerPassDue(r)) again = true;
  }
  s.allClosed.store(allClosed);
  UnlockConnections();
  return again;
}

}  // namespace

bool OpenWatchdogPass() {
  bool opening = false;
  return openWatchdogPass(opening);
}

std::uint64_t OpenWatchdogThreadPasses() { return openWatchdogWake().passes.load(); }

void WakeOpenWatchdog() {
  OpenWatchdogWake& w = openWatchdogWake();
  {
    std::lock_guard<std::mutex> g(w.lock);
    w.kicked = true;
  }
  w.cv.notify_all();
}

namespace {

bool openWatchdogPass(bool& opening) {
  opening = false;
  if (!TryLockConnections()) return false;
  for (auto& r : table()) {
    if (r.kind == kLinkCom) continue;
    if (r.state != kStateOpening) {
      r.watchdogCount = 0;
    } else {
      opening = true;
      if (r.watchdogCount < kWatchdogLimit) {
        ++r.watchdogCount;
      } else {
        r.requestBits = static_cast<std::uint16_t>((r.requestBits & ~kRequestOpen) | kRequestClose);
        WakeLinkManager();
      }
    }
  }
  UnlockConnections();
  return true;
}

}  // namespace

namespace {

// The first open frame link whose MAC is `mac`.
ConnectionRecord* frameRecordByMac(const Mac& mac) {
  for (auto& r : table())
    if (isFrameKind(r.kind) && r.mac == mac) return &r;
  return nullptr;
}

void servePendingLocked() {
  auto& items = arpPending().itemsLocked();
  for (auto it = items.begin(); it != items.end();) {
    ConnectionRecord* rec = nullptr;
    for (auto& r : table())
      if (r.linkName == it->linkName) { rec = &r; break; }
    FrameLink* link = rec ? frameLinkOf(rec->linkName) : nullptr;
    if (!rec || rec->state != kStateOpen || !link || it->frame.size() < kEthHeaderSize + 20) {
      it = items.erase(it);
      continue;
    }
    const std::uint8_t* d = it->frame.data() + 30;
    Ip4 dst{d[0], d[1], d[2], d[3]};
    if (auto mac = arpTable().lookupLocked(dst)) {
      std::memcpy(it->frame.data(), mac->data(), 6);
      sendResolved(*link, it->frame);
      it = items.erase(it);
      continue;
    }
    if (it->triesLeft == 0) {
      it = items.erase(it);
      continue;
    }
    --it->triesLeft;
    if (it->countdown == 0) {
      SendArpRequest(*rec, dst);
      it->countdown = kArpPendingCountdown;
    } else {
      --it->countdown;
    }
    ++it;
  }
}

}  // namespace

void TransportMaintenanceTick() {
  NetSystem& s = sys();
  if (!TryLockConnections()) return;
  auto& arpLock = arpTable().lock();
  if (!arpLock.try_lock()) {
    UnlockConnections();
    return;
  }
  // With the maintenance clock each table first takes the idle ticks it slept through, then runs the clock's
  // tick once (see maintenance_clock.h); the links go first, before the ARP tick may remove a gateway's entry.
  const bool clocked = MaintenanceClockRunning();
  const std::uint64_t now = MaintenanceNow();
  if (clocked && now != 0) catchUpLinksLocked(now - 1);
  arpTable().maintenanceStepLocked([](const Mac& adapterMac, const Ip4& ip) {
    ConnectionRecord* r = frameRecordByMac(adapterMac);
    if (!r) return false;
    SendArpRequest(*r, ip);
    return true;
  });
  if (arpPending().lock().try_lock()) {
    arpPending().maintenanceStepLocked(servePendingLocked);
    arpPending().lock().unlock();
  }
  DiscoveryHooks hooks;
  {
    std::shared_lock<std::shared_mutex> g(g_hooksLock);
    hooks = g_hooks;
  }
  if (hooks.localHostsTick) hooks.localHostsTick();
  arpLock.unlock();

  const bool linksTick = !clocked || (now != 0 && s.linksApplied < now);
  if (linksTick && clocked) ++s.linksApplied;
  for (auto& r : table()) {
    if (!linksTick) break;
    if (!isFrameKind(r.kind) || r.state != kStateOpen) continue;
    FrameLink* link = frameLinkOf(r.linkName);
    if (!link) continue;
    if (++link->helloTicks() >= kPeriodicHelloTicks) {
      link->helloTicks() = 0;
      if (hooks.helloPeriodic) hooks.helloPeriodic(r.linkName);
    }
    if (r.gateway != Ip4{} && !arpTable().lookup(r.gateway)) {
      if (r.gatewayArpCountdown != 0) {
        --r.gatewayArpCountdown;
      } else {
        SendArpRequest(r, r.gateway);
        r.gatewayArpCountdown = kGatewayArpPeriod;
      }
    }
  }
  // The ARP step may have removed a gateway's entry even in a tick the links had already taken (a link opened
  // or closed in it): their due tick is worked out again after every step, so the gateway is asked on time.
  if (clocked) setLinksDueLocked();
  if (hooks.remoteHostsTick) hooks.remoteHostsTick();
  UnlockConnections();
}

std::uint64_t MaintenanceThreadWakes() { return MaintenanceWakeCount(); }

// ---- sending ----

int SendIpFrame(ConnectionRecord& rec, std::vector<std::uint8_t> frame) {
  if (!IsNetStarted()) return -1;
  std::lock_guard<std::recursive_mutex> g(sys().connLock);
  if (!isFrameKind(rec.kind)) return -2;
  if (rec.state != kStateOpen) return -3;
  FrameLink* link = frameLinkOf(rec.linkName);
  if (!link) return -4;
  if (frame.size() < kEthHeaderSize + 20) return -5;
  std::uint8_t* p = frame.data();
  std::memcpy(p + 6, rec.mac.data(), 6);
  common::storeU16Be(p + 12, 0x0800);
  const Ip4 dst{p[30], p[31], p[32], p[33]};
  if (dst == Ip4{255, 255, 255, 255}) {
    std::memset(p, 0xFF, 6);
    return sendResolved(*link, frame);
  }
  if (!sameSubnet(dst, rec.ip, rec.mask)) {
    // Beyond the segment: through the gateway, once the gateway ARP has resolved it.
    auto gw = arpTable().lookup(rec.gateway);
    if (!gw) return 0;
    std::memcpy(p, gw->data(), 6);
    return sendResolved(*link, frame);
  }
  auto mac = arpTable().lookup(dst);
  if (mac) {
    std::memcpy(p, mac->data(), 6);
    return sendResolved(*link, frame);
  }
  SendArpRequest(rec, dst);
  arpPending().queue(rec.linkName, std::move(frame));
  return 0;
}

int SendArpRequest(ConnectionRecord& rec, const Ip4& target) {
  if (!isFrameKind(rec.kind)) return -1;
  if (rec.state != kStateOpen) return -2;
  FrameLink* link = frameLinkOf(rec.linkName);
  if (!link) return -3;
  auto f = BuildArpRequest(rec.mac, rec.ip, target);
  return link->sendFrame(f) == 0 ? 0 : -4;
}

int SendDatagram(const std::string& linkName, const dgram_addr_t& addr, const dgram_ports_t& ports,
                 std::span<const std::uint8_t> payload) {
  NetSystem& s = sys();
  if (!s.started.load()) return -1;
  std::lock_guard<std::recursive_mutex> g(s.connLock);
  ConnectionRecord* rec = FindConnection(linkName);
  if (!rec) return -2;
  if (isFrameKind(rec->kind)) {
    if (payload.size() > 0xFFFF - kTunnelHeaderSize) return -4;
    std::vector<std::uint8_t> frame;
    try {
      frame = BuildTunnelFrame(rec->mac, addr, ports, payload);
    } catch (const std::bad_alloc&) {
      return -3;
    }
    return SendIpFrame(*rec, std::move(frame)) == 0 ? 0 : -4;
  }
  if (Link* l = linkOf(rec->linkName)) return l->sendDatagram(addr, ports, payload);
  if (rec->kind == kLinkDialup) return -5;
  if (rec->kind == kLinkCom) return -6;
  return -4;
}

int SendDatagramToMac(const std::string& linkName, const Mac& dst, const dgram_addr_t& addr,
                      const dgram_ports_t& ports, std::span<const std::uint8_t> payload) {
  NetSystem& s = sys();
  if (!s.started.load()) return -1;
  std::lock_guard<std::recursive_mutex> g(s.connLock);
  ConnectionRecord* rec = FindConnection(linkName);
  if (!rec) return -2;
  FrameLink* link = frameLinkOf(rec->linkName);
  if (!isFrameKind(rec->kind) || rec->state != kStateOpen || !link) return -3;
  if (payload.size() > 0xFFFF - kTunnelHeaderSize) return -5;
  std::vector<std::uint8_t> frame;
  try {
    frame = BuildTunnelFrame(rec->mac, addr, ports, payload);
  } catch (const std::bad_alloc&) {
    return -4;
  }
  std::memcpy(frame.data(), dst.data(), 6);
  return link->sendFrame(frame) == 0 ? 0 : -5;
}

int SendEchoRequest(const std::string& linkName, const Ip4& target, const std::array<std::uint8_t, 4>& marker) {
  NetSystem& s = sys();
  if (!s.started.load()) return -1;
  std::lock_guard<std::recursive_mutex> g(s.connLock);
  ConnectionRecord* rec = FindConnection(linkName);
  if (!rec) return -2;
  std::vector<std::uint8_t> frame;
  try {
    frame = BuildEchoRequest(rec->mac, rec->ip, target, marker);
  } catch (const std::bad_alloc&) {
    return -5;
  }
  return SendIpFrame(*rec, std::move(frame));
}

}  // namespace net
