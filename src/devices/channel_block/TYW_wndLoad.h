// TYW_wndLoad: the configuration transfer of channel blocks with software below 1.03, with its progress bar;
// the editor sets the mode and shows it. The main poll pauses while it runs and goes on when it closes.
#pragma once

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include "common/DeviceRecord.h"
#include "devices/channel_block/yw_load_transfer.h"
#include "devices/channel_block/yw_protocol.h"

namespace devices::yw {

class TYW_wndMain;

class TYW_wndLoad : public QWidget {
  Q_OBJECT
 public:
  enum class Result { None, Ok, Abort };
  explicit TYW_wndLoad(TYW_wndMain& main);
  // Sets the mode (read or write) before showing.
  void setMode(YwLoadTransfer::Mode m) { m_mode = m; }
  void HandlePacket(Payload p);
  void btnCancelClick();
  void tmrSendTimer();
  Result result() const { return m_result; }
  const YwLoadTransfer& transfer() const { return m_transfer; }
  // Where "rx_log.txt" goes (the current folder unless set).
  std::string logPath = "rx_log.txt";

  QLabel* lblCurOp = nullptr;
  QPushButton* btnCancel = nullptr;
  QProgressBar* pbConf = nullptr;
  QPlainTextEdit* mmoLog = nullptr;
  QTimer* tmrSend = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  common::Addr4 m_block{};  // the block of the transfer, taken when the window shows
  void cacheConfig();
  TYW_wndMain& m_main;
  YwLoadTransfer m_transfer;
  YwLoadTransfer::Mode m_mode = YwLoadTransfer::Mode::Read;
  Result m_result = Result::None;
};

}  // namespace devices::yw
