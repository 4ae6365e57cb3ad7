// TYW_wndLog: the channel block's event log window: the list of log files, one file's records sorted by time
// of day and coloured by event kind, and their saving as text. The main poll pauses while it transfers.
#pragma once

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <QWidget>
#include <array>

#include "app/session/device_binding.h"
#include "devices/channel_block/yw_log_codec.h"
#include "devices/channel_block/yw_protocol.h"

namespace devices::yw {

class TYW_wndMain;

class TYW_wndLog : public QWidget {
  Q_OBJECT
 public:
  explicit TYW_wndLog(TYW_wndMain& main);
  void HandlePacket(Payload p);
  void btnGetCatClick();
  void btnGetLogClick();
  void btnAbortClick();
  void tmrSendTimer();
  void mniSaveClick();
  const YwLogReader& reader() const { return m_reader; }
  // Event codes of the shown rows (row 1 first).
  const std::vector<std::uint16_t>& rowCodes() const { return m_codes; }

  QComboBox* cbbDate = nullptr;
  QPushButton *btnGetCat = nullptr, *btnGetLog = nullptr, *btnAbort = nullptr;
  QTableWidget* sgLog = nullptr;
  QWidget* pnlProgress = nullptr;
  QLabel* lblCurOp = nullptr;
  QProgressBar* pbProgress = nullptr;
  QStatusBar* pStatus = nullptr;
  QTimer* tmrSend = nullptr;
  QAction* mniSave = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  void begin(YwLogOp op);
  void finished(YwLogOp op, YwLogEnd e);
  void showFiles();
  void showRecords();
  void readColors();

  TYW_wndMain& m_main;
  YwLogReader m_reader;
  app::DeviceBinding m_armed;  // the binding whose end closes the window in a read
  std::array<YwLogEvent, 40> m_names{};
  std::vector<std::uint16_t> m_codes;
  std::array<std::pair<QColor, QColor>, 5> m_colors{};  // by YwLogColor: background, text
  std::string m_headerName;
};

}  // namespace devices::yw
