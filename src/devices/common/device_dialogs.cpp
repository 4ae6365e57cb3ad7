// Device window message boxes.
#include "devices/common/device_dialogs.h"

#include "app/session/device_binding.h"

namespace devices {
namespace {
DialogSink& sink() {
  // Both functions start empty, so the real boxes are shown until a sink is installed.
  static DialogSink s;
  return s;
}
}  // namespace

void setDialogSink(DialogSink s) {
  sink() = std::move(s);
  // Tests the stored sink because `s` has just been moved from.
  if (sink().message)
    app::bindings().setBox([](QWidget*, const QString& caption, const QString& text) {
      // The sink is read at call time, and the icon is fixed because the binding's callback
      // carries none.
      if (sink().message) sink().message(QMessageBox::Warning, caption, text);
    });
  else
    app::bindings().setBox({});
}

void showMessage(QWidget* owner, QMessageBox::Icon icon, const QString& caption, const QString& text) {
  if (sink().message) {
    sink().message(icon, caption, text);
    return;
  }
  QMessageBox box(icon, caption, text, QMessageBox::Ok, owner);
  box.exec();
}

bool askQuestion(QWidget* owner, QMessageBox::Icon icon, const QString& caption, const QString& text, bool okCancel,
                 bool secondDefault) {
  // Tested apart from `message`: a sink with only one of the two functions leaves the other kind
  // as a real box.
  if (sink().question) return sink().question(caption, text);
  const auto yes = okCancel ? QMessageBox::Ok : QMessageBox::Yes;
  const auto no = okCancel ? QMessageBox::Cancel : QMessageBox::No;
  QMessageBox box(icon, caption, text, yes | no, owner);
  if (secondDefault) box.setDefaultButton(no);
  // Any result other than the accepting button counts as a refusal.
  return box.exec() == yes;
}

}  // namespace devices
