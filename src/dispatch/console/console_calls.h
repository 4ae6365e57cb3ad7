// The operator's call control as plain code: what "Вызов абонента" decides for the selected item (an error
// code, or the frames to send and the call panel's new state), ending a call, putting it on hold, breaking a
// shown subscriber's connection and taking a held call back or rejecting it. The window runs these and shows
// the state; the gateway's answers are handled by the call events and the operator's reports.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/console/console_protocol.h"
#include "dispatch/console/console_state.h"

namespace dispatch::console {

struct ConsoleFrameOut {
  phone_number_t number{};
  std::uint8_t type = DSC_CALL;
  ConsolePayload payload;
  bool operator==(const ConsoleFrameOut&) const = default;
};
using ConsoleSend = std::function<void(const phone_number_t&, std::uint8_t, const ConsolePayload&)>;

// The member-history step of a running conference or group call, one member at a time: a member waiting or
// asked about counts a retry (failed with "ошибка запроса истории" after the fourth) and lets the next question
// go; a connected member lets it go and starts its retries again. While no question is open and the member has
// not failed, it is asked about: its cell kept, its state "asked", `historyState` 1 and the question about it
// sent to the gateway. True when the question went out.
bool CheckMemberHistory(ConsoleState& s, ConfMemberRecord& m, int& historyState, int column, int row,
                        const phone_number_t& number, const ConsoleSend& send);

// A held outgoing call went out through this gateway line: the held number begins with the line's number text
// (the gateway adds the outside digits) and its call id is the line's last.
bool HeldCallOnExtLine(std::string_view heldNumber, std::uint8_t callId, const ExtLineRecord& line);

// The multi-call payloads: with a kind or a first node the numbers come from the tree from that node on (a
// group call takes its next DS telephones, other kinds each subscriber's number or gateway line), `count` of
// them at most; else the single number. The kind byte follows the call type and the group's multi kind.
std::vector<ConsolePayload> MultiCallPayloads(const ConsoleState& s, std::uint8_t kind, int count, int firstNode,
                                              std::uint8_t lastFlagMode, const phone_number_t& single);

// The buttons around the call that the decision looks at.
struct CallControls {
  bool hasGate = true;       // the DS engine has its gate
  bool notice = false;       // btnCallNotice pressed
  bool voice = false;        // btnCallVoice pressed
  bool addUserConf = false;  // btnAddUserConf pressed
};

enum class CallRoute : std::uint8_t {
  None,               // refused (see the error) or nothing to call
  Started,            // a call, a pick-up or an external line: frames to send, the panel shown
  AddToConference,    // the subscriber joins the running conference
  AddToFlyConference, // the subscriber joins the on-the-fly conference
  GroupOrConference,  // a group or conference item: its call control starts it
};

struct CallStart {
  int error = 0;  // the console's error box, 0 none
  CallRoute route = CallRoute::None;
  bool hidePhonePanel = false;
  bool saveCursor = false;  // the external line is called: the cursor waits for its answer
  std::vector<ConsoleFrameOut> frames;
};

// "Вызов абонента" for item `node` of the subscriber tree (-1 none selected).
CallStart StartCall(ConsoleState& s, int node, const CallControls& c);

// btnCallStop: the release of the operator's call, or nothing when the panel shows an ended call (then the
// panel is hidden).
std::vector<ConsoleFrameOut> StopCall(ConsoleState& s);
// btnCallWaiting: the call goes to the hold queue.
std::vector<ConsoleFrameOut> HoldCall(ConsoleState& s);
// btnPhoneCallStop after its question: the release of the shown subscriber's connection.
std::vector<ConsoleFrameOut> BreakConnection(ConsoleState& s, const phone_number_t& phoneStatusNumber);
// Whether btnPhoneCallStop asks at all: an item is selected and it is no conference.
bool CanBreakConnection(const ConsoleState& s);
// pnlSPhoneCalls: the held call chosen in the hold-queue view taken back, or rejected. `caption` is the
// panel's subscriber caption.
std::vector<ConsoleFrameOut> TakeHeldCall(ConsoleState& s, const std::string& caption);
std::vector<ConsoleFrameOut> RejectHeldCall(ConsoleState& s);

// The call-mode buttons for a selected item: voice when it or its parent is a voice-call group, notice for a
// notice group.
struct CallModes {
  bool voice = false, notice = false;
};
CallModes CallModesOf(const ConsoleTree& t, int node);

// An external subscriber's gateway line is busy: an external item on the same line has a call.
bool ExternalLineBusy(const ConsoleState& s, int node);

// The text a number is shown by: the first DS telephone item with it, else "#" and the number (Windows-1251).
std::string PartyText(const ConsoleState& s, const phone_number_t& n, int* node = nullptr);

}  // namespace dispatch::console
