// Forwarding of every call to another number as plain code: the forwarding dialog's pages and states driven by
// its one-second timer (the command repeated until the gateway confirms, ten repetitions, then the failure
// page), the close rules of each page, the gateway's confirmation and the operator report's forwarding notice.
// The dialog window Tfrm_DS_FORWARDING_CALLS mirrors it; tests tick it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "dispatch/console/console_journal.h"
#include "dispatch/console/console_protocol.h"

namespace dispatch::console {

enum class ForwardingPage : int { Number = 0, Waiting = 1, On = 2, Failed = 3 };  // ts1 .. ts4
enum class ForwardingResult : int { None = 0, Ok, Abort };

inline constexpr std::uint8_t kForwardingRepeats = 10;

class ForwardingDialog {
 public:
  // What the dialog reaches outside itself.
  std::function<void(const phone_number_t& number, bool on)> send;  // CALL_OP_FORWARD
  std::function<void(bool down)> setButton;                         // btnForwardingCalls
  std::function<void()> clearStatusText;                            // panel 0 of the console's status bar
  ConsoleJournal* journal = nullptr;

  // 0 idle, 1 switching on, 2 switching off, 3 on, 4 off confirmed.
  enum State : std::uint8_t { kFwdIdle = 0, kFwdSwitchingOn = 1, kFwdSwitchingOff = 2, kFwdOn = 3, kFwdOffConfirmed = 4 };
  std::uint8_t fwdState = kFwdIdle;
  std::uint8_t fwdRetries = 0;
  std::uint8_t fwdNoticeClosed = 0;
  ForwardingPage page = ForwardingPage::Number;
  ForwardingResult result = ForwardingResult::None;
  bool timerRunning = false;   // Timer1
  bool closed = false;         // the dialog closed itself (with `result`)
  std::string number;          // lbledtNumber (digits)
  std::string lbl1, lbl3;      // the waiting page's and the forwarding page's texts (UTF-8)
  phone_number_t forwardNumber{};

  // btnForwardingCallsClick once the gate is known: the button toggled down opens page ts1, up page ts3.
  void Open(bool buttonDown);
  void FormShow(const phone_number_t& optForwardNumber);
  void btnApplyClick();
  void btnOffClick();
  void btn1Click();
  void btnCancelClick();
  void Timer1Timer();
  // Whether the dialog may close now (the operator's close).
  bool FormCloseQuery();
  // The console closes the open dialog: the operator's telephone stopped answering.
  void AbortClose();
  // The gateway's answer of sub-code 9 with result 0: on or off confirmed.
  void OnForwardingState(bool on);
  // The operator report's forwarding block (F bit 6, state 2 = on): true when the dialog is to be shown on its
  // forwarding page (it was not showing and the operator had not closed that page).
  bool OnForwardingNotice(const phone_number_t& number, bool dialogVisible);
  // Panel 0 of the status bar while forwarding is on, else empty.
  std::string StatusText() const;

 private:
  void sendCommand();
  void journalForwarding(bool on);
  bool m_onPending = false;  // switching on was asked: confirmed, it is journalled
};

// The forwarding number as the edits show it: empty while none is set (all zero).
std::string ForwardingNumberText(const phone_number_t& n);

}  // namespace dispatch::console
