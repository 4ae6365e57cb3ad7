// The analog-input module's sensor bus poll over a fake tick against the simulated controller's module
// sensors: the search, its state asked again until finished, the count and the records in batches of five;
// a count of 0 ends at once, silence ends past the tick limit, old module hardware stops the poll, and bad
// replies are not taken.
#include <gtest/gtest.h>

#include <deque>

#include "devices/site_controller/zt_module_dt_poll.h"
#include "sim/models/site_controller_modules.h"
#include "sim/models/site_controller_sensors.h"

using namespace devices::zt;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr std::uint16_t kZtModuleDtPollMod = net::sim::kSimAnalogModuleNumber;

class ZtModuleDtPollTest : public ::testing::Test {
 protected:
  void SetUp() override {
    net::sim::siteControllerSensorsStart(sim);
    ZtDtPollEnv env;
    env.send = [this](const Frame& f) {
      sent.push_back(f);
      if (silent) return;
      std::vector<Bytes> out;
      net::sim::siteControllerSensorsRequest(sim, f.data(), f.size(), 0, out);
      for (Bytes& r : out) replies.push_back(std::move(r));
    };
    env.setMenuEnabled = [this](bool on) { menu.push_back(on); };
    env.failed = [this] { ++failures; };
    env.visible = [this] { return visible; };
    poll.setEnv(std::move(env));
    poll.setTickLimit(5);
  }
  // The replies come back one at a time, as from the network.
  void deliver() {
    while (!replies.empty()) {
      const Bytes r = replies.front();
      replies.pop_front();
      poll.onReply(r);
    }
  }
  void setFound(std::size_t n) {
    auto& found = sim.modules.at(kZtModuleDtPollMod).found;
    found.clear();
    for (std::size_t i = 0; i < n; ++i)
      found.push_back({{0x28, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0, 0xF0, std::uint8_t(i)}, std::uint8_t(i % 2 ? 1 : 2)});
  }
  std::vector<ZtDtPollRecord> simRecords(std::size_t n) const {
    std::vector<ZtDtPollRecord> out;
    for (std::size_t i = 0; i < n; ++i) {
      const auto& f = sim.modules.at(kZtModuleDtPollMod).found[i];
      ZtDtPollRecord r{};
      std::copy(f.rom.begin(), f.rom.end(), r.begin());
      r[8] = f.kind;
      out.push_back(r);
    }
    return out;
  }
  std::vector<std::uint8_t> subOps() const {
    std::vector<std::uint8_t> out;
    for (const Frame& f : sent) out.push_back(f.at(5));
    return out;
  }
  // The record requests as {first, count}.
  std::vector<std::pair<int, int>> batches() const {
    std::vector<std::pair<int, int>> out;
    for (const Frame& f : sent)
      if (f.at(5) == 7) out.emplace_back(f.at(6), f.at(7));
    return out;
  }

  net::sim::SiteControllerSensors sim;
  ZtModuleDtPoll poll;
  std::vector<Frame> sent;
  std::deque<Bytes> replies;
  std::vector<bool> menu;
  int failures = 0;
  bool silent = false, visible = true;
};

}  // namespace

TEST_F(ZtModuleDtPollTest, SevenSensorsComeInBatchesOfFiveAndTwo) {
  setFound(7);
  EXPECT_EQ(poll.intervalMs(), 2000);
  poll.start(kZtModuleDtPollMod, net::sim::kSimAnalogModuleHardware);
  EXPECT_EQ(poll.intervalMs(), 3000);  // from the first tick on
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], (Frame{0x00, '3', 22, std::uint8_t(kZtModuleDtPollMod), 0, 4}));
  deliver();
  // The search state is asked again while the module is still searching.
  EXPECT_EQ(subOps(), (std::vector<std::uint8_t>{4, 5, 5, 6, 7, 7}));
  EXPECT_EQ(batches(), (std::vector<std::pair<int, int>>{{0, 5}, {5, 2}}));
  EXPECT_EQ(poll.number(), 7);
  EXPECT_EQ(poll.found(), simRecords(7));
  EXPECT_FALSE(poll.timerOn());
  EXPECT_EQ(poll.ticks(), 0u);
  EXPECT_EQ(menu, (std::vector<bool>{false, true}));  // disabled at the search, enabled at the end
  EXPECT_EQ(failures, 0);

  // Another poll finds fewer: only those are kept.
  setFound(2);
  sent.clear();
  poll.start(kZtModuleDtPollMod, net::sim::kSimAnalogModuleHardware);
  deliver();
  EXPECT_EQ(batches(), (std::vector<std::pair<int, int>>{{0, 2}}));
  EXPECT_EQ(poll.found(), simRecords(2));
}

TEST_F(ZtModuleDtPollTest, NoSensorFoundEndsAtTheCount) {
  setFound(0);
  poll.start(kZtModuleDtPollMod, net::sim::kSimAnalogModuleHardware);
  deliver();
  EXPECT_EQ(subOps(), (std::vector<std::uint8_t>{4, 5, 5, 6}));
  EXPECT_TRUE(poll.found().empty());
  EXPECT_FALSE(poll.timerOn());
  EXPECT_EQ(menu.back(), true);
  EXPECT_EQ(failures, 0);
}

TEST_F(ZtModuleDtPollTest, IndicesFromTwentyOnAreDropped) {
  setFound(22);
  poll.start(kZtModuleDtPollMod, net::sim::kSimAnalogModuleHardware);
  deliver();
  EXPECT_EQ(batches(), (std::vector<std::pair<int, int>>{{0, 5}, {5, 5}, {10, 5}, {15, 5}, {20, 2}}));
  EXPECT_EQ(poll.number(), 22);
  EXPECT_EQ(poll.found(), simRecords(20));
  EXPECT_FALSE(poll.timerOn());
}

TEST_F(ZtModuleDtPollTest, SilencePastTheTickLimitFails) {
  silent = true;
  poll.setTickLimit(3);
  poll.start(kZtModuleDtPollMod, net::sim::kSimAnalogModuleHardware);
  poll.tick();
  poll.tick();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(subOps(), (std::vector<std::uint8_t>{4, 4, 4}));  // the search is asked again at every tick
  poll.tick();
  EXPECT_EQ(failures, 1);
  EXPECT_FALSE(poll.timerOn());
  EXPECT_EQ(poll.ticks(), 0u);
  EXPECT_EQ(menu.back(), true);
  EXPECT_EQ(sent.size(), 3u);

  // A reply that comes after the poll gave up is not taken.
  silent = false;
  EXPECT_FALSE(poll.onReply(Bytes{0x00, '3', 22, std::uint8_t(kZtModuleDtPollMod), 0, 4}));

  // A reply restarts the count: the next step has its own ticks.
  sent.clear();
  poll.start(kZtModuleDtPollMod, net::sim::kSimAnalogModuleHardware);
  silent = true;
  replies.clear();
  ASSERT_TRUE(poll.onReply(Bytes{0x00, '3', 22, std::uint8_t(kZtModuleDtPollMod), 0, 4}));
  EXPECT_EQ(poll.step(), 5);
  EXPECT_EQ(poll.ticks(), 1u);
  poll.tick();
  poll.tick();
  EXPECT_EQ(failures, 1);
  EXPECT_EQ(subOps(), (std::vector<std::uint8_t>{4, 5, 5, 5}));
}

TEST_F(ZtModuleDtPollTest, OldHardwareOrAHiddenWindowStopsThePoll) {
  for (std::uint16_t hw : {std::uint16_t(0x0101), std::uint16_t(0x0002)}) {  // 1.01 and 2.00: minor below 2
    sent.clear();
    poll.start(kZtModuleDtPollMod, hw);
    EXPECT_TRUE(sent.empty()) << hw;
    EXPECT_FALSE(poll.timerOn());
    EXPECT_EQ(failures, 0);
  }
  sent.clear();
  poll.start(kZtModuleDtPollMod, 0x0201);
  ASSERT_EQ(sent.size(), 1u);
  replies.clear();
  visible = false;
  poll.tick();
  EXPECT_FALSE(poll.timerOn());
  EXPECT_EQ(sent.size(), 1u);
}

TEST_F(ZtModuleDtPollTest, BadRepliesAreNotTaken) {
  setFound(7);
  silent = true;
  poll.start(kZtModuleDtPollMod, 0x0201);
  const Bytes h4{0x00, '3', 22, std::uint8_t(kZtModuleDtPollMod), 0, 4};
  ASSERT_TRUE(poll.onReply(h4));
  ASSERT_TRUE(poll.onReply(Bytes{0x00, '3', 22, std::uint8_t(kZtModuleDtPollMod), 0, 5, 2}));
  ASSERT_TRUE(poll.onReply(Bytes{0x00, '3', 22, std::uint8_t(kZtModuleDtPollMod), 0, 6, 7}));
  ASSERT_EQ(poll.step(), 7);
  auto batch = [](std::uint8_t first, std::uint8_t count, std::size_t records) {
    Bytes r{0x00, '3', 22, std::uint8_t(kZtModuleDtPollMod), 0, 7, first, count};
    for (std::size_t i = 0; i < records * 9; ++i) r.push_back(std::uint8_t(0x40 + i));
    return r;
  };
  const struct {
    const char* what;
    Bytes reply;
  } bad[] = {
      {"no batch header", Bytes{0x00, '3', 22, std::uint8_t(kZtModuleDtPollMod), 0, 7, 0}},
      {"records overrun the reply", batch(0, 5, 4)},
      {"a count far beyond the reply", batch(0, 255, 1)},
      {"another batch", batch(5, 2, 2)},
      {"another module", Bytes{0x00, '3', 22, std::uint8_t(kZtModuleDtPollMod + 1), 0, 7, 0, 0}},
      {"another module type", Bytes{0x00, '3', 23, std::uint8_t(kZtModuleDtPollMod), 0, 7, 0, 0}},
      {"an earlier step", Bytes{0x00, '3', 22, std::uint8_t(kZtModuleDtPollMod), 0, 6, 3}},
      {"a cut header", Bytes{0x00, '3', 22, std::uint8_t(kZtModuleDtPollMod)}},
  };
  for (const auto& b : bad) {
    EXPECT_FALSE(poll.onReply(b.reply)) << b.what;
    EXPECT_EQ(poll.step(), 7) << b.what;
    EXPECT_EQ(poll.batchFirst(), 0) << b.what;
  }
  EXPECT_EQ(poll.number(), 7);
  EXPECT_TRUE(poll.timerOn());
  // The whole batch is taken.
  ASSERT_TRUE(poll.onReply(batch(0, 5, 5)));
  EXPECT_EQ(poll.batchFirst(), 5);
  EXPECT_EQ(poll.batchCount(), 2);
  EXPECT_EQ(poll.found()[0][0], 0x40);
  EXPECT_EQ(poll.found()[4][8], std::uint8_t(0x40 + 44));
}
