// The user dialog: one form for a new account, an edited account and the administrator's password.
#include "app/users/TwndUsers.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/users/access_level.h"
#include "app/users/users_ui_common.h"

// One form serves three jobs, chosen by Tag, which has to be set before the dialog is shown.
// Showing it runs FormShow, which empties the passwords and sets which fields are filled, locked
// and focused. btnAddUserClick then checks the input and accepts; nothing is stored here, so the
// opener reads the fields after exec() returns.
TwndUsers::TwndUsers(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("wndUsers"));
  setWindowTitle(QStringLiteral("Пользователь"));
  eLogin = new QLineEdit(this);
  eLogin->setObjectName(QStringLiteral("eLogin"));
  app::SetupUserEdit(eLogin, true, false);
  ePasswd = new QLineEdit(this);
  ePasswd->setObjectName(QStringLiteral("ePasswd"));
  app::SetupUserEdit(ePasswd, false, true);
  eConfPasswd = new QLineEdit(this);
  eConfPasswd->setObjectName(QStringLiteral("eConfPasswd"));
  app::SetupUserEdit(eConfPasswd, false, true);
  cbAccess = new QComboBox(this);
  cbAccess->setObjectName(QStringLiteral("cbAccess"));
  // The item index is the level.
  for (int level = app::kAccessGuest; level <= app::kAccessAdmin; ++level) cbAccess->addItem(app::AccessLevelName(level));
  btnAddUser = new QPushButton(QStringLiteral("Создать"), this);
  btnAddUser->setObjectName(QStringLiteral("btnAddUser"));
  btnAddUser->setDefault(true);
  btnClose = new QPushButton(QStringLiteral("Закрыть"), this);
  btnClose->setObjectName(QStringLiteral("btnClose"));

  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Имя пользователя"), eLogin);
  form->addRow(QStringLiteral("Пароль"), ePasswd);
  form->addRow(QStringLiteral("Подтверждение"), eConfPasswd);
  form->addRow(QStringLiteral("Уровень доступа"), cbAccess);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnAddUser);
  buttons->addWidget(btnClose);
  auto* top = new QVBoxLayout(this);
  top->addLayout(form);
  top->addLayout(buttons);

  connect(btnAddUser, &QPushButton::clicked, this, &TwndUsers::btnAddUserClick);
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

void TwndUsers::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  FormShow();
}

void TwndUsers::FormShow() {
  // Emptied in all three modes. Since btnAddUserClick refuses an empty password, editing an
  // account means typing a password again.
  ePasswd->clear();
  eConfPasswd->clear();
  switch (Tag) {
    case 1:
      eLogin->clear();
      cbAccess->setCurrentIndex(app::kAccessGuest);
      // Needed because the same dialog object may last have been shown in administrator mode,
      // which locks both fields.
      eLogin->setEnabled(true);
      cbAccess->setEnabled(true);
      btnAddUser->setText(QStringLiteral("Создать"));
      eLogin->setFocus();
      break;
    // Name and level are left as the caller filled them; clearing them here would lose the account
    // being edited.
    case 2:
      eLogin->setEnabled(true);
      cbAccess->setEnabled(true);
      btnAddUser->setText(QStringLiteral("Применить"));
      ePasswd->setFocus();
      break;
    // Tag 3, and whatever else is not 1 or 2: name and level are fixed and locked, so only the
    // password can be entered.
    default:
      eLogin->setText(QStringLiteral("administrator"));
      cbAccess->setCurrentIndex(app::kAccessAdmin);
      eLogin->setEnabled(false);
      cbAccess->setEnabled(false);
      btnAddUser->setText(QStringLiteral("Применить"));
      ePasswd->setFocus();
      break;
  }
}

void TwndUsers::btnAddUserClick() {
  // Returns void, so each check below can report and leave the method in one statement.
  auto warn = [this](const char* text) {
    app::UsersMessage(this, QMessageBox::Warning, QStringLiteral("Warning"), QString::fromUtf8(text));
  };
  // The first failed check is the only one reported: "abc" typed twice stops at the length, "abcd"
  // with "abce" stops at the comparison.
  if (eLogin->text().isEmpty()) return warn("Имя пользователя не задано");
  if (ePasswd->text().isEmpty()) return warn("Пароль не задан");
  if (ePasswd->text().size() < 4) return warn("Длина пароля должна быть не менее 4 символов");
  if (eConfPasswd->text() != ePasswd->text()) return warn("Введенные пароли не совпадают");
  accept();
}
