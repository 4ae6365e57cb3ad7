// The regenerator configuration transfer.
#include "devices/line_rack/regen_transfer.h"

#include <QDialog>

#include "devices/line_rack/rack_envelope.h"

namespace devices::rack {

// Carries one configuration read or write through send, wait and done without sending anything
// itself. The caller's timer calls tick and sends the packet it returns, if any; incoming packets
// go to reply, which only moves the state on.
RegenTransfer RegenTransfer::read(int slot) {
  RegenTransfer t;
  t.m_request = rackRequest(slot, kCmdReadConfig);
  return t;
}

RegenTransfer RegenTransfer::write(int slot, const RegenImage& image) {
  RegenTransfer t;
  t.m_write = true;
  t.m_request = regenWriteRequest(slot, image);
  return t;
}

std::optional<std::vector<std::uint8_t>> RegenTransfer::tick() {
  if (m_result != TransferResult::Running) return std::nullopt;
  switch (m_state) {
    case kStepSend:
      m_progress = 30;
      m_state = kStepWait;
      return m_request;
    case kStepWait:
      m_progress = 70;
      if (++m_wait > kWaitTicks) {
        // The expired try is counted before the comparison, so the last one ends in NoAnswer
        // instead of another send.
        if (++m_retries < kTries) {
          m_wait = 0;
          return m_request;
        }
        m_result = TransferResult::NoAnswer;
      }
      return std::nullopt;
    default:
      // Success is reported on the tick after the reply, not inside reply itself.
      m_progress = 100;
      m_result = TransferResult::Done;
      return std::nullopt;
  }
}

void RegenTransfer::reply(std::span<const std::uint8_t> d) {
  if (m_result != TransferResult::Running || m_state != kStepWait || d.size() < 4) return;
  if (m_write && d[3] == 0x90) {
    m_state = kStepDone;
  } else if (!m_write && d[3] == 0x91) {
    // A 0x91 too short to decode leaves the wait and its retries running.
    if (auto img = decodeConfigReply(d)) {
      m_image = *img;
      m_state = kStepDone;
    }
  }
}

namespace {
ModalRunner& runner() {
  static ModalRunner r;
  return r;
}
}  // namespace

void setModalRunner(ModalRunner r) { runner() = std::move(r); }
// An empty runner falls back to the dialog's own exec.
int runModal(QDialog& d) { return runner() ? runner()(d) : d.exec(); }

}  // namespace devices::rack
