// The calls waiting for the operator: the copy of the gateway's hold queue, ten entries per DSC_QUEUE exchange
// (the transfer machine run every 5th tick), the view "Очередь удержания" rebuilt from a complete copy (its
// rows, the journal of arrivals and departures, the unanswered incoming calls it hands to the call check, the
// marks of the waiting subscribers in the tree), the choice of a waiting call and the transfer of the
// operator's party to the first one. The window's grid and panels are drawn from these.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "dispatch/console/console_calls.h"
#include "dispatch/console/console_engine.h"
#include "dispatch/console/console_protocol.h"
#include "dispatch/console/console_state.h"

namespace dispatch::console {

inline constexpr std::size_t kHoldQueueMax = 255;
inline constexpr std::uint8_t kHoldQueueWanted = 10;

// holdQueue and its transfer state.
struct HoldQueueTransfer {
  std::vector<HoldQueueEntry> entries;  // the current pass's, at most kHoldQueueMax
  std::uint8_t seq = 0;                 // bits 4..7 the pass sequence, bits 0..3 the message kind (0)
  std::uint8_t echo = 0;
  std::uint16_t next = 0;
  enum State : std::uint32_t { kIdle = 0, kMoreToFetch = 1, kWaitingReport = 2 };
  std::uint32_t state = kIdle;
  std::uint32_t ticks = 0, retries = 0;
  std::uint32_t count() const { return std::uint32_t(entries.size()); }
};

// The request: [seq, echo, next u16, 10, 0].
ConsolePayload BuildHoldQueueRequest(const HoldQueueTransfer& q);

struct HoldQueueIo {
  std::function<void(const ConsolePayload&)> request;  // RequestHoldQueue
  std::function<void(std::uint32_t count)> show;       // ShowHoldQueue over the first `count` entries
};

// One step (every 5th tick of Timer1). Returns whether btnCallForwardingA may be used: calls wait and no
// transfer is in flight.
bool HoldQueueStep(ConsoleState& s, HoldQueueTransfer& q, const HoldQueueIo& io);
// A hold-queue report about the operator's telephone: taken only with the current sequence byte; a stop flag
// ends the pass; otherwise its entries are appended (beyond the 255th dropped), fewer than ten complete the
// pass, and the sequence nibble advances.
void OnHoldQueueReport(HoldQueueTransfer& q, const HoldQueueReport& r, const HoldQueueIo& io);
// A conference member's hold notice is for this console: the frame is about another number than the
// operator's, of the running conference (`confId`), sent to the operator and flagged valid.
bool MemberHoldNoticeAccepted(const ConsoleState& s, const phone_number_t& about, const MemberHoldNotice& n);

// The group path of a subscriber: for each ancestor, outermost first, a backslash and its text in double
// quotation marks (Windows-1251).
std::string GroupPathText(const ConsoleTree& t, int node);

// The subscriber a waiting call belongs to: for a held outgoing call the external subscriber whose gateway
// line carried it (its number and call id), else the first DS telephone with the number; -1 none.
int HoldQueueEntryNode(const ConsoleState& s, const HoldQueueEntry& e);

// ShowHoldQueue: the view's rows (ConsoleState::holdQueue) rebuilt from the first `count` entries, the arrivals
// (event 16) and departures (event 52) journalled with their directions, an incoming call that left unchosen
// handed to the call check, the chosen call forgotten when it is gone, and the tree marks set. Returns whether
// pnlSPhoneCalls is to be hidden (no row holds the chosen call).
bool ShowHoldQueue(ConsoleState& s, std::span<const HoldQueueEntry> entries, bool blinkPhase = true);
// The tree marks of the view's rows and of the operator's call (state pictures 7/8 or 35/36 of the waiting
// subscribers, 5/6 or 33/34 of the party of the call shown, 1 for every other subscriber; external
// subscribers' pictures 26 and 24).
void MarkHoldQueueNodes(ConsoleState& s, bool blinkPhase);
// MarkHoldQueueNodes would change a state picture or a picture of the tree.
bool HoldQueueMarksDiffer(const ConsoleState& s, bool blinkPhase);

// A row of the view (1-based; row 1 is the first entry) carries the selection mark.
bool HoldQueueRowMarked(const ConsoleState& s, int row);

// sgAllCallsClick on row `row`: the chosen call and its panel's picture (9 an incoming call, 7 an outgoing one,
// 0 an empty row) and caption.
struct HeldCallChoice {
  bool chosen = false;  // the preconditions held: the panel is shown
  int picture = 0;
  std::string caption;  // lblSPhoneCalls (Windows-1251)
};
HeldCallChoice ChooseHeldCall(ConsoleState& s, int row, int column);

// btnCallForwardingAClick: the party of lblCallNumber handed to the first waiting call. `caption` gets the
// first waiting call's caption (lblSPhoneCalls). Nothing without a waiting call.
std::vector<ConsoleFrameOut> TransferCall(ConsoleState& s, std::string* caption);

// The hold queue wired into a console engine: the step every 5th tick, the reports, the view.
class ConsoleHoldQueue {
 public:
  HoldQueueTransfer transfer;
  bool transferEnabled = false;  // btnCallForwardingA
  int shows = 0;                 // ShowHoldQueue runs
  // Raised for the window after the view's rows changed (hidePanel: pnlSPhoneCalls goes) and when the transfer
  // button's state changes; a member hold notice for the conference panel.
  std::function<void(bool hidePanel)> viewChanged;
  std::function<void(bool enabled)> transferButton;
  std::function<void(const phone_number_t& member, bool onHold)> memberHold;

  void Attach(ConsoleEngine& e);

 private:
  HoldQueueIo io(ConsoleEngine& e);
};

}  // namespace dispatch::console
