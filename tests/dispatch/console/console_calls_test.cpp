// The operator's call control without a screen: the start decision, the gateway's call answers, the reports
// about the operator's telephone, the event reports and the command supervision, one tick at a time.
#include <gtest/gtest.h>

#include "dispatch/console/console_engine.h"
#include "dispatch/console/console_event_reports.h"
#include "dispatch/engine/ds_console_frame.h"

namespace {

using namespace dispatch::console;
using Bytes = std::vector<std::uint8_t>;

// Numbers are six bytes, right-aligned, two digits to a byte: 20201 splits into 2, 02, 01 and
// becomes {0, 0, 0, 2, 2, 1}. The payload literals below carry the same six bytes.
const phone_number_t kCallsOperator = {0, 0, 0, 0x01, 0x01, 0x01};
const phone_number_t kCalls20201 = {0, 0, 0, 0x02, 0x02, 0x01};
const phone_number_t kCalls20202 = {0, 0, 0, 0x02, 0x02, 0x02};
const phone_number_t kCallsLine = {0, 0, 0, 0x03, 0x03, 0x02};

Bytes callsNumberBytes(const phone_number_t& n) { return Bytes(n.begin(), n.end()); }

// An engine with no network: what it sends is collected in sent, and the gateway's frames are
// handed straight to Dispatch, so each answer takes effect before the call returns. The member s
// refers to the rig's own engine and the callbacks capture this, so a rig must not be copied or
// moved.
struct CallsRig {
  ConsoleEngine e;
  ConsoleState& s = e.s;
  std::vector<ConsoleFrameOut> sent;
  int cursorRestored = 0;
  std::vector<std::string> missed;
  CallsRig() {
    dispatch::engine::setDsNumDigits(5);
    s.ini.gatewayAddress = {10, 20, 3, 6};
    s.ini.operatorNumber = kCallsOperator;
    s.ini.operatorNumberSet = 1;
    s.ini.options.applyShowDefaults();
    // The order of the appends fixes the node indices the tests use: 0 the group, 1 A, 2 B, 3 the
    // external subscriber, 4 the operator's own number.
    const int g = s.tree.append(-1, {"Группа", 0, -1, kNodeGroup, kPicGroup, 2});
    s.tree.append(g, {"A #20201", 0, -1, kNodePhone | (1 << 8), kPicIdle, 1});
    s.tree.append(g, {"B #20202", 0, -1, kNodePhone | (1 << 8), kPicIdle, 1});
    s.tree.append(g, {"Город #84951234567", 0, -1, kNodeExternal, kPicIdle, 1});
    s.tree.append(g, {"Сам #10101", 0, -1, kNodePhone | (1 << 8), kPicIdle, 1});
    s.ext.numbers = {"30302"};
    s.ext.lines = {{"30302", "Город", 0, 0}};
    // Comes after the last append, as in the end-to-end fixture, where it follows the loading of
    // the trees.
    s.AllocPollStates();
    s.statusBarMessage = 6;  // off-hook
    e.send = [this](const phone_number_t& n, std::uint8_t type, const ConsolePayload& p) {
      sent.push_back({n, type, p});
    };
    s.hooks.restoreCursor = [this] { ++cursorRestored; };
    s.hooks.addMissedCall = [this](const std::string& t) { missed.push_back(t); };
  }
  void call(const phone_number_t& about, Bytes payload) {
    e.Dispatch(dispatch::engine::buildDsConsoleFrame(about, DSC_CALL, payload));
  }
  // A report of the operator's telephone: state, serial, an optional call block, the hold count.
  void report(std::uint8_t state, std::uint16_t serial, std::optional<CallBlock> cb = {}) {
    // Bit 0x04 of the first byte announces the call block. The state sits at offset 2 and the
    // serial at 6 and 7, low byte first. The block adds nine bytes (phase, six of number, call id,
    // kind) before the two of the hold count, so a report is 10 bytes long without it and 19 with
    // it.
    Bytes p = {std::uint8_t(0x23 | (cb ? 0x04 : 0)), 0, state, 0, 0, 0, std::uint8_t(serial), std::uint8_t(serial >> 8)};
    if (cb) {
      p.push_back(cb->phase);
      p.insert(p.end(), cb->other.begin(), cb->other.end());
      p.push_back(cb->callId);
      p.push_back(cb->kind);
    }
    p.insert(p.end(), {0, 0});
    e.Dispatch(dispatch::engine::buildDsConsoleFrame(kCallsOperator, DSC_STATUS, p));
  }
  void event(Bytes payload) { e.Dispatch(dispatch::engine::buildDsConsoleFrame(kCallsOperator, DSC_EVENT, payload)); }
  int events(int code) const {
    int n = 0;
    for (const auto& r : s.journal.rows()) n += r.code == code;
    return n;
  }
  // Returns copies in sending order, so a later send cannot disturb a list already taken.
  std::vector<ConsoleFrameOut> sentOf(std::uint8_t type) const {
    std::vector<ConsoleFrameOut> out;
    for (const auto& f : sent)
      if (f.type == type) out.push_back(f);
    return out;
  }
};

// A 24-byte record: role, code, the two numbers at offsets 3 and 9, the first detail at 15 and the
// call id at 17. Offsets not set here stay zero. Which number is the operator's depends on the
// direction: a in the plain calls below, b in the call checks.
Bytes callsRecord(std::uint8_t role, std::uint8_t code, const phone_number_t& a, const phone_number_t& b,
                  std::uint8_t d1, std::uint8_t id) {
  Bytes r(24, 0);
  r[0] = role;
  r[1] = code;
  std::copy(a.begin(), a.end(), r.begin() + 3);
  std::copy(b.begin(), b.end(), r.begin() + 9);
  r[15] = d1;
  r[17] = id;
  return r;
}

// Builds a nine-byte header followed by the records; 0x10 is set in the first byte only when there
// are some. The count is stored low byte first and normally matches the records; passing another
// value makes the header disagree with the payload. 0xFFFF is taken to mean "count them". The
// bytes 0x34, 0x12 and 7 are there to be recognised in the acknowledgement, which has to echo
// them.
Bytes callsEventReport(std::uint8_t kind, const std::vector<Bytes>& records, std::uint16_t count = 0xFFFF) {
  Bytes p = {std::uint8_t(kind | (records.empty() ? 0 : 0x10)), 0, 0, 0x34, 0x12, 7, 0, 0, 0};
  const std::uint16_t n = count == 0xFFFF ? std::uint16_t(records.size()) : count;
  p[1] = std::uint8_t(n);
  p[2] = std::uint8_t(n >> 8);
  for (const auto& r : records) p.insert(p.end(), r.begin(), r.end());
  return p;
}

TEST(ConsoleCallStart, DecisionTable) {
  // The command that starts a call to 20201. Byte 4 is the kind of call, which withKind replaces,
  // and the last six bytes are the called number.
  const Bytes multi20201 = {2, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0x02, 0x02, 0x01};
  auto withKind = [](Bytes b, std::uint8_t k) {
    b[4] = k;
    return b;
  };
  // The setup runs on a fresh rig just before StartCall. The first row lacks both the operator's
  // number and the gate and expects error 1, so the number is checked before the gate. The
  // external row has the handset down and still starts, while the same state refuses a plain
  // subscriber with 7. type is compared only when the start succeeds.
  struct Case {
    const char* what;
    std::function<void(ConsoleState&, CallControls&)> setup;
    int node;
    int error;
    std::vector<Bytes> frames;  // all to the operator's number
    const char* type;
  } cases[] = {
      {"no operator number", [](ConsoleState& s, CallControls& c) { s.ini.operatorNumberSet = 0; c.hasGate = false; }, 1, 1, {}, ""},
      {"no gate", [](ConsoleState&, CallControls& c) { c.hasGate = false; }, 1, 8, {}, ""},
      {"own number", [](ConsoleState&, CallControls&) {}, 4, 6, {}, ""},
      {"handset down", [](ConsoleState& s, CallControls&) { s.statusBarMessage = 1; }, 1, 7, {}, ""},
      {"handset down, calls on hook",
       [](ConsoleState& s, CallControls&) {
         s.statusBarMessage = 1;
         // The same handset state as in the row above; this option alone turns error 7 into a
         // normal call.
         s.ini.options.setFlag(ConsoleOptions::kCallOnHook, true);
       },
       1, 0, {multi20201}, "Исходящий вызов: "},
      {"a waiting call is taken",
       [](ConsoleState& s, CallControls&) { s.holdQueue = {{"A ", "20201", kCalls20201, 1, 4}}; },
       1, 0, {{4, 0, 0, 0, 1, 0, 0, 0, 0x02, 0x02, 0x01}}, ""},
      {"notice", [](ConsoleState&, CallControls& c) { c.notice = true; }, 1, 0, {withKind(multi20201, 1)},
       "Исходящий вызов.Оповещение: "},
      {"voice", [](ConsoleState&, CallControls& c) { c.voice = true; }, 1, 0, {withKind(multi20201, 8)},
       "Исходящий вызов.Вызов голосом: "},
      {"external subscriber: its gateway line", [](ConsoleState& s, CallControls&) { s.statusBarMessage = 1; }, 3,
       0, {{2, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0x03, 0x03, 0x02}}, "Исходящий вызов: "},
      {"external subscriber with its call waiting",
       [](ConsoleState& s, CallControls&) {
         // The waiting call is known by its line, not by the outside number: the queue entry
         // carries kCallsLine and call id 7, and the line has the same id and points to node 3.
         // The command is therefore a pick-up (4, with 1 at byte 4) of 30302 and not a new call.
         s.holdQueue = {{"Город ", "84951234567", kCallsLine, 0, 7}};
         s.ext.lines[0].callId = 7;
         s.ext.lines[0].nodeIndex = 3;
       },
       3, 0, {{4, 0, 0, 0, 1, 0, 0, 0, 0x03, 0x03, 0x02}}, "Исходящий вызов: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A rig per case, since a successful start changes the panel and the dial state that the next
    // case would inherit.
    CallsRig r;
    CallControls controls;
    c.setup(r.s, controls);
    const CallStart st = r.e.StartCall(c.node, controls);
    EXPECT_EQ(st.error, c.error);
    std::vector<ConsoleFrameOut> want;
    for (const auto& f : c.frames) want.push_back({kCallsOperator, DSC_CALL, f});
    // The whole list is compared, so a refused start must have sent nothing at all.
    EXPECT_EQ(r.sent, want);
    EXPECT_EQ(r.s.callPanel.visible, c.error == 0);
    if (c.error == 0) {
      EXPECT_EQ(r.s.callPanel.type, c.type);
      EXPECT_EQ(r.s.callPanel.status, "обработка команды соединения...");
      // The panel shows the tree item's text. For the external subscriber that is the outside
      // number, although the frame goes out with the number of its line.
      EXPECT_EQ(r.s.callPanel.number, r.s.tree.at(c.node).text);
    }
  }
  // The external subscriber: calling its line, or taking its held call back.
  CallsRig r;
  r.e.StartCall(3, {});
  // extCallState follows the outside call: 1 the line is called, 2 it answered, 3 the pause before
  // the digits, 4 digits sent, 5 digits accepted, 7 connected. 6 is the other way in, taking back
  // a held call, and 0 is idle.
  EXPECT_EQ(r.s.extCallState, 1);
  EXPECT_EQ(r.s.extLineNodeIndex, 3);
  r.s.holdQueue = {{"Город ", "84951234567", kCallsLine, 0, 7}};
  r.s.ext.lines[0].callId = 7;
  r.s.ext.lines[0].nodeIndex = 3;
  r.e.StartCall(3, {});
  EXPECT_EQ(r.s.extCallState, 6);
  EXPECT_EQ(r.s.holdState, 1);
  // A new call arms the dial check; a group item goes to its own call control.
  r.e.StartCall(1, {});
  EXPECT_EQ(r.s.dialState, 1);
  // The dialled number is kept because the watchdog builds its repetitions from it, and the
  // acceptance is compared with it.
  EXPECT_EQ(r.s.lastDialNumber, kCalls20201);
  EXPECT_EQ(r.e.StartCall(0, {}).route, CallRoute::GroupOrConference);
}

TEST(ConsoleCallStart, StopHoldAndBreak) {
  CallsRig r;
  r.e.StartCall(1, {});
  // Drops the frame of the start, so that the comparison below sees the stop command alone.
  r.sent.clear();
  r.e.StopCall();
  EXPECT_EQ(r.sent, (std::vector<ConsoleFrameOut>{{kCallsOperator, DSC_CALL, {3, 0, 0, 0}}}));
  // State 1 waits for the gateway's answer and arms the release watchdog; the answer moves it to
  // 2.
  EXPECT_EQ(r.s.releaseState, 1);
  EXPECT_EQ(r.s.callActive, 2);
  EXPECT_EQ(r.s.callPanel.status, "обработка команды завершения...");
  // An ended call's panel only closes.
  r.sent.clear();
  // Picture 14 marks a call that is already over, as opposed to 13 while connected. There is
  // nothing left to release, so a second press must not send a command.
  r.s.callPanel.stopPicture = 14;
  r.e.StopCall();
  EXPECT_TRUE(r.sent.empty());
  EXPECT_FALSE(r.s.callPanel.visible);
  r.e.HoldCall();
  // Command 4 serves both directions: 0 at byte 4 with an empty number puts the current call on
  // hold, 1 with a number picks that one up.
  EXPECT_EQ(r.sent.back().payload, (Bytes{4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(r.s.holdState, 1);
  // The shown subscriber's connection: released under its own number; nothing without a selection.
  r.sent.clear();
  r.e.phoneStatusNumber = kCalls20202;
  r.e.BreakConnection();
  EXPECT_TRUE(r.sent.empty());
  // The number to release was set before, yet nothing went out; a selected node is needed too. The
  // frame is then about 20202 and not about the operator.
  r.s.selectedNode = 2;
  r.e.BreakConnection();
  EXPECT_EQ(r.sent, (std::vector<ConsoleFrameOut>{{kCalls20202, DSC_CALL, {3, 0, 0, 0}}}));
  // Rejecting without a held call chosen does nothing.
  EXPECT_TRUE(RejectHeldCall(r.s).empty());
}

TEST(ConsoleCallEvents, AcknowledgementsHoldEndAndDigits) {
  CallsRig r;
  r.s.callId = 3;
  // Set by hand, so that the clearing by the new call id has something to clear.
  r.s.callPanel.status = "соединение установлено";
  // A new call id clears the caption even when the batch is not for a single call.
  r.call(kCallsOperator, {2, 0, 5, 0, 6, 1, 3, 0, 0, 0, 2, 2, 1});
  EXPECT_EQ(r.s.callPanel.status, "");
  EXPECT_EQ(r.s.callId, 5);
  // The acceptance of another number than the called one: the error caption and event 6 once.
  r.e.StartCall(1, {});
  // The same acceptance comes three times, as it may when a command was repeated. The first moves
  // dialState from 1 to 2, and the later ones must not write the journal again. The mismatch does
  // not undo the call: callActive is still 1.
  for (int i = 0; i < 3; ++i) r.call(kCallsOperator, Bytes{2, 0, 5, 0, 0, 1, 1, 0, 0, 0, 0x02, 0x02, 0x02});
  EXPECT_EQ(r.s.callPanel.status, "ошибка обработки команды");
  EXPECT_EQ(r.events(6), 1);
  EXPECT_EQ(r.s.dialState, 2);
  EXPECT_EQ(r.s.callActive, 1);
  r.e.StartCall(1, {});
  // The matching number this time: the same frame twice gives event 10 once, and no second event
  // 6.
  for (int i = 0; i < 2; ++i) r.call(kCallsOperator, Bytes{2, 0, 5, 0, 0, 1, 1, 0, 0, 0, 0x02, 0x02, 0x01});
  EXPECT_EQ(r.s.callPanel.status, "соединение...");
  EXPECT_EQ(r.events(10), 1);
  // A pick-up with another number is ignored; with the held number it is taken; a failed result is ignored.
  r.s.holdNumber = kCalls20201;
  r.s.holdState = 1;
  // The answer to a pick-up: command 4, the result (0 is success), call id 9, a zero and the
  // pick-up mark 1; the number is appended below. The wrong number and the failed result are tried
  // first, while the state is still 1, so that only the last frame can move it to 2.
  Bytes pick = {4, 0, 9, 0, 1};
  auto other = callsNumberBytes(kCalls20202), own = callsNumberBytes(kCalls20201);
  Bytes pickOther = pick, pickOwn = pick;
  pickOther.insert(pickOther.end(), other.begin(), other.end());
  pickOwn.insert(pickOwn.end(), own.begin(), own.end());
  r.call(kCallsOperator, pickOther);
  EXPECT_EQ(r.s.holdState, 1);
  Bytes failed = pickOwn;
  failed[1] = 1;
  r.call(kCallsOperator, failed);
  EXPECT_EQ(r.s.holdState, 1);
  r.call(kCallsOperator, pickOwn);
  EXPECT_EQ(r.s.holdState, 2);
  EXPECT_EQ(r.s.callId, 9);
  // Put on hold: the panel closes.
  r.s.callPanel.visible = true;
  // The same command with 0 at byte 4 confirms the hold itself. The panel was made visible just
  // before, so that its closing can be seen.
  r.call(kCallsOperator, {4, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_FALSE(r.s.callPanel.visible);
  // The call ended: event 20 once with the direction of the call's type.
  r.e.StartCall(1, {});
  // The end arrives twice but is entered once. No StopCall came first: the gateway's report alone
  // ends the call, sets releaseState to 2 and detaches the node.
  for (int i = 0; i < 2; ++i) r.call(kCallsOperator, {3, 0, 5, 0});
  EXPECT_EQ(r.events(20), 1);
  EXPECT_EQ(r.s.journal.rows().back().texts[4], "Исходящий вызов. Соединение завершено ");
  EXPECT_EQ(r.s.callPanel.status, "соединение завершено");
  EXPECT_EQ(r.s.callPanel.stopPicture, 14);
  EXPECT_EQ(r.s.callNodeIndex, -1);
  EXPECT_EQ(r.s.releaseState, 2);
  // The digits' answer from the line, only once all digits went out.
  r.s.extCallState = 4;
  // One portion of the digits is still to go, so the line's answer belongs to the part already
  // sent and must not count as acceptance of the whole number.
  r.s.digitsSending = 1;
  r.call(kCallsLine, {8, 0, 5, 0});
  EXPECT_EQ(r.s.extCallState, 4);
  r.s.digitsSending = 0;
  r.call(kCallsLine, {8, 0, 5, 0});
  EXPECT_EQ(r.s.extCallState, 5);
}

TEST(ConsoleOperatorReports, IncomingCallsPicturesAndQueue) {
  CallsRig r;
  r.s.statusBarMessage = 1;
  // Phase 1 is a call still being set up and 12 a connected one; call id 4 must reappear in the
  // queue entry below.
  const CallBlock ringing{1, kCalls20202, 4, 0};
  // The first engaged report asks for the call block with code 127.
  r.report(kPhoneEngaged | kPhoneIncoming, 1);
  // The report had no call block, so the caller is still unknown; the engine asks the gateway for
  // it once and notes that in ownPollCode. Tests that set ownPollCode themselves skip this step.
  EXPECT_EQ(r.s.ownPollCode, 1);
  EXPECT_EQ(r.sentOf(DSC_STATUS).back().payload, (Bytes{127, 0}));
  r.report(kPhoneEngaged | kPhoneIncoming, 1, ringing);
  EXPECT_EQ(r.s.statusBarMessage, 4);
  r.report(kPhoneEngaged | kPhoneIncoming, 1, ringing);
  // The picture needs two equal reports: the first one with the block gives 4, the second 5. The
  // journal entry is still written only once.
  EXPECT_EQ(r.s.statusBarMessage, 5);
  EXPECT_EQ(r.s.callPanel.type, "Входящий вызов: ");
  EXPECT_EQ(r.s.callPanel.number, "B #20202");
  EXPECT_EQ(r.s.callPanel.status, "соединение...");
  EXPECT_EQ(r.events(14), 1);
  // It stops ringing unanswered: one entry to be checked.
  r.report(0, 1);
  ASSERT_EQ(r.s.incomingCalls.size(), 1u);
  EXPECT_EQ(r.s.incomingCalls[0].number, kCalls20202);
  // The number and call id are kept because the later question about the call's fate needs both.
  EXPECT_EQ(r.s.incomingCalls[0].callId, 4);
  EXPECT_EQ(r.s.statusBarMessage, 1);

  // An answered call adds none; connected, the picture stays.
  CallsRig a;
  // Starts past the block question, with a call that is already connected in its first report. The
  // idle report afterwards ends an answered call, so nothing is queued for checking.
  a.s.ownPollCode = 1;
  a.report(kPhoneEngaged | kPhoneIncoming | kPhoneOffHook, 2, CallBlock{12, kCalls20202, 6, 0});
  a.report(kPhoneEngaged | kPhoneIncoming | kPhoneOffHook, 2, CallBlock{12, kCalls20202, 6, 0});
  EXPECT_EQ(a.s.statusBarMessage, 9);  // off-hook, connected
  EXPECT_EQ(a.s.callPanel.status, "соединение установлено");
  a.report(kPhoneOffHook, 2);
  EXPECT_TRUE(a.s.incomingCalls.empty());
  EXPECT_EQ(a.s.statusBarMessage, 6);

  // A full queue lets go of its oldest entry.
  CallsRig f;
  // The entries are numbered from 0 by call id. After one more call the front is id 1, so entry 0
  // was let go, and the size stays at its limit.
  for (std::size_t i = 0; i < kIncomingCallsMax; ++i) f.s.incomingCalls.push_back({kCalls20201, std::uint8_t(i)});
  f.s.ownPollCode = 1;
  f.report(kPhoneEngaged | kPhoneIncoming, 3, ringing);
  f.report(0, 3);
  ASSERT_EQ(f.s.incomingCalls.size(), kIncomingCallsMax);
  EXPECT_EQ(f.s.incomingCalls.front().callId, 1);
  EXPECT_EQ(f.s.incomingCalls.back().number, kCalls20202);
}

TEST(ConsoleOperatorReports, NewCallIdAndTheExternalLine) {
  CallsRig r;
  r.s.ownPollCode = 2;
  r.s.callId = 5;
  r.report(kPhoneEngaged | kPhoneOffHook, 1, CallBlock{12, kCalls20201, 6, 0});
  const auto ev = r.sentOf(DSC_EVENT);
  ASSERT_EQ(ev.size(), 1u);
  // The question names the call being left: the operator's number at offsets 8 to 13 and the old
  // id 5 at 15, not the new id 6. It has to be built before callId is overwritten. The second
  // report repeats id 6 and asks nothing.
  EXPECT_EQ(ev[0].payload, (Bytes{0, 0, 0, 0, 0, 0, 0, 17, 0, 0, 0, 1, 1, 1, 0, 5}));
  EXPECT_EQ(r.s.callId, 6);
  EXPECT_EQ(r.s.callPanel.status, "соединение установлено");
  EXPECT_EQ(r.s.statusBarMessage, 7);
  r.report(kPhoneEngaged | kPhoneOffHook, 1, CallBlock{12, kCalls20201, 6, 0});
  EXPECT_EQ(r.sentOf(DSC_EVENT).size(), 1u);

  // The external subscriber: its line is called (1), answers (2), takes the digits (5) and connects (7).
  CallsRig x;
  x.e.StartCall(3, {});
  x.call(kCallsOperator, {2, 0, 8, 0, 0, 1, 1, 0, 0, 0, 0x03, 0x03, 0x02});
  x.s.ownPollCode = 1;
  x.report(kPhoneEngaged | kPhoneOffHook, 1, CallBlock{1, kCallsLine, 8, 0});
  EXPECT_EQ(x.s.callPanel.status, "соединение со шлюзом...");
  EXPECT_EQ(x.s.callPanel.number, "Город #84951234567");
  x.report(kPhoneEngaged | kPhoneOffHook, 1, CallBlock{12, kCallsLine, 8, 0});
  // Phase 12 here only means that the gateway line has answered. The outside subscriber is not
  // reached yet, so the state goes to 2 and the caption does not say connected.
  EXPECT_EQ(x.s.extCallState, 2);
  EXPECT_EQ(x.s.callPanel.status, "соединение с внешним телефоном...");
  // Set by hand, as no supervision ticks run here to send the digits. The next report has the same
  // contents as the last one, and the state alone makes it read as connected, 7 and not 2.
  x.s.extCallState = 5;
  x.report(kPhoneEngaged | kPhoneOffHook, 1, CallBlock{12, kCallsLine, 8, 0});
  EXPECT_EQ(x.s.extCallState, 7);
  EXPECT_EQ(x.s.callPanel.status, "соединение установлено");
  EXPECT_EQ(x.s.ext.lines[0].callId, 8);
  EXPECT_EQ(x.s.ext.lines[0].nodeIndex, 3u);
  EXPECT_EQ(x.s.callNodeIndex, 3);
  EXPECT_EQ(x.cursorRestored, 1);
  std::vector<int> codes;
  for (const auto& row : x.s.journal.rows()) codes.push_back(row.code);
  // The order matters as well as the count: 12, 13, 11, each once, although the report of phase 12
  // came twice. A plain subscriber's acceptance writes 10 instead.
  EXPECT_EQ(codes, (std::vector<int>{12, 13, 11}));
}

// Checks the translation of a record's code and details into a caption and a journal event. The
// caption ends with the triple in decimal: 0x11 gives 12.17.0. In code 6 the port is shown counted
// from one, so detail 3 reads as port 4. For codes 10 and 11 the outcome decides which side is
// said to have ended the call, and the two codes are mirror images of each other.
TEST(ConsoleEventReports, CodesTable) {
  struct Case {
    std::uint8_t code, d1;
    int outcome;
    const char* text;
    int event;
  } cases[] = {
      {3, 0, 1, "нет маршрута (3.0.0)", 31},
      {6, 3, 1, "ошибка сети: все КИ заняты, порт 4. (6.3.0)", 34},
      {9, 0, 1, "время истекло (9.0.0)", 36},
      {10, 0, 1, "абонент завершил соединение (10.0.0)", 37},
      {10, 0, 2, "завершено (10.0.0)", 38},
      {11, 0, 1, "завершено (11.0.0)", 39},
      {11, 0, 2, "абонент завершил соединение (11.0.0)", 40},
      {12, 0x11, 1, "занято (12.17.0)", 41},
      {12, 0x21, 1, "занято (12.33.0)", 41},
      {12, 0x31, 1, "ошибка сети: канал (12.49.0)", 42},
      {12, 0x41, 1, "ошибка сети: КИ занят (12.65.0)", 43},
      {12, 0x51, 1, "ошибка сети: КИ (12.81.0)", 44},
      {12, 0x61, 1, "ошибка сети: нет канала (12.97.0)", 45},
      {12, 0x91, 1, "нет маршрута (12.145.0)", 46},
      {12, 0x71, 1, " (12.113.0)", 99},  // only the triple; the event stays
      {12, 0x14, 1, "ошибка сети (12.20.0)", 47},
      {12, 0x12, 1, "ошибка сети (12.18.0)", 48},
      {14, 0, 1, "ошибка сети: КИ занят (14.0.0)", 49},
      {7, 0, 1, "неизвестная ошибка (7.0.0)", 50},
      {200, 0, 1, "неизвестная ошибка (200.0.0)", 50},
  };
  for (const auto& c : cases) {
    ConsoleEventRecord rec;
    rec.code = c.code;
    rec.detail1 = c.d1;
    // 99 is the event passed in by the caller. It comes back unchanged in the row 12, 0x71, which
    // has no text or event of its own; the other rows replace it.
    const EventStatus st = EventStatusFor(rec, c.outcome, true, 99);
    EXPECT_EQ(st.text, c.text) << int(c.code) << "." << int(c.d1);
    EXPECT_EQ(st.event, c.event) << int(c.code) << "." << int(c.d1);
  }
}

TEST(ConsoleEventReports, PlainCallsAndTheCallCheck) {
  const phone_number_t stranger = {0, 0, 0, 0x05, 0x05, 0x05};
  // The operator's busy call: the status, the journal event with its triple, the call over.
  CallsRig r;
  r.e.StartCall(1, {});
  r.call(kCallsOperator, {2, 0, 5, 0, 0, 1, 1, 0, 0, 0, 0x02, 0x02, 0x01});
  // The record below carries id 5, matched by the id from the acceptance and by this one.
  r.s.confId = 5;
  r.event(callsEventReport(0, {callsRecord(1, 12, kCallsOperator, kCalls20201, 0x11, 5)}));
  EXPECT_EQ(r.s.callPanel.status, "занято (12.17.0)");
  ASSERT_EQ(r.events(41), 1);
  // The direction is taken from the call's own type, and the triple is entered in the journal
  // along with the words.
  EXPECT_EQ(r.s.journal.rows().back().texts[4], "Исходящий вызов. Занято (12.17.0) ");
  EXPECT_EQ(r.s.journal.rows().back().texts[2], "A ");
  EXPECT_EQ(r.s.callNodeIndex, -1);
  EXPECT_EQ(r.s.callPanel.stopPicture, 14);
  EXPECT_TRUE(r.sentOf(DSC_EVENT).empty());
  // Roles other than 1 and 2 are passed over; two records that concern no one: "неизвестная ошибка".
  CallsRig u;
  u.e.StartCall(1, {});
  // Marks the call as accepted by hand, since no acceptance was dispatched.
  u.s.callActive = 1;
  // The first record names the operator and the called number with code 3, which would read as
  // "нет маршрута" if its role were used; event 51 shows that it was not. The second has a valid
  // role but is about two other subscribers.
  u.event(callsEventReport(0, {callsRecord(3, 3, kCallsOperator, kCalls20201, 0, 0),
                               callsRecord(1, 3, stranger, kCalls20202, 0, 0)}));
  EXPECT_EQ(u.events(51), 1);
  EXPECT_EQ(u.s.callPanel.status, "неизвестная ошибка");
  // Three of them are acknowledged instead, with their count and echo.
  CallsRig k;
  k.e.StartCall(1, {});
  k.s.callActive = 1;
  // Three records where the case above had two: the call is left without event 51, and an
  // acknowledgement goes out.
  k.event(callsEventReport(0, {callsRecord(1, 3, stranger, kCalls20202, 0, 0), callsRecord(1, 3, stranger, kCalls20202, 0, 0),
                               callsRecord(1, 3, stranger, kCalls20202, 0, 0)}));
  EXPECT_EQ(k.events(51), 0);
  ASSERT_EQ(k.sentOf(DSC_EVENT).size(), 1u);
  // The acknowledgement repeats the count 3 and the bytes 0x34, 0x12 and 7 from the report's
  // header, and carries the operator's number at offsets 8 to 13.
  EXPECT_EQ(k.sentOf(DSC_EVENT)[0].payload, (Bytes{0x10, 3, 0, 0x34, 0x12, 7, 0, 1, 0, 0, 0, 1, 1, 1, 0, 0}));

  // The call check: "время истекло" is a missed call, "занято" is not; either takes the first entry.
  CallsRig c;
  c.s.incomingCalls = {{kCalls20202, 9}, {kCalls20201, 10}};
  // Kind 1 marks the answer to a call check, so it concerns the waiting list and not the current
  // call. The caller is the first number of the record and the operator the second.
  c.event(callsEventReport(1, {callsRecord(1, 9, kCalls20202, kCallsOperator, 0, 9)}));
  EXPECT_EQ(c.s.missedCallCount, 1u);
  EXPECT_EQ(c.missed, std::vector<std::string>{"B #20202"});
  ASSERT_EQ(c.s.incomingCalls.size(), 1u);
  c.event(callsEventReport(1, {callsRecord(1, 12, kCalls20201, kCallsOperator, 0x11, 10)}));
  EXPECT_EQ(c.s.missedCallCount, 1u);
  EXPECT_TRUE(c.s.incomingCalls.empty());
  // A late or repeated report with the queue empty takes nothing and counts no missed call.
  c.event(callsEventReport(1, {callsRecord(1, 9, kCalls20202, kCallsOperator, 0, 9)}));
  EXPECT_EQ(c.s.missedCallCount, 1u);
  EXPECT_TRUE(c.s.incomingCalls.empty());
  // A count past the payload: the one record there explains the call.
  CallsRig p;
  p.e.StartCall(1, {});
  p.s.callActive = 1;
  // The header claims five records while the payload holds one. Reading has to stop at the
  // payload's end, and the one whole record is still used.
  p.event(callsEventReport(0, {callsRecord(1, 3, kCallsOperator, kCalls20201, 0, 0)}, 5));
  EXPECT_EQ(p.events(31), 1);
}

// The acknowledgement watchdogs: a command never answered goes out 11 times (the first by its button) and is
// given up at tick 1111 with its sub-code.
TEST(ConsoleSupervisionTicks, WatchdogsRepeatTenTimesAndGiveUp) {
  // Each case arms one command and watches the watchdog handle it. The gap is 101 ticks:
  // repetitions fall on 101, 202 and so on to 1010, and one more gap ends at 1111. A hold pick-up
  // gives up with sub-code 1, the one used by dial, while a plain hold has 5.
  struct Case {
    const char* what;
    std::function<void(ConsoleState&)> arm;
    std::function<std::uint8_t(const ConsoleState&)> state;
    int subCode;
    Bytes repeated;
  } cases[] = {
      {"dial", [](ConsoleState& s) { s.lastDialNumber = kCalls20201; s.dialState = 1; },
       [](const ConsoleState& s) { return s.dialState; }, 1, {2, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0x02, 0x02, 0x01}},
      {"release", [](ConsoleState& s) { s.releaseState = 1; }, [](const ConsoleState& s) { return s.releaseState; }, 3,
       {3, 0, 0, 0}},
      {"transfer",
       [](ConsoleState& s) {
         // The id becomes the third byte of the repeated command; the first 7 there is the command
         // itself. The held number comes before the target of the transfer.
         s.callId = 7;
         s.holdNumber = kCalls20201;
         s.transferNumber = kCalls20202;
         s.transferState = 1;
       },
       [](const ConsoleState& s) { return s.transferState; }, 4,
       {7, 0, 7, 0, 0, 0, 0, 2, 2, 1, 0, 0, 0, 2, 2, 2}},
      {"hold", [](ConsoleState& s) { s.holdState = 1; }, [](const ConsoleState& s) { return s.holdState; }, 5,
       {4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"hold pick-up",
       [](ConsoleState& s) {
         // This flag turns the repeated hold command into a pick-up, with 1 at byte 4 and the
         // number behind it.
         s.holdWithNumber = 1;
         s.holdNumber = kCalls20202;
         s.holdState = 1;
       },
       [](const ConsoleState& s) { return s.holdState; }, 1, {4, 0, 0, 0, 1, 0, 0, 0, 2, 2, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Supervision needs only the state and its two callbacks, so it is ticked here without an
    // engine.
    ConsoleState s;
    s.ini.operatorNumber = kCallsOperator;
    s.ini.operatorNumberSet = 1;
    CommandSupervision sup;
    std::vector<int> at, gaveUp;
    int tick = 0;
    sup.send = [&](const phone_number_t& n, std::uint8_t type, const ConsolePayload& p) {
      EXPECT_EQ(n, kCallsOperator);
      EXPECT_EQ(type, DSC_CALL);
      EXPECT_EQ(p, c.repeated);
      at.push_back(tick);
    };
    sup.giveUp = [&](int sub) {
      gaveUp.push_back(tick);
      EXPECT_EQ(sub, c.subCode);
      EXPECT_EQ(c.state(s), 0);  // idle before the box opens
    };
    c.arm(s);
    // Runs on past 1111 to show that nothing is sent or given up again after the give-up.
    for (tick = 1; tick <= 1200; ++tick) sup.Tick(s);
    EXPECT_EQ(at, (std::vector<int>{101, 202, 303, 404, 505, 606, 707, 808, 909, 1010}));
    EXPECT_EQ(gaveUp, std::vector<int>{1111});
    EXPECT_EQ(s.callPanel.status, "ошибка обработки команды !");
  }
  // An answer after the third repetition stops them.
  ConsoleState s;
  s.ini.operatorNumberSet = 1;
  CommandSupervision sup;
  int sends = 0;
  sup.send = [&](const phone_number_t&, std::uint8_t, const ConsolePayload&) { ++sends; };
  s.dialState = 1;
  // 310 ticks hold the repetitions at 101, 202 and 303; the fourth would come at 404. The answer
  // then sets state 2, and the 2000 further ticks must add none.
  for (int t = 1; t <= 310; ++t) sup.Tick(s);
  s.dialState = 2;
  for (int t = 0; t < 2000; ++t) sup.Tick(s);
  EXPECT_EQ(sends, 3);
}

TEST(ConsoleSupervisionTicks, ExternalLineDigitsAndTheirWatchdog) {
  CallsRig r;
  r.e.StartCall(3, {});
  // A reference to the engine's own supervision, so the replaced callbacks are the ones in use;
  // from here on nothing reaches the rig's sent list through it.
  CommandSupervision& sup = r.e.supervision;
  std::vector<std::pair<int, Bytes>> digits;
  std::vector<int> gaveUp;
  int tick = 0;
  sup.send = [&](const phone_number_t& n, std::uint8_t, const ConsolePayload& p) {
    // Lets other commands pass unexamined; only the digit portions matter here, and they go to the
    // line and not to the operator's number.
    if (p[0] == CALL_OP_DIGITS) {
      EXPECT_EQ(n, kCallsLine);
      digits.push_back({tick, p});
    }
  };
  sup.giveUp = [&](int sub) {
    EXPECT_EQ(sub, 6);
    gaveUp.push_back(tick);
  };
  r.s.extCallState = 2;  // the line answered
  for (tick = 1; tick <= 46; ++tick) sup.Tick(r.s);
  // State 3 from tick 1; the digits go out 45 ticks later: eight digits, two seconds, the last three.
  ASSERT_EQ(digits.size(), 1u);
  // A portion is the command 8, a zero, the number of digits and then the digits, one to a byte.
  // Of the eleven digits 84951234567, the first eight go at tick 46.
  EXPECT_EQ(digits[0], (std::pair<int, Bytes>{46, {8, 0, 8, 8, 4, 9, 5, 1, 2, 3, 4}}));
  EXPECT_EQ(r.s.extCallState, 4);
  EXPECT_EQ(r.s.digitsSending, 1);
  // Continues from the tick where the last loop stopped, so the ticks stay comparable: 46 + 200 =
  // 246 for the remaining 5, 6 and 7.
  for (; tick <= 246; ++tick) sup.Tick(r.s);
  ASSERT_EQ(digits.size(), 2u);
  EXPECT_EQ(digits[1], (std::pair<int, Bytes>{246, {8, 0, 3, 5, 6, 7}}));
  sup.Tick(r.s);
  ++tick;
  EXPECT_EQ(r.s.digitsSending, 0);
  // No answer to the digits: given up ten repetitions later, the cursor back.
  for (; tick <= 1400; ++tick) sup.Tick(r.s);
  // The watchdog counts from the last portion and not from the first: 246 + 1111 = 1357.
  EXPECT_EQ(gaveUp, std::vector<int>{246 + 1111});
  EXPECT_EQ(r.s.extCallState, 0);
  EXPECT_EQ(r.cursorRestored, 1);
}

// With no answers coming in, an entry is asked about every 22 ticks and then dropped, so one lost
// call cannot block the queue. The entry at the head at the start is asked about twice, those
// after it three times. With two entries that makes five questions, the last at 110, and the queue
// is empty one interval later, at 132.
TEST(ConsoleSupervisionTicks, CallCheckRepeater) {
  struct Case {
    int entries;
    std::vector<std::pair<int, int>> asked;  // tick, entry
    int emptyAt;
  } cases[] = {
      {2, {{22, 0}, {44, 0}, {66, 1}, {88, 1}, {110, 1}}, 132},
      {3, {{22, 0}, {44, 0}, {66, 1}, {88, 1}, {110, 1}, {132, 2}, {154, 2}, {176, 2}}, 198},
  };
  for (const auto& c : cases) {
    ConsoleState s;
    s.ini.operatorNumber = kCallsOperator;
    for (int i = 0; i < c.entries; ++i)
      s.incomingCalls.push_back({{0, 0, 0, 2, 2, std::uint8_t(i + 1)}, std::uint8_t(40 + i)});
    CommandSupervision sup;
    std::vector<std::pair<int, int>> asked;
    int tick = 0, emptyAt = 0;
    sup.send = [&](const phone_number_t&, std::uint8_t type, const ConsolePayload& p) {
      EXPECT_EQ(type, DSC_EVENT);
      EXPECT_EQ(p[0], 1);
      EXPECT_EQ(p[7], 17);
      // Proves that number and id come from the same entry; a mix of two entries would break the
      // sum.
      EXPECT_EQ(p[15], p[13] + 39);  // the entry's call id with its number
      asked.push_back({tick, p[13] - 1});
    };
    for (tick = 1; tick <= 300; ++tick) {
      sup.Tick(s);
      // Keeps the first tick with an empty queue; the later ticks must not overwrite it.
      if (s.incomingCalls.empty() && !emptyAt) emptyAt = tick;
    }
    EXPECT_EQ(asked, c.asked) << c.entries;
    EXPECT_EQ(emptyAt, c.emptyAt) << c.entries;
  }
}

// The member-history step shared by conferences and group calls: retries, the failure after the fourth, one
// question open at a time.
TEST(ConsoleMemberHistory, RetriesFailureAndOneQuestionAtATime) {
  // historyState is 1 while a question is open. A new or connected member then has to wait, but a
  // member already in the asked state may repeat its own. The first question leaves retries at 0
  // and repetitions raise it; at 4 the member fails with nothing sent. A connected member starts
  // again from 0.
  struct Case {
    std::uint32_t state;
    std::uint8_t retries;
    int historyState;
    bool asked;
    std::uint32_t stateAfter;
    std::uint8_t retriesAfter;
  };
  const Case cases[] = {
      {kMemberNew, 0, 0, true, kMemberAsked, 0},         {kMemberNew, 0, 1, false, kMemberNew, 0},
      {kMemberAsked, 1, 1, true, kMemberAsked, 2},       {kMemberWaiting, 3, 0, true, kMemberAsked, 4},
      {kMemberAsked, 4, 1, false, kMemberFailed, 4},     {kMemberFailed, 0, 0, false, kMemberFailed, 0},
      {kMemberConnected, 3, 0, true, kMemberAsked, 0},   {kMemberConnected, 3, 1, false, kMemberConnected, 3},
  };
  for (const auto& c : cases) {
    ConsoleState s;
    s.confId = 7;
    ConfMemberRecord m;
    m.state = c.state;
    m.retries = c.retries;
    int history = c.historyState;
    std::vector<ConsolePayload> sent;
    const ConsoleSend send = [&](const phone_number_t&, std::uint8_t type, const ConsolePayload& p) {
      EXPECT_EQ(type, DSC_EVENT);
      sent.push_back(p);
    };
    const phone_number_t n = {0, 0, 0, 2, 2, 1};
    // The 4 and the 1 are the member's column and row, stored in its record once the question is
    // sent.
    EXPECT_EQ(CheckMemberHistory(s, m, history, 4, 1, n, send), c.asked) << c.state << " " << int(c.retries);
    EXPECT_EQ(m.state, c.stateAfter) << c.state << " " << int(c.retries);
    EXPECT_EQ(m.retries, c.retriesAfter) << c.state << " " << int(c.retries);
    EXPECT_EQ(sent.size(), c.asked ? 1u : 0u);
    if (c.asked) {
      EXPECT_EQ(history, 1);
      EXPECT_EQ(m.column, 4u);
      EXPECT_EQ(m.row, 1u);
      EventMessage q;
      q.kind = kEventAboutMember;
      q.callId = 7;
      q.number = n;
      // The expected message comes from the same builder, so this checks which fields are filled
      // in, not their byte layout.
      EXPECT_EQ(sent[0], BuildEventMessage(q));
    }
    // The text is expected only on the step into failure; a member that had already failed is left
    // as it was.
    if (c.stateAfter == kMemberFailed && c.state != kMemberFailed) EXPECT_EQ(m.text, "ошибка запроса истории");
  }
}

}  // namespace
