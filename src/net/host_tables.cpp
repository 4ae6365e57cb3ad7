// Local and remote host tables: storage, locks, clearing, the reply-source rewrite and pinning.
#include "net/host_tables.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace net {

namespace {

// Five attempts with four sleeps between them, so a busy lock costs at least 40 ms before false.
// True leaves the mutex locked and the caller must unlock it.
template <typename M>
bool tryFive(M& m) {
  for (int i = 0; i < 5; ++i) {
    if (m.try_lock()) return true;
    if (i < 4) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

bool carriesPrefix(const Ip4& internal, const Ip4& node) {
  return internal[0] == node[0] && internal[1] == node[1] && internal[2] == node[2];
}

// Pins a host entry: the node's first three bytes become the prefix of its internal address, unless it is
// pinned already or carries them. True when it was pinned now.
template <typename Host>
bool pinHost(Host& h, Ip4& internal, const Ip4& node) {
  // An existing pin keeps its countdown: further replies from the device do not prolong it.
  if (h.pinned || carriesPrefix(internal, node)) return false;
  internal[0] = node[0];
  internal[1] = node[1];
  internal[2] = node[2];
  h.pinned = 1;
  h.pinnedCountdown = kHostPinnedTicks;
  return true;
}

// The first- and second-byte rule of the reply-source rewrite.
void rewriteWith(const Ip4& internal, Ip4& innerSrc) {
  if (innerSrc[0] == 1 && internal[0] > 1) innerSrc[0] = internal[0];
  if (innerSrc[1] == 1 && internal[1] > 1) innerSrc[1] = internal[1];
}

// The ticks from now to the first tick in which the entry acts (removal or ASK); kNoDueTick when never. An
// entry whose life is 0 and is not pinned does not age.
template <typename Host>
std::uint64_t ticksToAction(const Host& h) {
  // A countdown of 0 acts in the next tick, hence 1: a distance of 0 would name a tick the table
  // has already taken.
  if (h.pinned) return h.pinnedCountdown == 0 ? 1 : h.pinnedCountdown;
  if (h.life == 0) return kNoDueTick;
  // The ASK goes out in the tick after the timer has reached 0: life 12000 and timer 2500 give
  // 2501. The sum is made in 64 bits so that a timer of 65535 does not wrap to 0.
  return std::min<std::uint64_t>(h.life, std::uint64_t{h.askTimer} + 1);
}

// Free entries may lie between used ones, so `left` counts the used entries still to be met and
// ends the scan after the last. A count that is too low would hide entries from the due tick.
template <typename Host>
std::uint64_t tableTicksToAction(const std::array<Host, kMaxHosts>& hosts, std::uint16_t count) {
  std::uint64_t first = kNoDueTick;
  std::size_t left = count;
  for (const auto& h : hosts) {
    if (left == 0) break;
    if (!h.used) continue;
    --left;
    first = std::min(first, ticksToAction(h));
  }
  return first;
}

// The countdowns must be current up to `applied`, because the distance found in them is added to
// that tick.
template <typename Host>
void setDue(const std::array<Host, kMaxHosts>& hosts, std::uint16_t count, std::uint64_t applied, DueTick& due) {
  SetDueTick(due, DueAfter(applied, tableTicksToAction(hosts, count)));
}

// What `ticks` single aging passes do when no entry acts in them.
template <typename Host>
void catchUp(std::array<Host, kMaxHosts>& hosts, std::uint16_t count, std::uint64_t& applied, DueTick& due,
             std::uint64_t tick) {
  // With applied 100, clock tick 160 and an exact due tick of 150 this gives 49: the table stops
  // at 149 and tick 150 is left for the real pass that acts.
  const std::uint64_t ticks = IdleTicksTo(applied, tick, due, [&] { setDue(hosts, count, applied, due); });
  if (ticks == 0) return;
  std::size_t left = count;
  for (auto& h : hosts) {
    if (left == 0) break;
    if (!h.used) continue;
    --left;
    if (h.pinned) {
      // Cannot wrap while the due tick is not later than the true one: `ticks` then stays below
      // the distance to the action, so a pinned countdown or a life keeps at least 1 and the ASK
      // timer at least 0.
      h.pinnedCountdown = static_cast<std::uint16_t>(h.pinnedCountdown - ticks);
    } else if (h.life != 0) {
      h.life = static_cast<std::uint16_t>(h.life - ticks);
      h.askTimer = static_cast<std::uint16_t>(h.askTimer - ticks);
    }
  }
  // Advances by the ticks taken, not to `tick`, as the table may have stopped just before an
  // action.
  applied += ticks;
}

// Only ever lowers the due tick. When an entry's action moved later the old tick stays, too early
// but harmless: catchUp works out the exact one when the clock gets there. An entry that never
// acts is skipped, since adding kNoDueTick to applied 100 would wrap to 99.
template <typename Host>
void note(const Host& h, std::uint64_t applied, DueTick& due) {
  const std::uint64_t first = ticksToAction(h);
  if (first != kNoDueTick) LowerDueTick(due, applied + first);
}

}  // namespace

void CatchUpLocalHostsLocked(std::uint64_t tick) {
  HostTables& t = hostTables();
  catchUp(t.local, t.localCount, t.localApplied, t.localDue, tick);
}

void CatchUpRemoteHostsLocked(std::uint64_t tick) {
  HostTables& t = hostTables();
  catchUp(t.remote, t.remoteCount, t.remoteApplied, t.remoteDue, tick);
}

void NoteLocalHostLocked(const local_host_t& h) { note(h, hostTables().localApplied, hostTables().localDue); }
void NoteRemoteHostLocked(const remote_host_t& h) { note(h, hostTables().remoteApplied, hostTables().remoteDue); }

void SetLocalHostsDueLocked() {
  HostTables& t = hostTables();
  setDue(t.local, t.localCount, t.localApplied, t.localDue);
}

void SetRemoteHostsDueLocked() {
  HostTables& t = hostTables();
  setDue(t.remote, t.remoteCount, t.remoteApplied, t.remoteDue);
}

HostTables& hostTables() {
  static HostTables tables;
  return tables;
}

void LockLocalHosts() { hostTables().localLock.lock(); }
bool TryLockLocalHosts() { return tryFive(hostTables().localLock); }
void UnlockLocalHosts() { hostTables().localLock.unlock(); }
void LockRemoteHosts() { hostTables().remoteLock.lock(); }
bool TryLockRemoteHosts() { return tryFive(hostTables().remoteLock); }
void UnlockRemoteHosts() { hostTables().remoteLock.unlock(); }

void ClearLocalHosts() {
  HostTables& t = hostTables();
  std::lock_guard<std::recursive_mutex> g(t.localLock);
  for (auto& h : t.local) h = local_host_t{};
  t.localCount = 0;
  ++t.localVersion;
  // The empty table starts at the current tick (0 without the clock), so hosts added later are not
  // aged by ticks from before the clear.
  t.localApplied = MaintenanceNow();
  SetDueTick(t.localDue, kNoDueTick);
}

void ClearRemoteHosts() {
  HostTables& t = hostTables();
  std::lock_guard<std::recursive_mutex> g(t.remoteLock);
  for (auto& h : t.remote) h = remote_host_t{};
  t.remoteCount = 0;
  ++t.remoteVersion;
  t.remoteApplied = MaintenanceNow();
  SetDueTick(t.remoteDue, kNoDueTick);
}

// True means the reply may go on, also when no host in either table matched and the source is
// unchanged. The remote lock is released before the local one is tried.
bool RewriteReplySource(const Ip4& outerSrc, Ip4& innerSrc) {
  HostTables& t = hostTables();
  bool matched = false;
  if (!TryLockRemoteHosts()) return false;
  // Must come before the life is renewed: otherwise idle ticks from before this reply, say 300,
  // would later be taken off the new life and leave 11700.
  CatchUpRemoteHostsLocked(MaintenanceNow());
  // No break, as each matching host gets its life back. A byte rewritten by one host is no longer
  // 1, so later matches leave it alone.
  for (auto& h : t.remote) {
    if (!h.used || h.ip != outerSrc) continue;
    rewriteWith(h.internal, innerSrc);
    h.life = kHostLife;
    NoteRemoteHostLocked(h);
    matched = true;
  }
  UnlockRemoteHosts();
  if (matched) return true;
  if (!TryLockLocalHosts()) return false;
  CatchUpLocalHostsLocked(MaintenanceNow());
  for (auto& h : t.local) {
    if (!h.used || h.ip != outerSrc) continue;
    // The local table rewrites with the learned address, not with the one announced in the hello.
    rewriteWith(h.learnedInternal, innerSrc);
    h.life = kHostLife;
    NoteLocalHostLocked(h);
  }
  UnlockLocalHosts();
  return true;
}

HostPin PinHostsForDevice(const Ip4& ip, std::uint16_t typeCode, const Ip4& node) {
  HostTables& t = hostTables();
  // A local host with the device's IP decides alone: the remote table is not looked at then. The entry whose
  // type code is checked is the entry that is pinned.
  {
    std::lock_guard<std::recursive_mutex> g(t.localLock);
    for (auto& h : t.local) {
      if (!h.used || h.ip != ip) continue;
      // Returns before the catch-up because no entry is changed on this path.
      if (h.typeCode != typeCode) return HostPin::LocalOtherType;
      CatchUpLocalHostsLocked(MaintenanceNow());
      // The version rises only for a new pin, so repeated replies from a pinned device do not make
      // the send path rebuild its view.
      if (pinHost(h, h.learnedInternal, node)) {
        ++t.localVersion;
        NoteLocalHostLocked(h);
      }
      return HostPin::Local;
    }
  }
  std::lock_guard<std::recursive_mutex> g(t.remoteLock);
  for (auto& h : t.remote) {
    if (!h.used || h.ip != ip) continue;
    CatchUpRemoteHostsLocked(MaintenanceNow());
    if (pinHost(h, h.internal, node)) {
      ++t.remoteVersion;
      NoteRemoteHostLocked(h);
    }
    return HostPin::Remote;
  }
  return HostPin::None;
}

// The entry is copied out under the lock, so the caller may use it afterwards. Its countdowns are
// as of the last catch-up, since none is done here, and `out` is left untouched when false is
// returned.
bool FindLocalHostByIp(const Ip4& ip, local_host_t* out) {
  HostTables& t = hostTables();
  if (!TryLockLocalHosts()) return false;
  bool found = false;
  for (const auto& h : t.local) {
    if (h.used && h.ip == ip) {
      if (out) *out = h;
      found = true;
      break;
    }
  }
  UnlockLocalHosts();
  return found;
}

bool FindRemoteHostByIp(const Ip4& ip, remote_host_t* out) {
  HostTables& t = hostTables();
  if (!TryLockRemoteHosts()) return false;
  bool found = false;
  for (const auto& h : t.remote) {
    if (h.used && h.ip == ip) {
      if (out) *out = h;
      found = true;
      break;
    }
  }
  UnlockRemoteHosts();
  return found;
}

HostTestState& hostTestState() {
  static HostTestState state;
  return state;
}

std::mutex& hostTestLock() {
  static std::mutex m;
  return m;
}

void HostTestCountEcho(const Ip4& src) {
  std::lock_guard<std::mutex> g(hostTestLock());
  HostTestState& s = hostTestState();
  // Running flag, target and counter are looked at under one hold of the lock, so a reply is
  // counted against the target of the test in progress.
  if (s.echoTestRunning && s.target == src && s.echoReceived != UINT32_MAX) ++s.echoReceived;
}

}  // namespace net
