// Device polling: the two-phase poll tick (TimerState: hello until the device answers, then status
// requests; no-link marking after TIME1 / TIME2 silent ticks), the re-poll timer (TimerPoll) and the
// per-device statistics. Plain code over the device tables; the main window's timers drive it.
//
// Locking: each tick holds the poll-table lock (DeviceTables::PollLock) for its whole run; the connection
// lock may be taken inside it (the COM-link test), nothing else.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <span>

#include "app/profile/device_table.h"

namespace app {

inline constexpr std::uint16_t kHelloPort = 0x2001;
inline constexpr std::uint16_t kStatusRequestPort = 0x2002;
inline constexpr std::uint8_t kPollPayload = 0x61;  // "a"

// The running poll settings (section Timers of the settings file, and Acknowledgement/Enabled).
struct PollSettings {
  std::uint32_t timerStateMs = 200;  // TimerState's interval
  std::uint32_t time1 = 300;         // hello phase limit, ticks
  std::uint32_t time2 = 150;         // status phase limit, ticks
  std::uint32_t timerPollMs = 100;   // TimerPoll's interval
  bool ackEnabled = false;
};

// The services a tick uses; unset members fall back to the program's own.
struct PollHooks {
  // SendToNode(address, port, data); unset: nothing is sent.
  std::function<void(const Addr4& address, std::uint16_t port, std::span<const std::uint8_t> data)> send;
  // Seconds since 1970 in local time (statistics).
  std::function<std::uint32_t()> nowSeconds;
  // True when device i's root connection is a COM link that is not closed: its polls wait for the link's
  // calls, so its silence between them counts for nothing (takes the connection lock itself).
  std::function<bool(int deviceIndex)> viaComLink;
  // True while the ping window pings device i (no poll is sent to it then).
  std::function<bool(int deviceIndex)> pingWatches;
  // Loss of link of device i: DeviceStatusUpdate(i, no payload). Called with the poll-table lock held.
  std::function<void(int deviceIndex)> lossOfLink;
  std::function<PollSettings()> settings;
};

class PollEngine {
 public:
  explicit PollEngine(DeviceTables& tables, PollHooks hooks = {});

  // TimerState: one device per tick. `redrawRunning`: timerRedraw is enabled (no-link marking only then).
  void TimerStateTimer(bool redrawRunning);
  // TimerPoll: re-asks visited, unanswered devices. Acts only while `timerStateEnabled`.
  void TimerPollTimer(bool timerStateEnabled);

  // Statistics reset of one device (1-based) or, with 0, of every device.
  void resetStatistics(int deviceIndex);

  PollHooks& hooks() { return m_hooks; }
  DeviceTables& tables() { return m_tables; }

  std::uint32_t RoundTimeAccumulated = 0;
  std::uint32_t LastRoundTime = 0;  // ms of the last full round (the status bar's poll cycle)

 private:
  PollSettings settings() const;
  void sendPoll(int deviceIndex, std::uint16_t port);
  void markNoLink(int deviceIndex, bool redrawRunning, const PollSettings& s);

  DeviceTables& m_tables;
  PollHooks m_hooks;
};

// The program's engine over the global device tables.
PollEngine& pollEngine();
// The main window's timer handlers call these.
void onTimerStateTick(bool redrawRunning);
void onTimerPollTick(bool timerStateEnabled);

// The device the ping window pings (1-based; 0 none). Window thread.
void SetPingWatchedDevice(int deviceIndex);
int PingWatchedDevice();

// Reply statistics (the receive thread, poll-table lock held): replies + 1 (saturating, never above the
// requests), receive time, last and longest round trip.
void countReply(DevicePollNode& node, std::uint32_t nowSeconds);

}  // namespace app
