// The optical families' transfer machine.
#include "devices/common/optical_transfer.h"

#include <QDialog>

namespace devices {

void OpticalTransfer::start(std::vector<std::uint8_t> request, OpticalTransferTiming timing) {
  m_request = std::move(request);
  m_timing = timing;
  m_step = Step::Send;
  m_wait = 0;
  m_repeats = 0;
  m_progress = 0;
  // Makes the machine live again after any earlier ending; until the first start() it reads as
  // Cancel and tick() sends nothing.
  m_result = OpticalTransferResult::Running;
}

std::optional<std::vector<std::uint8_t>> OpticalTransfer::tick() {
  if (m_result != OpticalTransferResult::Running) return std::nullopt;
  switch (m_step) {
    case Step::Send:
      m_wait = 0;
      m_repeats = 0;
      m_step = Step::Waiting;
      return m_request;
    case Step::Waiting: {
      m_progress = 50;
      // Guards the division below against a zero or negative divisor.
      const int divisor = m_timing.waitDivisor > 0 ? m_timing.waitDivisor : 1;
      // With 100 ms and divisor 10 the limit is 10, so the 11th waiting tick triggers the repeat,
      // 1.1 s after the last send.
      if (++m_wait > m_timing.intervalMs / divisor) {
        // The first send is not counted: with a limit of 60, the 61st expiry aborts instead of
        // sending.
        if (++m_repeats > m_timing.repeatLimit) {
          m_wait = 0;
          m_repeats = 0;
          m_result = OpticalTransferResult::Abort;
          return std::nullopt;
        }
        m_wait = 0;
        return m_request;
      }
      return std::nullopt;
    }
    case Step::Answered:
      m_progress = 100;
      m_result = OpticalTransferResult::Ok;
      return std::nullopt;
  }
  return std::nullopt;
}

void OpticalTransfer::answered() {
  // A reply counts only while one is awaited, so one that comes before the first send or after the
  // end changes nothing.
  if (m_result == OpticalTransferResult::Running && m_step == Step::Waiting) m_step = Step::Answered;
}

void OpticalTransfer::cancel() {
  // An exchange that already ended keeps its Ok or Abort.
  if (m_result == OpticalTransferResult::Running) m_result = OpticalTransferResult::Cancel;
}

namespace {
OpticalModalRunner& opticalModalRunner() {
  static OpticalModalRunner r;
  return r;
}
}  // namespace

void setOpticalModalRunner(OpticalModalRunner runner) { opticalModalRunner() = std::move(runner); }
// An installed runner also supplies the result code that exec() would have returned.
int runOpticalModal(QDialog& dialog) { return opticalModalRunner() ? opticalModalRunner()(dialog) : dialog.exec(); }

}  // namespace devices
