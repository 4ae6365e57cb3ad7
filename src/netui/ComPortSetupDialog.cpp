// The serial port's setup dialog.
#include "netui/ComPortSetupDialog.h"
#include "platform/qt_text.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSerialPortInfo>

namespace netui {

namespace {
using platform::u;


// The parent owns the box and deletes it. The object name lets it be found by name from outside.
QComboBox* combo(QWidget* parent, const char* name) {
  auto* c = new QComboBox(parent);
  c->setObjectName(QString::fromLatin1(name));
  return c;
}

}  // namespace

ComPortSetupDialog::ComPortSetupDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("ComPortSetupDialog"));
  setWindowTitle(QStringLiteral("Настройка СОМ-порта"));
  cbPort = combo(this, "cbPort");
  cbPort->setEditable(true);  // a device path the system does not list (a pseudo-terminal)
  // The full device path is listed, the same form as a typed one, since settings() takes whatever
  // text the box holds.
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) cbPort->addItem(info.systemLocation());
  cbBaudRate = combo(this, "cbBaudRate");
  // In this and the following boxes the text is for display and the item data carries the value;
  // setSettings() and settings() work with the data alone.
  for (std::uint32_t rate : platform::StandardBaudRates()) cbBaudRate->addItem(QString::number(rate), rate);
  cbDataBits = combo(this, "cbDataBits");
  for (int bits = 5; bits <= 8; ++bits) cbDataBits->addItem(QString::number(bits), bits);
  cbParity = combo(this, "cbParity");
  // Parity is stored as a QChar, so the lookup in setSettings() has to wrap its char the same way.
  for (char p : {'N', 'O', 'E'}) cbParity->addItem(u(platform::ParityText(p)), QChar::fromLatin1(p));
  cbStopBits = combo(this, "cbStopBits");
  cbStopBits->addItem(QStringLiteral("1"), 1);
  cbStopBits->addItem(QStringLiteral("2"), 2);
  cbFlowControl = combo(this, "cbFlowControl");
  cbFlowControl->addItem(u(platform::FlowText(false)), false);
  cbFlowControl->addItem(u(platform::FlowText(true)), true);
  btnOK = new QPushButton(QStringLiteral("OK"), this);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnOK->setDefault(true);
  btnCancel = new QPushButton(QStringLiteral("Отмена"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  auto* lay = new QFormLayout(this);
  lay->addRow(QStringLiteral("Порт:"), cbPort);
  lay->addRow(QStringLiteral("Скорость:"), cbBaudRate);
  lay->addRow(QStringLiteral("Биты данных:"), cbDataBits);
  lay->addRow(QStringLiteral("Четность:"), cbParity);
  lay->addRow(QStringLiteral("Стоповые биты:"), cbStopBits);
  lay->addRow(QStringLiteral("Управление потоком:"), cbFlowControl);
  auto* bar = new QHBoxLayout;
  bar->addStretch(1);
  bar->addWidget(btnOK);
  bar->addWidget(btnCancel);
  lay->addRow(bar);
  connect(btnOK, &QPushButton::clicked, this, [this] {
    // With a blank port the click does nothing and the dialog stays open, so an accepted dialog
    // has a port.
    if (!cbPort->currentText().trimmed().isEmpty()) accept();
  });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  // Has to follow the filling of the boxes, because a value can be selected only once its item
  // exists.
  setSettings(platform::SerialSettings{});
}

void ComPortSetupDialog::setSettings(const platform::SerialSettings& s) {
  cbPort->setCurrentText(u(s.port));
  // A value missing from a box leaves the earlier selection in place.
  auto pick = [](QComboBox* c, const QVariant& v) {
    const int i = c->findData(v);
    if (i >= 0) c->setCurrentIndex(i);
  };
  // A rate outside the standard list, say 12345, is appended so that it can be shown and returned
  // unchanged. It stays in the list for later calls, and the search beforehand prevents a second
  // copy.
  if (cbBaudRate->findData(s.baudRate) < 0) cbBaudRate->addItem(QString::number(s.baudRate), s.baudRate);
  pick(cbBaudRate, s.baudRate);
  pick(cbDataBits, int(s.dataBits));
  pick(cbParity, QChar::fromLatin1(s.parity));
  pick(cbStopBits, int(s.stopBits));
  pick(cbFlowControl, s.hardwareFlow);
}

platform::SerialSettings ComPortSetupDialog::settings() const {
  platform::SerialSettings s;
  // The port comes from the edit text, not from item data, because a typed path has no item.
  s.port = cbPort->currentText().trimmed().toStdString();
  s.baudRate = cbBaudRate->currentData().toUInt();
  s.dataBits = std::uint8_t(cbDataBits->currentData().toInt());
  s.parity = cbParity->currentData().toChar().toLatin1();
  s.stopBits = std::uint8_t(cbStopBits->currentData().toInt());
  s.hardwareFlow = cbFlowControl->currentData().toBool();
  return s;
}

}  // namespace netui
