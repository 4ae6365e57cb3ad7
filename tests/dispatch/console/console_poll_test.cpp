#include <gtest/gtest.h>

#include "dispatch/console/console_poll.h"

namespace {

using namespace dispatch::console;

struct PollSent {
  std::vector<std::pair<std::string, int>> requests;
  PollSender sender() {
    return [this](const std::string& n, std::uint8_t code) { requests.push_back({n, code}); };
  }
};

// A plain group of `n` telephones 20201.. under one root, the visible range on the group.
ConsoleState consolePollGroup(int n) {
  ConsoleState s;
  s.ini.options.applyShowDefaults();
  const int g = s.tree.append(-1, {"Группа", 0, -1, kNodeGroup, kPicGroup, 2});
  for (int i = 0; i < n; ++i)
    s.tree.append(g, {"T #" + std::to_string(20201 + i), 0, -1, kNodePhone | (1 << 8), kPicIdle, 1});
  s.AllocPollStates();
  s.visible = {0, n + 1, 0};
  s.hidden = {0, n + 1, 0};
  return s;
}

TEST(ConsolePollSteps, LimitsAndUnavailable) {
  ConsoleState s = consolePollGroup(6);  // the group and six telephones: seven nodes
  EXPECT_EQ(PollLimit(s, 1), 5);
  PollSent sent;
  // Every node is asked in turn; node 1 is asked on every 6th step (group node skipped).
  for (int step = 0; step < 6 * 5; ++step) PollSubscribers(s, s.visible, sent.sender());
  EXPECT_EQ(s.pollStates[1], 5);
  EXPECT_EQ(s.tree.at(1).image, kPicIdle);
  EXPECT_TRUE(s.journal.rows().empty());
  PollSubscribers(s, s.visible, sent.sender());
  EXPECT_EQ(s.pollStates[1], 6);
  EXPECT_EQ(s.tree.at(1).image, kPicUnavailable);
  EXPECT_EQ(s.tree.at(0).image, kPicGroupLost);
  ASSERT_EQ(s.journal.rows().size(), 1u);
  EXPECT_EQ(s.journal.rows()[0].code, 22);
  ASSERT_EQ(sent.requests.size(), 31u);
  EXPECT_EQ(sent.requests[0], (std::pair<std::string, int>{"20201", 1}));
  EXPECT_EQ(sent.requests[5].first, "20206");
  EXPECT_EQ(sent.requests[6].first, "20201");

  // A large range with a short timeout: L = 0, the retries alone decide.
  ConsoleState big = consolePollGroup(40);
  big.ini.options.setPoll(kPollTimeoutSec, 1);
  big.visible = {0, 0, 0};
  big.hidden = {0, 41, 0};
  EXPECT_EQ(PollLimit(big, 5), 0);
  for (int step = 0; step < 40 * 4; ++step) PollSubscribers(big, big.hidden, nullptr);
  EXPECT_EQ(big.tree.at(1).image, kPicUnavailable);
  // A long timeout over a small range: the limit is 250 above 255.
  ConsoleState wide = consolePollGroup(1);
  wide.ini.options.setPoll(kPollTimeoutSec, 1000);
  EXPECT_EQ(PollLimit(wide, 1), 250);
}

// A telephone that stops answering is journalled once for as long as it stays lost, whatever picture another
// step gives it meanwhile (the hold queue's marks show the operator's party talking, 24); answered and lost
// again, it is journalled again.
TEST(ConsolePollSteps, LostTelephoneIsJournalledOncePerLoss) {
  ConsoleState s = consolePollGroup(1);
  const auto lostRecords = [&] {
    int n = 0;
    for (const auto& r : s.journal.rows()) n += r.code == 22;
    return n;
  };
  for (int step = 0; step < 40; ++step) {
    PollSubscribers(s, s.visible, nullptr);
    if (s.tree.at(1).image == kPicUnavailable) s.tree.at(1).image = 24;
  }
  EXPECT_EQ(lostRecords(), 1);
  s.pollStates[1] = 0;  // an answer
  s.tree.at(1).image = kPicIdle;
  for (int step = 0; step < 40; ++step) PollSubscribers(s, s.visible, nullptr);
  EXPECT_EQ(lostRecords(), 2);
}

TEST(ConsolePollSteps, DuplicatesCodesAndWrap) {
  ConsoleState s;
  s.ini.options.applyShowDefaults();
  const int g = s.tree.append(-1, {"G", 0, -1, kNodeGroup, kPicGroup, 2});
  s.tree.append(g, {"A #20201", 0, -1, kNodePhone | (1 << 8), kPicIdle, 1});
  s.tree.append(g, {"A #20201", 0, -1, kNodePhone | (1 << 8), kPicIdle, 1});
  s.tree.append(g, {"N #40101", 0, -1, kNodePhone, kPicNotInNetwork, 1});
  s.tree.append(g, {"X #8123", 0, -1, kNodeExternal | (1 << 8), kPicIdle, 1});
  s.ext.numbers = {"0", "30302"};
  s.AllocPollStates();
  s.hidden = {0, 5, 0};
  PollSent sent;
  for (int i = 0; i < 4; ++i) PollSubscribers(s, s.hidden, sent.sender());
  // The duplicate is counted but not asked for; the telephone not in the network is skipped.
  std::vector<std::string> numbers;
  for (auto& r : sent.requests) numbers.push_back(r.first);
  EXPECT_EQ(numbers, (std::vector<std::string>{"20201", "30302", "20201", "30302"}));
  EXPECT_EQ(s.pollStates[2], 2);
  EXPECT_EQ(s.pollStates[3], 0);
  // Shown as tiles, the same text is asked for on its own.
  s.visible = {0, 5, 0};
  sent.requests.clear();
  PollSubscribers(s, s.visible, sent.sender());
  PollSubscribers(s, s.visible, sent.sender());
  EXPECT_EQ(sent.requests.size(), 2u);

  // Codes: marked conference telephones 5; during a conference 13, or 141 for a marked member.
  ConsoleState c = consolePollGroup(2);
  c.ini.options.setFlag(ConsoleOptions::kMarkConfPhones, true);
  PollSent codes;
  PollSubscribers(c, c.visible, codes.sender());
  c.confState = 2;
  c.confFirstIndex = 1;
  c.tree.at(2).word |= 0x80;
  PollSubscribers(c, c.visible, codes.sender());
  PollSubscribers(c, c.visible, codes.sender());
  ASSERT_EQ(codes.requests.size(), 3u);
  EXPECT_EQ(codes.requests[0].second, 5);
  EXPECT_EQ(codes.requests[1].second, 141);
  EXPECT_EQ(codes.requests[2].second, 13);

  // The count is one byte.
  ConsoleState w = consolePollGroup(1);
  w.ini.options.setPoll(kPollRetries, 1000);
  w.pollStates[1] = 255;
  PollSubscribers(w, w.visible, nullptr);
  EXPECT_EQ(w.pollStates[1], 0);
}

TEST(ConsolePollSteps, GroupStatePass) {
  ConsoleState s;
  s.ini.options.applyShowDefaults();
  const int top = s.tree.append(-1, {"Top", 0, -1, kNodeGroup, kPicGroup, 2});
  const int g = s.tree.append(top, {"G", 0, -1, kNodeGroup, kPicGroup, 2});
  s.tree.append(g, {"A #1", 0, -1, kNodePhone | (1 << 8), kPicIdle, 7});
  s.tree.append(g, {"B #2", 0, -1, kNodePhone | (1 << 8), kPicIdle, 8});
  const int notice = s.tree.append(-1, {"Notice", 0, -1, kNodeNoticeGroup, kPicNoticeGroup, 2});
  s.tree.append(notice, {"C #3", 0, -1, kNodePhone | (1 << 8), kPicIdle, 35});
  s.AllocPollStates();
  s.hidden = {0, s.tree.count(), 0};
  PollSubscribers(s, s.hidden, nullptr);
  EXPECT_EQ(s.tree.at(g).stateIndex, 9);
  EXPECT_EQ(s.tree.at(top).stateIndex, 9);
  EXPECT_EQ(s.tree.at(notice).stateIndex, 2);
}

}  // namespace
