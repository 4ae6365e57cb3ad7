/*
 * Dresses the shared DateTimeDialog as one particular date and time window, whose modal step goes
 * through a replaceable runner.
 */
#include "app/main/Tfrm_JU21_SetDateTime.h"

namespace app {

Tfrm_JU21_SetDateTime::Tfrm_JU21_SetDateTime(QWidget* parent)
    : DateTimeDialog(parent, {"Tfrm_JU21_SetDateTime", "DateTimePicker2", "btn1", "btn2", true}) {
  setWindowTitle("Установка времени и даты");
  DateTimePicker2 = picker_;
  btn1 = ok_;
  btn2 = cancel_;
}

Tfrm_JU21_SetDateTime::Runner& Tfrm_JU21_SetDateTime::runner() {
  static Runner r;
  return r;
}

Tfrm_JU21_SetDateTime& Tfrm_JU21_SetDateTime::instance() {
  // Built on the first call, so the QApplication must already exist by then.
  static Tfrm_JU21_SetDateTime* d = new Tfrm_JU21_SetDateTime();
  return *d;
}

void Tfrm_JU21_SetDateTime::setRunner(Runner r) { runner() = std::move(r); }

int Tfrm_JU21_SetDateTime::run() { return runWith(*this, runner()); }

}  // namespace app
