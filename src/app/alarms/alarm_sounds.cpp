// Alarm sounds: slot lookup, the alarm sound thread, the repeat step and the sound grid's save.
#include "app/alarms/alarm_sounds.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "app/main/Settings.h"
#include "common/cp1251.h"
#include "common/device_names.h"
#include "common/file_util.h"
#include "platform/Sound.h"

namespace app {
namespace {

// Keeps a sound slot per device for each of the states norm, warning, alarm and no link, plays the
// pending ones and lets the grid edit them. MarkSoundPending raises a slot's flag, AlarmSoundTick
// decides when to ask for a pass, and AlarmSoundThread runs runAlarmSoundPass in the background.
// The grid functions copy slots into rows, write rows back and build the file image. Device states
// are read under PollLock and slots under SoundLock; where both are held, PollLock is taken first.
constexpr std::size_t kPathMax = kSoundSlotSize - 3;  // 511 characters and the terminating zero
constexpr std::array<std::size_t, 4> kGridSlotOffsets = {SoundEntry::kNormSlot, SoundEntry::kWarningSlot,
                                                         SoundEntry::kAlarmSlot, SoundEntry::kNoLinkSlot};

// Byte 0, the pending flag, is left alone, so saving the grid does not drop a sound that is
// waiting to play.
void writeSlot(std::uint8_t* slot, const SoundCell& cell) {
  slot[1] = cell.on ? 1 : 0;
  // The fill removes the tail of a longer old path and supplies the terminating zero, since at
  // most 511 of these 512 bytes are copied over.
  std::memset(slot + 2, 0, kSoundSlotSize - 2);
  const std::size_t n = std::min(cell.path.size(), kPathMax);
  std::memcpy(slot + 2, cell.path.data(), n);
}

// Devices that take a host's sounds: the blocks behind a type 1 or 2 host's ports 64..127, or the block of
// port 64 of a type 11 device below hardware variant 64.
std::vector<std::uint16_t> blockMembers(const DeviceTables& t, const DeviceRecord& host) {
  std::vector<std::uint16_t> out;
  std::size_t first = 0, last = 0;
  if (host.type_code == 1 || host.type_code == 2) {
    first = 64;
    last = 127;
  } else if (host.type_code == 11 && (host.hw_version & 0xFF) < 64) {
    first = last = 64;
  } else {
    return out;
  }
  for (std::size_t port = first; port <= last && port < host.peer_node.size(); ++port) {
    if (host.peer_node[port] == 0) continue;
    // An id that no device carries yields index 0 and is skipped.
    if (const std::uint16_t idx = t.FindDeviceIndexById(host.peer_node[port])) out.push_back(idx);
  }
  return out;
}

}  // namespace

std::optional<std::size_t> soundSlotOffset(std::uint8_t state) {
  switch (state) {
    case 1: return SoundEntry::kNormSlot;
    case 2: return SoundEntry::kWarningSlot;
    case 3: return SoundEntry::kAlarmSlot;
    case 5: return SoundEntry::kNoLinkSlot;
    default: return std::nullopt;
  }
}

std::uint8_t* GetDeviceSoundEntry(DeviceTables& tables, std::uint16_t deviceIndex, std::uint8_t state) {
  const auto offset = soundSlotOffset(state);
  if (!offset || tables.SoundTable.empty() || tables.DeviceCount == 0) return nullptr;
  if (deviceIndex >= tables.SoundTable.size()) return nullptr;
  return tables.SoundTable[deviceIndex].bytes.data() + *offset;
}

SoundSlot decodeSoundSlot(const std::uint8_t* slot) {
  SoundSlot s;
  s.pending = slot[0] != 0;
  s.enabled = slot[1] != 0;
  const char* path = reinterpret_cast<const char*>(slot + 2);
  // The bounded length keeps a path without a terminating zero from being read into the next slot.
  s.path.assign(path, strnlen(path, kPathMax));
  return s;
}

std::optional<SoundSlot> copyDeviceSoundSlot(DeviceTables& tables, std::uint16_t deviceIndex, std::uint8_t state) {
  std::lock_guard g(tables.SoundLock);
  const std::uint8_t* slot = GetDeviceSoundEntry(tables, deviceIndex, state);
  if (!slot) return std::nullopt;
  return decodeSoundSlot(slot);
}

bool MarkSoundPending(DeviceTables& tables, std::int32_t deviceIndex, std::uint8_t state) {
  // The range is checked before the cast to 16 bits; otherwise 65537 would mark device 1.
  if (deviceIndex <= 0 || deviceIndex > 0xFFFF) return false;
  std::lock_guard g(tables.SoundLock);
  std::uint8_t* slot = GetDeviceSoundEntry(tables, std::uint16_t(deviceIndex), state);
  if (!slot) return false;
  slot[0] = 1;
  return true;
}

AlarmSoundOptions alarmSoundOptionsFromSettings() {
  const Settings& s = settings();
  return {s.ackEnabled != 0, s.ackSoundEnabled != 0, s.ackSoundPath};
}

AlarmSoundPass runAlarmSoundPass(DeviceTables& tables, const AlarmSoundOptions& options,
                                 platform::SoundPlayer& player, const std::atomic<bool>& stop) {
  AlarmSoundPass pass;
  std::uint16_t count = 0;
  {
    // PollLock is taken briefly here and once per device, never across playback, so polling is not
    // held up by a sound.
    std::lock_guard g(tables.PollLock);
    count = tables.DeviceCount;
  }
  for (std::uint16_t i = 1; i <= count && !stop.load(); ++i) {
    std::uint8_t state = 0;
    bool unacknowledged = false;
    {
      std::lock_guard g(tables.PollLock);
      const DeviceRecord* d = tables.device(i);
      // The table may have shrunk since the count was taken, so a missing record ends the pass.
      if (!d) break;
      state = d->state;
      const DevicePollNode* p = tables.pollNode(i);
      unacknowledged = p && p->unacknowledged != 0;
    }
    const auto slot = copyDeviceSoundSlot(tables, i, state);
    if (slot && slot->pending) {
      // With acknowledgement off, an enabled pending slot plays; with it on, it plays only while
      // the device is unacknowledged.
      if (slot->enabled && !(options.ackEnabled && !unacknowledged)) {
        player.playSync(common::cp1251ToUtf8(slot->path), stop);
        ++pass.devicePlays;
      }
      // The norm flag is cleared even when the sound was disabled or held back. The slot is looked
      // up again because SoundLock was free during playback and the earlier copy cannot be written
      // through.
      if (state == kDevStateNorm) {
        std::lock_guard g(tables.SoundLock);
        if (std::uint8_t* s = GetDeviceSoundEntry(tables, i, state)) s[0] = 0;
      }
    }
    // Counted for every visited device, with or without a pending slot, as the acknowledgement
    // sound below depends on it.
    if (unacknowledged) ++pass.unacknowledged;
  }
  if (pass.unacknowledged != 0 && pass.devicePlays == 0 && options.ackSoundEnabled && !stop.load()) {
    player.playSync(options.ackSoundPath, stop);
    pass.ackPlayed = true;
  }
  return pass;
}

// Destroying a joinable std::thread would terminate the program, so the pass is stopped and joined
// first.
AlarmSoundThread::~AlarmSoundThread() { stopAndJoin(); }

bool AlarmSoundThread::start(DeviceTables& tables, AlarmSoundOptions options, platform::SoundPlayer& player) {
  if (m_running.load()) return false;
  // A finished pass leaves the thread object joinable, and assigning a new thread over it would
  // terminate the program.
  if (m_thread.joinable()) m_thread.join();  // the last pass has ended
  if (!player.hasOutput()) {
    if (!m_noticeGiven) {
      m_noticeGiven = true;
      if (notice) notice("Нет устройства вывода звука: звуковые сигналы не воспроизводятся");
    }
    return false;
  }
  // Set before the thread exists: a very short pass could otherwise store false first and leave
  // the flag stuck at true.
  m_running.store(true);
  // Tables and player are captured by reference and must outlive the pass, which stopAndJoin waits
  // for; the options move in as the thread's own copy.
  m_thread = std::thread([this, &tables, &player, options = std::move(options)] {
    const AlarmSoundPass pass = runAlarmSoundPass(tables, options, player, m_stop);
    {
      // The result is stored before m_running drops, so a caller that sees running() turn false
      // can already read it through lastPass.
      std::lock_guard g(m_resultLock);
      m_last = pass;
    }
    m_running.store(false);
  });
  return true;
}

void AlarmSoundThread::stopAndJoin() {
  m_stop.store(true);
  if (m_thread.joinable()) m_thread.join();
  m_running.store(false);
  // Cleared only after the join: earlier, the running pass could miss the request; left set, the
  // next pass would end at once.
  m_stop.store(false);
}

AlarmSoundPass AlarmSoundThread::lastPass() const {
  std::lock_guard g(m_resultLock);
  return m_last;
}

AlarmSoundThread& alarmSoundThread() {
  static AlarmSoundThread t;
  return t;
}

bool AlarmSoundTick(std::uint32_t& repeatTicks, std::uint8_t retry, bool soundTableExists,
                    const std::function<bool()>& start) {
  if (!soundTableExists) return false;
  // With retry 3 and the counter at 0, calls 1, 4 and 7 ask for a start and the calls between only
  // count.
  if (repeatTicks == retry) repeatTicks = 0;
  bool started = false;
  if (repeatTicks == 0 && start) started = start();
  // The tick counts even when start() refused, so a pass that is still running delays the next
  // attempt by a full round.
  ++repeatTicks;
  return started;
}

// ---- sound grid ----

std::vector<SoundGridRow> soundGridRows(DeviceTables& tables) {
  std::vector<SoundGridRow> rows;
  std::lock_guard g(tables.PollLock);
  if (!tables.hasTable()) return rows;
  std::lock_guard s(tables.SoundLock);
  for (std::uint16_t i = 1; i <= tables.DeviceCount; ++i) {
    const DeviceRecord* d = tables.device(i);
    if (!d || d->block_member != 0 || d->tree_index == 0) continue;
    SoundGridRow row;
    row.deviceIndex = i;
    // A host of polled blocks is named by its blocks' kind; one that lists none (an interface unit on its own)
    // by its model, not "Блок???".
    const bool blockHost = d->type_code == 1 || d->type_code == 2 || (d->type_code == 11 && (d->hw_version & 0xFF) < 64);
    row.name = blockHost && d->has_blocks ? common::GetPolledBlockKindName(*d) + " [" + d->nameText() + "]"
                                          : common::GetDeviceDisplayName(*d);
    for (std::size_t c = 0; c < kSoundGridStates.size(); ++c) {
      if (const std::uint8_t* slot = GetDeviceSoundEntry(tables, i, kSoundGridStates[c])) {
        const SoundSlot sl = decodeSoundSlot(slot);
        row.cells[c] = {sl.enabled, sl.path};
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

void applySoundGridRows(DeviceTables& tables, std::span<const SoundGridRow> rows) {
  std::lock_guard g(tables.PollLock);
  std::lock_guard s(tables.SoundLock);
  if (!tables.hasTable() || tables.SoundTable.empty()) return;
  // Writes all four slots of one entry; index 0 and indexes beyond the table are ignored.
  auto store = [&](std::uint16_t index, const SoundGridRow& row) {
    if (index == 0 || index >= tables.SoundTable.size()) return;
    std::uint8_t* entry = tables.SoundTable[index].bytes.data();
    for (std::size_t c = 0; c < kGridSlotOffsets.size(); ++c) writeSlot(entry + kGridSlotOffsets[c], row.cells[c]);
  };
  for (const SoundGridRow& row : rows) {
    const DeviceRecord* d = tables.device(row.deviceIndex);
    if (!d) continue;
    store(row.deviceIndex, row);
    // Blocks receive the same four cells as their host. Rows apply in order, so a later row for
    // the same device wins.
    for (std::uint16_t member : blockMembers(tables, *d)) store(member, row);
  }
}

std::vector<std::uint8_t> encodeSoundCfg(DeviceTables& tables) {
  std::vector<std::uint8_t> out;
  std::lock_guard g(tables.SoundLock);
  // Entry 0 is not a device, so the table offers size() - 1 entries; the empty case is split off
  // because that subtraction would wrap.
  const std::size_t n = std::min<std::size_t>(tables.DeviceCount, tables.SoundTable.empty() ? 0 : tables.SoundTable.size() - 1);
  out.reserve(n * kSoundEntrySize);
  for (std::size_t i = 1; i <= n; ++i) {
    // Works on a copy, so the pending flags are zeroed in the image while the live table keeps
    // them.
    auto bytes = tables.SoundTable[i].bytes;
    for (std::size_t off : kGridSlotOffsets) bytes[off] = 0;
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  return out;
}

bool SaveSoundTable(DeviceTables& tables, std::span<const SoundGridRow> rows, const std::string& soundCfgPath,
                    std::string* error) {
  {
    // This lock must end before applySoundGridRows, which takes PollLock itself; a std::mutex
    // cannot be locked twice by one thread.
    std::lock_guard g(tables.PollLock);
    if (!tables.hasTable() || tables.SoundTable.empty()) return true;
  }
  applySoundGridRows(tables, rows);
  // Without a file path the rows still take effect in memory and the save counts as successful.
  if (soundCfgPath.empty()) return true;
  return common::writeFileAtomic(soundCfgPath, encodeSoundCfg(tables), error);
}

}  // namespace app
