// Host discovery: hellos, ASKs and answers on port 5457, probe answers, and the aging of both host tables.
#include "net/host_discovery.h"

#include <cstdio>
#include <map>
#include <mutex>

#include "common/ByteReader.h"
#include "net/host_seams.h"
#include "net/host_tables.h"
#include "net/maintenance_clock.h"

namespace net {

namespace {

// Keeps the tables of local and remote hosts current from received datagrams and a periodic tick.
// Hellos add or refresh local hosts, echo replies with the probe marker add remote ones, and
// answers to an ASK renew a host's life and internal address. The tick ages both tables, sends new
// ASKs to unpinned hosts, removes expired entries and drives the hellos of each open frame link. A
// table is changed only under its own lock, and received data first brings it up to the
// maintenance clock. The tick takes the connection lock before a table lock.
constexpr Ip4 kBroadcast = {255, 255, 255, 255};
constexpr Ip4 kDiscoveryInnerSource = {1, 1, 1, 1};

std::string fmtHost(const char* what, const Ip4& ip, const Ip4& addr) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%s: %d.%d.%d.%d (%d.%d.%d.%d)", what, ip[0], ip[1], ip[2], ip[3], addr[0], addr[1],
                addr[2], addr[3]);
  return buf;
}

std::string fmtHostCounts(const char* what, const Ip4& ip, const Ip4& addr, std::uint32_t asks,
                          std::uint32_t answers) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "%s: %d.%d.%d.%d (%d.%d.%d.%d) ASK %u ANSWER %u", what, ip[0], ip[1], ip[2], ip[3],
                addr[0], addr[1], addr[2], addr[3], asks, answers);
  return buf;
}

std::string fmtChanged(const char* what, const Ip4& ip, const Ip4& oldA, const Ip4& newA, std::uint32_t asks,
                       std::uint32_t answers) {
  char buf[200];
  std::snprintf(buf, sizeof buf, "%s: %d.%d.%d.%d (%d.%d.%d.%d\\%d.%d.%d.%d) ASK %u ANSWER %u", what, ip[0], ip[1],
                ip[2], ip[3], oldA[0], oldA[1], oldA[2], oldA[3], newA[0], newA[1], newA[2], newA[3], asks, answers);
  return buf;
}

dgram_ports_t discoveryPorts() {
  dgram_ports_t p;
  p.outerDst = p.outerSrc = p.innerDst = p.innerSrc = kTunnelPort;
  return p;
}

// The link of that name (connection lock held by the caller).
bool findLink(HostTransport& tr, std::string_view name, LinkInfo& out) {
  const std::size_t n = tr.linkCount();
  for (std::size_t i = 0; i < n; ++i) {
    if (tr.linkAt(i, out) && out.name == name) return true;
  }
  return false;
}

// Releases the connection lock on early returns too. HostDiscoveryTick holds one guard while the
// senders it reaches create another on the same thread, so the transport's lock must allow
// re-entry.
class ConnectionGuard {
 public:
  explicit ConnectionGuard(HostTransport& tr) : m_tr(tr) { m_tr.lockConnections(); }
  ~ConnectionGuard() { m_tr.unlockConnections(); }
  ConnectionGuard(const ConnectionGuard&) = delete;
  ConnectionGuard& operator=(const ConnectionGuard&) = delete;

 private:
  HostTransport& m_tr;
};

// The three id fields stay 0, and OnDiscoveryDatagram ignores a hello whose id1 is 0, so programs
// using this code do not list each other as hosts. Lookup and send share one hold of the
// connection lock.
void sendHello(const std::string& linkName, std::uint8_t code) {
  HostTransport& tr = hostTransport();
  ConnectionGuard g(tr);
  LinkInfo link;
  if (!findLink(tr, linkName, link)) return;
  HostHello h;
  h.code = code;
  h.mac = link.mac;
  h.ip = link.ip;
  h.internal = kDiscoveryInnerSource;
  h.gateway = link.gateway;
  h.mask = link.mask;
  const auto payload = EncodeHello(h);
  dgram_addr_t a;
  a.outerDst = kBroadcast;
  a.outerSrc = link.ip;
  a.innerDst = kBroadcast;
  a.innerSrc = kDiscoveryInnerSource;
  tr.sendDatagram(linkName, a, discoveryPorts(), payload);
}

// Ticks counted per link name since its last periodic hello. The lock covers only the map and is
// released before a send: the tick takes it with the connection lock held, so sending under it
// would take the two locks in opposite orders.
struct HelloCounters {
  std::mutex lock;
  std::map<std::string, std::uint16_t, std::less<>> ticks;
};
HelloCounters& helloCounters() {
  static HelloCounters c;
  return c;
}

// Looks for the sender among the remote hosts and turns to the local ones only when no remote
// entry matched. Pinned entries are passed over. If the remote lock cannot be had, neither table
// sees the answer. The caller must have checked that at least 5 bytes are there.
void onAnswer(const rx_packet_t& d) {
  const Ip4 fresh = {d.data[1], d.data[2], d.data[3], d.data[4]};
  const Ip4& from = d.outerSrc;
  {
    std::lock_guard<std::mutex> g(hostTestLock());
    HostTestState& s = hostTestState();
    if (s.askTestRunning && s.target == from) {
      // The counter stops at its maximum instead of wrapping to 0.
      if (s.askReceived != UINT32_MAX) ++s.askReceived;
      s.lastAnswerInternal = fresh;
    }
  }
  HostTables& t = hostTables();
  HostTransport& tr = hostTransport();
  if (!TryLockRemoteHosts()) return;
  // Elapsed ticks must be taken off the old life before it is renewed below; later they would
  // shorten the new one.
  CatchUpRemoteHostsLocked(MaintenanceNow());
  bool matched = false;
  for (auto& h : t.remote) {
    if (!h.used || h.pinned || h.ip != from) continue;
    matched = true;
    if (h.internal != fresh)
      tr.log(fmtChanged("Remote host internal ip changed", h.ip, h.internal, fresh, h.askCount, h.answerCount + 1));
    // An address with a zero byte is no usable prefix for a remote gateway: keep the one we have.
    if (fresh[0] && fresh[1] && fresh[2] && fresh[3] && h.internal != fresh) {
      h.internal = fresh;
      ++t.remoteVersion;
    }
    // An answer renews the host even when its address was not taken over, and puts the next ASK a
    // full period off.
    h.life = kHostLife;
    h.askTimer = kHostAskPeriod;
    ++h.answerCount;
    NoteRemoteHostLocked(h);
    break;
  }
  UnlockRemoteHosts();
  if (matched) return;
  if (!TryLockLocalHosts()) return;
  CatchUpLocalHostsLocked(MaintenanceNow());
  for (auto& h : t.local) {
    if (!h.used || h.pinned || h.ip != from) continue;
    if (h.learnedInternal != fresh) {
      // Logged before the assignment because the line shows the old address too; the count is one
      // ahead since this answer is added only below.
      tr.log(fmtChanged("Local host internal ip changed", h.ip, h.learnedInternal, fresh, h.askCount,
                        h.answerCount + 1));
      h.learnedInternal = fresh;
      ++t.localVersion;
    }
    h.life = kHostLife;
    h.askTimer = kHostAskPeriod;
    ++h.answerCount;
    NoteLocalHostLocked(h);
    break;
  }
  UnlockLocalHosts();
}

// One aging pass over a table; returns after the first removal.
template <typename Host, typename AddrOf>
void ageTable(std::array<Host, kMaxHosts>& hosts, std::uint16_t& count, std::uint64_t& version, const char* deleted,
              AddrOf addrOf) {
  HostTransport& tr = hostTransport();
  // `count` used entries lie somewhere in the table: the walk ends at the last of them.
  std::size_t left = count;
  for (auto& h : hosts) {
    if (left == 0) return;
    if (!h.used) continue;
    --left;
    if (!h.pinned) {
      // A life of 0 would wrap in the decrement below, so such an entry is left as it is.
      if (h.life == 0) continue;
      if (--h.life == 0) {
        tr.log(fmtHostCounts(deleted, h.ip, addrOf(h), h.askCount, h.answerCount));
        h = Host{};
        if (count) --count;
        ++version;
        // Entries behind the removed one are not aged in this pass.
        return;
      }
      // The timer is tested before it is lowered, so ASKs without an answer go out kHostAskPeriod
      // + 1 passes apart: one pass sends and reloads, kHostAskPeriod passes count down to 0, and
      // the next one sends.
      if (h.askTimer == 0) {
        h.askTimer = kHostAskPeriod;
        // Takes the connection lock while the table lock is held. The tick's caller must therefore
        // hold the connection lock already, or the two would be taken in reverse order.
        SendHostAsk(h.linkName, h.ip);
        ++h.askCount;
      } else {
        --h.askTimer;
      }
    } else {
      // A pinned entry has this countdown in place of a life and sends no ASK. A countdown of 1
      // ends in this pass, and one that is already 0 is removed as well.
      if (h.pinnedCountdown) --h.pinnedCountdown;
      if (h.pinnedCountdown == 0) {
        h = Host{};
        if (count) --count;
        ++version;
        return;
      }
    }
  }
}

// Before an aging pass with the table's lock held: true when the pass is to run. Without the maintenance clock
// every call is a pass; with it, the idle ticks before the clock's tick come first in bulk, and the pass runs
// for the next tick that has not run yet, once.
bool clockedStep(std::uint64_t& applied, void (*catchUpTo)(std::uint64_t)) {
  if (!MaintenanceClockRunning()) return true;
  const std::uint64_t now = MaintenanceNow();
  // At tick 0 nothing is due, and now - 1 below would wrap to the largest value.
  if (now == 0) return false;
  catchUpTo(now - 1);
  // A second call within the same tick finds applied equal to now and does nothing. With applied
  // at 49 and now at 50, the pass counts as tick 50.
  if (applied >= now) return false;
  ++applied;
  return true;
}

}  // namespace

// Byte layout: code at 0, the ids at 1, 3 and 5 with the low byte first, MAC at 7, then ip,
// internal, gateway and mask at 13, 17, 21 and 25, which ends at 29. DecodeHello reads in the same
// order, so both must change together.
std::array<std::uint8_t, kHelloSize> EncodeHello(const HostHello& h) {
  std::array<std::uint8_t, kHelloSize> b{};
  b[0] = h.code;
  common::storeU16Le(&b[1], h.id1);
  common::storeU16Le(&b[3], h.id2);
  common::storeU16Le(&b[5], h.id3);
  std::copy(h.mac.begin(), h.mac.end(), b.begin() + 7);
  std::copy(h.ip.begin(), h.ip.end(), b.begin() + 13);
  std::copy(h.internal.begin(), h.internal.end(), b.begin() + 17);
  std::copy(h.gateway.begin(), h.gateway.end(), b.begin() + 21);
  std::copy(h.mask.begin(), h.mask.end(), b.begin() + 25);
  return b;
}

bool DecodeHello(std::span<const std::uint8_t> payload, HostHello& out) {
  // This check lets the reads below be dereferenced without tests of their own. Bytes after the
  // 29th are ignored, and out stays untouched on failure.
  if (payload.size() < kHelloSize) return false;
  common::ByteReader r(payload);
  HostHello h;
  h.code = *r.readU8();
  h.id1 = *r.readU16Le();
  h.id2 = *r.readU16Le();
  h.id3 = *r.readU16Le();
  r.readInto(h.mac.data(), 6);
  r.readInto(h.ip.data(), 4);
  r.readInto(h.internal.data(), 4);
  r.readInto(h.gateway.data(), 4);
  r.readInto(h.mask.data(), 4);
  out = h;
  return true;
}

void SendHelloOpen(const std::string& linkName) {
  {
    // The periodic hellos of the link count from its opening.
    std::lock_guard<std::mutex> g(helloCounters().lock);
    helloCounters().ticks.erase(linkName);
  }
  sendHello(linkName, kHelloOpenCode);
}

void SendHelloPeriodic(const std::string& linkName) { sendHello(linkName, kHelloPeriodicCode); }

void SendHostAsk(const std::string& linkName, const Ip4& ip) {
  HostTransport& tr = hostTransport();
  ConnectionGuard g(tr);
  LinkInfo link;
  if (!findLink(tr, linkName, link)) return;
  const std::uint8_t payload[1] = {kAskCode};
  dgram_addr_t a;
  a.outerDst = ip;
  a.outerSrc = link.ip;
  // The inner destination is broadcast because the host's internal address is what the ASK is to
  // find out.
  a.innerDst = kBroadcast;
  a.innerSrc = kDiscoveryInnerSource;
  tr.sendDatagram(linkName, a, discoveryPorts(), payload);
}

void SendPing(const std::string& linkName, const Ip4& ip, const std::array<std::uint8_t, 4>& marker) {
  HostTransport& tr = hostTransport();
  ConnectionGuard g(tr);
  LinkInfo link;
  if (!findLink(tr, linkName, link)) return;
  // Links of other kinds get no echo, and the caller is not told.
  if (link.kind != kLinkEthernet && link.kind != kLinkSimulated) return;
  tr.sendEcho(linkName, ip, marker);
}

// Hosts are matched by MAC, so one that changed its IP or link updates its entry instead of
// filling a second slot. A match takes the announced data from entry but keeps the pinned state,
// learned address, timers and counts, which a hello does not carry.
bool AddLocalHost(const std::string& linkName, const local_host_t& entry) {
  if (!entry.used) return false;
  HostTables& t = hostTables();
  if (!TryLockLocalHosts()) return false;
  CatchUpLocalHostsLocked(MaintenanceNow());
  bool ok = true;
  local_host_t* found = nullptr;
  for (auto& h : t.local) {
    if (h.used && h.mac == entry.mac) {
      found = &h;
      break;
    }
  }
  if (found) {
    local_host_t next = entry;
    next.pinned = found->pinned;
    next.learnedInternal = found->learnedInternal;
    next.askTimer = found->askTimer;
    next.pinnedCountdown = found->pinnedCountdown;
    next.askCount = found->askCount;
    next.answerCount = found->answerCount;
    next.linkName = linkName;
    next.life = kHostLife;
    // Only a changed IP or link moves the version on a refresh, so repeated hellos from a steady
    // host leave it alone. The comparison must come before the entry is overwritten.
    if (next.ip != found->ip || next.linkName != found->linkName) ++t.localVersion;
    *found = std::move(next);
    NoteLocalHostLocked(*found);
  } else if (t.localCount >= kMaxHosts) {
    ok = false;  // a full table ignores new hosts
  } else {
    // Turns true only when a free slot has been filled.
    ok = false;
    for (auto& h : t.local) {
      if (h.used) continue;
      h = entry;
      h.linkName = linkName;
      h.life = kHostLife;
      ++t.localCount;
      ++t.localVersion;
      NoteLocalHostLocked(h);
      hostTransport().log(fmtHost("Local host added", h.ip, h.learnedInternal));
      ok = true;
      break;
    }
  }
  UnlockLocalHosts();
  return ok;
}

// Hosts are matched by IP. A known one only has its life renewed: link, internal address and
// version stay as they are, and this succeeds even when the table is full.
bool AddRemoteHost(const std::string& linkName, const remote_host_t& entry) {
  if (!entry.used) return false;
  HostTables& t = hostTables();
  if (!TryLockRemoteHosts()) return false;
  CatchUpRemoteHostsLocked(MaintenanceNow());
  bool ok = false;
  bool known = false;
  for (auto& h : t.remote) {
    if (h.used && h.ip == entry.ip) {
      h.life = kHostLife;
      NoteRemoteHostLocked(h);
      known = ok = true;
      break;
    }
  }
  if (!known && t.remoteCount < kMaxHosts) {
    for (auto& h : t.remote) {
      if (h.used) continue;
      h = entry;
      h.linkName = linkName;
      h.life = kHostLife;
      ++t.remoteCount;
      ++t.remoteVersion;
      NoteRemoteHostLocked(h);
      hostTransport().log(fmtHost("Remote host added", h.ip, h.internal));
      ok = true;
      break;
    }
  }
  UnlockRemoteHosts();
  return ok;
}

void OnDiscoveryDatagram(const rx_packet_t& d, const Mac& srcMac) {
  if (d.data.empty()) return;
  const std::uint8_t code = d.data[0];
  if (code == kHelloPeriodicCode) {
    HostHello h;
    // A type code of 0 marks a hello from a PC, which is not entered as a host.
    if (!DecodeHello(d.data, h) || h.id1 == 0) return;
    local_host_t e;
    e.used = 1;
    // The key is the source MAC handed in by the caller, not the one written in the hello.
    e.mac = srcMac;
    e.ip = h.ip;
    e.announcedInternal = h.internal;
    e.typeCode = h.id1;
    e.hwVersion = h.id2;
    e.swVersion = h.id3;
    e.gateway = h.gateway;
    e.mask = h.mask;
    AddLocalHost(d.linkName, e);
  } else if (code == kAnswerCode) {
    // The code byte and four address bytes, which onAnswer reads without a check of its own.
    if (d.data.size() < kAnswerMinSize) return;
    onAnswer(d);
  }
}

// The 4 data bytes tell which kind of echo request is being answered; replies with other data are
// ignored. A probe reply yields only the IP, and the internal address follows with a later answer
// to an ASK.
void OnEchoReply(const std::string& linkName, const Ip4& src, const std::array<std::uint8_t, 4>& data) {
  if (data == kProbeMarker) {
    remote_host_t e;
    e.used = 1;
    e.ip = src;
    e.life = kHostLife;
    AddRemoteHost(linkName, e);
  } else if (data == kHostTestMarker) {
    HostTestCountEcho(src);
  }
}

void LocalHostsTick() {
  HostTables& t = hostTables();
  // A busy table is skipped, not waited for. With the maintenance clock running the tick is not
  // lost, since localApplied has not moved and a later call still finds it open.
  if (!t.localLock.try_lock()) return;
  if (clockedStep(t.localApplied, CatchUpLocalHostsLocked)) {
    ageTable(t.local, t.localCount, t.localVersion, "Local host deleted",
             [](const local_host_t& h) { return h.learnedInternal; });
    if (MaintenanceClockRunning()) SetLocalHostsDueLocked();
  }
  t.localLock.unlock();
}

void RemoteHostsTick() {
  HostTables& t = hostTables();
  if (!TryLockRemoteHosts()) return;
  if (clockedStep(t.remoteApplied, CatchUpRemoteHostsLocked)) {
    ageTable(t.remote, t.remoteCount, t.remoteVersion, "Remote host deleted",
             [](const remote_host_t& h) { return h.internal; });
    // Set after the pass and still under the lock, because the pass may have removed a host or
    // changed its timers.
    if (MaintenanceClockRunning()) SetRemoteHostsDueLocked();
  }
  UnlockRemoteHosts();
}

void PeriodicHelloTick(const std::string& linkName) {
  bool due = false;
  {
    std::lock_guard<std::mutex> g(helloCounters().lock);
    auto it = helloCounters().ticks.find(linkName);
    if (it == helloCounters().ticks.end()) it = helloCounters().ticks.emplace(linkName, 0).first;
    // A new link starts at 0, so its first periodic hello goes out on the 2000th call, and then on
    // each 2000th after that.
    if (++it->second >= kHelloPeriodTicks) {
      it->second = 0;
      due = true;
    }
  }
  if (due) SendHelloPeriodic(linkName);
}

void ResetHelloCounters() {
  std::lock_guard<std::mutex> g(helloCounters().lock);
  helloCounters().ticks.clear();
}

void HostDiscoveryTick() {
  HostTransport& tr = hostTransport();
  ConnectionGuard g(tr);
  LocalHostsTick();
  // The names are copied first, so no hello is sent while the links are still being walked.
  std::vector<std::string> open;
  const std::size_t n = tr.linkCount();
  for (std::size_t i = 0; i < n; ++i) {
    LinkInfo l;
    if (tr.linkAt(i, l) && (l.kind == kLinkEthernet || l.kind == kLinkSimulated) && l.state == kStateOpen)
      open.emplace_back(l.name);
  }
  for (const auto& name : open) PeriodicHelloTick(name);
  RemoteHostsTick();
}

}  // namespace net
