// TYW_wndYW065_E1: the E1 timeslots that one line of the DSL unit carries ("Параметры потока E1"). It holds
// the two selections (0 line B, 1 line A) that the unit dialog fills from the mapper and stores back.
#pragma once

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QPushButton>
#include <array>

#include "devices/channel_block/yw_dsl_unit.h"

namespace devices::yw {

class TYW_wndYW065_E1 : public QDialog {
  Q_OBJECT
 public:
  explicit TYW_wndYW065_E1(QWidget* parent = nullptr);
  // Shows selection `index` window-modal.
  void openFor(int index);
  void FormShow();
  void btnApplyClick();
  void selectGroup(int first, bool on);  // "Выбрать все" / "Отменить все" of the group from `first`
  void selectAll(bool on);
  void rgKI16Click();

  int SelectionIndex = 0;
  std::array<YwDslSelection, 2> selections{};

  std::array<QCheckBox*, 32> chkKI{};
  QGroupBox* rgKI16 = nullptr;
  QButtonGroup* rgKI16Buttons = nullptr;  // 0 "ВСК", 1 "Обычный КИ"
  QGroupBox* gbCRC4 = nullptr;
  QCheckBox *chkCRC4_In = nullptr, *chkCRC4_Out = nullptr;
  QPushButton *btnSelectAll = nullptr, *btnDeselectAll = nullptr, *btnApply = nullptr, *btnCancel = nullptr;
};

}  // namespace devices::yw
