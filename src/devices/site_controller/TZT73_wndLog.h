// TZT73_wndLog "ЦТ-73. Журнал событий": reads the controller's journal month by month and day by day
// (ZtJournalReader), shows the decoded day (decodeJournalDay) with the class colours of the event colours,
// saves it as text and, for administrators, formats the FLASH card. Replies beginning with '0' come from the
// main window's dispatcher while the window is shown.
#pragma once

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "app/profile/device_table.h"
#include "devices/site_controller/zt_journal_decoder.h"
#include "devices/site_controller/zt_journal_reader.h"

namespace devices::zt {

class TZT73_MainForm;

class TZT73_wndLog : public QWidget {
  Q_OBJECT
 public:
  explicit TZT73_wndLog(QWidget* parent = nullptr);

  // The main window opens the window for its controller.
  void openFor(TZT73_MainForm& main);
  void Receive_Info(std::span<const std::uint8_t> data);

  QComboBox *cmbbMonth = nullptr, *cmbbDay = nullptr, *cbbTimerInterval = nullptr;
  QPushButton *btnReadFile = nullptr, *btnFormatFLASH = nullptr, *btnSaveToFile = nullptr;
  QGroupBox *gbInfoFirstSelect = nullptr, *gbLog = nullptr;
  QTableWidget* sgLog = nullptr;
  QProgressBar* progressBar = nullptr;
  QStatusBar* status = nullptr;
  QLabel *statusPanel0 = nullptr, *statusPanel1 = nullptr;
  QTimer* timerState = nullptr;

  // Seams: the sender (default SendToNode on 11269 to the main window's device), the save dialog, the
  // format question, the settings file and the key cache / module folder.
  std::function<void(const Frame&)> send;
  std::function<QString(const QString& folder, const QString& proposed)> chooseSaveFile;
  std::function<bool()> confirmFormat;
  std::function<std::string()> settingsPath;
  std::function<std::string()> devCfg;

  const ZtJournalReader& reader() const { return m_reader; }
  const std::vector<ZtJournalRow>& rows() const { return m_rows; }
  int RepeatInterval = 3;

 public slots:
  void cmbbMonthSelect(int index);
  void cmbbDaySelect(int index);
  void btnReadFileClick();
  void timerStateTimer();
  void btnSaveToFileClick();
  void btnFormatFLASHClick();
  void cbbTimerIntervalChange(int index);
  void sgLogDblClick(int row, int column);

 protected:
  void FormShow();
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void ZtLogDecodeDay();
  void syncTimer();
  void readSettings();
  void writeSettings();
  ZtJournalDate selectedDate() const;

  ZtJournalReader m_reader;
  std::vector<ZtJournalRow> m_rows;
  ZtJournalDate m_date;
  QString m_saveFolder;
  // From the main window.
  app::Addr4 m_address{};
  QString m_deviceName;
  std::uint16_t m_firmware = 0, m_model = 0, m_deviceNumber = 0;
  std::function<void()> m_offerFlag;
  bool m_colorsRead = false;
};

}  // namespace devices::zt
