// The controller's own 1-Wire bus: the main window's bus query ('A' search, 'B' wait, 'H' found list, 'C'
// configuration word, 'D' image read) as a plain machine over DTtmr, the temperature and presence replies,
// and the sensor list window's rules (register a found sensor, remove, edit, apply to all) with its write
// machine ('E' chunks of 100 bytes, then the 'F' commit).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "devices/site_controller/zt_protocol.h"
#include "devices/site_controller/zt_sensor_images.h"

namespace devices::zt {

inline constexpr std::size_t kOneWireBody = 1121;  // the image after its configuration word
inline constexpr std::size_t kOneWireChunk = 100;

Frame oneWireSearchRequest();                                 // 00 'A'
Frame oneWireStatusRequest();                                 // 00 'B'
Frame oneWireListRequest(std::uint8_t first, std::uint8_t count);  // 00 'H' first count
Frame oneWireWordRequest();                                   // 00 'C'
Frame oneWireImageRequest(std::uint16_t offset, std::uint16_t length);  // 00 'D' offset length
Frame oneWireChunkRequest(const ZtOneWireImage& img, std::uint16_t offset, std::uint16_t length);  // 106 bytes
Frame oneWireCommitRequest();                                 // 00 'F'

// "DS18S20" for 1 and 0xABCD, "DS18B20" for 2, empty otherwise.
std::string sensorTypeName(std::uint16_t kind);
// The ROM code as the decimal values of its eight bytes run together.
std::string romCodeText(const std::array<std::uint8_t, 8>& rom);

// [00 'M' x {flags, f32} x n]: up to `sensors` (at most 20) records; nothing when the reply is shorter
// than the records it must carry.
std::optional<std::size_t> decodeTemperatures(std::span<const std::uint8_t> reply, std::size_t sensors,
                                              std::array<ZtValueRecord, kOneWireSensors>& into);
// [00 'G' 20 presence bytes].
std::optional<std::array<std::uint8_t, kOneWireSensors>> decodeSensorPresence(std::span<const std::uint8_t> reply);

// What the query touches outside its own state.
struct ZtOneWireEnv {
  std::function<void(const Frame&)> send;
  std::function<void()> loadFile;    // ZtLoadOneWireConfig into the image
  std::function<void()> saveFile;    // ZtSaveOneWireConfig
  std::function<void()> deleteFile;  // the 1-Wire file
  std::function<void(bool enabled)> setListEnabled;  // ListDT
  std::function<void()> rebuildFrames;               // value panels and module frames
  std::function<void()> failed;        // "Опрос шины не удался"
  std::function<void()> keyReaderMode; // the key reader mode box
  // How the query goes, for the operator: each step as it starts, then its end (with the number of sensors
  // found) or its failure (the texts of zt_sensor_poll_texts.h).
  std::function<void(const std::string& utf8)> progress;
};


class ZtOneWireQuery {
 public:
  ZtOneWireQuery(ZtOneWireImage& image, ZtFoundSensors& found, ZtOneWireEnv env)
      : m_image(image), m_found(found), m_env(std::move(env)) {}
  // RefreshDTList: the time-out in ticks (TimerState × TIME2 / the interval DTtmr had).
  void start(std::uint32_t timeoutTicks);
  void tick();  // DTtmr
  // Replies 'A', 'B', 'C', 'D', 'H'; false when the reply was dropped (short or out of range).
  bool onReply(std::span<const std::uint8_t> reply);

  bool timerOn() const { return m_timerOn; }
  int intervalMs() const { return m_interval; }
  char state() const { return m_state; }
  bool started() const { return m_started; }

 private:
  void send(const Frame& f) {
    if (m_env.send) m_env.send(f);
  }
  void listEnabled(bool on) {
    if (m_env.setListEnabled) m_env.setListEnabled(on);
  }
  void say(const std::string& text) {
    if (m_env.progress) m_env.progress(text);
  }
  ZtOneWireImage& m_image;
  ZtFoundSensors& m_found;
  ZtOneWireEnv m_env;
  char m_state = 'A';
  bool m_started = false, m_timerOn = false;
  int m_interval = 2000;
  std::uint8_t m_first = 0, m_count = 2;
  std::uint16_t m_offset = 0, m_length = 100;
  std::uint32_t m_ticks = 0, m_timeout = 150;
  unsigned m_foundCount = 0;  // sensors the last search found
};

// ---- the sensor list window's rules ------------------------------------------------------------------------

inline constexpr float kDefaultAmin = 14.0f, kDefaultAmax = 32.0f, kDefaultRmin = 18.0f, kDefaultRmax = 28.0f;
inline constexpr std::uint8_t kAllLimitsOn = 15;

// Registers found entry `entry` (0-based) into the first free slot; the found entries after it move up.
// The slot, or nothing when no slot is free or the entry is empty.
std::optional<std::size_t> registerFoundSensor(ZtOneWireImage& img, ZtFoundSensors& found, std::size_t entry);
// Removes registered slot `slot`: the later slots and records move up, the last is cleared (channel 255,
// limit switches 15).
bool removeRegisteredSensor(ZtOneWireImage& img, std::size_t slot);
// A name of fewer than 20 characters (Windows-1251 bytes) is taken; false leaves the record as it was.
bool setSensorName(ZtOneWireImage& img, std::size_t slot, const std::string& cp1251);
// The four limits, the measurer switch and the limit switches for every slot with a ROM code.
void applyToAllSensors(ZtOneWireImage& img, float amin, float amax, float rmin, float rmax, bool enabled,
                       std::uint8_t switches);
// The number of slots whose kind is not 0.
std::uint8_t countRegistered(const ZtOneWireImage& img);

// The write of the whole image: 12 chunks ('E', offsets 0..1100, the last 21 bytes) and the commit ('F').
class ZtOneWireWrite {
 public:
  struct Step {
    std::vector<Frame> send;
    bool progress = false;
    bool timedOut = false;                   // "Нет ответа от устройства"
    std::optional<std::uint16_t> committed;  // the configuration word of the commit reply
  };
  void start(std::uint32_t tickLimit);
  Step tick(ZtOneWireImage& img);  // Savetmr
  Step onReply(std::span<const std::uint8_t> reply, ZtOneWireImage& img);
  bool running() const { return m_running; }
  int intervalMs() const { return m_interval; }
  int gauge() const { return m_gauge; }
  char state() const { return m_state; }

 private:
  bool m_running = false;
  char m_state = 'E';
  std::uint16_t m_offset = 0, m_length = 100;
  std::uint32_t m_ticks = 0, m_limit = 15;
  int m_interval = 100, m_gauge = 0;
};

}  // namespace devices::zt
