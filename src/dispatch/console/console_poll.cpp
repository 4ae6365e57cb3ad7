/*
 * Polls the console tree for lost telephones, sending at most one status request per step.
 * PollSubscribers resumes at the range's cursor, adds one to the counter of each pollable row it
 * passes, compares that counter with limits computed from the poll options, and stops at the first
 * row it sends for. The counters live in pollStates, which AllocPollStates has to size to the tree
 * beforehand. After the walk the group rows take their state from their children.
 */
#include "dispatch/console/console_poll.h"

#include <algorithm>

#include "dispatch/console/console_protocol.h"

namespace dispatch::console {

// Zeroes one counter per tree row. It has to run again when the row count changes, because
// PollSubscribers does nothing while the two sizes differ.
void ConsoleState::AllocPollStates() {
  pollStates.assign(std::size_t(tree.count()), 0);
  members.cursor = 0;
}

std::string SubscriberNumberText(const ConsoleState& s, int node) {
  const auto& n = s.tree.at(node);
  if (n.kind() == kNodeExternal) {
    const std::size_t line = n.lineIndex();
    return line < s.ext.numbers.size() ? s.ext.numbers[line] : std::string();
  }
  return SplitSubscriberText(n.text).number;
}

namespace {

// How often a row comes round within the timeout when n rows share the interval: 10 s at 250 ms
// with 4 rows is 10000 / 1001 = 9. The added 1 keeps the divisor off zero for n = 0; a negative n
// ends up with divisor 1.
std::int64_t pollCycles(std::int64_t timeoutSec, std::int64_t interval, std::int64_t n) {
  std::int64_t d = interval * n + 1;
  if (d <= 0) d = 1;
  return timeoutSec * 1000 / d;
}

bool pollIsDuplicate(const ConsoleState& s, int i) {
  const auto& text = s.tree.at(i).text;
  for (int j = 0; j < i; ++j) {
    const auto& n = s.tree.at(j);
    if (n.subscriber() && n.text == text) return true;
  }
  return false;
}

// Bits of the direct children's call states.
int pollChildStateBits(const ConsoleTree& t, int group) {
  int bits = 0;
  for (int j = group + 1, end = t.subtreeEnd(group); j < end; ++j) {
    if (t.at(j).parent != group) continue;
    switch (t.at(j).stateIndex) {
      case 5: case 33: bits |= 1; break;
      case 6: case 34: bits |= 2; break;
      case 7: case 35: bits |= 4; break;
      case 8: case 36: bits |= 8; break;
      default: break;
    }
  }
  return bits;
}

void pollGroupStatePass(ConsoleTree& t) {
  // All groups are reset before any state is propagated, since PropagateGroupState can change
  // groups other than g and a later reset would wipe that.
  for (int g = 0; g < t.count(); ++g)
    if (t.at(g).kind() <= kNodeGroup) t.at(g).stateIndex = 2;
  for (int g = 0; g < t.count(); ++g) {
    if (t.at(g).kind() > kNodeGroup) continue;
    const int child = t.firstChild(g);
    if (child < 0 || !t.at(child).subscriber()) continue;
    const int bits = pollChildStateBits(t, g);
    if (!bits) continue;
    // A single kind of state gives its own mode, a mixture gives 5: children in states 5 and 7
    // make bits 1 | 4, so mode 5.
    const int mode = bits == 1 ? 1 : bits == 2 ? 2 : bits == 4 ? 3 : bits == 8 ? 4 : 5;
    PropagateGroupState(t, mode, child);
  }
}

}  // namespace

int PollLimit(const ConsoleState& s, int node) {
  const auto& o = s.opt();
  std::int64_t interval = o.poll(kPollHiddenMs), n = std::int64_t(s.hidden.count) - s.visible.count;
  if (s.visible.contains(node)) {
    interval = o.poll(kPollVisibleMs);
    n = s.visible.count;
  } else if (s.extra.contains(node)) {
    interval = o.poll(kPollVisibleMs);
    n = s.extra.count;
  }
  const std::int64_t l = pollCycles(o.poll(kPollTimeoutSec), interval, n);
  // Only values above 255 are replaced: 255 stays, 256 becomes 250.
  return l > 255 ? 250 : int(l);
}

void PollSubscribers(ConsoleState& s, PollRange& range, const PollSender& send) {
  ConsoleTree& t = s.tree;
  if (range.count <= 0 || s.pollStates.size() != std::size_t(t.count())) return;
  const int first = std::clamp(range.first, 0, t.count());
  const int end = std::min(first + range.count, t.count());
  if (range.cursor < first || range.cursor >= end) range.cursor = first;
  const auto& o = s.opt();
  const bool running = s.confOrGroupRunning();
  for (int i = range.cursor; i < end; ++i) {
    ConsoleNode& n = t.at(i);
    if (n.kind() <= kNodeConference || (n.subscriber() && n.image == kPicNotInNetwork) || !n.subscriber()) {
      if (n.word < 2) {
        // A notice or voice-call group: its lost subscribers mark the groups above them.
        const bool rootGroup = n.parent < 0;
        for (int j = std::max(range.cursor, i + 1); j < end; ++j) {
          const auto& m = t.at(j);
          if (m.kind() < kNodeGroup && !rootGroup) break;
          if (m.subscriber() && m.image == kPicUnavailable) PropagateGroupState(t, 7, j);
        }
      }
      if (i + 1 >= end) range.cursor = first;
      continue;
    }
    const bool inMembers = running && s.members.contains(i);
    // A repeated text is still counted and can be marked lost, but gets no request, so the loop
    // goes on to the next row. Visible rows and members of a running call are polled even when
    // repeated.
    const bool duplicate = !s.visible.contains(i) && !inMembers && pollIsDuplicate(s, i);
    const std::string number = SubscriberNumberText(s, i);
    const int c = ++s.pollStates[std::size_t(i)];
    const int L = PollLimit(s, i);
    const int retries = o.poll(kPollRetries);
    // Lost after `polls` unanswered polls.
    const auto lostAfter = [&](int polls) {
      // Both bounds must be exceeded: with 3 retries and L = 9 the tenth poll is the first that
      // counts as lost.
      if (s.confState == kProgressNone && s.groupState == kProgressNone) return polls > retries && polls > L;
      const bool conf = s.confState >= kProgressRequested && s.confState <= kProgressEnded && s.confFirstIndex;
      const bool group = s.groupState >= kProgressRequested && s.groupState <= kProgressEnded && s.groupFirstIndex;
      if (!conf && !group) return false;
      if (!s.members.contains(i)) {
        // During a call, a row outside it is measured over the whole tree at the hidden interval,
        // not by its own range.
        const std::int64_t L2 = pollCycles(o.poll(kPollTimeoutSec), o.poll(kPollHiddenMs), t.count());
        return polls > retries && polls > L2;
      }
      const std::int64_t L3 = pollCycles(o.poll(kPollConfTimeoutSec), o.poll(kPollConfMs), s.confMemberCount);
      return polls > o.poll(kPollConfRetries) && polls > L3;
    };
    const bool lost = lostAfter(c);
    // The journal entry is written on the poll that crosses the limit, and only for the row
    // FindNodeByText returns, so rows sharing a text do not each write one.
    if (lost) {
      // Journalled once for each loss: a picture another step gives it meanwhile (the hold queue's marks of the
      // operator's call) is no new loss.
      if (n.image != kPicUnavailable && !lostAfter(c - 1) && FindNodeByText(t, n.text) == i)
        s.journal.AddJournalEvent(n.text, 22);
      n.image = kPicUnavailable;
      n.stateIndex = 1;
      PropagateGroupState(t, 7, i);
      // Unlike the journal entry, the hook is called on every lost poll of a member.
      if (inMembers && s.hooks.memberUnavailable) s.hooks.memberUnavailable(i);
    } else if (o.flag(ConsoleOptions::kShowPollIcon)) {
      n.image = kPicPolled;
    }
    if (!duplicate) {
      range.cursor = i + 1 >= end ? first : i + 1;
      std::uint8_t code = o.flag(ConsoleOptions::kMarkConfPhones) ? kStatusIdleMarked : kStatusIdle;
      // A running call sets the code for whichever row is polled, member or not.
      if (running) code = (n.word & 0x80) ? kStatusMemberInConf : kStatusMember;
      if (send) send(number, code);
      break;
    }
    if (i + 1 >= end) range.cursor = first;
  }
  pollGroupStatePass(t);
}

}  // namespace dispatch::console

namespace dispatch::console {

// Drops the oldest calls to make room for the newest. kIncomingCallsMax must be above 0, or the
// loop would pop an empty queue.
void ConsoleState::QueueIncomingCall(const IncomingCall& c) {
  while (incomingCalls.size() >= kIncomingCallsMax) incomingCalls.pop_front();
  incomingCalls.push_back(c);
}

}  // namespace dispatch::console
