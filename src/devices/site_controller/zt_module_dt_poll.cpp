// The analog-input module's sensor bus poll.
#include "devices/site_controller/zt_module_dt_poll.h"

#include <algorithm>

#include "devices/site_controller/zt_module_protocol.h"
#include "devices/site_controller/zt_sensor_poll_texts.h"

namespace devices::zt {

// Runs the sensor search of an analog-input module as a small state machine whose step number is
// also the sub-operation sent. The timer drives tick(), which sends the request of the current
// step, and onReply() takes the matching answer, moves the step on and calls tick() again at once.
// A lost answer thus just repeats the same request until the tick limit ends the poll. m_timerOn
// tells whether a poll runs; with it off, both ticks and replies are ignored.
Frame sensorSearchRequest(std::uint16_t module) { return moduleCommand(kModuleAnalog, module, 4); }
Frame sensorSearchStateRequest(std::uint16_t module) { return moduleCommand(kModuleAnalog, module, 5); }
Frame sensorFoundCountRequest(std::uint16_t module) { return moduleCommand(kModuleAnalog, module, 6); }
Frame sensorFoundRecordsRequest(std::uint16_t module, std::uint8_t first, std::uint8_t count) {
  const std::uint8_t data[2] = {first, count};
  return moduleCommand(kModuleAnalog, module, 7, data);
}

void ZtModuleDtPoll::start(std::uint16_t module, std::uint16_t hardware) {
  // Results of the same module stay readable through found() until the new count arrives.
  if (module != m_module) forget();
  m_module = module;
  m_hardware = hardware;
  m_step = 4;
  m_ticks = 0;
  m_timerOn = true;
  // The module, hardware and step must be set before this call, as tick() uses all three. With
  // hardware 0x0105 it switches the timer off again and sends nothing; 0x0200 passes.
  tick();
}

void ZtModuleDtPoll::forget() {
  m_number = 0;
  m_records = {};
}

void ZtModuleDtPoll::tick() {
  if (!m_timerOn) return;
  // Only while the window is shown, and only for a module whose hardware minor version is 2 or more.
  if ((m_env.visible && !m_env.visible()) || (m_hardware >> 8) < 2) {
    m_timerOn = false;
    return;
  }
  m_interval = 3000;
  // Counts requests since the last accepted reply, not since the start. With the limit of 15,
  // fifteen requests go out and the sixteenth tick reports the failure.
  if (++m_ticks > m_limit) {
    m_ticks = 0;
    m_timerOn = false;
    menu(true);
    say(kSensorPollFailed);
    if (m_env.failed) m_env.failed();
    return;
  }
  switch (m_step) {
    case 4:
      m_first = m_count = 0;
      send(sensorSearchRequest(m_module));
      menu(false);
      say(kSensorPollSearching);
      break;
    case 5: send(sensorSearchStateRequest(m_module)); break;
    case 6: send(sensorFoundCountRequest(m_module)); break;
    default: send(sensorFoundRecordsRequest(m_module, m_first, m_count)); break;
  }
}

// Also the end for zero sensors. The timer goes off first, so a late reply is refused.
void ZtModuleDtPoll::finish() {
  m_timerOn = false;
  m_ticks = 0;
  menu(true);
  say(sensorPollDoneText(m_number));
}

bool ZtModuleDtPoll::onReply(std::span<const std::uint8_t> reply) {
  const auto r = decodeModuleReply(reply);
  if (!m_timerOn || !r || r->type != kModuleAnalog || r->number != m_module || r->subOp != m_step) return false;
  const std::span<const std::uint8_t> d = r->data;
  switch (m_step) {
    case 4: m_step = 5; break;
    case 5:
      if (d.empty()) return false;
      // Only 2 means the search is over; any other state asks again, and that reply too resets the
      // tick count.
      m_step = d[0] == 2 ? 6 : 5;
      break;
    case 6:
      if (d.empty()) return false;
      m_number = d[0];
      // Cleared before the first batch, so records of an earlier search cannot mix with the new
      // ones.
      m_records = {};
      if (m_number == 0) {
        finish();
        return true;
      }
      m_step = 7;
      m_first = 0;
      m_count = std::min(m_number, kDtPollBatch);
      say(kSensorPollReadingList);
      break;
    default: {
      // A late answer to an earlier batch is not this one.
      if (d.size() < 2 || d[0] != m_first) return false;
      const std::size_t count = d[1];
      // The length is checked against the count in the reply itself before anything is copied.
      if (d.size() < 2 + count * kDtPollRecordSize) return false;
      for (std::size_t i = 0; i < count; ++i) {
        const std::size_t index = std::size_t(d[0]) + i;
        if (index >= kDtPollSensors) break;
        std::copy_n(d.begin() + std::ptrdiff_t(2 + i * kDtPollRecordSize), kDtPollRecordSize, m_records[index].begin());
      }
      // With 12 sensors the batches are 0/5, 5/5 and 10/2, and 10 + 2 ends the poll.
      if (unsigned(m_first) + m_count >= m_number) {
        finish();
        return true;
      }
      m_first = std::uint8_t(m_first + kDtPollBatch);
      m_count = std::uint8_t(std::min<unsigned>(unsigned(m_number) - m_first, kDtPollBatch));
      break;
    }
  }
  // The next step goes out at once and the timer starts again from it.
  m_ticks = 0;
  tick();
  return true;
}

std::vector<ZtDtPollRecord> ZtModuleDtPoll::found() const {
  // The module may report more sensors than the 20 records kept, so the count is capped here while
  // number() returns it unchanged.
  const std::size_t n = std::min<std::size_t>(m_number, kDtPollSensors);
  return {m_records.begin(), m_records.begin() + std::ptrdiff_t(n)};
}

}  // namespace devices::zt
