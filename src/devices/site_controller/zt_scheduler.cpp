// The main window's poll cycle and the timer plans around its modal windows.
#include "devices/site_controller/zt_scheduler.h"

#include <algorithm>

namespace devices::zt {

void ZtPollScheduler::start(std::uint32_t intervalMs, std::uint32_t time2) {
  // The floor of 1 prevents a division by zero below. The period is truncated, so 500 ms gives 10
  // ticks and 300 ms gives 16, and intervals above 5000 ms run the slow group on every tick.
  m_interval = std::max<std::uint32_t>(intervalMs, 1);
  m_time2 = time2;
  m_slowPeriod = std::max<std::uint32_t>(5000 / m_interval, 1);
  m_silence = 0;
  m_identity = false;
}

// With all 23 inputs used, successive calls ask for 0..6, 7..13, 14..20 and 21..22, then wrap. If
// only 0..6 are used, the second call walks 7..22, finds nothing and returns no request, and the
// third starts over.
std::optional<Frame> ZtPollScheduler::nextAnalogRequest(const std::array<bool, kAnalogCount>& used) {
  std::vector<std::uint8_t> inputs;
  while (m_rotor < kAnalogCount && inputs.size() < 7) {
    if (used[m_rotor]) inputs.push_back(m_rotor);
    ++m_rotor;
  }
  if (m_rotor >= kAnalogCount) m_rotor = 0;
  if (inputs.empty()) return std::nullopt;
  return analogRequest(inputs);
}

std::optional<Frame> ZtPollScheduler::discreteRequestFor(const std::array<bool, kDiscreteCount>& used) {
  std::vector<std::uint8_t> idx;
  for (std::uint8_t j = 0; j < kDiscreteCount; ++j)
    if (used[j]) idx.push_back(j);
  if (idx.empty()) return std::nullopt;
  return discreteRequest(idx);
}

ZtTickResult ZtPollScheduler::tick(const ZtPollInputs& in) {
  ZtTickResult out;
  // With TIME2 at 150 and no replies, 151 ticks raise the count to 151 and the 152nd expires.
  // Clearing the identity flag halts the fast group, while the slow group goes on asking for
  // identity.
  if (m_silence > m_time2) {
    m_silence = 0;
    m_identity = false;
    out.silenceExpired = true;
  } else {
    ++m_silence;
  }
  if (++m_slow >= m_slowPeriod) {
    m_slow = 0;
    out.requests.push_back(identityRequest());
    if (in.statusChunk)
      if (auto chunk = in.statusChunk()) out.requests.push_back(std::move(*chunk));
    out.requests.push_back(modulePresenceRequest());
    out.requests.push_back(sensorPresenceRequest());
    out.requests.push_back(temperaturesRequest(in.oneWireSensors));
  }
  if (m_identity) {
    std::optional<Frame> f;
    switch (m_phase) {
      case 0: f = nextAnalogRequest(in.analogUsed); break;
      case 1: f = discreteRequestFor(in.discreteUsed); break;
      case 2: f = keyRequest(); break;
      default: f = clockRequest(); break;
    }
    // The phase advances even when no input is used and nothing is sent, so each kind keeps its
    // turn every fourth tick.
    m_phase = std::uint8_t((m_phase + 1) % 4);
    if (f) out.requests.push_back(std::move(*f));
  }
  return out;
}

ZtTimerPlan timerPlan(ZtModal m) {
  switch (m) {
    case ZtModal::Options:
    case ZtModal::ConfigRead:
      return {kTimerSend | kTimerModul | kTimerDt | kTimerDisarm, kTimerSend | kTimerModul | kTimerDisarm, false};
    case ZtModal::SensorList: return {kTimerSend | kTimerModul, 0, true};
    case ZtModal::Firmware: return {kTimerSend | kTimerModul | kTimerDt, 0, true};
    case ZtModal::Calibration: return {kTimerSend, kTimerSend, false};
    case ZtModal::KeyReader:
    case ZtModal::Ethernet:
    case ZtModal::AddOptions:
    case ZtModal::VoltageChart:
    case ZtModal::Modules:
    case ZtModal::Modem:
      return {};
  }
  return {};
}

namespace {
constexpr ZtTimer kAllTimers[] = {kTimerSend, kTimerModul, kTimerDt, kTimerDisarm};
}

std::uint8_t pauseTimers(const ZtTimerPlan& plan, const ZtTimerControl& c) {
  std::uint8_t previous = 0;
  for (ZtTimer t : kAllTimers) {
    if (!(plan.stop & t)) continue;
    // The state must be read before the timer is stopped, or the mask would lose it.
    if (c.isActive && c.isActive(t)) previous |= t;
    if (c.set) c.set(t, false);
  }
  return previous;
}

void resumeTimers(const ZtTimerPlan& plan, std::uint8_t previous, const ZtTimerControl& c) {
  if (!c.set) return;
  for (ZtTimer t : kAllTimers) {
    // Restoring also writes false: if Firmware stopped three timers and the mask is 5, kTimerSend
    // and kTimerDt run again and kTimerModul stays off. A start list ignores the mask.
    if (plan.restore) {
      if (plan.stop & t) c.set(t, (previous & t) != 0);
    } else if (plan.start & t) {
      c.set(t, true);
    }
  }
}

}  // namespace devices::zt
