/*
 * Runs one conference at a time, from the operator's command to its end, and keeps the tree, the
 * member grid, the member records and the page and panel views in step. Start lays out the first
 * dialling batch, OnBatchAccepted moves on to the next, and status reports then drive the
 * collected conference while Tick repeats the microphone commands. confState ties these paths
 * together: it decides which frames are acted on and what a stop command does. confFirstIndex
 * holds the conference's tree node plus one, which is also the index of its first member. Attach
 * hooks the handlers into the engine and has to run before frames can reach them.
 */
#include "dispatch/console/console_conference.h"

#include <algorithm>
#include <cstdio>

#include "common/cp1251.h"
#include "dispatch/console/console_engine.h"
#include "dispatch/console/console_event_reports.h"
#include "dispatch/console/console_group_calls.h"
#include "dispatch/console/console_poll.h"
#include "dispatch/console/console_status.h"

namespace dispatch::console {

namespace {

constexpr const char* kConfOnLine = "соединение установлено";
constexpr std::size_t kConfPendingMax = 255;

// The number starts zeroed, so a byte the conversion leaves alone is 0 and not garbage;
// OnBatchAccepted compares the result as a whole.
phone_number_t confBcd(const std::string& text) {
  phone_number_t n{};
  engine::ds_number_to_bcd(" " + text, n);
  return n;
}

// Reads the member's node index kept as text in a microphone cell. Nine digits at most keep
// std::stoi within int (999999999 fits), and empty or non-digit text gives -1. The result is not
// checked against the tree, so callers must do that.
int confCellNode(const CellGrid& g, int col, int row) {
  const std::string& t = g.at(col, row).text;
  if (t.empty() || t.size() > 9 || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return -1;
  return std::stoi(t);
}

// dial writes 5 or 11 when it sends a command, and reports may turn these into 6 or 12. The
// command counts as unanswered until OnMemberMicrophone writes 3 or 9.
bool confAwaitsGateway(int mic) { return mic == 5 || mic == 6 || mic == 11 || mic == 12; }

}  // namespace

// Adds to counter without resetting it, so the caller must start it at zero. The node itself is
// not counted; mode 1 counts every descendant, other modes just subscribers.
void CountSubtree(const ConsoleTree& t, int node, int& counter, int mode) {
  if (node < 0 || node >= t.count()) return;
  for (int i = node + 1, end = t.subtreeEnd(node); i < end; ++i)
    if (mode == 1 || t.at(i).subscriber()) ++counter;
}

int GroupPhoneCount(const ConsoleTree& t, int group) { return CountGroupPhones(t, group, group + 1); }

// Up to ten members go out as one last batch; more are cut into nines. 25 members give 9, 9 and 7,
// with the flag set on the 7 alone, while 11 give 9 and 2. A negative remainder becomes an empty
// last batch.
BatchPlan NextBatch(int remaining) {
  if (remaining <= 10) return {std::max(remaining, 0), 1};
  return {9, 0};
}

// Turns the microphone picture m into the next one from bits 0x04 and 0x08 of the report. Values
// without a matching rule stay as they are, so an unexpected report cannot blank the picture.
int MemberMicrophoneAfterReport(int m, std::uint8_t d, bool fromOperator) {
  const bool b4 = d & 0x04, b8 = d & 0x08;
  switch (m) {
    // An unanswered command just flips within its pair, 5 with 6 and 11 with 12, whatever bit 0x08
    // says. A status report therefore never passes for the answer to the command.
    case 5: return b4 ? 6 : m;
    case 6: return b4 ? m : 5;
    case 11: return b4 ? 12 : m;
    case 12: return b4 ? m : 11;
    // These four are worked out afresh from both bits, whoever the call is with. For example, m =
    // 3 with d = 0x04 gives 2, and m = 9 with d = 0x0C gives 8.
    case 3: case 4: return b8 ? (b4 ? 4 : 3) : (b4 ? 2 : 1);
    case 9: case 10: return b8 ? (b4 ? 8 : 7) : (b4 ? 10 : 9);
    default: break;
  }
  // The remaining pictures 1, 2, 7 and 8 change just for a call with the operator, and just for
  // the listed bit pairs: m = 1 with 0x0C gives 4, but m = 1 with 0x08 alone stays 1.
  if (!fromOperator) return m;
  if (m == 1 && !b8 && b4) return 2;
  if (m == 2 && !b8 && !b4) return 1;
  if (m == 7 && b8 && b4) return 8;
  if (m == 8 && b8 && !b4) return 7;
  if (m == 1 && b8 && b4) return 4;
  if (m == 2 && b8 && !b4) return 3;
  if (m == 7 && !b8 && b4) return 10;
  if (m == 8 && !b8 && !b4) return 9;
  return m;
}

// The option is a single byte. An index above 255 is stored as 0, which Resume takes as no
// conference to resume, rather than being cut down to some other conference's index.
std::uint8_t PendingIndexByte(int confFirstIndex) {
  return confFirstIndex >= 0 && confFirstIndex <= 255 ? std::uint8_t(confFirstIndex) : 0;
}

ConsoleState& ConsoleConference::s() { return m_e.s; }
const ConsoleState& ConsoleConference::s() const { return m_e.s; }

// Gives -1 when no conference is set or the index has run past the tree, so callers test for a
// negative result before touching a node.
int ConsoleConference::confNode() const {
  const int n = s().confFirstIndex - 1;
  return n >= 0 && n < s().tree.count() ? n : -1;
}

void ConsoleConference::send(const phone_number_t& n, std::uint8_t type, const ConsolePayload& p) {
  if (m_e.send) m_e.send(n, type, p);
}

void ConsoleConference::sendRelease(const phone_number_t& n) { send(n, DSC_CALL, BuildRelease()); }

// An empty text is journalled as "0", so the entry never has an empty subject.
void ConsoleConference::journal(const std::string& text, std::uint8_t code, const std::uint8_t* info) {
  s().journal.AddJournalEvent(text.empty() ? std::string("0") : text, code, info);
}

// Asks for one member's microphone to be switched. The command goes to the operator's number and
// carries the member's number inside. Option 0 is off, 1 is on, and 3 is on for a member whose
// word has bit 0x20; a memberNode outside the tree is treated as having no such bit.
void ConsoleConference::dial(int numberCol, int row, int memberNode, bool on) {
  auto& g = s().confGrid;
  std::uint8_t option = 0;
  if (on) {
    const bool fixed = memberNode >= 0 && memberNode < s().tree.count() && (s().tree.at(memberNode).word & 0x20);
    option = fixed ? 3 : 1;
  }
  // The cell takes the waiting value before any answer comes: 11 for on, 5 for off. Recheck looks
  // for these values to find members whose command needs repeating.
  auto& mic = g.at(numberCol + 1, row);
  mic.word = CellWithValue(mic.word, on ? 11 : 5);
  send(s().ini.operatorNumber, DSC_CALL, BuildDialNumber(confBcd(g.at(numberCol, row).text), option));
}

// Copies the member range into st.members, so it has to be called again after confMemberFirst or
// confMemberCount changes.
void ConsoleConference::setMembersRange() {
  s().members = {s().confMemberFirst, s().confMemberCount, s().confMemberFirst};
}

MemberGridLayout ConsoleConference::BuildGrid() {
  auto& st = s();
  const int conf = confNode();
  if (conf >= 0) view.title = st.tree.at(conf).text;
  return BuildConferenceGrid(st.confGrid, st.tree, st.confFirstIndex, st.confMemberCount, metrics, st.confState != kProgressNone,
                             running());
}

// ---- the tree ------------------------------------------------------------------------------------------

int ConsoleConference::insertMember(int conf, ConsoleNode n) {
  auto& st = s();
  // The new item lands after the conference's present children, so members already there keep
  // their indexes and their slots in confMembers.
  const int at = st.tree.insertLastChild(conf, std::move(n));
  // Every index kept of an item after it moves with it.
  for (int* i : {&st.flyConfIndex, &st.confPanelIndex, &st.selectedNode, &st.callNodeIndex})
    if (*i >= at) ++*i;
  // confFirstIndex is one above its node, hence the -1 in the test. With the conference at node 4,
  // an insertion at 4 or before shifts both values, while its own new member, inserted behind it,
  // shifts neither.
  if (st.confFirstIndex - 1 >= at) ++st.confFirstIndex, ++st.confMemberFirst;
  // The tree has changed size, so the poll states are allocated again, and the hidden range, which
  // runs from hidden.first to the tree's end, gets its new length.
  st.AllocPollStates();
  st.hidden.count = std::max(0, st.tree.count() - st.hidden.first);
  return at;
}

// Erases the items from..to, both ends included; from greater than to erases nothing, though
// treeChanged is still called. Callers with a conference under way pass items behind its node, so
// confFirstIndex needs no shift here.
void ConsoleConference::removeAdded(int from, int to) {
  auto& st = s();
  // Goes from the last item to the first, because an erase moves what follows it and would spoil
  // the indexes still to be visited.
  for (int i = to; i >= from; --i) {
    if (i < 0 || i >= st.tree.count()) continue;
    st.tree.erase(i);
    for (int* k : {&st.flyConfIndex, &st.confPanelIndex, &st.selectedNode, &st.callNodeIndex})
      if (*k > i) --*k;
  }
  st.AllocPollStates();
  st.hidden.count = std::max(0, st.tree.count() - st.hidden.first);
  if (treeChanged) treeChanged();
}

// Forgets the saved conference and its additions. Without this, Resume would pick up a conference
// that has already ended.
void ConsoleConference::clearPending() {
  auto& o = s().ini.options;
  o.bytes[ConsoleOptions::kConfPendingIndex] = 0;
  o.setU32(ConsoleOptions::kConfPendingCount, 0);
  if (saveIni) saveIni();
}

int ConsoleConference::AddAdHocConferenceNode() {
  ConsoleNode n;
  // Tree texts are kept in CP1251 while this source is UTF-8, so the literal is converted first.
  n.text = common::utf8ToCp1251("Конф. \"на лету\"");
  n.image = kPicConference;
  n.stateIndex = 2;
  n.word = kNodeConference;
  s().flyConfIndex = s().tree.append(-1, std::move(n));
  return s().flyConfIndex;
}

// Copies subscriber sub into a conference as its last child and records it for a later Resume. The
// first argument is the conference's node plus one, as in confFirstIndex. Returns the new index,
// or -1 when an index is out of range or a direct child already has the same text.
int ConsoleConference::AddRunningConfMember(int first, int sub) {
  auto& st = s();
  const int conf = first - 1;
  if (conf < 0 || conf >= st.tree.count() || sub < 0 || sub >= st.tree.count()) return -1;
  const ConsoleNode src = st.tree.at(sub);
  for (int i = conf + 1, end = st.tree.subtreeEnd(conf); i < end; ++i)
    if (st.tree.at(i).parent == conf && st.tree.at(i).text == src.text) return -1;
  ConsoleNode n = src;
  // Bits 0xF0 of the source's word are dropped, so the copy takes its microphone setting from the
  // option and not from the original place. A low byte of 0x25 becomes 0x15 with the option on and
  // 0x05 with it off.
  n.word = (src.word & ~0xF0u) | (st.opt().flag(ConsoleOptions::kMicOnForAdded) ? 0x10u : 0u);
  const int at = insertMember(conf, std::move(n));
  // The table holds 255 additions: a later one joins without being recorded, nothing is written past it.
  auto& o = st.ini.options;
  const std::uint32_t count = o.u32(ConsoleOptions::kConfPendingCount);
  if (count < kConfPendingMax) {
    // sub is the index before this insertion, with earlier additions already in the tree.
    // RestoreRunningConfMembers repeats the additions in the same order, so on a tree that starts
    // out the same each index meets the same layout.
    o.setU16(ConsoleOptions::kConfPendingMembers + 2 * count, std::uint16_t(sub));
    o.setU32(ConsoleOptions::kConfPendingCount, count + 1);
  }
  if (saveIni) saveIni();
  return at;
}

// Puts the recorded additions back under the saved conference. It does nothing when the count is 0
// or the saved index names no node, and an entry pointing past the tree is skipped.
void ConsoleConference::RestoreRunningConfMembers() {
  auto& st = s();
  const auto& o = st.ini.options;
  // The count comes from saved options, so it is capped at the table's size before it is used to
  // read entries.
  const std::uint32_t count = std::min<std::uint32_t>(o.u32(ConsoleOptions::kConfPendingCount), kConfPendingMax);
  const int conf = int(o.bytes[ConsoleOptions::kConfPendingIndex]) - 1;
  if (count == 0 || conf < 0 || conf >= st.tree.count()) return;
  for (std::uint32_t k = 0; k < count; ++k) {
    const int sub = o.u16(ConsoleOptions::kConfPendingMembers + 2 * k);
    if (sub >= st.tree.count()) continue;
    const ConsoleNode& src = st.tree.at(sub);
    // Copied before insertMember alters the tree that src refers into.
    ConsoleNode n = src;
    n.word = (src.word & ~0xF0u) | (o.flag(ConsoleOptions::kMicOnForAdded) ? 0x10u : 0u);
    insertMember(conf, std::move(n));
  }
  if (treeChanged) treeChanged();
}

// ---- the operator's commands ---------------------------------------------------------------------------

int ConsoleConference::Start(int node) {
  // Prepares a conference on this node without dialling anything itself. The result is 4 when the
  // call panel blocks the start and 0 otherwise, including for an invalid node, so 0 is no proof
  // that a conference began.
  auto& st = s();
  if (node < 0 || node >= st.tree.count()) return 0;
  if (st.callPanel.visible && st.callPanel.stopPicture == 13) return 4;
  view.stopHint = "Завершить текущую конференцию";
  // One conference at a time: with one already under way, asking for the same node brings its page
  // back, and asking for another changes no more than the stop hint.
  if (st.confState != kProgressNone) {
    if (node == st.confFirstIndex - 1) {
      view.pageShown = true;
      view.statusPanelVisible = true;
      view.userPanelVisible = false;
    }
    return 0;
  }
  st.confAssembledLogged = st.confCollectState = kCollectNone;
  view.addUserConf = false;
  view.callStartEnabled = false;
  view.stopEnabled = true;
  view.activeVisible = true;
  panel.stopEnabled = true;
  panel.closeEnabled = false;
  st.recheckPass = st.recheckCursor = st.confGoneCount = 0;
  st.confKind = kRecheckStarted;
  st.callNodeIndex = -1;
  st.confMemberFirst = node + 1;
  st.tree.at(node).stateIndex = 10;
  st.confCursor = st.confMemberFirst;
  st.confMemberCount = st.tree.childCount(node);
  // The number of members the conference had before any additions; those after it are removed when
  // it is over. With confFirstIndex 5, start 3 and count 5, nodes 5 to 7 stay and nodes 8 and 9
  // go.
  st.confMemberStart = node == st.flyConfIndex ? 0 : st.confMemberCount;
  st.confConnectedCount = 0;
  st.confFirstIndex = node + 1;
  st.confStatus = "обработка команды сбора...";
  view.cntNo = st.confMemberCount;
  view.completeVisible = true;
  view.userPanelVisible = false;
  view.pageShown = true;
  // One empty record per member. A member's slot is its node index minus confMemberFirst, so the
  // vector must be as long as confMemberCount.
  st.confMembers.assign(std::size_t(st.confMemberCount), {});
  // Called while confState is still kProgressNone, as in Resume, so the grid is built fresh and
  // not as that of a conference in progress.
  BuildGrid();
  view.statusPanelVisible = true;
  setMembersRange();
  st.confHistoryState = 0;
  st.confState = kProgressRequested;
  st.confBatchRetries = 0;
  // Batches begin at the first member. confNextIndex is the first member of the batch in hand, and
  // OnBatchAccepted checks replies against it.
  st.confNextIndex = st.confFirstIndex;
  const BatchPlan b = NextBatch(st.confMemberCount);
  st.confBatchCount = b.count;
  st.confBatchLast = b.last;
  st.confBatchState = 1;
  // Saved at once, so that Resume can find this conference again while it runs.
  st.ini.options.bytes[ConsoleOptions::kConfPendingIndex] = PendingIndexByte(st.confFirstIndex);
  if (saveIni) saveIni();
  return 0;
}

// Adds a subscriber to the running conference and calls him. The order counts: the tree first,
// then the count, records, range and grid taken from it, and AddConf last. Returns false, with
// nothing dialled, when the subscriber is already a member or is invalid.
bool ConsoleConference::AddToRunning(int subscriber) {
  auto& st = s();
  const int idx = AddRunningConfMember(st.confFirstIndex, subscriber);
  if (idx < 0) return false;
  const int conf = confNode();
  st.confMemberCount = conf >= 0 ? st.tree.childCount(conf) : st.confMemberCount + 1;
  panel.count = st.confMemberCount;
  if (treeChanged) treeChanged();
  // The new member is last, so growing the vector keeps the existing records in their slots and
  // gives him an empty one.
  st.confMembers.resize(std::size_t(st.confMemberCount));
  setMembersRange();
  BuildGrid();
  // AddConf dials confAddIndex and journals userNumber, so both have to be set before it is
  // called.
  st.confAddIndex = idx;
  view.userNumber = st.tree.at(idx).text;
  AddConf();
  view.addUserConf = false;
  return true;
}

// Puts a subscriber on the list of the conference "на лету" and shows its panel. Nobody is called
// until Start is given that node.
bool ConsoleConference::AddToFly(int subscriber) {
  auto& st = s();
  if (st.flyConfIndex < 0) return false;
  const int idx = AddRunningConfMember(st.flyConfIndex + 1, subscriber);
  if (idx < 0) return false;
  ShowConfStatusPanel(st.flyConfIndex);
  if (treeChanged) treeChanged();
  return true;
}

// Calls the single member at confAddIndex, whether just added or picked in the grid by MouseDown,
// while the others stay connected.
void ConsoleConference::AddConf() {
  auto& st = s();
  view.completeVisible = true;
  // Starting at pass 1 makes Recheck leave alone members whose microphones have settled; pass 0
  // would send commands to nearly all of them again.
  st.recheckPass = 1;
  st.recheckCursor = 0;
  st.confGoneCount = 0;
  st.confKind = kRecheckStarted;
  // A batch of one starting at the added member, so OnBatchAccepted recognises the reply to this
  // call.
  st.confBatchCount = 1;
  st.confNextIndex = st.confAddIndex;
  auto& g = st.confGrid;
  for (int r = 0; r < g.rows(); ++r)
    for (int c = 0; c + 2 < g.cols(); ++c) {
      const auto w = g.at(c, r).word;
      // Just the highlighted block is touched. c is its name column, so the microphone cell is two
      // columns on, which is why the loop stops at c + 2.
      if (CellKind(w) != kCellName || !(w & kCellHighlight)) continue;
      const int node = confCellNode(g, c + 2, r);
      const bool on = node >= 0 && node < st.tree.count() && ((st.tree.at(node).word >> 4) & 0x0F) == 1;
      g.at(c + 2, r).word = on ? 0x800B04 : 0x800504;
    }
  journal(view.userNumber, 27);
  st.confState = kProgressRequested;
  m_e.SendMultiCall(kCallKindConference, 1, st.confAddIndex, 1, {});
}

// The release goes to the selected member's number and not the operator's, so he alone is dropped.
// Turning the recheck off keeps Tick from sending him further microphone commands.
void ConsoleConference::ExcludeMember() {
  auto& st = s();
  st.confKind = kRecheckOff;
  // The journal code depends on the status text, 28 for a member on line and 29 otherwise, so it
  // must be read before the next line replaces it.
  journal(view.userNumber, view.userStatus == kConfOnLine ? 28 : 29);
  view.userStatus = "обработка команды завершения...";
  sendRelease(m_e.confUserNumber);
}

void ConsoleConference::Complete() { send(s().ini.operatorNumber, DSC_CALL, BuildComplete()); }

bool ConsoleConference::StopAsks() const { return s().confState != kProgressNone; }

// Ends the conference but leaves its members and grid in place for viewing; LeavePage clears them
// later. With no conference under way the command falls to the group call.
void ConsoleConference::StopConference() {
  auto& st = s();
  if (st.confState != kProgressNone) {
    st.confStatus = "обработка команды завершения...";
    st.confKind = kRecheckOff;
    st.confState = kProgressEnded;
    sendRelease(st.ini.operatorNumber);
    view.statusPanelVisible = true;
  } else if (st.groupState != kProgressNone && stopGroupCall) {
    stopGroupCall();
  }
}

// The panel's stop button does one of four things: ends the conference, ends the group call,
// empties the idle conference "на лету", or disables itself on a group's panel. Unlike
// StopConference it tidies up at once and does not wait for the page to be left.
void ConsoleConference::StopFromPanel() {
  auto& st = s();
  if (st.confState != kProgressNone) {
    st.confKind = kRecheckOff;
    if (st.confState != kProgressEnding && st.confMemberFirst > 0 && st.confMemberFirst - 1 < st.tree.count())
      st.tree.at(st.confMemberFirst - 1).stateIndex = 2;
    // Has to precede the zeroing below, which wipes the range it uses. On a repeated press the
    // count is already 0, the range is empty and nothing more is erased. The conference "на лету"
    // keeps its members, so it can be collected again.
    if (confNode() != st.flyConfIndex)
      removeAdded(st.confFirstIndex + st.confMemberStart, st.confFirstIndex + st.confMemberCount - 1);
    st.confMemberCount = st.confConnectedCount = st.confMemberFirst = 0;
    // OnOperatorReport turns this into kProgressNone once the operator's phone is reported free;
    // until then Start refuses a new conference.
    st.confState = kProgressEnding;
    sendRelease(st.ini.operatorNumber);
  } else if (st.groupState != kProgressNone) {
    st.groupState = kProgressEnding;
    sendRelease(st.ini.operatorNumber);
  } else if (st.confPanelIndex != st.flyConfIndex || st.flyConfIndex < 0) {
    if (panel.nameColour == kGroupPanelColour) panel.stopEnabled = false;
  } else {
    // Nothing is running and the panel shows the conference "на лету", so the button clears its
    // list and the recorded additions.
    const int fly = st.flyConfIndex;
    const int end = st.tree.subtreeEnd(fly);
    if (end > fly + 1) {
      removeAdded(fly + 1, end - 1);
      st.ini.options.setU32(ConsoleOptions::kConfPendingCount, 0);
      panel.count = st.tree.childCount(st.flyConfIndex);
      panel.stopEnabled = false;
    }
  }
  if (st.hooks.syncCallModeButtons) st.hooks.syncCallModeButtons();
}

// Leaving the page of a finished conference is what finally resets it: additions are removed, the
// node goes back to idle and confState is cleared so Start can work again. A conference still
// running is just hidden and keeps its panel.
void ConsoleConference::LeavePage() {
  auto& st = s();
  if (st.confState >= kProgressEnded && st.confFirstIndex > 0) {
    const int conf = confNode();
    if (conf >= 0 && conf != st.flyConfIndex)
      removeAdded(st.confFirstIndex + st.confMemberStart, st.confFirstIndex + st.confMemberCount - 1);
    const int after = confNode();
    if (after >= 0) st.tree.at(after).stateIndex = 2;
    st.confState = st.confMemberCount = st.confConnectedCount = st.confMemberFirst = 0;
  }
  view.pageShown = false;
  if (!running()) {
    view.addUserConf = false;
    panel.visible = false;
  }
}

void ConsoleConference::panelLook(bool group, bool running) {
  panel.nameColour = group ? kGroupPanelColour : kConfPanelColour;
  panel.startText = group ? "Вызов" : "Сбор";
  panel.startHint = group ? "Вызов" : "Сбор конференции";
  panel.stopHint = group ? "Завершить" : "Завершить конференцию";
  panel.closeEnabled = !running;
  panel.stopEnabled = running;
  panel.startEnabled = true;
}

// node is not checked here; both callers have already done that.
void ConsoleConference::panelShows(int node, int count) {
  auto& st = s();
  panel.name = st.tree.at(node).text;
  panel.count = count;
  panel.active = st.tree.at(node).stateIndex == kStateConferenceRunning;
  st.confPanelIndex = node;
  panel.visible = true;
}

void ConsoleConference::ShowConfStatusPanel(int node) {
  auto& st = s();
  if (node < 0 || node >= st.tree.count()) return;
  panelLook(false, st.confState >= kProgressRequested && st.confState <= kProgressEnded);
  // Idle, the conference "на лету" uses its buttons differently: stop empties the list, so it is
  // enabled when there are members, and an empty list leaves nobody to call, so start is disabled.
  if (node == st.flyConfIndex && st.confState == kProgressNone) {
    if (st.tree.childCount(node) > 0) panel.stopEnabled = true;
    else panel.startEnabled = false;
  }
  // While a conference is under way the panel goes on naming that one, though the button states
  // above are refreshed all the same.
  if (st.confState != kProgressNone && node != st.confFirstIndex - 1) return;
  panelShows(node, st.tree.childCount(node));
}

void ConsoleConference::ShowGroupStatusPanel(int node) {
  auto& st = s();
  if (node < 0 || node >= st.tree.count()) return;
  panelLook(true, st.groupState >= kProgressRequested && st.groupState <= kProgressEnded);
  // A group call under way keeps its own name on the panel; picking another group does not replace
  // it.
  if (st.groupState != kProgressNone) return;
  int members = 0;
  CountSubtree(st.tree, node, members, 0);
  panelShows(node, members);
}

// A member takes a block of cells of kinds 1 to 6: connection picture, name, number, then
// microphone. A left click on the first three opens the member's panel, and one on the microphone
// switches it. A click outside the grid drops the selection; any other button inside it is
// ignored.
void ConsoleConference::MouseDown(int col, int row, bool left) {
  auto& st = s();
  auto& g = st.confGrid;
  if (!g.contains(col, row)) {
    g.clearBits(kCellHighlight);
    view.userPanelVisible = false;
    return;
  }
  if (!left) return;
  g.clearBits(kCellHighlight);
  const int k = CellKind(g.at(col, row).word);
  // Steps back to the block's first column: a click on kind 3 in column 9 gives 7, so the name is
  // in column 8 and the number in column 9.
  const int c = col - (k - 1);
  const bool member = k >= 1 && k <= 6;
  if (k >= 1 && k <= 3) {
    g.markBlock(c, row);
    if (CellValue(g.at(c + 1, row).word) != kPicNotInNetwork) {
      view.userStatus.clear();
      // Shows the reason recorded when this member could not be reached. Records keep the number
      // cell's position, hence c + 2.
      for (const auto& rec : st.confMembers)
        if (rec.state == kMemberFailed && int(rec.column) == c + 2 && int(rec.row) == row) view.userStatus = rec.text;
      const std::string number = g.at(c + 2, row).text;
      st.confAddIndex = FindSubscriberNode(st.tree, number, std::max(0, st.confMemberFirst));
      m_e.confUserNumber = confBcd(number);
      m_e.SendStatusRequest(m_e.confUserNumber, kStatusMember);
      // Value 2 means not in this conference, so calling him in is offered, unless the conference
      // has ended.
      view.addConfVisible = CellValue(g.at(c, row).word) == 2 && st.confState != kProgressEnded;
      view.userPanelVisible = true;
    }
  } else if (k == kCellMicrophone || k == kCellSpacer) {
    g.markBlock(c, row);
    view.userPanelVisible = false;
  } else {
    view.userPanelVisible = false;
  }
  if (k == kCellMicrophone) {
    const int pic = CellValue(g.at(col, row).word);
    // Picture 0 has no microphone to switch, and an unavailable phone is not asked. Pictures below
    // 7 are the off side, so a click on 3 sends on and shows 11, the answer sets 9, and the next
    // click sends off.
    if (pic != 0 && CellValue(g.at(col - 2, row).word) != kPicUnavailable)
      dial(col - 1, row, confCellNode(g, col, row), pic < 7);
  }
  if (member) {
    const std::string t = g.at(c + 1, row).text + "#" + g.at(c + 2, row).text;
    view.userNumber = t.size() > 3 ? t.substr(3) : std::string();
  } else {
    view.userNumber.clear();
  }
  view.userStatus2.clear();
  view.label3Visible = false;
  m_e.confPanelVisible = view.userPanelVisible;
}

// Repeats microphone commands, at most three members a call. Pass 0 covers everyone reachable and
// passes 1 to 5 those still unanswered. From pass 6 nothing is sent: four more calls take the
// counter to 10 and the recheck finishes.
void ConsoleConference::Recheck() {
  auto& st = s();
  if (st.recheckPass >= 6) {
    if (st.recheckPass < 10) ++st.recheckPass;
    if (st.recheckPass >= 10) st.confKind = kRecheckFinished;
    return;
  }
  const auto cells = st.confGrid.numberCells();
  const int conf = confNode();
  const std::uint32_t children = conf >= 0 ? std::uint32_t(st.tree.childCount(conf)) : 0;
  for (int steps = 0; steps < 3; ++steps) {
    if (st.recheckCursor < cells.size()) {
      const auto [c, r] = cells[st.recheckCursor];
      const int mic = CellValue(st.confGrid.at(c + 1, r).word);
      // Relies on the number cells standing in the same order as the members in the tree, one
      // each.
      const int node = st.confFirstIndex + int(st.recheckCursor);
      bool skip = st.recheckPass > 0 && !confAwaitsGateway(mic);
      if (node >= 0 && node < st.tree.count()) {
        const int img = st.tree.at(node).image;
        skip = skip || img == kPicNotInNetwork || img == kPicUnavailable;
      }
      if (!skip) {
        const int member = confCellNode(st.confGrid, c + 1, r);
        const bool on = member >= 0 && member < st.tree.count() && (st.tree.at(member).word & 0x10);
        dial(c, r, member, on);
      }
    }
    // The end of a pass also ends the call. Seven members take calls of three, three and one; a
    // conference without children ends a pass on each call.
    if (++st.recheckCursor >= children) {
      st.recheckCursor = 0;
      ++st.recheckPass;
      return;
    }
  }
}

void ConsoleConference::Tick() {
  const auto& st = s();
  if (st.confState == kProgressAssembled && st.confKind == kRecheckRunning && st.confFirstIndex > 0) {
    // Recheck runs on every tenth tick. The counter goes back to 0 whenever the conditions fail,
    // so a new recheck waits its full ten ticks.
    if (++m_recheckTicks >= 10) {
      m_recheckTicks = 0;
      Recheck();
    }
  } else {
    m_recheckTicks = 0;
  }
}

// ---- the gateway's frames ------------------------------------------------------------------------------

bool ConsoleConference::OnBatchAccepted(const CallReply& r) {
  const auto& p = r.bytes;
  // False means the frame is not for a conference, and Attach then offers it to the previous
  // handler. A conference frame that is stale or does not match still gives true, so it goes no
  // further.
  if (p.size() < 13 || p[4] != kCallKindConference) return false;
  auto& st = s();
  if (st.confState != kProgressRequested || int(p[6]) != st.confBatchCount) return true;
  if (st.confNextIndex < 0 || st.confNextIndex >= st.tree.count() || !st.tree.at(st.confNextIndex).subscriber())
    return true;
  // The reply names the first number of its batch. Comparing it with confNextIndex keeps a
  // repeated or late reply from moving the batches on twice.
  if (confBcd(SubscriberNumberText(st, st.confNextIndex)) != phone_number_t{p[7], p[8], p[9], p[10], p[11], p[12]})
    return true;
  // A non-zero byte ends the batching and begins the collection. The journal gets its entry once,
  // and not again when a member joins an already assembled conference.
  if (p[5]) {
    if (st.confCollectState == kCollectNone) {
      st.confCollectState = kCollecting;
      if (!st.confAssembledLogged) journal(view.title, 17);
    }
    st.confBatchState = 3;
  } else {
    // With 25 members the first reply moves the index on by 9, leaving 16 and thus another batch
    // of 9; the next leaves 7, sent as the last.
    st.confNextIndex += p[6];
    const BatchPlan b = NextBatch(st.confMemberCount - (st.confNextIndex - st.confFirstIndex));
    st.confBatchCount = b.count;
    st.confBatchLast = b.last;
    st.confBatchState = 1;
  }
  st.confStatus = "сбор конференции...";
  return true;
}

void ConsoleConference::OnMemberMicrophone(const CallReply& r) {
  const auto& p = r.bytes;
  auto& st = s();
  if (st.confState != kProgressAssembled || p.size() < 11) return;
  const std::string number = engine::ds_bcd_to_number(phone_number_t{p[4], p[5], p[6], p[7], p[8], p[9]});
  for (const auto& [c, row] : st.confGrid.numberCells()) {
    if (st.confGrid.at(c, row).text != number) continue;
    auto& mic = st.confGrid.at(c + 1, row);
    // The answer settles the waiting picture: 9 when bit 0 is set, otherwise 3. Recheck then
    // passes this member over.
    mic.word = CellWithValue(mic.word, (p[10] & 1) ? 9 : 3);
  }
}

bool ConsoleConference::OnCallEnded() {
  auto& st = s();
  const int conf = confNode();
  auto ended = [&] {
    // The status text doubles as a flag: the end is journalled just once, even if the frame comes
    // again, so the test must come before the assignment.
    if (st.confStatus != "конференция завершена") journal(view.title, 21);
    st.confStatus = "конференция завершена";
  };
  if (running()) {
    view.completeVisible = false;
    ended();
    view.cntNo = conf >= 0 ? st.tree.childCount(conf) : 0;
    membersLetGo();
    view.stopEnabled = false;
    view.addUserConf = false;
    panel.visible = false;
    // The page stays open with the final grid; LeavePage does the rest of the cleaning up.
    st.confState = kProgressEnded;
    clearPending();
    return true;
  }
  // The end was asked for from the panel, where members were already cleared. confState is left as
  // it is for OnOperatorReport to finish.
  if (st.confState == kProgressEnding) {
    view.addUserConf = false;
    panel.visible = false;
    ended();
    view.callStartEnabled = true;
    clearPending();
    return true;
  }
  return false;
}

void ConsoleConference::membersLetGo() {
  // The conference is over: nobody is on line any more, whatever the last reports said.
  auto& st = s();
  LetMembersGo(st.confGrid);
  st.confConnectedCount = 0;
}

// Closes a conference whose end was never announced but whose operator's phone keeps reporting
// free. With the general page shown everything is reset at once; otherwise it stays as ended until
// LeavePage.
void ConsoleConference::closeGone() {
  auto& st = s();
  view.stopEnabled = false;
  view.completeVisible = false;
  st.confStatus = "завершено";
  journal(view.title, 21);
  view.cntNo = st.confMemberCount;
  membersLetGo();
  if (generalPageShown) {
    if (confNode() != st.flyConfIndex)
      removeAdded(st.confFirstIndex + st.confMemberStart, st.confFirstIndex + st.confMemberCount - 1);
    st.confState = st.confMemberCount = st.confConnectedCount = st.confMemberFirst = 0;
    if (confNode() >= 0) st.tree.at(confNode()).stateIndex = 2;
    view.callStartEnabled = true;
  } else {
    st.confState = kProgressEnded;
  }
  clearPending();
  view.addUserConf = false;
  panel.visible = false;
}

// Follows the conference through the operator's own phone. Engaged reports move it from collecting
// to assembled, a single call in its place ends it, and reports of a free phone either complete a
// requested stop or count towards closing it.
void ConsoleConference::OnOperatorReport(const StatusReport& r) {
  auto& st = s();
  const bool engaged = r.state & kPhoneEngaged;
  const int conf = confNode();
  if (engaged && r.call) {
    const CallBlock& cb = *r.call;
    if (cb.kind == kCallKindSingle && st.confState != kProgressNone && st.confFirstIndex >= 1) {
      // The conference turned into an ordinary call.
      view.statusPanelVisible = true;
      view.stopEnabled = view.completeVisible = false;
      st.confStatus = "завершено";
      journal(view.title, 21);
      view.cntNo = conf >= 0 ? st.tree.childCount(conf) : 0;
      st.confState = st.confMemberCount = st.confConnectedCount = st.confMemberFirst = 0;
      if (conf >= 0) st.tree.at(conf).stateIndex = 2;
      view.callStartEnabled = true;
      st.ini.options.bytes[ConsoleOptions::kConfPendingIndex] = 0;
      st.ini.options.setU32(ConsoleOptions::kConfPendingCount, 0);
      if (saveIni) saveIni();
      return;
    }
    if (st.confState != kProgressAssembled) return;
    // The microphone recheck starts here, once a report shows the operator in a call, and not at
    // the moment the conference is requested.
    if (st.confKind == kRecheckStarted) st.confKind = kRecheckRunning;
    const int connected = r.connected ? int(*r.connected) : st.confConnectedCount;
    // Those not connected are the children less the connected; a report without a count leaves the
    // console's own tally in use.
    if (st.confFirstIndex >= 1 && conf >= 0) view.cntNo = st.tree.childCount(conf) - connected;
    if (cb.phase != kCallPhaseConnected) {
      if (st.confCollectState == kCollectNone) {
        st.confCollectState = kCollecting;
        if (!st.confAssembledLogged) journal(view.title, 17);
      }
      // The seconds come low byte first: bytes 0x2C and 0x01 give 300.
      const int sec = r.conference ? int((*r.conference)[0] | ((*r.conference)[1] << 8)) : 0;
      char text[64];
      std::snprintf(text, sizeof text, "сбор конференции... %d сек.", sec);
      st.confStatus = text;
    } else {
      if (st.confCollectState == kCollecting) {
        st.confCollectState = kCollectDone;
        if (!st.confAssembledLogged) journal(view.title, 18);
      }
      st.confStatus = "конференция собрана";
      view.completeVisible = false;
      // Being non-zero, this keeps codes 17 and 18 from being journalled again when collection
      // restarts for an added member.
      st.confAssembledLogged = 2;
    }
    return;
  }
  if (engaged) return;
  if ((st.confState == kProgressRequested || st.confState == kProgressAssembled) && st.confFirstIndex > 0) {
    view.statusPanelVisible = true;
    // Five reports of a free phone are just counted and the sixth closes the conference, so a
    // brief gap in the call does not end it.
    if (st.confGoneCount >= 5) closeGone();
    else ++st.confGoneCount;
  }
  if (st.confState == kProgressEnding) {
    st.confState = kProgressNone;
    st.confFirstIndex = 1;
    view.callStartEnabled = true;
  }
}

// Takes up a conference saved in the options as if it had just been assembled. Returns false when
// none is saved or the saved node is missing or no longer a conference.
bool ConsoleConference::Resume() {
  auto& st = s();
  const int idx = st.ini.options.bytes[ConsoleOptions::kConfPendingIndex];
  const int node = idx - 1;
  if (idx == 0 || node >= st.tree.count() || st.tree.at(node).kind() != kNodeConference) return false;
  st.confFirstIndex = idx;
  // Counted before the additions are restored; afterwards they would pass for permanent members
  // and stay in the tree when the conference ends.
  st.confMemberStart = st.tree.childCount(node);
  RestoreRunningConfMembers();
  st.confMembers.clear();
  st.confCollectState = kCollecting;
  view.callStartEnabled = false;
  view.stopEnabled = true;
  view.stopHint = "Завершить текущую конференцию";
  st.recheckPass = st.recheckCursor = st.confGoneCount = st.confKind = kRecheckOff;
  st.callNodeIndex = -1;
  const int conf = confNode();
  st.confMemberFirst = st.confFirstIndex;
  st.tree.at(conf).stateIndex = 10;
  st.confCursor = st.confMemberFirst;
  st.confMemberCount = st.tree.childCount(conf);
  st.confConnectedCount = 0;
  view.cntNo = st.confMemberCount;
  view.completeVisible = true;
  view.userPanelVisible = false;
  view.pageShown = true;
  st.confMembers.assign(std::size_t(st.confMemberCount), {});
  st.confState = kProgressNone;  // the grid is built fresh
  BuildGrid();
  view.statusPanelVisible = true;
  setMembersRange();
  st.confHistoryState = 0;
  // Set before ShowConfStatusPanel, which derives the stop and close buttons from confState.
  st.confState = kProgressAssembled;
  ShowConfStatusPanel(conf);
  return true;
}

// Remembers whose history is being asked about, because OnMemberEvent relies on
// confMemberNodeIndex to match the answer to a member.
void ConsoleConference::checkMember(ConfMemberRecord& rec, int node, int col, int row, const phone_number_t& number) {
  auto& st = s();
  const ConsoleSend out = [this](const phone_number_t& n, std::uint8_t type, const ConsolePayload& p) { send(n, type, p); };
  if (CheckMemberHistory(st, rec, st.confHistoryState, col, row, number, out)) st.confMemberNodeIndex = node;
}

// Brings one member's cells, record and open panel up to date from his phone's status. Reports are
// used while the conference is assembled or ended, and a number outside the member range is
// ignored.
void ConsoleConference::OnMemberStatus(const phone_number_t& number, const StatusReport& r) {
  auto& st = s();
  if (!(r.F & 0x08) || (st.confState != kProgressAssembled && st.confState != kProgressEnded)) return;
  const std::string text = engine::ds_bcd_to_number(number);
  int member = -1;
  for (int i = st.confMemberFirst; i < st.confMemberFirst + st.confMemberCount && i < st.tree.count(); ++i)
    if (i >= 0 && st.tree.at(i).subscriber() && SubscriberNumberText(st, i) == text) {
      member = i;
      break;
    }
  if (member < 0) return;
  const bool engaged = r.state & kPhoneEngaged;
  const bool fromOperator = r.call && r.call->other == st.ini.operatorNumber;
  const bool mark = st.opt().flag(ConsoleOptions::kMarkConfPhones);
  const int pic = PhoneIcon(r.state, mark && r.call && r.call->kind == kCallKindConference, true);
  const std::uint8_t d = r.conference ? (*r.conference)[2] : 0;
  auto& g = st.confGrid;
  for (const auto& [c, row] : g.numberCells()) {
    if (g.at(c, row).text != text) continue;
    auto& name = g.at(c - 1, row);
    name.word = CellWithValue(name.word, pic);
    // 0 is connected, 1 is being connected and 2 is not in this conference. A conference call from
    // another party or with another call id counts as 2.
    int conn = 2;
    if (engaged && r.call && r.call->kind == kCallKindConference && fromOperator && int(r.call->callId) == st.callId)
      conn = r.call->phase == kCallPhaseConnected ? 0 : 1;
    auto& cc = g.at(c - 2, row);
    const int was = CellValue(cc.word);
    // The tally moves just on a change, so repeated reports do not count twice: 1 to 0 adds one, 0
    // to 2 takes one away.
    if (was != conn) {
      if (conn == 0) ++st.confConnectedCount;
      if (was == 0) --st.confConnectedCount;
      cc.word = CellWithValue(cc.word, conn);
    }
    if (g.at(c, row).word & kCellHighlight) view.addConfVisible = conn == 2 && st.confState != kProgressEnded;
    auto& mic = g.at(c + 1, row);
    const int m = CellValue(mic.word);
    if (conn == 2) {
      // Outside the conference the microphone picture is cleared, except during a recheck, which
      // still needs the waiting values to know whom to ask.
      if (st.confKind != kRecheckStarted && st.confKind != kRecheckRunning) mic.word = CellWithValue(mic.word, 0);
    } else if (engaged) {
      mic.word = CellWithValue(mic.word, MemberMicrophoneAfterReport(m, d, fromOperator));
    }
    const std::size_t slot = std::size_t(member - st.confMemberFirst);
    if (slot < st.confMembers.size()) {
      auto& rec = st.confMembers[slot];
      // A member engaged on the operator's incoming call needs no explanation; for any other state
      // checkMember looks into the event history for the cause.
      const bool inOrder = engaged && (r.state & kPhoneIncoming) && fromOperator;
      if (!inOrder) checkMember(rec, member, c, row, number);
      else if (r.call->phase == kCallPhaseConnected) rec.state = kMemberConnected, rec.retries = 0;
      // The side panel describes the selected member, so reports about the others must not
      // overwrite it.
      if (name.word & kCellHighlight) {
        const std::string party = r.call ? PartyText(st, r.call->other) : std::string();
        if (rec.state == kMemberFailed) view.userStatus = rec.text;
        if (engaged && (r.state & kPhoneIncoming) && !fromOperator) {
          view.label3Visible = true;
          view.userStatus2 = "входящий вызов - " + common::cp1251ToUtf8(party.rfind('#', 0) == 0 ? party.substr(1) : party);
        } else if (engaged && (r.state & kPhoneIncoming)) {
          view.userStatus = r.call->phase == kCallPhaseConnected ? kConfOnLine : "соединение...";
          view.label3Visible = false;
          view.userStatus2.clear();
        } else if (engaged) {
          view.label3Visible = true;
          view.userStatus2 = "исходящий вызов - " + common::cp1251ToUtf8(party.rfind('#', 0) == 0 ? party.substr(1) : party);
        } else {
          view.label3Visible = false;
          view.userStatus2.clear();
        }
      }
    }
  }
}

// Reads the event history requested for a member and works out why he is not in the conference.
// False, given when no conference is under way, lets Attach pass the report on; true keeps it here
// even if it was not needed.
bool ConsoleConference::OnMemberEvent(const EventReport& r) {
  auto& st = s();
  if (!(st.confState >= kProgressRequested && st.confState <= kProgressEnded && st.confFirstIndex > 0)) return false;
  if ((r.head & 0x0F) != kEventAboutMember) return true;
  // Stays true while the question is open; a record that settles it clears the flag, and the last
  // acknowledgement is then not sent.
  bool callActive = st.confHistoryState == kHistoryAsking;
  if (!callActive) return true;
  const int memberNode = st.confMemberNodeIndex;
  auto memberNumber = [&]() -> phone_number_t {
    if (memberNode >= 0 && memberNode < st.tree.count()) return confBcd(SubscriberNumberText(st, memberNode));
    return {};
  };
  auto ack = [&](std::uint16_t count) {
    EventReport a = r;
    a.count = count;
    send(st.ini.operatorNumber, DSC_EVENT, BuildEventAck(a, std::uint8_t(st.confId), memberNumber(), 0));
  };
  if (!(r.head & 0x10)) {
    ack(r.count);
    return true;
  }
  const std::string op = engine::ds_bcd_to_number(st.ini.operatorNumber);
  int outcome = 0;
  int node = memberNode;
  EventStatus status;
  std::uint8_t event = 0;
  std::uint8_t info[4] = {};
  bool found = false;
  for (const auto& rec : r.records) {
    if (rec.role != 1 && rec.role != 2) continue;
    const bool aIsOp = rec.a == st.ini.operatorNumber;
    const bool bIsOp = rec.b == st.ini.operatorNumber;
    if (rec.code == 18) {
      const bool member = rec.role == 1 && aIsOp && memberNode >= 0 && memberNode < st.tree.count() &&
                          engine::ds_bcd_to_number(rec.b) == SubscriberNumberText(st, memberNode);
      if (((rec.role == 1 && bIsOp) || (rec.role == 2 && aIsOp) || member) && int(rec.callId) == st.confId &&
          rec.detail1 == 0) {
        callActive = false;
        // Event 30 settles the question without marking the member as failed: the test further
        // down leaves it out.
        event = 30;
        found = true;
        break;
      }
      continue;
    }
    if (!aIsOp) continue;  // another's call: the conference's members are called by the operator
    const std::string b = engine::ds_bcd_to_number(rec.b);
    int hit = -1;
    for (int i = st.confMemberFirst; i < st.confMemberFirst + st.confMemberCount && i < st.tree.count(); ++i)
      if (i >= 0 && st.tree.at(i).subscriber() && SubscriberNumberText(st, i) == b) {
        hit = i;
        break;
      }
    if (hit < 0) continue;
    const std::size_t slot = std::size_t(hit - st.confMemberFirst);
    if (slot < st.confMembers.size()) st.confMembers[slot].state = 2;
    // The outcome goes to the member named in the record, who need not be the one asked about.
    node = hit;
    outcome = 1;
    // A record from another call does not settle the question, but outcome stays 1. If nothing
    // better follows in a report of fewer than three records, the member gets "неизвестная ошибка"
    // with event 51.
    if (st.confId != 0 && int(rec.callId) != st.confId) continue;
    status = EventStatusFor(rec, outcome, false, event);
    event = status.event;
    info[0] = rec.code, info[1] = rec.detail1, info[2] = rec.detail2, info[3] = 0;
    callActive = false;
    found = true;
    break;
  }
  // Three or more records without an answer are acknowledged and the question is left open for the
  // next report.
  if (!found && r.records.size() >= 3) {
    ack(r.count);
    return true;
  }
  if (outcome != 0 || found) {
    if (callActive) {
      status.text = "неизвестная ошибка";
      event = 51;
    }
    const std::size_t slot = std::size_t(node - st.confMemberFirst);
    // A node before the first member wraps to a huge slot, so both bounds are tested before the
    // record is used. A reason is stored just for a member still marked as asked, which keeps an
    // earlier one from being overwritten.
    if (node >= st.confMemberFirst && slot < st.confMembers.size() && st.confMembers[slot].state == kMemberAsked && event != 30) {
      st.confMembers[slot].state = 3;
      st.confMembers[slot].text = status.text;
      if (st.confState < kProgressEnded && node < st.tree.count()) journal(st.tree.at(node).text, event, info);
    }
    st.confHistoryState = 2;
  }
  if (callActive) ack(r.count);
  return true;
}

// Marks a lost phone in the grid and takes it off the connected tally if it was counted there,
// since no status report will do that for it.
void ConsoleConference::OnMemberUnavailable(int node) {
  auto& st = s();
  if (!running() || node < 0 || node >= st.tree.count()) return;
  const std::string number = SubscriberNumberText(st, node);
  auto& g = st.confGrid;
  for (const auto& [c, row] : g.numberCells()) {
    if (g.at(c, row).text != number) continue;
    g.at(c - 1, row).word = CellWithValue(g.at(c - 1, row).word, kPicUnavailable);
    auto& cc = g.at(c - 2, row);
    if (CellValue(cc.word) != 2) {
      if (CellValue(cc.word) == 0) --st.confConnectedCount;
      cc.word = CellWithValue(cc.word, 2);
    }
  }
}

// A member on hold is recorded as failed with the text "Удержание"; when released he is marked as
// asked again. The first matching member is handled and the search ends.
void ConsoleConference::OnMemberHold(const phone_number_t& member, bool onHold) {
  auto& st = s();
  const std::string number = engine::ds_bcd_to_number(member);
  for (int i = 0; i < st.confMemberCount; ++i) {
    const int node = st.confMemberFirst + i;
    if (node < 0 || node >= st.tree.count() || std::size_t(i) >= st.confMembers.size()) break;
    if (!st.tree.at(node).subscriber() || SubscriberNumberText(st, node) != number) continue;
    auto& rec = st.confMembers[std::size_t(i)];
    if (onHold) {
      rec.state = kMemberFailed;
      rec.text = "Удержание";
      if (st.confState < kProgressEnded) journal(st.tree.at(node).text, 55);
    } else {
      rec.state = kMemberAsked;
    }
    rec.retries = 0;
    // Drops any history question still open, so that OnMemberEvent does not overwrite what was
    // just recorded.
    st.confHistoryState = 2;
    return;
  }
}

// Puts each handler in front of the one already installed and keeps the old one in the lambda.
// Calling it twice would chain the handlers twice and count ticks and reports double. The lambdas
// hold this, so the object must outlive their use by the engine.
void ConsoleConference::Attach() {
  auto& e = m_e;
  auto batch = e.callEventHooks.batchAccepted;
  e.callEventHooks.batchAccepted = [this, batch](const CallReply& r) {
    // Batch replies and member events reach the previous handler just when the conference declines
    // them; the other chained hooks call it every time, after the conference's own part.
    if (!OnBatchAccepted(r) && batch) batch(r);
  };
  auto mic = e.callEventHooks.memberMicrophone;
  e.callEventHooks.memberMicrophone = [this, mic](const CallReply& r) {
    OnMemberMicrophone(r);
    if (mic) mic(r);
  };
  auto ended = e.callEventHooks.conferenceEnded;
  e.callEventHooks.conferenceEnded = [this, ended] {
    OnCallEnded();
    if (ended) ended();  // the group call's part
  };
  auto op = e.operatorReportHooks.conference;
  e.operatorReportHooks.conference = [this, op](const StatusReport& r) {
    OnOperatorReport(r);
    if (op) op(r);
  };
  // Replaced and not chained: an earlier resume handler is no longer called.
  e.operatorReportHooks.resumeConference = [this] { return Resume(); };
  auto member = e.memberStatusReport;
  e.memberStatusReport = [this, member](const phone_number_t& n, const StatusReport& r) {
    OnMemberStatus(n, r);
    if (member) member(n, r);
  };
  auto event = e.memberEventReport;
  e.memberEventReport = [this, event](const EventReport& r) {
    if (!OnMemberEvent(r) && event) event(r);
  };
  auto lost = e.s.hooks.memberUnavailable;
  e.s.hooks.memberUnavailable = [this, lost](int node) {
    OnMemberUnavailable(node);
    if (lost) lost(node);
  };
  auto tick = e.conferenceTick;
  e.conferenceTick = [this, tick] {
    Tick();
    if (tick) tick();
  };
}

}  // namespace dispatch::console
