// The four receive queues (A device replies, B node-protocol replies, C port 5170, D port 5175).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "net/ConnectionRecord.h"

namespace net {

// One received datagram handed upward. Addresses are in wire order; ports are port numbers (host order,
// as read from the big-endian UDP headers). The inner source port is the sender's service port.
struct rx_packet_t {
  std::string linkName;              // the receiving link
  std::vector<std::uint8_t> data;    // the payload (empty for length 0)
  Ip4 outerDst{};
  Ip4 outerSrc{};
  Ip4 innerDst{};
  Ip4 innerSrc{};                    // sender's node address, after the internal-address rewrite
  std::uint16_t outerDstPort = 0;
  std::uint16_t outerSrcPort = 0;
  std::uint16_t innerDstPort = 0;
  std::uint16_t innerSrcPort = 0;

  std::uint16_t length() const { return static_cast<std::uint16_t>(data.size()); }
};

// Whoever pops a record owns it; dropping the pointer frees it.
using RxPacketPtr = std::unique_ptr<rx_packet_t>;

inline RxPacketPtr MakeRxPacket() { return std::make_unique<rx_packet_t>(); }
// Frees the record (a null record is ignored); kept for callers that free explicitly.
inline void FreeRxPacket(RxPacketPtr p) { p.reset(); }

// An unbounded FIFO that keeps records only while it has a subscriber.
class RxQueue {
 public:
  // Appends the record; without a subscriber it is freed at once.
  void push(RxPacketPtr p);
  // The oldest record, or null when empty.
  RxPacketPtr pop();
  // Blocks until the queue holds a record (and `ready`, when given, says it may be taken) or stop is requested;
  // true when a record is there. A push wakes it; `ready` is looked at again on each push.
  bool waitForRecord(std::stop_token stop, bool (*ready)() = nullptr);
  void clear();
  void subscribe();
  // Lowers the count unless it is 0; at 0 the queue is emptied.
  void unsubscribe();
  // Empties the queue and forgets the subscribers.
  void reset();
  std::uint16_t subscribers() const;
  std::size_t size() const;

 private:
  mutable std::mutex m_lock;
  std::condition_variable_any m_pushed;
  std::deque<RxPacketPtr> m_items;
  std::uint16_t m_subscribers = 0;
};

// Queue A: device replies (inner destination port 5121). Subscribing or unsubscribing empties the remote host
// table after the queue lock is left.
void PushDeviceReply(RxPacketPtr p);
RxPacketPtr PopDeviceReply();
// Blocks until PopDeviceReply has a record to give or stop is requested (the session's receive thread).
bool WaitDeviceReply(std::stop_token stop);
void ClearDeviceReplies();
void SubscribeDeviceReplies();
void UnsubscribeDeviceReplies();

// Queue B: node-protocol replies (inner destination port 5377).
void PushNodeReply(RxPacketPtr p);
RxPacketPtr PopNodeReply();
void ClearNodeReplies();
void SubscribeNodeReplies();
void UnsubscribeNodeReplies();

// Queue C: traffic from device port 5170, moved here from queue A by the session receive thread.
void PushQueueC(RxPacketPtr p);
RxPacketPtr PopQueueC();
void ClearQueueC();
void SubscribeQueueC();
void UnsubscribeQueueC();

// Queue D: traffic from device port 5175; it outlives NetStop until the next NetStart.
void PushQueueD(RxPacketPtr p);
RxPacketPtr PopQueueD();
void ClearQueueD();
void SubscribeQueueD();
void UnsubscribeQueueD();
// A record waits that PopQueueD would give.
bool QueueDPending();
// Called after every push to queue D, on the pushing thread (the receive thread), outside the queue lock; a
// listener only hands the news on (posts it to its own thread) and never waits. Removing a listener waits for
// a call of it in progress, so once removed it is never called again.
void AddQueueDListener(const void* owner, std::function<void()> pushed);
void RemoveQueueDListener(const void* owner);

// The queue objects themselves (for tests and the network system's start and stop).
RxQueue& QueueA();
RxQueue& QueueB();
RxQueue& QueueC();
RxQueue& QueueD();

}  // namespace net
