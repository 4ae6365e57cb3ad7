// The controller's module status area (at most 801 bytes: the status blocks of the registered modules in
// table order, each as long as its entry's status size), read chunk by chunk by the poll cycle, and the walk
// that turns it into what each module frame shows. Also the value texts of an analog-input module's
// temperature sensors.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "devices/site_controller/zt_module_configs.h"
#include "devices/site_controller/zt_module_table.h"
#include "devices/site_controller/zt_protocol.h"
#include "devices/site_controller/zt_sensor_images.h"

namespace devices::zt {

inline constexpr std::size_t kStatusAreaSize = 801;
inline constexpr std::size_t kStatusChunk = 75;

class ZtStatusArea {
 public:
  // A new round over `total` bytes (the sum of the status sizes); reads stay inside min(801, total).
  void reset(std::size_t total);
  // The next chunk request [00 '2' offset count]; nothing when the area is empty.
  std::optional<Frame> nextRequest();
  // A chunk reply [00 '2' offset count data]: stored up to the end of the area; false when it is no chunk.
  bool store(std::span<const std::uint8_t> reply);
  std::span<const std::uint8_t> bytes() const { return {m_bytes.data(), m_limit}; }
  std::size_t total() const { return m_total; }
  std::size_t limit() const { return m_limit; }
  std::size_t offset() const { return m_offset; }
  std::size_t remaining() const { return m_remaining; }
  std::uint32_t requests() const { return m_requests; }
  std::uint32_t replies() const { return m_replies; }

 private:
  std::array<std::uint8_t, kStatusAreaSize> m_bytes{};
  std::size_t m_total = 0, m_limit = 0, m_offset = 0, m_remaining = 0;
  std::uint32_t m_requests = 0, m_replies = 0;
};

// A state lamp of a frame row.
enum class ZtLamp : std::uint8_t { Face, Red, Yellow, Green };

// A module's configuration as its frame uses it: none when its module file is missing.
using ZtModuleConfig = std::variant<std::monostate, Zt86Config, Zt87Config, Zt89Config, Zt91Config>;
// The configuration of the module file for an entry's type (monostate when missing, short or another type).
ZtModuleConfig loadModuleConfig(const std::string& devCfg, std::uint16_t deviceNumber, const ZtModuleEntry& e);

struct ZtStatusInput {
  ZtModuleEntry entry;
  bool present = false;  // present in the last presence reply or in its grace count
  const ZtModuleConfig* config = nullptr;  // null or monostate: no module file
};

enum class ZtModuleState : std::uint8_t {
  Empty,      // no module in the entry
  NoData,     // status size 0: "Конфигурация модуля не найдена" when present, else "Нет связи с модулем"
  Absent,     // "Нет связи с модулем" (red bold)
  NoFile,     // "Конфигурация модуля не найдена"
  Values,     // the rows below
};
struct ZtChannelView {
  std::uint8_t index = 0;  // meter, output or input number 0..7
  ZtLamp lamp = ZtLamp::Face;
  std::string text;        // UTF-8; empty where the module shows no text
  bool read = false;       // the record lay inside the area
};
struct ZtModuleStatusView {
  ZtModuleState state = ZtModuleState::Empty;
  bool present = false;
  std::uint8_t count = 0;
  std::array<ZtChannelView, 8> channels{};
};

// ZtShowModuleStatus's walk: the running position starts at 0 and moves on per module by its block; every
// read is bounded by the area's limit.
void walkStatus(std::span<const std::uint8_t> area, std::span<const ZtStatusInput> modules,
                std::span<ZtModuleStatusView> out);

// The analog-input module's channel texts.
std::string zt86ValueText(bool current, float v);
// The discrete output's state text and lamp by its status byte.
std::pair<ZtLamp, std::string> zt87StateView(std::uint8_t state);

// A temperature sensor's value: measurement on (flags bit 7) and v <= 250 shows "%.2f C" with its state
// lamp by the limits; otherwise "Обрыв" above 250, "Выключен" when measurement is off (red bold, no lamp).
struct ZtSensorValueView {
  std::string text;
  ZtLamp lamp = ZtLamp::Face;
  bool measured = false;  // the state field and lamp are shown
};
// A record of the module's 943-byte sensor image (count at 0, 20 records of 47 bytes from 1): ROM code,
// kind, name[21], limits at 30 / 34 / 38 / 42 and flags at 46 (bit 0 lower alarm, 1 lower regulation,
// 2 upper regulation, 3 upper alarm, 7 measurement on).
struct ZtModuleSensor {
  std::array<std::uint8_t, 8> rom{};
  std::uint8_t kind = 0;
  std::array<std::uint8_t, 21> name{};
  float amin = 0, amax = 0, rmin = 0, rmax = 0;
  std::uint8_t flags = 0;
};
ZtSensorValueView sensorValueView(float v, const ZtModuleSensor& rec);
std::uint8_t moduleSensorsShown(const ZtModuleSensorImage& img);
ZtModuleSensor moduleSensor(const ZtModuleSensorImage& img, std::size_t index);

}  // namespace devices::zt
