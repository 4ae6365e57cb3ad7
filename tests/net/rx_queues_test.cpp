// Receive queues: subscription rules, order, ownership, and queue A emptying the remote host table.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stop_token>
#include <thread>

#include "net/host_tables.h"
#include "net/net_system.h"
#include "net/rx_queues.h"
#include "support/wait_until.h"

using namespace net;

namespace {

RxPacketPtr packet(std::uint8_t tag, std::size_t len = 1) {
  RxPacketPtr p = MakeRxPacket();
  p->linkName = "eth0";
  p->data.assign(len, tag);
  p->innerSrcPort = tag;
  return p;
}

TEST(RxQueue, KeepsRecordsOnlyWhileSubscribed) {
  RxQueue q;
  q.push(packet(1));
  EXPECT_EQ(q.size(), 0u) << "no subscriber: freed at once";
  EXPECT_EQ(q.pop(), nullptr);

  q.subscribe();
  q.subscribe();
  for (std::uint8_t t : {1, 2, 3}) q.push(packet(t));
  q.unsubscribe();
  EXPECT_EQ(q.size(), 3u) << "one subscriber left";
  for (std::uint8_t t : {1, 2, 3}) {
    RxPacketPtr p = q.pop();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->innerSrcPort, t) << "first in, first out";
  }
  q.push(packet(4));
  q.unsubscribe();
  EXPECT_EQ(q.subscribers(), 0);
  EXPECT_EQ(q.size(), 0u) << "the last unsubscribe empties the queue";
  q.unsubscribe();
  EXPECT_EQ(q.subscribers(), 0) << "never below zero";

  q.subscribe();
  q.push(packet(5, 0));
  RxPacketPtr empty = q.pop();
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->length(), 0);
  FreeRxPacket(std::move(empty));
  FreeRxPacket(nullptr);
}

TEST(RxQueues, QueueASubscriptionEmptiesTheRemoteHostTable) {
  ConnectionTable t;
  NetStartOptions o;
  o.runThreads = false;
  o.bindTunnelSocket = false;
  ASSERT_EQ(NetStart(t, o), 0);
  auto addHost = [] {
    HostTables& h = hostTables();
    std::lock_guard<std::recursive_mutex> g(h.remoteLock);
    h.remote[0].used = 1;
    h.remote[0].ip = {10, 0, 0, 9};
    h.remoteCount = 1;
  };
  auto count = [] {
    HostTables& h = hostTables();
    std::lock_guard<std::recursive_mutex> g(h.remoteLock);
    return h.remoteCount;
  };
  addHost();
  SubscribeNodeReplies();
  EXPECT_EQ(count(), 1) << "queue B leaves the hosts alone";
  SubscribeDeviceReplies();
  EXPECT_EQ(count(), 0);
  addHost();
  UnsubscribeDeviceReplies();
  EXPECT_EQ(count(), 0);
  UnsubscribeNodeReplies();
  NetStop();
  EXPECT_EQ(PopDeviceReply(), nullptr);
}

// The wait for a record: a push wakes it, the stop wakes it, and a record it may not take yet does not end it.
TEST(RxQueueWait, PushAndStopEndTheWait) {
  RxQueue q;
  q.subscribe();
  std::stop_source stop;
  bool got = false;
  std::thread waiter([&] { got = q.waitForRecord(stop.get_token()); });
  q.push(packet(7));
  waiter.join();
  EXPECT_TRUE(got);
  ASSERT_EQ(q.size(), 1u) << "the wait takes nothing";
  EXPECT_TRUE(q.waitForRecord(stop.get_token())) << "a record already there: at once";
  q.pop();

  got = true;
  std::thread stopped([&] { got = q.waitForRecord(stop.get_token()); });
  stop.request_stop();
  stopped.join();
  EXPECT_FALSE(got);

  // A record the gate holds back does not end the wait, nor does a push while the gate says no, and the gate is
  // asked again only on a push (no loop around it); the stop ends the wait.
  static std::atomic<int> gateLooks;
  gateLooks = 0;
  std::stop_source stop2;
  q.push(packet(8));
  std::thread gated([&] {
    got = q.waitForRecord(stop2.get_token(), [] {
      ++gateLooks;
      return false;
    });
  });
  ASSERT_TRUE(testsupport::waitUntil([] { return gateLooks.load() >= 1; }));
  q.push(packet(9));
  ASSERT_TRUE(testsupport::waitUntil([] { return gateLooks.load() >= 2; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_LE(gateLooks.load(), 3);
  stop2.request_stop();
  gated.join();
  EXPECT_FALSE(got);
  EXPECT_EQ(q.size(), 2u);
}

TEST(RxQueueWait, DeviceReplyWaitGoesOnlyWhileTheNetworkRuns) {
  std::stop_source stopped;
  stopped.request_stop();  // the wait then only says whether a record may be taken
  QueueA().reset();
  QueueA().subscribe();
  QueueA().push(packet(1));
  ASSERT_FALSE(IsNetStarted());
  EXPECT_FALSE(WaitDeviceReply(stopped.get_token())) << "PopDeviceReply gives nothing while stopped";
  EXPECT_EQ(PopDeviceReply(), nullptr);
  QueueA().reset();

  ConnectionTable t;
  NetStartOptions o;
  o.runThreads = false;
  o.bindTunnelSocket = false;
  ASSERT_EQ(NetStart(t, o), 0);
  SubscribeDeviceReplies();
  EXPECT_FALSE(WaitDeviceReply(stopped.get_token()));
  PushDeviceReply(packet(2));
  EXPECT_TRUE(WaitDeviceReply(stopped.get_token()));
  RxPacketPtr p = PopDeviceReply();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->innerSrcPort, 2);
  UnsubscribeDeviceReplies();
  NetStop();
}

}  // namespace
