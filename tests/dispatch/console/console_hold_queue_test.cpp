// The calls waiting for the operator without a screen: the hold queue's transfer step by step, the view's
// rows, journal and tree marks, choosing, taking back and transferring a waiting call, and the missed-call list.
#include <gtest/gtest.h>

#include "common/cp1251.h"
#include "dispatch/console/console_hold_queue.h"
#include "dispatch/console/console_missed_calls.h"
#include "dispatch/engine/ds_console_frame.h"

namespace {

using namespace dispatch::console;
using Bytes = std::vector<std::uint8_t>;

const phone_number_t kHoldOperator = {0, 0, 0, 0x01, 0x01, 0x01};
const phone_number_t kHold20201 = {0, 0, 0, 0x02, 0x02, 0x01};
const phone_number_t kHold20202 = {0, 0, 0, 0x02, 0x02, 0x02};
const phone_number_t kHold20203 = {0, 0, 0, 0x02, 0x02, 0x03};
const phone_number_t kHoldLine = {0, 0, 0, 0x03, 0x03, 0x02};
const phone_number_t kHoldStranger = {0, 0, 0, 0x05, 0x55, 0x55};

struct HoldRig {
  ConsoleState s;
  int city = -1, a = -1, b = -1;
  HoldRig() {
    dispatch::engine::setDsNumDigits(5);
    s.ini.operatorNumber = kHoldOperator;
    s.ini.operatorNumberSet = 1;
    s.ini.options.applyShowDefaults();
    const int top = s.tree.append(-1, {common::utf8ToCp1251("Завод"), 0, -1, kNodeGroup, kPicGroup, 2});
    const int g = s.tree.append(top, {common::utf8ToCp1251("Цех"), 1, -1, kNodeGroup, kPicGroup, 2});
    a = s.tree.append(g, {"A #20201", 2, -1, kNodePhone | (1 << 8), kPicIdle, 1});
    b = s.tree.append(g, {"B #20202", 2, -1, kNodePhone | (1 << 8), kPicIdle, 1});
    s.tree.append(g, {"C #20203", 2, -1, kNodePhone | (1 << 8), kPicIdle, 1});
    city = s.tree.append(g, {common::utf8ToCp1251("Город #84951234567"), 2, -1, kNodeExternal, kPicIdle, 1});
    s.ext.numbers = {"30302"};
    s.ext.lines = {{"30302", "", 7, std::uint32_t(city)}};
    s.AllocPollStates();
    s.statusBarMessage = 6;
  }
  int events(int code) const {
    int n = 0;
    for (const auto& r : s.journal.rows()) n += r.code == code;
    return n;
  }
  const JournalRow& lastEvent() const { return s.journal.rows().back(); }
};

HoldQueueReport holdReport(std::uint8_t seq, std::uint16_t last, int n, bool stop = false) {
  HoldQueueReport r;
  r.seq = seq;
  r.echo = std::uint8_t(0x40 + n);
  r.last = last;
  r.count = std::uint8_t(n);
  r.stop = stop;
  for (int i = 0; i < n; ++i) {
    phone_number_t num{};
    dispatch::engine::ds_number_to_bcd(" " + std::to_string(20300 + last - n + 1 + i), num);
    r.entries.push_back({num, 1, std::uint8_t(i)});
  }
  return r;
}

TEST(ConsoleHoldQueueTransfer, PassesRepeatsAndStops) {
  HoldRig rig;
  HoldQueueTransfer q;
  std::vector<ConsolePayload> requests;
  std::vector<std::uint32_t> shown;
  HoldQueueIo io;
  io.request = [&](const ConsolePayload& p) { requests.push_back(p); };
  io.show = [&](std::uint32_t n) { shown.push_back(n); };

  // 23 waiting: 10, 10 and 3 entries from 0, then each last index plus one; one view of 23.
  rig.s.holdQueuePresent = 23;
  EXPECT_TRUE(HoldQueueStep(rig.s, q, io));
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0], (ConsolePayload{0x00, 0, 0, 0, 10, 0}));
  OnHoldQueueReport(q, holdReport(0x10, 9, 10), io);  // another sequence nibble: ignored
  EXPECT_EQ(q.state, 2u);
  EXPECT_TRUE(q.entries.empty());
  OnHoldQueueReport(q, holdReport(0x00, 9, 10), io);
  EXPECT_EQ(q.state, 1u);
  EXPECT_EQ(q.seq, 0x10);
  HoldQueueStep(rig.s, q, io);
  EXPECT_EQ(requests.back(), (ConsolePayload{0x10, 0x4A, 10, 0, 10, 0}));
  OnHoldQueueReport(q, holdReport(0x10, 19, 10), io);
  HoldQueueStep(rig.s, q, io);
  EXPECT_EQ(requests.back(), (ConsolePayload{0x20, 0x4A, 20, 0, 10, 0}));
  EXPECT_TRUE(shown.empty());
  OnHoldQueueReport(q, holdReport(0x20, 22, 3), io);
  EXPECT_EQ(shown, std::vector<std::uint32_t>{23});
  EXPECT_EQ(q.state, 0u);
  EXPECT_EQ(q.seq, 0x30);
  EXPECT_EQ(dispatch::engine::ds_bcd_to_number(q.entries[22].number), "20322");
  // A late report of the finished pass is not taken.
  OnHoldQueueReport(q, holdReport(0x30, 5, 3), io);
  EXPECT_EQ(q.count(), 23u);
  EXPECT_EQ(shown.size(), 1u);

  // The sequence nibble wraps from 15 to 0.
  q.seq = 0xF0;
  q.state = 2;
  OnHoldQueueReport(q, holdReport(0xF0, 2, 3), io);
  EXPECT_EQ(q.seq, 0x00);

  // 500 ms and 5 retries: unanswered, the request goes again every 10 steps, five times, and a new pass
  // starts on the step after the next wait.
  requests.clear();
  q = {};
  std::vector<int> sentAt;
  for (int step = 0; step < 70; ++step) {
    const std::size_t before = requests.size();
    HoldQueueStep(rig.s, q, io);
    if (requests.size() > before) sentAt.push_back(step);
  }
  EXPECT_EQ(sentAt, (std::vector<int>{0, 10, 20, 30, 40, 50, 61}));
  EXPECT_EQ(requests.back()[2], 0);  // the new pass asks from the start again

  // A stop flag ends the pass; its entries are not taken, its echo is.
  OnHoldQueueReport(q, holdReport(q.seq, 9, 10, true), io);
  EXPECT_EQ(q.state, 0u);
  EXPECT_TRUE(q.entries.empty());
  EXPECT_EQ(q.echo, 0x4A);

  // A transfer in flight keeps btnCallForwardingA off; an empty queue clears the view on the next step.
  rig.s.transferState = 1;
  EXPECT_FALSE(HoldQueueStep(rig.s, q, io));
  q.entries.assign(3, {});
  rig.s.holdQueuePresent = 0;
  shown.clear();
  EXPECT_FALSE(HoldQueueStep(rig.s, q, io));
  EXPECT_EQ(shown, std::vector<std::uint32_t>{0});
  EXPECT_TRUE(q.entries.empty());
  EXPECT_EQ(rig.s.transferState, 0);
}

TEST(ConsoleHoldQueueTransfer, ReportsAreReadOnlyAsFarAsTheirPayload) {
  // Ten entries counted, two carried: the two are taken and the pass is complete.
  Bytes p = {0x00, 3, 9, 0, 10, 0};
  for (int i = 0; i < 2; ++i) p.insert(p.end(), {0, 0, 0, 2, 2, std::uint8_t(i + 1), 1, std::uint8_t(i)});
  p.push_back(0xEE);  // a cut third entry is not read either
  const auto r = ParseHoldQueueReport(p);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->count, 10);
  ASSERT_EQ(r->entries.size(), 2u);
  EXPECT_EQ(r->entries[1].callId, 1);
  EXPECT_FALSE(ParseHoldQueueReport(Bytes(p.begin(), p.begin() + 5)));
  HoldQueueTransfer q;
  q.state = 2;
  std::vector<std::uint32_t> shown;
  HoldQueueIo io;
  io.show = [&](std::uint32_t n) { shown.push_back(n); };
  OnHoldQueueReport(q, *r, io);
  EXPECT_EQ(shown, std::vector<std::uint32_t>{2});
  // Past the 255th the entries are dropped.
  q = {};
  q.state = 2;
  for (int pass = 0; pass < 26; ++pass) {
    auto rep = holdReport(q.seq, std::uint16_t(pass * 10 + 9), 10);
    OnHoldQueueReport(q, rep, io);
  }
  EXPECT_EQ(q.count(), 255u);
}

TEST(ConsoleHoldQueueView, RowsJournalAndMarks) {
  HoldRig rig;
  auto& s = rig.s;
  const std::vector<HoldQueueEntry> three = {{kHold20201, 1, 4}, {kHold20202, 0, 5}, {kHoldLine, 0, 7}};
  EXPECT_TRUE(ShowHoldQueue(s, three));
  ASSERT_EQ(s.holdQueue.size(), 3u);
  EXPECT_EQ(s.holdQueue[0].name, "A ");
  EXPECT_EQ(s.holdQueue[0].number, "20201");
  EXPECT_EQ(common::cp1251ToUtf8(s.holdQueue[0].path), "\\\"Завод\"\\\"Цех\"");
  // The held outgoing call through the gateway line is the external subscriber's, shown by its outside number.
  EXPECT_EQ(common::cp1251ToUtf8(s.holdQueue[2].name), "Город ");
  EXPECT_EQ(s.holdQueue[2].number, "84951234567");
  EXPECT_EQ(rig.events(16), 3);
  EXPECT_EQ(s.journal.rows()[0].texts[4], "Входящий вызов. Поставлен на удержание ");
  EXPECT_EQ(s.journal.rows()[1].texts[4], "Исходящий вызов. Поставлен на удержание ");
  // Marks: waiting incoming 7, outgoing 8, the external subscriber's picture 24; the rest 1.
  EXPECT_EQ(s.tree.at(rig.a).stateIndex, 7);
  EXPECT_EQ(s.tree.at(rig.b).stateIndex, 8);
  EXPECT_EQ(s.tree.at(rig.city).stateIndex, 8);
  EXPECT_EQ(s.tree.at(rig.city).image, 24);
  EXPECT_EQ(s.tree.at(rig.b + 1).stateIndex, 1);
  // The same queue again: nothing new is journalled; in the other blink phase the marks keep their variant.
  ShowHoldQueue(s, three, false);
  EXPECT_EQ(rig.events(16), 3);
  EXPECT_EQ(s.tree.at(rig.a).stateIndex, 7);
  s.tree.at(rig.a).stateIndex = 1;
  MarkHoldQueueNodes(s, false);
  EXPECT_EQ(s.tree.at(rig.a).stateIndex, 35);
  // The party of the call shown: outgoing 6.
  s.callPanel = {true, "Исходящий вызов: ", "C #20203", true, "", 13, true};
  MarkHoldQueueNodes(s, true);
  EXPECT_EQ(s.tree.at(rig.b + 1).stateIndex, 6);

  // A number no subscriber has: empty name and path, the bare number; journalled as " #" and the number.
  ShowHoldQueue(s, std::vector<HoldQueueEntry>{{kHoldStranger, 1, 9}});
  ASSERT_EQ(s.holdQueue.size(), 1u);
  EXPECT_EQ(s.holdQueue[0].name, "");
  EXPECT_EQ(s.holdQueue[0].number, "55555");
  EXPECT_EQ(s.holdQueue[0].path, "");
  EXPECT_EQ(rig.lastEvent().code, 52);
  // An empty queue leaves no row and forgets the chosen call.
  s.heldSelNumber = "55555";
  EXPECT_TRUE(ShowHoldQueue(s, {}));
  EXPECT_TRUE(s.holdQueue.empty());
  EXPECT_TRUE(s.heldSelNumber.empty());
}

TEST(ConsoleHoldQueueView, DeparturesByDirectionChoiceAndTheOperator) {
  struct Case {
    const char* what;
    std::uint8_t flags;
    bool chosen, taken;
    int ended;          // events 52
    const char* text;   // the ended event's text
    bool queued;        // handed to the call check
  } cases[] = {
      {"incoming, not chosen", 1, false, false, 1, "Входящий вызов. Завершено ", true},
      {"outgoing", 0, false, false, 1, "Исходящий вызов. Завершено ", false},
      {"incoming, chosen", 1, true, false, 1, "Входящий вызов. Завершено ", false},
      {"incoming, marked by the gateway", 3, false, false, 1, "Входящий вызов. Завершено ", false},
      {"taken by the operator", 1, false, true, 0, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HoldRig rig;
    auto& s = rig.s;
    ShowHoldQueue(s, std::vector<HoldQueueEntry>{{kHold20201, c.flags, 4}, {kHold20202, 0, 5}});
    if (c.chosen) s.heldSelNumber = "20201";
    if (c.taken) s.callPanel = {true, "Входящий вызов: ", "A #20201", true, "", 13, true};
    const bool hide = ShowHoldQueue(s, std::vector<HoldQueueEntry>{{kHold20202, 0, 5}});
    EXPECT_TRUE(hide);
    EXPECT_EQ(rig.events(52), c.ended);
    if (c.ended) {
      EXPECT_EQ(rig.lastEvent().texts[4], c.text);
      EXPECT_EQ(rig.lastEvent().texts[3], "20201 ");
    }
    ASSERT_EQ(s.incomingCalls.size(), c.queued ? 1u : 0u);
    if (c.queued) {
      EXPECT_EQ(s.incomingCalls[0].number, kHold20201);
      EXPECT_EQ(s.incomingCalls[0].callId, 4);
    }
    EXPECT_EQ(s.tree.at(rig.a).stateIndex, c.taken ? 5 : 1);
  }
}

// A gateway line's number text is the beginning of the held call's number (the outside digits follow it): the
// queue's row names the line's subscriber and taking the call back restores the line; another call id or
// another beginning is no match.
TEST(ConsoleHoldQueueCalls, HeldOutgoingCallMatchesItsLineByTheBeginning) {
  struct Case {
    const char* line;
    std::uint8_t callId;
    bool match;
  } cases[] = {{"303", 7, true}, {"30302", 7, true}, {"303", 8, false}, {"3031", 7, false}, {"303021", 7, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    HoldRig rig;
    auto& s = rig.s;
    s.ext.lines[0].number = c.line;
    s.ext.lines[0].callId = c.callId;
    const HoldQueueEntry held{kHoldLine, 0, 7};
    EXPECT_EQ(HoldQueueEntryNode(s, held), c.match ? rig.city : -1);
    ShowHoldQueue(s, std::vector<HoldQueueEntry>{held});
    s.holdQueuePresent = 1;
    ASSERT_TRUE(ChooseHeldCall(s, 1, 0).chosen);
    TakeHeldCall(s, "X");
    EXPECT_EQ(s.extLineNodeIndex, c.match ? rig.city : -1);
    EXPECT_EQ(s.extCallState, c.match ? 6 : 0);
  }
}

TEST(ConsoleHoldQueueCalls, ChoosePickUpAndTransfer) {
  HoldRig rig;
  auto& s = rig.s;
  ShowHoldQueue(s, std::vector<HoldQueueEntry>{{kHold20201, 1, 4}, {kHoldLine, 0, 7}});
  // Nothing is chosen while no call is reported waiting, nor outside the rows.
  EXPECT_FALSE(ChooseHeldCall(s, 1, 2).chosen);
  s.holdQueuePresent = 2;
  EXPECT_FALSE(ChooseHeldCall(s, 0, 2).chosen);
  EXPECT_FALSE(ChooseHeldCall(s, 1, -1).chosen);
  auto c = ChooseHeldCall(s, 1, 3);
  EXPECT_TRUE(c.chosen);
  EXPECT_EQ(c.picture, 9);
  EXPECT_EQ(c.caption, "A #20201");
  EXPECT_TRUE(HoldQueueRowMarked(s, 1));
  EXPECT_FALSE(HoldQueueRowMarked(s, 2));
  c = ChooseHeldCall(s, 2, 0);
  EXPECT_EQ(c.picture, 7);
  EXPECT_EQ(s.heldSelNumber, "84951234567");
  EXPECT_EQ(ChooseHeldCall(s, 3, 0).picture, 0);  // the empty row

  // Taking back the external subscriber's held call restores its line; an incoming one leaves none.
  ChooseHeldCall(s, 2, 0);
  auto frames = TakeHeldCall(s, c.caption);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].payload, BuildHold(true, kHoldLine));
  EXPECT_EQ(s.extCallState, 6);
  EXPECT_EQ(s.extLineNodeIndex, rig.city);
  EXPECT_EQ(s.callNodeIndex, rig.city);
  EXPECT_TRUE(s.heldSelNumber.empty());
  ChooseHeldCall(s, 1, 0);
  frames = TakeHeldCall(s, "A #20201");
  EXPECT_EQ(frames.at(0).payload, BuildHold(true, kHold20201));
  EXPECT_EQ(s.extCallState, 0);
  EXPECT_EQ(s.extLineNodeIndex, -1);
  EXPECT_EQ(s.holdState, 1);
  EXPECT_EQ(s.callPanel.status, "обработка команды соединения...");
  // While a conference runs a double click sends nothing.
  ChooseHeldCall(s, 1, 0);
  s.confState = 2;
  EXPECT_TRUE(TakeHeldCall(s, "A #20201").empty());
  s.confState = 0;

  // Transfer: the party of the call shown to the first waiting call, whichever row is chosen.
  s.callPanel = {true, "Исходящий вызов: ", "C #20203", true, "", 13, true};
  s.callId = 0x21;
  ChooseHeldCall(s, 2, 0);
  std::string caption;
  frames = TransferCall(s, &caption);
  ASSERT_EQ(frames.size(), 1u);
  Bytes want = {7, 0, 0x21, 0};
  want.insert(want.end(), kHold20201.begin(), kHold20201.end());
  want.insert(want.end(), kHold20203.begin(), kHold20203.end());
  EXPECT_EQ(frames[0].payload, want);
  EXPECT_EQ(caption, "A #20201");
  EXPECT_EQ(s.transferState, 1);
  EXPECT_EQ(s.callPanel.status, "обработка команды переадресации...");
  // Confirmed: journalled with the waiting call's caption.
  const Bytes done = {7, 0, 0x21, 0};
  OnCallEvent(s, kHoldOperator, *ParseCallReply(done));
  EXPECT_EQ(s.transferState, 2);
  EXPECT_EQ(rig.lastEvent().code, 19);
  EXPECT_EQ(rig.lastEvent().texts[4], "Переадресация вызова: A #20201 ");
  // Nothing to transfer to without a waiting call.
  ShowHoldQueue(s, {});
  EXPECT_TRUE(TransferCall(s, &caption).empty());
}

TEST(ConsoleMissedCalls, AddSelectDeleteClearAndCallBack) {
  std::tm now{};
  now.tm_mday = 5;
  now.tm_mon = 2;
  now.tm_year = 126;
  now.tm_hour = 7;
  now.tm_min = 8;
  now.tm_sec = 9;
  auto add = [&](HoldRig& rig, MissedCalls& m, const std::string& text) {
    ++rig.s.missedCallCount;
    m.AddMissedCall(rig.s, text, now);
  };
  auto pick = [](MissedCalls& m, const ConsoleState& s, int row) {
    m.missedMouseCol = 1;
    m.missedMouseRow = row;
    return m.Select(s);
  };
  {
    HoldRig rig;
    MissedCalls m;
    add(rig, m, "A #20201");
    add(rig, m, "#55555");
    ASSERT_EQ(m.rows().size(), 2u);
    EXPECT_EQ(m.rows()[0].date, "05.03.26 ");
    EXPECT_EQ(m.rows()[0].time, "07:08:09 ");
    EXPECT_EQ(m.rows()[0].name, "A ");
    EXPECT_EQ(m.rows()[0].number, "20201");
    EXPECT_EQ(common::cp1251ToUtf8(m.rows()[0].path), "\\\"Завод\"\\\"Цех\"");
    EXPECT_EQ(m.rows()[1].name, "#55555 ");
    EXPECT_EQ(m.rows()[1].number, "55555");
    EXPECT_EQ(m.rows()[1].path, "");
    EXPECT_EQ(rig.events(53), 2);
    EXPECT_EQ(rig.lastEvent().texts[4], "Пропущенный вызов ");
    // The first of two deleted: the second moves up, the panel goes.
    ASSERT_TRUE(pick(m, rig.s, 1));
    EXPECT_EQ(m.rows()[0].mark, 5);
    EXPECT_EQ(m.panelText, "A #20201");
    EXPECT_FALSE(m.Delete(rig.s));
    ASSERT_EQ(m.rows().size(), 1u);
    EXPECT_EQ(m.rows()[0].number, "55555");
    EXPECT_EQ(rig.s.missedCallCount, 1u);
    EXPECT_FALSE(m.panelVisible);
    EXPECT_TRUE(m.missedSelNumber.empty());
    // Selection needs a cell and an entry.
    m.missedMouseCol = -1;
    EXPECT_FALSE(m.Select(rig.s));
  }
  {
    HoldRig rig;
    MissedCalls m;
    add(rig, m, "A #20201");
    add(rig, m, "B #20202");
    add(rig, m, "C #20203");
    pick(m, rig.s, 3);
    EXPECT_FALSE(m.Delete(rig.s));
    EXPECT_EQ(m.missedMouseRow, 2);
    EXPECT_EQ(m.rows()[1].mark, 5);
    EXPECT_EQ(m.rows()[0].mark, 0);
    EXPECT_EQ(m.missedSelNumber, "20202");
    EXPECT_EQ(m.panelText, "B #20202");
    EXPECT_TRUE(m.panelVisible);
    // Clearing, also an empty list, leaves nothing.
    m.Clear(rig.s);
    EXPECT_TRUE(m.rows().empty());
    EXPECT_EQ(rig.s.missedCallCount, 0u);
    m.Clear(rig.s);
    EXPECT_EQ(rig.s.missedCallCount, 0u);
  }
  // Call back: own number (6), handset down (7), a waiting number (a pick-up), any other (a call).
  struct Case {
    const char* what;
    std::string text;
    std::uint8_t statusBar;
    bool waiting;
    int error;
    std::uint8_t firstByte;  // sub-code of the frame sent, 0 none
    bool entryStays, selectionStays;
  } cases[] = {
      {"own number", "Сам #10101", 6, false, 6, 0, true, false},
      {"handset down", "A #20201", 1, false, 7, 0, true, true},
      {"waiting in the hold queue", "A #20201", 6, true, 0, CALL_OP_HOLD, false, false},
      {"a new call", "B #20202", 6, false, 0, CALL_OP_MULTI, false, false},
      {"a stranger", "#55555", 6, false, 0, CALL_OP_MULTI, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HoldRig rig;
    MissedCalls m;
    rig.s.statusBarMessage = c.statusBar;
    if (c.waiting) ShowHoldQueue(rig.s, std::vector<HoldQueueEntry>{{kHold20201, 1, 4}});
    add(rig, m, common::utf8ToCp1251(c.text));
    add(rig, m, "C #20203");
    pick(m, rig.s, 1);
    const MissedCallBack r = m.CallBack(rig.s);
    EXPECT_EQ(r.error, c.error);
    ASSERT_EQ(r.frames.size(), c.firstByte ? 1u : 0u);
    if (c.firstByte) {
      EXPECT_EQ(r.frames[0].payload[0], c.firstByte);
      EXPECT_TRUE(rig.s.callPanel.visible);
      // The panel's caption: the name column and "#" and the number.
      const auto parts = SplitSubscriberText(c.text);
      EXPECT_EQ(common::cp1251ToUtf8(rig.s.callPanel.number), parts.name + " #" + parts.number);
      EXPECT_EQ(rig.s.callPanel.status, "обработка команды соединения...");
    }
    if (c.firstByte == CALL_OP_HOLD) {
      EXPECT_EQ(r.frames[0].payload, BuildHold(true, kHold20201));
      EXPECT_EQ(rig.s.holdState, 1);
      EXPECT_EQ(rig.s.dialState, 0);
    }
    if (c.firstByte == CALL_OP_MULTI) {
      EXPECT_EQ(rig.s.dialState, 1);
      EXPECT_EQ(rig.s.callPanel.stopPicture, 13);
      EXPECT_EQ(rig.s.callNodeIndex, c.text == "B #20202" ? rig.b : 0);
    }
    EXPECT_EQ(m.rows().size(), c.entryStays ? 2u : 1u);
    EXPECT_EQ(rig.s.missedCallCount, c.entryStays ? 2u : 1u);
    EXPECT_EQ(!m.missedSelNumber.empty(), c.selectionStays);
    EXPECT_FALSE(r.returnToMain);
  }
  // Calling back the only entry empties the list.
  HoldRig rig;
  MissedCalls m;
  add(rig, m, "A #20201");
  pick(m, rig.s, 1);
  EXPECT_TRUE(m.CallBack(rig.s).returnToMain);
}

}  // namespace
