// The device table of the active profile and its parallel tables (poll state, sounds, alarm mask, root
// link names), the poll ring, the lookups, and the profile loaders for conf_nodes.cfg, sound.cfg,
// alarm_mask.cfg, raw_tree.dat / conf_nodes_con_desc.cfg and DevTree.dtr.
//
// Every table is 1-based: slot 0 exists, stays zeroed and is never a device. With no table loaded every
// vector is empty and DeviceCount is 0.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/DeviceRecord.h"

namespace app {

using common::Addr4;
using common::DeviceRecord;

// Device states of DeviceRecord::state in the device table, shown as the tree's state images.
enum : std::uint8_t {
  kDevStateNone = 0,  // not polled yet, drawn as not polled
  kDevStateNorm = 1,
  kDevStateWarning = 2,
  kDevStateAlarm = 3,
  kDevStateRestored = 4,
  kDevStateNoLink = 5,
  kDevStateNotPolled = 6,
};

inline constexpr std::uint16_t kConfNodesMagic = 0x7CEF;
inline constexpr std::size_t kRawTreeRecordSize = 388;
inline constexpr std::size_t kRootLinkNameBytes = 256;
inline constexpr std::size_t kSoundEntrySize = 2056;
inline constexpr std::size_t kSoundSlotSize = 514;
inline constexpr std::size_t kAlarmMaskEntrySize = 66;
inline constexpr std::size_t kAlarmMaskBytes = 64;

// Poll and alarm state of one device. The owned blocks are freed with the table.
struct DevicePollNode {
  std::uint8_t poll_phase = 0;          // 0 hello to send, 1 hello sent, 2 hello answered: status polls
  std::uint32_t wait_ticks = 0;         // poll ticks since the last request while a reply is awaited
  std::uint16_t config_word = 0;        // configuration word of the last status reply
  std::uint8_t last_status = 0;         // status byte of the last handled status reply
  std::uint8_t detail_state = 0;        // alarm-detail request state
  std::uint32_t detail_wait = 0;
  std::uint32_t detail_retries = 0;
  std::vector<std::uint8_t> prev_alarm_bytes;  // created by the family decoders
  std::uint8_t detail_phase = 0;
  std::uint8_t detail_ports = 0;
  std::uint8_t detail_flags = 0;
  std::vector<std::uint8_t> detail_buffer;     // 6 bytes once the first detail answer arrived
  std::uint32_t block_misses = 0;
  std::uint8_t cache_valid = 0;                // 1 when cached_config holds the device's configuration
  std::vector<std::uint8_t> cached_config;     // site controller / channel block configuration image
  std::uint8_t last_state = 0;
  std::uint8_t unacknowledged = 0;             // 1: an event of this device waits for acknowledgement
  std::uint8_t awaiting_reply = 0;             // 1 from a hello or status request until any reply
  std::uint32_t poll_flags = 0;                // bit 0: visited by the last poll tick, not answered since
  std::uint32_t elapsed_ms = 0;                // re-poll timer since the last poll-tick visit or re-poll
  std::uint32_t requests_sent = 0;             // saturates at 0xFFFFFFFF
  std::uint32_t replies_received = 0;          // saturates; never above requests_sent
  std::uint32_t send_time = 0;                 // seconds since 1970, local time
  std::uint32_t receive_time = 0;
  std::uint32_t longest_rtt = 0;               // seconds
  std::uint32_t last_rtt = 0;                  // seconds
};

// One device's sound entry (sound.cfg image): four 514-byte slots for alarm, warning, norm, no link;
// slot byte 0 pending, byte 1 enabled, bytes 2..513 the file path, zero-terminated.
struct SoundEntry {
  std::array<std::uint8_t, kSoundEntrySize> bytes{};
  static constexpr std::size_t kAlarmSlot = 0, kWarningSlot = 514, kNormSlot = 1028, kNoLinkSlot = 1542;
};

// One device's alarm mask entry (alarm_mask.cfg image: u16 type code, 64 mask bytes; a set bit = not blocked).
struct AlarmMaskEntry {
  std::uint16_t type_code = 0;
  std::array<std::uint8_t, kAlarmMaskBytes> mask{};
};

// The device table and its parallel tables. One global instance (`deviceTables()`); tests build their own.
class DeviceTables {
 public:
  std::vector<DeviceRecord> DeviceTable;      // DeviceCount + 1 slots, or empty
  std::uint16_t DeviceCount = 0;
  std::vector<DevicePollNode> PollTable;      // PollCount + 1 slots, or empty
  std::uint16_t PollCount = 0;
  std::vector<SoundEntry> SoundTable;         // DeviceCount + 1 slots, or empty
  std::vector<AlarmMaskEntry> AlarmMaskTable; // DeviceCount + 1 slots, or empty
  // Root link name per device (Windows-1251, at most 255 bytes, empty = none); the transport resolves
  // it to a connection. DeviceCount + 1 slots, or empty.
  std::vector<std::string> RootLinkNames;

  std::uint32_t PollCursor = 0;      // index the next poll tick visits
  std::uint32_t FirstPollIndex = 0;  // first index of the poll ring (times a poll round)
  std::uint8_t PollingStarted = 0;   // 1 once a device tree has been loaded

  // The poll-table lock: device states and DevicePollNode fields (outermost lock of the program).
  std::mutex PollLock;
  // The sound table's lock: a leaf lock (nothing else is taken while it is held). The alarm sound thread copies
  // a slot under it and plays outside it; the window thread sets and clears pending flags and saves under it.
  std::mutex SoundLock;

  bool hasTable() const { return !DeviceTable.empty(); }
  bool validIndex(std::int64_t i) const { return i >= 1 && i <= DeviceCount && std::size_t(i) < DeviceTable.size(); }
  DeviceRecord* device(std::int64_t i) { return validIndex(i) ? &DeviceTable[std::size_t(i)] : nullptr; }
  const DeviceRecord* device(std::int64_t i) const { return validIndex(i) ? &DeviceTable[std::size_t(i)] : nullptr; }
  DevicePollNode* pollNode(std::int64_t i) {
    return (i >= 1 && i <= PollCount && std::size_t(i) < PollTable.size()) ? &PollTable[std::size_t(i)] : nullptr;
  }
  const std::string& rootLinkName(std::int64_t i) const;

  // Frees all four tables (and the root link names), DeviceCount = PollCount = 0, poll ring cleared.
  void clear();
  // Allocates zeroed tables of count + 1 slots (used by the loader and by tests).
  void allocate(std::uint16_t count);

  // Lookups (lowest index wins; 0 = none).
  std::int32_t FindDeviceIndexByAddress(Addr4 address) const;
  std::int32_t FindDeviceIndexByAddress2(Addr4 address) const;
  DeviceRecord* FindDeviceById(std::uint16_t nodeId);
  std::uint16_t FindDeviceIndexById(std::uint16_t nodeId) const;
  // The device half of FindDeviceByIpAddress: the lowest index whose `ip` equals the address, else 0.
  std::int32_t FindDeviceIndexByIp(Addr4 ip) const;

  // Builds the poll ring: devices whose tree_index lies in 1..itemCount-1 and whose block_member is 0,
  // in ascending index order, closed through poll_next (a ring of one points to itself). poll_next of
  // every other device becomes 0. Sets PollCursor and FirstPollIndex (0 for an empty ring); returns
  // the ring's length.
  std::size_t buildPollRing(std::size_t itemCount);
};

DeviceTables& deviceTables();

// Free-function forms over the global tables, for callers that use the specified names.
std::int32_t FindDeviceIndexByAddress(Addr4 address);
std::int32_t FindDeviceIndexByAddress2(Addr4 address);
DeviceRecord* FindDeviceById(std::uint16_t nodeId);
std::uint16_t FindDeviceIndexById(std::uint16_t nodeId);
std::int32_t FindDeviceIndexByIp(Addr4 ip);
using common::DeviceHasEthernetInterface;
using common::IsDevicePollable;

// ---- Profile load ----------------------------------------------------------------------------------

// Files LoadProfileConfig reads (full paths; an empty path counts as "does not open").
struct ProfileConfigFiles {
  std::string confNodes;         // conf_nodes.cfg
  std::string sound;             // sound.cfg
  std::string alarmMask;         // alarm_mask.cfg
  std::string rawTree;           // raw_tree.dat
  std::string confNodesConDesc;  // conf_nodes_con_desc.cfg
};
// The profile folder's files by their fixed names ('/' joined).
ProfileConfigFiles profileConfigFilesIn(const std::string& profileFolder);

struct ProfileLoadHooks {
  // Called for every site controller (type 18) after a successful load with its device index.
  std::function<void(std::uint16_t deviceIndex)> ztLoadCachedConfig;
};

// The hooks the profile load hands to LoadProfileConfig (device families set theirs before start-up).
ProfileLoadHooks& profileLoadHooks();

struct ProfileLoadResult {
  bool loaded = false;      // the tables hold the profile's devices
  bool missing = false;     // conf_nodes.cfg did not open: tables left as they were
  std::string message;      // UTF-8, names the file and the fault; empty on success
};

// Loads conf_nodes.cfg and the parallel tables into `tables`. Any fault leaves all four tables empty
// (DeviceCount 0) and a message; a conf_nodes.cfg that does not open changes nothing.
ProfileLoadResult LoadProfileConfig(const ProfileConfigFiles& files, DeviceTables& tables,
                                    const ProfileLoadHooks& hooks = {});
// The same over bytes already in memory (tests, fuzzing); a null pointer = the file does not open.
ProfileLoadResult LoadProfileConfigFromBytes(const std::vector<std::uint8_t>* confNodes,
                                             const std::vector<std::uint8_t>* sound,
                                             const std::vector<std::uint8_t>* alarmMask,
                                             const std::vector<std::uint8_t>* rawTree,
                                             const std::vector<std::uint8_t>* conDesc, DeviceTables& tables,
                                             const ProfileLoadHooks& hooks = {});

// ---- DevTree.dtr -----------------------------------------------------------------------------------

// One line of DevTree.dtr: its depth and text (Windows-1251).
struct DevTreeLine {
  int depth = 0;
  std::string text;
};
struct DevTreeParse {
  bool ok = false;
  std::vector<DevTreeLine> lines;  // pre-order
  std::string message;             // UTF-8 fault (line number) when !ok
};
// Each leading TAB or space is one level; a line at most one level deeper than the one before; the
// first line top-level. Blank lines are skipped; CR LF or LF line ends.
DevTreeParse parseDevTree(std::span<const std::uint8_t> bytes);
std::string writeDevTree(const std::vector<DevTreeLine>& lines);  // TABs, CR LF

enum class TreeLoadStatus {
  NoDevices,    // no device table or DeviceCount 0: stop the timers, clear ProfileName
  NotOpened,    // DevTree.dtr does not open: nothing else changes
  Empty,        // empty file: stop the timers, clear ProfileName, journal "Ошибка загрузки профиля"
  BadFormat,    // the level rule is broken: like Empty, with `message` (our report of a broken file)
  Loaded,       // fill the tree from `lines`/`itemNodeIds`, journal "Загрузка профиля выполнена", start timers
};
struct TreeLoadResult {
  TreeLoadStatus status = TreeLoadStatus::NotOpened;
  std::vector<DevTreeLine> lines;
  std::vector<std::uint16_t> itemNodeIds;  // per line: node_id of the device it stands for, 0 for a group
  std::string profileName;                 // UTF-8, from pr_info.txt (empty when it does not read)
  bool profileNameRead = false;
  std::string message;                     // UTF-8
};

// Links tree lines to devices: a device with tree_index > 0 and within the lines gives that line its
// node_id (a tree_index past the last line is ignored). Returns the per-line node ids.
std::vector<std::uint16_t> linkTreeItems(const DeviceTables& tables, std::size_t lineCount);

// Loads DevTree.dtr (and pr_info.txt), links items to devices and builds the poll ring in `tables`
// (PollCursor, FirstPollIndex, poll_next; PollingStarted = 1 when Loaded).
TreeLoadResult LoadProfileTree(const std::string& devTreePath, const std::string& prInfoPath, DeviceTables& tables);

// pr_info.txt: the first line, at most 510 bytes (a line end, when present, is not part of the name).
std::optional<std::string> readProfileName(const std::string& prInfoPath);

}  // namespace app
