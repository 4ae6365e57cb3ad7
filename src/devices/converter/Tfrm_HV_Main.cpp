// The HV-04 converter window.
#include "devices/converter/Tfrm_HV_Main.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cstring>

#include "devices/common/device_dialogs.h"
#include "devices/common/device_send.h"

namespace devices::hv {

namespace {

// A radio group: the box carries the name, its items "<name>_<index>".
QGroupBox* hvRadioGroup(QWidget* owner, const char* name, const char* caption, const QStringList& items,
                        QButtonGroup*& group) {
  auto* box = new QGroupBox(QString::fromUtf8(caption), owner);
  box->setObjectName(name);
  auto* l = new QHBoxLayout(box);
  // The group is handed back through the reference parameter and belongs to the box, so it lives
  // as long as its buttons.
  group = new QButtonGroup(box);
  for (int i = 0; i < items.size(); ++i) {
    auto* b = new QRadioButton(items[i], box);
    b->setObjectName(QString("%1_%2").arg(name).arg(i));
    // The id is the item's index: form() reads it back with checkedId() (-1 when nothing is
    // checked) and HvShowSettings() finds the button by it.
    group->addButton(b, i);
    l->addWidget(b);
  }
  return box;
}

QLineEdit* hvEdit(QWidget* owner, QFormLayout* f, const char* name, const char* caption, bool readOnly = false) {
  auto* e = new QLineEdit(owner);
  e->setObjectName(name);
  e->setReadOnly(readOnly);
  f->addRow(QString::fromUtf8(caption), e);
  return e;
}

std::string hvText(const QString& t) { return t.toStdString(); }

}  // namespace

Tfrm_HV_Main::Tfrm_HV_Main(QWidget* parent) : TNetDevice(parent) {
  setObjectName("Tfrm_HV_Main");
  setWindowTitle("HV-04");
  auto* root = new QVBoxLayout(this);

  auto* serial = new QGroupBox("Параметры интерфейса RS-232", this);
  serial->setObjectName("grpSerial");
  auto* sl = new QVBoxLayout(serial);
  auto* speedRow = new QFormLayout();
  cbb1 = new QComboBox(serial);
  cbb1->setObjectName("cbb1");
  // Editable, because a converter may report a speed that is not in the list; such a speed is
  // shown as plain text and can also be typed.
  cbb1->setEditable(true);
  cbb1->addItems({"2400", "4800", "9600", "19200", "38400", "57600", "115200"});
  // Without this the box would start on its first item and look like a setting that was read.
  cbb1->setCurrentIndex(-1);
  speedRow->addRow("Скорость (бит/с)", cbb1);
  sl->addLayout(speedRow);
  rg1 = hvRadioGroup(serial, "rg1", "Биты данных", {"5", "6", "7", "8"}, rg1Items);
  rg2 = hvRadioGroup(serial, "rg2", "Стоповые биты", {"1", "1,5", "2"}, rg2Items);
  sl->addWidget(rg1);
  sl->addWidget(rg2);
  chk4 = new QCheckBox("Чётность", serial);
  chk4->setObjectName("chk4");
  sl->addWidget(chk4);
  root->addWidget(serial);

  auto* eth = new QGroupBox("Настройки Ethernet", this);
  eth->setObjectName("grpEthernet");
  auto* ef = new QFormLayout(eth);
  edt1 = hvEdit(eth, ef, "edt1", "IP адрес сервера");
  edt2 = hvEdit(eth, ef, "edt2", "Порт сервера");
  CheckBox1 = new QCheckBox("Использовать DHCP", eth);
  CheckBox1->setObjectName("CheckBox1");
  ef->addRow(CheckBox1);
  edt4 = hvEdit(eth, ef, "edt4", "IP адрес платы");
  edt5 = hvEdit(eth, ef, "edt5", "Маска подсети");
  edt6 = hvEdit(eth, ef, "edt6", "Gateway");
  // The MAC address and the board's port can't be edited, yet form() reads them like the other
  // fields: a write sends back what the last settings reply put there.
  edt3 = hvEdit(eth, ef, "edt3", "MAC-адрес платы", true);
  edt7 = hvEdit(eth, ef, "edt7", "Порт платы", true);
  root->addWidget(eth);

  auto* general = new QGroupBox("Общие настройки", this);
  general->setObjectName("grpGeneral");
  auto* gf = new QFormLayout(general);
  edt8 = hvEdit(general, gf, "edt8", "Метка платы");
  root->addWidget(general);

  auto* buttons = new QHBoxLayout();
  btn1 = new QPushButton("Записать", this);
  btn1->setObjectName("btn1");
  btn2 = new QPushButton("Считать", this);
  btn2->setObjectName("btn2");
  buttons->addWidget(btn1);
  buttons->addWidget(btn2);
  root->addLayout(buttons);
  connect(btn1, &QPushButton::clicked, this, &Tfrm_HV_Main::btn1Click);
  connect(btn2, &QPushButton::clicked, this, &Tfrm_HV_Main::btn2Click);
  // m_readFrom is still empty here, so "Записать" starts disabled.
  updateWidgets();
}

void Tfrm_HV_Main::FormShow() {
  TNetDevice::FormShow();
  const common::Addr4 a = DeviceAddress();
  // An empty m_readFrom also differs from any address, so a first showing clears the fields as
  // well. Reopening for the same converter keeps them, edits included.
  if (m_readFrom != a) {
    m_readFrom.reset();
    clearFields();
  }
  setWindowTitle(QString("HV-04 [%1], адрес: [%2.%3.%4.%5]").arg(DeviceName).arg(a[0]).arg(a[1]).arg(a[2]).arg(a[3]));
  updateWidgets();
}

void Tfrm_HV_Main::clearFields() {
  cbb1->setCurrentIndex(-1);
  // A typed speed may belong to no list item, with the index at -1 already; the index alone would
  // then leave the text in place.
  cbb1->setCurrentText(QString());
  for (QButtonGroup* g : {rg1Items, rg2Items}) {
    // An exclusive group keeps one button checked: it lets go while they are cleared.
    g->setExclusive(false);
    for (QAbstractButton* b : g->buttons()) b->setChecked(false);
    g->setExclusive(true);
  }
  chk4->setChecked(false);
  CheckBox1->setChecked(false);
  for (QLineEdit* e : {edt1, edt2, edt3, edt4, edt5, edt6, edt7, edt8}) e->clear();
}

// Writing is allowed only while the fields come from the converter that is addressed now. This
// must be called after each change of m_readFrom.
void Tfrm_HV_Main::updateWidgets() { btn1->setEnabled(m_readFrom && *m_readFrom == DeviceAddress()); }

// The texts are taken as they stand, with leading blanks and without checks; HvCheckForm() judges
// them.
HvForm Tfrm_HV_Main::form() const {
  HvForm f;
  f.speed = hvText(cbb1->currentText());
  f.dataBitsIndex = rg1Items->checkedId();
  f.stopBitsIndex = rg2Items->checkedId();
  f.parity = chk4->isChecked();
  f.serverIp = hvText(edt1->text());
  f.serverPort = hvText(edt2->text());
  f.mac = hvText(edt3->text());
  f.ip = hvText(edt4->text());
  f.mask = hvText(edt5->text());
  f.gateway = hvText(edt6->text());
  f.port = hvText(edt7->text());
  f.label = hvText(edt8->text());
  f.dhcp = CheckBox1->isChecked();
  return f;
}

void Tfrm_HV_Main::HvShowSettings(const HvSettings& s) {
  // The qualifier is needed: inside the class the plain name finds this member, which hides the
  // free function that turns the settings into control texts.
  const HvForm f = hv::HvShowSettings(s);
  cbb1->setCurrentText(QString::fromStdString(f.speed));
  // An index of -1 stands for a value with no button. button(-1) would give a null pointer, so the
  // group is left alone.
  if (f.dataBitsIndex >= 0) rg1Items->button(f.dataBitsIndex)->setChecked(true);
  if (f.stopBitsIndex >= 0) rg2Items->button(f.stopBitsIndex)->setChecked(true);
  chk4->setChecked(f.parity);
  edt1->setText(QString::fromStdString(f.serverIp));
  edt2->setText(QString::fromStdString(f.serverPort));
  edt3->setText(QString::fromStdString(f.mac));
  edt4->setText(QString::fromStdString(f.ip));
  edt5->setText(QString::fromStdString(f.mask));
  edt6->setText(QString::fromStdString(f.gateway));
  edt7->setText(QString::fromStdString(f.port));
  CheckBox1->setChecked(f.dhcp);
  edt8->setText(QString::fromStdString(f.label));
}

// Takes a packet only from the service port and from the address this window is opened for; a null
// source is dropped before it is compared. Replies to both buttons arrive here, since the click
// handlers only send.
void Tfrm_HV_Main::HandlePacket(const std::uint8_t* data, std::uint16_t port, const std::uint8_t* source) {
  if (port != kHvPort || !source) return;
  const common::Addr4 own = DeviceAddress();
  if (std::memcmp(source, own.data(), own.size()) != 0) return;
  // The length does not come as an argument: LastPacketLength must already belong to this packet,
  // as it bounds all the reading done by the parser.
  const HvReply r = HvParseReply(std::span<const std::uint8_t>(data, LastPacketLength));
  if (const auto* s = std::get_if<HvSettings>(&r)) {
    HvShowSettings(*s);
    // Set before updateWidgets(), which compares it with the current address to enable "Записать".
    m_readFrom = own;
    updateWidgets();
  } else if (std::holds_alternative<HvConfirmed>(r))
    showMessage(nullptr, QMessageBox::Information, "Informacion", "Данные настройки успешно записаны !");
}

// Only sends the request. The fields change when HandlePacket() receives the settings, so without
// a reply they stay as they are.
void Tfrm_HV_Main::btn2Click() {
  const auto request = HvReadRequest();
  devices::sendToDevice(this, DeviceAddress(), kHvPort, request);
}

void Tfrm_HV_Main::btn1Click() {
  // The button's state is refreshed only in the constructor, on showing and after a settings
  // reply, so the address is compared once more before anything is sent.
  if (!m_readFrom || *m_readFrom != DeviceAddress()) return;  // not read from this converter
  const HvChecked c = HvCheckForm(form());
  // A string in the result is the message of the first check that failed; it is shown and nothing
  // is sent.
  if (const auto* text = std::get_if<std::string>(&c)) {
    showMessage(nullptr, QMessageBox::Critical, QString(), QString::fromStdString(*text));
    return;
  }
  const auto packet = HvBuildWritePacket(std::get<HvSettings>(c));
  devices::sendToDevice(this, DeviceAddress(), kHvPort, packet);
}

}  // namespace devices::hv
