/*
 * Applies a status report to the subscriber tree and words it for the status panel. OnStatusReport
 * visits the subscriber items with the reported number, clears their poll counts, updates their
 * conference bit and picture, and fills the panel when one of them is selected. Pictures come from
 * PhoneIcon, panel contents from PhoneStatusPanel, which also reads the item's own state and the
 * external lines.
 */
#include "dispatch/console/console_status.h"

#include "common/cp1251.h"
#include "dispatch/console/console_poll.h"

namespace dispatch::console {

// Off-hook adds 6 to the engaged pictures and a conference mark adds 1: an engaged, incoming,
// off-hook telephone with the mark gets 18 + 6 + 1 = 25. The incoming bit counts only together
// with the engaged bit.
int PhoneIcon(std::uint8_t s, bool confMark, bool extendedStates) {
  const bool off = s & kPhoneOffHook;
  int pic;
  if (!(s & kPhoneEngaged)) pic = off ? 22 : 16;
  else if (s & kPhoneIncoming) pic = (off ? 24 : 18) + (confMark ? 1 : 0);
  else pic = (off ? 26 : 20) + (confMark ? 1 : 0);
  if (!extendedStates && pic != 16) pic = confMark ? 29 : 28;
  return pic;
}

namespace {

std::string statusOtherPartyText(const ConsoleState& s, const engine::phone_number_t& other) {
  const std::string number = engine::ds_bcd_to_number(other);
  const int n = FindSubscriberNode(s.tree, number, 0);
  if (n >= 0) return common::cp1251ToUtf8(s.tree.at(n).text);
  return "#" + number;
}

bool statusOnHold(int stateIndex) {
  return stateIndex == kStateHeldIncoming || stateIndex == kStateHeldOutgoing ||
         stateIndex == kStateHeldIncoming + kStateBlinkOffset || stateIndex == kStateHeldOutgoing + kStateBlinkOffset;
}

}  // namespace

int StatusPanelPictureOf(int nodeImage) {
  switch (nodeImage) {
    case 16: case 17: return 1;
    case 18: case 19: return 4;
    case 20: case 21: return 2;
    case 22: case 23: case 28: return 6;
    case 24: case 25: return 9;
    case 26: case 27: return 7;
    default: return 0;
  }
}

PhonePanel PhoneStatusPanel(const ConsoleState& s, int node, const StatusReport& r) {
  PhonePanel p;
  const bool off = r.state & kPhoneOffHook;
  // Engaged without a call block shows as a plain free or off-hook telephone, since the lines
  // below read r.call.
  if (!(r.state & kPhoneEngaged) || !r.call) {
    p.picture = off ? 6 : 1;
    return p;
  }
  const auto& cb = *r.call;
  const auto& n = s.tree.at(node);
  p.stopEnabled = true;
  p.otherVisible = true;
  const std::string other = statusOtherPartyText(s, cb.other);
  const bool fromOperator = engine::ds_number_equal(cb.other, s.ini.operatorNumber) == 0;
  const std::string held = (fromOperator && statusOnHold(n.stateIndex)) ? ". На удержании" : "";
  if (r.state & kPhoneIncoming) {
    p.picture = off ? 9 : 4;
    p.text = (cb.kind == kCallKindConference ? "Участник конференции. Инициатор - " : "Входящий вызов - ") + other + held;
  } else {
    p.picture = off ? 7 : 2;
    p.text = cb.kind == kCallKindConference ? "Инициатор конференции." : "Исходящий вызов - " + other + held;
  }
  // External subscribers may share a line. If another external item whose line has the same number
  // is in some state, this one shows the gateway as busy; line indexes outside s.ext.numbers do
  // not match.
  if (fromOperator && cb.kind != kCallKindConference && n.kind() == kNodeExternal) {
    for (int i = 0; i < s.tree.count(); ++i) {
      const auto& m = s.tree.at(i);
      if (i != node && m.kind() == kNodeExternal && m.stateIndex != kStateNone && m.lineIndex() < s.ext.numbers.size() &&
          n.lineIndex() < s.ext.numbers.size() && s.ext.numbers[m.lineIndex()] == s.ext.numbers[n.lineIndex()]) {
        p.text = "Шлюз занят";
        break;
      }
    }
  }
  return p;
}

int OnStatusReport(ConsoleState& s, const engine::phone_number_t& number, const StatusReport& r, PhonePanel* panel) {
  const bool mark = s.opt().flag(ConsoleOptions::kMarkConfPhones);
  // With marking on, a report without this bit changes nothing, not even the hold queue's length.
  if (mark && !(r.F & 0x04)) return 0;
  // The gateway carries the hold queue's length in the report of any telephone, not only the operator's.
  if (r.holdQueue) s.holdQueuePresent = *r.holdQueue;
  const bool confMark = mark && r.call && r.call->kind == kCallKindConference;
  const int pic = PhoneIcon(r.state, confMark, s.opt().flag(ConsoleOptions::kExtendedStates));
  const std::string reported = engine::ds_bcd_to_number(number);
  int touched = 0;
  for (int i = 0; i < s.tree.count(); ++i) {
    auto& n = s.tree.at(i);
    if (!n.subscriber()) continue;
    if (SubscriberNumberText(s, i) != reported) continue;
    ++touched;
    if (std::size_t(i) < s.pollStates.size()) s.pollStates[std::size_t(i)] = 0;
    if (r.state & kPhoneInConference) n.word |= 0x80;
    else n.word &= ~0x80u;
    int newPic = pic;
    bool apply = n.kind() == kNodePhone && n.image != pic;
    // An external item is set to idle when it has no state and otherwise keeps its picture.
    if (n.kind() == kNodeExternal && n.stateIndex == kStateNone) {
      newPic = kPicIdle;
      apply = true;
    }
    if (apply) {
      // Must come before the picture is overwritten. Of several items with the same text only the
      // one FindNodeByText returns logs, so the event is not repeated for each of them.
      if (n.image == kPicUnavailable && FindNodeByText(s.tree, n.text) == i) s.journal.AddJournalEvent(n.text, 23);
      n.image = newPic;
    }
    if (panel && i == s.selectedNode && (r.F & 0x04)) *panel = PhoneStatusPanel(s, i, r);
  }
  return touched;
}

}  // namespace dispatch::console
