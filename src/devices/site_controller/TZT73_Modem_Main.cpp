/*
 * Edits a site controller's modem configuration in a modal dialog. runFor calls prepare, which
 * stores the address, hides the settings and starts the session and Timer1, then blocks in exec.
 * From there Timer1 drives everything: each tick sends the frame the session supplies, if any, and
 * either reports failure, clears the status line or fills the form. Replies go only into the
 * session, so they become visible on a following tick. Saving likewise hands a block to the
 * session, which is why Timer1 keeps running after the form is filled.
 */
#include "devices/site_controller/TZT73_Modem_Main.h"

#include <QFormLayout>
#include <QHideEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "app/main/Settings.h"
#include "common/cp1251.h"
#include "common/device_names.h"
#include "devices/site_controller/TZT73_MainForm.h"
#include "net/send_to_node.h"
#include "devices/common/device_send.h"
#include "app/session/device_binding.h"

namespace devices::zt {

namespace {
// Device text is cp1251, one byte per character, so the length limits of the edit fields, counted
// in characters, equal byte counts for text cp1251 can hold.
QString fromWire(const std::string& s) { return QString::fromStdString(common::cp1251ToUtf8(s)); }
std::string toWire(const QString& s) { return common::utf8ToCp1251(s.toStdString()); }
}  // namespace

TZT73_Modem_Main::TZT73_Modem_Main(QWidget* parent) : QDialog(parent) {
  setObjectName("TZT73_Modem_Main");
  auto* root = new QVBoxLayout(this);
  CheckBox1 = new QCheckBox(QStringLiteral("Использовать коммутируемое соединение"), this);
  CheckBox1->setObjectName("CheckBox1");
  root->addWidget(CheckBox1);
  auto* form = new QFormLayout();
  auto add = [&](const char* caption, QWidget* w) {
    auto* l = new QLabel(QString::fromUtf8(caption), this);
    form->addRow(l, w);
    m_settings.push_back(l);
    m_settings.push_back(w);
  };
  Edit1 = new QLineEdit(this);
  Edit1->setObjectName("Edit1");
  Edit1->setMaxLength(56);
  Edit2 = new QLineEdit(this);
  Edit2->setObjectName("Edit2");
  Edit2->setMaxLength(26);
  UpDown1 = new QSpinBox(this);
  UpDown1->setObjectName("UpDown1");
  UpDown1->setRange(1, 7);
  UpDown2 = new QSpinBox(this);
  UpDown2->setObjectName("UpDown2");
  UpDown2->setRange(5, 240);
  Edit5 = new QLineEdit(this);
  Edit5->setObjectName("Edit5");
  Edit5->setMaxLength(8);
  Edit5->setEchoMode(QLineEdit::Password);
  Edit6 = new QLineEdit(this);
  Edit6->setObjectName("Edit6");
  Edit6->setMaxLength(8);
  Edit6->setEchoMode(QLineEdit::Password);
  add("Строка инициализации модема:", Edit1);
  add("Строка дозвона при аварии:", Edit2);
  add("Количество попыток дозвона:", UpDown1);
  add("Время простоя, мин.:", UpDown2);
  add("Пароль:", Edit5);
  add("Подтверждение пароля:", Edit6);
  root->addLayout(form);
  CheckBox2 = new QCheckBox(QStringLiteral("Дозвон при предаварии"), this);
  CheckBox2->setObjectName("CheckBox2");
  CheckBox3 = new QCheckBox(QStringLiteral("Дозвон при норме"), this);
  CheckBox3->setObjectName("CheckBox3");
  root->addWidget(CheckBox2);
  root->addWidget(CheckBox3);
  // CheckBox1 and Button1 belong to this list too, so hiding the settings leaves just the status
  // bar and the operator cannot write before a block has been read.
  m_settings.push_back(CheckBox1);
  m_settings.push_back(CheckBox2);
  m_settings.push_back(CheckBox3);
  Button1 = new QPushButton(QStringLiteral("Загрузить конфигурацию в плату"), this);
  Button1->setObjectName("Button1");
  root->addWidget(Button1);
  m_settings.push_back(Button1);
  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName("StatusBar1");
  root->addWidget(StatusBar1);
  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(500);
  // m_address is read when a frame is sent, not here, so the sender follows the address prepare
  // stored last.
  send = [this](const Frame& f) { devices::sendToDevice(this, m_address, kServicePort, f); };
  // Turns a time into a number of Timer1 ticks; the divisor must stay equal to the 500 ms
  // interval. With timerState 10 and time2 1000 the result is 10000 / 500 = 20 ticks.
  limit = [] { return std::uint32_t(app::settings().timerState) * app::settings().time2 / 500; };
  connect(Timer1, &QTimer::timeout, this, &TZT73_Modem_Main::Timer1Timer);
  connect(CheckBox1, &QCheckBox::clicked, this, &TZT73_Modem_Main::CheckBox1Click);
  connect(Button1, &QPushButton::clicked, this, &TZT73_Modem_Main::Button1Click);
}

void TZT73_Modem_Main::showSettings(bool on) {
  for (QWidget* w : m_settings) w->setVisible(on);
}

void TZT73_Modem_Main::prepare(TZT73_MainForm& main) {
  m_address = main.DeviceAddress();
  app::bindings().bindChild(this, main.binding());
  const bool unit = common::ZtModelName(main.FirmwareWord, main.ModelWord, 2) == common::utf8ToCp1251("Блок");
  setWindowTitle((unit ? QStringLiteral("Модем блока ЦТ-73 [%1]") : QStringLiteral("Модем платы ЦТ-73 [%1]"))
                     .arg(main.DeviceName));
  showSettings(false);
  StatusBar1->showMessage(QStringLiteral("Чтение конфигурации модема ..."));
  // Without a limit function the session gets 60, which is 30 seconds of 500 ms ticks.
  m_session.start(limit ? limit() : 60);
  Timer1->start();
  // The first tick runs at once instead of 500 ms later; it needs the address and the started
  // session from above.
  Timer1Timer();
}

void TZT73_Modem_Main::runFor(TZT73_MainForm& main) {
  prepare(main);
  exec();
}

void TZT73_Modem_Main::hideEvent(QHideEvent* e) {
  QDialog::hideEvent(e);
  // A spontaneous hide comes from the window system, such as minimizing, and must not end the
  // exchange; closing the dialog does.
  if (!e->spontaneous()) Timer1->stop();
}

void TZT73_Modem_Main::ZtModemOnReply(std::span<const std::uint8_t> data) { m_session.onReply(data); }

void TZT73_Modem_Main::Timer1Timer() {
  const ZtModemSession::Tick t = m_session.tick();
  if (t.send && send) send(*t.send);
  if (t.failed) {
    // Stopped before the message so that no further tick arrives while it is shown.
    Timer1->stop();
    messages().information(this, QStringLiteral(" Ошибка "), QStringLiteral(" Устройство не отвечает "));
    reject();
    return;
  }
  if (t.clearStatus) StatusBar1->clearMessage();
  if (t.showBlock) {
    const ZtModemBlock& b = m_session.block();
    showSettings(true);
    StatusBar1->clearMessage();
    CheckBox1->setChecked(b.flags & 1);
    CheckBox2->setChecked(b.flags & 2);
    CheckBox3->setChecked(b.flags & 4);
    Edit1->setText(fromWire(modemEditText(b.init)));
    Edit2->setText(fromWire(modemEditText(b.dial)));
    // The spin boxes clamp to their ranges: a stored 0 appears as 1 here and as 5 for the idle
    // minutes, and Button1Click would write those shown values.
    UpDown1->setValue(b.attempts);
    UpDown2->setValue(b.idleMinutes);
    Edit5->setText(fromWire(b.password));
    Edit6->setText(fromWire(b.password));
    // setChecked does not emit clicked, so the enabled state has to be updated by hand.
    CheckBox1Click();
  }
}

void TZT73_Modem_Main::CheckBox1Click() {
  const bool on = CheckBox1->isChecked();
  // CheckBox1 and Button1 stay enabled, so the function can be switched off and that choice
  // written.
  for (QWidget* w : std::initializer_list<QWidget*>{Edit1, Edit2, Edit5, Edit6, UpDown1, UpDown2, CheckBox2, CheckBox3})
    w->setEnabled(on);
}

void TZT73_Modem_Main::Button1Click() {
  if (const auto refusal = checkModemForm(UpDown1->text().toStdString(), UpDown2->text().toStdString(),
                                          Edit5->text().toStdString(), Edit6->text().toStdString())) {
    messages().information(this, QStringLiteral(" Ошибка "), QString::fromStdString(refusal->text));
    (refusal->field == 0 ? static_cast<QWidget*>(UpDown1) : refusal->field == 1 ? static_cast<QWidget*>(UpDown2) : static_cast<QWidget*>(Edit5))->setFocus();
    return;
  }
  // Works on a copy of the session's block, which stays unchanged until write. The ranges, up to 7
  // and 240, fit the byte casts.
  ZtModemBlock b = m_session.block();
  b.attempts = std::uint8_t(UpDown1->value());
  b.idleMinutes = std::uint8_t(UpDown2->value());
  // Same bits as when the form is filled: CheckBox1 and CheckBox3 checked give 1 | 4 = 5.
  const std::uint8_t flags = std::uint8_t((CheckBox1->isChecked() ? 1 : 0) | (CheckBox2->isChecked() ? 2 : 0) |
                                          (CheckBox3->isChecked() ? 4 : 0));
  m_session.write(modemBlockFromForm(b, flags, toWire(Edit1->text()), toWire(Edit2->text()), toWire(Edit5->text())));
  StatusBar1->showMessage(QStringLiteral(" Запись конфигурации модема ..."));
}

}  // namespace devices::zt
