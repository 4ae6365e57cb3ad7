// The SOCKS5 server dialog.
#include "netui/Tfrm_socks5_tune.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <cstdio>

#include "common/typed_values.h"

namespace netui {

// Asks for the name, address, port and login of a SOCKS5 server and hands them over through public
// fields. Button2Click checks the edits from top to bottom, stops at the first fault with the
// focus on it, and copies the texts into the fields just before it accepts. The constructor ends
// with a reset, but showing the dialog moves the focus alone, so an opener that reuses it calls
// Socks5TuneResetFields first. The address parser stands outside the class because the SOCKS5 host
// dialog uses it too.
std::optional<net::Ip4> parseSocks5Address(const QString& text) { return common::readTypedIp4(text.toStdString()); }

Tfrm_socks5_tune::Tfrm_socks5_tune(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frm_socks5_tune"));
  setWindowTitle(QStringLiteral("Настройка подключения к серверу SOCKS5"));
  auto edit = [this](const char* name, int max) {
    auto* e = new QLineEdit(this);
    e->setObjectName(QString::fromLatin1(name));
    e->setMaxLength(max);
    return e;
  };
  ed_con_name = edit("ed_con_name", 255);
  ed_ip = edit("ed_ip", 15);
  // Five digits are enough for 65535.
  ed_port = edit("ed_port", 5);
  ed_user = edit("ed_user", 255);
  ed_pwd1 = edit("ed_pwd1", 255);
  ed_pwd2 = edit("ed_pwd2", 255);
  ed_pwd1->setEchoMode(QLineEdit::Password);
  ed_pwd2->setEchoMode(QLineEdit::Password);
  Button2 = new QPushButton(QStringLiteral("Ok"), this);
  Button2->setObjectName(QStringLiteral("Button2"));
  Button2->setDefault(true);
  Button1 = new QPushButton(QStringLiteral("Отмена"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  auto* lay = new QFormLayout(this);
  lay->addRow(QStringLiteral("Название подключения :"), ed_con_name);
  auto* addr = new QHBoxLayout;
  addr->addWidget(ed_ip, 3);
  addr->addWidget(new QLabel(QStringLiteral("порт :"), this));
  addr->addWidget(ed_port, 1);
  lay->addRow(QStringLiteral("IP сервера SOCKS5 :"), addr);
  lay->addRow(QStringLiteral("Имя пользователя :"), ed_user);
  lay->addRow(QStringLiteral("Пароль для доступа :"), ed_pwd1);
  lay->addRow(QStringLiteral("Подтверждение пароля :"), ed_pwd2);
  auto* bar = new QHBoxLayout;
  bar->addStretch(1);
  bar->addWidget(Button2);
  bar->addWidget(Button1);
  lay->addRow(bar);
  connect(Button2, &QPushButton::clicked, this, &Tfrm_socks5_tune::Button2Click);
  connect(Button1, &QPushButton::clicked, this, &QDialog::reject);
  error = [this](const QString& text) { QMessageBox::critical(this, windowTitle(), text); };
  // Closing the box without pressing OK counts as Cancel and returns false.
  warning = [this](const QString& text) {
    return QMessageBox::warning(this, windowTitle(), text, QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
  };
  // Needs the edits created above, so it comes last.
  Socks5TuneResetFields();
}

void Tfrm_socks5_tune::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  ed_con_name->setFocus();
}

void Tfrm_socks5_tune::Socks5TuneResetFields() {
  for (QLineEdit* e : {ed_con_name, ed_ip, ed_user, ed_pwd1, ed_pwd2}) e->clear();
  // 1080 is the customary SOCKS port. It stands in the edit alone: the field `port` stays 0 until
  // "Ok" accepts.
  ed_port->setText(QStringLiteral("1080"));
  connectionName.clear();
  // The characters are overwritten before the string is emptied, here and for the password below.
  user.fill(QChar(0));
  user.clear();
  password.fill(QChar(0));
  password.clear();
  server = {};
  port = 0;
}

void Tfrm_socks5_tune::Button2Click() {
  auto fail = [this](QLineEdit* field, const QString& text) {
    error(text);
    field->setFocus();
  };
  if (ed_con_name->text().isEmpty()) return fail(ed_con_name, QStringLiteral("Необходимо ввести название подключения !"));
  const auto ip = parseSocks5Address(ed_ip->text());
  if (!ip) return fail(ed_ip, QStringLiteral("Неправильно задан IP адрес !"));
  // A port beyond 1..65535 is no port either.
  const auto typedPort = common::readTypedWhole(ed_port->text().toStdString(), 1, 65535);
  if (!typedPort) return fail(ed_port, QStringLiteral("Неправильно задан порт !"));
  const int p = int(*typedPort);
  // A missing user name is a question, not an error: OK goes on to the next check, Cancel returns
  // to the field.
  if (ed_user->text().isEmpty() && !warning(QStringLiteral("Не задано имя пользователя, продолжить ?"))) {
    ed_user->setFocus();
    return;
  }
  // With a repetition of two or more characters the question is skipped, because the comparison
  // below refuses the pair anyway.
  if (ed_pwd1->text().isEmpty() && ed_pwd2->text().size() <= 1 &&
      !warning(QStringLiteral("Не задан пароль, продолжить ?"))) {
    ed_pwd1->setFocus();
    return;
  }
  // Two empty edits are equal, so a link without a password passes once the question above has
  // been confirmed.
  if (ed_pwd1->text() != ed_pwd2->text()) return fail(ed_pwd1, QStringLiteral("Пароль не совпадает с подтверждением !"));
  connectionName = ed_con_name->text();
  server = *ip;
  // The range check has limited the value to 1..65535, so the cast loses nothing.
  port = std::uint16_t(p);
  user = ed_user->text();
  password = ed_pwd1->text();
  accept();
}

}  // namespace netui
