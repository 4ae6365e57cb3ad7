/*
 * Copies the gateway's queue of waiting calls page by page and turns each complete copy into view
 * rows, journal entries and tree marks. A periodic step sends requests and repeats them on
 * timeout, while the report handler appends entries and, on a short page, calls back to rebuild
 * the view from them. The transfer record holds the copy in progress and the console state holds
 * the rows last shown, so arrivals and departures are found by comparing the two before the rows
 * are replaced. The choice of a call and the transfer work on those rows, and the attached engine
 * callbacks drive it all.
 */
#include "dispatch/console/console_hold_queue.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "common/cp1251.h"
#include "dispatch/console/console_poll.h"
#include "dispatch/console/console_tiles.h"

namespace dispatch::console {

namespace {

std::string holdEntryText(const HoldQueueEntry& e) { return engine::ds_bcd_to_number(e.number); }

bool holdEntryOnLine(const HoldQueueEntry& e, const ExtLineRecord& line) {
  return HeldCallOnExtLine(holdEntryText(e), e.callId, line);
}

// The blinking variant of a state picture (5..8 -> 33..36); a node already showing either keeps it.
int holdBlinkState(int current, int base, bool blinkPhase) {
  const int blink = base + kStateBlinkOffset;
  // Either variant counts as right, so repeated marking does not flip the picture, and
  // HoldQueueMarksDiffer finds no difference just because the blink phase changed.
  if (current == base || current == blink) return current;
  return blinkPhase ? base : blink;
}

void holdJournal(ConsoleState& s, const std::string& text, std::uint8_t code, bool incoming) {
  // The direction goes in twice because JournalEventText reads it from byte 0 for event 16 and
  // from byte 3 for the prefixed events such as 52.
  const std::uint8_t dir = incoming ? 2 : 1;
  const std::uint8_t info[4] = {dir, 0, 0, dir};
  s.journal.AddJournalEvent(text, code, info);
}

}  // namespace

ConsolePayload BuildHoldQueueRequest(const HoldQueueTransfer& q) {
  // The position goes out low byte first: 300 (0x012C) is sent as 0x2C, 0x01.
  return {q.seq, q.echo, std::uint8_t(q.next & 0xFF), std::uint8_t(q.next >> 8), kHoldQueueWanted, 0};
}

bool HoldQueueStep(ConsoleState& s, HoldQueueTransfer& q, const HoldQueueIo& io) {
  // Without a queue each step drops the copy and any transfer in flight. Showing zero entries
  // makes ShowHoldQueue treat the remaining rows as departures and empty the view.
  if (s.holdQueuePresent == 0) {
    s.transferState = kCommandIdle;
    q.entries.clear();
    q.state = HoldQueueTransfer::kIdle;
    if (io.show) io.show(0);
    return false;
  }
  auto request = [&] {
    if (io.request) io.request(BuildHoldQueueRequest(q));
  };
  switch (q.state) {
    case HoldQueueTransfer::kIdle:
      q.retries = q.ticks = 0;
      q.entries.clear();
      q.next = 0;
      // Clears the message kind but keeps the pass nibble, so numbering runs on from the previous
      // pass.
      q.seq &= 0xF0;
      q.state = HoldQueueTransfer::kWaitingReport;
      request();
      break;
    case HoldQueueTransfer::kWaitingReport: {
      const std::int32_t ms = s.opt().poll(kPollOperatorMs);
      // The timeout is counted in steps: 250 ms gives 5, and anything under 100 ms gives 1, so the
      // wait cannot become zero.
      const std::uint32_t wait = ms >= 100 ? std::uint32_t(ms / 50) : 1;
      if (++q.ticks >= wait) {
        q.ticks = 0;
        // With 3 retries a request goes out four times in all, and the fourth timeout abandons the
        // pass. A negative setting counts as 0. Repeats carry the same sequence and position, so
        // an answer to any of them fits.
        if (q.retries >= std::uint32_t(std::max(0, s.opt().poll(kPollOperatorRetries)))) {
          q.state = HoldQueueTransfer::kIdle;  // the pass starts over on the next step
        } else {
          ++q.retries;
          request();
        }
      }
      break;
    }
    // Unlike the idle case, this keeps the entries and the position, so the next page continues
    // the same copy.
    case HoldQueueTransfer::kMoreToFetch:
      q.retries = q.ticks = 0;
      q.state = HoldQueueTransfer::kWaitingReport;
      request();
      break;
    default:
      q.state = HoldQueueTransfer::kIdle;
      break;
  }
  return s.transferState != kCommandSent;
}

void OnHoldQueueReport(HoldQueueTransfer& q, const HoldQueueReport& r, const HoldQueueIo& io) {
  // A second answer to a repeated request is dropped here, since the first one already advanced
  // the sequence.
  if ((r.seq & 0x0F) != 0 || r.seq != q.seq) return;
  if (r.stop) {
    q.state = HoldQueueTransfer::kIdle;
  } else if (q.state != HoldQueueTransfer::kIdle) {
    q.next = std::uint16_t(r.last + 1);
    for (const HoldQueueEntry& e : r.entries)
      if (q.entries.size() < kHoldQueueMax) q.entries.push_back(e);
    q.state = HoldQueueTransfer::kMoreToFetch;
    // Exactly ten waiting calls need a second, empty report before the view is rebuilt. The
    // entries are shown before the state goes idle and stay in place until the next step starts a
    // new pass.
    if (r.entries.size() < kHoldQueueWanted) {
      if (io.show) io.show(q.count());
      q.state = HoldQueueTransfer::kIdle;
    }
    // Steps the upper nibble and wraps: 0x30 becomes 0x40, and 0xF0 becomes 0x00. A stop, or a
    // report that arrives while idle, leaves it unchanged.
    q.seq = std::uint8_t(((q.seq + 0x10) & 0xF0) | (q.seq & 0x0F));
  }
  // Kept to be sent back in the next request.
  q.echo = r.echo;
  q.retries = 0;
}

bool MemberHoldNoticeAccepted(const ConsoleState& s, const phone_number_t& about, const MemberHoldNotice& n) {
  // The conference id is compared by its low byte. The test for 0 comes first, so without a
  // conference no notice is accepted.
  return engine::ds_number_equal(about, s.ini.operatorNumber) != 0 && s.confId != 0 &&
         n.confId == std::uint8_t(s.confId) && engine::ds_number_equal(n.operatorNumber, s.ini.operatorNumber) == 0 &&
         n.valid;
}

std::string GroupPathText(const ConsoleTree& t, int node) {
  std::string path;
  if (node < 0 || node >= t.count()) return path;
  // Going up the parents and putting each in front yields the outermost group first: a node in B
  // inside A gives \"A"\"B". The node's own text is left out, and a top-level node gives an empty
  // path.
  for (int p = t.at(node).parent; p >= 0 && p < t.count(); p = t.at(p).parent) path = "\\\"" + t.at(p).text + "\"" + path;
  return path;
}

int HoldQueueEntryNode(const ConsoleState& s, const HoldQueueEntry& e) {
  if (!(e.flags & 1))
    for (const ExtLineRecord& line : s.ext.lines)
      if (holdEntryOnLine(e, line) && int(line.nodeIndex) < s.tree.count()) return int(line.nodeIndex);
  return FindSubscriberNode(s.tree, holdEntryText(e), 0);
}

bool ShowHoldQueue(ConsoleState& s, std::span<const HoldQueueEntry> entries, bool blinkPhase) {
  const ConsoleTree& t = s.tree;
  // The view's rows and the entries are matched by the waiting call's own number (for an external subscriber
  // its gateway line's), so a subscriber shown by its outside number is no new arrival on every pass.
  std::unordered_set<std::string> rowNumbers, entryNumbers;
  for (const HoldQueueRow& r : s.holdQueue) rowNumbers.insert(engine::ds_bcd_to_number(r.entryNumber));
  for (const HoldQueueEntry& e : entries) entryNumbers.insert(holdEntryText(e));
  auto inRows = [&](const std::string& number) { return rowNumbers.count(number) != 0; };
  auto inEntries = [&](const std::string& number) { return entryNumbers.count(number) != 0; };
  // Resolved once, so the journal entry and the row of a call refer to the same node.
  std::vector<int> nodes;
  nodes.reserve(entries.size());
  for (const HoldQueueEntry& e : entries) nodes.push_back(HoldQueueEntryNode(s, e));
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const HoldQueueEntry& e = entries[k];
    const std::string number = holdEntryText(e);
    if (inRows(number)) continue;
    const int node = nodes[k];
    holdJournal(s, node >= 0 ? t.at(node).text : " #" + number, 16, e.flags & 1);
  }
  // Must run while the old rows and the old selection are still in place: both are needed to tell
  // which calls left and whether the operator had chosen them.
  for (const HoldQueueRow& row : s.holdQueue) {
    const std::string number = engine::ds_bcd_to_number(row.entryNumber);
    if (row.number.empty() || inEntries(number)) continue;
    const int node = row.node >= 0 && row.node < t.count() ? row.node : FindSubscriberNode(t, number, 0);
    const std::string text = node >= 0 ? t.at(node).text : "#" + number;
    // The operator took the call: it is no departure.
    if (s.callPanel.visible && s.callPanel.number == text) continue;
    const bool incoming = row.flags & 1;
    holdJournal(s, text, 52, incoming);
    // Handed on as possibly unanswered: an incoming call that was not the chosen one and whose
    // flag bit 1 is clear.
    if (row.number != s.heldSelNumber && incoming && !(row.flags & 2)) s.QueueIncomingCall({row.entryNumber, row.callId});
  }

  std::vector<HoldQueueRow> rows;
  rows.reserve(entries.size());
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const HoldQueueEntry& e = entries[k];
    HoldQueueRow row;
    row.entryNumber = e.number;
    row.flags = e.flags;
    row.callId = e.callId;
    row.node = nodes[k];
    if (row.node >= 0) {
      const auto parts = SplitSubscriberText(t.at(row.node).text);
      // The blank belongs to the key: name, "#" and number joined must equal the node's text for
      // holdQueueMarks to find the row.
      row.name = parts.name + " ";
      row.number = parts.number;
      row.path = GroupPathText(t, row.node);
    } else {
      row.number = holdEntryText(e);
    }
    rows.push_back(std::move(row));
  }
  s.holdQueue = std::move(rows);
  bool chosen = false;
  // The selection is kept by number, so it survives a rebuild in which the row moves up or down.
  for (const HoldQueueRow& row : s.holdQueue) chosen = chosen || (!s.heldSelNumber.empty() && row.number == s.heldSelNumber);
  if (!chosen) s.heldSelNumber.clear();
  // Comes after the rows are replaced, because the marks are read from them.
  MarkHoldQueueNodes(s, blinkPhase);
  return !chosen;
}

namespace {

// Walks the subscribers with the state picture and picture the hold queue's marks give each (a picture of -1
// is left as it is); `visit` answers false to stop.
template <class Tree, class Visit>
void holdQueueMarks(Tree& t, const ConsoleState& s, bool blinkPhase, Visit visit) {
  const CallPanel& p = s.callPanel;
  const bool talking = p.visible && p.stopPicture == 13;
  // The direction of the shown call is taken from its caption text, so a change of that wording
  // changes the marks as well.
  const bool outgoing = p.type.find("Исходящий вызов") != std::string::npos;
  // The first row of each subscriber text.
  std::unordered_map<std::string, const HoldQueueRow*> rows;
  for (const HoldQueueRow& row : s.holdQueue)
    if (!row.number.empty()) rows.emplace(row.name + "#" + row.number, &row);
  for (int i = 0; i < t.count(); ++i) {
    auto& n = t.at(i);
    if (!n.subscriber()) continue;
    const bool external = n.kind() == kNodeExternal;
    const auto found = rows.empty() ? rows.end() : rows.find(n.text);
    const HoldQueueRow* held = found == rows.end() ? nullptr : found->second;
    // Plain state unless something below applies. A waiting call takes precedence over the call
    // shown in the panel, and the picture is touched for external subscribers alone.
    int state = 1, image = -1;
    if (held) {
      const bool incoming = held->flags & 1;
      state = holdBlinkState(n.stateIndex, incoming ? kStateHeldIncoming : kStateHeldOutgoing, blinkPhase);
      if (external) image = incoming ? 26 : 24;
    } else if (talking && n.text == p.number) {
      state = holdBlinkState(n.stateIndex, outgoing ? kStateOutgoing : kStateIncoming, blinkPhase);
      if (external) image = outgoing ? 24 : 26;
    }
    if (!visit(n, state, image)) return;
  }
}

}  // namespace

void MarkHoldQueueNodes(ConsoleState& s, bool blinkPhase) {
  holdQueueMarks(s.tree, s, blinkPhase, [](ConsoleNode& n, int state, int image) {
    n.stateIndex = state;
    if (image >= 0) n.image = image;
    return true;
  });
}

bool HoldQueueMarksDiffer(const ConsoleState& s, bool blinkPhase) {
  bool differ = false;
  // Uses the same walk as MarkHoldQueueNodes, so the two cannot disagree on what a mark should be,
  // and stops at the first node that differs.
  holdQueueMarks(s.tree, s, blinkPhase, [&differ](const ConsoleNode& n, int state, int image) {
    differ = n.stateIndex != state || (image >= 0 && n.image != image);
    return !differ;
  });
  return differ;
}

bool HoldQueueRowMarked(const ConsoleState& s, int row) {
  // Rows with the same number are all marked, since the selection is a number and not a position.
  return row >= 1 && row <= int(s.holdQueue.size()) && !s.heldSelNumber.empty() &&
         s.holdQueue[std::size_t(row - 1)].number == s.heldSelNumber;
}

HeldCallChoice ChooseHeldCall(ConsoleState& s, int row, int column) {
  HeldCallChoice c;
  if (column < 0 || row <= 0 || s.holdQueuePresent == 0) return c;
  c.chosen = true;
  if (row > int(s.holdQueue.size())) {
    // The view's empty row: nothing is chosen, the panel shows no picture.
    s.heldSelNumber.clear();
    c.caption = "#";
    return c;
  }
  const HoldQueueRow& r = s.holdQueue[std::size_t(row - 1)];
  s.heldSelNumber = r.number;
  // Direction is tested first, so an incoming call without a number still gets picture 9.
  c.picture = (r.flags & 1) ? 9 : r.number.empty() ? 0 : 7;
  c.caption = r.name + "#" + r.number;
  return c;
}

std::vector<ConsoleFrameOut> TransferCall(ConsoleState& s, std::string* caption) {
  if (s.holdQueue.empty()) return {};
  s.holdState = kCommandIdle;
  s.extCallState = kExtIdle;
  // The party handed over is the one shown in the call panel, and its number must be in BCD before
  // the frame below is built from it.
  engine::ds_number_to_bcd(" " + SplitSubscriberText(s.callPanel.number).number, s.transferNumber);
  s.callPanel.status = "обработка команды переадресации...";
  const HoldQueueRow& first = s.holdQueue.front();
  s.holdNumber = first.entryNumber;
  s.heldCallCaption = first.name + "#" + first.number;
  if (caption) *caption = s.heldCallCaption;
  s.transferRetries = 0;
  // While this stands HoldQueueStep answers false, which turns the transfer button off. The row
  // itself stays until a later complete copy no longer contains the call.
  s.transferState = kCommandSent;
  return {{s.ini.operatorNumber, DSC_CALL, BuildTransfer(s.callId, s.holdNumber, s.transferNumber)}};
}

HoldQueueIo ConsoleHoldQueue::io(ConsoleEngine& e) {
  HoldQueueIo io;
  io.request = [&e](const ConsolePayload& p) {
    if (e.send) e.send(e.s.ini.operatorNumber, DSC_QUEUE, p);
  };
  io.show = [this, &e](std::uint32_t count) {
    ++shows;
    // Limits the count to the entries present, so the span cannot run past the vector.
    const std::size_t n = std::min<std::size_t>(count, transfer.entries.size());
    const bool hide = ShowHoldQueue(e.s, std::span<const HoldQueueEntry>(transfer.entries.data(), n), e.s.blinkPhase);
    if (viewChanged) viewChanged(hide);
  };
  return io;
}

void ConsoleHoldQueue::Attach(ConsoleEngine& e) {
  // The callbacks stored in the engine hold this object's address, so it must neither move nor be
  // destroyed while the engine can still call them.
  e.holdQueueStep = [this, &e] {
    const bool enabled = HoldQueueStep(e.s, transfer, io(e));
    // The window hears of the button on a change, not on every step.
    if (enabled != transferEnabled) {
      transferEnabled = enabled;
      if (transferButton) transferButton(enabled);
    }
  };
  e.holdQueueQuiet = [this, &e] {
    // With no queue the step still marks the tree: every subscriber but the shown call's party back to the
    // plain state picture.
    return e.s.holdQueuePresent == 0 && transfer.state == HoldQueueTransfer::kIdle && transfer.entries.empty() &&
           e.s.holdQueue.empty() && e.s.transferState == kCommandIdle && !HoldQueueMarksDiffer(e.s, e.s.blinkPhase);
  };
  e.onHoldQueueReport = [this, &e](const HoldQueueReport& r) { OnHoldQueueReport(transfer, r, io(e)); };
  e.onMemberHoldNotice = [this, &e](const phone_number_t& member, const MemberHoldNotice& n) {
    if (MemberHoldNoticeAccepted(e.s, member, n) && memberHold) memberHold(member, n.onHold);
  };
}

}  // namespace dispatch::console
