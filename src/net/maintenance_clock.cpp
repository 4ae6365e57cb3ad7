// The transport maintenance thread's clock and its wait.
#include "net/maintenance_clock.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace net {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kTick = std::chrono::milliseconds(10);

struct MaintenanceClock {
  std::atomic<bool> running{false};
  std::atomic<Clock::rep> epoch{0};  // steady-clock count at the start
  std::atomic<std::uint64_t> fakeBase{0};
  std::atomic<MaintenanceTickSource> source{nullptr};
  std::atomic<std::uint64_t> wakes{0};

  std::mutex m;
  std::condition_variable cv;
  std::uint64_t sleepUntil = 0;  // under m: the tick the sleeping thread wakes at (0: awake)
  bool kicked = false;           // under m
};

MaintenanceClock& clk() {
  static MaintenanceClock c;
  return c;
}

std::uint64_t rawNow() {
  MaintenanceClock& c = clk();
  if (MaintenanceTickSource s = c.source.load()) return s();
  const auto since = Clock::now().time_since_epoch() - Clock::duration(c.epoch.load());
  return since.count() <= 0 ? 0 : static_cast<std::uint64_t>(since / kTick);
}

void wakeIfBefore(std::uint64_t tick) {
  MaintenanceClock& c = clk();
  std::lock_guard<std::mutex> g(c.m);
  if (c.sleepUntil != 0 && tick < c.sleepUntil) {
    c.kicked = true;
    c.cv.notify_one();
  }
}

}  // namespace

bool MaintenanceClockRunning() { return clk().running.load(); }

std::uint64_t MaintenanceNow() {
  MaintenanceClock& c = clk();
  if (!c.running.load()) return 0;
  if (c.source.load()) return rawNow() - c.fakeBase.load();
  return rawNow();
}

void StartMaintenanceClock() {
  MaintenanceClock& c = clk();
  c.epoch.store(Clock::now().time_since_epoch().count());
  c.fakeBase.store(0);
  if (MaintenanceTickSource s = c.source.load()) c.fakeBase.store(s());
  {
    std::lock_guard<std::mutex> g(c.m);
    c.sleepUntil = 0;
    c.kicked = false;
  }
  c.running.store(true);
}

void StopMaintenanceClock() { clk().running.store(false); }

void LowerDueTick(DueTick& slot, std::uint64_t tick) {
  std::uint64_t old = slot.load();
  while (tick < old && !slot.compare_exchange_weak(old, tick)) {
  }
  if (tick < old) wakeIfBefore(tick);
}

void SetDueTick(DueTick& slot, std::uint64_t tick) {
  if (tick < slot.exchange(tick)) wakeIfBefore(tick);
}

void WaitMaintenance(std::uint64_t (*readDue)(), std::uint64_t lastStep) {
  MaintenanceClock& c = clk();
  std::unique_lock<std::mutex> l(c.m);
  if (!c.kicked) {
    // Something due at or before the last step's tick is retried at the next tick (a lock was busy); something
    // due since then runs at once.
    const std::uint64_t until = std::max(readDue(), lastStep + 1);
    c.sleepUntil = until;
    if (MaintenanceNow() >= until) {
      // Due already: no wait.
    } else if (c.source.load()) {
      // A test's clock: look at it every 10 ms of real time.
      while (!c.kicked && MaintenanceNow() < until) c.cv.wait_for(l, kTick);
    } else {
      const Clock::time_point epoch{Clock::duration(c.epoch.load())};
      const auto at = until >= static_cast<std::uint64_t>(Clock::duration::max() / kTick / 2)
                          ? Clock::time_point::max()
                          : epoch + kTick * static_cast<Clock::rep>(until);
      if (at == Clock::time_point::max())
        c.cv.wait(l, [&c] { return c.kicked; });
      else
        c.cv.wait_until(l, at, [&c] { return c.kicked; });
    }
  }
  c.kicked = false;
  c.sleepUntil = 0;
}

void KickMaintenance() {
  MaintenanceClock& c = clk();
  std::lock_guard<std::mutex> g(c.m);
  c.kicked = true;
  c.cv.notify_one();
}

std::uint64_t MaintenanceWakeCount() { return clk().wakes.load(); }
void CountMaintenanceWake() { clk().wakes.fetch_add(1); }

MaintenanceTickSource SetMaintenanceTickSource(MaintenanceTickSource source) { return clk().source.exchange(source); }

}  // namespace net
