/*
 * Runs the forwarding dialog as a state machine without a window. Button handlers choose fwdState,
 * send the command and arm the timer; OnForwardingState merely records the gateway's answer, and
 * the next Timer1Timer tick turns it into a page, a journal entry or a close. Open has to come
 * before FormShow, because FormShow picks its work by the page that Open set.
 */
#include "dispatch/console/console_forwarding.h"

#include "common/cp1251.h"
#include "dispatch/engine/ds_node.h"

namespace dispatch::console {

namespace {

const char* const kForwardingOnText = "Включение переадресации...";
const char* const kForwardingOffText = "Выключение переадресации...";

}  // namespace

std::string ForwardingNumberText(const phone_number_t& n) {
  return n == phone_number_t{} ? std::string() : engine::ds_bcd_to_number(n);
}

void ForwardingDialog::Open(bool buttonDown) {
  closed = false;
  result = ForwardingResult::None;
  if (buttonDown) {
    page = ForwardingPage::Number;
  } else {
    page = ForwardingPage::On;
    fwdState = kFwdOn;
  }
}

// The number page just loads the stored number. Otherwise forwardNumber is rebuilt from the text
// here, because btnOffClick sends it without converting it again.
void ForwardingDialog::FormShow(const phone_number_t& optForwardNumber) {
  if (page == ForwardingPage::Number) {
    fwdNoticeClosed = 0;
    number = ForwardingNumberText(optForwardNumber);
    return;
  }
  if (setButton) setButton(true);
  lbl3 = "Номер: " + number;
  engine::ds_number_to_bcd(" " + number, forwardNumber);
}

void ForwardingDialog::sendCommand() {
  if (send) send(forwardNumber, fwdState == kFwdSwitchingOn);
}

void ForwardingDialog::journalForwarding(bool on) {
  if (!journal) return;
  const std::uint8_t info[4] = {std::uint8_t(on ? 1 : 0), 0, 0, 0};
  journal->AddJournalEvent(number, 56, info);
}

void ForwardingDialog::btnApplyClick() {
  page = ForwardingPage::Waiting;
  lbl1 = kForwardingOnText;
  fwdRetries = 0;
  // Must precede sendCommand, which derives its on/off flag from this state.
  fwdState = kFwdSwitchingOn;
  // Journalled once the gateway confirms: a command never confirmed switched nothing on.
  m_onPending = true;
  lbl3 = "Номер: " + number;
  engine::ds_number_to_bcd(" " + number, forwardNumber);
  sendCommand();
  timerRunning = true;
}

void ForwardingDialog::btnOffClick() {
  page = ForwardingPage::Waiting;
  lbl1 = kForwardingOffText;
  fwdRetries = 0;
  fwdState = kFwdSwitchingOff;
  m_onPending = false;
  sendCommand();
  timerRunning = true;
}

// Repeats the command in the direction fwdState still holds; the failed page zeroed fwdRetries, so
// a full round of repeats follows.
void ForwardingDialog::btn1Click() {
  if (fwdState == kFwdSwitchingOn) lbl1 = kForwardingOnText;
  else if (fwdState == kFwdSwitchingOff) lbl1 = kForwardingOffText;
  page = ForwardingPage::Waiting;
  sendCommand();
  timerRunning = true;
}

void ForwardingDialog::btnCancelClick() {
  if (setButton) setButton(false);
  result = ForwardingResult::Abort;
  closed = true;
}

void ForwardingDialog::Timer1Timer() {
  if (!timerRunning) return;
  // Each tick stops the timer, and only a repeated command starts it again, so confirmation or
  // failure ends the ticking.
  timerRunning = false;
  switch (fwdState) {
    case kFwdSwitchingOn:
    case kFwdSwitchingOff:
      // With 10 repeats, ticks one to ten resend and the eleventh shows the failure page: eleven
      // sends counting the first.
      if (fwdRetries < kForwardingRepeats) {
        ++fwdRetries;
        sendCommand();
        timerRunning = true;
      } else {
        fwdRetries = 0;
        page = ForwardingPage::Failed;
      }
      break;
    case kFwdOn:
      if (m_onPending) {
        m_onPending = false;
        journalForwarding(true);
      }
      page = ForwardingPage::On;
      break;
    case kFwdOffConfirmed:
      if (clearStatusText) clearStatusText();
      if (setButton) setButton(false);
      fwdNoticeClosed = 0;
      journalForwarding(false);
      result = ForwardingResult::Ok;
      closed = true;
      break;
    default:
      break;
  }
}

bool ForwardingDialog::FormCloseQuery() {
  switch (page) {
    case ForwardingPage::Number:
      if (setButton) setButton(false);
      result = ForwardingResult::Abort;
      return true;
    // Closing this page is remembered, so OnForwardingNotice does not bring it back with the next
    // report.
    case ForwardingPage::On:
      fwdNoticeClosed = 1;
      timerRunning = false;
      return true;
    // The waiting and failed pages stay open until a result has been set.
    default:
      return result == ForwardingResult::Ok || result == ForwardingResult::Abort;
  }
}

void ForwardingDialog::AbortClose() {
  result = ForwardingResult::Abort;
  timerRunning = false;
  closed = true;
}

void ForwardingDialog::OnForwardingState(bool on) { fwdState = on ? kFwdOn : kFwdOffConfirmed; }

bool ForwardingDialog::OnForwardingNotice(const phone_number_t& n, bool dialogVisible) {
  if (dialogVisible || fwdNoticeClosed) return false;
  number = engine::ds_bcd_to_number(n);
  journalForwarding(true);
  // Dropped because the notice has just journalled the switch-on; a later tick would write it
  // twice.
  m_onPending = false;
  page = ForwardingPage::On;
  fwdState = kFwdOn;
  closed = false;
  result = ForwardingResult::None;
  return true;
}

std::string ForwardingDialog::StatusText() const {
  return fwdState == kFwdOn ? "Включена переадресация. Номер: " + number : std::string();
}

}  // namespace dispatch::console
