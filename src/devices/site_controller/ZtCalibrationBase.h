// What the two calibration windows of the analog-input module share: the step label, the reference value,
// the start and cancel buttons, the instructions and the one-second timer that ends a step after 240 s.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>

#include "devices/site_controller/zt_module_protocol.h"

namespace devices::zt {

class ZtCalibrationBase : public QDialog {
  Q_OBJECT
 public:
  ZtCalibrationBase(const char* objectName, const char* title, const char* valueLabel, QWidget* parent);
  QLabel* lblCurOp = nullptr;
  QLineEdit* edtValue = nullptr;
  QPushButton *btnClbrStart = nullptr, *btnClbrCancel = nullptr;
  QTimer* tmrClbr = nullptr;
  int Tag = 0;  // the module's table entry
  ZtModuleEntry entry;
  std::function<void(const Frame&)> send;
  int step = 0;
  int elapsed = 0;

  void prepareFor(const ZtModuleEntry& e, int tag);

 protected:
  void hideEvent(QHideEvent* e) override;
  QVBoxLayout* layout_ = nullptr;
  // The timer stopped, Cancel disabled, Start enabled.
  void idle();
  // Start: the timer runs and the value is read; false (with the error shown and the window idle) when it is
  // no number.
  bool startStep(float& value);
  // One second: the progress text; true when 240 s passed (the window is idle and the error shown).
  bool secondPassed();
};

}  // namespace devices::zt
