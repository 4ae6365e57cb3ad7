// The console's engine without its widgets: the steps of the 10 ms timer (polls by range and counter, the
// operator's poll, the one-second step, one received frame per tick), the 500 ms panel delays, and the inbound
// dispatch of the gateway's frames. The window drives it from its timers; tests tick it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "dispatch/console/console_protocol.h"
#include "dispatch/console/console_state.h"
#include "dispatch/console/console_status.h"

namespace dispatch::console {

class ConsoleEngine {
 public:
  ConsoleState s;

  // Sends one frame to the gateway (frame number, type, payload).
  std::function<void(const phone_number_t&, std::uint8_t, const ConsolePayload&)> send;
  // The dispatcher engine has a gate device.
  std::function<bool()> hasGate;
  // Takes one datagram of the console's queue: its bytes and the sender's node address; false when empty.
  std::function<bool(std::vector<std::uint8_t>&, std::array<std::uint8_t, 4>&)> takeFrame;

  // What the window shows that the steps look at.
  bool phonePanelVisible = false, confPanelVisible = false, groupPanelVisible = false;
  phone_number_t phoneStatusNumber{}, confUserNumber{}, groupUserNumber{};
  bool callPanelVisible = false, callPanelEnded = false, phonePanelFixed = false;

  // Raised by the steps for the window: the operator's state changed, the status panel has new texts.
  std::function<void()> operatorStateChanged;
  std::function<void(const PhonePanel&)> phonePanelChanged;
  std::function<void()> hideCallPanel, hidePhonePanel;

  // Message boxes and dialogs a step raises: held until the step is over, so the timer body never nests.
  void raise(std::function<void()> box);

  bool ready() const;
  void Timer1Timer();
  void Timer2Timer();
  bool timer1Busy() const { return m_busy; }

  // One frame from the gateway (sender already checked).
  void Dispatch(std::span<const std::uint8_t> frame);
  void SendStatusRequest(const phone_number_t& number, std::uint8_t code);

  std::uint32_t framesDropped() const { return m_dropped; }

 private:
  void pollHidden();
  void oneSecond();
  void runRaised();

  bool m_busy = false;
  std::vector<std::function<void()>> m_raised;
  std::uint32_t m_hiddenTicks = 0, m_visibleTicks = 0, m_operatorTicks = 0, m_confTicks = 0, m_secondTicks = 0;
  std::uint32_t m_callPanelTicks = 0, m_phonePanelTicks = 0;
  std::uint32_t m_dropped = 0;
};

}  // namespace dispatch::console
