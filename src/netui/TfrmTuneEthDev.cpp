// The local Ethernet device settings dialog.
#include "netui/TfrmTuneEthDev.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <chrono>
#include <thread>

#include "netui/local_device_settings.h"

namespace netui {

namespace {

// Shows the type, versions and addresses of one found Ethernet device and sends it either newly
// typed settings or a greeting. The entry pointer is borrowed: setEntry comes before the showing,
// since showEvent calls FormShow to fill the fields from it, and the entry has to outlive the
// showing. Accepting parses the four texts together and sends nothing unless they all pass. Both
// accept and reject run through done, which rebuilds the caller's grid. Without an entry the fill,
// the accept and the greeting do nothing.
QString ip4(const net::Ip4& a) { return QString::asprintf("%d.%d.%d.%d", a[0], a[1], a[2], a[3]); }
// The low byte goes before the dot and the high byte after it: 0x0201 gives "1.2".
QString version(std::uint16_t v) { return QStringLiteral("%1.%2").arg(v & 0xFF).arg(v >> 8); }

QLineEdit* edit(QWidget* parent, const char* name, int maxLength) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QString::fromLatin1(name));
  e->setMaxLength(maxLength);
  return e;
}

}  // namespace

TfrmTuneEthDev::TfrmTuneEthDev(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmTuneEthDev"));
  setWindowTitle(QStringLiteral("Настройка устройства локальной сети"));
  infDevice = new QLabel(this);
  infDevice->setObjectName(QStringLiteral("infDevice"));
  infHardware = new QLabel(this);
  infHardware->setObjectName(QStringLiteral("infHardware"));
  infSoftware = new QLabel(this);
  infSoftware->setObjectName(QStringLiteral("infSoftware"));
  edMac = edit(this, "edMac", 17);
  edIpExt = edit(this, "edIpExt", 15);
  edGateWay = edit(this, "edGateWay", 15);
  edNetMask = edit(this, "edNetMask", 15);
  BitBtn1 = new QPushButton(QStringLiteral("Принять"), this);
  BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
  Button1 = new QPushButton(QStringLiteral("Отменить"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button2 = new QPushButton(QStringLiteral("Приветствие"), this);
  Button2->setObjectName(QStringLiteral("Button2"));

  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Тип устройства:"), infDevice);
  form->addRow(QStringLiteral("Аппаратная версия:"), infHardware);
  form->addRow(QStringLiteral("Программная версия:"), infSoftware);
  form->addRow(QStringLiteral("MAC адрес:"), edMac);
  form->addRow(QStringLiteral("IP адрес:"), edIpExt);
  form->addRow(QStringLiteral("Шлюз:"), edGateWay);
  form->addRow(QStringLiteral("Маска подсети:"), edNetMask);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(Button2);
  buttons->addStretch(1);
  buttons->addWidget(BitBtn1);
  buttons->addWidget(Button1);
  auto* lay = new QVBoxLayout(this);
  lay->addLayout(form);
  lay->addLayout(buttons);

  errorBox = [](const QString& text) { QMessageBox::critical(nullptr, QString(), text); };
  // The default pause sleeps in the thread that calls it, so during a send from the button the
  // window neither repaints nor takes clicks.
  wait = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  connect(BitBtn1, &QPushButton::clicked, this, &TfrmTuneEthDev::BitBtn1Click);
  connect(Button1, &QPushButton::clicked, this, &TfrmTuneEthDev::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TfrmTuneEthDev::Button2Click);
}

void TfrmTuneEthDev::setEntry(net::local_host_t* entry) { m_entry = entry; }

void TfrmTuneEthDev::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  FormShow();
}

// Runs on accept and reject alike, so the grid is refilled before the dialog hides. After a
// successful BitBtn1Click this repeats a refill already made, which gives the same rows.
void TfrmTuneEthDev::done(int r) {
  FormClose();
  QDialog::done(r);
}

void TfrmTuneEthDev::FormShow() {
  // Without an entry the labels and edits keep their former texts.
  if (!m_entry) return;
  const net::local_host_t& h = *m_entry;
  infDevice->setText(QString::fromStdString(GetLocalDeviceTypeName(h.typeCode, h.hwVersion, h.swVersion)));
  infHardware->setText(version(h.hwVersion));
  infSoftware->setText(version(h.swVersion));
  const auto& m = h.mac;
  edMac->setText(QString::asprintf("%02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2], m[3], m[4], m[5]));
  // A disabled edit still holds its text, so the unchanged MAC is parsed along with the other
  // fields on accept.
  edMac->setEnabled(LocalDeviceMacEditable(h.typeCode, h.hwVersion));
  edIpExt->setText(ip4(h.ip));
  edGateWay->setText(ip4(h.gateway));
  edNetMask->setText(ip4(h.mask));
}

void TfrmTuneEthDev::FormClose() {
  if (fillLocalDeviceGrid) fillLocalDeviceGrid();
}

void TfrmTuneEthDev::BitBtn1Click() {
  if (!m_entry) return;
  LocalDeviceSettings s;
  const FieldError e = ParseLocalDeviceSettings(edMac->text().toStdString(), edIpExt->text().toStdString(),
                                                edGateWay->text().toStdString(), edNetMask->text().toStdString(), s);
  // The dialog stays open with the typed texts, and nothing has been sent or changed yet.
  if (e != FieldError::None) {
    if (errorBox) errorBox(QString::fromUtf8(FieldErrorText(e)));
    return;
  }
  // A link that is gone sends nothing; either way the grid is rebuilt and the dialog closes.
  SendLocalDeviceSettings(*m_entry, s, wait);
  if (fillLocalDeviceGrid) fillLocalDeviceGrid();
  accept();
}

void TfrmTuneEthDev::Button1Click() { reject(); }

// The greeting uses the stored entry, not the typed texts, and leaves the dialog open.
void TfrmTuneEthDev::Button2Click() {
  if (m_entry) SendLocalDeviceGreeting(*m_entry);
}

}  // namespace netui
