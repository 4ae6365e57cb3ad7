// The configuration transfer machine against a scripted controller that loses requests and answers late,
// so that acknowledgements arrive twice or after the next record was sent.
#include <gtest/gtest.h>

#include <deque>
#include <random>

#include "devices/site_controller/zt_transfer.h"

using namespace devices::zt;
using Bytes = std::vector<std::uint8_t>;

namespace {

ZtConfigImage edited() {
  ZtConfigImage img;
  for (std::size_t i = 0; i < kAnalogCount; ++i) {
    img.analog[i].input = std::uint8_t(i);
    img.analog[i].amax = float(i * 10);
  }
  for (std::size_t j = 0; j < kDiscreteCount; ++j) {
    img.discrete[j].input = std::uint8_t(j);
    img.discrete[j].his_on = std::uint16_t(j + 1);
  }
  return img;
}

// Keeps what it receives; each request may be lost, and each answer is delayed by a few ticks (so that a resend
// can meet a late answer and both answers arrive).
struct ScriptedControllerZtTransfer {
  std::mt19937 rng{7};
  double loss = 0;
  int maxDelay = 0;
  ZtConfigImage store;
  std::uint16_t id = 0x0100;
  std::deque<std::pair<int, Bytes>> pending;  // tick due, reply
  int now = 0;
  int applies = 0;

  void receive(const Frame& f) {
    if (std::uniform_real_distribution<>(0, 1)(rng) < loss) return;
    Bytes out{f[0], f[1]};
    if (f[0] == 1 && f[1] == 1) store.analog[f[2]] = decodeAnalog(std::span<const std::uint8_t, kAnalogSize>(&f[3], kAnalogSize));
    else if (f[0] == 1 && f[1] == 2)
      store.discrete[f[2]] = decodeDiscrete(std::span<const std::uint8_t, kDiscreteSize>(&f[3], kDiscreteSize));
    else if (f[0] == 1 && f[1] == 3) {
      ++applies;
      id = std::uint16_t(id + 1);
      out.insert(out.end(), {0, 0, std::uint8_t(id), std::uint8_t(id >> 8)});
    } else if (f[0] == 0 && f[1] == 6) {
      out = writeAnalogRequest(f[2], store.analog[f[2]]);
      out[0] = 0;
      out[1] = 6;
    } else if (f[0] == 0 && f[1] == 8) {
      out = writeDiscreteRequest(f[2], store.discrete[f[2]]);
      out[0] = 0;
      out[1] = 8;
    }
    const int delay = maxDelay ? std::uniform_int_distribution<>(0, maxDelay)(rng) : 0;
    pending.emplace_back(now + delay, out);
  }
};

// Runs the machine to its end; returns the ticks it took and the last event.
std::pair<int, ZtTransferEvent> runZtTransfer(ZtTransferMachine& m, ScriptedControllerZtTransfer& c, bool applyAnswer = true,
                                    int limit = 100000) {
  for (int t = 1; t <= limit; ++t) {
    c.now = t;
    ZtTransferStep s = m.tick();
    auto handle = [&](const ZtTransferStep& st) -> std::optional<ZtTransferEvent> {
      for (auto& f : st.send) c.receive(f);
      if (st.event == ZtTransferEvent::AskApply) {
        const ZtTransferStep next = m.answerApply(applyAnswer);
        for (auto& f : next.send) c.receive(f);
        if (!applyAnswer) return st.event;
        return std::nullopt;
      }
      if (st.event != ZtTransferEvent::None) return st.event;
      return std::nullopt;
    };
    if (auto e = handle(s)) return {t, *e};
    for (auto it = c.pending.begin(); it != c.pending.end();) {
      if (it->first <= t) {
        const Bytes r = it->second;
        it = c.pending.erase(it);
        if (auto e = handle(m.onReply(r))) return {t, *e};
      } else {
        ++it;
      }
    }
  }
  return {limit, ZtTransferEvent::None};
}

}  // namespace

TEST(ZtTransfer, WriteWithLossAndLateAcknowledgementsStoresEveryRecord) {
  for (unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
    ScriptedControllerZtTransfer c;
    c.rng.seed(seed);
    c.loss = 0.25;
    c.maxDelay = 20;  // beyond the resend period: late answers meet resends
    ZtTransferMachine m;
    m.start(ZtTransferMode::Write, edited(), 200, 150000, 200);  // a long time-out: loss only costs resends
    const auto [ticks, event] = runZtTransfer(m, c);
    ASSERT_EQ(event, ZtTransferEvent::Applied) << "seed " << seed;
    EXPECT_EQ(c.store.analog, edited().analog) << "seed " << seed;
    EXPECT_EQ(c.store.discrete, edited().discrete) << "seed " << seed;
    // A resent apply may be applied twice; the identifier taken is one the controller gave.
    ASSERT_TRUE(m.appliedId());
    EXPECT_GT(*m.appliedId(), 0x0100);
    EXPECT_LE(*m.appliedId(), c.id);
    EXPECT_EQ(m.gauge(), 30);
  }
}

TEST(ZtTransfer, LostRecordsNeverEndInApply) {
  // A controller whose every acknowledgement comes twice and whose records 5 and 6 are lost the first time:
  // the duplicate of record 4's acknowledgement must not complete record 5.
  ZtTransferMachine m;
  m.start(ZtTransferMode::Write, edited(), 200, 150000, 200);
  std::vector<int> seen(kAnalogCount, 0);
  ZtConfigImage store;
  std::deque<Bytes> acks;
  std::optional<ZtTransferEvent> end;
  for (int t = 0; t < 20000 && !end; ++t) {
    ZtTransferStep s = m.tick();
    for (auto& f : s.send) {
      if (f[0] == 1 && f[1] == 1) {
        const int i = f[2];
        if ((i == 5 || i == 6) && seen[std::size_t(i)]++ == 0) continue;  // lost
        store.analog[std::size_t(i)] = decodeAnalog(std::span<const std::uint8_t, kAnalogSize>(&f[3], kAnalogSize));
        // One answer now and one when the next record is already out.
        acks.push_back({1, 1});
        acks.push_back({1, 1});
      }
    }
    if (s.event == ZtTransferEvent::AskApply) end = s.event;
    if (!acks.empty()) {
      m.onReply(acks.front());
      acks.pop_front();
    }
    if (m.state() >= kTrSendDiscrete) break;
  }
  EXPECT_EQ(store.analog, edited().analog);
}

TEST(ZtTransfer, NeverAnsweringControllerTimesOut) {
  ZtTransferMachine m;
  m.start(ZtTransferMode::Write, edited(), 200, 150, 200);
  EXPECT_EQ(m.timeoutTicks(), 150u);
  EXPECT_EQ(m.resendTicks(), 15u);
  std::vector<int> sends;
  int failedAt = 0;
  for (int t = 1; t <= 400 && !failedAt; ++t) {
    const ZtTransferStep s = m.tick();
    if (!s.send.empty()) sends.push_back(t);
    if (s.event == ZtTransferEvent::TimedOut) failedAt = t;
  }
  // Sent at the first tick, repeated every 16 ticks, given up 151 ticks after the first send (30.2 s).
  ASSERT_GE(sends.size(), 3u);
  EXPECT_EQ(sends[0], 1);
  EXPECT_EQ(sends[1] - sends[0], 16);
  EXPECT_EQ(failedAt - sends[0], 151);
  EXPECT_FALSE(m.running());
}

TEST(ZtTransfer, CancelledApplySendsNothing) {
  ScriptedControllerZtTransfer c;
  ZtTransferMachine m;
  m.start(ZtTransferMode::Write, edited(), 200, 150, 200);
  const auto [ticks, event] = runZtTransfer(m, c, false);
  EXPECT_EQ(event, ZtTransferEvent::AskApply);
  EXPECT_EQ(c.applies, 0);
  EXPECT_FALSE(m.appliedId());
  EXPECT_FALSE(m.running());
}

TEST(ZtTransfer, ReadTakesRecordsByTheirIndexAndOnlyWhenTheyFit) {
  ScriptedControllerZtTransfer c;
  c.store = edited();
  ZtTransferMachine m;
  m.start(ZtTransferMode::Read, ZtConfigImage{}, 200, 150, 200);
  // A stale reply for another record, a short one and one with a foreign input byte do not move it on.
  m.tick();
  ASSERT_EQ(m.state(), kTrWaitAnalog);
  Bytes other = writeAnalogRequest(4, c.store.analog[4]);
  other[0] = 0;
  other[1] = 6;
  m.onReply(other);
  EXPECT_EQ(m.state(), kTrWaitAnalog);
  EXPECT_EQ(m.edited().analog[4], c.store.analog[4]);  // stored under its own index
  Bytes foreign = writeAnalogRequest(0, c.store.analog[9]);
  foreign[0] = 0;
  foreign[1] = 6;
  m.onReply(foreign);  // record 0 claiming input 9
  m.onReply(Bytes{0, 6, 0, 1, 2});
  EXPECT_EQ(m.state(), kTrWaitAnalog);
  EXPECT_EQ(m.droppedReplies(), 2u);
  const auto [ticks, event] = runZtTransfer(m, c);
  EXPECT_EQ(event, ZtTransferEvent::ReadDone);
  EXPECT_EQ(m.edited().analog, c.store.analog);
  EXPECT_EQ(m.edited().discrete, c.store.discrete);
  EXPECT_EQ(m.gauge(), 30);
}
