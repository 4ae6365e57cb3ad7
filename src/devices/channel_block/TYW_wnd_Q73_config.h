// TYW_wnd_Q73_config: the settings of a two-channel serial module on hardware 4.00 or later, one of the
// two-channel blocks 12..14 (bytes 0..2 channel 1, 3..5 channel 2).
#pragma once

#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <array>
#include <cstdint>

#include "devices/channel_block/yw_serial_controls.h"

namespace devices::yw {

class TYW_wnd_Q73_config : public QDialog {
  Q_OBJECT
 public:
  explicit TYW_wnd_Q73_config(QWidget* parent = nullptr);
  void openFor(std::array<std::uint8_t, 6>& block, std::uint8_t moduleType, int index, const QString& caption);
  void FormShow();
  void cbbMode1Change();
  void cbbMode2Change();
  void btnApplyClick();
  int index() const { return m_index; }

  QLabel* lbl1 = nullptr;
  QGroupBox *grpChannel1 = nullptr, *grpChannel2 = nullptr;
  YwSerialControls ch1, ch2;
  QPushButton *btnApply = nullptr, *btnCancel = nullptr;

 private:
  std::array<std::uint8_t, 6>* m_block = nullptr;
  std::uint8_t m_type = 0;
  int m_index = 0;
};

}  // namespace devices::yw
