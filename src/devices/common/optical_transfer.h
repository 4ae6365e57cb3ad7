// The transfer machine of the optical families' configuration dialogs: one request at a time on a fixed
// timer tick, sent at once, sent again while it stays unanswered, and given up after a repeat limit. The
// dialog owns the timer and the widgets; it feeds the machine ticks, tells it of the reply it waited for, and
// closes with the machine's result. Also the modal runner these dialogs are shown through, which tests
// replace so that nothing blocks.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

class QDialog;

namespace devices {

// The timing of one request: the timer ticks every `intervalMs`; the request is sent again once more than
// intervalMs / waitDivisor ticks passed without its reply, and the exchange ends with Abort once the repeats
// exceed `repeatLimit` (100 ms, 10, 60: one send and 60 repeats 1.1 s apart, Abort after 67.1 s).
struct OpticalTransferTiming {
  int intervalMs = 100;
  int waitDivisor = 10;
  int repeatLimit = 60;
};

enum class OpticalTransferResult { Running, Ok, Abort, Cancel };

class OpticalTransfer {
 public:
  enum class Step : std::uint8_t { Send = 0, Waiting = 1, Answered = 2 };

  // Starts an exchange of `request` (also the next request of a dialog that sends several in a row):
  // step Send, both counts 0, progress 0. The first tick sends it.
  void start(std::vector<std::uint8_t> request, OpticalTransferTiming timing = {});
  // One timer tick: the request to send now, if any. Ends the exchange with Ok on the tick after the reply,
  // or with Abort past the repeat limit; an ended exchange sends nothing.
  std::optional<std::vector<std::uint8_t>> tick();
  // The reply the dialog waited for arrived; the next tick ends the exchange with Ok.
  void answered();
  // The operator closed the dialog: nothing more is sent.
  void cancel();

  OpticalTransferResult result() const { return m_result; }
  bool running() const { return m_result == OpticalTransferResult::Running; }
  Step step() const { return m_step; }
  int progress() const { return m_progress; }
  int waitTicks() const { return m_wait; }
  int repeats() const { return m_repeats; }
  const std::vector<std::uint8_t>& request() const { return m_request; }
  const OpticalTransferTiming& timing() const { return m_timing; }

 private:
  std::vector<std::uint8_t> m_request;
  OpticalTransferTiming m_timing;
  Step m_step = Step::Send;
  int m_wait = 0, m_repeats = 0, m_progress = 0;
  OpticalTransferResult m_result = OpticalTransferResult::Cancel;
};

// Runs a modal dialog (exec by default); tests install a runner that shows it and returns at once.
using OpticalModalRunner = std::function<int(QDialog&)>;
void setOpticalModalRunner(OpticalModalRunner runner);
int runOpticalModal(QDialog& dialog);

}  // namespace devices
