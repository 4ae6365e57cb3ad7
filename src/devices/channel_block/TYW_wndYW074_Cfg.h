// TYW_wndYW074_Cfg: the levels of a voice module (one of the level blocks 4..6): input and output level codes
// of its one or two channels, each with its decibel text.
#pragma once

#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <array>
#include <cstdint>

namespace devices::yw {

class TYW_wndYW074_Cfg : public QDialog {
  Q_OBJECT
 public:
  explicit TYW_wndYW074_Cfg(QWidget* parent = nullptr);
  void openFor(std::array<std::uint8_t, 4>& block, std::uint8_t moduleType, int index);
  void FormShow();
  // The spin buttons of edit i (0 edtRX0, 1 edtTX0, 2 edtRX1, 3 edtTX1).
  void spin(int i, int delta);
  void editChange(int i);
  void btnOkClick();
  int index() const { return m_index; }
  std::uint8_t moduleType() const { return m_type; }

  QGroupBox *gbChan0 = nullptr, *gbChan1 = nullptr;
  QLineEdit *edtRX0 = nullptr, *edtTX0 = nullptr, *edtRX1 = nullptr, *edtTX1 = nullptr;
  QWidget *sbRx0 = nullptr, *sbTx0 = nullptr, *sbRx1 = nullptr, *sbTx1 = nullptr;
  QLabel *lblRxLev0 = nullptr, *lblTxLev0 = nullptr, *lblRxLev1 = nullptr, *lblTxLev1 = nullptr;
  QPushButton *btnOk = nullptr, *btnCancel = nullptr;

 private:
  void redrawLabels();
  std::array<QLineEdit*, 4> edits() const { return {edtRX0, edtTX0, edtRX1, edtTX1}; }
  std::array<std::uint8_t, 4>* m_block = nullptr;
  std::uint8_t m_type = 0;
  int m_index = 0;
};

}  // namespace devices::yw
