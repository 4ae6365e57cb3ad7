// Device status handling: status replies (service port 0x2002) to device states and alarm events, loss of
// link, the polled blocks of host devices, the alarm-detail request cycle (service port 0x2701) and the
// start-up search countdown.
//
// Locking: DeviceStatusUpdate, DeviceAlarmTextDispatch, AlarmDetailReply, SendAlarmDetailRequest and
// AlarmDetailMask expect the caller to hold the poll-table lock for the whole call (the receive thread holds
// it around its reply handling, the poll tick around its no-link marking). AlarmDetailEventsStep (the
// alarm-detail step of tEvents) takes the lock itself for its whole run. Nothing here opens a window: an
// inconsistent device table is journalled and one "Внутренняя ошибка" box is queued (MessageBoxAdvShow).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/profile/device_table.h"
#include "app/alarms/alarm_decoders.h"
#include "common/DeviceRecord.h"

namespace app {

// Detail states of the alarm-detail cycle.
enum : std::uint8_t { kDetailIdle = 0, kDetailDue = 1, kDetailWaiting = 2 };
// Detail phases.
enum : std::uint8_t {
  kDetailPhaseNone = 0,
  kDetailPhaseFirstToSend = 1,
  kDetailPhaseFirstSent = 2,
  kDetailPhasePortsToSend = 3,
  kDetailPhasePortsSent = 4,
};

inline constexpr std::uint16_t kStatusPort = 0x2002;
inline constexpr std::uint16_t kAlarmDetailPort = 0x2701;
inline constexpr std::uint32_t kAlarmDetailWaitTicks = 6000;
inline constexpr std::uint32_t kAlarmDetailMaxRetries = 3;
inline constexpr std::size_t kAlarmDetailBufferSize = 6;

// The running settings this module reads (sections EventLog, Acknowledgement, Timers of the settings file).
struct StatusSettings {
  bool fastAlarmEnabled = true;   // EventLog/FastAlarmEnabled
  bool ackEnabled = false;        // Acknowledgement/Enabled
  std::uint32_t timerStateMs = 200;  // Timers/TimerState
};

// The services this module uses, replaceable by tests. Unset members fall back to the program's own
// (EventJournalPush, net::SendToNode, MessageBoxAdvShow, PingWatchedDevice, the local clock, settings()).
struct StatusHooks {
  // Journals one event of a device (null: system event), UTF-8 text, with the device's state as it stands.
  std::function<void(const common::DeviceRecord* dev, std::string_view text)> journal;
  // Sends a request to a device (SendToNode).
  std::function<void(const common::Addr4& netAddress, std::uint16_t port, std::span<const std::uint8_t> data)> send;
  // Queues one "Внутренняя ошибка" box (MessageBoxAdvShow); never blocks.
  std::function<void()> internalErrorBox;
  // True while the ping window pings this device (no poll is sent to it then).
  std::function<bool(int deviceIndex)> pingWatches;
  // Seconds since 1970 (local time) for the poll send time.
  std::function<std::uint32_t()> nowSeconds;
  // The running settings (settings() of the settings file when unset).
  std::function<StatusSettings()> settings;
};

// Module state: the hooks, the start-up search countdown and the tEvents cursor. One global instance;
// tests reset it or install their own hooks.
struct DeviceStatusModule {
  DeviceTables* tables = nullptr;  // null: the program's deviceTables()
  StatusHooks hooks;
  // Seconds; missing blocks are not counted while it is not 0. Written by tSearch, read by the receive thread.
  std::atomic<std::uint32_t> searchCountdown{0};
  std::uint32_t detailCursor = 1;     // the device the next tEvents step looks at
  // Hosts whose peer_node list named a missing device: reported once each (journal and one box), not at
  // every reply. Cleared with the table (reset).
  std::vector<int> internalErrorReported;
  int internalErrorBoxesDue = 0;  // "Внутренняя ошибка" boxes the next tEvents step queues
  // Some node may be waiting for its alarm-detail answer with its wait still running. The tEvents step counts
  // the waits only while this is set and clears it when no wait runs, so an idle step does not walk the table.
  bool detailWaitsRunning = true;
  void reset() {
    tables = nullptr;
    hooks = StatusHooks{};
    searchCountdown = 0;
    detailCursor = 1;
    internalErrorReported.clear();
    internalErrorBoxesDue = 0;
    detailWaitsRunning = true;
  }
  DeviceTables& t() { return tables ? *tables : deviceTables(); }
};
DeviceStatusModule& deviceStatusModule();

// Start-up search countdown: set when the profile's device tree has loaded (interval of TimerState in ms ×
// TIME1 / 1000, the product taken in 64 bits) and counted down once a second by tSearch. Setting it also
// starts the new table afresh here (the tEvents cursor, the hosts already reported as inconsistent); it
// takes the poll-table lock, so call it without holding that lock.
void SetSearchCountdown(std::uint32_t timerStateMs, std::uint32_t time1);
// One tSearch tick: when the countdown is not 0 returns its value (for the status panel text
// "Производится поиск устройств...0:%02u") and lowers it by one; when it is 0 returns nothing.
std::optional<std::uint32_t> SearchCountdownStep();

// The one entry point of status handling. With a payload: a status reply of device `deviceIndex`
// (1-based; the receive thread has already turned state 5 or 6 into 4). Without one: loss of link (the
// polling has just set the state to 5). The caller holds the poll-table lock.
void DeviceStatusUpdate(int deviceIndex, std::optional<std::span<const std::uint8_t>> payload);

// Runs the family decoder of the device over the alarm data (none: returned to norm), stores its kept
// bytes in the device's poll node and journals its events. The caller holds the poll-table lock.
void DeviceAlarmTextDispatch(int deviceIndex, std::optional<std::span<const std::uint8_t>> data);

// True only for type code 7 with hardware variant neither 70 nor 71 and either (software major ≤ 5 and
// variant ≠ 65) or (variant 100 and software major ≤ 9).
bool NeedsAlarmDetail(const common::DeviceRecord& dev);

// Detail ports (bit 0 port 4 .. bit 3 port 7) from the hardware variant and the detail flags.
std::uint8_t AlarmDetailPortsFor(std::uint8_t variant, std::uint8_t detailFlags);
// Recomputes the device's detail ports. The caller holds the poll-table lock.
void AlarmDetailMask(int deviceIndex);
// One step of the request side. The caller holds the poll-table lock.
void SendAlarmDetailRequest(int deviceIndex);
// A reply on service port 0x2701. The caller holds the poll-table lock.
void AlarmDetailReply(int deviceIndex, std::span<const std::uint8_t> payload);

// The alarm-detail step of tEvents (every 10 ms, window thread): looks at one device, cycling through the
// device table, and counts the waits; then, with the lock released, queues the "Внутренняя ошибка" boxes
// that status handling has noted. Takes the poll-table lock itself.
void AlarmDetailEventsStep();

// True when the step has nothing to do: no box queued, no device whose request is due or whose answer is
// awaited (the cursor still has to come round to a wait that ran out). Takes the poll-table lock.
bool AlarmDetailIdle();
// The steps a resting tEvents did not run: the cursor moves on as that many idle steps would have moved it,
// so a device found due later is visited when the running step would have come to it. Takes the lock.
void AlarmDetailSkipTicks(std::uint64_t ticks);

}  // namespace app
