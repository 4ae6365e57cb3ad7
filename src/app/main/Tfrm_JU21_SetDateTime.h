// Tfrm_JU21_SetDateTime: the shared date and time dialog ("Установка времени и даты"). It opens with the
// computer's time in its spin edits and today in its date picker; "Установить" closes it with result 1.
#pragma once

#include <functional>

#include "app/main/DateTimeDialog.h"

namespace app {

class Tfrm_JU21_SetDateTime : public DateTimeDialog {
  Q_OBJECT
 public:
  explicit Tfrm_JU21_SetDateTime(QWidget* parent = nullptr);
  // The one instance (made on first use).
  static Tfrm_JU21_SetDateTime& instance();
  // Shows it modally and returns its result; tests install a runner that sets the controls and answers.
  int run();
  using Runner = std::function<int(Tfrm_JU21_SetDateTime&)>;
  static void setRunner(Runner runner);

  QDateEdit* DateTimePicker2 = nullptr;
  QPushButton *btn1 = nullptr, *btn2 = nullptr;

 private:
  static Runner& runner();
};

}  // namespace app
