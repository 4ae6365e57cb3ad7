// Receive queues A to D: unbounded FIFOs that keep records only while subscribed.
#include "net/rx_queues.h"

#include <utility>
#include <vector>

#include "net/host_tables.h"
#include "net/net_system.h"

namespace net {

void RxQueue::push(RxPacketPtr p) {
  if (!p) return;
  RxPacketPtr drop;
  {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_subscribers == 0) {
      drop = std::move(p);  // freed after the lock is left
    } else {
      m_items.push_back(std::move(p));
    }
  }
  // A null `drop` means the record was stored; a refused record wakes nobody.
  if (!drop) m_pushed.notify_all();
}

// `ready` runs under the queue lock, so it must not call back into this queue. A change in `ready`
// alone wakes no waiter; a push or a stop request does. The record is not reserved: another
// consumer may take it first, so a later pop can still return null.
bool RxQueue::waitForRecord(std::stop_token stop, bool (*ready)()) {
  std::unique_lock<std::mutex> g(m_lock);
  return m_pushed.wait(g, stop, [&] { return !m_items.empty() && (!ready || ready()); });
}

RxPacketPtr RxQueue::pop() {
  std::lock_guard<std::mutex> g(m_lock);
  if (m_items.empty()) return nullptr;
  RxPacketPtr p = std::move(m_items.front());
  m_items.pop_front();
  return p;
}

void RxQueue::clear() {
  // Declared before the guard and so destroyed after it: the records are freed once the lock is
  // released.
  std::deque<RxPacketPtr> old;
  std::lock_guard<std::mutex> g(m_lock);
  old.swap(m_items);
}

void RxQueue::subscribe() {
  std::lock_guard<std::mutex> g(m_lock);
  // Stops at 65535, since wrapping to 0 would make push discard records.
  if (m_subscribers < 0xFFFF) ++m_subscribers;
}

void RxQueue::unsubscribe() {
  std::deque<RxPacketPtr> old;
  std::lock_guard<std::mutex> g(m_lock);
  if (m_subscribers > 0) --m_subscribers;
  // With two subscribers the first to leave keeps the backlog and the second empties it. An extra
  // call at 0 leaves the count at 0.
  if (m_subscribers == 0) old.swap(m_items);
}

// Drops the subscriptions too, so later pushes are discarded until someone subscribes again.
void RxQueue::reset() {
  std::deque<RxPacketPtr> old;
  std::lock_guard<std::mutex> g(m_lock);
  old.swap(m_items);
  m_subscribers = 0;
}

std::uint16_t RxQueue::subscribers() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_subscribers;
}

std::size_t RxQueue::size() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_items.size();
}

RxQueue& QueueA() { static RxQueue q; return q; }
RxQueue& QueueB() { static RxQueue q; return q; }
RxQueue& QueueC() { static RxQueue q; return q; }
RxQueue& QueueD() { static RxQueue q; return q; }

namespace {
// Null means either an empty queue or a stopped net; in the stopped case queued records stay where
// they are.
RxPacketPtr popIfStarted(RxQueue& q) {
  if (!IsNetStarted()) return nullptr;
  return q.pop();
}
}  // namespace

void PushDeviceReply(RxPacketPtr p) { QueueA().push(std::move(p)); }
RxPacketPtr PopDeviceReply() { return popIfStarted(QueueA()); }
// Waits on the same condition that PopDeviceReply checks, so a record queued while the net is
// stopped does not end the wait.
bool WaitDeviceReply(std::stop_token stop) { return QueueA().waitForRecord(std::move(stop), IsNetStarted); }
void ClearDeviceReplies() { QueueA().clear(); }
// The remote host table is emptied after the queue lock is left (the queue locks are innermost).
void SubscribeDeviceReplies() {
  QueueA().subscribe();
  ClearRemoteHosts();
}
void UnsubscribeDeviceReplies() {
  QueueA().unsubscribe();
  ClearRemoteHosts();
}

void PushNodeReply(RxPacketPtr p) { QueueB().push(std::move(p)); }
RxPacketPtr PopNodeReply() { return popIfStarted(QueueB()); }
void ClearNodeReplies() { QueueB().clear(); }
void SubscribeNodeReplies() { QueueB().subscribe(); }
void UnsubscribeNodeReplies() { QueueB().unsubscribe(); }

void PushQueueC(RxPacketPtr p) { QueueC().push(std::move(p)); }
RxPacketPtr PopQueueC() { return popIfStarted(QueueC()); }
void ClearQueueC() { QueueC().clear(); }
void SubscribeQueueC() { QueueC().subscribe(); }
void UnsubscribeQueueC() { QueueC().unsubscribe(); }

namespace {
struct QueueDListeners {
  // Held while the callbacks run, so a callback must not add or remove listeners or push to queue
  // D.
  std::mutex lock;
  std::vector<std::pair<const void*, std::function<void()>>> list;
};
QueueDListeners& queueDListeners() {
  static QueueDListeners l;
  return l;
}
}  // namespace

void AddQueueDListener(const void* owner, std::function<void()> pushed) {
  QueueDListeners& l = queueDListeners();
  std::lock_guard<std::mutex> g(l.lock);
  l.list.emplace_back(owner, std::move(pushed));
}

// Erases every entry of the owner, which serves only as a key. Because PushQueueD holds this lock
// through its callbacks, none of the owner's callbacks is still running or can start from the list
// after return.
void RemoveQueueDListener(const void* owner) {
  QueueDListeners& l = queueDListeners();
  std::lock_guard<std::mutex> g(l.lock);
  std::erase_if(l.list, [owner](const auto& e) { return e.first == owner; });
}

void PushQueueD(RxPacketPtr p) {
  // Queued before the callbacks, so a listener that looks at the queue can find the record.
  // Listeners are called even if the queue discarded it for want of a subscriber.
  QueueD().push(std::move(p));
  QueueDListeners& l = queueDListeners();
  std::lock_guard<std::mutex> g(l.lock);
  for (const auto& [owner, pushed] : l.list)
    if (pushed) pushed();
}
RxPacketPtr PopQueueD() { return popIfStarted(QueueD()); }
// A snapshot only: another thread may empty the queue before the caller pops.
bool QueueDPending() { return IsNetStarted() && QueueD().size() > 0; }
void ClearQueueD() { QueueD().clear(); }
void SubscribeQueueD() { QueueD().subscribe(); }
void UnsubscribeQueueD() { QueueD().unsubscribe(); }

}  // namespace net
