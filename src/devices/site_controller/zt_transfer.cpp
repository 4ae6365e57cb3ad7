// The configuration transfer machine.
#include "devices/site_controller/zt_transfer.h"

#include <algorithm>

namespace devices::zt {

void ZtTransferMachine::start(ZtTransferMode mode, const ZtConfigImage& edited, std::uint32_t intervalMs,
                              std::uint32_t time2, std::uint32_t timerStateMs) {
  // An interval of 0 becomes 1, since both tick counts below divide by it.
  const std::uint32_t interval = std::max<std::uint32_t>(intervalMs, 1);
  m_mode = mode;
  m_edited = edited;
  m_state = kTrSendAnalog;
  m_index = 0;
  m_gauge = 0;
  m_elapsed = m_sinceSend = 0;
  m_resend = 3000 / interval;
  // The product is formed in 64 bits, so it cannot wrap before the division. A time2 of 30 with
  // timerStateMs 1000 and a 200 ms interval gives 150 ticks, beside 15 for the resend.
  m_timeout = std::uint32_t(std::uint64_t(time2) * timerStateMs / interval);
  m_sends = m_surplus = m_surplusAge = 0;
  m_dropped = 0;
  m_appliedId.reset();
  m_running = mode != ZtTransferMode::Idle;
}

// Send and wait states give the same request, so a resend repeats the record at m_index; the
// states not handled here give an empty frame.
Frame ZtTransferMachine::currentRequest() const {
  const bool write = m_mode == ZtTransferMode::Write;
  switch (m_state) {
    case kTrSendAnalog:
    case kTrWaitAnalog:
      return write ? writeAnalogRequest(m_index, m_edited.analog[m_index]) : readAnalogRequest(m_index);
    case kTrSendDiscrete:
    case kTrWaitDiscrete:
      return write ? writeDiscreteRequest(m_index, m_edited.discrete[m_index]) : readDiscreteRequest(m_index);
    case kTrWaitApply: return applyRequest();
    default: return {};
  }
}

ZtTransferStep ZtTransferMachine::sendCurrent(std::uint8_t waitState) {
  ZtTransferStep s;
  // The state has to change before currentRequest() runs, because the apply request exists only
  // under kTrWaitApply.
  m_state = waitState;
  s.send.push_back(currentRequest());
  m_elapsed = m_sinceSend = 0;
  m_sends = 1;
  return s;
}

ZtTransferStep ZtTransferMachine::waitTick() {
  ZtTransferStep s;
  // m_elapsed runs on through resends and is cleared only by sendCurrent() and start(), so the
  // time-out covers a record with its repeats. With m_timeout 150 it strikes on the 151st waiting
  // tick.
  if (++m_elapsed > m_timeout) {
    m_running = false;
    m_state = kTrSendAnalog;
    m_mode = ZtTransferMode::Idle;
    s.event = ZtTransferEvent::TimedOut;
    return s;
  }
  if (++m_sinceSend > m_resend) {
    m_sinceSend = 0;
    ++m_sends;
    s.send.push_back(currentRequest());
  }
  return s;
}

ZtTransferStep ZtTransferMachine::tick() {
  ZtTransferStep s;
  if (!m_running) return s;
  // Acknowledgements of earlier sends are waited for two resend periods after the last of them; later ones
  // count as lost, so that lost acknowledgements do not pile up.
  if (m_surplus > 0 && ++m_surplusAge > 2 * m_resend) m_surplus = 0;
  switch (m_state) {
    case kTrSendAnalog: return sendCurrent(kTrWaitAnalog);
    case kTrSendDiscrete: return sendCurrent(kTrWaitDiscrete);
    case kTrWaitAnalog:
    case kTrWaitDiscrete:
    case kTrWaitApply:
      return waitTick();
    case kTrNextAnalog:
      // The step from analog to discrete leaves the gauge alone and kTrFinish adds the last
      // advance, so 31 records bring it to 30.
      if (++m_index >= kAnalogCount) {
        m_index = 0;
        m_surplus = 0;  // the discrete acknowledgements are of another kind
        m_state = kTrSendDiscrete;
        return s;
      }
      ++m_gauge;
      s.progress = true;
      m_state = kTrSendAnalog;
      return s;
    case kTrNextDiscrete:
      if (++m_index >= kDiscreteCount) {
        m_index = 0;
        m_state = kTrFinish;
        return s;
      }
      ++m_gauge;
      s.progress = true;
      m_state = kTrSendDiscrete;
      return s;
    case kTrFinish:
      m_running = false;
      ++m_gauge;
      s.progress = true;
      // A finished write keeps its mode and kTrFinish while m_running is off: ticks and replies
      // are ignored until answerApply(), which checks for just this pair.
      if (m_mode == ZtTransferMode::Write) {
        s.event = ZtTransferEvent::AskApply;
      } else {
        m_state = kTrSendAnalog;
        m_mode = ZtTransferMode::Idle;
        s.event = ZtTransferEvent::ReadDone;
      }
      return s;
    default:
      return s;
  }
}

ZtTransferStep ZtTransferMachine::answerApply(bool apply) {
  ZtTransferStep s;
  if (m_state != kTrFinish || m_mode != ZtTransferMode::Write) return s;
  if (!apply) {
    m_state = kTrSendAnalog;
    m_mode = ZtTransferMode::Idle;
    m_running = false;
    return s;
  }
  m_running = true;
  return sendCurrent(kTrWaitApply);
}

// One acknowledgement has completed the record, so the other m_sends - 1 may still arrive: three
// sends leave a surplus of 2. The age starts from m_sinceSend because that many ticks have already
// passed since the last send.
void ZtTransferMachine::recordDone() {
  if (m_sends > 1) {
    m_surplus += m_sends - 1;
    m_surplusAge = m_sinceSend;
  }
  m_sends = 0;
}

// With a surplus of 1 left by a record sent twice, the first acknowledgement during the next
// record's wait is used up here and the second completes that record.
bool ZtTransferMachine::attributeAck() {
  if (m_surplus > 0) {
    --m_surplus;
    return false;
  }
  return true;
}

ZtTransferStep ZtTransferMachine::onReply(std::span<const std::uint8_t> r) {
  ZtTransferStep s;
  if (!m_running || r.size() < 2) return s;
  if (m_mode == ZtTransferMode::Write) {
    if (r[0] != 1) return s;
    // The phase tests and the waiting + 1 below lean on the numbering of ZtTransferState: 0 to 2
    // are analog, 3 to 5 discrete, and each of these wait states is directly followed by its next
    // state (1 to 2, 4 to 5).
    const bool analogPhase = m_state <= kTrNextAnalog;
    const bool discretePhase = m_state >= kTrSendDiscrete && m_state <= kTrNextDiscrete;
    if ((r[1] == 1 && analogPhase) || (r[1] == 2 && discretePhase)) {
      const std::uint8_t waiting = r[1] == 1 ? kTrWaitAnalog : kTrWaitDiscrete;
      if (m_state != waiting) {
        // Between records: an acknowledgement of a resend of the record just completed.
        if (m_surplus > 0) --m_surplus;
        return s;
      }
      if (attributeAck()) {
        recordDone();
        m_state = std::uint8_t(waiting + 1);
      }
      return s;
    }
    if (r[1] == 3 && m_state == kTrWaitApply) {
      const auto id = decodeApply(r);
      if (!id) {
        ++m_dropped;
        return s;
      }
      m_appliedId = *id;
      m_running = false;
      m_state = kTrSendAnalog;
      m_mode = ZtTransferMode::Idle;
      s.event = ZtTransferEvent::Applied;
    }
    return s;
  }
  if (m_mode != ZtTransferMode::Read || r[0] != 0) return s;
  if (r[1] == 6) {
    auto rec = decodeReadAnalog(r);
    // The index from the reply addresses the array only after decoding and acceptAnalog() have
    // passed.
    if (!rec || !acceptAnalog(rec->second, rec->first)) {
      ++m_dropped;
      return s;
    }
    m_edited.analog[rec->first] = rec->second;
    if (m_state == kTrWaitAnalog && rec->first == m_index) m_state = kTrNextAnalog;
  } else if (r[1] == 8) {
    auto rec = decodeReadDiscrete(r);
    if (!rec || !acceptDiscrete(rec->second, rec->first)) {
      ++m_dropped;
      return s;
    }
    m_edited.discrete[rec->first] = rec->second;
    if (m_state == kTrWaitDiscrete && rec->first == m_index) m_state = kTrNextDiscrete;
  }
  return s;
}

}  // namespace devices::zt
