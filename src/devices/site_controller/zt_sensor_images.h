// Temperature sensor configurations kept per controller: the 1-Wire bus image (ZtOneWireImage, 1123 bytes,
// "<DevCfg>/<number>_OneWire_0_DT.cfg") and the sensor image of each analog-input module
// (ZtModuleSensorImage, 943 bytes, "<DevCfg>/<number>_conf_dt_ZT86_<module>.cfg"). Both files hold the
// image byte for byte; both images are held as their bytes with field accessors.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace devices::zt {

inline constexpr std::size_t kOneWireImageSize = 1123;
inline constexpr std::size_t kOneWireSensors = 20;
inline constexpr std::size_t kSensorIdSize = 10;
inline constexpr std::size_t kSensorRecordSize = 46;
inline constexpr std::size_t kSensorIdsOffset = 3;
inline constexpr std::size_t kSensorRecordsOffset = 203;
inline constexpr std::size_t kModuleSensorImageSize = 943;
inline constexpr std::size_t kModuleSensorRecordSize = 47;
inline constexpr std::uint8_t kSensorOff = 255;

// Kinds of a 1-Wire temperature sensor (the controller reports 0xABCD for an early DS18S20).
enum : std::uint16_t {
  kSensorKindNone = 0,
  kSensorKindDs18s20 = 1,
  kSensorKindDs18b20 = 2,
  kSensorKindDs18s20Early = 0xABCD,
};

// One entry of the registered or found sensor tables: the ROM code (all zero: empty) and the kind.
struct ZtSensorId {
  std::array<std::uint8_t, 8> rom{};
  std::uint16_t kind = kSensorKindNone;
  bool empty() const { return kind == kSensorKindNone; }
  bool romZero() const;
  friend bool operator==(const ZtSensorId&, const ZtSensorId&) = default;
};
using ZtFoundSensors = std::array<ZtSensorId, 20>;

struct ZtSensorRecord {
  std::array<std::uint8_t, 20> name{};
  std::uint8_t channel = kSensorOff;  // the slot when measured, 255 off
  float factor = 1.0f;                // not interpreted
  float amin = 0, amax = 0, rmin = 0, rmax = 0, offset = 0;
  std::uint8_t flags = 0;
};

class ZtOneWireImage {
 public:
  ZtOneWireImage() { m_bytes.fill(0); }
  std::uint16_t configWord() const;
  void setConfigWord(std::uint16_t w);
  std::uint8_t registeredCount() const;  // held to 0..20
  void setRegisteredCount(std::uint8_t n) { m_bytes[2] = n; }
  ZtSensorId sensorId(std::size_t i) const;
  void setSensorId(std::size_t i, const ZtSensorId& id);
  ZtSensorRecord record(std::size_t i) const;
  void setRecord(std::size_t i, const ZtSensorRecord& r);
  // The number of records whose channel is not 255 (sensors with a frame in the main window).
  std::size_t measuredCount() const;
  // Defaults of a missing file: no sensors, the registered entries cleared, every record off with factor
  // 1.0, limits 14, 32, 18, 28 and offset 0; the configuration word, the names and the flags stay.
  void setMissingFileDefaults();
  // A read file replaces the start of the image; a shorter file leaves the rest as it was.
  void loadFromFile(std::span<const std::uint8_t> file);
  const std::array<std::uint8_t, kOneWireImageSize>& bytes() const { return m_bytes; }
  std::array<std::uint8_t, kOneWireImageSize>& mutableBytes() { return m_bytes; }
  friend bool operator==(const ZtOneWireImage&, const ZtOneWireImage&) = default;

 private:
  std::array<std::uint8_t, kOneWireImageSize> m_bytes{};
};

std::string oneWirePath(const std::string& devCfg, std::uint16_t deviceNumber);
std::string moduleSensorPath(const std::string& devCfg, std::uint16_t deviceNumber, std::uint16_t moduleNumber);

// ZtLoadOneWireConfig: the file into the image, or the defaults when it does not open.
void loadOneWireConfig(const std::string& path, ZtOneWireImage& image);
// ZtSaveOneWireConfig: false when it could not be written (the caller stays silent).
bool saveOneWireConfig(const std::string& path, const ZtOneWireImage& image);

using ZtModuleSensorImage = std::array<std::uint8_t, kModuleSensorImageSize>;
// The stored CRC (offset 941) and the CRC-16 of bytes 0..940.
std::uint16_t moduleSensorStoredCrc(const ZtModuleSensorImage& img);
std::uint16_t moduleSensorComputedCrc(const ZtModuleSensorImage& img);
// ZtLoadSensorModuleConfig: 0 read; -2 shorter than 943 bytes; -3 does not open; -5 more than 20 sensors.
// On failure the area is zero.
int loadSensorModuleConfig(const std::string& path, ZtModuleSensorImage& area);
// ZtSaveSensorModuleConfig: 0 written; 1 otherwise.
int saveSensorModuleConfig(const std::string& path, const ZtModuleSensorImage& area);

}  // namespace devices::zt
