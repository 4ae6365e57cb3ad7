// The session end to end inside the program: the poll ticks send to a scripted device, its replies come back
// through receive queue A into the receive thread, status handling sets the state, and loss and return of
// the link reach the event journal.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/alarms/device_status.h"
#include "app/journal/event_journal.h"
#include "app/session/PollEngine.h"
#include "app/session/session.h"
#include "net/rx_queues.h"
#include "support/session_setup.h"

namespace {

class SessionEndToEnd : public ::testing::Test {
 protected:
  app::DeviceTables tables;
  app::WindowRegistry windows;
  app::PacketRouter router{windows};
  std::unique_ptr<app::SessionModule> session;
  std::unique_ptr<app::PollEngine> poll;
  std::atomic<bool> deviceAlive{true};
  const app::Addr4 address{1, 1, 3, 9};

  void SetUp() override {
    testsupport::setUpOnePolledDevice(tables, address, "Узел 9");

    app::SessionHooks sh;
    sh.netStart = [] { return 0; };
    sh.subscribe = [] { net::QueueA().subscribe(); };
    sh.unsubscribe = [] { net::QueueA().unsubscribe(); };
    sh.pop = [] { return net::QueueA().pop(); };
    testsupport::routeToStatusAndJournal(sh);
    session = std::make_unique<app::SessionModule>(tables, router, sh);

    app::PollHooks ph = testsupport::sessionPollHooks();
    // The scripted device: answers hello with its identity and status with "norm, no events".
    ph.send = [this](const app::Addr4& a, std::uint16_t port, std::span<const std::uint8_t>) {
      if (!deviceAlive || a != address) return;
      auto r = net::MakeRxPacket();
      r->innerSrc = a;
      r->innerSrcPort = port;
      r->innerDstPort = 5121;
      if (port == 0x2001) r->data = {0x00, 0x0E, 0x00, 0x02, 0x01, 0x05};
      else r->data = {0x00, 0x00, 0x01};
      net::QueueA().push(std::move(r));
    };
    poll = std::make_unique<app::PollEngine>(tables, ph);
  }
  void TearDown() override {
    session->CloseSession();
    app::deviceStatusModule().reset();
    app::eventJournal().ring.reset();
    app::eventJournal().hooks = {};
    net::QueueA().reset();
  }

  std::uint8_t state() {
    std::lock_guard<std::mutex> g(tables.PollLock);
    return tables.device(1)->state;
  }
  bool answered() {
    std::lock_guard<std::mutex> g(tables.PollLock);
    return !tables.pollNode(1)->awaiting_reply;
  }
  // One poll tick, then (while the device lives) a generous wait for its reply to be handled.
  void tick() {
    poll->TimerStateTimer(true);
    if (!deviceAlive) return;
    for (int i = 0; i < 1000 && !answered(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
};

}  // namespace

TEST_F(SessionEndToEnd, PolledStateLossAndReturnOfTheLink) {
  ASSERT_EQ(session->OpenSession(), 0u);
  tick();  // hello
  tick();  // status
  EXPECT_EQ(state(), 1);
  {
    std::lock_guard<std::mutex> g(tables.PollLock);
    EXPECT_EQ(tables.device(1)->type_code, 14);
  }

  deviceAlive = false;
  for (int i = 0; i < 10 && state() != 5; ++i) tick();
  EXPECT_EQ(state(), 5);

  deviceAlive = true;
  for (int i = 0; i < 10 && state() != 1; ++i) tick();
  EXPECT_EQ(state(), 1);

  session->CloseSession();
  EXPECT_FALSE(session->isOpen());
  EXPECT_FALSE(tables.hasTable());
  auto texts = testsupport::popJournalTexts();
  auto has = [&](const char* t) { return std::find(texts.begin(), texts.end(), t) != texts.end(); };
  EXPECT_TRUE(has("Сеанс открыт"));
  EXPECT_TRUE(has("Устройство недоступно"));
  EXPECT_TRUE(has("Связь с устройством восстановлена"));
  EXPECT_TRUE(has("Сеанс завершен"));
}
