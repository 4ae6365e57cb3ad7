// The event journal: the 337-byte event record (also the record of the day files), the 512-slot ring that
// any thread pushes into and the window thread drains, and the day files Event_logs/YYYY/M/D.mag.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/DeviceRecord.h"

namespace app {

// ---- The event record ------------------------------------------------------------------------------

// Offsets of the 337-byte record (little-endian, no padding).
namespace evrec {
inline constexpr std::size_t kSize = 337;
inline constexpr std::size_t kDeviceId = 0;    // u32: node id zero-extended, 0 for a system event
inline constexpr std::size_t kState = 4;       // u8: device state at the push, 8 for a system event
inline constexpr std::size_t kTime = 5;        // u32: seconds since 1970-01-01 00:00 UTC
inline constexpr std::size_t kReserved = 9;    // 72 zero bytes
inline constexpr std::size_t kModelName = 81;  // char[64], NUL-terminated
inline constexpr std::size_t kDeviceName = 145;// char[64], NUL-terminated
inline constexpr std::size_t kText = 209;      // char[128]: at most 127 characters, byte 336 always 0
inline constexpr std::size_t kReservedBytes = 72;
inline constexpr std::size_t kNameBytes = 64;
inline constexpr std::size_t kTextBytes = 128;
static_assert(kReserved + kReservedBytes == kModelName && kModelName + kNameBytes == kDeviceName);
static_assert(kDeviceName + kNameBytes == kText && kText + kTextBytes == kSize, "event record is 337 bytes");
}  // namespace evrec

inline constexpr std::uint8_t kEventStateSystem = 8;
inline constexpr std::size_t kEventTextMax = 127;
// The device name field of a system event's record.
inline constexpr const char* kSystemPlace = "System";

// One event. The three texts are Windows-1251, held without their terminating zero; encode() cuts them to
// their field sizes (63, 63 and 127 bytes) and zero-fills the rest.
struct EventJournalRecord {
  std::uint32_t deviceId = 0;
  std::uint8_t state = 0;
  std::uint32_t time = 0;
  std::array<char, evrec::kNameBytes> modelName{};
  std::array<char, evrec::kNameBytes> deviceName{};
  std::array<char, evrec::kTextBytes> text{};

  // Field texts up to their first zero (Windows-1251).
  std::string modelText() const;
  std::string deviceText() const;
  std::string eventText() const;
  void setModel(std::string_view cp1251);
  void setDevice(std::string_view cp1251);
  void setText(std::string_view cp1251);  // cut to 127 bytes
};

void encodeEventRecord(const EventJournalRecord& rec, std::span<std::uint8_t, evrec::kSize> out);
std::array<std::uint8_t, evrec::kSize> encodeEventRecord(const EventJournalRecord& rec);
// Nothing when fewer than 337 bytes are given. Texts are read up to their zero or the field's end.
std::optional<EventJournalRecord> decodeEventRecord(std::span<const std::uint8_t> bytes);

// The record a push stores: a device's (node id, state, model name, name) or a system event's (id 0, state 8,
// no model, "System"), with the time and the text cut to 127 characters.
EventJournalRecord makeEventRecord(const common::DeviceRecord* device, std::string_view modelCp1251,
                                   std::string_view textCp1251, std::uint32_t time);

// ---- The ring --------------------------------------------------------------------------------------

// 512 slots; one always stays free, so at most 511 events wait. A push into a full ring is dropped.
class EventRing {
 public:
  static constexpr std::size_t kSlots = 512;

  bool push(const EventJournalRecord& rec);
  // The oldest waiting record, freeing its slot; nothing when empty.
  std::optional<EventJournalRecord> pop();
  // Lock-free emptiness test (the window timer's check).
  bool empty() const { return m_write.load(std::memory_order_acquire) == m_read.load(std::memory_order_acquire); }
  std::size_t size() const;
  // Forgets every waiting record (tests only; the program never resets the ring).
  void reset();

 private:
  mutable std::mutex m_lock;
  std::array<EventJournalRecord, kSlots> m_slots{};
  std::atomic<std::uint16_t> m_write{0};  // slot written last
  std::atomic<std::uint16_t> m_read{0};   // slot read last
};

// The services a push and a pop use. Install them on the window thread before any other thread pushes.
struct EventJournalHooks {
  // The model name (Windows-1251) of a device; GetDeviceModelName when unset.
  std::function<std::string(const common::DeviceRecord&)> modelName;
  // Seconds since 1970 UTC; the system clock when unset.
  std::function<std::uint32_t()> now;
  // 1-based device index of a device (FindDeviceIndexByAddress of its net_address); the global device table
  // when unset.
  std::function<std::int32_t(const common::DeviceRecord&)> deviceIndex;
  // NotifyEventArrived: called after the record is stored, on the pushing thread, outside the ring lock but
  // possibly inside the poll-table lock (status decoding journals under it): it must not take that lock, and
  // the main window's part (the mute button) must reach the window thread queued.
  std::function<void(std::int32_t deviceIndex, std::uint8_t state)> eventArrived;
  // ShowEventBalloon at the pop of a warning (2) or alarm (3): state and the UTF-8 text
  // "device - model : text". Window thread.
  std::function<void(std::uint8_t state, const std::string& utf8)> showBalloon;
};

struct EventJournal {
  EventRing ring;
  EventJournalHooks hooks;
};
EventJournal& eventJournal();

// Pushes one event from any thread. `device` null: a system event. The text is UTF-8 (converted to
// Windows-1251 and cut to 127 characters). False when the ring was full (the event is lost).
bool EventJournalPush(const common::DeviceRecord* device, std::string_view utf8Text);
// The same with a Windows-1251 text.
bool EventJournalPushCp1251(const common::DeviceRecord* device, std::string_view cp1251Text);
// Window thread: the oldest waiting record (nothing when empty); warnings and alarms show a balloon first.
std::optional<EventJournalRecord> EventJournalPop();
bool EventJournalPending();

// ---- Day files -------------------------------------------------------------------------------------

inline constexpr std::uint32_t kDayFileMagic = 0x1002;
inline constexpr std::size_t kDayFileHeaderSize = 24;

struct DayFileHeader {
  std::uint32_t magic = kDayFileMagic;
  std::uint32_t count = 0;
  std::uint32_t firstTime = 0;
  std::uint32_t lastTime = 0;
};

// "<dir>/<year>/<month>/<day>.mag" (no leading zeros) for a local date.
std::string dayFilePath(const std::string& eventLogDir, int year, int month, int day);

struct DayFileOutcome {
  bool stored = false;        // the record and the header are in the file
  bool setAside = false;      // a file with a bad or short header was renamed to `setAsidePath`
  std::string path;           // the day file
  std::string setAsidePath;
  std::string error;          // UTF-8, when !stored
};

// Appends one record to the day file of `localDate` (tm_year, tm_mon, tm_mday as localtime gives them),
// creating the year and month folders. The header is read back from the file before each update. A file
// whose header is short or carries another magic, or whose count says more records than the file holds, is
// renamed aside ("D.mag.bad", "D.mag.bad1", ...) and a new file started.
DayFileOutcome appendEventToDayFile(const std::string& eventLogDir, const EventJournalRecord& rec,
                                    const std::tm& localDate);

struct DayFileContents {
  DayFileHeader header;
  std::vector<EventJournalRecord> records;
};
// Reads a day file whole; nothing when it does not open or its header is bad.
std::optional<DayFileContents> readDayFile(const std::string& path);

// The profile's "Event_logs" folder (set by the profile load); empty: records are shown but not stored.
void setProfileEventLogDir(const std::string& dir);
std::string profileEventLogDir();
// AppendEventToDayFile: into the profile's folder, for today's local date.
DayFileOutcome AppendEventToDayFile(const EventJournalRecord& rec);

}  // namespace app
