// Tfrm_QY51_GetConf: the modal window of a ЧЮ-51 configuration read into the editor's image.
#pragma once

#include "devices/e1_block/Qy51TransferDialog.h"
#include "devices/e1_block/qy51_transfer.h"

namespace devices::qy51 {

class Tfrm_QY51_GetConf : public Qy51TransferDialog {
  Q_OBJECT
 public:
  Tfrm_QY51_GetConf(Qy51ConfigImage& img, QWidget* parent = nullptr);
  // Starts the read (FormShow) and runs the window; the result: 1 complete, 3 no answer, 4 cancelled.
  int run(bool fast);
  Qy51Reader& reader() { return m_reader; }

 protected:
  void reply(std::span<const std::uint8_t> p) override { m_reader.handleReply(p); }
  void step() override { m_reader.tick(); }
  void cancelTransfer() override { m_reader.cancel(); }
  bool running() const override { return m_reader.running(); }
  int result() const override { return m_reader.result(); }
  int gauge() const override { return m_reader.gauge(); }

 private:
  Qy51Reader m_reader;
};

}  // namespace devices::qy51
