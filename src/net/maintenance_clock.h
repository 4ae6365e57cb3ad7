// The transport maintenance thread's clock and wake-up: ticks of 10 ms since the thread started, the tick at
// which each table next has something to do, and the wait of the thread until the first of them.
//
// Every table the maintenance tick ages (the ARP table, the frames waiting for ARP, the two host tables, the
// links' hello and gateway countdowns) keeps the tick up to which its countdowns are current. While the thread
// sleeps nothing ages; whoever next takes the table's lock (the thread, or a writer before it changes an entry)
// first lowers the countdowns by the ticks that passed, as that many single ticks would have done: never past the
// tick where an entry's countdown reaches its action, which the thread then runs as a real tick. Without the
// thread (driven mode) the clock does not run and every tick is a real one.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace net {

constexpr std::uint64_t kNoDueTick = UINT64_MAX;

// The tick at which a table next has something to do (kNoDueTick: nothing). Never later than the true tick:
// writers only lower it; the table's owner sets it exactly while holding the table's lock.
using DueTick = std::atomic<std::uint64_t>;

// True while the maintenance thread runs (between NetStart with threads and NetStop).
bool MaintenanceClockRunning();
// Whole ticks since the clock started; 0 when it does not run.
std::uint64_t MaintenanceNow();
void StartMaintenanceClock();
void StopMaintenanceClock();

// Lowers `slot` to `tick` when that is earlier and wakes the thread when it sleeps past it.
void LowerDueTick(DueTick& slot, std::uint64_t tick);
// Sets `slot` exactly (the table's lock held); wakes the thread when that is earlier than its wake-up.
void SetDueTick(DueTick& slot, std::uint64_t tick);

// The due tick of a table at tick `applied` whose first action is `ticksToAction` ticks away.
inline std::uint64_t DueAfter(std::uint64_t applied, std::uint64_t ticksToAction) {
  return ticksToAction == kNoDueTick ? kNoDueTick : applied + ticksToAction;
}

// The idle ticks a table at tick `applied` takes in bulk to reach clock tick `tick`: all of them while its due
// tick lies beyond, else (`findDue` first sets the due tick exactly: it may have been early) up to the tick
// before its action. 0 when the clock does not run.
template <typename FindDue>
std::uint64_t IdleTicksTo(std::uint64_t applied, std::uint64_t tick, DueTick& due, FindDue findDue) {
  if (!MaintenanceClockRunning() || tick <= applied) return 0;
  std::uint64_t ticks = tick - applied;
  if (tick >= due.load()) {
    findDue();
    const std::uint64_t d = due.load();
    if (d != kNoDueTick) ticks = std::min(ticks, d - 1 - applied);
  }
  return ticks;
}

// The thread's wait: until the clock reaches the tick `readDue` gives (at least the tick after `lastStep`, the
// clock's tick when the thread last ran a step), a lowered due tick or a kick. `readDue` is called under the
// wait's own lock, so that no lowering is missed.
void WaitMaintenance(std::uint64_t (*readDue)(), std::uint64_t lastStep);
// Wakes the thread at once (stop).
void KickMaintenance();

// How many times the thread woke and ran a step (seam for tests and measurements).
std::uint64_t MaintenanceWakeCount();
void CountMaintenanceWake();

// Test seam: the clock reads this instead of the steady clock (null: the steady clock). Set it while the clock
// does not run. The thread then polls its wait in steps of at most 10 ms of real time.
using MaintenanceTickSource = std::uint64_t (*)();
// Returns the source it replaces.
MaintenanceTickSource SetMaintenanceTickSource(MaintenanceTickSource source);

}  // namespace net
