// The session receive thread's reply handling and OpenSession / CloseSession.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <future>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "app/session/session.h"
#include "net/rx_queues.h"
#include "common/cp1251.h"
#include "support/wait_until.h"

using app::DeviceTables;
using app::PacketRouter;
using app::SessionHooks;
using app::SessionModule;
using app::WindowRegistry;

namespace {

// Checks how SessionModule handles device replies and how it opens and closes a session. Some
// tests pass a made-up record straight to handleReply on the test's own thread; others call
// OpenSession and let the receive thread take records through the pop hook. The hooks write what
// the module does into the fixture's lists, which the tests then compare. While the receive thread
// runs, device data is read under tables.PollLock and queueA is used under qLock. CloseSession
// frees the device tables, so they must be allocated again before another session can handle
// replies.
struct FakeSinkSession : app::PacketSink {
  app::Addr4 address{};
  std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>> got;
  bool sinkShown() const override { return true; }
  app::Addr4 sinkAddress() const override { return address; }
  void sinkPut(std::uint16_t port, const app::Addr4&, std::uint16_t n, const std::uint8_t* d) override {
    // Copies the bytes so a test can compare them after the call has returned. An empty payload
    // gives an empty vector.
    got.emplace_back(port, std::vector<std::uint8_t>(d, d + n));
  }
};

struct Journalled {
  int device;  // index, 0 system
  // The state at the moment of the push, copied because the module may change it for one entry and
  // then put it back.
  std::uint8_t state;
  std::string text;
};

// Three devices whose last address byte is their index, all in state 6. Hooks and members are
// wired in SetUp, and no thread runs until a test calls OpenSession.
class Session : public ::testing::Test {
 protected:
  DeviceTables tables;
  WindowRegistry windows;
  PacketRouter router{windows};
  std::unique_ptr<SessionModule> session;

  // Guards queueA, which a test fills while the receive thread may be popping from it.
  std::mutex qLock;
  std::deque<net::RxPacketPtr> queueA;
  std::vector<net::RxPacketPtr> queueC, queueD;
  std::vector<Journalled> journal;
  std::vector<std::pair<int, std::vector<std::uint8_t>>> statusCalls, detailCalls;
  std::vector<std::string> calls;
  int netStartResult = 0;
  // Answer of the findByIp hook; 0 means that no device matches.
  int ipDevice = 0;
  std::vector<std::pair<int, int>> v5;

  void SetUp() override {
    tables.allocate(3);
    for (int i = 1; i <= 3; ++i) {
      tables.device(i)->net_address = {1, 1, 0, std::uint8_t(i)};
      tables.device(i)->state = 6;
      tables.device(i)->node_id = std::uint16_t(100 + i);
    }
    SessionHooks h;
    h.netStart = [this] { calls.push_back("NetStart"); return netStartResult; };
    h.netStop = [this] { calls.push_back("NetStop"); };
    h.requestOpenAll = [this] { calls.push_back("OpenAll"); };
    h.subscribe = [this] { calls.push_back("subscribe"); };
    h.unsubscribe = [this] { calls.push_back("unsubscribe"); };
    // The return type is spelled out because nullptr and a packet pointer are different types,
    // from which a lambda cannot deduce one. An empty queue yields null.
    h.pop = [this]() -> net::RxPacketPtr {
      std::lock_guard<std::mutex> g(qLock);
      if (queueA.empty()) return nullptr;
      auto p = std::move(queueA.front());
      queueA.pop_front();
      return p;
    };
    h.pushQueueC = [this](net::RxPacketPtr p) { queueC.push_back(std::move(p)); };
    h.pushQueueD = [this](net::RxPacketPtr p) { queueD.push_back(std::move(p)); };
    h.findByIp = [this](const net::rx_packet_t&) { return ipDevice; };
    h.statusUpdate = [this](int i, std::span<const std::uint8_t> p) {
      statusCalls.emplace_back(i, std::vector<std::uint8_t>(p.begin(), p.end()));
    };
    h.alarmDetailReply = [this](int i, std::span<const std::uint8_t> p) {
      detailCalls.emplace_back(i, std::vector<std::uint8_t>(p.begin(), p.end()));
    };
    h.journal = [this](const common::DeviceRecord* dev, std::string_view text) {
      // Entries without a device are the session's own messages; they get index 0 and state 8.
      int idx = dev ? tables.FindDeviceIndexByAddress(dev->net_address) : 0;
      journal.push_back({idx, dev ? dev->state : std::uint8_t(8), std::string(text)});
    };
    // A fixed time makes round trips exact: a request sent at 4998 has a round trip of 2.
    h.nowSeconds = [] { return 5000u; };
    // Packs both bytes into one number for comparison: 0x0A and 0x55 become 0x0A55.
    h.v5StatusReply = [this](int i, std::uint8_t b3, std::uint8_t b4) { v5.emplace_back(i, b3 * 256 + b4); };
    h.stopSoundThread = [this] { calls.push_back("stopSound"); };
    h.tablesFreed = [this] { calls.push_back("tablesFreed"); };
    session = std::make_unique<SessionModule>(tables, router, h);
  }
  // The session must go first: the queues and lists its hooks use are declared after it, so the
  // fixture's destructor would destroy them before the session.
  void TearDown() override { session.reset(); }

  static net::RxPacketPtr reply(app::Addr4 src, std::uint16_t port, std::vector<std::uint8_t> data) {
    auto p = net::MakeRxPacket();
    p->innerSrc = src;
    p->innerSrcPort = port;
    p->innerDstPort = 5121;
    p->data = std::move(data);
    return p;
  }
  // Builds the source address from the device number, so the reply is attributed to that device,
  // and handles it before returning. Needs no lock, as no receive thread runs in the tests that
  // use it.
  void handle(int device, std::uint16_t port, std::vector<std::uint8_t> data) {
    session->handleReply(reply({1, 1, 0, std::uint8_t(device)}, port, std::move(data)));
  }
  app::DevicePollNode& node(int i) { return *tables.pollNode(i); }
};

}  // namespace

TEST_F(Session, RecordLongerThanTheReplyBufferIsHandledCut) {
  // No capture path makes such a record, but the copy is bounded by the buffer whatever the record's source.
  std::vector<std::uint8_t> big(70000, 0x5A);
  big[0] = 0;
  big[1] = 0x12;
  big[2] = 0x34;
  handle(1, 0x2002, big);
  ASSERT_EQ(statusCalls.size(), 1u);
  // 70000 bytes are cut to 65535, the largest length a 16-bit size can hold; the configuration
  // word in bytes 1 and 2 survives.
  EXPECT_EQ(statusCalls[0].second.size(), 65535u);
  EXPECT_EQ(node(1).config_word, 0x1234);
}

TEST_F(Session, HelloReplySetsIdentityPhaseAndRestoresLink) {
  node(2).poll_phase = 1;
  node(2).wait_ticks = 7;
  node(2).awaiting_reply = 1;
  node(2).poll_flags = 1;
  node(2).requests_sent = 3;
  node(2).send_time = 4998;
  tables.device(2)->state = 5;
  // Three big-endian words: type 0x000E = 14, hardware version 0x0002, software version 0x0105.
  // The reply also ends the wait set up above and turns the lost state 5 into 4.
  handle(2, 0x2001, {0x00, 0x0E, 0x00, 0x02, 0x01, 0x05});
  const auto& d = *tables.device(2);
  EXPECT_EQ(d.type_code, 14);
  EXPECT_EQ(d.hw_version, 0x0002);
  EXPECT_EQ(d.sw_version, 0x0105);
  EXPECT_EQ(d.state, 4);
  EXPECT_EQ(node(2).poll_phase, 2);
  EXPECT_EQ(node(2).wait_ticks, 0u);
  EXPECT_EQ(node(2).awaiting_reply, 0);
  EXPECT_EQ(node(2).poll_flags & 1u, 0u);
  EXPECT_EQ(node(2).replies_received, 1u);
  EXPECT_EQ(node(2).receive_time, 5000u);
  EXPECT_EQ(node(2).last_rtt, 2u);
}

TEST_F(Session, ShortHelloAndStatusPayloadsAreReadOnlyAsFarAsReceived) {
  auto& d = *tables.device(1);
  d.hw_version = 0x1111;
  d.sw_version = 0x2222;
  // Byte 2 is only half of the hardware version, so that field must keep its old value rather than
  // take a partial one.
  handle(1, 0x2001, {0x00, 0x07, 0x00});  // type only; the rest is not in the reply
  EXPECT_EQ(d.type_code, 7);
  EXPECT_EQ(d.hw_version, 0x1111);
  EXPECT_EQ(d.sw_version, 0x2222);
  // An empty reply is accepted but changes no identity field.
  handle(1, 0x2001, {});
  EXPECT_EQ(d.type_code, 7);

  node(1).config_word = 0x1234;
  // The word needs bytes 1 and 2, so at least three bytes. With two, the stored 0x1234 stays, no
  // change is journalled, and the payload still goes on to status handling.
  handle(1, 0x2002, {0x40, 0x12});  // too short for the configuration word
  EXPECT_EQ(node(1).config_word, 0x1234);
  ASSERT_EQ(statusCalls.size(), 1u);
  EXPECT_EQ(statusCalls[0].second, (std::vector<std::uint8_t>{0x40, 0x12})) << "status handling sees the received bytes only";
  EXPECT_TRUE(journal.empty());
}

TEST_F(Session, ConfigurationChangeIsJournalledAsAWarningExceptTheFirstTime) {
  tables.device(1)->state = 1;
  handle(1, 0x2002, {0x00, 0x12, 0x34});
  EXPECT_TRUE(journal.empty()) << "the first status reply after start stores the word silently";
  EXPECT_EQ(node(1).config_word, 0x1234);
  handle(1, 0x2002, {0x00, 0x12, 0x35});
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0].device, 1);
  // State 2 is on the device only during the push, which is why the hook copies the state at that
  // moment.
  EXPECT_EQ(journal[0].state, 2);
  // The text holds the old and the new word in hexadecimal, in that order.
  EXPECT_EQ(journal[0].text, "Изменилась конфигурация устройства. 1234 : 1235");
  EXPECT_EQ(tables.device(1)->state, 1) << "the state is restored after the push";
  EXPECT_EQ(node(1).config_word, 0x1235);
  // The same word again is no change, so the journal does not grow.
  handle(1, 0x2002, {0x00, 0x12, 0x35});
  EXPECT_EQ(journal.size(), 1u);
  // The state rule runs on the received payload, after a lost link has been turned into "restored".
  tables.device(1)->state = 5;
  handle(1, 0x2002, {0x00, 0x12, 0x35});
  EXPECT_EQ(statusCalls.size(), 4u);
  // A status reply, like a hello, turns the lost state 5 into 4.
  EXPECT_EQ(tables.device(1)->state, 4);
}

TEST_F(Session, UnknownSourceIsDroppedAndIpLookupAttributesTheReply) {
  FakeSinkSession channel;
  windows.add("TYW_wndMain", &channel);
  session->handleReply(reply({9, 9, 9, 9}, 0x2001, {0, 5}));
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(tables.device(i)->type_code, 0);
  // TYW_wndMain receives port 0x2C04 whatever the payload, so an empty list proves that the record
  // was dropped before routing.
  session->handleReply(reply({9, 9, 9, 9}, 0x2C04, {4}));
  EXPECT_TRUE(channel.got.empty()) << "nothing is routed for an unknown source";

  ipDevice = 3;
  // The same unknown address now counts as device 3, because the IP lookup is asked when the
  // address matches no device.
  session->handleReply(reply({9, 9, 9, 9}, 0x2001, {0, 5}));
  EXPECT_EQ(tables.device(3)->type_code, 5);
}

TEST_F(Session, DispatcherPortsAreHandedToQueuesCAndD) {
  FakeSinkSession e1;
  e1.address = {1, 1, 0, 1};
  windows.add("TLYS62_Form", &e1);
  handle(1, 5170, {1, 2});
  handle(1, 5175, {3});
  // 0x1433 is 5171, between the two dispatcher ports: the board editor gets it, but neither queue
  // does. Hence three deliveries against one record in each queue.
  handle(1, 0x1433, {4});
  ASSERT_EQ(queueC.size(), 1u);
  ASSERT_EQ(queueD.size(), 1u);
  EXPECT_EQ(queueC[0]->data, (std::vector<std::uint8_t>{1, 2}));
  EXPECT_EQ(queueD[0]->innerSrcPort, 5175);
  EXPECT_EQ(e1.got.size(), 3u) << "the shown board editor also gets them";
}

TEST_F(Session, BoardStatusDetailReplyAndV5Update) {
  FakeSinkSession yh;
  // The address of device 2, since board status goes only to a window that is set to the replying
  // device.
  yh.address = {1, 1, 0, 2};
  windows.add("Tfrm_YH_25", &yh);
  handle(2, 0x2003, {0xAA});
  ASSERT_EQ(yh.got.size(), 1u);
  EXPECT_EQ(yh.got[0].first, 0x2003);

  handle(3, 0x2701, {1, 2, 3});
  ASSERT_EQ(detailCalls.size(), 1u);
  EXPECT_EQ(detailCalls[0].first, 3);

  // For type 12 a status reply also reports bytes 3 and 4 through v5StatusReply, so it needs at
  // least five bytes.
  tables.device(3)->type_code = 12;
  handle(3, 0x2002, {0, 0, 1, 0x0A, 0x55});
  EXPECT_EQ(v5, (std::vector<std::pair<int, int>>{{3, 0x0A55}}));
  handle(3, 0x2002, {0, 0, 1, 0x0A});  // no byte 4: no update
  EXPECT_EQ(v5.size(), 1u);
}

TEST_F(Session, OpenAndCloseJournalTheirStepsAndJoinTheThread) {
  EXPECT_EQ(session->OpenSession(), 0u);
  EXPECT_TRUE(session->isOpen());
  // The queue is subscribed only after the network has started, and the request to open all comes
  // last.
  EXPECT_EQ(calls, (std::vector<std::string>{"NetStart", "subscribe", "OpenAll"}));
  // The thread handles what arrives in queue A.
  {
    std::lock_guard<std::mutex> g(qLock);
    queueA.push_back(reply({1, 1, 0, 1}, 0x2001, {0, 9}));
  }
  // The receive thread writes type_code, so the test reads it under the same lock.
  auto typeCode = [&] {
    std::lock_guard<std::mutex> g(tables.PollLock);
    return tables.device(1)->type_code;
  };
  // Waits at most 500 × 10 ms = 5 s and stops as soon as the type has arrived.
  for (int i = 0; i < 500 && typeCode() != 9; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(typeCode(), 9);

  calls.clear();
  session->CloseSession();
  EXPECT_FALSE(session->isOpen());
  // New records are shut off first, and the tables are freed last, after the other users have been
  // stopped.
  EXPECT_EQ(calls, (std::vector<std::string>{"unsubscribe", "stopSound", "NetStop", "tablesFreed"}));
  std::vector<std::string> texts;
  for (auto& j : journal) texts.push_back(j.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"Производится открытие сеанса", "Сеанс открыт",
                                             "Производится завершение сеанса", "Сеанс завершен"}));
  for (auto& j : journal) EXPECT_EQ(j.state, 8);
  EXPECT_FALSE(tables.hasTable());
  EXPECT_EQ(tables.DeviceCount, 0);
}

TEST_F(Session, FailedNetStartLeavesTheSessionClosedAndSilent) {
  netStartResult = -3;
  // The negative result comes back as its unsigned 32-bit value, 0xFFFFFFFD; 0 would mean success.
  EXPECT_EQ(session->OpenSession(), std::uint32_t(-3));
  EXPECT_FALSE(session->isOpen());
  // Even the entry announcing the opening is missing, so it is written only once the network has
  // started.
  EXPECT_TRUE(journal.empty());
  calls.clear();
  session->CloseSession();  // no session: only the tables are freed
  EXPECT_EQ(calls, (std::vector<std::string>{"tablesFreed"}));
  EXPECT_TRUE(journal.empty());
  EXPECT_FALSE(tables.hasTable());
}

TEST_F(Session, RecordsWithoutDevicesAreFreed) {
  tables.clear();
  {
    std::lock_guard<std::mutex> g(qLock);
    queueA.push_back(reply({1, 1, 0, 1}, 5170, {1}));
  }
  // Port 5170 would normally go on to queue C. Without a device table the pass still takes the
  // record out of queue A, so such records do not pile up there.
  EXPECT_FALSE(session->receivePass());
  EXPECT_TRUE(queueA.empty());
  EXPECT_TRUE(queueC.empty());
}

// The receive thread over a real queue and its wait: idle it does not pass, a record wakes it, the stop wakes it.
class SessionThread : public Session {
 protected:
  net::RxQueue queue;

  void SetUp() override {
    Session::SetUp();
    // The base fixture's subscribe and unsubscribe hooks only note their calls, so the real queue
    // is subscribed here and stays so from session to session.
    queue.subscribe();
    // Both hooks are replaced before OpenSession starts the thread that calls them.
    session->hooks().pop = [this] { return queue.pop(); };
    // The wait takes the thread's stop token, so a stop request can end it even when no record
    // comes.
    session->hooks().waitReply = [this](std::stop_token stop) { queue.waitForRecord(std::move(stop)); };
  }
  std::uint16_t configWord(int i) {
    std::lock_guard<std::mutex> g(tables.PollLock);
    return tables.pollNode(i)->config_word;
  }
  // CloseSession, which must not hang on the waiting thread: should it, a record lets the thread go and the
  // case fails.
  void closeMustNotHang() {
    // Closing runs on another thread so that this one can give up waiting after 20 s.
    auto done = std::async(std::launch::async, [this] { session->CloseSession(); });
    if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << "the stop did not wake the receive thread";
      queue.push(reply({1, 1, 0, 3}, 0x2001, {}));
    }
    // Waits for CloseSession to finish in either case and passes on an exception it threw; the
    // record pushed on failure is what lets this return.
    done.get();
  }
};

TEST_F(SessionThread, IdleThreadWaitsForARecordAndHandlesItWhenPushed) {
  ASSERT_EQ(session->OpenSession(), 0u);
  ASSERT_TRUE(testsupport::waitUntil([&] { return session->threadPasses() >= 1; }));
  // Half a second of an empty queue: a thread looking every 10 ms would have made some 50 passes.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // Allows the first pass and one spare; a polling thread would be far above that.
  EXPECT_LE(session->threadPasses(), 2u);

  queue.push(reply({1, 1, 0, 1}, 0x2002, {0, 0x12, 0x34}));
  queue.push(reply({1, 1, 0, 2}, 0x2002, {0, 0x56, 0x78}));
  EXPECT_TRUE(testsupport::waitUntil([&] { return configWord(1) == 0x1234 && configWord(2) == 0x5678; }));
  EXPECT_TRUE(testsupport::waitUntil([&] { return queue.size() == 0; }));
  // Taken only after both words are stored and the queue is empty, so the later count shows idle
  // passes alone.
  const std::uint64_t afterWork = session->threadPasses();
  EXPECT_LE(afterWork, 6u);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_LE(session->threadPasses(), afterWork + 1) << "idle again after the records";
  closeMustNotHang();
}

TEST_F(SessionThread, StopWakesTheWaitingThreadSessionAfterSession) {
  for (int round = 0; round < 20; ++round) {
    // CloseSession freed the tables, so each round allocates them again and sets the addresses,
    // without which the pushed reply would match no device.
    tables.allocate(3);
    for (int i = 1; i <= 3; ++i) tables.device(i)->net_address = {1, 1, 0, std::uint8_t(i)};
    ASSERT_EQ(session->OpenSession(), 0u);
    // Odd rounds stop a thread that has just handled a record, even rounds one that got none. In
    // round 3 the bytes 0, 0, 3 give the configuration word 3, which differs from round to round.
    if (round % 2) queue.push(reply({1, 1, 0, 1}, 0x2002, {0, 0, std::uint8_t(round)}));
    if (round % 2) EXPECT_TRUE(testsupport::waitUntil([&] { return configWord(1) == round; }));
    closeMustNotHang();
    EXPECT_FALSE(session->isOpen());
  }
}
