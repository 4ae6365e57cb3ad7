/*
 * Drives the console's exchange with the gateway from a periodic tick. Timer1Timer polls
 * subscribers, asks for the operator's state, steps the supervision and hands at most one received
 * frame to Dispatch, which updates the shared state `s` and then calls the hooks. restTicks and
 * skipTicks let the caller leave out ticks with nothing to do, so they must agree with the
 * counters in Timer1Timer. While a tick runs, `m_busy` blocks nesting and holds message boxes back
 * until the tick is over. Timer2Timer separately closes the call and telephone panels after their
 * time.
 */
#include "dispatch/console/console_engine.h"

#include <algorithm>

#include "dispatch/console/console_event_reports.h"
#include "dispatch/console/console_poll.h"
#include "dispatch/engine/ds_console_frame.h"

namespace dispatch::console {

namespace {

// A tick stands for 10 ms: 250 becomes 25 ticks. Anything below 10, zero and negatives included,
// becomes 1, so a period is never 0 and countAfter can divide by it.
std::uint32_t engineTicks(std::int32_t ms) { return ms >= 10 ? std::uint32_t(ms / 10) : 1; }

// Ticks until a count that fires at `++count >= period` (and starts again at 0) fires: 1 is the next tick.
std::uint32_t ticksUntil(std::uint32_t count, std::uint32_t period) { return count + 1 >= period ? 1 : period - count; }

// Such a count after n ticks whose firing has nothing to do.
std::uint32_t countAfter(std::uint32_t count, std::uint32_t n, std::uint32_t period) {
  if (n == 0) return count;
  // Matters for a count past its period: 15 with period 10 fires on the first tick and stands at 2
  // after three, where the plain remainder would say 8.
  if (count + 1 >= period) return (n - 1) % period;  // fires on the first of them
  return (count + n) % period;
}

// Shared by the tick, the rest calculation and the skipping, which have to use the same period.
constexpr std::uint32_t kHoldQueueStepTicks = 5;
// Not ready (no gate, gateway or operator number): the ticks do nothing; the timer looks again ten ticks on.
constexpr std::uint32_t kRestNotReady = 10;

}  // namespace

// The callbacks capture `this`, so the engine has to stay at its address while they are in use.
// `send` and `consoleError` are looked up when called and may be set after construction. Giving up
// goes through raise because the supervision is stepped inside a tick.
ConsoleEngine::ConsoleEngine() {
  supervision.send = [this](const phone_number_t& n, std::uint8_t type, const ConsolePayload& p) {
    if (send) send(n, type, p);
  };
  supervision.giveUp = [this](int sub) {
    raise([this, sub] {
      if (consoleError) consoleError(9, sub);
    });
  };
}

void ConsoleEngine::sendFrames(const std::vector<ConsoleFrameOut>& frames) {
  for (const auto& f : frames)
    if (send) send(f.number, f.type, f.payload);
}

// The frames are sent here and are still in the returned result, so a caller must not send them
// again. The `console::` prefix picks the free function; without it the call would resolve to this
// method.
CallStart ConsoleEngine::StartCall(int node, const CallControls& c) {
  CallStart r = console::StartCall(s, node, c);
  sendFrames(r.frames);
  return r;
}

// A missing `hasGate` callback counts as a gate being there; gateway and operator number are
// needed in any case.
bool ConsoleEngine::ready() const {
  return (!hasGate || hasGate()) && s.ini.hasGateway() && s.ini.operatorNumberSet != 0;
}

// Inside a tick the box is queued and shown by runRaised in order; outside it runs at once, before
// raise returns.
void ConsoleEngine::raise(std::function<void()> box) {
  if (m_busy) m_raised.push_back(std::move(box));
  else if (box) box();
}

void ConsoleEngine::runRaised() {
  // The list is emptied before the first box runs. A box may let the timer tick again, and that
  // tick's own runRaised must neither repeat these boxes nor change the vector being walked.
  auto boxes = std::move(m_raised);
  m_raised.clear();
  for (auto& b : boxes)
    if (b) b();
}

void ConsoleEngine::SendStatusRequest(const phone_number_t& number, std::uint8_t code) {
  if (send) send(number, DSC_STATUS, BuildStatusRequest(code));
}

// The frames go to the operator's own number, not to the members. Returns how many were built; 0
// with error 1 raised when there is no operator number.
int ConsoleEngine::SendMultiCall(std::uint8_t kind, int count, int firstNode, std::uint8_t lastFlagMode,
                                 const phone_number_t& single) {
  if (!s.ini.operatorNumberSet) {
    raise([this] {
      if (consoleError) consoleError(1, 0);
    });
    return 0;
  }
  // Full node indexes: a tree of any size can be called.
  const auto frames = MultiCallPayloads(s, kind, count, firstNode, lastFlagMode, single);
  for (const auto& f : frames)
    if (send) send(s.ini.operatorNumber, DSC_CALL, f);
  return int(frames.size());
}

// Sends the digits behind the first '#' of an external line's text to that line: a text ending in
// "#0123" yields "0123", and one without '#' an empty string. Other node kinds and indexes outside
// the tree are ignored.
void ConsoleEngine::SendDialDigits(int node) {
  if (node < 0 || node >= s.tree.count() || s.tree.at(node).kind() != kNodeExternal) return;
  phone_number_t line{};
  engine::ds_number_to_bcd(" " + SubscriberNumberText(s, node), line);
  const std::string& text = s.tree.at(node).text;
  const std::size_t hash = text.find('#');
  // Stays 1 through the waits between the digits, so code running meanwhile can tell that dialling
  // is under way.
  s.digitsSending = 1;
  for (const DigitStep& step : BuildDialDigits(hash == std::string::npos ? std::string() : text.substr(hash + 1))) {
    if (send) send(line, DSC_CALL, step.payload);
    if (step.waitMs && wait) wait(step.waitMs);
  }
  s.digitsSending = 0;
}

void ConsoleEngine::pollHidden() {
  auto sender = [this](const std::string& text, std::uint8_t code) {
    phone_number_t n{};
    engine::ds_number_to_bcd(" " + text, n);
    SendStatusRequest(n, code);
  };
  PollRange& h = s.hidden;
  const PollRange& v = s.visible;
  // A cursor inside the visible range jumps behind it, as those items have their own poll. With
  // visible items 10 to 29 a cursor of 12 moves to 30, or back to the start of the hidden range if
  // the tree ends there.
  if (v.contains(h.cursor)) {
    const int vend = v.first + v.count;
    h.cursor = vend >= s.tree.count() ? h.first : vend;
  }
  PollSubscribers(s, h, sender);
}

void ConsoleEngine::oneSecond() {
  const std::uint32_t limit = std::uint32_t(std::max(0, s.opt().poll(kPollOperatorTimeoutSec)));
  // With a limit of 3 three calls count up and the fourth reports. The age then stays at the
  // limit, so operatorUnreachable is called again each second until something lowers the age.
  if (s.statusBarMessageAge < limit) {
    ++s.statusBarMessageAge;
    return;
  }
  if (operatorUnreachable) operatorUnreachable();
  // The journal entry and the state change are made once per loss, since the message is 0
  // afterwards.
  if (s.statusBarMessage != 0) {
    s.journal.AddJournalEvent("0", 24);
    s.statusBarMessage = 0;
    if (operatorStateChanged) operatorStateChanged();
  }
}

void ConsoleEngine::Timer1Timer() {
  if (m_busy || !ready()) return;  // a box opened by a step never lets the body nest
  m_busy = true;
  ++m_ticksCounted;
  const auto& o = s.opt();
  auto sender = [this](const std::string& text, std::uint8_t code) {
    phone_number_t n{};
    engine::ds_number_to_bcd(" " + text, n);
    SendStatusRequest(n, code);
  };
  const bool conf = s.confState >= kProgressRequested && s.confState <= kProgressEnded;
  const bool group = s.groupState >= kProgressRequested && s.groupState <= kProgressEnded;
  // The poll states must match the tree item for item. If they do not, as with a tree of another
  // size, polling pauses while the counters run on.
  const bool polling = s.pollStates.size() == std::size_t(s.tree.count()) && s.tree.count() > 0;

  // Hidden range (the whole tree while a conference is collected).
  if (++m_hiddenTicks >= engineTicks(o.poll(kPollHiddenMs))) {
    if (group) {
      m_hiddenTicks = 0;
    } else if (conf) {
      m_hiddenTicks = 0;
      // A temporary range over the whole tree takes up the hidden cursor and gives it back, so the
      // next round goes on where this one stopped.
      PollRange all{0, s.tree.count(), s.hidden.cursor};
      if (polling) PollSubscribers(s, all, sender);
      s.hidden.cursor = all.cursor;
    } else {
      m_hiddenTicks = 0;
      if (polling) pollHidden();
    }
  }
  // Visible and extra ranges.
  if (!conf && !group) {
    // The extra range is polled k ticks ahead of the visible one, so that their requests do not
    // fall together: 200 ms gives period 20 and k 4, hence ticks 16 and 20; 40 ms gives ticks 2
    // and 4. Below 20 ms k is 0 and both share a tick. During a conference or group call this
    // counter stands still.
    const std::int32_t ms = o.poll(kPollVisibleMs);
    const std::uint32_t period = engineTicks(ms);
    const std::uint32_t k = ms < 50 ? std::uint32_t(ms / 20) : 4;
    ++m_visibleTicks;
    if (polling && period > k && m_visibleTicks == period - k) PollSubscribers(s, s.extra, sender);
    if (m_visibleTicks >= period) {
      m_visibleTicks = 0;
      if (polling) PollSubscribers(s, s.visible, sender);
    }
  }
  // Members of a running conference or group call.
  if (++m_confTicks >= engineTicks(o.poll(kPollConfMs))) {
    m_confTicks = 0;
    // The count starts over even when there are no members to ask, so the rhythm does not depend
    // on the call's state.
    if (polling && ((conf && s.confFirstIndex) || (group && s.groupFirstIndex))) PollSubscribers(s, s.members, sender);
  }
  if (conferenceTick) conferenceTick();
  // The operator's telephone and the numbers shown in the panels.
  if (++m_operatorTicks >= engineTicks(o.poll(kPollOperatorMs))) {
    m_operatorTicks = 0;
    SendStatusRequest(s.ini.operatorNumber, s.ownPollCode ? kStatusOperatorInCall : kStatusOperator);
    if (phonePanelVisible) SendStatusRequest(phoneStatusNumber, kStatusMember);
    if (confPanelVisible && (s.confState == kProgressAssembled || s.confState == kProgressEnded)) SendStatusRequest(confUserNumber, kStatusMember);
    if (groupPanelVisible && (s.groupState == kProgressAssembled || s.groupState == kProgressEnded)) SendStatusRequest(groupUserNumber, kStatusMember);
  }
  if (++m_secondTicks >= 100) {
    m_secondTicks = 0;
    oneSecond();
  }
  if (++m_holdQueueTicks >= kHoldQueueStepTicks) {
    m_holdQueueTicks = 0;
    if (holdQueueStep) holdQueueStep();
  }
  supervision.Tick(s);
  if (supervisionSteps) supervisionSteps();
  // One frame from the gateway; frames of any other sender are dropped.
  std::vector<std::uint8_t> frame;
  std::array<std::uint8_t, 4> from{};
  if (takeFrame && takeFrame(frame, from)) {
    // The size is tested before bytes 0 and 2 are read. A frame failing any of these tests is only
    // counted as dropped.
    if (from == s.ini.gatewayAddress && frame.size() >= 3 && frame[0] == 0x28 && (frame[2] & 0x0F) == 0)
      Dispatch(frame);
    else
      ++m_dropped;
  }
  // Released before the boxes run, so ticks go on while a box is open and a box raised from
  // another one appears at once.
  m_busy = false;
  runRaised();
}

// The number of ticks until one has work, 1 being the next. Without a `framePending` callback a
// waiting frame could go unnoticed, so no tick may be left out.
std::uint32_t ConsoleEngine::restTicks() const {
  if (m_busy) return 1;
  if (!ready()) return kRestNotReady;
  if (!framePending || framePending()) return 1;
  return restTicksBeforeFrames();
}

// Takes the nearest firing among the counters of Timer1Timer. A new periodic step there needs its
// term here and its count in skipTicks, or it would be slept through.
std::uint32_t ConsoleEngine::restTicksBeforeFrames() const {
  if (supervisionSteps) return 1;
  // The supervision watches the commands the exchange check names, and repeats its question about the oldest
  // unanswered incoming call.
  if (s.confState != kProgressNone || s.groupState != kProgressNone || s.gatewayExchangeRunning() ||
      s.incomingPending != 0 || !s.incomingCalls.empty())
    return 1;
  const auto& o = s.opt();
  std::uint32_t rest = ticksUntil(m_secondTicks, 100);
  rest = std::min(rest, ticksUntil(m_hiddenTicks, engineTicks(o.poll(kPollHiddenMs))));
  const std::int32_t ms = o.poll(kPollVisibleMs);
  const std::uint32_t period = engineTicks(ms);
  const std::uint32_t k = ms < 50 ? std::uint32_t(ms / 20) : 4;
  rest = std::min(rest, ticksUntil(m_visibleTicks, period));
  // The extra poll comes before the visible one: with period 20, k 4 and a count of 10 it is 6
  // ticks away. Once it has passed, the visible term alone holds.
  if (period > k && m_visibleTicks < period - k) rest = std::min(rest, period - k - m_visibleTicks);
  rest = std::min(rest, ticksUntil(m_operatorTicks, engineTicks(o.poll(kPollOperatorMs))));
  if (holdQueueStep && !(holdQueueQuiet && holdQueueQuiet()))
    rest = std::min(rest, ticksUntil(m_holdQueueTicks, kHoldQueueStepTicks));
  // Never below 1, as skipTicks subtracts 1 from this unsigned value.
  return std::max<std::uint32_t>(rest, 1);
}

void ConsoleEngine::skipTicks(std::uint32_t n) {
  if (m_busy || !ready() || !framePending) return;  // such ticks count nothing
  // Stops one short of the next tick with work, which Timer1Timer must run itself: with 7 ticks to
  // go, a request for 10 counts 6.
  n = std::min(n, restTicksBeforeFrames() - 1);
  if (n == 0) return;
  m_ticksCounted += n;
  // The counts that fire within them have nothing to do then (no conference or group call, no hold queue).
  m_hiddenTicks += n;
  m_visibleTicks += n;
  m_operatorTicks += n;
  m_secondTicks += n;
  // The cap does not cover the conference count, nor the hold queue's while that is quiet, so
  // these two may pass their period and have to wrap; the four above cannot reach theirs.
  m_confTicks = countAfter(m_confTicks, n, engineTicks(s.opt().poll(kPollConfMs)));
  m_holdQueueTicks = countAfter(m_holdQueueTicks, n, kHoldQueueStepTicks);
}

void ConsoleEngine::Timer2Timer() {
  if (callPanelVisible && callPanelEnded) {
    // The limit is twice the seconds of the option, and the test comes before the increment: a
    // setting of 3 counts six ticks and closes on the seventh.
    if (m_callPanelTicks >= 2u * s.opt().bytes[ConsoleOptions::kCallPanelCloseSec]) {
      m_callPanelTicks = 0;
      callPanelVisible = false;
      if (hideCallPanel) hideCallPanel();
    } else {
      ++m_callPanelTicks;
    }
  } else {
    m_callPanelTicks = 0;
  }
  // Hiding or fixing the panel resets the count, so a panel released again gets its full time.
  if (phonePanelVisible && !phonePanelFixed) {
    if (m_phonePanelTicks >= 2u * s.opt().bytes[ConsoleOptions::kPhonePanelCloseSec]) {
      m_phonePanelTicks = 0;
      phonePanelVisible = false;
      if (hidePhonePanel) hidePhonePanel();
    } else {
      ++m_phonePanelTicks;
    }
  } else {
    m_phonePanelTicks = 0;
  }
}

// Each message is parsed and checked first, then applied to `s`, then passed to the hooks, which
// therefore see the updated state. Whatever fails a check adds to `m_dropped` and changes nothing.
void ConsoleEngine::Dispatch(std::span<const std::uint8_t> bytes) {
  const auto f = engine::parseDsConsoleFrame(bytes);
  if (!f) {
    ++m_dropped;
    return;
  }
  // The comparison returns 0 for equal numbers.
  const bool aboutOperator = engine::ds_number_equal(f->number, s.ini.operatorNumber) == 0;
  switch (f->type) {
    case DSC_STATUS: {
      const auto r = ParseStatusReport(f->payload, aboutOperator);
      if (!r) {
        ++m_dropped;
        return;
      }
      PhonePanel panel;
      // Serves as "nothing to show": the panel hook is called only if OnStatusReport has put a
      // picture in.
      panel.picture = -1;
      OnStatusReport(s, f->number, *r, &panel);
      if (groupStatusReport) groupStatusReport(f->number, *r);
      if (memberStatusReport) memberStatusReport(f->number, *r);
      if (panel.picture >= 0 && phonePanelVisible && phonePanelChanged) phonePanelChanged(panel);
      if (aboutOperator && (r->F & 0x02)) {
        // Kept to compare afterwards, so the hook hears of changes and not of every report.
        const std::uint8_t was = s.statusBarMessage;
        OnOperatorReport(s, *r, send, operatorReportHooks);
        if (was != s.statusBarMessage && operatorStateChanged) operatorStateChanged();
      }
      break;
    }
    case DSC_CALL: {
      const auto r = ParseCallReply(f->payload);
      if (!r || !AcceptCallEvent(aboutOperator, *r)) {
        ++m_dropped;
        return;
      }
      OnCallEvent(s, f->number, *r, callEventHooks);
      if (onCallEvent) onCallEvent(f->number, *r);
      break;
    }
    case DSC_QUEUE: {
      if (f->payload.empty()) {
        ++m_dropped;
        return;
      }
      // Low half 8 marks a member's hold notice, which is accepted from any number; other values
      // are read as a hold queue report.
      if ((f->payload[0] & 0x0F) == 8) {
        const auto n = ParseMemberHoldNotice(f->payload);
        if (!n) return void(++m_dropped);
        if (onMemberHoldNotice) onMemberHoldNotice(f->number, *n);
      } else {
        const auto q = ParseHoldQueueReport(f->payload);
        if (!q || !aboutOperator) return void(++m_dropped);  // the hold queue is the operator's
        if (onHoldQueueReport) onHoldQueueReport(*q);
      }
      break;
    }
    case DSC_EVENT: {
      const auto r = ParseEventReport(f->payload);
      if (!r) return void(++m_dropped);
      OnEventReport(s, *r, send, memberEventReport);
      if (onEventReport) onEventReport(*r);
      break;
    }
    default:
      ++m_dropped;  // no such message type
      break;
  }
}

// For the operator's number six operations pass, with flags below 2. From any other number only a
// digits reply counts, and only with no conference and an external call in one of its two digit
// states; a digits reply from the operator's own number is refused.
bool ConsoleEngine::AcceptCallEvent(bool aboutOperator, const CallReply& r) const {
  if (aboutOperator) {
    if (r.flags >= 2) return false;
    switch (r.subCode) {
      case CALL_OP_DIAL: case CALL_OP_MULTI: case CALL_OP_RELEASE: case CALL_OP_HOLD: case CALL_OP_TRANSFER:
      case CALL_OP_FORWARD:
        return true;
      default:
        return false;
    }
  }
  return r.subCode == CALL_OP_DIGITS && s.confState == kProgressNone && (s.extCallState == kExtDigitsPause || s.extCallState == kExtDigitsSent);
}

}  // namespace dispatch::console
