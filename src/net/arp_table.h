// The shared ARP table of the frame links and the frames waiting for an ARP answer.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "net/ConnectionRecord.h"
#include "net/maintenance_clock.h"

namespace net {

constexpr std::size_t kArpTableSize = 1000;
constexpr std::uint16_t kArpLife = 54464;      // ticks of 10 ms after the last answer
constexpr std::uint16_t kArpReask = 18000;
constexpr std::uint16_t kArpPendingTries = 50;
constexpr std::uint16_t kArpPendingCountdown = 10;
constexpr std::uint16_t kGatewayArpPeriod = 1000;

struct arp_entry_t {
  std::uint8_t used = 0;
  Ip4 ip{};
  Mac mac{};
  Mac adapterMac{};
  std::uint16_t life = 0;
  std::uint16_t reask = 0;
  std::uint32_t asks = 0;
  std::uint32_t answers = 0;
};

struct arp_pending_t {
  std::string linkName;
  std::vector<std::uint8_t> frame;
  std::uint16_t triesLeft = kArpPendingTries;
  std::uint16_t countdown = kArpPendingCountdown;
};

// The table (1000 entries, free entries zeroed and possibly between used ones) under its own lock.
// The *Locked members expect the caller to hold lock().
class ArpTable {
 public:
  std::recursive_mutex& lock() { return m_lock; }

  // An ARP reply: refresh the entry of the sender IP or add one (ignored when full).
  void update(const Ip4& senderIp, const Mac& senderMac, const Mac& adapterMac);
  std::optional<Mac> lookup(const Ip4& ip);
  std::optional<Mac> lookupLocked(const Ip4& ip) const;
  // One maintenance tick of aging. `ask` sends the re-ask on the link with that MAC: true when such a link was
  // found and the request went out.
  void tickLocked(const std::function<bool(const Mac& adapterMac, const Ip4& ip)>& ask);
  // The maintenance tick of the table: with the maintenance clock running, the idle ticks up to the clock's tick
  // first and the tick itself only when it has not run yet; without it, one tickLocked.
  void maintenanceStepLocked(const std::function<bool(const Mac& adapterMac, const Ip4& ip)>& ask);
  // Lowers the countdowns by the idle ticks up to clock tick `tick` (never past an entry's action; nothing
  // when the clock does not run). Writers call it before they change an entry.
  void catchUpLocked(std::uint64_t tick);
  // The ticks from now to the first tick in which an entry acts (removal or re-ask); kNoDueTick when none.
  std::uint64_t ticksToActionLocked() const;
  // The clock tick at which the table next acts (read without the lock by the maintenance thread).
  DueTick& due() { return m_due; }
  // The clock tick at which the entry of `ip` was added, if there is one.
  std::optional<std::uint64_t> addedTickLocked(const Ip4& ip) const;
  void clear();
  // The asks and answers of every used entry become 0 (the ARP table window's "Сбросить статистику").
  void resetCountersLocked();

  std::uint16_t count() const { return m_count; }
  const std::array<arp_entry_t, kArpTableSize>& entries() const { return m_entries; }

 private:
  std::recursive_mutex m_lock;
  void ageIdleLocked(std::uint64_t ticks);
  void setDueLocked();

  std::array<arp_entry_t, kArpTableSize> m_entries{};
  std::array<std::uint64_t, kArpTableSize> m_addedTick{};
  std::uint16_t m_count = 0;
  std::uint64_t m_applied = 0;  // the clock tick up to which the countdowns are current
  DueTick m_due{kNoDueTick};
};

ArpTable& arpTable();

// Frames waiting for ARP, in arrival order, under their own lock.
class ArpPendingList {
 public:
  std::mutex& lock() { return m_lock; }
  void queue(const std::string& linkName, std::vector<std::uint8_t> frame);
  std::deque<arp_pending_t>& itemsLocked() { return m_items; }
  std::size_t size();
  void clear();
  // The maintenance tick of the list (lock held): `serve` runs once a clock tick (every call without the clock).
  template <typename Serve>
  void maintenanceStepLocked(Serve serve);
  // The clock tick at which the list is next served: the next tick while frames wait.
  DueTick& due() { return m_due; }

 private:
  std::mutex m_lock;
  std::deque<arp_pending_t> m_items;
  std::uint64_t m_applied = 0;  // the clock tick of the last serve (or of the queue becoming non-empty)
  DueTick m_due{kNoDueTick};
};

template <typename Serve>
void ArpPendingList::maintenanceStepLocked(Serve serve) {
  if (!MaintenanceClockRunning()) {
    serve();
    return;
  }
  const std::uint64_t now = MaintenanceNow();
  if (m_applied >= now) return;
  m_applied = now;
  if (!m_items.empty()) serve();
  SetDueTick(m_due, m_items.empty() ? kNoDueTick : now + 1);
}

ArpPendingList& arpPending();

int ArpLookup(const Ip4& ip, Mac& out);
// Tries the ARP lock (5 attempts 10 ms apart); false when not started or not taken.
bool TryLockArpTable();
void UnlockArpTable();

}  // namespace net
