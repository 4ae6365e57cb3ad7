// TYW_wndYW072_Cfg: the RS-232C module's settings (hardware below 4.00): the rate of block 3.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <array>
#include <cstdint>

namespace devices::yw {

class TYW_wndYW072_Cfg : public QDialog {
  Q_OBJECT
 public:
  explicit TYW_wndYW072_Cfg(QWidget* parent = nullptr);
  // Shows the dialog (window-modal) on the block; "Применить" writes it back.
  void openFor(std::array<std::uint8_t, 2>& block, const QString& caption);
  void FormShow();
  void btnApplyClick();

  QComboBox* cbbBaudrate = nullptr;
  QPushButton *btnApply = nullptr, *btnCancel = nullptr;

 private:
  std::array<std::uint8_t, 2>* m_block = nullptr;
};

}  // namespace devices::yw
