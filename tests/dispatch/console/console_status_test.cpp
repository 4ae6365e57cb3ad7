/*
 * Checks how a telephone's status report turns into what the console shows: the picture code, the
 * changes to the tree and journal, and the text of the status panel. PhoneIcon is tested alone;
 * the other tests build a fresh ConsoleState with consoleStatusState and pass hand-made reports to
 * OnStatusReport or PhoneStatusPanel. They address nodes by tree index, so the order of the
 * appends in that helper matters.
 */
#include <gtest/gtest.h>

#include "common/cp1251.h"
#include "dispatch/console/console_status.h"

namespace {

using namespace dispatch::console;

TEST(ConsoleStatusPictures, TableMarksAndPlainStates) {
  struct Case { std::uint8_t s; bool mark, ext; int pic; };
  // With ext set, the mark raises the picture by one in states that have bit 0x04: 0x04 gives 20
  // or 21, 0x05 gives 26 or 27. Without ext, 0x01 gives 28 instead of 22.
  const Case cases[] = {
      {0x00, false, true, 16}, {0x01, false, true, 22}, {0x04 | 0x08, false, true, 18}, {0x04 | 0x08, true, true, 19},
      {0x05 | 0x08, false, true, 24}, {0x05 | 0x08, true, true, 25}, {0x04, false, true, 20}, {0x04, true, true, 21},
      {0x05, false, true, 26}, {0x05, true, true, 27},
      {0x00, false, false, 16}, {0x01, false, false, 28}, {0x05, true, false, 29},
  };
  for (const auto& c : cases) EXPECT_EQ(PhoneIcon(c.s, c.mark, c.ext), c.pic) << int(c.s) << c.mark << c.ext;
}

// The operator 10101; a group with the telephone 20201 three times and two external subscribers on one line.
ConsoleState consoleStatusState() {
  dispatch::engine::setDsNumDigits(5);
  ConsoleState s;
  // With five digits the last three elements read 1, 01, 01, which is 10101.
  s.ini.operatorNumber = {0, 0, 0, 1, 1, 1};
  s.ini.options.applyShowDefaults();
  // The group is node 0, so the telephones 20201 are nodes 1 to 3, the operator 4 and the external
  // subscribers 5 and 6.
  const int g = s.tree.append(-1, {"G", 0, -1, kNodeGroup, kPicGroup, 2});
  s.tree.append(g, {common::utf8ToCp1251("Пост #20201"), 0, -1, kNodePhone | (1 << 8), kPicUnavailable, 1});
  s.tree.append(g, {common::utf8ToCp1251("Пост #20201"), 0, -1, kNodePhone | (1 << 8), kPicUnavailable, 1});
  s.tree.append(g, {common::utf8ToCp1251("Другой #20201"), 0, -1, kNodePhone | (1 << 8), kPicIdle, 1});
  s.tree.append(g, {common::utf8ToCp1251("Оператор #10101"), 0, -1, kNodePhone | (1 << 8), kPicIdle, 1});
  s.tree.append(g, {common::utf8ToCp1251("Город #8123"), 0, -1, kNodeExternal | (0 << 8), kPicIdle, 1});
  s.tree.append(g, {common::utf8ToCp1251("Село #8124"), 0, -1, kNodeExternal | (1 << 8), kPicIdle, 6});
  s.ext.numbers = {"30302", "30302"};
  s.AllocPollStates();
  return s;
}

TEST(ConsoleStatusReports, EveryNodeOfTheNumberAndEvent23Once) {
  ConsoleState s = consoleStatusState();
  // A non-zero start tells nodes that the report reset to 0 from the operator's node, which must
  // keep its 4.
  s.pollStates.assign(s.pollStates.size(), 4);
  const phone_number_t n = {0, 0, 0, 2, 2, 1};
  StatusReport r;
  r.F = 0x01;
  r.state = kPhoneInConference;
  EXPECT_EQ(OnStatusReport(s, n, r), 3);
  for (int i : {1, 2, 3}) {
    EXPECT_EQ(s.tree.at(i).image, 16) << i;
    EXPECT_EQ(s.pollStates[std::size_t(i)], 0) << i;
    EXPECT_TRUE(s.tree.at(i).word & 0x80) << i;
  }
  EXPECT_EQ(s.pollStates[4], 4);
  ASSERT_EQ(s.journal.rows().size(), 1u);  // for the first item carrying the text only
  EXPECT_EQ(s.journal.rows()[0].code, 23);
  EXPECT_EQ(s.journal.rows()[0].texts[3], "20201 ");
  r.state = 0;
  OnStatusReport(s, n, r);
  EXPECT_EQ(s.journal.rows().size(), 1u);
  EXPECT_FALSE(s.tree.at(1).word & 0x80);
  // With conference telephones marked, a report without its call block is dropped.
  s.ini.options.setFlag(ConsoleOptions::kMarkConfPhones, true);
  // F is still 0x01 and call was never set; PanelTexts uses 0x05 for reports with a call block.
  EXPECT_EQ(OnStatusReport(s, n, r), 0);
}

// The hold queue's length comes with the report of any telephone that carries it.
TEST(ConsoleStatusReports, HoldQueueCountFromAnyReport) {
  ConsoleState s = consoleStatusState();
  StatusReport r;
  r.F = 0x21;
  r.holdQueue = 3;
  OnStatusReport(s, {0, 0, 0, 2, 2, 1}, r);
  EXPECT_EQ(s.holdQueuePresent, 3u);
  // A count of 0 that is present overwrites the 3; only an absent one leaves the old value.
  r.holdQueue = 0;
  OnStatusReport(s, {0, 0, 0, 9, 9, 9}, r);  // a number the tree does not hold
  EXPECT_EQ(s.holdQueuePresent, 0u);
  r.holdQueue = 2;
  OnStatusReport(s, {0, 0, 0, 2, 2, 1}, r);
  r.F = 0x01;  // a report without the count leaves it
  r.holdQueue.reset();
  OnStatusReport(s, {0, 0, 0, 2, 2, 1}, r);
  EXPECT_EQ(s.holdQueuePresent, 2u);
}

TEST(ConsoleStatusReports, PanelTexts) {
  ConsoleState s = consoleStatusState();
  const phone_number_t op = {0, 0, 0, 1, 1, 1}, other = {0, 0, 0, 4, 4, 4};
  struct Case { int node, stateIndex; std::uint8_t state, kind; phone_number_t party; int pic; const char* text; };
  // Bit 0x01 adds 5 to the picture: 4 becomes 9 and 2 becomes 7. The two rows with stateIndex 36
  // differ only in the party: the operator's number gets the hold suffix, while 40404 does not
  // and, having no node in the tree, appears as a bare number.
  const Case cases[] = {
      {3, 1, 0x01, 0, op, 6, ""},
      {3, 1, 0x04 | 0x08, 0, op, 4, "Входящий вызов - Оператор #10101"},
      {3, 7, 0x05 | 0x08, 0, op, 9, "Входящий вызов - Оператор #10101. На удержании"},
      {3, 1, 0x04 | 0x08, 6, other, 4, "Участник конференции. Инициатор - #40404"},
      {3, 1, 0x04, 6, op, 2, "Инициатор конференции."},
      {3, 36, 0x05, 0, op, 7, "Исходящий вызов - Оператор #10101. На удержании"},
      {3, 36, 0x05, 0, other, 7, "Исходящий вызов - #40404"},
      // The other subscriber on the same gateway line is busy.
      {5, 1, 0x04, 0, op, 2, "Шлюз занят"},
      {6, 6, 0x04, 0, op, 2, "Исходящий вызов - Оператор #10101"},
  };
  for (const auto& c : cases) {
    // All rows share one state, so a stateIndex set here stays for the rows after it.
    s.tree.at(c.node).stateIndex = c.stateIndex;
    StatusReport r;
    r.F = 0x05;
    r.state = c.state;
    r.call = CallBlock{12, c.party, 1, c.kind};
    const auto p = PhoneStatusPanel(s, c.node, r);
    EXPECT_EQ(p.picture, c.pic) << c.text;
    EXPECT_EQ(p.text, c.text);
    EXPECT_EQ(p.otherVisible, (c.state & kPhoneEngaged) != 0) << c.text;
  }
}

}  // namespace
