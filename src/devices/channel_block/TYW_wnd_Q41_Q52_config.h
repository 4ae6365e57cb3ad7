// TYW_wnd_Q41_Q52_config: the settings of a serial (RS-232 / RS-485) module on hardware 4.00 or later, one of
// the serial blocks 9..11.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <array>
#include <cstdint>

#include "devices/channel_block/yw_serial_controls.h"

namespace devices::yw {

class TYW_wnd_Q41_Q52_config : public QDialog {
  Q_OBJECT
 public:
  explicit TYW_wnd_Q41_Q52_config(QWidget* parent = nullptr);
  void openFor(std::array<std::uint8_t, 3>& block, std::uint8_t moduleType, int index, const QString& caption);
  void FormShow();
  void cbbModeChange();
  void btnApplyClick();
  int index() const { return m_index; }

  QLabel* lbl1 = nullptr;
  YwSerialControls ch;
  QPushButton *btnApply = nullptr, *btnCancel = nullptr;

 private:
  std::array<std::uint8_t, 3>* m_block = nullptr;
  std::uint8_t m_type = 0;
  int m_index = 0;
};

}  // namespace devices::yw
