// The main window's poll cycle as a plain class over its send timer's ticks: the silence count, the slow
// group every 5000 / interval ticks, the four-phase fast group after an identity reply and the 7-input
// rotor of the analog requests. Also the table of which timers the main window stops and starts around
// each modal window it opens.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "devices/site_controller/zt_config.h"
#include "devices/site_controller/zt_protocol.h"

namespace devices::zt {

struct ZtPollInputs {
  std::array<bool, kAnalogCount> analogUsed{};
  std::array<bool, kDiscreteCount> discreteUsed{};
  std::uint8_t oneWireSensors = 0;  // registered 1-Wire sensors ('M' n)
  // One chunk request of the module status area while any frame waits for it; nothing otherwise.
  std::function<std::optional<Frame>()> statusChunk;
};

struct ZtTickResult {
  std::vector<Frame> requests;  // in sending order
  bool silenceExpired = false;  // the identity flag was cleared: show the connecting caption
};

class ZtPollScheduler {
 public:
  // Show: the interval (ms) and TIME2; the identity flag and the silence count start clear.
  void start(std::uint32_t intervalMs, std::uint32_t time2);
  ZtTickResult tick(const ZtPollInputs& in);
  void replyReceived() { m_silence = 0; }
  void identityReceived() { m_identity = true; }
  bool hasIdentity() const { return m_identity; }

  std::uint32_t slowPeriod() const { return m_slowPeriod; }
  std::uint8_t phase() const { return m_phase; }
  std::uint8_t rotor() const { return m_rotor; }

  // ZtSendAnalogRequest: the next at most 7 used inputs from where the rotor stopped; nothing when the walk
  // reached the end without finding one (the rotor then starts again at 0).
  std::optional<Frame> nextAnalogRequest(const std::array<bool, kAnalogCount>& used);
  static std::optional<Frame> discreteRequestFor(const std::array<bool, kDiscreteCount>& used);

 private:
  std::uint32_t m_interval = 500, m_time2 = 150, m_slowPeriod = 10;
  std::uint32_t m_silence = 0, m_slow = 0;
  std::uint8_t m_phase = 0, m_rotor = 0;
  bool m_identity = false;
};

// The main window's timers that a modal window pauses.
enum ZtTimer : std::uint8_t {
  kTimerSend = 1,         // SendTimer
  kTimerModul = 2,        // ModulTmrMain
  kTimerDt = 4,           // DTtmr
  kTimerDisarm = 8,       // req_state_off_dd
};

// The windows the main window opens modally (menu items, the identity reply's read, the calibration).
enum class ZtModal : std::uint8_t {
  Options,        // mniSetParam
  KeyReader,      // iButton1
  Ethernet,       // mniEthernet1
  AddOptions,     // mniN11
  VoltageChart,   // N8
  Modules,        // ShowPlan
  SensorList,     // ShowDTList
  Modem,          // N2
  Firmware,       // mniUpdate
  ConfigRead,     // the identity reply found another configuration identifier
  Calibration,    // the analog frame's calibration item
};

struct ZtTimerPlan {
  std::uint8_t stop = 0;     // timers stopped before the window runs
  std::uint8_t start = 0;    // timers started after it (ignored when `restore`)
  bool restore = false;      // the stopped timers return to the states they had
};
ZtTimerPlan timerPlan(ZtModal m);

// Applies a plan over a timer set: `before` runs the stop part and returns the previous states, `after`
// runs the start or restore part.
struct ZtTimerControl {
  std::function<bool(ZtTimer)> isActive;
  std::function<void(ZtTimer, bool run)> set;
};
std::uint8_t pauseTimers(const ZtTimerPlan& plan, const ZtTimerControl& c);
void resumeTimers(const ZtTimerPlan& plan, std::uint8_t previous, const ZtTimerControl& c);

}  // namespace devices::zt
