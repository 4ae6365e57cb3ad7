// The temperature sensors of the analog-input modules (type 22): the 943-byte sensor image with its
// records, CRC and change sum, the sensor list window's rules (register, remove, apply to all, the limit
// checks and the key filter of the limit edits), the sensor file ".zt_086_dt" {u16 22, u16 1, 943 bytes},
// and the main window's check of the modules' configuration words (sub-op 11) against the stored images.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "devices/site_controller/zt_module_table.h"
#include "devices/site_controller/zt_protocol.h"
#include "devices/site_controller/zt_sensor_images.h"

namespace devices::zt {

inline constexpr std::size_t kModuleSensors = 20;
inline constexpr std::size_t kModuleSensorCrcOffset = 941;
inline constexpr std::size_t kSensorFileSize = 4 + kModuleSensorImageSize;
inline constexpr std::uint16_t kSensorFileType = 22, kSensorFileVersion = 1;

// Flag bits of a module sensor record.
inline constexpr std::uint8_t kMsAmin = 0x01, kMsRmin = 0x02, kMsRmax = 0x04, kMsAmax = 0x08, kMsOn = 0x80;

struct ZtModuleSensorRecord {
  std::array<std::uint8_t, 8> rom{};
  std::uint8_t kind = 0;  // 1 DS18S20, any other DS18B20
  std::array<std::uint8_t, 21> name{};
  float amin = 0, amax = 0, rmin = 0, rmax = 0;
  std::uint8_t flags = 0;
  std::string nameText() const;
  friend bool operator==(const ZtModuleSensorRecord&, const ZtModuleSensorRecord&) = default;
};

struct ZtFoundSensor {
  std::array<std::uint8_t, 8> rom{};
  std::uint8_t kind = 0;
  friend bool operator==(const ZtFoundSensor&, const ZtFoundSensor&) = default;
};

std::uint8_t moduleSensorCount(const ZtModuleSensorImage& img);  // byte 0 as stored
ZtModuleSensorRecord moduleSensorRecord(const ZtModuleSensorImage& img, std::size_t i);
void setModuleSensorRecord(ZtModuleSensorImage& img, std::size_t i, const ZtModuleSensorRecord& r);
// The CRC of bytes 0..940 into offset 941; an all-zero image keeps the CRC 0.
void updateModuleSensorCrc(ZtModuleSensorImage& img);
// ZtModuleDtChangeSum: the CRC-16 of each used record plus the count.
std::uint32_t moduleSensorChangeSum(const ZtModuleSensorImage& img);
std::string moduleSensorKindText(std::uint8_t kind);  // "DS18S20" for 1, else "DS18B20"

// An image from a file, the cache or the device holds at most 20 sensors.
bool moduleSensorCountValid(const ZtModuleSensorImage& img);

// ---- the sensor file --------------------------------------------------------------------------------------

std::vector<std::uint8_t> encodeSensorFile(const ZtModuleSensorImage& img);
enum class ZtSensorFileError : std::uint8_t { None, WrongType, WrongVersion, Damaged, TooManySensors };
struct ZtSensorFileResult {
  ZtSensorFileError error = ZtSensorFileError::None;
  ZtModuleSensorImage image{};
};
// A short body is read into zeros (and then fails its CRC).
ZtSensorFileResult decodeSensorFile(std::span<const std::uint8_t> file);
const char* sensorFileErrorText(ZtSensorFileError e);

// ---- the sensor list window's rules -------------------------------------------------------------------------

class ZtModuleSensorList {
 public:
  ZtModuleSensorImage image{};
  std::vector<ZtFoundSensor> found;         // the module window's bus poll, at most 20
  std::vector<ZtFoundSensor> unregistered;  // at most 20

  std::size_t count() const { return std::min<std::size_t>(image[0], kModuleSensors); }
  ZtModuleSensorRecord record(std::size_t i) const { return moduleSensorRecord(image, i); }
  bool isFound(const ZtModuleSensorRecord& r) const;
  // ZtModuleDtRefresh's lists: the found sensors that no used record has.
  void refresh();
  // ZtModuleDtFindRegistered / ZtModuleDtFindUnregistered by the shown texts; the first match.
  std::optional<std::size_t> findRegistered(const std::string& romText, const std::string& kindText) const;
  std::optional<std::size_t> findUnregistered(const std::string& romText, const std::string& kindText) const;
  // Registers unregistered entry `entry` as record `count` named "DT_<count+1>" with the default limits and
  // flags 0x8F; the record index, or nothing when 20 are registered.
  std::optional<std::size_t> registerEntry(std::size_t entry);
  // Removes record `index`; its sensor goes back to the unregistered list (when that has room).
  bool removeRecord(std::size_t index);
  // The four limits and the flags of record `from` into every other used record.
  void applyToAll(std::size_t from);
  bool setName(std::size_t index, const std::string& cp1251);  // at most 20 characters kept
  bool setFlag(std::size_t index, std::uint8_t bit, bool on);
  void setLimits(std::size_t index, float amin, float amax, float rmin, float rmax);
  std::uint32_t changeSum() const { return moduleSensorChangeSum(image); }
};

// The limit edits: a decimal number as typed (a point or a comma, blanks around it), within the float's range.
std::optional<float> parseLimit(const std::string& text);
enum class ZtLimitField : std::uint8_t { Amin, Rmin, Rmax, Amax };
struct ZtShownLimits {
  std::string amin, rmin, rmax, amax;  // the texts the four edits show
};
// The check of one edit on leaving: the error text (UTF-8), or nothing when the value is accepted.
std::optional<std::string> checkLimit(ZtLimitField field, const ZtShownLimits& shown);
// ZtLimitKeyFilter: the character to insert (',' becomes '.'), or nothing when the key is dropped.
// Backspace ('\b') always passes.
std::optional<char> limitKeyFilter(const std::string& text, int caret, char key);
// "###.###": up to three decimals, no trailing zeros.
std::string limitText(float v);

// ---- the configuration word check of the main window --------------------------------------------------------

Frame sensorCrcRequest(std::uint16_t moduleNumber);  // 00 '3' 22 number 11
struct ZtSensorCrcReply {
  std::uint16_t module = 0;
  std::uint16_t word = 0;
  bool valid = false;  // the CRC of bytes 6..9 checks
};
std::optional<ZtSensorCrcReply> decodeSensorCrcReply(std::span<const std::uint8_t> reply);
// A module entry is checked: type 22, hardware newer than 1.01 and software newer than 2.03, and present.
bool sensorModuleChecked(const ZtModuleEntry& e, bool present);

struct ZtSensorCheckEnv {
  std::function<void(const Frame&)> send;
  std::function<bool(std::size_t entry)> present;                 // ZtModulePresence
  std::function<int(std::size_t entry, ZtModuleSensorImage&)> loadArea;  // ZtLoadSensorModuleConfig
  std::function<void(std::size_t entry)> deleteFile;
  std::function<bool(std::size_t entry)> readConfig;  // TReq_conf_DT_ZT86 shown modally; its Tag
  std::function<void(std::size_t entry)> saveArea;    // ZtSaveSensorModuleConfig
  std::function<void()> rebuildFrames;
  std::function<void()> timedOut;      // "Не удалось прочитать конфигурацию датчиков температуры в блоке ЦТ-086"
  std::function<void()> wrongModule;   // "Ошибка считывания конфигурации датчиков температуры в блоке ЦТ-086"
};

class ZtSensorCrcCheck {
 public:
  ZtSensorCrcCheck(const ZtModuleTable& table, std::array<ZtModuleSensorImage, kModuleEntries>& areas,
                   ZtSensorCheckEnv env)
      : m_table(table), m_areas(areas), m_env(std::move(env)) {}
  void setTimeout(std::uint32_t ticks) { m_timeout = ticks; }
  int start(int first);  // ZtStartSensorCrcCheck
  void next();           // ZtNextSensorCrcCheck
  void tick();           // crc_dt_zt86
  void onReply(std::span<const std::uint8_t> reply);  // ZtOnSensorCrcReply
  // The sensor list window of the module took the reply: the check stops where it is.
  void pause() { m_timerOn = false; }

  bool running() const { return m_running; }
  bool timerOn() const { return m_timerOn; }
  int intervalMs() const { return m_interval; }
  int moduleIndex() const { return m_index; }
  int step() const { return m_step; }
  std::uint32_t failures() const { return m_failures; }

 private:
  void startRead();
  void finish();
  const ZtModuleTable& m_table;
  std::array<ZtModuleSensorImage, kModuleEntries>& m_areas;
  ZtSensorCheckEnv m_env;
  bool m_running = false, m_timerOn = false;
  int m_index = -1, m_step = 11, m_interval = 2000;
  std::uint32_t m_ticks = 0, m_timeout = 150, m_failures = 0;
};

}  // namespace devices::zt
