/*
 * Lets the operator choose a test action for the V5 unit and hands the choice back as a small
 * number. That number lives in the OK button's "Tag" property: in the choice dialogs a click on a
 * radio button writes it, in the EOC dialog OK writes it once the typed byte has passed its check.
 * The caller reads it back through value() or dataByte(), which makes sense after the dialog was
 * accepted, since a cancelled choice dialog keeps the Tag of the last click.
 */
#include "devices/v5_unit/W305_test_dialogs.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "devices/common/device_dialogs.h"
#include "devices/v5_unit/v5_test_codec.h"

namespace devices::v5 {

namespace {
// The dialog's row of OK (value 0 in its Tag) and "Отменить".
QPushButton* w305OkCancelRow(QDialog* dialog, QVBoxLayout* lay, const QString& okText, QPushButton*& cancel) {
  // Cancel is wired here and handed back through the reference; OK is returned unconnected,
  // because the choice dialogs accept at once while the EOC dialog checks its edit first.
  auto* buttons = new QHBoxLayout;
  auto* ok = new QPushButton(okText, dialog);
  ok->setObjectName("btnOK");
  ok->setProperty("Tag", 0);
  cancel = new QPushButton("Отменить", dialog);
  cancel->setObjectName("btnCancel");
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  lay->addLayout(buttons);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  return ok;
}
}  // namespace

W305ChoiceDialog::W305ChoiceDialog(const char* className, const QString& caption, const QString& okText,
                                   QWidget* parent)
    : QDialog(parent) {
  setObjectName(className);
  setWindowTitle(caption);
  auto* lay = new QVBoxLayout(this);
  m_choices = new QVBoxLayout;
  lay->addLayout(m_choices);
  btnOK = w305OkCancelRow(this, lay, okText, btnCancel);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
}

// Adds a radio button that puts `v` into the OK button's Tag when clicked. An empty `okText`
// leaves the button's caption alone; otherwise the caption follows the choice.
QRadioButton* W305ChoiceDialog::addChoice(const char* name, const QString& text, int v, const QString& okText) {
  auto* rb = new QRadioButton(text, this);
  rb->setObjectName(name);
  m_choices->addWidget(rb);
  // clicked comes from the operator, not from setChecked, so a choice checked in a constructor
  // doesn't write its number. The starting Tag has to agree with it: it is 0 unless the
  // constructor sets another.
  connect(rb, &QRadioButton::clicked, this, [this, v, okText] {
    btnOK->setProperty("Tag", v);
    if (!okText.isEmpty()) btnOK->setText(okText);
  });
  return rb;
}

void W305ChoiceDialog::finishLayout() { adjustSize(); }

int W305ChoiceDialog::value() const { return btnOK->property("Tag").toInt(); }

// With the focus on OK, Enter confirms the choice already checked.
void W305ChoiceDialog::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  btnOK->setFocus();
}

// The first choice is checked and stands for 0, which is the Tag the OK button starts with, so
// nothing more has to be set.
TW305_dlgPortState::TW305_dlgPortState(QWidget* parent)
    : W305ChoiceDialog("TW305_dlgPortState", "Состояние порта ISDN", "Изменить состояние", parent) {
  addChoice("rbOff", "Сброс тестового режима, деактивация U и S/T", 0)->setChecked(true);
  addChoice("rbB1", "Запрос блокирования, активация U и S/T", 1);
  addChoice("rbB2", "Запрос блокирования, тестовый завотрот LP1", 2);
  addChoice("rbB1_B2_D", "Блокирование, тест SSP - один импульс за 1,5 мс", 3);
  finishLayout();
}

TW305_dlgCRC12_NEBE::TW305_dlgCRC12_NEBE(QWidget* parent)
    : W305ChoiceDialog("TW305_dlgCRC12_NEBE", "Генерация ошибок CRC-12 - NEBE", "Включить", parent) {
  addChoice("rbOn", "Включить генерацию ошибок CRC-12", 15, "Включить")->setChecked(true);
  addChoice("rbOff", "Выключить генерацию ошибок CRC-12", 0, "Выключить");
  // The checked choice stands for 15 while the Tag starts at 0. Without this line, OK pressed
  // straight away would return 0, the number for switching the generation off.
  btnOK->setProperty("Tag", 15);
  finishLayout();
}

TW305_dlgCRC12_FEBE::TW305_dlgCRC12_FEBE(QWidget* parent)
    : W305ChoiceDialog("TW305_dlgCRC12_FEBE", "Извещения CRC-12 - FEBE", "Генерировать", parent) {
  auto* l = new QLabel("Генерировать одиночное извещение CRC-12 - FEBE ?", this);
  l->setObjectName("lbQuestion");
  // Puts the question above the empty choice area. The cast holds because the base constructor
  // made this layout a QVBoxLayout.
  static_cast<QVBoxLayout*>(layout())->insertWidget(0, l);
  // There is no choice to click, so the number for OK is fixed here.
  btnOK->setProperty("Tag", 1);
  finishLayout();
}

TW305_dlgCRC12_BERC::TW305_dlgCRC12_BERC(QWidget* parent)
    : W305ChoiceDialog("TW305_dlgCRC12_BERC", "CRC-12 - Счетчик BERC", "Отключить", parent) {
  addChoice("rbOff", "Отключить счетчик BERC", 0, "Отключить")->setChecked(true);
  addChoice("rbB1", "Подключить счетчик BERC в В1", 1, "Подключить к B1");
  addChoice("rbB2", "Подключить счетчик BERC в В2", 2, "Подключить к B2");
  addChoice("rbB1_B2_D", "Подключить счетчик BERC в B1+B2+D", 3, "Подключить к B1+B2+D");
  finishLayout();
}

namespace {
struct V5EocMessage {
  const char* text;
  const char* code;
};
// The order is that of the list's rows: rgLT_NT_MessagesClick uses the row as an index into this
// table. The codes are kept as text because they are copied into the edit and parsed on OK like
// typed input.
const V5EocMessage kV5EocMessages[] = {
    {"Удерживать состояние (Hold)", "0x00"},
    {"Завенуть B1, B2, D (LBBD)", "0x50"},
    {"Завенуть B1 (LB1)", "0x51"},
    {"Завенуть B2 (LB2)", "0x52"},
    {"Передавать CRC с ошибками (RCC)", "0x53"},
    {"Извещаю о передаче CRC с ошибками (NCC)", "0x54"},
    {"Вернуться к нормальному состоянию (RTN)", "0xFF"},
};
}  // namespace

// Sets a consistent starting state by hand, as the handlers below run on clicks alone: "Сообщение"
// is checked, the list is enabled on row 0, the label speaks of a message code and the edit holds
// that row's "0x00". Changing one of these defaults means changing the others.
TW305_dlgEOC_Channel::TW305_dlgEOC_Channel(QWidget* parent) : QDialog(parent) {
  setObjectName("TW305_dlgEOC_Channel");
  setWindowTitle("Запись в EOC-канал передатчика");
  auto* lay = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  auto* gbDevice = new QGroupBox(" Адресат ", this);
  gbDevice->setObjectName("rgDevice");
  auto* devLay = new QVBoxLayout(gbDevice);
  rgDevice = new QButtonGroup(this);
  rgDevice->setObjectName("rgDeviceButtons");
  const QString devices[] = {"Устройство NT", "Регенератор 1", "Регенератор 2", "Регенератор 3",
                             "Регенератор 4", "Регенератор 5", "Регенератор 6", "Все устройства"};
  // The button id is what addressee() returns, 0 for "Устройство NT" to 7 for "Все устройства", so
  // the order of `devices` matters.
  for (int i = 0; i < 8; ++i) {
    auto* rb = new QRadioButton(devices[i], gbDevice);
    rb->setObjectName(QString("rgDevice_%1").arg(i));
    rgDevice->addButton(rb, i);
    devLay->addWidget(rb);
  }
  rgDevice->button(0)->setChecked(true);
  top->addWidget(gbDevice);
  auto* right = new QVBoxLayout;
  auto* gbType = new QGroupBox(" Тип записи ", this);
  gbType->setObjectName("rgType");
  auto* typeLay = new QVBoxLayout(gbType);
  rgType = new QButtonGroup(this);
  for (int i = 0; i < 2; ++i) {
    auto* rb = new QRadioButton(i == 0 ? "Данные" : "Сообщение", gbType);
    rb->setObjectName(QString("rgType_%1").arg(i));
    rgType->addButton(rb, i);
    typeLay->addWidget(rb);
  }
  rgType->button(1)->setChecked(true);
  right->addWidget(gbType);
  auto* gbMsg = new QGroupBox(" Стандартизированные сообщения LT->NT ", this);
  auto* msgLay = new QVBoxLayout(gbMsg);
  rgLT_NT_Messages = new QListWidget(gbMsg);
  rgLT_NT_Messages->setObjectName("rgLT_NT_Messages");
  for (const auto& m : kV5EocMessages) rgLT_NT_Messages->addItem(m.text);
  rgLT_NT_Messages->setCurrentRow(0);
  msgLay->addWidget(rgLT_NT_Messages);
  right->addWidget(gbMsg);
  lbMessageHexCode = new QLabel("Код сообщения в шестнадцатиричном формате:", this);
  lbMessageHexCode->setObjectName("lbMessageHexCode");
  right->addWidget(lbMessageHexCode);
  edData = new QLineEdit("0x00", this);
  edData->setObjectName("edData");
  right->addWidget(edData);
  top->addLayout(right);
  lay->addLayout(top);
  btnOK = w305OkCancelRow(this, lay, "Записать", btnCancel);
  connect(btnOK, &QPushButton::clicked, this, &TW305_dlgEOC_Channel::btnOKClick);
  connect(rgType, &QButtonGroup::idClicked, this, [this](int) { rgTypeClick(); });
  connect(rgLT_NT_Messages, &QListWidget::itemClicked, this, [this](QListWidgetItem*) { rgLT_NT_MessagesClick(); });
}

// Stays 0 until OK has accepted a number; unlike the two below it doesn't follow the widgets while
// the operator edits.
int TW305_dlgEOC_Channel::dataByte() const { return btnOK->property("Tag").toInt(); }
int TW305_dlgEOC_Channel::addressee() const { return std::max(0, rgDevice->checkedId()); }
int TW305_dlgEOC_Channel::kind() const { return std::max(0, rgType->checkedId()); }

// Switches the label and the list between data and message. The edit keeps its text, and OK reads
// the byte from it for both kinds.
void TW305_dlgEOC_Channel::rgTypeClick() {
  const bool message = rgType->checkedId() == 1;
  lbMessageHexCode->setText(message ? "Код сообщения в шестнадцатиричном формате:"
                                    : "Код дынных в шестнадцатиричном формате:");
  rgLT_NT_Messages->setEnabled(message);
}

void TW305_dlgEOC_Channel::rgLT_NT_MessagesClick() {
  const int row = rgLT_NT_Messages->currentRow();
  if (row >= 0 && row < int(std::size(kV5EocMessages))) edData->setText(kV5EocMessages[row].code);
}

// The edit alone decides the byte, so a code typed over the selected message's one wins. "0x53" is
// stored as 83 and closes the dialog; "300" shows the message, and the dialog stays open with the
// old Tag.
void TW305_dlgEOC_Channel::btnOKClick() {
  const long long v = v5ParseNumber(edData->text().toStdString());
  // The lower bound also turns away text that is no number, for which the parser gives -1; one
  // message covers both cases.
  if (v >= 0 && v <= 255) {
    btnOK->setProperty("Tag", int(v));
    accept();
    return;
  }
  // Selects the refused text so that the next typing replaces it.
  edData->selectAll();
  const QString pad(12, ' ');
  const QString t = edData->text();
  const QString text = "\"" + lbMessageHexCode->text() + " " + t + "\"" + pad + "\n" + pad + "\n" + "Число \"" + t +
                       "\" может быть:" + pad + "\n" + "    - десятеричным числом от 0 до 255;" + pad + "\n" +
                       "    - шестнадцатиричным числом от 0х00 до 0xFF.";
  showMessage(this, QMessageBox::Critical, "Введеное число неверно", text);
  edData->setFocus();
}

void TW305_dlgEOC_Channel::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  btnOK->setFocus();
}

}  // namespace devices::v5
