/*
 * Turns each status report about the operator's telephone into console state: the call panel, the
 * status-bar picture, journal entries and the incoming queue. OnOperatorReport splits on whether
 * the telephone is engaged; an engaged report with a call block goes to the incoming or outgoing
 * handler, and an idle one closes the call and asks how it ended. The previous report's values in
 * the shared ConsoleState decide what counts as a change, so reports must be handled in order of
 * arrival. The handlers set the panel's number before its status, because a status change writes
 * that number to the journal.
 */
#include "dispatch/console/console_operator_report.h"

#include "dispatch/console/console_poll.h"

namespace dispatch::console {

namespace {

constexpr const char* kOperatorConnected = "соединение установлено";

// The status caption changes; its event is written only when it does.
void operatorStatus(ConsoleState& s, const char* text, std::uint8_t event, bool outgoingInfo = false) {
  // Reports repeat while a call lasts, and this test keeps a steady state from filling the
  // journal. An event of 0 would change the caption without an entry.
  if (s.callPanel.status == text) return;
  if (event) {
    const std::uint8_t info[4] = {0, 0, 0, std::uint8_t(outgoingInfo ? 1 : 0)};
    s.journal.AddJournalEvent(s.callPanel.number, event, outgoingInfo ? info : nullptr);
  }
  s.callPanel.status = text;
}

// Asks the operator's telephone about the call in confId, cut to its low 8 bits, so callers store
// the wanted id there first.
void operatorKindZeroQuery(ConsoleState& s, const ConsoleSend& send) {
  EventMessage m;
  m.kind = kEventAboutOperator;
  m.callId = std::uint8_t(s.confId);
  m.number = s.ini.operatorNumber;
  if (send) send(s.ini.operatorNumber, DSC_EVENT, BuildEventMessage(m));
}

bool operatorCommandInFlight(const ConsoleState& s) {
  return s.transferState == kCommandSent || s.holdState == kCommandSent || s.dialState == kCommandSent;
}

void operatorIncoming(ConsoleState& s, const StatusReport& r, const CallBlock& cb) {
  const bool off = r.state & kPhoneOffHook;
  if (!s.confOrGroupRunning()) {
    // 1 marks a call still ringing and 2 one seen connected. If the telephone falls idle while
    // this is still 1, OnOperatorReport puts the number into the incoming queue.
    s.incomingPending = 1;
    s.incomingNumber = cb.other;
    s.callPanel.visible = true;
    if (s.callActive != 2) {
      s.callActive = 1;
      s.callPanel.type = CallTypeCaptionFor(cb.kind, true).text;
      s.callPanel.numberVisible = true;
      int node = -1;
      s.callPanel.number = PartyText(s, cb.other, &node);
      s.callNodeIndex = node;
      s.callPanel.stopPicture = 13;
      const bool connected = cb.phase == kCallPhaseConnected;
      // A command still waiting for its answer keeps the status text as it is. A connected call is
      // held back only by a release already sent, while a ringing one needs releaseState fully
      // idle.
      if (!operatorCommandInFlight(s) && (connected ? s.releaseState != kCommandSent : s.releaseState == kCommandIdle)) {
        if (!connected) {
          operatorStatus(s, "соединение...", 14);
        } else {
          operatorStatus(s, kOperatorConnected, 15);
          s.incomingPending = 2;
        }
      }
    }
  }
  const std::uint8_t a = off ? 9 : 4;
  // The picture number alternates on successive reports until the call connects: on-hook it runs
  // 4, 5, 4, 5, and once ConnectedNow is true it stays at 4. Off-hook the pair is 9 and 10.
  s.statusBarMessage = (s.statusBarMessage == a && !ConnectedNow(cb)) ? std::uint8_t(a + 1) : a;
}

void operatorOutgoing(ConsoleState& s, const StatusReport& r, const CallBlock& cb, const OperatorReportHooks& hooks) {
  const bool off = r.state & kPhoneOffHook;
  if (cb.kind == kCallKindConference && cb.phase > 1) {
    // A conference the console does not show: the pending one resumed, or none.
    if (s.confState == kProgressRequested) s.confState = kProgressAssembled;
    else if (s.confState == kProgressNone && !(hooks.resumeConference && hooks.resumeConference())) s.confFirstIndex = 0;
  }
  if (GroupCallKind(cb.kind) && s.groupState == kProgressRequested) s.groupState = kProgressAssembled;
  // Tested after the steps above, so a conference or group call that has just become assembled
  // goes to the hook with this same report and leaves the ordinary call panel alone.
  if (s.confState == kProgressAssembled || s.groupState == kProgressAssembled) {
    if (hooks.conference) hooks.conference(r);
  } else {
    CallPanel& p = s.callPanel;
    p.visible = true;
    if (s.callActive != 2) {
      s.callActive = 1;
      const CallTypeCaption cap = CallTypeCaptionFor(cb.kind, false);
      p.type = cap.text;
      p.numberVisible = cap.numberVisible;
      if (cb.phase == kCallPhaseConnected) {
        // A held call through a gateway line that comes back.
        const std::string other = engine::ds_bcd_to_number(cb.other);
        for (const HoldQueueRow& row : s.holdQueue) {
          // The row must have flag bit 0 clear and match both call id and number; the line record
          // then gives the subscriber behind the gateway. Setting extCallState here keeps the next
          // block from replacing that subscriber with the gateway's number. The status is assigned
          // directly, so no event is written.
          if ((row.flags & 1) || row.callId != cb.callId || row.entryNumber != cb.other) continue;
          for (const ExtLineRecord& line : s.ext.lines)
            if (line.number == other && line.callId == cb.callId && int(line.nodeIndex) < s.tree.count()) {
              p.number = s.tree.at(int(line.nodeIndex)).text;
              p.status = kOperatorConnected;
              s.extCallState = kExtConnected;
              s.extLineNodeIndex = s.callNodeIndex = int(line.nodeIndex);
            }
        }
      }
      if (s.extCallState == kExtIdle && s.holdState != kCommandSent && s.dialState != kCommandSent) {
        int node = -1;
        p.number = PartyText(s, cb.other, &node);
        s.callNodeIndex = node;
      } else if (s.extCallState) {
        s.callNodeIndex = s.extLineNodeIndex;
      }
      p.stopPicture = 13;
      const bool quiet = !operatorCommandInFlight(s) && s.releaseState != kCommandSent && s.extCallState == kExtIdle;
      if (cb.phase == kCallPhaseConnected) {
        if (quiet) {
          // Ordinary calls log event 11 without extra bytes. The three group kinds log their own
          // event with them: a group call gives event 58 and the bytes 0, 0, 0, 1.
          std::uint8_t event = 11;
          bool info = false;
          if (cb.kind == kCallKindGroup) p.type = "Исходящий вызов.Групповой вызов", event = 58, info = true;
          else if (cb.kind == kCallKindGroupVoice) p.type = "Исходящий вызов.Вызов голосом", event = 59, info = true;
          else if (cb.kind == kCallKindGroupNotice) p.type = "Исходящий вызов.Оповещение", event = 60, info = true;
          operatorStatus(s, kOperatorConnected, event, info);
        } else if (s.extCallState == kExtCallingLine) {
          operatorStatus(s, "соединение с внешним телефоном...", 13);
          s.extCallState = kExtLineConnected;
        } else if (s.extCallState == kExtDigitsAccepted) {
          const std::string line = SubscriberNumberText(s, s.extLineNodeIndex);
          // The call id and tree node are stored in the line record so that, if the call is later
          // held, the hold-queue search above can find its subscriber again.
          for (ExtLineRecord& rec : s.ext.lines)
            if (rec.number == line) {
              rec.callId = cb.callId;
              rec.nodeIndex = std::uint32_t(s.extLineNodeIndex);
            }
          operatorStatus(s, kOperatorConnected, 11);
          s.extCallState = kExtConnected;
          if (s.hooks.restoreCursor) s.hooks.restoreCursor();
        } else if (s.extCallState == kExtAnsweredAfterDigits) {
          operatorStatus(s, kOperatorConnected, 11);
        }
      } else if (quiet && s.releaseState == kCommandIdle) {
        if (cb.phase == kCallPhaseConnecting && cb.kind == kCallKindNotice) operatorStatus(s, "оповещение", 57, true);
        else if (cb.phase == kCallPhaseConnecting) operatorStatus(s, "голосовой вызов", 54);
        else operatorStatus(s, "соединение...", 10);
      } else if (s.extCallState == kExtCallingLine) {
        operatorStatus(s, "соединение со шлюзом...", 12);
      }
    }
  }
  const std::uint8_t a = off ? 7 : 2;
  s.statusBarMessage = (s.statusBarMessage == a && !ConnectedNow(cb)) ? std::uint8_t(a + 1) : a;
}

}  // namespace

CallTypeCaption CallTypeCaptionFor(std::uint8_t kind, bool incoming) {
  switch (kind) {
    case kCallKindConference: return incoming ? CallTypeCaption{"Входящий вызов.Конференция: ", false}
                            : CallTypeCaption{"Исходящий вызов.Конференция", false};
    case kCallKindGroup: return incoming ? CallTypeCaption{"Входящий вызов.Групповой вызов: ", false}
                            : CallTypeCaption{"Исходящий вызов.Групповой вызов", false};
    case kCallKindGroupVoice: return incoming ? CallTypeCaption{"Входящий вызов.Вызов голосом: ", false}
                             : CallTypeCaption{"Исходящий вызов.Вызов голосом", false};
    case kCallKindGroupNotice: return incoming ? CallTypeCaption{"Входящий вызов.Оповещение: ", false}
                            : CallTypeCaption{"Исходящий вызов.Оповещение", false};
    case kCallKindVoice: return incoming ? CallTypeCaption{"Входящий вызов.Вызов голосом: ", true}
                            : CallTypeCaption{"Исходящий вызов.Вызов голосом: ", true};
    case kCallKindNotice: return incoming ? CallTypeCaption{"Входящий вызов.Оповещение: ", true}
                            : CallTypeCaption{"Исходящий вызов.Оповещение: ", true};
    default: return incoming ? CallTypeCaption{"Входящий вызов: ", true} : CallTypeCaption{"Исходящий вызов: ", true};
  }
}

bool ConnectedNow(const CallBlock& cb) {
  return (cb.kind == kCallKindNotice || cb.kind == kCallKindGroupNotice) ? cb.phase == kCallPhaseConnecting : cb.phase == kCallPhaseConnected;
}

void OnOperatorReport(ConsoleState& s, const StatusReport& r, const ConsoleSend& send,
                      const OperatorReportHooks& hooks) {
  s.statusBarMessageAge = 0;
  // A zero message means no picture has been chosen yet. Each path below leaves it nonzero, so
  // event 25 is not repeated unless the message is set back to 0.
  if (s.statusBarMessage == 0) s.journal.AddJournalEvent("0", 25);
  const bool off = r.state & kPhoneOffHook;
  if (r.state & kPhoneEngaged) {
    s.callSerial = r.callSerial;
    // ownPollCode is 1 after the call block has been requested and 2 once one was processed. A
    // block that arrives while it is 0 is not used, and a later report without one sends the
    // request again.
    if (s.ownPollCode == 0 || !r.call) {
      // The next reports carry the call: the operator's telephone is asked with code 127 from now on.
      s.ownPollCode = 1;
      if (send) send(s.ini.operatorNumber, DSC_STATUS, BuildStatusRequest(kStatusOperatorInCall));
      if (s.statusBarMessage == 0) s.statusBarMessage = off ? 6 : 1;
    } else {
      const CallBlock& cb = *r.call;
      s.callPanel.commandsVisible = true;
      // Another call id means the previous call ended with no idle report between. Its id is
      // copied to confId for the query before callId is overwritten below. Clearing the status
      // lets operatorStatus log the new call even when its first text equals the old one.
      if (int(cb.callId) != s.callId) {
        if (s.ownPollCode == 2 && !(s.confState >= kProgressRequested && s.confState <= kProgressEnded)) {
          s.confId = s.callId;
          operatorKindZeroQuery(s, send);
        }
        if (s.confState == kProgressEnding) s.confState = kProgressNone;
        s.callPanel.status.clear();
        s.confStatus.clear();
      }
      s.ownPollCode = 2;
      s.callId = cb.callId;
      if (s.confOrGroupRunning()) s.confId = s.callId;
      if (cb.kind == kCallKindSingle && s.confState != kProgressNone && s.confFirstIndex >= 1 && hooks.conference)
        hooks.conference(r);  // the conference turned into an ordinary call
      if (r.state & kPhoneIncoming) operatorIncoming(s, r, cb);
      else operatorOutgoing(s, r, cb, hooks);
    }
  } else {
    if (s.incomingPending == 1) {
      s.incomingPending = 0;
      s.QueueIncomingCall({s.incomingNumber, std::uint8_t(s.callId)});
      if (s.hooks.syncCallModeButtons) s.hooks.syncCallModeButtons();
    }
    s.confId = s.callId;
    s.confAssembledLogged = s.ownPollCode = s.releaseState = kCommandIdle;
    if (s.dialState != kCommandSent) {
      s.callPanel.stopPicture = 14;
      s.callPanel.commandsVisible = false;
    }
    // A changed serial with id 0 points to a call that began and ended between two reports.
    // Marking it active lets the query below go out.
    if (s.confId == 0 && r.callSerial != s.callSerial) {
      s.callSerial = r.callSerial;
      s.callActive = 1;
    } else if (s.confId < 0) {
      s.callSerial = r.callSerial;
      s.confId = 0;
    }
    if (!s.confOrGroupRunning() && s.callNodeIndex >= 0 && s.callActive) {
      // With stored serial 7, id 3 and reported serial 8, the id belongs to an older call, so the
      // query goes out with id 0.
      if (r.callSerial != s.callSerial) {
        s.callSerial = r.callSerial;
        s.confId = 0;
      }
      // How did the call end? The event report answers.
      operatorKindZeroQuery(s, send);
    }
    if ((s.confState >= kProgressRequested && s.confState <= kProgressAssembled) || s.confState == kProgressEnding || (s.groupState >= kProgressRequested && s.groupState <= kProgressAssembled) ||
        s.groupState == kProgressEnding) {
      if (hooks.conference) hooks.conference(r);
    }
    s.multiKind = 0;
    s.statusBarMessage = off ? 6 : 1;
  }
  if ((r.F & 0x40) && r.forwardState == kForwardingOnAtGateway && hooks.forwarding) hooks.forwarding(r);
}

}  // namespace dispatch::console
