// TYW_wndRxTxCfg: the configuration set transfer window (software 1.03 and later). It runs the transfer
// machine on its 100 ms timer while the main window's poll is paused, takes read data into the program's
// configuration, and keeps per block the bytes of the last completed transfer, which alone may spare a chunk
// of a later write.
#pragma once

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <map>

#include "app/session/device_binding.h"
#include "devices/channel_block/yw_protocol.h"
#include "devices/channel_block/yw_set_transfer.h"

namespace devices::yw {

class TYW_wndMain;

class TYW_wndRxTxCfg : public QWidget {
  Q_OBJECT
 public:
  using Result = YwSetTransfer::Result;
  explicit TYW_wndRxTxCfg(TYW_wndMain& main);

  // Starts a read or a write of the main window's configuration; `done` gets the result when it ends.
  void start(YwSetTransfer::Mode mode, std::function<void(Result)> done);
  void HandlePacket(Payload p);
  void btnCancelClick();
  void tmrSendTimer();
  const YwSetTransfer& transfer() const { return m_transfer; }
  // The bytes last read from or written to a block (by device number) by a completed transfer.
  const std::vector<std::uint8_t>* lastTransferred(std::uint16_t deviceNumber) const;

  QLabel* lblCurOp = nullptr;
  QProgressBar* pbConf = nullptr;
  QPushButton* btnCancel = nullptr;
  QTimer* tmrSend = nullptr;

 protected:
  void hideEvent(QHideEvent* e) override;

 private:
  void finish(Result r);
  TYW_wndMain& m_main;
  YwSetTransfer m_transfer;
  YwSetTransfer::Mode m_mode = YwSetTransfer::Mode::Idle;
  std::function<void(Result)> m_done;
  std::map<std::uint16_t, std::vector<std::uint8_t>> m_copies;
  bool m_running = false;
  app::DeviceBinding m_armed;  // the binding whose end closes the window
};

}  // namespace devices::yw
