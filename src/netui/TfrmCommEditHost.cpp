// The COM host editor.
#include "netui/TfrmCommEditHost.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <cstdint>

#include "common/typed_values.h"

namespace netui {

namespace {

// Edits one COM host: prepare() fills the fields, and btnOKClick() checks them from top to bottom
// and closes the dialog only when all pass. The first failure shows a message and puts the focus
// on its field. After acceptance the parsed address is in the address member, while label and dial
// string stay in their edits.
constexpr int kLabelMax = 63;
constexpr int kDialMax = 27;

}  // namespace

std::optional<net::Ip4> parseCommHostAddress(const QString& text) { return common::readTypedIp4(text.toStdString()); }

TfrmCommEditHost::TfrmCommEditHost(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmCommEditHost"));
  auto edit = [this](const char* name) {
    auto* e = new QLineEdit(this);
    e->setObjectName(QString::fromLatin1(name));
    return e;
  };
  edtLabel = edit("edtLabel");
  edtDialString = edit("edtDialString");
  edtIPAddr = edit("edtIPAddr");
  edtIPAddr->setMaxLength(15);
  btnOK = new QPushButton(QStringLiteral("Применить"), this);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnOK->setDefault(true);
  btnCancel = new QPushButton(QStringLiteral("Отменить"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  // Keeps Enter from pressing this button as the dialog's default when the focus reaches it.
  btnCancel->setAutoDefault(false);
  auto* lay = new QFormLayout(this);
  lay->addRow(QStringLiteral("Метка устройства:"), edtLabel);
  lay->addRow(QStringLiteral("Строка дозвона:  "), edtDialString);
  lay->addRow(QStringLiteral("Сетевой адрес:"), edtIPAddr);
  auto* bar = new QHBoxLayout;
  bar->addStretch(1);
  bar->addWidget(btnOK);
  bar->addWidget(btnCancel);
  lay->addRow(bar);
  connect(btnOK, &QPushButton::clicked, this, &TfrmCommEditHost::btnOKClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  information = [](const QString& caption, const QString& text) { QMessageBox::information(nullptr, caption, text); };
}

void TfrmCommEditHost::prepare(const QString& caption, const QString& label, const QString& dial,
                               const QString& addr) {
  setWindowTitle(caption);
  edtLabel->setText(label);
  edtDialString->setText(dial);
  edtIPAddr->setText(addr);
  // Cleared so that a cancelled dialog does not leave the address accepted the time before.
  address = {};
  edtLabel->setFocus();
}

void TfrmCommEditHost::btnOKClick() {
  auto fail = [this](QLineEdit* field, const QString& caption, const QString& text) {
    information(caption, text);
    field->setFocus();
  };
  const QString caption = windowTitle();
  const QString label = edtLabel->text(), dial = edtDialString->text();
  if (label.isEmpty()) return fail(edtLabel, caption, QStringLiteral("Введите метку устройства"));
  // The limit itself is allowed: 63 characters pass and 64 are refused.
  if (label.size() > kLabelMax) return fail(edtLabel, caption, QStringLiteral("Максимальная длина метки устройства 63 символа"));
  if (dial.isEmpty()) return fail(edtDialString, caption, QStringLiteral("Введите строку дозвона через модем"));
  if (dial.size() > kDialMax)
    return fail(edtDialString, caption, QStringLiteral("Максимальная длина строки дозвона через модем 27 символов"));
  const auto a = parseCommHostAddress(edtIPAddr->text());
  if (!a) return fail(edtIPAddr, QString(), QStringLiteral("Неправильно задан сетевой адрес"));
  if ((*a)[0] == 0 || (*a)[1] == 0 || (*a)[2] < 2 || (*a)[3] == 0)
    return fail(edtIPAddr, QString(), QStringLiteral("Неверное значение сетевого адреса"));
  // Set only after every check, so a refused entry never reaches the member.
  address = *a;
  accept();
}

}  // namespace netui
