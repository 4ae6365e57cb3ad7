// TZT_DTList_Form ("Датчики температуры"): the registered and the found-only sensors of the controller's own
// 1-Wire bus side by side; registers a found sensor, removes a registered one, edits the selected sensor's
// name, switch and limits, applies one set of limits to all, and writes the whole image into the controller
// ('E' chunks, 'F' commit). It edits the family's 1-Wire image in place.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <array>
#include <functional>
#include <span>

#include "devices/site_controller/zt_onewire.h"

namespace devices::zt {

class TZT_DTList_Form : public QDialog {
  Q_OBJECT
 public:
  explicit TZT_DTList_Form(QWidget* parent = nullptr);

  // 'E', 'F' and 'G' replies.
  void ZtDtListOnReply(std::span<const std::uint8_t> reply);
  bool ZtDtListChanged() const;

  QTableWidget *strngr1 = nullptr, *strngr2 = nullptr;
  QLabel *lbl1 = nullptr, *lbl2 = nullptr;
  QWidget* pnlSettings = nullptr;
  QLineEdit *pnameedt = nullptr, *a_maxedt = nullptr, *r_maxedt = nullptr, *r_minedt = nullptr, *a_minedt = nullptr,
            *xsm_edt = nullptr;
  QCheckBox *chkEnabled = nullptr, *a_maxchk = nullptr, *r_maxchk = nullptr, *r_minchk = nullptr, *a_minchk = nullptr;
  QPushButton *btnSetAll = nullptr, *Savebtn = nullptr, *Transferbtn = nullptr, *Dellbtn = nullptr;
  QProgressBar* SaveGauge = nullptr;
  QTimer* Savetmr = nullptr;

  ZtOneWireImage* image = nullptr;   // the family's image
  ZtFoundSensors* found = nullptr;   // the found-only table
  std::array<std::uint8_t, kOneWireSensors> presence{};
  std::function<void(const Frame&)> send;
  std::function<void()> loadFile, saveFile, rebuildFrames;
  std::function<std::uint32_t()> tickLimitBase;  // TimerState × TIME2
  // The closing question with Yes (1), No (0) and Cancel (-1).
  std::function<int(const QString& text)> askYesNoCancel;

 public slots:
  void SavebtnClick();
  void TransferbtnClick();
  void DellbtnClick();
  void btnSetAllClick();
  void SavetmrTimer();

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void reject() override;

 private:
  void fillGrids();
  void selectRegistered(int row);
  void selectFound(int row);
  void applyEdits();
  void applyLimitEdit(QLineEdit* e, float ZtSensorRecord::*field);
  const char* limitName(const QLineEdit* e) const;  // the refusal of an edit that holds no number
  void updateSave();
  void paintPresence();
  bool closing();
  int m_row1 = 0, m_row2 = 0;
  ZtOneWireImage m_copy;
  ZtOneWireWrite m_write;
  bool m_allowClose = false;
};

}  // namespace devices::zt
