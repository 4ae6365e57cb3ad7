// Tfrm_SetDateTime: the date and time dialog a device window uses to set a device's clock. The caller sets the
// caption and the date picker; on show the spin edits take the computer's current time. "Установить"
// (Button1) closes it with result 1, "Отмена" (Button2) with result 2.
#pragma once

#include <functional>

#include "app/main/DateTimeDialog.h"

namespace app {

class Tfrm_SetDateTime : public DateTimeDialog {
  Q_OBJECT
 public:
  explicit Tfrm_SetDateTime(QWidget* parent = nullptr);
  // The one instance (made on first use).
  static Tfrm_SetDateTime& instance();
  // Shows it modally and returns its result; tests install a runner that sets the controls and answers.
  int run();
  using Runner = std::function<int(Tfrm_SetDateTime&)>;
  static void setRunner(Runner runner);

  QDateEdit* DateTimePicker1 = nullptr;
  QPushButton *Button1 = nullptr, *Button2 = nullptr;

 private:
  static Runner& runner();
};

}  // namespace app
