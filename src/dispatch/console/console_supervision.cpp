/*
 * Watches the operator's commands from a timer: a command still marked as sent is repeated about
 * once a second, and after ten repeats its state goes idle, the call panel shows the failure and
 * giveUp is called. Tick drives all of it and counts a step as 10 ms. The states and retry counts
 * are shared through ConsoleState, while the tick counters are kept here. The same tick also dials
 * outside numbers through a gateway line and asks about unanswered incoming calls.
 */
#include "dispatch/console/console_supervision.h"

#include "dispatch/console/console_poll.h"

namespace dispatch::console {

namespace {
constexpr const char* kSupervisionFailed = "ошибка обработки команды !";
}

// Returns 0 to wait, 1 to repeat and 2 to give up. It fires on each 101st call, so ten repeats and
// the giving up take 11 * 101 = 1111 ticks. retries stays at 10 afterwards: whoever starts the
// next command must zero it, or that command fails at its first expiry without a repeat.
int CommandSupervision::watch(std::uint32_t& ticks, std::uint8_t& retries) {
  if (ticks < 100) {
    ++ticks;
    return 0;
  }
  ticks = 0;
  if (retries < 10) {
    ++retries;
    return 1;
  }
  return 2;
}

void CommandSupervision::multiCall(ConsoleState& s, std::uint8_t kind, int count, int first, std::uint8_t mode,
                                   const phone_number_t& single) {
  for (const auto& p : MultiCallPayloads(s, kind, count, first, mode, single))
    if (send) send(s.ini.operatorNumber, DSC_CALL, p);
}

// subCode names the failed check: 1 dial, 2 batch, 3 release, 4 transfer, 5 hold, 6 external call.
// Callers put their state to idle first.
void CommandSupervision::failCall(ConsoleState& s, int subCode) {
  s.callPanel.status = kSupervisionFailed;
  // The state is idle before the box opens: ticks inside it find nothing to repeat.
  if (giveUp) giveUp(subCode);
}

void CommandSupervision::failEnded(ConsoleState& s, int subCode) {
  s.callPanel.stopPicture = 14;  // the call shows as ended, without its hold and transfer buttons
  s.callPanel.commandsVisible = false;
  failCall(s, subCode);
}

void CommandSupervision::failExternal(ConsoleState& s) {
  s.extCallState = kExtIdle;
  if (s.hooks.restoreCursor) s.hooks.restoreCursor();
  failCall(s, 6);
}

void CommandSupervision::batchStep(ConsoleState& s, std::uint8_t& state, std::uint8_t& retries, std::uint32_t& ticks,
                                   std::uint8_t kind, int count, int next, std::uint8_t last) {
  if (state == kBatchDue) {
    ticks = 0;
    multiCall(s, kind, count & 0xFF, next, last, {});
    state = kBatchSent;
  } else if (state == kBatchSent) {
    const int w = watch(ticks, retries);
    if (w == 1) multiCall(s, kind, count & 0xFF, next, last, {});
    if (w == 2) {
      state = 0;
      failCall(s, 2);
    }
  } else {
    ticks = 0;
  }
}

void CommandSupervision::startDigits(ConsoleState& s, int node) {
  m_digits.clear();
  m_digitNext = 0;
  m_digitPause = 0;
  if (node < 0 || node >= s.tree.count() || s.tree.at(node).kind() != kNodeExternal) return;
  engine::ds_number_to_bcd(" " + SubscriberNumberText(s, node), m_digitLine);
  const std::string& text = s.tree.at(node).text;
  const std::size_t hash = text.find('#');
  m_digits = BuildDialDigits(hash == std::string::npos ? std::string() : text.substr(hash + 1));
  // Must be set before digitStep, which does nothing at 0; the first frame goes out at once.
  s.digitsSending = 1;
  digitStep(s);
}

void CommandSupervision::digitStep(ConsoleState& s) {
  if (!s.digitsSending) return;
  // A wait of 30 ms gives a pause of 3: two ticks return here and the third sends the next frame.
  // digitsSending drops only after the last frame's pause has run out too.
  if (m_digitPause > 0 && --m_digitPause > 0) return;  // the next digits when the pause is over
  if (m_digitNext >= m_digits.size()) {
    s.digitsSending = 0;
    return;
  }
  const DigitStep& d = m_digits[m_digitNext++];
  if (send) send(m_digitLine, DSC_CALL, d.payload);
  m_digitPause = std::uint32_t(d.waitMs / 10);  // after the last frame: done on the next tick
}

void CommandSupervision::externalStep(ConsoleState& s) {
  switch (s.extCallState) {
    case kExtCallingLine: {
      const int w = watch(m_ext, s.extCallRetries);
      if (w == 1 && s.extCallState == kExtCallingLine) multiCall(s, kCallKindSingle, 1, s.extLineNodeIndex, 1, {});
      if (w == 2) failExternal(s);
      break;
    }
    case kExtLineConnected:
      m_ext = 0;
      s.extCallState = kExtDigitsPause;
      break;
    case kExtDigitsPause:
      if (++m_ext >= 45) {
        m_ext = 0;
        startDigits(s, s.extLineNodeIndex);
        s.extCallRetries = 0;
        s.extCallState = kExtDigitsSent;
      }
      break;
    case kExtDigitsSent: {
      if (s.digitsSending) break;  // the watchdog counts from the last digits on
      // Digits are not repeated: a result of 1 just lets time pass until the giving up.
      if (watch(m_ext, s.extCallRetries) == 2) failExternal(s);
      break;
    }
    case kExtIdle:
      m_ext = 0;
      break;
    default:
      break;
  }
}

void CommandSupervision::callCheckStep(ConsoleState& s) {
  if (s.incomingCalls.empty()) {
    m_checkTicks = m_checkSends = 0;
    m_checkSeen = 0;
    return;
  }
  if (s.incomingCalls.size() != m_checkSeen) {
    m_checkTicks = m_checkSends = 0;
    m_checkSeen = s.incomingCalls.size();
  }
  if (m_checkTicks <= 20) {
    ++m_checkTicks;
    return;
  }
  m_checkTicks = 0;
  // The oldest call is asked about twice, 22 ticks apart. The third expiry drops it and asks about
  // the next one at once; the changed queue length then restarts the count on the following tick.
  if (m_checkSends < 2) {
    ++m_checkSends;
  } else {
    m_checkSends = 0;
    s.incomingCalls.pop_front();
  }
  if (s.incomingCalls.empty()) return;
  EventMessage m;
  m.kind = kEventAboutIncomingCall;
  m.number = s.incomingCalls.front().number;
  m.callId = s.incomingCalls.front().callId;
  ConsolePayload p = BuildEventMessage(m);
  p[7] = 17;  // always the call id form
  if (send) send(s.ini.operatorNumber, DSC_EVENT, p);
}

void CommandSupervision::Tick(ConsoleState& s) {
  // Runs before externalStep, so the first pause set by startDigits starts counting on the next
  // tick.
  digitStep(s);
  // Dial check.
  if (s.dialState == kCommandSent) {
    const int w = watch(m_dial, s.dialRetries);
    if (w == 1) multiCall(s, kCallKindSingle, 1, 0, 1, s.lastDialNumber);
    if (w == 2) {
      s.dialState = kCommandIdle;
      s.callType = 0;
      failEnded(s, 1);
    }
  } else {
    m_dial = 0;
  }
  batchStep(s, s.confBatchState, s.confBatchRetries, m_conf, kCallKindConference, s.confBatchCount, s.confNextIndex,
            s.confBatchLast);
  // Release check.
  if (s.releaseState == kCommandSent) {
    const int w = watch(m_release, s.releaseRetries);
    if (w == 1 && send) send(s.ini.operatorNumber, DSC_CALL, BuildRelease());
    if (w == 2) {
      s.releaseState = kCommandIdle;
      failEnded(s, 3);
    }
  } else {
    m_release = 0;
  }
  // Transfer check.
  if (s.transferState == kCommandSent) {
    const int w = watch(m_transfer, s.transferRetries);
    // The repeat is built from the current state, so callId, holdNumber and transferNumber must
    // not change while the transfer is pending.
    if (w == 1 && send) send(s.ini.operatorNumber, DSC_CALL, BuildTransfer(s.callId, s.holdNumber, s.transferNumber));
    if (w == 2) {
      s.transferState = kCommandIdle;
      // failCall and not failEnded: the panel keeps its stop picture and command buttons, as the
      // call itself is not shown as ended.
      failCall(s, 4);
    }
  } else {
    m_transfer = 0;
  }
  // Hold check.
  if (s.holdState == kCommandSent) {
    const int w = watch(m_hold, s.holdRetries);
    if (w == 1 && send) send(s.ini.operatorNumber, DSC_CALL, BuildHold(s.holdWithNumber != 0, s.holdNumber));
    if (w == 2) {
      s.holdState = kCommandIdle;
      s.extCallState = kExtIdle;
      // A hold sent with holdWithNumber 1 is reported under the dial's code.
      failCall(s, s.holdWithNumber == 1 ? 1 : 5);
    }
  } else {
    m_hold = 0;
  }
  externalStep(s);
  callCheckStep(s);
  batchStep(s, s.groupBatchState, s.groupBatchRetries, m_group, kCallKindGroup, s.groupBatchCount, s.groupNextIndex,
            s.groupBatchLast);
}

}  // namespace dispatch::console
