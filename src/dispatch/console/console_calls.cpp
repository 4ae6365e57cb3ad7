/*
 * Decides what the operator's call buttons do to the shared `ConsoleState` and which frames
 * result. The button functions return their frames for the caller to send, while
 * `CheckMemberHistory` sends its question through a callback. Starting, holding, taking back and
 * ending a call leave behind the command states and numbers that the call events later match the
 * answers against. Held calls are found by comparing the hold queue with the external line
 * records, and the numbers of a batch come from a walk over the subscriber tree.
 */
#include "dispatch/console/console_calls.h"

#include <algorithm>

#include "dispatch/console/console_poll.h"

namespace dispatch::console {

namespace {

const char* const kCallsProcessing = "обработка команды соединения...";

phone_number_t callsNodeNumber(const ConsoleState& s, int node) {
  phone_number_t n{};
  engine::ds_number_to_bcd(" " + SubscriberNumberText(s, node), n);
  return n;
}

ConsoleFrameOut callsFrame(const phone_number_t& number, ConsolePayload p) {
  return {number, DSC_CALL, std::move(p)};
}

void callsShow(ConsoleState& s, int node) {
  s.callPanel.number = s.tree.at(node).text;
  // Picture 13 marks a call that can be ended: `StopCall` sends a release only while it is shown.
  s.callPanel.stopPicture = 13;
  s.callPanel.commandsVisible = true;
  s.callPanel.visible = true;
}

bool callsHeldOnLine(const HoldQueueRow& row, const ExtLineRecord& line) {
  return HeldCallOnExtLine(engine::ds_bcd_to_number(row.entryNumber), row.callId, line);
}

}  // namespace

bool HeldCallOnExtLine(std::string_view heldNumber, std::uint8_t callId, const ExtLineRecord& line) {
  // An empty line number is refused first, because it would be the beginning of any held number.
  // With line "9", held "9123" fits and "8123" does not; a held number shorter than the line's
  // text cannot match.
  return !line.number.empty() && heldNumber.substr(0, line.number.size()) == line.number && line.callId == callId;
}

std::vector<ConsolePayload> MultiCallPayloads(const ConsoleState& s, std::uint8_t kind, int count, int firstNode,
                                              std::uint8_t lastFlagMode, const phone_number_t& single) {
  const std::uint8_t kindByte = MultiCallKind(kind, s.callType, s.multiKind);
  std::vector<phone_number_t> numbers;
  const int wanted = std::clamp(count, 0, 255);
  if (kind != kCallKindSingle || firstNode != 0) {
    // A batch of a group call or a running conference keeps to that item's subtree: the walk never calls anyone
    // beyond it.
    int end = s.tree.count();
    // The first-index fields stand one past their group or conference item, hence the minus 1:
    // `groupFirstIndex` 11 gives owner 10, and a walk starting inside that subtree ends at
    // `subtreeEnd(10)`. With owner -1 the end stays that of the whole tree.
    const int owner = kind == kCallKindGroup                            ? s.groupFirstIndex - 1
                      : kind == kCallKindConference && s.confState != kProgressNone ? s.confFirstIndex - 1
                                                                         : -1;
    if (owner >= 0 && owner < s.tree.count() && s.tree.inSubtree(owner, firstNode)) end = s.tree.subtreeEnd(owner);
    for (int i = std::max(firstNode, 0); i < end && int(numbers.size()) < wanted; ++i) {
      const ConsoleNode& n = s.tree.at(i);
      // A group batch takes DS telephones alone, so external subscribers inside the group are
      // passed over.
      const bool take = kind == kCallKindGroup ? n.kind() == kNodePhone : n.subscriber();
      if (take) numbers.push_back(callsNodeNumber(s, i));
    }
  } else {
    numbers.push_back(single);
  }
  return BuildMultiCall(kindByte, numbers, lastFlagMode);
}

std::string PartyText(const ConsoleState& s, const phone_number_t& n, int* node) {
  const std::string number = engine::ds_bcd_to_number(n);
  const int found = FindSubscriberNode(s.tree, number, 0);
  // The caller gets a negative index here when no item has the number.
  if (node) *node = found;
  return found >= 0 ? s.tree.at(found).text : "#" + number;
}

CallModes CallModesOf(const ConsoleTree& t, int node) {
  CallModes m;
  if (node < 0 || node >= t.count()) return m;
  const int parent = t.at(node).parent;
  auto is = [&](std::uint8_t kind) {
    return t.at(node).kind() == kind || (parent >= 0 && t.at(parent).kind() == kind);
  };
  m.voice = is(kNodeVoiceGroup);
  m.notice = is(kNodeNoticeGroup);
  return m;
}

bool ExternalLineBusy(const ConsoleState& s, int node) {
  if (node < 0 || node >= s.tree.count() || s.tree.at(node).kind() != kNodeExternal) return false;
  const std::string line = SubscriberNumberText(s, node);
  for (int i = 0; i < s.tree.count(); ++i) {
    const auto& n = s.tree.at(i);
    // The walk includes `node` itself, so an item with a call of its own is busy as well.
    if (n.kind() == kNodeExternal && n.stateIndex != kStateNone && SubscriberNumberText(s, i) == line) return true;
  }
  return false;
}

CallStart StartCall(ConsoleState& s, int node, const CallControls& c) {
  CallStart out;
  // The reset comes before the checks, so a refused start drops the earlier call states too. The
  // external branch below relies on it: `extCallState` has to be idle there unless a held call was
  // found.
  s.extCallState = s.transferState = s.holdState = s.dialState = s.callType = s.multiKind = 0;
  s.extLineNodeIndex = s.callNodeIndex = -1;
  if (!s.ini.operatorNumberSet) {
    out.error = 1;
    return out;
  }
  if (!c.hasGate) {
    out.error = 8;
    return out;
  }
  if (node < 0 || node >= s.tree.count()) return out;
  const ConsoleNode& n = s.tree.at(node);
  CallPanel& p = s.callPanel;
  if (n.kind() == kNodePhone) {
    out.hidePhonePanel = true;
    const std::string numberText = SplitSubscriberText(n.text).number;
    phone_number_t number{};
    engine::ds_number_to_bcd(" " + numberText, number);
    // From here the first test that applies decides: own number, hook, running conference,
    // conference button, hold queue, then plain dialling. A subscriber in the hold queue is
    // therefore not picked up while a conference runs.
    if (number == s.ini.operatorNumber) {
      out.error = 6;
      return out;
    }
    if (!s.opt().flag(ConsoleOptions::kCallOnHook) && s.statusBarMessage < 6) {
      out.error = 7;
      return out;
    }
    if (s.confState != kProgressNone) {
      if (c.addUserConf) out.route = CallRoute::AddToConference;
      return out;
    }
    if (c.addUserConf) {
      out.route = CallRoute::AddToFlyConference;
      return out;
    }
    for (const HoldQueueRow& row : s.holdQueue) {
      if (row.number != numberText) continue;
      // The subscriber waits in the hold queue: its call is taken.
      s.holdNumber = number;
      s.holdWithNumber = 1;
      s.holdRetries = 0;
      s.holdState = kCommandSent;
      out.frames.push_back(callsFrame(s.ini.operatorNumber, BuildHold(true, number)));
      p.number = n.text;
      p.status = kCallsProcessing;
      p.visible = true;
      out.route = CallRoute::Started;
      return out;
    }
    p.type = "Исходящий вызов: ";
    p.status = kCallsProcessing;
    s.callNodeIndex = node;
    s.dialRetries = 0;
    s.dialState = kCommandSent;
    s.lastDialNumber = number;
    // `callType` has to be set before `MultiCallPayloads` below, which derives the kind byte from
    // it. Notice wins when both buttons are pressed.
    if (c.notice) {
      s.callType = 1;
      p.type = "Исходящий вызов.Оповещение: ";
    } else if (c.voice) {
      s.callType = 2;
      p.type = "Исходящий вызов.Вызов голосом: ";
    }
    // Kind single with first node 0 selects the branch that uses the given number and skips the
    // tree walk.
    for (auto& f : MultiCallPayloads(s, kCallKindSingle, 1, 0, 1, s.lastDialNumber))
      out.frames.push_back(callsFrame(s.ini.operatorNumber, std::move(f)));
  } else if (n.kind() == kNodeExternal) {
    if (s.confState != kProgressNone) return out;
    out.hidePhonePanel = true;
    p.type = "Исходящий вызов: ";
    p.status = kCallsProcessing;
    s.extLineNodeIndex = s.callNodeIndex = node;
    for (const HoldQueueRow& row : s.holdQueue) {
      // The item's whole text is compared, so a row with name "A" and number "123" fits the item
      // "A#123".
      if (row.name + "#" + row.number != n.text) continue;
      s.holdNumber = row.entryNumber;
      // A row with bit 0 of `flags` set is not looked up among the lines; if no other row fits,
      // the line is called anew below.
      if (row.flags & 1) continue;
      for (const ExtLineRecord& line : s.ext.lines) {
        if (!callsHeldOnLine(row, line)) continue;
        // The subscriber's held call through its line is taken back.
        s.extLineNodeIndex = s.callNodeIndex = int(line.nodeIndex);
        s.extCallState = kExtAnsweredAfterDigits;
        s.holdWithNumber = 1;
        s.holdRetries = 0;
        s.holdState = kCommandSent;
        out.frames.push_back(callsFrame(s.ini.operatorNumber, BuildHold(true, s.holdNumber)));
        break;
      }
    }
    s.extCallRetries = 0;
    // Still idle means no held call was taken back. The item's index is passed as the first node,
    // so the number is read from the tree, and count 1 ends the walk at the first subscriber.
    if (s.extCallState == kExtIdle) {
      out.saveCursor = true;
      s.extCallState = kExtCallingLine;
      for (auto& f : MultiCallPayloads(s, kCallKindSingle, 1, s.extLineNodeIndex, 1, {}))
        out.frames.push_back(callsFrame(s.ini.operatorNumber, std::move(f)));
    }
  } else {
    if (n.kind() <= kNodeConference) out.route = CallRoute::GroupOrConference;
    return out;
  }
  callsShow(s, node);
  out.route = CallRoute::Started;
  return out;
}

std::vector<ConsoleFrameOut> StopCall(ConsoleState& s) {
  s.transferState = s.holdState = s.extCallState = s.dialState = s.callType = s.incomingPending = 0;
  // Without picture 13 or a call item there is nothing to release, and the panel is just hidden.
  if (s.callPanel.stopPicture == 13 && s.callNodeIndex >= 0) {
    s.callActive = 2;
    s.callId = 0;
    s.callPanel.status = "обработка команды завершения...";
    s.releaseRetries = 0;
    s.releaseState = kCommandSent;
    return {callsFrame(s.ini.operatorNumber, BuildRelease())};
  }
  s.callPanel.visible = false;
  return {};
}

std::vector<ConsoleFrameOut> HoldCall(ConsoleState& s) {
  s.holdRetries = 0;
  // 0 goes with a hold command that carries no number; the pick-ups set 1 and send `holdNumber`.
  s.holdWithNumber = 0;
  s.callPanel.status = "обработка команды удержания...";
  s.holdState = kCommandSent;
  std::vector<ConsoleFrameOut> out{callsFrame(s.ini.operatorNumber, BuildHold(false, {}))};
  s.extCallState = kExtIdle;
  return out;
}

bool CanBreakConnection(const ConsoleState& s) {
  return s.selectedNode >= 0 && s.selectedNode < s.tree.count() &&
         s.tree.at(s.selectedNode).kind() != kNodeConference;
}

std::vector<ConsoleFrameOut> BreakConnection(ConsoleState& s, const phone_number_t& phoneStatusNumber) {
  if (!CanBreakConnection(s)) return {};
  const std::string text = engine::ds_bcd_to_number(phoneStatusNumber);
  for (const HoldQueueRow& row : s.holdQueue)
    if (row.number == text) s.heldSelNumber = text;
  // The release is addressed to the shown subscriber, not to the operator's number as in
  // `StopCall`.
  return {callsFrame(phoneStatusNumber, BuildRelease())};
}

std::vector<ConsoleFrameOut> TakeHeldCall(ConsoleState& s, const std::string& caption) {
  if (s.heldSelNumber.empty() || s.confState != kProgressNone) return {};
  s.callPanel.number = caption;
  s.extLineNodeIndex = s.callNodeIndex = -1;
  s.extCallState = s.transferState = s.holdState = kCommandIdle;
  // The first row with the selected number supplies `entryNumber`, which the command carries and
  // the pick-up answer is compared with. A row with bit 0 of `flags` set leaves both item indexes
  // at -1.
  for (const HoldQueueRow& row : s.holdQueue) {
    if (row.number != s.heldSelNumber) continue;
    s.holdNumber = row.entryNumber;
    if (row.flags & 1) break;
    for (const ExtLineRecord& line : s.ext.lines)
      if (callsHeldOnLine(row, line)) {
        s.extLineNodeIndex = s.callNodeIndex = int(line.nodeIndex);
        s.extCallState = kExtAnsweredAfterDigits;
        break;
      }
    break;
  }
  // Cleared after the search that compares with it; a second press then returns at the top without
  // a frame.
  s.heldSelNumber.clear();
  s.holdWithNumber = 1;
  s.holdRetries = 0;
  s.holdState = kCommandSent;
  s.callPanel.status = kCallsProcessing;
  s.callPanel.visible = true;
  return {callsFrame(s.ini.operatorNumber, BuildHold(true, s.holdNumber))};
}

std::vector<ConsoleFrameOut> RejectHeldCall(ConsoleState& s) {
  if (s.heldSelNumber.empty()) return {};
  s.extCallState = s.transferState = s.holdState = kCommandIdle;
  engine::ds_number_to_bcd(" " + s.heldSelNumber, s.holdNumber);
  // As in `BreakConnection`, the release goes to the held subscriber's own number.
  return {callsFrame(s.holdNumber, BuildRelease())};
}

bool CheckMemberHistory(ConsoleState& s, ConfMemberRecord& m, int& historyState, int column, int row,
                        const phone_number_t& number, const ConsoleSend& send) {
  if (m.state == kMemberFailed) return false;
  // A waiting member starting at 0 retries is asked on four passes, the count going 1, 2, 3, 4;
  // the fifth pass finds 4 and fails it. Failing also sets `historyState` idle, so the next member
  // can be asked.
  if (m.state == kMemberWaiting || m.state == kMemberAsked) {
    if (m.retries >= 4) {
      m.state = kMemberFailed;
      m.text = "ошибка запроса истории";
    } else {
      ++m.retries;
    }
    historyState = kHistoryIdle;
  } else if (m.state == kMemberConnected && historyState != kHistoryAsking) {
    historyState = kHistoryIdle;
    m.retries = 0;
  }
  // A connected member waits here while another member's question is open.
  if (historyState == kHistoryAsking || m.state == kMemberFailed) return false;
  m.column = std::uint32_t(column);
  m.row = std::uint32_t(row);
  m.state = kMemberAsked;
  historyState = kHistoryAsking;
  EventMessage q;
  q.kind = kEventAboutMember;
  q.callId = std::uint8_t(s.confId);
  q.number = number;
  if (send) send(s.ini.operatorNumber, DSC_EVENT, BuildEventMessage(q));
  return true;
}

}  // namespace dispatch::console
