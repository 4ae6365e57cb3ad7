// Group calls without a screen: the member grid over measured widths, the batches and their acknowledgements,
// the end, the member clicks and the reports that colour the members.
#include <gtest/gtest.h>

#include "dispatch/console/console_engine.h"
#include "dispatch/console/console_group_calls.h"
#include "dispatch/engine/ds_console_frame.h"

namespace {

using namespace dispatch::console;
using Bytes = std::vector<std::uint8_t>;

const phone_number_t kGroupOperator = {0, 0, 0, 0x01, 0x01, 0x01};

phone_number_t groupNumber(int n) {
  phone_number_t p{};
  dispatch::engine::ds_number_to_bcd(" " + std::to_string(n), p);
  return p;
}

// Every text measures 7 pixels a character (and the line width and 3, as the grid's fitting gives).
int groupFit(const std::string& t) { return int(t.size()) * 7 + 4; }

struct GroupRig {
  ConsoleState s;
  GroupCallView v;
  GroupRig() {
    dispatch::engine::setDsNumDigits(5);
    s.ini.operatorNumber = kGroupOperator;
    s.ini.operatorNumberSet = 1;
    s.ini.options.applyShowDefaults();
  }
  // A group of `phones` telephones 20001.. after `before` other items; returns the group node.
  int group(int phones, int before = 0, bool external = false) {
    for (int i = 0; i < before; ++i) s.tree.append(-1, {"x" + std::to_string(i), 0, -1, kNodeGroup, kPicGroup, 2});
    const int g = s.tree.append(-1, {"Цех", 0, -1, kNodeGroup, kPicGroup, 2});
    if (external) s.tree.append(g, {"Город #84951234567", 0, -1, kNodeExternal, kPicIdle, 1});
    for (int i = 0; i < phones; ++i)
      s.tree.append(g, {"П" + std::to_string(i) + " #" + std::to_string(20001 + i), 0, -1, kNodePhone | (1 << 8),
                        kPicIdle, 1});
    // An item after the group that a walk must never reach.
    const int after = s.tree.append(-1, {"Другая", 0, -1, kNodeGroup, kPicGroup, 2});
    s.tree.append(after, {"Чужой #29999", 0, -1, kNodePhone | (1 << 8), kPicIdle, 1});
    s.AllocPollStates();
    return g;
  }
  // The batch the sender would send now, acknowledged as the gateway does.
  std::vector<ConsolePayload> batch() {
    return MultiCallPayloads(s, kCallKindGroup, s.groupBatchCount & 0xFF, s.groupNextIndex, s.groupBatchLast, {});
  }
  void ack(std::uint8_t count, std::uint8_t final, const phone_number_t& first, std::uint8_t kind = 4) {
    Bytes p = {2, 0, 1, 0, kind, final, count};
    p.insert(p.end(), first.begin(), first.end());
    const auto r = ParseCallReply(p);
    ASSERT_TRUE(r);
    EXPECT_TRUE(OnGroupBatchAccepted(s, v, *r));
  }
  StatusReport member(std::uint8_t state, std::uint8_t phase, std::uint8_t callId = 1) {
    StatusReport r;
    r.F = 0x0D;
    r.state = state;
    if (state & kPhoneEngaged) r.call = CallBlock{phase, kGroupOperator, callId, 4};
    return r;
  }
};

TEST(ConsoleGroupGrid, SubGroupCountsAndBlockLayout) {
  GroupRig g;
  ConsoleTree& t = g.s.tree;
  const int grp = t.append(-1, {"Цех", 0, -1, kNodeGroup, kPicGroup, 2});
  t.append(grp, {"Master #20201", 0, -1, kNodePhone | (1 << 8), kPicIdle, 1});
  const int sub = t.append(grp, {"Смена", 0, -1, kNodeGroup, kPicGroup, 2});
  t.append(sub, {"Post #20202", 0, -1, kNodePhone | (1 << 8), 18, 1});
  t.append(sub, {"City #8495", 0, -1, kNodeExternal, kPicIdle, 1});
  t.append(grp, {"Store #40101", 0, -1, kNodePhone | (1 << 8), kPicNotInNetwork, 1});
  EXPECT_EQ(CountSubtree(t, grp, 1), 5);
  EXPECT_EQ(CountSubtree(t, grp, 0), 4);
  EXPECT_EQ(CountSubtree(t, sub, 1), 2);
  EXPECT_EQ(CountGroupPhones(t, grp, grp + 1), 3);

  // Widest name "   Master " 10 chars -> 74, widest number 5 chars -> 39 + 10 = 49; B = 74 + 49 + 84 = 207.
  CellGrid grid;
  struct Case { int width, cap, perRow, rows; };
  for (const Case c : {Case{1000, 4, 4, 1}, Case{500, 4, 2, 2}, Case{207, 4, 1, 4}, Case{100, 4, 1, 4},
                       Case{1000, 2, 2, 2}}) {
    SCOPED_TRACE(c.width);
    const GroupGridLayout lay = BuildGroupCallGrid(grid, t, grp, 0, c.cap, c.width, groupFit);
    EXPECT_EQ(lay.w1, 74);
    EXPECT_EQ(lay.w2, 49);
    EXPECT_EQ(lay.blockWidth, 207);
    EXPECT_EQ(lay.perRow, c.perRow);
    EXPECT_EQ(grid.cols(), 6 * c.perRow);
    EXPECT_EQ(grid.rows(), c.rows);
    EXPECT_EQ(grid.widths, [&] {
      std::vector<int> w;
      for (int b = 0; b < c.perRow; ++b) w.insert(w.end(), {18, 74, 49, 46, 16, 4});
      return w;
    }());
  }
  // The sub-group has no block; its telephone and its external subscriber do, in tree order.
  BuildGroupCallGrid(grid, t, grp, 0, 4, 1000, groupFit);
  EXPECT_EQ(grid.at(2, 0).text, "20201");
  EXPECT_EQ(grid.at(8, 0).text, "20202");
  EXPECT_EQ(grid.at(14, 0).text, "8495");
  EXPECT_EQ(grid.at(20, 0).text, "40101");
  EXPECT_EQ(grid.at(7, 0), (GridCell{"   Post ", CellWord(2, 18)}));
  EXPECT_EQ(grid.at(9, 0), (GridCell{"3", CellWord(4, 0)}));
  EXPECT_EQ(grid.at(6, 0).word, CellWord(1, 1));
  EXPECT_EQ(grid.at(11, 0).word, CellWord(6, 0));
  // A long name is kept to 280 pixels.
  t.at(1).text = std::string(60, 'a') + " #20201";
  EXPECT_EQ(BuildGroupCallGrid(grid, t, grp, 0, 4, 1000, groupFit).w1, 280);
}

TEST(ConsoleGroupGrid, RunningRebuildKeepsWordsAndMarksTheLast) {
  GroupRig g;
  const int grp = g.group(3);
  CellGrid& grid = g.v.grid;
  BuildGroupCallGrid(grid, g.s.tree, grp, 0, 3, 1000, groupFit);
  grid.at(0, 0).word = CellWord(1, 3) | kCellMarked;
  grid.at(6, 0).word = CellWord(1, 2) | kCellNotConnected;
  grid.at(12, 0).word = CellWord(1, 0);
  BuildGroupCallGrid(grid, g.s.tree, grp, 2, 3, 1000, groupFit);
  EXPECT_EQ(grid.at(0, 0).word, CellWord(1, 3));  // kept, unmarked
  EXPECT_EQ(grid.at(6, 0).word, CellWord(1, 2) | kCellNotConnected);
  EXPECT_EQ(grid.at(12, 0).word, CellWord(1, 1) | kCellMarked);  // the last member's block is new and marked
  EXPECT_EQ(grid.at(16, 0).word & kCellMarked, kCellMarked);
  EXPECT_EQ(grid.at(17, 0).word & kCellMarked, 0u);
}

TEST(ConsoleGroupGrid, CellLooks) {
  // Not connected: grey on 0xEFEFEF, but the marked background wins; connected (3) draws the on-line picture.
  CellLook l = GroupCellLook(CellWord(1, 3) | kCellNotConnected);
  EXPECT_EQ(l.font, 0xA3A3A3u);
  EXPECT_EQ(l.background, 0xEFEFEFu);
  EXPECT_EQ(l.picture, 0);
  EXPECT_EQ(l.images, CellImages::ConfStat);
  l = GroupCellLook(CellWord(1, 2) | kCellNotConnected | kCellMarked);
  EXPECT_EQ(l.background, 0xFFD9B3u);
  EXPECT_EQ(l.picture, 2);
  EXPECT_EQ(GroupCellLook(CellWord(4, 1)).picture, 37);
  EXPECT_EQ(GroupCellLook(CellWord(4, 0)).picture, -1);
  EXPECT_EQ(GroupCellLook(CellWord(6, 0)).background, 0xC0C0C0u);
  EXPECT_EQ(ConfConfigCellLook(CellWord(4, 1)).picture, 14);
  EXPECT_EQ(ConfConfigCellLook(CellWord(2, 0)).font, 0xFF0000u);
  EXPECT_EQ(CutCellText("   A very long name ", 210, 70, 7), "   A ver..");
  EXPECT_EQ(CutCellText("abc", 21, 70, 7), "abc");
}

TEST(ConsoleGroupBatches, SizesLastFlagsAndAcknowledgements) {
  struct Case { int phones; std::vector<int> sizes; };
  for (const Case& c : {Case{1, {1}}, Case{10, {10}}, Case{11, {9, 2}}, Case{21, {9, 9, 3}}}) {
    SCOPED_TRACE(c.phones);
    GroupRig g;
    const int grp = g.group(c.phones);
    ASSERT_EQ(StartGroupCall(g.s, g.v, grp, false, false, 1000, groupFit), GroupStart::Started);
    EXPECT_EQ(g.s.groupState, 1);
    EXPECT_EQ(g.s.groupBatchState, 1);
    EXPECT_EQ(g.s.multiKind, 1);
    EXPECT_EQ(g.v.typeCaption, "Вызов группы");
    int called = 0;
    for (std::size_t b = 0; b < c.sizes.size(); ++b) {
      EXPECT_EQ(g.s.groupBatchCount, c.sizes[b]);
      EXPECT_EQ(g.s.groupBatchLast, b + 1 == c.sizes.size() ? 1 : 0);
      const auto frames = g.batch();
      ASSERT_EQ(frames.size(), 1u);
      EXPECT_EQ(frames[0][6], c.sizes[b]);
      EXPECT_EQ(frames[0][5], g.s.groupBatchLast);
      const phone_number_t first = groupNumber(20001 + called);
      EXPECT_TRUE(std::equal(first.begin(), first.end(), frames[0].begin() + 7));
      // Another count or another first number changes nothing.
      const int next = g.s.groupNextIndex;
      g.ack(std::uint8_t(c.sizes[b] + 1), 0, first);
      g.ack(std::uint8_t(c.sizes[b]), 0, groupNumber(29999));
      EXPECT_EQ(g.s.groupNextIndex, next);
      EXPECT_EQ(g.s.groupBatchState, 1);
      g.ack(std::uint8_t(c.sizes[b]), std::uint8_t(g.s.groupBatchLast), first);
      called += c.sizes[b];
    }
    EXPECT_EQ(g.s.groupBatchState, 3);
  }
  // Kinds of a conference are not the group's.
  GroupRig g;
  g.group(2);
  Bytes p = {2, 0, 1, 0, 6, 1, 2, 0, 0, 0, 2, 0, 1};
  EXPECT_FALSE(OnGroupBatchAccepted(g.s, g.v, *ParseCallReply(p)));
}

TEST(ConsoleGroupBatches, ExternalMembersAndDeepTreesStayInTheGroup) {
  // A group with an external subscriber: it counts as a member but is never called; the walk keeps to the group.
  GroupRig g;
  const int grp = g.group(2, 0, true);
  StartGroupCall(g.s, g.v, grp, true, false, 1000, groupFit);
  EXPECT_EQ(g.v.memberCount, 3);
  EXPECT_EQ(g.s.groupBatchCount, 2);
  EXPECT_EQ(g.s.multiKind, 2);
  auto frames = g.batch();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0][4], 12);  // voice group
  EXPECT_EQ(frames[0].size(), 7u + 12u);
  // Asked for more than the group holds, the walk still stops at its end.
  frames = MultiCallPayloads(g.s, kCallKindGroup, 5, g.s.groupFirstIndex, 1, {});
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0][6], 2);
  // A group beyond item 255 is walked from its own items.
  GroupRig d;
  const int deep = d.group(12, 300);
  ASSERT_GT(deep, 255);
  StartGroupCall(d.s, d.v, deep, false, true, 1000, groupFit);
  EXPECT_EQ(d.s.groupFirstIndex, deep + 1);
  d.ack(9, 0, groupNumber(20001));
  EXPECT_EQ(d.s.groupNextIndex, deep + 10);
  EXPECT_EQ(d.s.groupBatchCount, 3);
  frames = d.batch();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0][4], 5);  // notice group
  const phone_number_t tenth = groupNumber(20010);
  EXPECT_TRUE(std::equal(tenth.begin(), tenth.end(), frames[0].begin() + 7));
}

TEST(ConsoleGroupCalls, StartAgainStopAndMemberButtons) {
  GroupRig g;
  const int grp = g.group(3);
  StartGroupCall(g.s, g.v, grp, false, false, 1000, groupFit);
  EXPECT_EQ(g.s.journal.rows().back().code, 10);
  EXPECT_EQ(g.v.status, "обработка команды соединения...");
  EXPECT_EQ(g.v.statusColour, 0xB57C1Eu);
  EXPECT_EQ(g.v.cntAll, 3);
  // The running group again only shows its page; another group nothing.
  EXPECT_EQ(StartGroupCall(g.s, g.v, grp, false, false, 1000, groupFit), GroupStart::ShowAgain);
  EXPECT_EQ(StartGroupCall(g.s, g.v, g.s.tree.count() - 2, false, false, 1000, groupFit), GroupStart::Nothing);

  g.s.groupState = 2;
  // The member 20002 not connected: its first cell says 2.
  SetCellValue(g.v.grid.at(6, 0).word, 2);
  auto req = GroupGridMouseDown(g.s, g.v, 8, 0, true, true);
  ASSERT_TRUE(req);
  EXPECT_EQ(*req, groupNumber(20002));
  EXPECT_TRUE(g.v.panelVisible);
  EXPECT_TRUE(g.v.callVisible);
  EXPECT_EQ(g.v.userNodeIndex, grp + 2);
  EXPECT_EQ(g.v.numberCaption, "П1 #20002");
  for (int c = 6; c < 11; ++c) EXPECT_TRUE(g.v.grid.at(c, 0).word & kCellMarked) << c;
  EXPECT_FALSE(g.v.grid.at(11, 0).word & kCellMarked);
  EXPECT_FALSE(g.v.grid.at(0, 0).word & kCellMarked);

  auto frames = CallGroupMember(g.s, g.v);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].payload[4], 4);
  EXPECT_EQ(frames[0].payload[6], 1);
  EXPECT_EQ(frames[0].payload[5], 1);
  EXPECT_EQ(g.s.groupState, 1);
  EXPECT_EQ(g.s.groupBatchCount, 1);
  EXPECT_EQ(g.s.journal.rows().back().code, 10);
  frames = ReleaseGroupMember(g.s, g.v);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].number, groupNumber(20002));
  EXPECT_EQ(frames[0].payload, BuildRelease());
  EXPECT_EQ(g.s.journal.rows().back().code, 29);

  // Once the call is over the member cannot be called again.
  g.s.groupState = 3;
  GroupGridMouseDown(g.s, g.v, 7, 0, true, true);
  EXPECT_FALSE(g.v.callVisible);
  // A member unknown to the network (picture 4): marked and captioned, no request, the panel as it was.
  SetCellValue(g.v.grid.at(13, 0).word, kPicNotInNetwork);
  g.v.panelVisible = false;
  EXPECT_FALSE(GroupGridMouseDown(g.s, g.v, 14, 0, true, true));
  EXPECT_FALSE(g.v.panelVisible);
  EXPECT_EQ(g.v.numberCaption, "П2 #20003");
  EXPECT_TRUE(g.v.grid.at(12, 0).word & kCellMarked);
  // Outside the cells: nothing marked, the panel hidden.
  g.v.panelVisible = true;
  GroupGridMouseDown(g.s, g.v, -1, -1, false, true);
  EXPECT_FALSE(g.v.panelVisible);
  EXPECT_FALSE(g.v.grid.at(12, 0).word & kCellMarked);

  // " Завершить " for a group: the release at once, no question.
  g.s.groupState = 2;
  int synced = 0;
  g.s.hooks.syncCallModeButtons = [&] { ++synced; };
  frames = StopGroupCall(g.s, g.v);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].number, kGroupOperator);
  EXPECT_EQ(frames[0].payload, BuildRelease());
  EXPECT_EQ(g.s.groupState, 3);
  EXPECT_EQ(synced, 1);
  EXPECT_EQ(g.v.status, "обработка команды завершения...");
  OnGroupCallEnded(g.s, g.v);
  EXPECT_EQ(g.v.status, "соединение завершено");
  EXPECT_FALSE(g.v.stopEnabled);
  EXPECT_EQ(g.s.journal.rows().back().code, 20);
}

TEST(ConsoleGroupCalls, MemberReportsColourTheGrid) {
  GroupRig g;
  const int grp = g.group(3);
  StartGroupCall(g.s, g.v, grp, false, false, 1000, groupFit);
  g.s.groupState = 2;
  g.s.callId = 1;
  g.s.confId = 1;
  std::vector<ConsoleFrameOut> sent;
  const ConsoleSend send = [&](const phone_number_t& n, std::uint8_t t, const ConsolePayload& p) {
    sent.push_back({n, t, p});
  };
  // 20001 on line (phase 12): connection 3, drawn as on line; 20002 still called: 0.
  OnGroupStatusReport(g.s, g.v, groupNumber(20001), g.member(kPhoneEngaged | kPhoneIncoming, 12), send);
  OnGroupStatusReport(g.s, g.v, groupNumber(20002), g.member(kPhoneEngaged | kPhoneIncoming, 1), send);
  EXPECT_EQ(CellValue(g.v.grid.at(0, 0).word), 3);
  EXPECT_EQ(GroupCellLook(g.v.grid.at(0, 0).word).picture, 0);
  EXPECT_EQ(CellValue(g.v.grid.at(1, 0).word), 18);
  EXPECT_EQ(CellValue(g.v.grid.at(6, 0).word), 0);
  EXPECT_EQ(g.v.members[0].state, 5);
  EXPECT_TRUE(sent.empty());
  // 20003 idle: not connected, its five cells greyed, and asked about once.
  OnGroupStatusReport(g.s, g.v, groupNumber(20003), g.member(0, 0), send);
  EXPECT_EQ(CellValue(g.v.grid.at(12, 0).word), 2);
  for (int c = 12; c < 17; ++c) EXPECT_TRUE(g.v.grid.at(c, 0).word & kCellNotConnected) << c;
  EXPECT_FALSE(g.v.grid.at(17, 0).word & kCellNotConnected);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].type, DSC_EVENT);
  EXPECT_EQ(sent[0].payload[0], 2);
  EXPECT_EQ(g.v.memberSlot, 2);
  // Its answer: no route; the member fails with the reason.
  EventReport ev;
  ev.head = 0x12;
  ev.count = 1;
  ConsoleEventRecord rec;
  rec.role = 1;
  rec.code = 3;
  rec.a = kGroupOperator;
  rec.b = groupNumber(20003);
  rec.callId = 1;
  ev.records = {rec};
  OnGroupMemberEvent(g.s, g.v, ev, send);
  EXPECT_EQ(g.v.members[2].state, 3);
  EXPECT_EQ(g.v.members[2].text, "нет маршрута (3.0.0)");
  EXPECT_EQ(g.s.journal.rows().back().code, 31);
  // Back on line: the grey goes.
  OnGroupStatusReport(g.s, g.v, groupNumber(20003), g.member(kPhoneEngaged | kPhoneIncoming, 12), send);
  EXPECT_EQ(CellValue(g.v.grid.at(12, 0).word), 3);
  EXPECT_FALSE(g.v.grid.at(12, 0).word & kCellNotConnected);
  // A report without the conference block or for a number outside the group changes nothing.
  StatusReport bare = g.member(0, 0);
  bare.F = 0x05;
  OnGroupStatusReport(g.s, g.v, groupNumber(20001), bare, send);
  OnGroupStatusReport(g.s, g.v, groupNumber(29999), g.member(0, 0), send);
  EXPECT_EQ(CellValue(g.v.grid.at(0, 0).word), 3);

  // The operator's reports: on line, then six without the call end it.
  StatusReport op;
  op.F = 0x1F;
  op.state = kPhoneEngaged;
  op.call = CallBlock{12, groupNumber(20001), 1, 4};
  op.connected = 2;
  OnGroupOperatorReport(g.s, g.v, op);
  EXPECT_EQ(g.v.status, "соединение установлено");
  EXPECT_EQ(g.v.cntOk, 2);
  EXPECT_EQ(g.v.cntNo, 1);
  StatusReport idle;
  idle.F = 0x03;
  for (int i = 0; i < 5; ++i) OnGroupOperatorReport(g.s, g.v, idle);
  EXPECT_EQ(g.s.groupState, 2);
  OnGroupOperatorReport(g.s, g.v, idle);
  EXPECT_EQ(g.s.groupState, 3);
  EXPECT_EQ(g.v.status, "завершено");
  // Gone while the main page shows: let go at once, a new group call may start.
  StartGroupCall(g.s, g.v, grp, false, false, 1000, groupFit);
  EXPECT_EQ(g.s.groupState, 3);  // still shown: the same group only shows its page again
  g.s.groupState = 2;
  g.v.goneCount = 0;
  g.v.onMainPage = [] { return true; };
  for (int i = 0; i < 6; ++i) OnGroupOperatorReport(g.s, g.v, idle);
  EXPECT_EQ(g.s.groupState, 0);
  EXPECT_EQ(StartGroupCall(g.s, g.v, grp, false, false, 1000, groupFit), GroupStart::Started);
}

}  // namespace
