// The SOCKS5 host dialog.
#include "netui/Tw_ed_socks5_host.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "netui/Tfrm_socks5_tune.h"

namespace netui {

// Asks for the name and address of one SOCKS5 host. OkClick refuses an empty name first and then
// an address that parseSocks5Address cannot read, each time showing the error and returning the
// focus to the edit at fault. An accepted address lands in `address`, while the name stays in its
// edit for the opener to read.
Tw_ed_socks5_host::Tw_ed_socks5_host(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("w_ed_socks5_host"));
  setWindowTitle(QStringLiteral("Добавление хоста SOCKS5 :"));
  host_name = new QLineEdit(this);
  host_name->setObjectName(QStringLiteral("host_name"));
  host_name->setMaxLength(80);
  host_ip = new QLineEdit(this);
  host_ip->setObjectName(QStringLiteral("host_ip"));
  host_ip->setMaxLength(15);
  btnOk = new QPushButton(QStringLiteral("OK"), this);
  btnOk->setObjectName(QStringLiteral("btnOk"));
  btnOk->setDefault(true);
  btnCancel = new QPushButton(QStringLiteral("Отмена"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  auto* lay = new QFormLayout(this);
  lay->addRow(QStringLiteral("Наименование :  "), host_name);
  lay->addRow(QStringLiteral("IP адрес :"), host_ip);
  auto* bar = new QHBoxLayout;
  bar->addStretch(1);
  bar->addWidget(btnOk);
  bar->addWidget(btnCancel);
  lay->addRow(bar);
  connect(btnOk, &QPushButton::clicked, this, &Tw_ed_socks5_host::OkClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  // Enter in either edit acts as "OK" (the default button); Escape closes with Cancel (QDialog).
  connect(host_name, &QLineEdit::returnPressed, this, &Tw_ed_socks5_host::OkClick);
  connect(host_ip, &QLineEdit::returnPressed, this, &Tw_ed_socks5_host::OkClick);
  // Passes through a function object, so the box can be exchanged without touching OkClick.
  error = [this](const QString& text) { QMessageBox::critical(this, QStringLiteral("Линкоскоп"), text); };
}

void Tw_ed_socks5_host::OkClick() {
  if (host_name->text().isEmpty()) {
    error(QStringLiteral("Необходимо ввести наименование хоста !"));
    host_name->setFocus();
    return;
  }
  // The same parser as in the SOCKS5 server dialog, so both accept the same spellings of an
  // address.
  const auto ip = parseSocks5Address(host_ip->text());
  if (!ip) {
    error(QStringLiteral("Неправильно задан IP адрес !"));
    host_ip->setFocus();
    return;
  }
  // Written after both checks have passed; a refused or cancelled dialog leaves the former value.
  address = *ip;
  accept();
}

}  // namespace netui
