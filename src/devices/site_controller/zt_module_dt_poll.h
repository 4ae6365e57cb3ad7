// The analog-input module's temperature sensor bus poll ("Опросить шину ДТ"): the module is told to search
// its bus (sub-op 4), asked until the search has finished (5), asked how many sensors it found (6) and then
// for their records in batches of five (7: first index, count; the reply carries 9-byte records, an 8-byte
// sensor identifier and the sensor's type). One request per tick of the window's T_DT timer (2000 ms, then
// 3000 ms), a reply moves on at once; past the tick limit the poll fails with "Опрос шины не удался".
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "devices/site_controller/zt_protocol.h"

namespace devices::zt {

inline constexpr std::size_t kDtPollSensors = 20;  // records kept; higher indices are dropped
inline constexpr std::uint8_t kDtPollBatch = 5;
inline constexpr std::size_t kDtPollRecordSize = 9;
using ZtDtPollRecord = std::array<std::uint8_t, kDtPollRecordSize>;

Frame sensorSearchRequest(std::uint16_t module);  // 00 '3' 22 n 4
Frame sensorSearchStateRequest(std::uint16_t module);  // 00 '3' 22 n 5
Frame sensorFoundCountRequest(std::uint16_t module);  // 00 '3' 22 n 6
Frame sensorFoundRecordsRequest(std::uint16_t module, std::uint8_t first, std::uint8_t count);  // 00 '3' 22 n 7 i k

struct ZtDtPollEnv {
  std::function<void(const Frame&)> send;
  std::function<void(bool on)> setMenuEnabled;  // Menu_DT
  std::function<void()> failed;                 // "Опрос шины не удался"
  std::function<bool()> visible;                // the window is shown (empty: yes)
  // How the poll goes, for the operator: each step as it starts, its end or its failure (the texts of
  // zt_sensor_poll_texts.h).
  std::function<void(const std::string& utf8)> progress;
};

class ZtModuleDtPoll {
 public:
  explicit ZtModuleDtPoll(ZtDtPollEnv env = {}) : m_env(std::move(env)) {}
  void setEnv(ZtDtPollEnv env) { m_env = std::move(env); }
  // The limit in ticks, taken when the window is shown: the main timer's interval × TIME2 / intervalMs().
  void setTickLimit(std::uint32_t ticks) { m_limit = ticks; }
  std::uint32_t tickLimit() const { return m_limit; }

  // A poll of module `module` (hardware version word `hardware`, minor version in the high byte): step 4,
  // the timer on and its first tick run at once.
  void start(std::uint16_t module, std::uint16_t hardware);
  void tick();  // T_DT
  // Replies '3' of type 22 with sub-ops 4..7 for this module and the step the poll is at; false when the
  // reply was not taken (another module or step, the poll not running, short, or its records overrun it).
  bool onReply(std::span<const std::uint8_t> reply);
  void stop() { m_timerOn = false; }
  // The results belong to one module: preparing the window for another forgets them.
  void forget();

  bool timerOn() const { return m_timerOn; }
  int intervalMs() const { return m_interval; }
  std::uint8_t step() const { return m_step; }
  std::uint32_t ticks() const { return m_ticks; }
  std::uint16_t module() const { return m_module; }
  std::uint8_t number() const { return m_number; }  // as the module reported it
  std::uint8_t batchFirst() const { return m_first; }
  std::uint8_t batchCount() const { return m_count; }
  // The records of the sensors found, at most 20.
  std::vector<ZtDtPollRecord> found() const;

 private:
  void send(const Frame& f) {
    if (m_env.send) m_env.send(f);
  }
  void say(const std::string& text) {
    if (m_env.progress) m_env.progress(text);
  }
  void menu(bool on) {
    if (m_env.setMenuEnabled) m_env.setMenuEnabled(on);
  }
  void finish();
  ZtDtPollEnv m_env;
  std::uint16_t m_module = 0, m_hardware = 0;
  std::uint8_t m_step = 4, m_number = 0, m_first = 0, m_count = 0;
  bool m_timerOn = false;
  int m_interval = 2000;
  std::uint32_t m_ticks = 0, m_limit = 15;
  std::array<ZtDtPollRecord, kDtPollSensors> m_records{};
};

}  // namespace devices::zt
