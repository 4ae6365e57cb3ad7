// Tfrm_QY51_PutConf: the modal window of a ЧЮ-51 configuration write, with its blinking second gauge
// `cgOpProgressT`, the apply question and the apply command with the PC's local time.
#pragma once

#include "devices/e1_block/Qy51TransferDialog.h"
#include "devices/e1_block/qy51_transfer.h"

namespace devices::qy51 {

class Tfrm_QY51_PutConf : public Qy51TransferDialog {
  Q_OBJECT
 public:
  explicit Tfrm_QY51_PutConf(QWidget* parent = nullptr);
  // Writes `image` (FormShow) and runs the window; the result: 1 written, 2 cancelled or not applied,
  // 3 no answer.
  int run(const Qy51WriteImage& image);
  Qy51Writer& writer() { return m_writer; }

 protected:
  void reply(std::span<const std::uint8_t> p) override { m_writer.handleReply(p); }
  void step() override;
  void cancelTransfer() override { m_writer.cancel(); }
  bool running() const override { return m_writer.running(); }
  int result() const override { return m_writer.result(); }
  int gauge() const override { return m_writer.gauge(); }

 private:
  QProgressBar* cgOpProgressT = nullptr;
  std::uint32_t m_ticks = 0;
  Qy51Writer m_writer;
};

}  // namespace devices::qy51
