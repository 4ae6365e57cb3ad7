// The sensor configuration transfer of an analog-input module (type 22) as a plain machine over the
// windows' timers: writing a sensor image record by record (sub-op 8), finishing (9) and applying (10) it,
// writing an empty configuration (12), or reading one (13, then 14 per record), every frame carrying a
// CRC-16. Bad replies are repeated at once up to four times; the fifth, or the tick limit, asks the operator.
// The same machine serves the main window's own read into its copy of the module's image (TReq_conf_DT_ZT86:
// no questions, an error box ends it).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "devices/site_controller/zt_protocol.h"
#include "devices/site_controller/zt_sensor_images.h"

namespace devices::zt {

inline constexpr std::uint32_t kSensorRounds = 5;

// Module frame header 00 '3' 22 number sub-op, then the body with its CRC.
Frame sensorWriteRecordRequest(std::uint16_t module, std::uint8_t index, std::span<const std::uint8_t, 47> record);
Frame sensorFinishRequest(std::uint16_t module, std::uint16_t imageCrc, std::uint8_t count);
Frame sensorApplyRequest(std::uint16_t module, std::uint8_t code);  // 1 apply, 2 discard
Frame sensorEmptyRequest(std::uint16_t module);
Frame sensorReadStartRequest(std::uint16_t module);
Frame sensorReadRecordRequest(std::uint16_t module, std::uint8_t index);

enum class ZtSensorQuestion : std::uint8_t {
  None,
  Timeout,     // the kept question of the step that timed out
  WriteFail,   // "<verb> конфигурацию не удалось. Повторить запись?"
  ReadFail,    // "Прочитать конфигурацию не удалось. Повторить чтение?"
  Apply,       // "Применить конфигурацию?"
};

struct ZtSensorStep {
  std::vector<Frame> send;
  ZtSensorQuestion question = ZtSensorQuestion::None;
  std::string questionText;  // UTF-8
  bool done = false;
  int tag = 0;               // with done: 1 success, 0 failure
  bool saveCache = false;    // the image read is whole: save it to the cache file and refill
  bool reloadCache = false;  // the list window reloads its cache file and refills
  bool moduleApplied = false;  // the main window reloads its copy and rebuilds the module frames
  bool refill = false;
  std::string error;         // main-copy read: the error box text (caption "ЦТ-086")
};

class ZtSensorTransfer {
 public:
  // `image` is the list window's image (or the main window's copy when `mainCopy`).
  void start(std::uint16_t module, std::uint8_t startSubOp, ZtModuleSensorImage& image, std::uint32_t tickLimit,
             bool mainCopy = false);
  ZtSensorStep tick();  // tmr1
  ZtSensorStep onReply(std::span<const std::uint8_t> reply);
  ZtSensorStep answer(bool yes);  // the operator's answer to the question of the last step

  bool running() const { return m_running; }
  std::uint8_t subOp() const { return m_sub; }
  int gauge() const { return m_gauge; }
  std::uint32_t rounds() const { return m_rounds; }
  std::uint16_t module() const { return m_module; }
  int intervalMs() const { return m_interval; }

 private:
  Frame request() const;
  ZtSensorStep sendNow();
  ZtSensorStep close(int tag);
  ZtSensorStep failed(int code);  // result codes 1..7
  ZtSensorStep ask(ZtSensorQuestion q, std::string text, std::uint8_t restart);
  ZtSensorStep discard();
  std::uint8_t count() const { return m_image ? std::min<std::uint8_t>((*m_image)[0], 20) : 0; }

  ZtModuleSensorImage* m_image = nullptr;
  bool m_running = false, m_mainCopy = false;
  std::uint16_t m_module = 0;
  std::uint8_t m_sub = 13, m_index = 0, m_applyCode = 1, m_restart = 13;
  bool m_writeKind = false;
  ZtSensorQuestion m_question = ZtSensorQuestion::None;
  std::uint32_t m_ticks = 0, m_limit = 50, m_rounds = 0;
  int m_gauge = 0, m_interval = 2000;
};

}  // namespace devices::zt
