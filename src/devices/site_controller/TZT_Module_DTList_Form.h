// TZT_Module_DTList_Form: the temperature sensors of one analog-input module (type 22), shown without
// waiting: the registered sensors beside those its bus poll found; register, remove and edit (with the
// limit checks and the key filter of the limit edits), compare the stored configuration with the module's
// word, read and write it through TZT_wnd_prog_DT, save and open ".zt_086_dt" files. Numbers are read and
// written in the C locale; message boxes are parented to this window.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <span>

#include "devices/site_controller/zt_module_sensors.h"

namespace devices::zt {

class TZT_Module_DTList_Form : public QWidget {
  Q_OBJECT
 public:
  explicit TZT_Module_DTList_Form(QWidget* parent = nullptr);

  // The opener: module number, caption text (may be empty) and the sensors found on the module's bus.
  void openFor(std::uint16_t module, const QString& caption, const std::vector<ZtFoundSensor>& found);
  // Sub-op 11 replies of type 22 while shown.
  void ZtModuleDtListOnReply(std::span<const std::uint8_t> reply);
  void ZtModuleDtRefresh();

  QLabel* pnl_state = nullptr;
  QTableWidget *strngr1 = nullptr, *strngr2 = nullptr;
  QLabel *lbl1 = nullptr, *lbl2 = nullptr;
  QWidget* pnlSettings = nullptr;
  QLineEdit *pnameedt = nullptr, *a_maxedt = nullptr, *r_maxedt = nullptr, *r_minedt = nullptr, *a_minedt = nullptr;
  QCheckBox *chkEnabled = nullptr, *a_maxchk = nullptr, *r_maxchk = nullptr, *r_minchk = nullptr, *a_minchk = nullptr;
  QPushButton *btnSetAll = nullptr, *Savebtn = nullptr, *btn_get = nullptr, *btn_save = nullptr, *btn_open = nullptr,
              *Transferbtn = nullptr, *Dellbtn = nullptr;
  QTimer *tmr_crc = nullptr, *tmr_en_mod = nullptr;

  ZtModuleSensorList list;
  std::uint16_t moduleNumber = 0;
  std::uint16_t moduleChecksum = 0;
  bool linked = false;
  int pendingQuestion = 0;

  // Seams set by the opener's family.
  std::function<void(const Frame&)> send;
  std::function<bool()> moduleLinked;  // the module's entry exists and answers
  std::function<int(ZtModuleSensorImage&)> loadCache;
  std::function<bool(const ZtModuleSensorImage&)> saveCache;  // false: reported already
  // TZT_wnd_prog_DT with the start sub-op (8, 12 or 13) over `list.image`; true when its Tag is 1.
  std::function<bool(std::uint8_t startSubOp)> runTransfer;
  std::function<QString()> openFileName, saveFileName;
  std::function<bool(const QString& text)> askYesNo;
  std::function<std::uint32_t()> tickLimitBase;  // TimerState × TIME2

 public slots:
  void SavebtnClick();
  void btn_getClick();
  void btn_saveClick();
  void btn_openClick();
  void TransferbtnClick();
  void DellbtnClick();
  void btnSetAllClick();
  void tmr_crcTimer();
  void tmr_en_modTimer();

 protected:
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void setState(const QString& text, const char* colour);
  void fill();
  void showRecord(std::size_t i);
  std::optional<std::size_t> currentRecord() const;
  void readFromModule();
  void limitLeft(QLineEdit* e, ZtLimitField f);
  void error(const QString& text);
  QString m_caption;
  QString m_entered;  // the text an edit held when it was entered
  std::uint32_t m_ticks = 0, m_limit = 50;
  std::uint32_t m_savedSum = 0;
  bool m_firstShow = true;
};

}  // namespace devices::zt
