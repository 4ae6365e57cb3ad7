/*
 * Collects work from any thread in one locked queue and runs it in order of arrival, a batch at a
 * time, from the event loop of the application object's thread.
 */
#include "platform/main_thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <deque>
#include <mutex>
#include <utility>

namespace platform {

namespace {

struct Pending {
  std::mutex lock;
  std::deque<std::function<void()>> items;
};

Pending& pending() {
  static Pending p;
  return p;
}

void drain() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard<std::mutex> g(pending().lock);
    batch.swap(pending().items);
  }
  // Runs outside the lock, so work may itself post; that item finds the queue empty and schedules
  // another drain.
  for (auto& work : batch) work();
}

}  // namespace

void postToMainThread(std::function<void()> work) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) {
    work();
    return;
  }
  bool first;
  {
    std::lock_guard<std::mutex> g(pending().lock);
    first = pending().items.empty();
    pending().items.push_back(std::move(work));
  }
  // One wake-up per batch; the posted call carries nothing of the caller's.
  if (first) QMetaObject::invokeMethod(app, [] { drain(); }, Qt::QueuedConnection);
}

}  // namespace platform
