// TJX_wndTuning: "Настройка платы ЖХ-42": the board's frequency offset, typed in or computed from a measured
// E1 frequency, read from and written to the board through the board window's exchange.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace devices::jx42 {

class TJX42_FORM;

class TJX_wndTuning : public QDialog {
  Q_OBJECT
 public:
  explicit TJX_wndTuning(TJX42_FORM& window);
  void FormShow();
  void UpdateTuningView();
  void lockControls();
  void unlockControls();
  void setNote(const QString& text);
  void btnCalcClick();
  void btnCorrectClick();

  QRadioButton *rbFreqE1 = nullptr, *rbDispE1 = nullptr;
  QLineEdit *edFreqE1 = nullptr, *edDispE1 = nullptr;
  QLabel *lbNote = nullptr, *lbDispE1 = nullptr, *lbFreqE1 = nullptr;
  QPushButton *btnCalc = nullptr, *btnCorrect = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  bool parseFrequency(double& out);
  bool parseOffsetEntry(int& out);
  TJX42_FORM& m_window;
};

}  // namespace devices::jx42
