// Gateway frames as the operator console meets them on UDP 5175: the console frame, then every inbound message
// type read from its payload (status reports both ways of the F bit 6/7 order, call replies, event reports,
// hold-queue reports and member hold notices), and the frame handled by the console engine twice: while the
// operator's call is being set up and while an external subscriber's digits go out, with the hold queue's copy
// and view, the missed-call list and the forwarding dialog attached; twice more with a conference of three
// members collecting and assembled, its grid clicked and re-checked after the frame; and once more during a
// group call, whose batch acknowledgements, member reports and member queries' answers colour its member grid.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dispatch/console/console_conference.h"
#include "dispatch/console/console_engine.h"
#include "dispatch/console/console_forwarding.h"
#include "dispatch/console/console_group_calls.h"
#include "dispatch/console/console_hold_queue.h"
#include "dispatch/console/console_missed_calls.h"
#include "dispatch/console/console_protocol.h"
#include "dispatch/engine/ds_console_frame.h"

namespace {

// The gateway, the operator 10101 and a first group; the group's index.
int dsConsoleFuzzSetup(dispatch::console::ConsoleState& s) {
  using namespace dispatch::console;
  s.ini.gatewayAddress = {10, 20, 3, 6};
  s.ini.operatorNumber = {0, 0, 0, 1, 1, 1};
  s.ini.operatorNumberSet = 1;
  s.ini.options.applyShowDefaults();
  return s.tree.append(-1, {"G", 0, -1, kNodeGroup, kPicGroup, 2});
}

void dsConsoleFuzzEngine(const std::vector<std::uint8_t>& frame, std::uint8_t extCallState) {
  using namespace dispatch::console;
  ConsoleEngine e;
  auto& s = e.s;
  const int g = dsConsoleFuzzSetup(s);
  s.tree.append(g, {"A #20201", 0, -1, kNodePhone | (1 << 8), kPicIdle, 1});
  s.tree.append(g, {"X #84951234567", 0, -1, kNodeExternal, kPicIdle, 1});
  s.ext.numbers = {"30302"};
  s.ext.lines = {{"30302", "", 0, 0}};
  s.AllocPollStates();
  s.statusBarMessage = 6;
  e.send = [](const phone_number_t&, std::uint8_t, const ConsolePayload&) {};
  e.StartCall(extCallState ? 2 : 1, {});
  s.extCallState = extCallState;
  s.incomingCalls.push_back({{0, 0, 0, 2, 2, 1}, 9});
  ConsoleHoldQueue hold;
  hold.Attach(e);
  MissedCalls missed;
  s.hooks.addMissedCall = [&](const std::string& text) { missed.AddMissedCall(s, text, std::tm{}); };
  ForwardingDialog fwd;
  fwd.journal = &s.journal;
  e.callEventHooks.forwardingState = [&](const CallReply& r) { fwd.OnForwardingState(r.bytes.size() > 10 && r.bytes[10]); };
  e.operatorReportHooks.forwarding = [&](const StatusReport& r) {
    if (r.forwardNumber) fwd.OnForwardingNotice(*r.forwardNumber, false);
  };
  // A pass of the hold queue is waiting for its report.
  s.holdQueuePresent = 3;
  e.holdQueueStep();
  e.Dispatch(frame);
  for (int t = 0; t < 3; ++t) e.supervision.Tick(s);
  e.holdQueueStep();
  fwd.Timer1Timer();
  if (!s.holdQueue.empty()) {
    ChooseHeldCall(s, 1, 0);
    (void)TransferCall(s, nullptr);
  }
  missed.missedMouseCol = 0;
  missed.missedMouseRow = 1;
  if (missed.Select(s)) (void)missed.CallBack(s);
}

void dsConsoleFuzzConference(const std::vector<std::uint8_t>& frame, int confState) {
  using namespace dispatch::console;
  ConsoleEngine e;
  auto& s = e.s;
  const int g = dsConsoleFuzzSetup(s);
  s.tree.append(g, {"S #30303", 0, -1, kNodePhone, kPicIdle, 1});
  const int conf = s.tree.append(-1, {"C", 0, -1, kNodeConference, kPicConference, 2});
  for (const char* m : {"A #20201", "B #20202", "D #40101"}) s.tree.append(conf, {m, 0, -1, kNodePhone | 0x10u, kPicIdle, 1});
  ConsoleConference c(e);
  c.AddAdHocConferenceNode();
  s.AllocPollStates();
  e.send = [](const phone_number_t&, std::uint8_t, const ConsolePayload&) {};
  c.metrics.textWidth = [](const std::string& t) { return int(t.size()) * 7; };
  c.metrics.gridWidth = 300;
  c.Attach();
  c.Start(conf);
  s.confState = confState;
  s.confKind = 2;
  s.callId = s.confId = 7;
  s.confHistoryState = 1;
  s.confMemberNodeIndex = conf + 3;
  e.Dispatch(frame);
  for (int t = 0; t < 3; ++t) e.supervision.Tick(s);
  c.Recheck();
  for (int col = -1; col <= s.confGrid.cols(); ++col) c.MouseDown(col, 0, true);
  if (c.view.addConfVisible) c.AddConf();
  c.AddToRunning(1);
  c.StopFromPanel();
  c.LeavePage();
}

void dsConsoleFuzzGroup(const std::vector<std::uint8_t>& frame) {
  using namespace dispatch::console;
  ConsoleEngine e;
  auto& s = e.s;
  const int g = dsConsoleFuzzSetup(s);
  s.tree.append(g, {"A #20201", 0, -1, kNodePhone | (1 << 8), kPicIdle, 1});
  const int sub = s.tree.append(g, {"S", 0, -1, kNodeGroup, kPicGroup, 2});
  s.tree.append(sub, {"B #20202", 0, -1, kNodePhone | (1 << 8), kPicIdle, 1});
  s.tree.append(g, {"X #84951234567", 0, -1, kNodeExternal, kPicIdle, 1});
  s.tree.append(-1, {"C #20203", 0, -1, kNodePhone | (1 << 8), kPicIdle, 1});
  s.ext.numbers = {"30302"};
  s.AllocPollStates();
  e.send = [](const phone_number_t&, std::uint8_t, const ConsolePayload&) {};
  GroupCallView v;
  JoinGroupCalls(e, v, {});
  StartGroupCall(s, v, g, false, false, 300, [](const std::string& t) { return int(t.size()) * 7 + 4; });
  e.Dispatch(frame);  // while the first batch waits for its acknowledgement
  s.groupState = 2;
  s.callId = s.confId = 1;
  e.Dispatch(frame);
  (void)GroupGridMouseDown(s, v, 2, 0, true, true);
  e.Dispatch(frame);
  for (int t = 0; t < 3; ++t) e.supervision.Tick(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dispatch::console;
  const std::vector<std::uint8_t> input(data, data + size);
  std::span<const std::uint8_t> payload(input);
  const auto f = dispatch::engine::parseDsConsoleFrame(input);
  if (f) payload = f->payload;
  (void)ParseStatusReport(payload, true);
  (void)ParseStatusReport(payload, false);
  (void)ParseCallReply(payload);
  if (auto e = ParseEventReport(payload)) {
    for (const auto& r : e->records) (void)r.code;
  }
  (void)ParseHoldQueueReport(payload);
  (void)ParseMemberHoldNotice(payload);
  // The digit sender walks the external subscriber's text.
  (void)BuildDialDigits(std::string(input.begin(), input.end()));
  if (f) {
    dsConsoleFuzzEngine(input, 0);
    dsConsoleFuzzEngine(input, 3);
    dsConsoleFuzzConference(input, 1);
    dsConsoleFuzzConference(input, 2);
    dsConsoleFuzzGroup(input);
  }
  return 0;
}
