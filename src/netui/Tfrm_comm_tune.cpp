// The COM link editor.
#include "netui/Tfrm_comm_tune.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "netui/ComPortSetupDialog.h"

namespace netui {

namespace {

// Edits the settings of a modem link and closes with OK once they pass a chain of checks. The
// constructor builds the widgets and resets them; an opener editing a stored link then calls
// fillFrom, and showEvent copies the password into its two edits. The step buttons change the
// interval fields and their labels together. btnOKClick takes the texts back from the widgets into
// the public fields, stopping at the first fault. A refused attempt may already have replaced the
// intervals and passwords, so the opener should read the fields after an accepted close.
constexpr int kTextMax = 255;
// Lower than the edit's own limit of 255, so a longer string can be typed and is then turned down
// by btnOKClick with a message instead of being cut silently.
constexpr int kInitMax = 57;
constexpr int kPasswordMax = 8;
// Both intervals are kept in one byte; clamping to 254 before the cast means the value cannot
// wrap.
constexpr int kIntervalMax = 254;

// Zeros are written over the characters before the string is emptied; clear alone would write
// nothing over them.
void wipe(QString& s) {
  s.fill(QChar(0));
  s.clear();
}

}  // namespace

Tfrm_comm_tune::Tfrm_comm_tune(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frm_comm_tune"));
  setWindowTitle(QStringLiteral("Настройка подключения через коммутируемое соединение"));
  auto edit = [this](const char* name) {
    auto* e = new QLineEdit(this);
    e->setObjectName(QString::fromLatin1(name));
    e->setMaxLength(kTextMax);
    return e;
  };
  auto button = [this](const char* name, const QString& text) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(QString::fromLatin1(name));
    // Push buttons in a QDialog are auto-default, so Enter would press whichever has the focus.
    // With that off, Enter stays with btnOK, the default button.
    b->setAutoDefault(false);
    return b;
  };
  auto label = [this](const char* name) {
    auto* l = new QLabel(this);
    l->setObjectName(QString::fromLatin1(name));
    return l;
  };
  edtConnName = edit("edtConnName");
  edtInitString = edit("edtInitString");
  edtPwd1 = edit("edtPwd1");
  edtPwd2 = edit("edtPwd2");
  edtPwd1->setEchoMode(QLineEdit::Password);
  edtPwd2->setEchoMode(QLineEdit::Password);
  btnModemTune = button("btnModemTune", QStringLiteral("Настроить..."));
  lblModemSettings = label("lblModemSettings");
  lblPollIntervalNum = label("lblPollIntervalNum");
  lblHoldIntervalNum = label("lblHoldIntervalNum");
  btnPollPlus = button("btnPollPlus", QStringLiteral("+"));
  btnPollMinus = button("btnPollMinus", QStringLiteral("-"));
  btnHoldPlus = button("btnHoldPlus", QStringLiteral("+"));
  btnHoldMinus = button("btnHoldMinus", QStringLiteral("-"));
  btnOK = button("btnOK", QStringLiteral("Принять"));
  btnOK->setDefault(true);
  btnCancel = button("btnCancel", QStringLiteral("Отменить"));

  auto* lay = new QFormLayout(this);
  lay->addRow(QStringLiteral("Название подключения:"), edtConnName);
  auto* port = new QHBoxLayout;
  port->addWidget(lblModemSettings, 1);
  port->addWidget(btnModemTune);
  lay->addRow(QStringLiteral("СОМ-порт, к которому  подключен модем:"), port);
  lay->addRow(QStringLiteral("Групповой пароль для доступа (максимум 8 символов):"), edtPwd1);
  lay->addRow(QStringLiteral("Повтор групповой пароля:"), edtPwd2);
  lay->addRow(QStringLiteral("Строка инициализации модема:"), edtInitString);
  auto stepper = [](QLabel* value, QPushButton* minus, QPushButton* plus) {
    auto* row = new QHBoxLayout;
    row->addWidget(minus);
    row->addWidget(value);
    row->addWidget(plus);
    row->addStretch(1);
    return row;
  };
  lay->addRow(QStringLiteral("Интервал опроса устройств (мин):"), stepper(lblPollIntervalNum, btnPollMinus, btnPollPlus));
  lay->addRow(QStringLiteral("Интервал подтверждения удержания соединения (мин):"),
              stepper(lblHoldIntervalNum, btnHoldMinus, btnHoldPlus));
  auto* bar = new QHBoxLayout;
  bar->addStretch(1);
  bar->addWidget(btnOK);
  bar->addWidget(btnCancel);
  lay->addRow(bar);

  connect(btnModemTune, &QPushButton::clicked, this, &Tfrm_comm_tune::btnModemTuneClick);
  connect(btnPollPlus, &QPushButton::clicked, this, &Tfrm_comm_tune::btnPollPlusClick);
  connect(btnPollMinus, &QPushButton::clicked, this, &Tfrm_comm_tune::btnPollMinusClick);
  connect(btnHoldPlus, &QPushButton::clicked, this, &Tfrm_comm_tune::btnHoldPlusClick);
  connect(btnHoldMinus, &QPushButton::clicked, this, &Tfrm_comm_tune::btnHoldMinusClick);
  connect(btnOK, &QPushButton::clicked, this, &Tfrm_comm_tune::btnOKClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  information = [this](const QString& text) { QMessageBox::information(this, windowTitle(), text); };
  // Works on the caller's settings by reference but writes them after an accepted dialog alone, so
  // a cancel leaves them as they were.
  setupPort = [this](platform::SerialSettings& s) {
    ComPortSetupDialog dlg(this);
    dlg.setSettings(s);
    if (dlg.exec() != QDialog::Accepted) return false;
    s = dlg.settings();
    return true;
  };
  // Comes last because it writes into the edits and labels created above.
  CommTuneResetFields();
}

void Tfrm_comm_tune::CommTuneResetFields() {
  wipe(connectionName);
  wipe(password);
  wipe(passwordRepeat);
  initString.clear();
  pollMinutes = 5;
  holdMinutes = 10;
  ComPort = platform::SerialSettings{};  // 9600 baud, 8-N-1, no flow control
  for (QLineEdit* e : {edtConnName, edtInitString, edtPwd1, edtPwd2}) e->clear();
  // The empty label doubles as the sign that no port has been set up: btnOKClick refuses to close
  // while it is empty.
  lblModemSettings->clear();
  lblPollIntervalNum->setText(QString::number(pollMinutes));
  lblHoldIntervalNum->setText(QString::number(holdMinutes));
}

// Starts with a reset so that nothing of a link edited earlier remains. The password goes into the
// fields here; its edits are filled in showEvent.
void Tfrm_comm_tune::fillFrom(const QString& name, const platform::SerialSettings& port, const QString& init,
                              int poll, int hold, const QString& clearPassword) {
  CommTuneResetFields();
  connectionName = name;
  edtConnName->setText(name);
  ComPort = port;
  lblModemSettings->setText(QString::fromStdString(platform::SerialSettingsText(port)));
  initString = init;
  edtInitString->setText(init);
  // Stored values out of range are pulled in before the narrowing: a poll of 0 becomes 1, a hold
  // of 5 becomes 10, and 300 becomes 254 in either.
  pollMinutes = std::uint8_t(std::clamp(poll, 1, kIntervalMax));
  holdMinutes = std::uint8_t(std::clamp(hold, 10, kIntervalMax));
  lblPollIntervalNum->setText(QString::number(pollMinutes));
  lblHoldIntervalNum->setText(QString::number(holdMinutes));
  password = clearPassword;
  passwordRepeat = clearPassword;
}

void Tfrm_comm_tune::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Both edits get the same text, so a password the user does not touch matches its repetition on
  // OK.
  if (!password.isEmpty()) {
    edtPwd1->setText(password);
    edtPwd2->setText(password);
  }
  edtConnName->setFocus();
}

void Tfrm_comm_tune::btnModemTuneClick() {
  // The port dialog edits a copy; ComPort and its label change together, and not at all when the
  // dialog is cancelled.
  platform::SerialSettings s = ComPort;
  if (!setupPort || !setupPort(s)) return;
  ComPort = s;
  lblModemSettings->setText(QString::fromStdString(platform::SerialSettingsText(ComPort)));
}

// The sum is made in int and clamped before it returns to a byte: a hold of 10 less 1 gives 9 and
// is put back to 10, and 254 plus 1 stays 254. The label has to follow, since btnOKClick reads the
// interval from it.
void Tfrm_comm_tune::stepInterval(std::uint8_t& value, int low, int delta, QLabel* label) {
  value = std::uint8_t(std::clamp(int(value) + delta, low, kIntervalMax));
  label->setText(QString::number(value));
}

void Tfrm_comm_tune::btnOKClick() {
  // Shows the message first and then moves the focus, so the cursor stands at the place to correct
  // once the box is closed. Returning its void result ends the handler with the dialog still open.
  auto fail = [this](QWidget* focus, const QString& text) {
    information(text);
    focus->setFocus();
  };
  if (edtConnName->text().isEmpty()) return fail(edtConnName, QStringLiteral("Введите название подключения."));
  if (lblModemSettings->text().isEmpty()) return fail(btnModemTune, QStringLiteral("Произведите настройку СОМ-порта."));
  if (edtInitString->text().size() > kInitMax)
    return fail(btnModemTune, QStringLiteral("Максимальный размер строки для инициализации модема 57 символов"));
  // Read back from the labels; a text that is no number gives 0 and is raised to the lower limit.
  pollMinutes = std::uint8_t(std::clamp(lblPollIntervalNum->text().toInt(), 1, kIntervalMax));
  holdMinutes = std::uint8_t(std::clamp(lblHoldIntervalNum->text().toInt(), 10, kIntervalMax));
  // The former passwords are overwritten before the typed ones replace them, ahead of the checks
  // below.
  wipe(password);
  wipe(passwordRepeat);
  password = edtPwd1->text();
  passwordRepeat = edtPwd2->text();
  // An empty password with a repetition of two or more characters is not caught here but by the
  // comparison below, so that the message speaks of the mismatch. Either way an empty password
  // does not pass.
  if (password.isEmpty() && passwordRepeat.size() <= 1) return fail(edtPwd1, QStringLiteral("Задайте пароль."));
  // Eight characters pass, nine are refused; the edit itself would take up to 255.
  if (password.size() > kPasswordMax)
    return fail(edtPwd1, QStringLiteral("Максимальный размер пароля 8 символов.\nУменьшите длину пароля"));
  if (password != passwordRepeat)
    return fail(edtPwd1, QStringLiteral("Пароль не совпадает с подтверждением пароля.\n"));
  // The name and the initialisation string change after the last check, so a refused attempt
  // leaves them alone.
  connectionName = edtConnName->text();
  initString = edtInitString->text();
  accept();
}

}  // namespace netui
