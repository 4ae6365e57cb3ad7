/*
 * Gives the shared DateTimeDialog this dialog's own control names: the constructor passes them to
 * the base and publishes the base's widgets under them, and run() hands the dialog and the
 * installed runner to runWith.
 */
#include "app/main/Tfrm_SetDateTime.h"

namespace app {

Tfrm_SetDateTime::Tfrm_SetDateTime(QWidget* parent)
    : DateTimeDialog(parent, {"Tfrm_SetDateTime", "DateTimePicker1", "Button1", "Button2", false}) {
  DateTimePicker1 = picker_;
  Button1 = ok_;
  Button2 = cancel_;
}

Tfrm_SetDateTime::Runner& Tfrm_SetDateTime::runner() {
  static Runner r;
  return r;
}

Tfrm_SetDateTime& Tfrm_SetDateTime::instance() {
  static Tfrm_SetDateTime* d = new Tfrm_SetDateTime();
  return *d;
}

void Tfrm_SetDateTime::setRunner(Runner r) { runner() = std::move(r); }

int Tfrm_SetDateTime::run() { return runWith(*this, runner()); }

}  // namespace app
