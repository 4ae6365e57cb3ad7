// The remote host dialog.
#include "netui/TwndRHost.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <cstdio>

#include "common/typed_values.h"

namespace netui {

// Lets the user edit an external address, a gateway and a mask as dotted text. Showing the dialog
// fills the fields from record through FormShow, so the caller must set record beforehand. Ok
// parses the fields and writes them back to record only if all three are valid.
std::optional<net::Ip4> parseDottedAddress(const QString& text) { return common::readTypedIp4(text.toStdString()); }

QString dottedAddressText(const net::Ip4& a) {
  if (a[0] == 0) return {};
  return QString::asprintf("%d.%d.%d.%d", a[0], a[1], a[2], a[3]);
}

TwndRHost::TwndRHost(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("wndRHost"));
  setWindowTitle(QStringLiteral("Удаленный хост"));
  auto edit = [this](const char* name) {
    auto* e = new QLineEdit(this);
    e->setObjectName(QString::fromLatin1(name));
    e->setMaxLength(15);
    return e;
  };
  eIPext = edit("eIPext");
  eGateway = edit("eGateway");
  eNetMask = edit("eNetMask");
  btnOk = new QPushButton(QStringLiteral("Ok"), this);
  btnOk->setObjectName(QStringLiteral("btnOk"));
  btnOk->setDefault(true);
  auto* lay = new QFormLayout(this);
  lay->addRow(QStringLiteral("Внешний IP адрес"), eIPext);
  lay->addRow(QStringLiteral("Шлюз"), eGateway);
  lay->addRow(QStringLiteral("Маска подсети"), eNetMask);
  lay->addRow(btnOk);
  connect(btnOk, &QPushButton::clicked, this, &TwndRHost::btnOkClick);
  // Held in a member function object, so the message box can be replaced by another handler.
  error = [this](const QString& text) { QMessageBox::critical(nullptr, QStringLiteral("Ошибка"), text); };
}

void TwndRHost::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  FormShow();
}

void TwndRHost::FormShow() {
  eIPext->setText(dottedAddressText(record.externalIp));
  eGateway->setText(dottedAddressText(record.gateway));
  eNetMask->setText(dottedAddressText(record.mask));
}

// Stops at the first bad field with its own message; the dialog then stays open and record keeps
// its old values.
void TwndRHost::btnOkClick() {
  const auto ext = parseDottedAddress(eIPext->text());
  if (!ext) return error(QStringLiteral("Неправильно задан IP адрес !"));
  const auto gw = parseDottedAddress(eGateway->text());
  if (!gw) return error(QStringLiteral("Неправильно задан IP адрес шлюза !"));
  const auto mask = parseDottedAddress(eNetMask->text());
  if (!mask) return error(QStringLiteral("Неправильно задана маска подсети !"));
  record = {*ext, *gw, *mask};
  accept();
}

}  // namespace netui
