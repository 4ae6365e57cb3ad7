// ARP table aging and answers; the list of frames waiting for ARP.
#include "net/arp_table.h"

#include <algorithm>
#include <cstdio>

#include "net/net_system.h"
#include "net/netlog.h"

namespace net {

namespace {

// snprintf cuts the text to the buffer, so an overlong `what` shortens the line and cannot overrun
// it.
std::string arpLine(const char* what, const arp_entry_t& e, bool withCounts) {
  char buf[160];
  if (withCounts) {
    std::snprintf(buf, sizeof buf, "%s: MAC %02X:%02X:%02X:%02X:%02X:%02X IP %d.%d.%d.%d ASK %u ANSWER %u", what,
                  e.mac[0], e.mac[1], e.mac[2], e.mac[3], e.mac[4], e.mac[5], e.ip[0], e.ip[1], e.ip[2], e.ip[3],
                  e.asks, e.answers);
  } else {
    std::snprintf(buf, sizeof buf, "%s: MAC %02X:%02X:%02X:%02X:%02X:%02X IP %d.%d.%d.%d", what, e.mac[0], e.mac[1],
                  e.mac[2], e.mac[3], e.mac[4], e.mac[5], e.ip[0], e.ip[1], e.ip[2], e.ip[3]);
  }
  return buf;
}

}  // namespace

void ArpTable::update(const Ip4& senderIp, const Mac& senderMac, const Mac& adapterMac) {
  std::string line;
  {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    std::size_t left = m_count;
    // The idle ticks are applied before an entry changes: the timers set below count from
    // m_applied, so time that passed before this reply must not be taken off them later.
    catchUpLocked(MaintenanceNow());
    for (auto& e : m_entries) {
      if (left == 0) break;
      if (!e.used) continue;
      --left;
      if (e.ip == senderIp) {
        e.mac = senderMac;
        e.adapterMac = adapterMac;
        e.reask = kArpReask;
        e.life = kArpLife;
        ++e.answers;
        LowerDueTick(m_due, m_applied + kArpReask);  // a re-ask that could not go out counts again
        return;
      }
    }
    // First free place among the used ones, else the place at the count.
    std::size_t place = kArpTableSize;
    // m_count is the number of used entries, so if the places below it are all used, the place at
    // m_count is free. With places 0 and 2 used the count is 2, and the walk finds place 1.
    for (std::size_t i = 0; i < m_count && i < kArpTableSize; ++i) {
      if (!m_entries[i].used) { place = i; break; }
    }
    if (place == kArpTableSize) {
      if (m_count >= kArpTableSize) return;
      place = m_count;
    }
    arp_entry_t& e = m_entries[place];
    e = arp_entry_t{};
    e.used = 1;
    e.ip = senderIp;
    e.mac = senderMac;
    e.adapterMac = adapterMac;
    e.reask = kArpReask;
    e.life = kArpLife;
    e.asks = 1;
    e.answers = 1;
    m_addedTick[place] = MaintenanceNow();
    ++m_count;
    LowerDueTick(m_due, m_applied + kArpReask);
    // The text is built while the lock still guards the entry and is written to the log after the
    // block has released it.
    line = arpLine("ARP record added", e, false);
  }
  NetLogWrite(line);
}

std::optional<Mac> ArpTable::lookup(const Ip4& ip) {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  return lookupLocked(ip);
}

std::optional<Mac> ArpTable::lookupLocked(const Ip4& ip) const {
  // `left` counts the used entries still to be met, so the walk can step over free places and
  // still stop at the last used one.
  std::size_t left = m_count;
  for (const auto& e : m_entries) {
    if (left == 0) break;
    if (!e.used) continue;
    --left;
    if (e.ip == ip) return e.mac;
  }
  return std::nullopt;
}

void ArpTable::tickLocked(const std::function<bool(const Mac& adapterMac, const Ip4& ip)>& ask) {
  // `m_count` used entries lie somewhere in the table (free places between them): every walk ends at the last.
  std::size_t left = m_count;
  for (auto& e : m_entries) {
    if (left == 0) break;
    if (!e.used) continue;
    --left;
    if (e.life != 0) {
      // The log line is made before the entry is zeroed because it prints the ask and answer
      // counts.
      if (--e.life == 0) {
        NetLogWrite(arpLine("ARP record deleted", e, true));
        e = arp_entry_t{};
        if (m_count) --m_count;
        break;  // at most one removal per tick
      }
    }
    if (e.reask != 0) {
      // Asked again by the first link with the entry's adapter MAC; with none, the timer stays at 0.
      if (--e.reask == 0 && ask && ask(e.adapterMac, e.ip)) {
        e.reask = kArpReask;
        ++e.asks;
      }
    }
  }
}

void ArpTable::maintenanceStepLocked(const std::function<bool(const Mac& adapterMac, const Ip4& ip)>& ask) {
  if (!MaintenanceClockRunning()) {
    tickLocked(ask);
    return;
  }
  const std::uint64_t now = MaintenanceNow();
  // Tick 0 would make the unsigned `now - 1` below wrap around.
  if (now == 0) return;
  catchUpLocked(now - 1);
  if (m_applied >= now) return;
  tickLocked(ask);
  // Advanced by one and not set to `now`: the catch-up can stop short in front of an entry's
  // action, and this call has run just one tick since.
  ++m_applied;
  setDueLocked();
}

std::uint64_t ArpTable::ticksToActionLocked() const {
  // An entry acts in the tick its life or its re-ask timer reaches 0 (a timer at 0 stays there).
  std::uint64_t first = kNoDueTick;
  std::size_t left = m_count;
  for (const auto& e : m_entries) {
    if (left == 0) break;
    if (!e.used) continue;
    --left;
    if (e.life != 0) first = std::min<std::uint64_t>(first, e.life);
    if (e.reask != 0) first = std::min<std::uint64_t>(first, e.reask);
  }
  return first;
}

// `ticks` must be smaller than ticksToActionLocked(). A timer lowered to 0 here would be skipped
// by tickLocked as already stopped, so its removal or re-ask would not happen, and a larger value
// would wrap the 16-bit field.
void ArpTable::ageIdleLocked(std::uint64_t ticks) {
  std::size_t left = m_count;
  for (auto& e : m_entries) {
    if (left == 0) break;
    if (!e.used) continue;
    --left;
    if (e.life != 0) e.life = static_cast<std::uint16_t>(e.life - ticks);
    if (e.reask != 0) e.reask = static_cast<std::uint16_t>(e.reask - ticks);
  }
}

void ArpTable::setDueLocked() {
  SetDueTick(m_due, DueAfter(m_applied, ticksToActionLocked()));
}

void ArpTable::catchUpLocked(std::uint64_t tick) {
  const std::uint64_t ticks = IdleTicksTo(m_applied, tick, m_due, [this] { setDueLocked(); });
  if (ticks == 0) return;
  ageIdleLocked(ticks);
  m_applied += ticks;
}

std::optional<std::uint64_t> ArpTable::addedTickLocked(const Ip4& ip) const {
  std::size_t left = m_count;
  for (std::size_t i = 0; i < kArpTableSize && left != 0; ++i) {
    const arp_entry_t& e = m_entries[i];
    if (!e.used) continue;
    --left;
    // m_addedTick runs parallel to m_entries and keeps old values when an entry is removed, so a
    // tick counts only together with a used entry at the same index.
    if (e.ip == ip) return m_addedTick[i];
  }
  return std::nullopt;
}

void ArpTable::clear() {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  m_entries.fill(arp_entry_t{});
  m_count = 0;
  // Aging restarts at the present tick, so entries added later are not charged for the time before
  // the clear.
  m_applied = MaintenanceNow();
  SetDueTick(m_due, kNoDueTick);
}

ArpTable& arpTable() {
  static ArpTable t;
  return t;
}

void ArpPendingList::queue(const std::string& linkName, std::vector<std::uint8_t> frame) {
  std::lock_guard<std::mutex> g(m_lock);
  arp_pending_t p;
  p.linkName = linkName;
  p.frame = std::move(frame);
  // The first serve comes at the next tick, as for a frame queued between two ticks.
  if (m_items.empty()) m_applied = MaintenanceNow();
  m_items.push_back(std::move(p));
  LowerDueTick(m_due, m_applied + 1);
}

std::size_t ArpPendingList::size() {
  std::lock_guard<std::mutex> g(m_lock);
  return m_items.size();
}

void ArpPendingList::clear() {
  // Declared before the guard, so it is destroyed after the unlock and the frames are freed
  // without holding the list's lock.
  std::deque<arp_pending_t> old;
  std::lock_guard<std::mutex> g(m_lock);
  old.swap(m_items);
  SetDueTick(m_due, kNoDueTick);
}

ArpPendingList& arpPending() {
  static ArpPendingList l;
  return l;
}

// `out` keeps its value when the address is not in the table.
int ArpLookup(const Ip4& ip, Mac& out) {
  auto m = arpTable().lookup(ip);
  if (!m) return -1;
  out = *m;
  return 0;
}

// After true the same thread must call UnlockArpTable once; after false it must not.
bool TryLockArpTable() {
  if (!IsNetStarted()) return false;
  return TryLockFiveTimes(arpTable().lock());
}

void UnlockArpTable() { arpTable().lock().unlock(); }

void ArpTable::resetCountersLocked() {
  std::size_t n = 0;
  for (auto& e : m_entries) {
    if (n >= m_count) break;
    if (!e.used) continue;
    ++n;
    e.asks = e.answers = 0;
  }
}

}  // namespace net
