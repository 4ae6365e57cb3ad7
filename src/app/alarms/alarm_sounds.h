// Alarm sounds: the lookup of a device's sound slot, the alarm sound thread (one pass over the devices, one
// thread at a time), tSearch's repeat step, and the sound grid's rows with their save into the sound table
// and sound.cfg.
//
// The sound table has one leaf lock, DeviceTables::SoundLock: nothing else is locked while it is held. The
// thread copies a slot under it and plays outside it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "app/profile/device_table.h"

namespace platform {
class SoundPlayer;
}

namespace app {

// Offset of the state's 514-byte slot in a device's sound entry: 1 norm, 2 warning, 3 alarm, 5 no link.
std::optional<std::size_t> soundSlotOffset(std::uint8_t state);

// The slot of the device for the state, or null (another state, no sound table, device count 0, an index
// beyond the table). Read or write through it only while holding tables.SoundLock.
std::uint8_t* GetDeviceSoundEntry(DeviceTables& tables, std::uint16_t deviceIndex, std::uint8_t state);

// A copy of one slot: byte 0 pending, byte 1 enabled, the path (Windows-1251, at most 511 bytes).
struct SoundSlot {
  bool pending = false;
  bool enabled = false;
  std::string path;
};
SoundSlot decodeSoundSlot(const std::uint8_t* slot);
// The copy taken under SoundLock; nothing when there is no slot.
std::optional<SoundSlot> copyDeviceSoundSlot(DeviceTables& tables, std::uint16_t deviceIndex, std::uint8_t state);

// The sound part of an event's arrival: the device's slot for the state becomes pending (under SoundLock).
// True when the device has such a slot (the mute button can then silence it).
bool MarkSoundPending(DeviceTables& tables, std::int32_t deviceIndex, std::uint8_t state);

// What one pass of the alarm sound thread needs of the settings (copied when the thread starts).
struct AlarmSoundOptions {
  bool ackEnabled = false;       // Acknowledgement Enabled
  bool ackSoundEnabled = false;  // Acknowledgement SoundEnabled
  std::string ackSoundPath;      // Acknowledgement SoundPath, UTF-8
};
AlarmSoundOptions alarmSoundOptionsFromSettings();

struct AlarmSoundPass {
  int devicePlays = 0;     // device sounds played (or tried)
  bool ackPlayed = false;  // the acknowledgement sound was played
  int unacknowledged = 0;  // devices whose event waits for acknowledgement
};

// One pass over devices 1..N while `stop` is clear: a pending slot of the device's current state plays when
// enabled (with acknowledgement on, only while the device's event is unacknowledged); a norm slot's pending
// flag is cleared after its pass (norm sounds once, the others repeat until muted). When devices wait for
// acknowledgement, no device sound played and the acknowledgement sound is on, that sound plays.
AlarmSoundPass runAlarmSoundPass(DeviceTables& tables, const AlarmSoundOptions& options,
                                 platform::SoundPlayer& player, const std::atomic<bool>& stop);

// The alarm sound thread: at most one pass runs at a time.
class AlarmSoundThread {
 public:
  ~AlarmSoundThread();
  // Starts a pass over `tables` with `player`; false when a pass still runs. Without an audio output the
  // notice is given once and no thread starts.
  bool start(DeviceTables& tables, AlarmSoundOptions options, platform::SoundPlayer& player);
  bool running() const { return m_running.load(); }
  // Sets the stop flag, waits for a running pass and clears the flag (the session's close).
  void stopAndJoin();
  // The result of the last finished pass.
  AlarmSoundPass lastPass() const;
  // Told once when the machine has no audio output (the program journals it).
  std::function<void(const std::string& utf8)> notice;

 private:
  std::thread m_thread;
  std::atomic<bool> m_running{false};
  std::atomic<bool> m_stop{false};
  bool m_noticeGiven = false;
  mutable std::mutex m_resultLock;
  AlarmSoundPass m_last;
};

AlarmSoundThread& alarmSoundThread();

// tSearch's sound step: when the sound table exists, a counter that reached `retry` restarts at 0; at 0 the
// thread is started (when `start` says none ran); the counter then counts the tick. True when it started.
bool AlarmSoundTick(std::uint32_t& repeatTicks, std::uint8_t retry, bool soundTableExists,
                    const std::function<bool()>& start);

// ---- the sound grid of the notification page ----

// The four sound columns of the grid, in order: the states norm, warning, alarm, no link.
inline constexpr std::array<std::uint8_t, 4> kSoundGridStates = {1, 2, 3, 5};

struct SoundCell {
  bool on = true;
  std::string path;  // Windows-1251
};
struct SoundGridRow {
  std::uint16_t deviceIndex = 0;
  std::string name;  // Windows-1251: the block kind and name, or the display name
  std::array<SoundCell, 4> cells;
};

// The devices the grid lists (block_member 0, tree_index not 0), in index order, with their four slots.
// Without a sound table every cell is empty and on.
std::vector<SoundGridRow> soundGridRows(DeviceTables& tables);

// The grid's rows into the sound table (each row's device, and for a type 1 or 2 host every block named by
// peer_node 64..127, for a type 11 device below variant 64 the block of peer_node 64). Pending bytes stay.
void applySoundGridRows(DeviceTables& tables, std::span<const SoundGridRow> rows);
// sound.cfg: the entries of devices 1..N, 2056 bytes each, pending bytes written as 0.
std::vector<std::uint8_t> encodeSoundCfg(DeviceTables& tables);
// SaveSoundTable: with a device table and a sound table, applies the rows and writes sound.cfg through a
// temporary file and a rename. False with `error` when the file could not be written (the old file stays;
// the table keeps the new values). True and nothing written without the tables.
bool SaveSoundTable(DeviceTables& tables, std::span<const SoundGridRow> rows, const std::string& soundCfgPath,
                    std::string* error = nullptr);

}  // namespace app
