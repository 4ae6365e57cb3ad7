// Device window message boxes.
#include "devices/common/device_dialogs.h"

namespace devices {
namespace {
DialogSink& sink() {
  static DialogSink s;
  return s;
}
}  // namespace

void setDialogSink(DialogSink s) { sink() = std::move(s); }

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
  if (sink().question) return sink().question(caption, text);
  const auto yes = okCancel ? QMessageBox::Ok : QMessageBox::Yes;
  const auto no = okCancel ? QMessageBox::Cancel : QMessageBox::No;
  QMessageBox box(icon, caption, text, yes | no, owner);
  if (secondDefault) box.setDefaultButton(no);
  return box.exec() == yes;
}

}  // namespace devices
