// The login dialog: name and password, refused on the spot when either is shorter than 4 characters.
#include "app/users/TwndLogin.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/users/users_ui_common.h"

// Takes a name and a password and closes as accepted only when both have at least 4 characters.
// The constructor builds the fields and wires OK to OKBtnClick and Cancel to reject, and showEvent
// empties both fields on showing. No account is looked up here: after acceptance the typed text is
// still in Login and Password, where the opener can read it.
TwndLogin::TwndLogin(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("wndLogin"));
  setWindowTitle(QStringLiteral("Вход в систему"));
  Login = new QLineEdit(this);
  Login->setObjectName(QStringLiteral("Login"));
  app::SetupUserEdit(Login, true, false);
  Password = new QLineEdit(this);
  Password->setObjectName(QStringLiteral("Password"));
  app::SetupUserEdit(Password, false, true);
  OKBtn = new QPushButton(QStringLiteral("OK"), this);
  OKBtn->setObjectName(QStringLiteral("OKBtn"));
  OKBtn->setDefault(true);
  CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
  CancelBtn->setObjectName(QStringLiteral("CancelBtn"));

  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Имя пользователя:"), Login);
  form->addRow(QStringLiteral("Пароль:"), Password);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(OKBtn);
  buttons->addWidget(CancelBtn);
  auto* top = new QVBoxLayout(this);
  top->addLayout(form);
  top->addLayout(buttons);

  connect(OKBtn, &QPushButton::clicked, this, &TwndLogin::OKBtnClick);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

void TwndLogin::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Emptied on showing rather than on closing, so the text outlives accept() but a reused dialog
  // does not open with the last password.
  Login->clear();
  Password->clear();
  Login->setFocus();
}

void TwndLogin::OKBtnClick() {
  if (Login->text().size() < 4 || Password->text().size() < 4) {
    app::UsersMessage(this, QMessageBox::Critical, QStringLiteral("Error"),
                      QStringLiteral("Неверное имя пользователя или пароль"));
    // Without accept() the dialog stays open and keeps what was typed, so a 3-character name can
    // be corrected and sent again.
    return;
  }
  accept();
}
