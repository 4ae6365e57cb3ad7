// The regenerator configuration transfer without its dialog: one request (read 0x11 or write 0x10 with the
// image) sent, resent after 20 ticks of 100 ms without its reply, given up after 61 tries; the reply (0x91
// with the image, or 0x90) ends it. Also the modal runner the family's dialogs go through, which tests
// replace so nothing blocks.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "devices/line_rack/regen_codec.h"

class QDialog;

namespace devices::rack {

enum class TransferResult { Running, Done, Cancelled, NoAnswer };

class RegenTransfer {
 public:
  static constexpr int kTickMs = 100;
  static constexpr int kWaitTicks = kTickMs / 5;  // resend after more than 20 ticks
  static constexpr int kTries = 61;

  // A read of the image, or a write of `image`, for `slot`.
  static RegenTransfer read(int slot);
  static RegenTransfer write(int slot, const RegenImage& image);

  // One 100 ms tick: the request to send now, if any.
  std::optional<std::vector<std::uint8_t>> tick();
  // A rack reply for the editor (0x90 / 0x91 of the right length).
  void reply(std::span<const std::uint8_t> data);
  void cancel() { m_result = TransferResult::Cancelled; }

  TransferResult result() const { return m_result; }
  int progress() const { return m_progress; }
  int tries() const { return m_retries; }
  const std::optional<RegenImage>& image() const { return m_image; }
  bool isWrite() const { return m_write; }

 private:
  bool m_write = false;
  std::vector<std::uint8_t> m_request;
  enum Step : int { kStepSend = 0, kStepWait = 1, kStepDone = 2 };  // the request out, its reply, the end
  int m_state = kStepSend, m_wait = 0, m_retries = 0, m_progress = 0;
  TransferResult m_result = TransferResult::Running;
  std::optional<RegenImage> m_image;
};

// Runs a modal dialog (exec by default); tests install a runner that shows it and returns at once.
using ModalRunner = std::function<int(QDialog&)>;
void setModalRunner(ModalRunner r);
int runModal(QDialog& d);

}  // namespace devices::rack
