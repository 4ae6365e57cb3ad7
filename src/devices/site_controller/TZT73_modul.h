// TZT73_modul "Дополнительные модули": the controller's registered modules beside the modules found on its
// bus that are not registered; the operator registers, removes and labels modules, writes the table into the
// controller (ZtTableWriter) and opens a present module's configuration window. Its replies ('#', '$', '&'
// and '!') come from the main window's dispatcher.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <functional>

#include "app/session/device_binding.h"
#include "devices/site_controller/zt_module_protocol.h"

namespace devices::zt {

class TZT73_MainForm;

class TZT73_modul : public QDialog {
  Q_OBJECT
 public:
  explicit TZT73_modul(QWidget* parent = nullptr);

  QTableWidget *modulGrid1 = nullptr, *modulGrid2 = nullptr;
  QLabel *lblRegistered = nullptr, *lblUnregistered = nullptr;
  QPushButton *SaveConf = nullptr, *Deletebtn = nullptr, *Transfer = nullptr;
  QProgressBar* SendConfGauge = nullptr;
  QFrame* pnlCellEdit = nullptr;
  QLineEdit* changeCellEdit = nullptr;
  QPushButton *btnLabelOk = nullptr, *btnLabelCancel = nullptr;
  QStatusBar* StatusBar = nullptr;
  QTimer *SaveConfTmr = nullptr, *Timer2 = nullptr;
  QMenu *pmRegistered = nullptr, *pmUnregistered = nullptr;
  QAction *mDelete = nullptr, *mSave = nullptr, *mAdd = nullptr;

  // What the window reaches outside itself (set by prepare; tests set them directly).
  std::function<void(const Frame&)> send;
  std::function<std::string()> devCfg;
  std::function<std::uint32_t()> time1, timerStateMs;
  std::uint16_t deviceNumber = 0;
  // The main window's part after a successful write (frames, sensor check, timers) and the module windows.
  std::function<void(const ZtModuleTable& previous)> written;
  std::function<void(const ZtModuleEntry&)> openModule;
  // The main window's file error box for the table file (set by prepare; errno is still the failure's).
  std::function<void(const std::string& file)> fileError;
  // Whether the table file holds the table read from this controller (set by prepare; unset: it does not).
  std::function<bool()> tableFromBoard;

  void prepare(TZT73_MainForm& main);
  void FormShow();
  // Replies '#', '$' and '&'; reply '!'.
  void ZtModulesOnTableReply(std::span<const std::uint8_t> r);
  void ZtModulesOnScanReply(std::span<const std::uint8_t> r);

  const ZtModuleTable& table() const { return m_table; }
  const ZtModuleList& unregistered() const { return m_unregistered; }
  const ZtTableWriter& writer() const { return m_writer; }
  // The shown registered list is the controller's own (taken at showing).
  bool listFromBoard() const { return m_fromBoard; }

 public slots:
  void SaveConfClick();
  void DeletebtnClick();
  void TransferClick();
  void LabelOkClick();
  void Timer2Timer();
  void SaveConfTmrTimer();
  void modulGrid1DblClick(int row);

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  void fillRow(QTableWidget* g, int row, const ZtModuleEntry& e);
  void fillGrids();
  void paintPresence();
  void selectRegistered(int row);
  void selectUnregistered(int row);
  void endWrite();
  void showMenu(QTableWidget* g, QMenu* m, QAction* a, const QString& word, const QPoint& at);
  ZtModuleTable m_table;
  ZtModuleList m_unregistered{};
  ZtTableWriter m_writer;
  app::DeviceBinding m_bound;  // the controller window's binding the table goes through
  int m_row1 = 0, m_row2 = 0;  // 1-based, 0 none
  bool m_reportOnce = true;
  bool m_fromBoard = false;
};

}  // namespace devices::zt
