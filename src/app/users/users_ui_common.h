// Small helpers the users windows share: lower-case name edits, message boxes that tests can replace.
#pragma once

#include <functional>

#include <QMessageBox>
#include <QString>

class QLineEdit;
class QWidget;

namespace app {

// Every message box of the users windows goes through here. Tests install a sink that records the box
// instead of showing it; `question` boxes (OK/Cancel) return the sink's answer.
struct UsersMessageSink {
  std::function<void(QMessageBox::Icon icon, const QString& caption, const QString& text)> message;
  std::function<bool(const QString& caption, const QString& text)> question;
};
void SetUsersMessageSink(UsersMessageSink sink);
void UsersMessage(QWidget* owner, QMessageBox::Icon icon, const QString& caption, const QString& text);
bool UsersQuestion(QWidget* owner, const QString& caption, const QString& text);

// An edit of at most 31 characters; `lowerCase` turns what is typed to lower case, `secret` shows '*'.
void SetupUserEdit(QLineEdit* e, bool lowerCase, bool secret);

}  // namespace app
