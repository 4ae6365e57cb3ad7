// What the console's poll, status and timer steps share: the settings file's record, the combined subscriber
// tree with its poll counts and ranges, the external lines, the conference and group-call progress the poll
// looks at, and the journal.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "dispatch/console/console_files.h"
#include "dispatch/console/console_journal.h"
#include "dispatch/console/console_member_grid.h"
#include "dispatch/console/console_tree.h"

namespace dispatch::console {

// The progress of the conference (confState) and of the group call (groupState).
enum ConsoleCallProgress : int {
  kProgressNone = 0,
  kProgressRequested = 1,  // collecting requested
  kProgressAssembled = 2,  // assembled or assembling
  kProgressEnded = 3,      // ended but still shown
  kProgressEnding = 4,
};

// An operator command watched by the supervision (dialState, releaseState, transferState, holdState).
enum ConsoleCommandState : std::uint8_t {
  kCommandIdle = 0,
  kCommandSent = 1,
  kCommandDone = 2,  // acknowledged
};

// A multi-call batch of a conference or group call (confBatchState, groupBatchState).
enum ConsoleBatchState : std::uint8_t { kBatchIdle = 0, kBatchDue = 1, kBatchSent = 2 };

// The re-check of a running conference (confKind).
enum ConsoleRecheck : std::uint32_t { kRecheckOff = 0, kRecheckStarted = 1, kRecheckRunning = 2, kRecheckFinished = 3 };

// The conference's collection as the status reports follow it (confCollectState): not begun, collecting, done.
enum ConsoleCollectState : std::uint8_t { kCollectNone = 0, kCollecting = 1, kCollectDone = 2 };

// The question about a member's history (confHistoryState and the group call's historyState).
enum ConsoleHistoryState : int { kHistoryIdle = 0, kHistoryAsking = 1 };

// A call to an external subscriber through its gateway line (extCallState).
enum ConsoleExtCallState : std::uint8_t {
  kExtIdle = 0,
  kExtCallingLine = 1,
  kExtLineConnected = 2,
  kExtDigitsPause = 3,     // the outside number waits to be dialled
  kExtDigitsSent = 4,      // its digits go out
  kExtDigitsAccepted = 5,
  kExtAnsweredAfterDigits = 6,
  kExtConnected = 7,       // connected to the outside number
};

struct PollRange {
  int first = 0, count = 0, cursor = 0;
  bool contains(int i) const { return count > 0 && i >= first && i < first + count; }
};

// The active-call panel pnlCall as the call control leaves it; the window shows it.
struct CallPanel {
  bool visible = false;
  std::string type;              // lblCallType (UTF-8)
  std::string number;            // lblCallNumber: a tree text or "#number" (Windows-1251)
  bool numberVisible = true;
  std::string status;            // lblCallStatus (UTF-8)
  int stopPicture = 14;          // btnCallStop: 13 while the call can be ended, 14 once it has ended
  bool commandsVisible = false;  // btnCallWaiting, btn20 and btnCallForwardingA
  bool operator==(const CallPanel&) const = default;
};

// An incoming call that stopped ringing unanswered and waits for the gateway's verdict.
struct IncomingCall {
  engine::phone_number_t number{};
  std::uint8_t callId = 0;
};
inline constexpr std::size_t kIncomingCallsMax = 245;

// One row of the hold-queue view: its name column (the name and one blank), its number text and the entry.
struct HoldQueueRow {
  std::string name, number;  // Windows-1251
  engine::phone_number_t entryNumber{};
  std::uint8_t flags = 0, callId = 0;  // flag bit 0: a held incoming call
  std::string path;                    // the subscriber's groups
  int node = -1;                       // the subscriber's item, -1 none
};

// What the call control hands to the parts that come with the conference, hold-queue and forwarding tools;
// each is called where its step stands once it is given.
struct CallHooks {
  std::function<void(const std::string& partyText)> addMissedCall;  // the missed-call list
  std::function<void()> syncCallModeButtons;                        // voice-call and notice buttons
  std::function<void()> restoreCursor;                              // the cursor saved while digits go out
  std::function<void(int node)> memberUnavailable;                  // a polled member stopped answering
};

// The states of a member of the running conference or group call.
enum ConsoleMemberState : std::uint32_t {
  kMemberNew = 0,
  kMemberWaiting = 1,
  kMemberAsked = 2,      // the gateway asked about its history
  kMemberFailed = 3,     // failed or held, its text saying why
  kMemberConnected = 5,  // connected to the operator
};

// One member of the running conference or group call: its state, its grid cell and the retries of the question
// about it.
struct ConfMemberRecord {
  std::uint32_t state = kMemberNew, column = 0, row = 0;
  std::uint8_t retries = 0;
  std::string text;  // UTF-8
};

struct ConsoleState {
  DsControlIni ini;
  ConsoleTree tree;                    // tv_UserGroup
  ExtLines ext;                        // lstUserATS and extLineTable
  std::vector<std::uint8_t> pollStates;
  PollRange visible, extra, hidden, members;

  int confState = kProgressNone, groupState = kProgressNone;
  int confFirstIndex = 0, groupFirstIndex = 0;
  int confMemberFirst = 0, confMemberCount = 0;

  std::uint8_t statusBarMessage = 1;
  std::uint32_t statusBarMessageAge = 0;
  std::uint8_t ownPollCode = 0;
  std::uint8_t extCallState = kExtIdle;       // external subscriber: 3 or 4 while its outside number is sent
  std::uint8_t callType = 0;           // 0 ordinary, 1 notice, 2 voice
  std::uint8_t multiKind = 0;          // 2 voice group, 3 notice group, other plain group
  std::uint8_t digitsSending = 0;      // 1 while an outside number's digits go out
  int selectedNode = -1;               // the item selected in the view the status panel follows
  bool blinkPhase = true;              // toggled by the window's 250 ms step: the call states blink with it

  // The operator's calls.
  CallPanel callPanel;
  std::uint8_t callActive = 0;         // 1 a call in progress or being set up, 2 being ended
  std::uint32_t callSerial = 0;
  std::int32_t callId = -1;
  std::int32_t confId = 0;
  int callNodeIndex = -1, extLineNodeIndex = -1;
  std::uint8_t dialState = kCommandIdle, dialRetries = 0, releaseState = kCommandIdle, releaseRetries = 0, transferState = kCommandIdle,
               transferRetries = 0, holdState = kCommandIdle, holdRetries = 0, holdWithNumber = 0, extCallRetries = 0;
  engine::phone_number_t lastDialNumber{}, holdNumber{}, transferNumber{};
  std::uint8_t incomingPending = 0;    // 1 ringing, 2 answered
  engine::phone_number_t incomingNumber{};
  std::deque<IncomingCall> incomingCalls;  // oldest first, at most kIncomingCallsMax
  std::uint32_t holdQueuePresent = 0, missedCallCount = 0;
  std::vector<HoldQueueRow> holdQueue;     // the hold-queue view's rows
  std::string heldSelNumber;               // the held call chosen in that view
  std::string heldCallCaption;             // lblSPhoneCalls: the waiting call a transfer hands the party to
  // Multi-call batches of a conference or group call (prepared by their call control).
  std::uint8_t confBatchState = 0, confBatchRetries = 0, confBatchLast = 0, groupBatchState = 0,
               groupBatchRetries = 0, groupBatchLast = 0, confAssembledLogged = 0;
  int confBatchCount = 0, confNextIndex = 0, groupBatchCount = 0, groupNextIndex = 0;
  CallHooks hooks;

  // The members of a conference or group call, the conference grid and its progress.
  std::vector<ConfMemberRecord> confMembers;
  CellGrid confGrid;                 // sgConferenc
  std::string confStatus;              // lblConferencStatusC (UTF-8)
  int confMemberStart = 0, confConnectedCount = 0, confCursor = 0;
  std::uint32_t confKind = 0, recheckPass = 0, recheckCursor = 0, confGoneCount = 0;
  std::uint8_t confCollectState = 0;
  int confHistoryState = 0, confMemberNodeIndex = 0, confMemberSlot = 0;
  int flyConfIndex = -1;               // the on-the-fly conference item, -1 none
  int confAddIndex = 0;                // the member picked in the grid or added last
  int confPanelIndex = -1;             // the item pnlConfStatus shows

  ConsoleJournal journal;

  const ConsoleOptions& opt() const { return ini.options; }
  bool confOrGroupRunning() const {
    return (confState >= kProgressRequested && confState <= kProgressEnded) ||
           (groupState >= kProgressRequested && groupState <= kProgressEnded);
  }
  // A call, a conference or group call, or a command the supervision still repeats: each goes on with the
  // gateway it was started through.
  bool gatewayExchangeRunning() const {
    return callActive != 0 || dialState == kCommandSent || releaseState == kCommandSent ||
           transferState == kCommandSent || holdState == kCommandSent || confBatchState != kBatchIdle ||
           groupBatchState != kBatchIdle || extCallState != kExtIdle || digitsSending != 0 ||
           (confState != kProgressNone && confState != kProgressEnded) ||
           (groupState != kProgressNone && groupState != kProgressEnded);
  }
  // What the supervision would still repeat is given up (the console is closed; its gateway changes).
  void dropGatewayCommands() {
    dialState = releaseState = transferState = holdState = kCommandIdle;
    confBatchState = groupBatchState = kBatchIdle;
    extCallState = kExtIdle;
    digitsSending = 0;
    callActive = 0;
  }
  // An unanswered incoming call joins the queue; a full queue lets go of its oldest entry.
  void QueueIncomingCall(const IncomingCall& c);
  // One zeroed count per node; the conference cursor back to 0.
  void AllocPollStates();
};

}  // namespace dispatch::console
