// The conference control without a screen: batches and their acknowledgements, the member grid's layout,
// clicks and microphones, the re-check, members added while it runs (recorded, restored), the stops, and the
// reports about the members.
#include <gtest/gtest.h>

#include "dispatch/console/console_conference.h"
#include "dispatch/console/console_engine.h"
#include "dispatch/console/console_hold_queue.h"
#include "dispatch/engine/ds_console_frame.h"

namespace {

using namespace dispatch::console;
using Bytes = std::vector<std::uint8_t>;

// Six BCD bytes, two digits each and right-aligned, so with the five digits the rig sets this
// reads 10101. Frames dispatched under this number count as reports about the operator's own
// telephone, while those under other numbers are about members.
const phone_number_t kConfOperator = {0, 0, 0, 0x01, 0x01, 0x01};

// The result is the same right-aligned BCD as in the frames: 20001 becomes 00 00 00 02 00 01. The
// tests rely on this when they change single bytes of a number.
phone_number_t confTestNumber(int n) {
  phone_number_t p{};
  dispatch::engine::ds_number_to_bcd(" " + std::to_string(n), p);
  return p;
}

// Declaration order matters: s refers into e and c is built on e, so e has to stay first. The
// callbacks set in the constructor capture this, so a rig must stay where it was built and not be
// copied or moved.
struct ConfRig {
  ConsoleEngine e;
  ConsoleState& s = e.s;
  ConsoleConference c{e};
  std::vector<ConsoleFrameOut> sent;
  int saves = 0, trees = 0;
  int conf = -1;

  // A group of telephones 20000.. (the last one for the tests that add it), a conference of `members` of them
  // and the on-the-fly conference.
  explicit ConfRig(int members = 3, int spare = 2) {
    // The digit count is set through a free function and is not part of ConsoleState, so it
    // outlives a rig. Each rig sets it again, and so does the subtree test, which works without
    // one.
    dispatch::engine::setDsNumDigits(5);
    s.ini.gatewayAddress = {10, 20, 3, 6};
    s.ini.operatorNumber = kConfOperator;
    s.ini.operatorNumberSet = 1;
    s.ini.options.applyShowDefaults();
    // The tests use tree indexes that follow from this order of appends. With the default
    // arguments the group is item 0, the spares 1 and 2, the conference 3, its members 4 to 6 and
    // the on-the-fly conference 7. In general conf is spare + 1, and member m is conf + 1 + m.
    const int g = s.tree.append(-1, {"Группа", 0, -1, kNodeGroup, kPicGroup, 2});
    for (int i = 0; i < spare; ++i)
      s.tree.append(g, {"Spare " + std::to_string(i) + " #" + std::to_string(29000 + i), 0, -1, kNodePhone, kPicIdle, 1});
    conf = s.tree.append(-1, {"Совет", 0, -1, kNodeConference, kPicConference, 2});
    // Only member 0 carries 0x10, the flag for a microphone that is on from the start. Its grid
    // cell therefore begins with value 7 and the others with 1, and the re-check asks for it to be
    // on (11) while the rest get 5.
    for (int i = 0; i < members; ++i)
      s.tree.append(conf, {"Member " + std::to_string(i) + " #" + std::to_string(20000 + i), 0, -1,
                           kNodePhone | (i == 0 ? 0x10u : 0u), kPicIdle, 1});
    c.AddAdHocConferenceNode();
    s.AllocPollStates();
    e.send = [this](const phone_number_t& n, std::uint8_t type, const ConsolePayload& p) { sent.push_back({n, type, p}); };
    // A fixed 7 pixels per byte makes the layout independent of fonts. It counts bytes, so the
    // expected widths hold for the ASCII member names only.
    c.metrics.textWidth = [](const std::string& t) { return int(t.size()) * 7; };
    c.metrics.gridWidth = 1000;
    c.saveIni = [this] { ++saves; };
    c.treeChanged = [this] { ++trees; };
    c.Attach();
  }
  // Picks the batches out of everything sent, oldest first, so back() is the one still to be
  // acknowledged. In each, byte 5 is the final flag, byte 6 the count, and the numbers follow from
  // byte 7, six bytes apiece.
  std::vector<ConsolePayload> multis() const {
    std::vector<ConsolePayload> out;
    for (const auto& f : sent)
      if (f.type == DSC_CALL && !f.payload.empty() && f.payload[0] == CALL_OP_MULTI) out.push_back(f.payload);
    return out;
  }
  void call(Bytes p) { e.Dispatch(dispatch::engine::buildDsConsoleFrame(kConfOperator, DSC_CALL, p)); }
  // The gateway's acknowledgement of a batch: kind 6, its final flag, count and first number.
  void ack(const ConsolePayload& batch, std::uint8_t callId = 7) {
    // Bytes 4 to 12 of the acknowledgement stand at the same offsets as in the batch, so a test
    // can alter a copy of the batch and pass it here to get a mismatching reply. The batch needs
    // at least one number, that is 13 bytes.
    Bytes p = {2, 0, callId, 0, batch[4], batch[5], batch[6]};
    p.insert(p.end(), batch.begin() + 7, batch.begin() + 13);
    call(p);
  }
  void memberReport(int number, std::uint8_t state, std::uint8_t phase, std::uint8_t d = 0, std::uint8_t id = 7) {
    // Flag 0x04 announces the call block, nine bytes of phase, operator number, call id and call
    // kind, and is set only together with kPhoneEngaged. The flag and the block have to go
    // together, or the trailing bytes would be read at the wrong offset. The microphone bits d
    // come last.
    Bytes p = {std::uint8_t(0x0B | (state & kPhoneEngaged ? 0x04 : 0)), 0, state, 0, 0, 0, 0, 0};
    if (state & kPhoneEngaged) {
      p.push_back(phase);
      p.insert(p.end(), kConfOperator.begin(), kConfOperator.end());
      p.push_back(id);
      p.push_back(kCallKindConference);
    }
    p.insert(p.end(), {0, 0, d});
    e.Dispatch(dispatch::engine::buildDsConsoleFrame(confTestNumber(number), DSC_STATUS, p));
  }
  // A conference already assembled: collected, its operator report with phase 12 taken.
  void assembled() {
    // Skips the batch exchange by setting the state by hand. The call id 7 is the default of ack()
    // and memberReport(), so their frames belong to this call. A failed ASSERT here leaves only
    // this helper, and the calling test runs on.
    ASSERT_EQ(c.Start(conf), 0);
    s.confState = 2;
    s.callId = 7;
  }
  int events(int code) const {
    int n = 0;
    for (const auto& r : s.journal.rows()) n += r.code == code;
    return n;
  }
  // Gives column and row of the member's number cell, the third of its block of six. The
  // neighbours are reached from it: connection at col - 2, name at col - 1, microphone at col + 1.
  // A member outside the grid makes at() throw.
  std::pair<int, int> numberCell(int member) const { return s.confGrid.numberCells().at(std::size_t(member)); }
  int mic(int member) const {
    const auto [col, row] = numberCell(member);
    return CellValue(s.confGrid.at(col + 1, row).word);
  }
};

// While more than ten members remain a batch takes nine and is not final; ten or fewer go out
// together as the final one. So 10 makes a single batch, 11 makes 9 and 2, and 21 makes 9, 9 and
// 3.
TEST(ConsoleConference, BatchesOfNineAndALastOfUpToTen) {
  const struct {
    int members;
    std::vector<std::pair<int, int>> batches;  // count, final flag
  } cases[] = {
      {1, {{1, 1}}},
      {10, {{10, 1}}},
      {11, {{9, 0}, {2, 1}}},
      {21, {{9, 0}, {9, 0}, {3, 1}}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.members);
    ConfRig r(k.members);
    ASSERT_EQ(r.c.Start(r.conf), 0);
    EXPECT_EQ(r.s.confState, 1);
    // The index is stored plus one, which leaves 0 free to mean that no conference is pending.
    EXPECT_EQ(r.s.ini.options.bytes[ConsoleOptions::kConfPendingIndex], r.conf + 1);
    std::vector<std::pair<int, int>> got;
    // Each round is one tick that sends a batch and one acknowledgement that releases the next.
    // The limit of five rounds ends the loop even if batch state 3, reached after the final
    // acknowledgement, never comes.
    for (int step = 0; step < 5 && r.s.confBatchState != 3; ++step) {
      r.e.supervision.Tick(r.s);
      const auto m = r.multis();
      ASSERT_FALSE(m.empty());
      got.emplace_back(m.back()[6], m.back()[5]);
      r.ack(m.back());
    }
    EXPECT_EQ(got, k.batches);
    EXPECT_EQ(r.s.confBatchState, 3);
    EXPECT_EQ(r.s.confStatus, "сбор конференции...");
    EXPECT_EQ(r.events(17), 1);
  }
}

TEST(ConsoleConference, AcknowledgementOfAnotherCountNumberOrKindChangesNothing) {
  ConfRig r(11);
  ASSERT_EQ(r.c.Start(r.conf), 0);
  r.e.supervision.Tick(r.s);
  auto batch = r.multis().back();
  auto other = batch;
  other[6] = 8;
  r.ack(other);
  other = batch;
  // Byte 12 is the last BCD byte of the first number, so 20000 turns into 20001 while count and
  // final flag still agree.
  other[12] ^= 1;  // another first number
  r.ack(other);
  EXPECT_EQ(r.s.confBatchState, 2);
  EXPECT_EQ(r.s.confNextIndex, r.s.confFirstIndex);
  EXPECT_EQ(r.s.confBatchCount, 9);
  // Only the matching reply moves the walk on: state 2 (waiting) returns to 1 (ready to send), the
  // next index advances by the nine acknowledged, and the two left of eleven become the next
  // count.
  r.ack(batch);
  EXPECT_EQ(r.s.confBatchState, 1);
  EXPECT_EQ(r.s.confNextIndex, r.s.confFirstIndex + 9);
  EXPECT_EQ(r.s.confBatchCount, 2);
}

TEST(ConsoleConference, StartRefusedDuringACallAndRepeatedOnlyShowsThePage) {
  ConfRig r;
  r.s.callPanel.visible = true;
  r.s.callPanel.stopPicture = 13;
  EXPECT_EQ(r.c.Start(r.conf), 4);
  EXPECT_EQ(r.s.confState, 0);
  r.s.callPanel.visible = false;
  ASSERT_EQ(r.c.Start(r.conf), 0);
  EXPECT_EQ(r.s.tree.at(r.conf).stateIndex, 10);
  r.c.view.pageShown = false;
  // Start returns 0 here as well, so its result does not tell whether a conference was begun. The
  // hidden page and the unchanged first index show that the running one was left alone.
  EXPECT_EQ(r.c.Start(r.s.flyConfIndex), 0);  // another conference: nothing
  EXPECT_FALSE(r.c.view.pageShown);
  EXPECT_EQ(r.c.Start(r.conf), 0);
  EXPECT_TRUE(r.c.view.pageShown);
  EXPECT_EQ(r.s.confFirstIndex, r.conf + 1);
}

TEST(ConsoleConference, SubtreeCountsAndAGroupsBatchWalkStayInsideIt) {
  ConsoleState s;
  dispatch::engine::setDsNumDigits(5);
  s.ini.operatorNumber = kConfOperator;
  s.ini.operatorNumberSet = 1;
  const int g = s.tree.append(-1, {"Цех", 0, -1, kNodeGroup, kPicGroup, 2});
  s.tree.append(g, {"A #20201", 0, -1, kNodePhone, kPicIdle, 1});
  const int sub = s.tree.append(g, {"Участок", 0, -1, kNodeGroup, kPicGroup, 2});
  s.tree.append(sub, {"B #20202", 0, -1, kNodePhone, kPicIdle, 1});
  s.tree.append(sub, {"Город #84951234567", 0, -1, kNodeExternal, kPicIdle, 1});
  const int next = s.tree.append(-1, {"Склад", 0, -1, kNodeGroup, kPicGroup, 2});
  s.tree.append(next, {"C #30301", 0, -1, kNodePhone, kPicIdle, 1});
  int all = 0, subscribers = 0;
  // The count is added to the caller's variable, hence the zero start. Mode 1 counts every item
  // below the group, the nested group included: A, Участок, B and Город make 4. Mode 0 leaves out
  // groups and gives 3, and GroupPhoneCount also drops the external subscriber, giving 2.
  CountSubtree(s.tree, g, all, 1);
  CountSubtree(s.tree, g, subscribers, 0);
  EXPECT_EQ(all, 4);
  EXPECT_EQ(subscribers, 3);
  EXPECT_EQ(GroupPhoneCount(s.tree, g), 2);
  // A batch of three for the group running: its two DS telephones only, never the next group's.
  s.groupState = 1;
  s.groupFirstIndex = g + 1;
  // Three are asked for from A onwards. The walk skips the nested group and the external number,
  // takes A and B, and stops at the end of the subtree instead of filling up with C. The count
  // byte is therefore 2, and the payload is 7 bytes plus two numbers of 6.
  const auto p = MultiCallPayloads(s, kCallKindGroup, 3, g + 1, 1, {});
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0][6], 2);
  EXPECT_EQ(p[0].size(), 7u + 12u);
}

// Bit 0x04 selects the even state of a pair and its absence the odd one; if the present state
// already agrees, it stays, as 7 does with 0x00. On a change among 1 to 4, bit 0x08 leads to 3 or
// 4 and its absence to 1 or 2; among 7 to 10 it leads to 7 or 8, otherwise to 9 or 10. State 1
// moves only with op set.
TEST(ConsoleConference, MicrophoneAfterReportTable) {
  const struct {
    int m;
    std::uint8_t d;
    bool op;
    int want;
  } rows[] = {
      {5, 0x04, false, 6},  {6, 0x00, false, 5},  {11, 0x04, false, 12}, {12, 0x00, false, 11},
      {3, 0x04, false, 2},  {4, 0x00, false, 1},  {9, 0x0C, false, 8},   {10, 0x08, false, 7},
      {3, 0x0C, false, 4},  {4, 0x08, false, 3},  {9, 0x04, false, 10},  {10, 0x00, false, 9},
      {1, 0x04, true, 2},   {2, 0x00, true, 1},   {7, 0x0C, true, 8},    {8, 0x08, true, 7},
      {1, 0x0C, true, 4},   {2, 0x08, true, 3},   {7, 0x04, true, 10},   {8, 0x00, true, 9},
      {1, 0x04, false, 1},  {7, 0x00, true, 7},   {5, 0x00, false, 5},   {0, 0x0C, true, 0},
  };
  // The byte d is cast to int for the message, since a stream would print a uint8_t as a
  // character.
  for (const auto& r : rows)
    EXPECT_EQ(MemberMicrophoneAfterReport(r.m, r.d, r.op), r.want) << r.m << " " << int(r.d) << " " << r.op;
}

TEST(ConsoleConference, GridLayoutAndRunningRebuild) {
  ConfRig r(5);
  ASSERT_EQ(r.c.Start(r.conf), 0);
  // Names "   Member n " (12 characters) and numbers of five digits at 7 pixels each.
  const MemberGridLayout l = r.c.BuildGrid();
  // The name column is 88 pixels and the number column 49. The fixed 84 are the other four
  // columns, 18 + 46 + 16 + 4, so a block takes 221, and five members need two rows of four
  // blocks.
  EXPECT_EQ(l.nameWidth, 12 * 7 + 4);
  EXPECT_EQ(l.numberWidth, 5 * 7 + 4 + 10);
  EXPECT_EQ(l.blockWidth, l.nameWidth + l.numberWidth + 84);
  EXPECT_EQ(l.perRow, 4);  // 1000 / 221
  // A reference into the state, so the checks below see each rebuild without fetching the grid
  // again.
  const auto& g = r.s.confGrid;
  EXPECT_EQ(g.cols(), 24);
  EXPECT_EQ(g.rows(), 2);
  for (int c = 0; c < 24; ++c)
    EXPECT_EQ(g.widths[std::size_t(c)], (std::vector<int>{18, 88, 49, 46, 16, 4})[std::size_t(c % 6)]);
  EXPECT_EQ(g.at(0, 0).word, kCellConnection | 0x100u);
  EXPECT_EQ(g.at(3, 0).word, kCellMicrophone | 0x700u);  // microphone on in the member's word
  EXPECT_EQ(g.at(9, 0).word, kCellMicrophone | 0x100u);
  // The microphone cell's text holds the member's tree index, which ties the cell to its item.
  EXPECT_EQ(g.at(3, 0).text, std::to_string(r.conf + 1));
  // Running: the members keep their words; the one added last is marked.
  r.s.confGrid.at(0, 0).word = CellWithValue(g.at(0, 0).word, 0);
  // 0 and 9 differ from the 1 and 7 a fresh build gives these cells, so a rebuild that started
  // from scratch would be noticed.
  r.s.confGrid.at(3, 0).word = CellWithValue(g.at(3, 0).word, 9);
  r.s.confState = 2;
  r.s.confAddIndex = 0;
  ASSERT_TRUE(r.c.AddToRunning(1));
  EXPECT_EQ(r.s.confMemberCount, 6);
  EXPECT_EQ(CellValue(g.at(0, 0).word), 0);
  EXPECT_EQ(CellValue(g.at(3, 0).word), 9);
  // The mark covers the five cells from the connection to the one after the microphone. The sixth
  // column, the 4-pixel gap between blocks, stays unmarked.
  const auto last = g.numberCells().back();
  EXPECT_TRUE(g.at(last.first - 2, last.second).word & kCellHighlight);
  EXPECT_TRUE(g.at(last.first + 2, last.second).word & kCellHighlight);
  EXPECT_FALSE(g.at(last.first + 3, last.second).word & kCellHighlight);
  EXPECT_FALSE(g.at(2, 0).word & kCellHighlight);
  // A grid narrower than one block: one block a row.
  r.c.metrics.gridWidth = 40;
  // 40 / 221 is 0 blocks, so the layout has to hold the result at one; six members then take six
  // rows of six columns.
  const MemberGridLayout narrow = r.c.BuildGrid();
  EXPECT_EQ(narrow.perRow, 1);
  EXPECT_EQ(g.rows(), 6);
  EXPECT_EQ(g.cols(), 6);
}

TEST(ConsoleConference, MicrophoneClicksAndTheGatewaysConfirmation) {
  ConfRig r(3);
  r.assembled();
  r.s.tree.at(r.conf + 3).word |= 0x20;  // member 2: a static microphone
  const auto dialOption = [&]() {
    const auto& f = r.sent.back();
    EXPECT_EQ(f.payload[0], CALL_OP_DIAL);
    return int(f.payload[10]);
  };
  // A click on a microphone that is on (7 or 12) asks for off: value 5, option 0. A click on one
  // that is off (1) asks for on: value 11, with option 1, or 3 if the member has the static flag
  // 0x20. Both are requests until the gateway answers.
  const struct {
    int member, before, after, option;
  } clicks[] = {{0, 7, 5, 0}, {1, 1, 11, 1}, {2, 1, 11, 3}, {1, 12, 5, 0}};
  for (const auto& k : clicks) {
    const auto [col, row] = r.numberCell(k.member);
    r.s.confGrid.at(col + 1, row).word = CellWithValue(r.s.confGrid.at(col + 1, row).word, k.before);
    r.sent.clear();
    r.c.MouseDown(col + 1, row, true);
    EXPECT_EQ(r.mic(k.member), k.after) << k.member;
    ASSERT_EQ(r.sent.size(), 1u);
    EXPECT_EQ(dialOption(), k.option);
    const phone_number_t want = confTestNumber(20000 + k.member);
    EXPECT_EQ(Bytes(r.sent.back().payload.begin() + 4, r.sent.back().payload.begin() + 10), Bytes(want.begin(), want.end()));
  }
  // An unavailable member's microphone does nothing.
  const auto [col, row] = r.numberCell(0);
  // The name cell carries the telephone's picture, and the click is judged by it. The microphone
  // keeps the 5 from the first click of the table.
  r.s.confGrid.at(col - 1, row).word = CellWithValue(r.s.confGrid.at(col - 1, row).word, kPicUnavailable);
  r.sent.clear();
  r.c.MouseDown(col + 1, row, true);
  EXPECT_TRUE(r.sent.empty());
  EXPECT_EQ(r.mic(0), 5);
  // The gateway's state of member 1's microphone; one for a number outside the grid changes nothing.
  Bytes on = {1, 0, 7, 0};
  const auto n1 = confTestNumber(20001);
  on.insert(on.end(), n1.begin(), n1.end());
  on.push_back(1);
  r.call(on);
  EXPECT_EQ(r.mic(1), 9);
  Bytes stray = on;
  // Byte 9 ends the number, so 20001 becomes 20099, and byte 10 now says off. Applied to member 1
  // by mistake, it would change the 9.
  stray[9] = 0x99;
  stray[10] = 0;
  r.call(stray);
  EXPECT_EQ(r.mic(1), 9);
  EXPECT_EQ(r.mic(2), 11);
}

TEST(ConsoleConference, RecheckThreeMembersAStepLaterPassesOnlyUnconfirmed) {
  ConfRig r(5);
  r.assembled();
  r.s.confKind = 2;
  r.sent.clear();
  r.c.Recheck();  // pass 0: members 0..2
  EXPECT_EQ(r.sent.size(), 3u);
  EXPECT_EQ(r.mic(0), 11);
  EXPECT_EQ(r.mic(1), 5);
  r.c.Recheck();  // members 3, 4: the pass ends
  EXPECT_EQ(r.sent.size(), 5u);
  EXPECT_EQ(r.s.recheckPass, 1u);
  EXPECT_EQ(r.s.recheckCursor, 0u);
  // Members 0 and 3 confirmed: pass 1 sends the other three again.
  r.s.confGrid.at(r.numberCell(0).first + 1, r.numberCell(0).second).word = kCellMicrophone | 0x900u;
  r.s.confGrid.at(r.numberCell(3).first + 1, r.numberCell(3).second).word = kCellMicrophone | 0x300u;
  r.sent.clear();
  r.c.Recheck();
  r.c.Recheck();
  EXPECT_EQ(r.sent.size(), 3u);
  EXPECT_EQ(r.s.recheckPass, 2u);
  while (r.s.recheckPass < 6) r.c.Recheck();
  r.sent.clear();
  // Passes 6 to 9 send nothing and take one step each. Only the call after pass 10 is reached sets
  // kind 3, which is why the kind is checked before every step.
  for (int i = 0; i < 4; ++i) {
    EXPECT_NE(r.s.confKind, 3u);
    r.c.Recheck();
  }
  EXPECT_EQ(r.s.recheckPass, 10u);
  EXPECT_TRUE(r.sent.empty());
  r.c.Recheck();
  EXPECT_EQ(r.s.confKind, 3u);
  // The timer's step: every tenth tick while assembled with its microphones being checked.
  ConfRig t(2);
  t.assembled();
  t.s.confKind = 2;
  t.sent.clear();
  // Nine ticks stay silent and the tenth makes one step, which covers both members since a step
  // takes up to three.
  for (int i = 0; i < 9; ++i) t.c.Tick();
  EXPECT_TRUE(t.sent.empty());
  t.c.Tick();
  EXPECT_EQ(t.sent.size(), 2u);
}

TEST(ConsoleConference, AddedMemberIsCalledRecordedAndRestoredAfterARestart) {
  ConfRig r(3);
  r.assembled();
  const int spare = 1;
  r.c.view.addUserConf = true;
  r.sent.clear();
  ASSERT_TRUE(r.c.AddToRunning(spare));
  const int added = r.s.confAddIndex;
  EXPECT_EQ(added, r.conf + 4);
  EXPECT_EQ(r.s.tree.at(added).text, r.s.tree.at(spare).text);
  EXPECT_EQ(r.s.tree.at(added).parent, r.conf);
  EXPECT_EQ(r.s.flyConfIndex, r.conf + 5);  // the on-the-fly conference moved with the insertion
  EXPECT_EQ(r.s.confMemberCount, 4);
  // The new member still has to be collected, so the state falls back from 2 to 1. The re-check
  // restarts at pass 1, not 0, and so leaves out members whose microphones are already confirmed.
  EXPECT_EQ(r.s.confState, 1);
  EXPECT_EQ(r.s.recheckPass, 1u);
  EXPECT_EQ(r.events(27), 1);
  ASSERT_EQ(r.multis().size(), 1u);
  EXPECT_EQ(r.multis()[0][6], 1);
  EXPECT_EQ(r.multis()[0][5], 1);
  const auto [col, row] = r.numberCell(3);
  EXPECT_EQ(r.s.confGrid.at(col + 1, row).word, 0x800504u);
  EXPECT_FALSE(r.c.view.addUserConf);
  // The record holds the tree index of the item copied from, not of the copy, so the copy can be
  // made again from a tree that lacks it.
  EXPECT_EQ(r.s.ini.options.u32(ConsoleOptions::kConfPendingCount), 1u);
  EXPECT_EQ(r.s.ini.options.u16(ConsoleOptions::kConfPendingMembers), spare);
  EXPECT_GE(r.saves, 2);
  // The same subscriber again: -1, nothing recorded.
  EXPECT_EQ(r.c.AddRunningConfMember(r.s.confFirstIndex, spare), -1);
  EXPECT_EQ(r.s.ini.options.u32(ConsoleOptions::kConfPendingCount), 1u);

  // A console restarted with the settings file: the gateway's conference call resumes it with the addition.
  DsControlIni ini;
  ASSERT_EQ(DecodeDsControlIni(EncodeDsControlIni(r.s.ini), ini), 1);
  // This rig's tree has only the three original members; the fourth can come only from the decoded
  // settings.
  ConfRig back(3);
  back.s.ini = ini;
  back.s.ini.options.applyShowDefaults();
  Bytes p = {0x23 | 0x04, 0, kPhoneEngaged, 0, 0, 0, 1, 0, 2};
  p.insert(p.end(), 6, 0);
  p.insert(p.end(), {9, kCallKindConference, 0, 0});
  for (int i = 0; i < 2; ++i)  // the first engaged report asks for the call block
    back.e.Dispatch(dispatch::engine::buildDsConsoleFrame(kConfOperator, DSC_STATUS, p));
  EXPECT_EQ(back.s.confState, 2);
  EXPECT_EQ(back.s.confFirstIndex, back.conf + 1);
  EXPECT_EQ(back.s.confMemberCount, 4);
  // The start count 3 separates the conference's own members from the additions behind them.
  EXPECT_EQ(back.s.confMemberStart, 3);
  EXPECT_EQ(back.s.tree.at(back.conf + 4).text, back.s.tree.at(spare).text);
  EXPECT_EQ(back.s.confGrid.numberCells().size(), 4u);
  EXPECT_TRUE(back.c.view.pageShown);
  // Its stop from the panel takes the addition out again.
  back.c.StopFromPanel();
  EXPECT_EQ(back.s.tree.childCount(back.conf), 3);
  EXPECT_EQ(back.s.confState, 4);
}

TEST(ConsoleConference, PendingTableAndIndexKeepToTheirBounds) {
  ConfRig r(1, 1);
  r.assembled();
  auto& o = r.s.ini.options;
  const std::uint16_t format = o.u16(ConsoleOptions::kTreeFormat);
  // The count is set without filling the table, which puts the next addition at the limit. The
  // tree format is read before and compared after, to show that no entry was written over it.
  o.setU32(ConsoleOptions::kConfPendingCount, 255);
  ASSERT_TRUE(r.c.AddToRunning(1));  // the 256th addition joins, unrecorded
  EXPECT_EQ(r.s.confMemberCount, 2);
  EXPECT_EQ(o.u32(ConsoleOptions::kConfPendingCount), 255u);
  EXPECT_EQ(o.u16(ConsoleOptions::kTreeFormat), format);
  EXPECT_EQ(PendingIndexByte(255), 255);
  EXPECT_EQ(PendingIndexByte(256), 0);
  // The telling case: cutting 300 to a byte would give 44, the index of some other item, whereas 0
  // means nothing is pending.
  EXPECT_EQ(PendingIndexByte(300), 0);
}

TEST(ConsoleConference, StopsAskForAConferenceOnly) {
  {
    ConfRig r;
    r.assembled();
    EXPECT_TRUE(r.c.StopAsks());
    r.sent.clear();
    r.c.StopConference();
    EXPECT_EQ(r.s.confState, 3);
    EXPECT_EQ(r.s.confKind, 0u);
    EXPECT_EQ(r.s.confStatus, "обработка команды завершения...");
    ASSERT_EQ(r.sent.size(), 1u);
    // One release to the operator's own number ends the whole conference. ExcludeMember sends the
    // same payload to a member's number and drops that member alone.
    EXPECT_EQ(r.sent[0].payload, BuildRelease());
    EXPECT_EQ(r.sent[0].number, kConfOperator);
    // The gateway's end: "конференция завершена", the pending conference cleared.
    r.call({3, 0, 7, 0});
    EXPECT_EQ(r.s.confStatus, "конференция завершена");
    EXPECT_EQ(r.events(21), 1);
    EXPECT_EQ(r.s.ini.options.bytes[ConsoleOptions::kConfPendingIndex], 0);
  }
  {
    ConfRig r;  // a group call: no question, state 4 and one release
    r.s.groupState = 2;
    EXPECT_FALSE(r.c.StopAsks());
    r.c.StopFromPanel();
    EXPECT_EQ(r.s.groupState, 4);
    ASSERT_EQ(r.sent.size(), 1u);
    EXPECT_EQ(r.sent[0].payload, BuildRelease());
  }
  {
    ConfRig r;  // the on-the-fly conference with three members, not running: they go, nothing is sent
    for (int i = 0; i < 2; ++i) ASSERT_GE(r.c.AddRunningConfMember(r.s.flyConfIndex + 1, 1 + i), 0);
    // This telephone is already a member of the other conference. It is accepted because a
    // duplicate is looked for only in the conference being added to.
    ASSERT_GE(r.c.AddRunningConfMember(r.s.flyConfIndex + 1, r.conf + 1), 0);
    r.c.ShowConfStatusPanel(r.s.flyConfIndex);
    EXPECT_EQ(r.c.panel.count, 3);
    EXPECT_TRUE(r.c.panel.stopEnabled);
    EXPECT_FALSE(r.c.StopAsks());
    r.sent.clear();
    r.c.StopFromPanel();
    EXPECT_TRUE(r.sent.empty());
    EXPECT_EQ(r.s.tree.childCount(r.s.flyConfIndex), 0);
    EXPECT_EQ(r.c.panel.count, 0);
    EXPECT_FALSE(r.c.panel.stopEnabled);
    EXPECT_EQ(r.s.ini.options.u32(ConsoleOptions::kConfPendingCount), 0u);
  }
}

TEST(ConsoleConference, MemberReportsConnectionAndTheQuestionWhyOneIsMissing) {
  ConfRig r(3);
  r.assembled();
  // Phase 12 with kPhoneInConference counts as connected: connection value 0, state 5. The next
  // report, engaged but in phase 1, leaves its member at the starting value 1. With d at 0x08 the
  // microphone stays 7, as bit 0x04 is clear and 7 is odd.
  r.memberReport(20000, kPhoneEngaged | kPhoneIncoming | kPhoneInConference, 12, 0x08);
  r.memberReport(20001, kPhoneEngaged | kPhoneIncoming, 1);
  EXPECT_EQ(r.s.confConnectedCount, 1);
  const auto conn = [&](int m) {
    const auto [col, row] = r.numberCell(m);
    return CellValue(r.s.confGrid.at(col - 2, row).word);
  };
  EXPECT_EQ(conn(0), 0);
  EXPECT_EQ(conn(1), 1);
  EXPECT_EQ(r.s.confMembers[0].state, 5u);
  EXPECT_EQ(r.mic(0), 7);
  // 20002 is not in the call: asked about once; a report for another number changes nothing.
  r.sent.clear();
  r.memberReport(20002, 0, 0);
  r.memberReport(29999, 0, 0);
  EXPECT_EQ(conn(2), 2);
  ASSERT_EQ(r.sent.size(), 1u);
  EXPECT_EQ(r.sent[0].type, DSC_EVENT);
  EXPECT_EQ(r.sent[0].payload[0], kEventAboutMember);
  EXPECT_EQ(r.s.confHistoryState, 1);
  // The answer: no answer in time; the member fails with its reason.
  Bytes ev = {0x12, 1, 0, 0, 0, 0, 0, 0, 0};
  Bytes rec(24, 0);
  rec[0] = 1;
  rec[1] = 9;
  std::copy(kConfOperator.begin(), kConfOperator.end(), rec.begin() + 3);
  const auto n2 = confTestNumber(20002);
  std::copy(n2.begin(), n2.end(), rec.begin() + 9);
  rec[17] = 7;
  ev.insert(ev.end(), rec.begin(), rec.end());
  // assembled() sets only callId, so the id that matches the record's 7 is given here.
  r.s.confId = 7;
  r.e.Dispatch(dispatch::engine::buildDsConsoleFrame(kConfOperator, DSC_EVENT, ev));
  EXPECT_EQ(r.s.confMembers[2].state, 3u);
  EXPECT_EQ(r.s.confMembers[2].text, "время истекло (9.0.0)");
  EXPECT_EQ(r.events(36), 1);
  EXPECT_EQ(r.s.confHistoryState, 2);
  // Picking the failed member shows why and offers to call it again.
  const auto [col, row] = r.numberCell(2);
  r.c.MouseDown(col, row, true);
  EXPECT_TRUE(r.c.view.userPanelVisible);
  EXPECT_EQ(r.c.view.userStatus, "время истекло (9.0.0)");
  EXPECT_TRUE(r.c.view.addConfVisible);
  EXPECT_EQ(r.s.confAddIndex, r.conf + 3);
  // Excluding a member that is on line: event 28 and its release.
  const auto [c0, r0] = r.numberCell(0);
  r.c.MouseDown(c0, r0, true);
  r.c.view.userStatus = "соединение установлено";
  r.sent.clear();
  r.c.ExcludeMember();
  EXPECT_EQ(r.events(28), 1);
  ASSERT_EQ(r.sent.size(), 1u);
  EXPECT_EQ(r.sent[0].number, confTestNumber(20000));
  EXPECT_EQ(r.sent[0].payload, BuildRelease());
}

TEST(ConsoleConference, SixthIdleOperatorReportEndsIt) {
  ConfRig r(2);
  r.assembled();
  r.c.generalPageShown = false;
  // No 0x04 flag and a zero state: the operator's telephone is not in a call. Five such reports
  // are tolerated, so a few idle ones do not break off a conference that is still up.
  const Bytes idle = {0x23, 0, 0, 0, 0, 0, 1, 0, 0, 0};
  for (int i = 0; i < 5; ++i) r.e.Dispatch(dispatch::engine::buildDsConsoleFrame(kConfOperator, DSC_STATUS, idle));
  EXPECT_EQ(r.s.confState, 2);
  r.e.Dispatch(dispatch::engine::buildDsConsoleFrame(kConfOperator, DSC_STATUS, idle));
  EXPECT_EQ(r.s.confState, 3);
  EXPECT_EQ(r.s.confStatus, "завершено");
  EXPECT_EQ(r.events(21), 1);
}

TEST(ConsoleConference, ConferenceBeyondItem255KeepsItsIndexes) {
  ConfRig r(3, 300);  // the conference is item 301, the on-the-fly one 305
  ASSERT_EQ(r.conf, 301);
  ASSERT_EQ(r.c.Start(r.conf), 0);
  // Not stored (a byte would name another item), so a restart does not resume the wrong conference.
  EXPECT_EQ(r.s.ini.options.bytes[ConsoleOptions::kConfPendingIndex], 0);
  r.e.supervision.Tick(r.s);
  const auto batch = r.multis().at(0);
  EXPECT_EQ(batch[6], 3);
  EXPECT_EQ(Bytes(batch.begin() + 7, batch.begin() + 13), (Bytes{0, 0, 0, 0x02, 0x00, 0x00}));
  r.s.confState = 2;
  const auto [col, row] = r.numberCell(1);
  r.c.MouseDown(col, row, true);
  EXPECT_EQ(r.s.confAddIndex, r.conf + 2);
  EXPECT_EQ(r.c.view.userNumber, "Member 1 #20001");
  EXPECT_FALSE(r.c.Resume());
  // The on-the-fly conference past 255 takes its members.
  ConfRig f(1, 300);
  EXPECT_EQ(f.s.flyConfIndex, 303);
  ASSERT_TRUE(f.c.AddToFly(1));
  EXPECT_EQ(f.s.tree.childCount(303), 1);
  EXPECT_TRUE(f.c.panel.visible);
  EXPECT_EQ(f.c.panel.count, 1);
}

TEST(ConsoleConference, MemberPutOnHoldAndBack) {
  ConfRig r(2);
  r.assembled();
  r.s.confId = 7;
  ConsoleHoldQueue hold;
  hold.Attach(r.e);
  hold.memberHold = [&](const phone_number_t& m, bool on) { r.c.OnMemberHold(m, on); };
  // The notice is addressed with the member's number; its payload carries the hold flag in byte 4,
  // the conference id in byte 6 and the operator's number from byte 7. The queue passes number and
  // flag on through memberHold.
  auto notice = [&](int number, std::uint8_t onHold, std::uint8_t confId) {
    Bytes p(14, 0);
    p[0] = 8;
    p[4] = onHold;
    p[6] = confId;
    std::copy(kConfOperator.begin(), kConfOperator.end(), p.begin() + 7);
    p[13] = 1;
    r.e.Dispatch(dispatch::engine::buildDsConsoleFrame(confTestNumber(number), DSC_QUEUE, p));
  };
  notice(20001, 1, 9);  // another conference's
  EXPECT_EQ(r.s.confMembers[1].state, 0u);
  notice(20001, 1, 7);
  EXPECT_EQ(r.s.confMembers[1].state, 3u);
  EXPECT_EQ(r.s.confMembers[1].text, "Удержание");
  EXPECT_EQ(r.events(55), 1);
  EXPECT_EQ(r.s.confHistoryState, 2);
  notice(20001, 0, 7);
  EXPECT_EQ(r.s.confMembers[1].state, 2u);
  notice(29999, 1, 7);  // no such member
  // Still one: neither the return from hold nor the notice for an unknown number adds an event 55.
  EXPECT_EQ(r.events(55), 1);
}

}  // namespace
