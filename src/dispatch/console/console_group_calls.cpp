/*
 * Carries a group call from start to end over two shared objects: ConsoleState holds the progress
 * and batch window, GroupCallView the page's grid, captions and member records. StartGroupCall
 * prepares the first batch, and each matching acknowledgement moves the window to the next
 * telephones. Status reports then recolour the grid and may start a query about a member, whose
 * answer OnGroupMemberEvent turns into a failure reason. JoinGroupCalls hangs these handlers on
 * the engine's hooks. Throughout, groupFirstIndex is one past the group's node, and a member's
 * slot is its ordinal among the group's telephones.
 */
#include "dispatch/console/console_group_calls.h"

#include <algorithm>

#include "common/cp1251.h"
#include "dispatch/console/console_conference.h"
#include "dispatch/console/console_event_reports.h"
#include "dispatch/console/console_poll.h"
#include "dispatch/console/console_status.h"

namespace dispatch::console {

namespace {

constexpr const char* kGroupConnecting = "обработка команды соединения...";
constexpr const char* kGroupEnding = "обработка команды завершения...";
// This text and the next are also compared with v.status to tell whether an event was already
// journalled, so they act as markers besides being captions.
constexpr const char* kGroupOnLine = "соединение установлено";
constexpr const char* kGroupEnded = "соединение завершено";

bool groupIsOperator(const ConsoleState& s, const phone_number_t& n) {
  // Zero from ds_number_equal means the numbers match.
  return engine::ds_number_equal(n, s.ini.operatorNumber) == 0;
}

// One past the running group's last member (the group node's subtree), or the tree's end without one.
int groupEnd(const ConsoleState& s) {
  // A groupFirstIndex of 8 means the group is node 7; an index of 0 gives -1 and falls back to the
  // tree's end.
  const int g = s.groupFirstIndex - 1;
  return (g >= 0 && g < s.tree.count()) ? s.tree.subtreeEnd(g) : s.tree.count();
}

// The text a member shows for the other party of its call: its node's, else the number alone.
std::string groupPartyText(const ConsoleState& s, const phone_number_t& n) {
  const std::string number = engine::ds_bcd_to_number(n);
  const int node = FindSubscriberNode(s.tree, number, 0);
  return common::cp1251ToUtf8(node >= 0 ? s.tree.at(node).text : number);
}

void groupStatus(GroupCallView& v, const char* text, std::uint32_t colour) {
  v.status = text;
  v.statusColour = colour;
}

// The group call is over: nobody is on line any more, whatever the last reports said; the blocks grey.
void groupLetGo(GroupCallView& v) {
  LetMembersGo(v.grid, kCellNotConnected);
  v.cntNo = v.memberCount;
  v.cntOk = 0;
  v.connectedCount = 0;
}

// A member that is not in order: asked about once no other question is outstanding, failed after five tries.
void groupCheckMember(ConsoleState& s, GroupCallView& v, int slot, int node, int column, int row,
                      const phone_number_t& number, const ConsoleSend& send) {
  // The slot is counted from the tree as it is now, while the records were sized at the start, so
  // it may lie past them.
  if (slot < 0 || std::size_t(slot) >= v.members.size()) return;
  if (!CheckMemberHistory(s, v.members[std::size_t(slot)], v.historyState, column, row, number, send)) return;
  // Remembered only when CheckMemberHistory returns true, since OnGroupMemberEvent rebuilds the
  // asked number from this node.
  v.memberNodeIndex = node;
  v.memberSlot = slot;
}

// The member panel from a report about the member shown in it.
void groupFillPanel(const ConsoleState& s, GroupCallView& v, const StatusReport& r, const GroupMemberRecord* rec) {
  // Written first, so that a current call with the operator, handled below, replaces an old
  // failure reason.
  if (rec && rec->state == kMemberFailed) v.userStatus = rec->text;
  // A call with the operator is told in userStatus and clears the second line; a call with someone
  // else goes to userStatus2 and leaves userStatus alone.
  auto fromOperator = [&](const CallBlock& cb) {
    v.userStatus = cb.phase == kCallPhaseConnected   ? kGroupOnLine
                   : cb.phase == kCallPhaseConnecting ? (cb.kind == kCallKindGroupNotice ? "оповещение" : "голосовой вызов")
                                    : "соединение...";
    v.label11Visible = false;
    v.userStatus2.clear();
  };
  if ((r.state & kPhoneEngaged) && r.call) {
    const CallBlock& cb = *r.call;
    if (r.state & kPhoneIncoming) {
      if (groupIsOperator(s, cb.other)) return fromOperator(cb);
      v.label11Visible = true;
      v.userStatus2 = "входящий вызов - " + groupPartyText(s, cb.other);
    } else {
      v.label11Visible = true;
      v.userStatus2 = "исходящий вызов - " + groupPartyText(s, cb.other);
    }
    return;
  }
  // Reached when there is no engaged call to describe. The initiator block decides whether the
  // conference is the operator's, while the party named prefers the call block if there is one.
  if ((r.state & kPhoneInConference) && (r.F & 0x80) && r.initiator) {
    if (groupIsOperator(s, r.initiator->other)) return fromOperator(*r.initiator);
    v.label11Visible = true;
    v.userStatus2 = "входящий вызов - " + groupPartyText(s, r.call ? r.call->other : r.initiator->other);
    return;
  }
  v.label11Visible = false;
  v.userStatus2.clear();
}

}  // namespace

int CountSubtree(const ConsoleTree& tree, int node, int mode) {
  int n = 0;
  CountSubtree(tree, node, n, mode);
  return n;
}

int CountGroupPhones(const ConsoleTree& tree, int node, int from) {
  if (node < 0 || node >= tree.count()) return 0;
  int n = 0;
  // Starting no earlier than node + 1 leaves the group itself out, and a later `from` counts what
  // is left after some batches.
  for (int i = std::max(from, node + 1); i < tree.subtreeEnd(node); ++i)
    if (tree.at(i).kind() == kNodePhone) ++n;
  return n;
}

GroupStart StartGroupCall(ConsoleState& s, GroupCallView& v, int node, bool voice, bool notice, int gridWidth,
                          const CellFit& fit) {
  if (node < 0 || node >= s.tree.count() || s.tree.at(node).kind() > kNodeGroup) return GroupStart::Nothing;
  // One group call runs at a time: the same group is shown again, another one is refused without
  // touching the running call.
  if (s.groupState != kProgressNone) return node == s.groupFirstIndex - 1 ? GroupStart::ShowAgain : GroupStart::Nothing;
  if (voice) s.multiKind = 2, v.typeCaption = "Вызов голосом";
  else if (notice) s.multiKind = 3, v.typeCaption = "Вызов-оповещение";
  else s.multiKind = 1, v.typeCaption = "Вызов группы";
  v.stopEnabled = true;
  v.panelVisible = false;
  v.title = s.tree.at(node).text;
  s.journal.AddJournalEvent(v.title, 10);

  s.confAssembledLogged = 0;
  v.collectState = 0;
  v.goneCount = 0;
  // Descendants follow their node without gaps, so both ranges begin right after the group.
  s.groupFirstIndex = s.confMemberFirst = node + 1;
  v.connectedCount = 0;
  s.groupBatchRetries = 0;
  // Two different counts: memberCount takes subscribers only and feeds the counters, while
  // confMemberCount takes every descendant and so gives the length of the node range that
  // OnGroupStatusReport scans.
  v.memberCount = CountSubtree(s.tree, node, 0);
  s.confMemberCount = CountSubtree(s.tree, node, 1);
  s.members = {s.confMemberFirst, s.confMemberCount, s.confMemberFirst};
  s.groupNextIndex = s.groupFirstIndex;
  // Only the group's DS telephones are called: its external subscribers are not counted in the batches.
  const int phones = CountGroupPhones(s.tree, node, s.groupFirstIndex);
  // Up to ten telephones go in one last batch, otherwise nine go and more follow. Twelve give 9
  // with last 0, then 3 with last 1; ten go at once.
  s.groupBatchCount = phones <= 10 ? phones : 9;
  s.groupBatchLast = phones <= 10 ? 1 : 0;

  // Sized by subscribers, external ones included, so there is at least one record for each
  // telephone slot.
  v.members.assign(std::size_t(v.memberCount), GroupMemberRecord{});
  v.historyState = 0;
  v.memberNodeIndex = v.memberSlot = v.userNodeIndex = -1;
  // Built before groupState is raised, so the grid receives kProgressNone; swapping this with the
  // next line would change what it is given.
  BuildGroupCallGrid(v.grid, s.tree, node, s.groupState, v.memberCount, gridWidth, fit);
  s.groupState = kProgressRequested;
  groupStatus(v, kGroupConnecting, kGroupStatusColour);
  v.cntNo = v.cntAll = v.memberCount;
  v.cntOk = 0;
  s.groupBatchState = 1;
  return GroupStart::Started;
}

bool OnGroupBatchAccepted(ConsoleState& s, GroupCallView&, const CallReply& r) {
  const auto& p = r.bytes;
  // Bytes 7 to 12 hold the first number, hence at least 13 bytes. False means the reply is not for
  // a group call, and JoinGroupCalls then offers it to the previous handler; true means it was
  // dealt with, even when ignored.
  if (p.size() < 13 || !GroupCallKind(p[4])) return false;
  // The reply must repeat the size of the batch in progress; together with the first number below
  // this ties it to the current window.
  if (s.groupState != kProgressRequested || int(p[6]) != s.groupBatchCount) return true;
  const int end = groupEnd(s);
  int first = -1;
  // The window may begin at a subgroup or an external subscriber, so the batch's first number is
  // that of the first telephone from there.
  for (int i = std::max(s.groupNextIndex, 0); i < end && first < 0; ++i)
    if (s.tree.at(i).kind() == kNodePhone) first = i;
  if (first < 0) return true;
  phone_number_t number{};
  engine::ds_number_to_bcd(" " + SubscriberNumberText(s, first), number);
  phone_number_t accepted{};
  std::copy_n(p.begin() + 7, 6, accepted.begin());
  // A repeated acknowledgement of an earlier batch stops here, because the window has moved and
  // its first telephone differs. Without this check the window would advance twice and skip
  // members.
  if (engine::ds_number_equal(number, accepted) != 0) return true;
  // A nonzero byte 5 leaves the window where it is, so the same telephones remain the current
  // batch.
  if (p[5]) {
    s.groupBatchState = 3;
    return true;
  }
  int passed = 0, i = s.groupNextIndex;
  // Stops one past the last accepted telephone. With telephones at nodes 5 and 7, an external
  // subscriber at 6 and a count of 2, the next index becomes 8.
  for (; i < end && passed < int(p[6]); ++i)
    if (s.tree.at(i).kind() == kNodePhone) ++passed;
  s.groupNextIndex = i;
  const int left = CountGroupPhones(s.tree, s.groupFirstIndex - 1, s.groupNextIndex);
  // Same split as in StartGroupCall; when nothing is left the count is 0 and the last mark is 1.
  s.groupBatchCount = left <= 10 ? left : 9;
  s.groupBatchLast = left <= 10 ? 1 : 0;
  s.groupBatchState = 1;
  return true;
}

std::vector<ConsoleFrameOut> StopGroupCall(ConsoleState& s, GroupCallView& v) {
  if (s.groupState == kProgressNone) return {};
  if (s.hooks.syncCallModeButtons) s.hooks.syncCallModeButtons();
  groupStatus(v, kGroupEnding, kGroupStatusColour);
  // This state is still within the range OnGroupCallEnded handles, so the grid and counters are
  // let go when the gateway reports the end, not here.
  s.groupState = kProgressEnded;
  return {{s.ini.operatorNumber, DSC_CALL, BuildRelease()}};
}

std::optional<phone_number_t> GroupGridMouseDown(ConsoleState& s, GroupCallView& v, int col, int row, bool inside,
                                                 bool left) {
  CellGrid& g = v.grid;
  // A click off the cells drops the selection and hides the panel, whichever button was used.
  if (!inside || !g.contains(col, row)) {
    g.clearBits(kCellMarked);
    v.panelVisible = false;
    return std::nullopt;
  }
  if (!left) return std::nullopt;
  g.clearBits(kCellMarked);
  const int k = CellKind(g.at(col, row).word);
  // Kinds 1 to 6 number the cells of a block from left to right, so the block's first column
  // follows from the kind: kind 3 at column 7 gives 5, with the icon at 6 and the number at 7.
  const int b = k >= 1 && k <= 6 ? col - (k - 1) : -1;
  std::optional<phone_number_t> request;
  // Kind 6 belongs to the block but does not open the panel; its click still sets the caption
  // below.
  if (k >= 1 && k <= 5 && g.contains(b + 2, row)) {
    g.markBlock(b, row);
    // A member whose icon says it is not in the network is marked, but no status request is made
    // for it.
    if (CellValue(g.at(b + 1, row).word) != kPicNotInNetwork) {
      v.userStatus.clear();
      // A recorded failure reason is shown at once, found by the grid position of the member's
      // number, before any answer to the request arrives.
      for (const auto& m : v.members)
        if (m.state == kMemberFailed && int(m.column) == b + 2 && int(m.row) == row) v.userStatus = m.text;
      const std::string number = g.at(b + 2, row).text;
      v.userNodeIndex = FindSubscriberNode(s.tree, number, std::max(s.confMemberFirst, 0));
      engine::ds_number_to_bcd(" " + number, v.userNumber);
      request = v.userNumber;
      v.callVisible = CellValue(g.at(b, row).word) == 2 && s.groupState != kProgressEnded;
      v.panelVisible = true;
    }
  } else {
    v.panelVisible = false;
  }
  v.numberCaption = b >= 0 ? BlockCaption(g, b, row) : std::string();
  v.userStatus2.clear();
  v.label11Visible = false;
  return request;
}

std::vector<ConsoleFrameOut> CallGroupMember(ConsoleState& s, GroupCallView& v) {
  // A member the tree no longer holds is not called: the walk would start anywhere.
  if (v.userNodeIndex < s.groupFirstIndex || v.userNodeIndex >= groupEnd(s)) return {};
  // Restarts the count of reports without a call, so that earlier ones do not end the group while
  // this member is being called.
  v.goneCount = 0;
  // OnGroupBatchAccepted compares the reply with this count and with the first telephone from
  // groupNextIndex, so both must describe the single member or its acknowledgement would be
  // ignored.
  s.groupBatchCount = 1;
  s.groupNextIndex = v.userNodeIndex;
  s.journal.AddJournalEvent(v.numberCaption, 10);
  s.groupState = kProgressRequested;
  v.userStatus = kGroupConnecting;
  std::vector<ConsoleFrameOut> out;
  for (auto& p : MultiCallPayloads(s, kCallKindGroup, 1, v.userNodeIndex, 1, {}))
    out.push_back({s.ini.operatorNumber, DSC_CALL, std::move(p)});
  return out;
}

std::vector<ConsoleFrameOut> ReleaseGroupMember(ConsoleState& s, GroupCallView& v) {
  s.journal.AddJournalEvent(v.numberCaption, 29);
  v.userStatus = kGroupEnding;
  // Addressed to the member's own number, unlike StopGroupCall, which releases the operator's
  // call. The grid changes when a status report arrives.
  return {{v.userNumber, DSC_CALL, BuildRelease()}};
}

void OnGroupStatusReport(ConsoleState& s, GroupCallView& v, const phone_number_t& number, const StatusReport& r,
                         const ConsoleSend& send) {
  if (!(r.F & 0x08) || (s.groupState != kProgressAssembled && s.groupState != kProgressEnded)) return;
  const std::string reported = engine::ds_bcd_to_number(number);
  // The member node: the first item of the member range with the number; its slot counts the telephones before it.
  int node = -1;
  // Clamped to the tree's present size, as the range was taken when the call started.
  const int first = std::max(s.confMemberFirst, 0), end = std::min(first + s.confMemberCount, s.tree.count());
  for (int i = first; i < end && node < 0; ++i)
    if (s.tree.at(i).subscriber() && SubscriberNumberText(s, i) == reported) node = i;
  if (node < 0) return;
  int slot = 0;
  // External subscribers take no slot: for a telephone, an external subscriber and a telephone,
  // the last has slot 1. OnGroupMemberEvent counts the same way, and both must agree to reach the
  // same record.
  for (int i = std::max(s.groupFirstIndex, 0); i < node; ++i) slot += s.tree.at(i).kind() == kNodePhone;
  const bool confMark = s.opt().flag(ConsoleOptions::kMarkConfPhones) && r.call && r.call->kind == kCallKindConference;
  const int pic = PhoneIcon(r.state, confMark, true);
  CellGrid& g = v.grid;
  for (int row = 0; row < g.rows(); ++row)
    for (int c = 2; c + 2 < g.cols(); ++c) {
      if (CellKind(g.at(c, row).word) != kCellNumber || g.at(c, row).text != reported) continue;
      SetCellValue(g.at(c - 1, row).word, pic);
      int state = kConnNotConnected;
      const int was = CellValue(g.at(c - 2, row).word);
      // Only the operator's call with this console's callId counts as the group's; a member busy
      // with anyone else stays not connected.
      if ((r.state & kPhoneEngaged) && r.call && groupIsOperator(s, r.call->other) && int(r.call->callId) == s.callId)
        state = r.call->phase == kCallPhaseConnected ? kConnConnected : kConnOnLine;
      else if (r.state & kPhoneInConference) {
        // Without the initiator block the report cannot tell whose conference it is, so the
        // previous mark is kept.
        if (!(r.F & 0x80)) state = was;
        else if (r.initiator && groupIsOperator(s, r.initiator->other) && int(r.initiator->callId) == s.callId)
          state = kConnOnLine;
      }
      if (state != was) {
        SetCellValue(g.at(c - 2, row).word, state);
        // The whole block carries the not-connected bit, so all five cells change together.
        for (int j = c - 2; j <= c + 2; ++j) {
          if (state == kConnNotConnected) g.at(j, row).word |= kCellNotConnected;
          else g.at(j, row).word &= ~kCellNotConnected;
        }
      }
      if (g.at(c, row).word & kCellMarked) v.callVisible = state == kConnNotConnected && s.groupState != kProgressEnded;
      SetCellValue(g.at(c + 1, row).word, (r.state & kPhoneInConference) ? 1 : 0);
      // In order means engaged in an incoming call from the operator, or not engaged but in a
      // conference. Everything else leads to a query about the member.
      const bool inOrder = ((r.state & kPhoneEngaged) && (r.state & kPhoneIncoming) && r.call &&
                            groupIsOperator(s, r.call->other)) ||
                           (!(r.state & kPhoneEngaged) && (r.state & kPhoneInConference));
      GroupMemberRecord* rec = std::size_t(slot) < v.members.size() ? &v.members[std::size_t(slot)] : nullptr;
      if (!inOrder) {
        groupCheckMember(s, v, slot, node, c, row, number, send);
      } else if (rec && r.call && r.call->phase == kCallPhaseConnected && (r.state & kPhoneEngaged)) {
        // A proven connection clears the failure and the tries, so a later drop starts with a full
        // set of tries.
        rec->state = kMemberConnected;
        rec->retries = 0;
      }
      if (g.at(c - 1, row).word & kCellMarked) groupFillPanel(s, v, r, rec);
    }
}

void OnGroupOperatorReport(ConsoleState& s, GroupCallView& v, const StatusReport& r) {
  if ((r.state & kPhoneEngaged) && r.call) {
    const CallBlock& cb = *r.call;
    if (s.groupState == kProgressAssembled && s.groupFirstIndex > 0) {
      // A report without the connected count is read as nobody on line. With 8 members and 3
      // connected the page shows 5 and 3.
      const int connected = r.connected ? int(*r.connected) : 0;
      v.cntNo = v.memberCount - connected;
      v.cntOk = connected;
    }
    if (s.confState == kProgressNone && s.groupState == kProgressAssembled && !(r.state & kPhoneIncoming)) {
      const std::uint8_t info[4] = {0, 0, 0, 1};
      auto show = [&](const char* text, std::uint8_t event, const std::uint8_t* inf) {
        // Reports repeat while the call lasts, so the event is journalled only when the text
        // changes; the comparison must come before groupStatus overwrites it.
        if (v.status != text) s.journal.AddJournalEvent(v.title, event, inf);
        groupStatus(v, text, kGroupOnLineColour);
      };
      if (cb.phase == kCallPhaseConnected) show(kGroupOnLine, 11, nullptr);
      else if (cb.phase == kCallPhaseConnecting && cb.kind == kCallKindGroupNotice) show("оповещение", 60, info);
      else if (cb.phase == kCallPhaseConnecting) show("голосовой вызов", 59, info);
      else groupStatus(v, "соединение...", kGroupCallingColour);
    }
    return;
  }
  // Engaged but without a call block: this says nothing about the group call and is not counted
  // towards its end.
  if (r.state & kPhoneEngaged) return;
  if ((s.groupState == kProgressRequested || s.groupState == kProgressAssembled) && s.groupFirstIndex > 0) {
    // Five reports raise the count from 0 to 5 and the sixth ends the call, so a short gap while
    // the call is being set up does not end it.
    if (v.goneCount >= 5) {
      v.stopEnabled = false;
      groupStatus(v, "завершено", kGroupEndedColour);
      groupLetGo(v);
      // On the main page the state returns to none at once, which allows a new start; elsewhere,
      // or with no callback set, the ended call stays on its page.
      if (v.onMainPage && v.onMainPage()) {
        s.groupState = kProgressNone;
        v.memberCount = 0;
        s.confMemberFirst = 0;
        if (s.hooks.syncCallModeButtons) s.hooks.syncCallModeButtons();
      } else {
        s.groupState = kProgressEnded;
      }
    } else {
      ++v.goneCount;
    }
  } else if (s.groupState == kProgressEnding) {
    s.groupState = kProgressNone;
    s.groupFirstIndex = 1;
    if (s.hooks.syncCallModeButtons) s.hooks.syncCallModeButtons();
  }
  if (s.groupState >= kProgressRequested && s.groupState <= kProgressEnded) {
    v.cntNo = v.memberCount;
    v.cntOk = 0;
  }
}

void OnGroupCallEnded(ConsoleState& s, GroupCallView& v) {
  const bool conf = s.confState >= kProgressRequested && s.confState <= kProgressEnding;
  // While a conference is in progress the end is not taken as the group's, so its members and
  // state are left alone.
  if (!conf && s.groupState >= kProgressRequested && s.groupState <= kProgressEnded) {
    groupLetGo(v);
    v.stopEnabled = false;
    s.groupState = kProgressEnded;
  }
  if (s.groupState != kProgressNone) {
    // The caption shows whether the end was already journalled, so a repeated notice adds no
    // second event.
    if (v.status != kGroupEnded) {
      const std::uint8_t info[4] = {0, 0, 0, 1};
      s.journal.AddJournalEvent(v.title, 20, info);
    }
    groupStatus(v, kGroupEnded, kGroupEndedColour);
  }
}

void OnGroupMemberEvent(ConsoleState& s, GroupCallView& v, const EventReport& r, const ConsoleSend& send) {
  if (!(s.groupState >= kProgressRequested && s.groupState <= kProgressEnded && s.groupFirstIndex > 0)) return;
  if ((r.head & 0x0F) == kEventAboutIncomingCall) return;
  bool active = v.historyState == kHistoryAsking;
  // Only the answer to an outstanding member query is of interest; other event reports are left
  // without an acknowledgement here.
  if (!active) return;
  phone_number_t asked{};
  // If the node has left the tree, the asked number stays zeroed instead of reading past the end.
  if (v.memberNodeIndex >= 0 && v.memberNodeIndex < s.tree.count())
    engine::ds_number_to_bcd(" " + SubscriberNumberText(s, v.memberNodeIndex), asked);
  auto ack = [&] {
    if (send) send(s.ini.operatorNumber, DSC_EVENT, BuildEventAck(r, std::uint8_t(s.confId), asked, 0));
  };
  if (!(r.head & 0x10)) return ack();
  bool ended = false, concerned = false;
  std::string status;
  std::uint8_t event = 0;
  std::uint8_t info[4] = {0, 0, 0, 0};
  int slot = -1, node = -1;
  for (const ConsoleEventRecord& rec : r.records) {
    if (rec.role != 1 && rec.role != 2) continue;
    if (rec.code == 18) {
      // The closing record of the query: it must match the operator, the asked member and confId,
      // with detail1 zero. It settles the query, and its event 30 is kept out of the journal
      // below.
      if (rec.role == 1 && groupIsOperator(s, rec.a) && rec.b == asked && int(rec.callId) == s.confId &&
          rec.detail1 == 0) {
        active = false;
        event = 30;
        ended = true;
        break;
      }
      continue;
    }
    if (!groupIsOperator(s, rec.a)) continue;
    // The member whose number cell holds B, the k-th telephone of the group.
    const std::string b = engine::ds_bcd_to_number(rec.b);
    int k = -1;
    for (int i = std::max(s.groupFirstIndex, 0), n = 0; i < groupEnd(s) && k < 0; ++i) {
      if (s.tree.at(i).kind() != kNodePhone) continue;
      if (SubscriberNumberText(s, i) == b) k = n, node = i;
      ++n;
    }
    if (k < 0 || std::size_t(k) >= v.members.size()) continue;
    slot = k;
    v.members[std::size_t(k)].state = kMemberAsked;
    concerned = true;
    // A record from another call shows that the member is concerned but gives no reason, so the
    // search goes on to the next record.
    if (s.confId != 0 && int(rec.callId) != s.confId) continue;
    const EventStatus st = EventStatusFor(rec, 1, false, event);
    status = st.text;
    event = st.event;
    info[0] = rec.code;
    info[1] = rec.detail1;
    info[2] = rec.detail2;
    active = false;
    ended = true;
    break;
  }
  // Three or more records without a decision are acknowledged and historyState is left asking, so
  // a further report can still bring the reason.
  if (!ended && r.records.size() >= 3) return ack();
  if (concerned) {
    // The member was mentioned, but no record settled the query, so it fails with a general
    // reason.
    if (active) {
      status = "неизвестная ошибка";
      event = 51;
    }
    GroupMemberRecord& m = v.members[std::size_t(slot)];
    if (m.state == kMemberAsked) {
      m.state = kMemberFailed;
      m.text = status;
      // Failures are not journalled once the group call has ended, though the record still gets
      // its text for the panel.
      if (s.groupState < kProgressEnded && event && event != 30) s.journal.AddJournalEvent(s.tree.at(node).text, event, info);
    }
    v.historyState = 2;
  }
  if (!ended && active) ack();
}

// The hooks hold references to the engine and the view, so both must outlive them. Call this once
// per engine: a second call would chain the handlers again and process each report twice.
void JoinGroupCalls(ConsoleEngine& e, GroupCallView& v, std::function<void()> changed) {
  ConsoleState& s = e.s;
  auto batch = e.callEventHooks.batchAccepted;
  e.callEventHooks.batchAccepted = [&s, &v, batch, changed](const CallReply& r) {
    // Here the group handler goes first, and the previous hook gets only the replies it turns
    // down.
    if (!OnGroupBatchAccepted(s, v, r) && batch) batch(r);
    if (changed) changed();
  };
  auto ended = e.callEventHooks.conferenceEnded;
  e.callEventHooks.conferenceEnded = [&s, &v, ended, changed] {
    // The previous handler runs first, so OnGroupCallEnded sees confState as that handler left it.
    if (ended) ended();
    OnGroupCallEnded(s, v);
    if (changed) changed();
  };
  auto op = e.operatorReportHooks.conference;
  e.operatorReportHooks.conference = [&s, &v, op, changed](const StatusReport& r) {
    if (op) op(r);
    if (s.groupState != kProgressNone) OnGroupOperatorReport(s, v, r);
    if (changed) changed();
  };
  auto member = e.memberEventReport;
  e.memberEventReport = [&e, &v, member, changed](const EventReport& r) {
    if (member) member(r);
    OnGroupMemberEvent(e.s, v, r, e.send);
    if (changed) changed();
  };
  auto status = e.groupStatusReport;
  e.groupStatusReport = [&e, &v, status, changed](const phone_number_t& n, const StatusReport& r) {
    if (status) status(n, r);
    if (e.s.groupState == kProgressAssembled || e.s.groupState == kProgressEnded) {
      OnGroupStatusReport(e.s, v, n, r, e.send);
      if (changed) changed();
    }
  };
}

}  // namespace dispatch::console
