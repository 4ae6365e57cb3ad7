/*
 * Keeps one process-wide wake callback behind a mutex. WakeEventsStep copies the shared pointer
 * under the lock and calls it after release, so the callback may itself replace the wake, and a
 * replaced one lives until its call returns.
 */
#include "app/alarms/events_wake.h"

#include <memory>
#include <mutex>
#include <utility>

namespace app {
namespace {

struct EventsWake {
  std::mutex lock;
  std::shared_ptr<const std::function<void()>> wake;
};

EventsWake& eventsWake() {
  static EventsWake w;
  return w;
}

}  // namespace

void SetEventsStepWake(std::function<void()> wake) {
  auto next = wake ? std::make_shared<const std::function<void()>>(std::move(wake)) : nullptr;
  std::lock_guard<std::mutex> g(eventsWake().lock);
  eventsWake().wake = std::move(next);
}

void WakeEventsStep() {
  std::shared_ptr<const std::function<void()>> wake;
  {
    std::lock_guard<std::mutex> g(eventsWake().lock);
    wake = eventsWake().wake;
  }
  if (wake) (*wake)();
}

}  // namespace app
