// The operator's calls against the built-in simulator with the sample profile: the console engine, ticked
// every 10 ms as the window's Timer1, sends its commands through SendToNode to the simulated gate IB2-KB5 and
// takes its answers from the receive queue.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "common/cp1251.h"
#include "dispatch/console/console_engine.h"
#include "dispatch/engine/ds_console_frame.h"
#include "net/rx_queues.h"
#include "support/sim_profile_link.h"

namespace {

using namespace dispatch::console;

// Each test calls start first, then issues the operator's actions on the engine and lets tickUntil
// run the clock. The engine's timer is called by nothing else here, so a result that depends on
// the gate has to be awaited, not read straight after the command.
class ConsoleCallsSimEndToEnd : public ::testing::Test {
 protected:
  // gtest runs TearDown after a failed assertion too, so the link is closed however the test ends.
  void TearDown() override { link.close(); }

  // Opens the sample (its gate's words changed by `edit`) and readies the engine on it.
  void start(const std::function<void(std::string&)>& edit = {}) {
    // The edit precedes open, so the sample is opened with the changed words.
    if (edit) edit(link.files.simulateIni);
    ASSERT_NO_FATAL_FAILURE(link.open("console_calls_e2e_"));
    const std::string devCfg = link.dir + "/DevCfg";
    ASSERT_EQ(LoadDsControlIni(DsControlIniPath(devCfg), e.s.ini), 1);
    e.s.ini.options.applyShowDefaults();
    LoadConsoleTrees(devCfg, e.s.opt().u16(ConsoleOptions::kTreeFormat), e.s.tree, e.s.ext);
    ASSERT_GT(e.s.tree.count(), 10);
    e.s.AllocPollStates();
    e.s.extra = {1, e.s.tree.subtreeEnd(0) - 1, 1};
    // Computed from extra, so it must follow it. Together the two ranges cover items 1 to count -
    // 1 and leave out item 0: with subtreeEnd(0) = 8 and 20 items, extra is {1, 7, 1} and hidden
    // is {8, 12, 0}.
    e.s.hidden = {e.s.extra.first + e.s.extra.count, e.s.tree.count() - e.s.extra.first - e.s.extra.count, 0};
    e.send = [this](const phone_number_t& n, std::uint8_t type, const ConsolePayload& p) {
      dispatch::engine::SendDsConsoleFrame(e.s.ini.gatewayAddress, n, type, p);
    };
    // Pops until a console packet turns up. Packets for other ports are dropped on the way, not
    // put back, and false means the queue has run empty.
    e.takeFrame = [](std::vector<std::uint8_t>& b, std::array<std::uint8_t, 4>& from) {
      for (;;) {
        net::RxPacketPtr r = net::QueueA().pop();
        if (!r) return false;
        if (r->innerSrcPort != dispatch::engine::kDsConsolePort) continue;
        b = r->data;
        from = r->innerSrc;
        return true;
      }
    };
    e.consoleError = [this](int code, int flag) { errors.push_back({code, flag}); };
    // The operator's telephone reports idle off-hook: calls may start.
    ASSERT_TRUE(tickUntil([&] { return e.s.statusBarMessage == 6; }, 30));
  }

  // Ticks first and looks afterwards, so done sees what that tick changed. It runs once per tick,
  // which lets a condition also watch for passing states. The limit is wall-clock time, and false
  // means it ran out.
  bool tickUntil(const std::function<bool()>& done, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      e.Timer1Timer();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // The tree holds its texts in CP1251 while the literals here are UTF-8; an unconverted Cyrillic
  // name would not match.
  int node(const char* text) const { return FindNodeByText(e.s.tree, common::utf8ToCp1251(text)); }

  // A null number counts the rows of the code for any subscriber. Otherwise the fourth text must
  // match whole, including the blank after the number, hence "20204 ".
  int events(int code, const char* number = nullptr) const {
    int n = 0;
    for (const auto& r : e.s.journal.rows()) n += r.code == code && (!number || r.texts[3] == number);
    return n;
  }

  simtest::SimProfileLink link;
  ConsoleEngine e;
  std::vector<std::pair<int, int>> errors;
};

TEST_F(ConsoleCallsSimEndToEnd, TileCallConnectsAndEnds) {
  ASSERT_NO_FATAL_FAILURE(start());
  const int n = node("Пост 1 #20201");
  ASSERT_GE(n, 0);
  EXPECT_EQ(e.StartCall(n, {}).error, 0);
  ASSERT_TRUE(tickUntil([&] { return e.s.callPanel.status == "соединение установлено"; }, 60)) << e.s.callPanel.status;
  EXPECT_EQ(e.s.dialState, 2);
  EXPECT_EQ(e.s.callPanel.stopPicture, 13);
  EXPECT_GE(events(11), 1);
  e.StopCall();
  // Both conditions are awaited together because the caption and the telephone's idle state need
  // not change on the same tick.
  ASSERT_TRUE(tickUntil([&] { return e.s.callPanel.status == "соединение завершено" && e.s.statusBarMessage == 6; }, 60))
      << e.s.callPanel.status;
  EXPECT_FALSE(e.s.callPanel.visible);
  EXPECT_EQ(events(20), 1);
  EXPECT_TRUE(errors.empty());
}

TEST_F(ConsoleCallsSimEndToEnd, BusySubscriberAnswersBusy) {
  ASSERT_NO_FATAL_FAILURE(start());
  const int n = node("Пост 4 #20204");
  ASSERT_GE(n, 0);
  e.StartCall(n, {});
  // A prefix test: the wait accepts any cause of "занято", and the next check then demands the
  // exact triple.
  ASSERT_TRUE(tickUntil([&] { return e.s.callPanel.status.rfind("занято", 0) == 0; }, 60)) << e.s.callPanel.status;
  EXPECT_EQ(e.s.callPanel.status, "занято (12.17.0)");
  EXPECT_EQ(events(41, "20204 "), 1);
  EXPECT_EQ(e.s.callPanel.stopPicture, 14);
}

TEST_F(ConsoleCallsSimEndToEnd, UnansweredRingIsCheckedAndMissed) {
  // The sample's ring every three minutes, made to come within the test's time.
  ASSERT_NO_FATAL_FAILURE(start([](std::string& ini) {
    const std::string word = "DS_CONSOLE_RING 20203 180 25";
    const auto at = ini.find(word);
    ASSERT_NE(at, std::string::npos);
    ini.replace(at, word.size(), "DS_CONSOLE_RING 20203 30 8");
  }));
  std::vector<std::string> missed;
  e.s.hooks.addMissedCall = [&](const std::string& t) { missed.push_back(common::cp1251ToUtf8(t)); };
  bool rang = false;
  ASSERT_TRUE(tickUntil(
      [&] {
        // Latched, because the ringing panel is a passing state: by the time the missed call is
        // counted, the ring is over and could no longer be checked.
        rang = rang || (e.s.incomingPending == 1 && e.s.callPanel.type == "Входящий вызов: " &&
                        common::cp1251ToUtf8(e.s.callPanel.number) == "Пост 3 #20203");
        return e.s.missedCallCount == 1;
      },
      120));
  EXPECT_TRUE(rang);
  EXPECT_EQ(missed, std::vector<std::string>{"Пост 3 #20203"});
  EXPECT_TRUE(e.s.incomingCalls.empty());
  EXPECT_GE(events(14, "20203 "), 1);
}

TEST_F(ConsoleCallsSimEndToEnd, ExternalSubscriberThroughItsLine) {
  ASSERT_NO_FATAL_FAILURE(start());
  const int n = node("Город #84951234567");
  ASSERT_GE(n, 0);
  e.StartCall(n, {});
  EXPECT_EQ(e.s.extCallState, 1);
  // The line answers, takes the outside number's digits and the call connects.
  ASSERT_TRUE(tickUntil([&] { return e.s.extCallState == 7; }, 60)) << int(e.s.extCallState);
  EXPECT_EQ(e.s.callPanel.status, "соединение установлено");
  EXPECT_EQ(common::cp1251ToUtf8(e.s.callPanel.number), "Город #84951234567");
  EXPECT_EQ(events(13), 1);
  ASSERT_EQ(e.s.ext.lines.size(), 1u);
  EXPECT_EQ(e.s.ext.lines[0].nodeIndex, std::uint32_t(n));
  EXPECT_TRUE(errors.empty());
}

TEST_F(ConsoleCallsSimEndToEnd, WithheldAcknowledgementsGiveTheCallUp) {
  ASSERT_NO_FATAL_FAILURE(start([](std::string& ini) {
    const std::string word = "DS_CONSOLE_BUSY 20204\r\n";
    const auto at = ini.find(word);
    ASSERT_NE(at, std::string::npos);
    // The searched word includes its line end, so the insertion becomes a line of its own right
    // after it.
    ini.insert(at + word.size(), "  DS_CONSOLE_NOACK 2\r\n");
  }));
  e.StartCall(node("Пост 1 #20201"), {});
  ASSERT_TRUE(tickUntil([&] { return !errors.empty(); }, 60));
  // Code 9 comes with sub-code 1, that of an unanswered dial. Ten repetitions and the give-up take
  // 1111 ticks, a little over 11 seconds at 10 ms, well inside the 60 allowed.
  EXPECT_EQ(errors, (std::vector<std::pair<int, int>>{{9, 1}}));
  EXPECT_EQ(e.s.dialState, 0);
  EXPECT_EQ(e.s.dialRetries, 10);
  EXPECT_EQ(e.s.callPanel.status, "ошибка обработки команды !");
}

}  // namespace
