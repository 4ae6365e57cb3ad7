/*
 * Turns the gateway's answers to call commands into changes of the shared `ConsoleState`.
 * `OnCallEvent` picks the case by sub-code and checks whether the frame is about the operator's
 * own number. Batch and release answers go to two helpers, which settle a single call themselves
 * and pass conference and group cases to the hooks. Command states still waiting for an answer
 * become `kCommandDone` here, with journal entries written on the way.
 */
#include "dispatch/console/console_call_events.h"

#include <algorithm>

#include "common/cp1251.h"
#include "dispatch/console/console_poll.h"

namespace dispatch::console {

namespace {

void callEventBatch(ConsoleState& s, const CallReply& r, const CallEventHooks& hooks) {
  const auto& p = r.bytes;
  // Has to run before `callId` is overwritten: a new id empties the status, so the comparison
  // below treats the call as fresh and journals it.
  if (int(p[2]) != s.callId) {
    s.callPanel.status.clear();  // the conference's caption clears with its batch
    s.confStatus.clear();
  }
  s.callId = p[2];
  const std::uint8_t kind = p[4];
  if (p[6] == 1 && (kind == kCallKindSingle || kind == kCallKindNotice || kind == kCallKindVoice)) {
    if (!s.confOrGroupRunning() && s.extCallState == kExtIdle && s.callNodeIndex > 0 && s.callNodeIndex < s.tree.count()) {
      phone_number_t called{};
      engine::ds_number_to_bcd(" " + SubscriberNumberText(s, s.callNodeIndex), called);
      phone_number_t accepted{};
      std::copy_n(p.begin() + 7, 6, accepted.begin());
      const bool same = engine::ds_number_equal(called, accepted) == 0;
      const char* status = same ? "соединение..." : "ошибка обработки команды";
      // The status text doubles as a once-only mark: a repeated frame of the same call finds it
      // already set and adds no second journal entry.
      if (s.callPanel.status != status) {
        s.callPanel.status = status;
        if (same) {
          s.journal.AddJournalEvent(s.callPanel.number, 10);
        } else {
          const std::uint8_t info[4] = {1, 0, 0, 0};
          s.journal.AddJournalEvent(s.callPanel.number, 6, info);
        }
      }
    }
    s.dialState = kCommandDone;
    s.callActive = 1;
    return;
  }
  if (hooks.batchAccepted) hooks.batchAccepted(r);
}

void callEventEnded(ConsoleState& s, const CallEventHooks& hooks) {
  // A conference or group call that is still ending counts as one here, so its end goes to the
  // hook and leaves the single-call panel alone.
  if (!s.confOrGroupRunning() && s.confState != kProgressEnding && s.groupState != kProgressEnding) {
    s.callNodeIndex = -1;
    s.callActive = 0;
    if (s.callPanel.status != "соединение завершено") {
      const bool out = s.callPanel.type.find("Исходящий вызов") != std::string::npos;
      const bool in = s.callPanel.type.find("Входящий вызов") != std::string::npos;
      // The last byte is the direction read from the panel's caption: 1 outgoing, 2 incoming, 0
      // neither. "Исходящий вызов.Оповещение: " gives 1 too, since a substring is searched for.
      const std::uint8_t info[4] = {0, 0, 0, std::uint8_t(out ? 1 : in ? 2 : 0)};
      s.journal.AddJournalEvent(s.callPanel.number, 20, info);
    }
    s.callPanel.status = "соединение завершено";
    s.callPanel.stopPicture = 14;
    s.callPanel.visible = false;
  } else if (hooks.conferenceEnded) {
    hooks.conferenceEnded();
  }
  s.releaseState = kCommandDone;
}

}  // namespace

void OnCallEvent(ConsoleState& s, const phone_number_t& about, const CallReply& r, const CallEventHooks& hooks) {
  const auto& p = r.bytes;
  const bool aboutOperator = engine::ds_number_equal(about, s.ini.operatorNumber) == 0;
  switch (r.subCode) {
    case CALL_OP_MULTI:
      if (aboutOperator) callEventBatch(s, r, hooks);
      break;
    case CALL_OP_RELEASE:
      if (aboutOperator) callEventEnded(s, hooks);
      break;
    // Byte 4 tells two answers apart: 0 is a call put on hold, anything else a pick-up. A pick-up
    // counts when its six number bytes, 5 to 10, equal `holdNumber`; otherwise `holdState` stays
    // as it was.
    case CALL_OP_HOLD: {
      if (!aboutOperator || r.result != 0) break;
      if (p[4] == 0) {
        s.holdState = kCommandDone;
        s.extCallState = kExtIdle;
        s.callPanel.visible = false;
      } else if (std::equal(p.begin() + 5, p.begin() + 11, s.holdNumber.begin())) {
        s.callId = p[2];
        s.callActive = 1;
        s.holdState = kCommandDone;
      }
      break;
    }
    case CALL_OP_TRANSFER:
      if (!aboutOperator || r.result != 0) break;
      // The party went to the waiting call the transfer named (lblSPhoneCalls).
      s.journal.AddJournalEvent(s.callPanel.number, 19, nullptr,
                                common::cp1251ToUtf8(s.heldCallCaption.empty() ? s.callPanel.number : s.heldCallCaption));
      s.callPanel.visible = false;
      s.callNodeIndex = -1;
      s.callActive = 0;
      s.transferState = kCommandDone;
      break;
    case CALL_OP_DIGITS:
      // This answer is about the outside number, so the operator test is reversed here.
      if (!aboutOperator && r.result == 0 && s.digitsSending == 0) s.extCallState = kExtDigitsAccepted;
      break;
    case CALL_OP_DIAL:
      if (aboutOperator && hooks.memberMicrophone) hooks.memberMicrophone(r);
      break;
    case CALL_OP_FORWARD:
      if (aboutOperator && r.result == 0 && hooks.forwardingState) hooks.forwardingState(r);
      break;
    default:
      break;
  }
}

}  // namespace dispatch::console
