// Shared helpers of the users windows.
#include "app/users/users_ui_common.h"

#include <QLineEdit>

namespace app {

namespace {
// Routes the messages and questions of the users windows through one shared static sink. Its two
// callbacks are tested separately, and an empty one means a real modal box.
UsersMessageSink& sink() {
  static UsersMessageSink s;
  return s;
}
}  // namespace

void SetUsersMessageSink(UsersMessageSink s) { sink() = std::move(s); }

void UsersMessage(QWidget* owner, QMessageBox::Icon icon, const QString& caption, const QString& text) {
  if (sink().message) {
    sink().message(icon, caption, text);
    return;
  }
  QMessageBox box(icon, caption, text, QMessageBox::Ok, owner);
  box.exec();
}

bool UsersQuestion(QWidget* owner, const QString& caption, const QString& text) {
  if (sink().question) return sink().question(caption, text);
  QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Ok | QMessageBox::Cancel, owner);
  // Closing the box without OK counts as a refusal.
  return box.exec() == QMessageBox::Ok;
}

void SetupUserEdit(QLineEdit* e, bool lowerCase, bool secret) {
  e->setMaxLength(31);
  if (secret) e->setEchoMode(QLineEdit::Password);
  if (lowerCase)
    QObject::connect(e, &QLineEdit::textEdited, e, [e](const QString& t) {
      const QString low = t.toLower();
      if (low == t) return;
      // setText puts the cursor at the end, so its position is saved and restored. It does not
      // emit textEdited, so this handler is not entered again.
      int pos = e->cursorPosition();
      e->setText(low);
      e->setCursorPosition(pos);
    });
}

}  // namespace app
