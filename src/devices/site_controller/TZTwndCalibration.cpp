/*
 * Leads the operator through a two-point calibration with a small state machine driven by a
 * one-second timer. The buttons and onReply() mostly just set m_state; the timer tick sends the
 * frame, counts the wait and reports the end. m_step tells which point is sent: 0 then 1 for a
 * single input, 2 then 3 for a group. prepare() must run before each use, as it sets the address,
 * the input and the first step.
 */
#include "devices/site_controller/TZTwndCalibration.h"

#include <QGroupBox>
#include <QHideEvent>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "common/typed_values.h"
#include "devices/site_controller/zt_command_frames.h"
#include "devices/site_controller/zt_family.h"
#include "net/send_to_node.h"
#include "devices/common/device_send.h"
#include "app/session/device_binding.h"

namespace devices::zt {

namespace {
const char* const kLower = "Установка нижнего предела измеряемого параметра";
const char* const kUpper = "Установка верхнего предела измеряемого параметра";
}  // namespace

TZTwndCalibration::TZTwndCalibration(QWidget* parent) : QDialog(parent) {
  setObjectName("TZTwndCalibration");
  auto* root = new QVBoxLayout(this);
  lblCurOp = new QLabel(this);
  lblCurOp->setObjectName("lblCurOp");
  lblCurOp->setAlignment(Qt::AlignCenter);
  QFont bold = lblCurOp->font();
  bold.setBold(true);
  lblCurOp->setFont(bold);
  root->addWidget(lblCurOp);
  root->addWidget(new QLabel(QStringLiteral("Эталонное значение"), this));
  edtValue = new QLineEdit(this);
  edtValue->setObjectName("edtValue");
  root->addWidget(edtValue);
  AllCalibr = new QCheckBox(QStringLiteral("Калибровка всех сразу"), this);
  AllCalibr->setObjectName("AllCalibr");
  root->addWidget(AllCalibr);
  btnClbrStart = new QPushButton(QStringLiteral("Начать калибровку"), this);
  btnClbrStart->setObjectName("btnClbrStart");
  btnClbrCancel = new QPushButton(QStringLiteral("Прервать калибровку"), this);
  btnClbrCancel->setObjectName("btnClbrCancel");
  root->addWidget(btnClbrStart);
  root->addWidget(btnClbrCancel);
  auto* info = new QGroupBox(QStringLiteral(" Инструкция "), this);
  auto* memo = new QPlainTextEdit(info);
  memo->setObjectName("mmInfo");
  memo->setReadOnly(true);
  memo->setPlainText(QStringLiteral(
      "1.а Подайте на вход нижнее эталонное значение\n1.б Введите его в поле \"Эталонное значение\"\n"
      "1.в Нажмите \"Начать калибровку\" и дождитесь окончания\n2.а Подайте на вход верхнее эталонное значение\n"
      "2.б Введите его в поле \"Эталонное значение\"\n2.в Нажмите \"Начать калибровку\" и дождитесь окончания\n"
      "ВНИМАНИЕ: настройка границ измерителя сопротивления \nдлится больше минуты !!!"));
  (new QVBoxLayout(info))->addWidget(memo);
  root->addWidget(info);
  tmrClbr = new QTimer(this);
  tmrClbr->setObjectName("tmrClbr");
  tmrClbr->setInterval(1000);
  // The address is read through this when a frame is sent, so a later prepare() redirects the
  // sending without a new callback. The member can be replaced by the owner.
  send = [this](const Frame& f) { devices::sendToDevice(this, m_address, kServicePort, f); };
  connect(btnClbrStart, &QPushButton::clicked, this, &TZTwndCalibration::btnClbrStartClick);
  connect(btnClbrCancel, &QPushButton::clicked, this, &TZTwndCalibration::btnClbrCancelClick);
  connect(tmrClbr, &QTimer::timeout, this, &TZTwndCalibration::tmrClbrTimer);
}

void TZTwndCalibration::prepare(const app::Addr4& address, int input, const QString& parameterName) {
  m_address = address;
  // The exchange counts as running only from a start to its end. The pause between the two points
  // is Idle and doesn't count, nor does a hidden window.
  devices::declareExchange(app::bindings().bind(this, {address}), this, QStringLiteral("Калибровка"), [this] {
    return isVisible() && m_state != Idle && m_state != Finished && m_state != NoAnswer && m_state != Cancelled;
  });
  Tag = input;
  setWindowTitle(QStringLiteral("Калибровка : ") + parameterName);
  // The tick looks at the check mark alone, so a mark left from an earlier use would start a group
  // run even with the box hidden.
  AllCalibr->setChecked(false);
  AllCalibr->setVisible(input == 0 || input == 16 || input == 18);
  lblCurOp->setText(QString::fromUtf8(kLower));
  m_step = 0;
  m_state = Idle;
  tmrClbr->stop();
  btnClbrStart->setEnabled(true);
  btnClbrCancel->setEnabled(false);
}

void TZTwndCalibration::hideEvent(QHideEvent* e) {
  QDialog::hideEvent(e);
  // A spontaneous hide comes from the window system, for instance on minimising, and leaves the
  // calibration running. A hide by the program stops the timer.
  if (!e->spontaneous()) tmrClbr->stop();
}

void TZTwndCalibration::btnClbrStartClick() {
  // The reference value is read when the step is started; a text that is no number starts nothing.
  const auto value = common::readTypedFloat(edtValue->text().toStdString());
  if (!value) {
    messages().error(this, QStringLiteral("Ошибка"), QStringLiteral("Введено неверное значение"));
    edtValue->setFocus();
    return;
  }
  m_value = float(*value);
  // Nothing is sent here: the next tick does it, up to a second later. m_step isn't touched, so
  // the same button serves the lower and the upper point.
  m_state = Start;
  tmrClbr->start();
  btnClbrCancel->setEnabled(true);
  lblCurOp->setText(QStringLiteral("Производится калибровка..."));
}

// The tick does the rest, so the message and reject() come up to a second later.
void TZTwndCalibration::btnClbrCancelClick() { m_state = Cancelled; }

void TZTwndCalibration::tmrClbrTimer() {
  // A ticked box turns the start into a group run at step 2. The box is cleared after the send;
  // otherwise each following tick would send again, and step 3 for the upper point would be put
  // back to 2.
  if (AllCalibr->isChecked()) {
    m_state = StartAll;
    m_step = 2;
  }
  switch (m_state) {
    case Start:
    case StartAll:
      m_elapsed = 0;
      if (send) send(calibrationFrame(std::uint8_t(Tag), m_step, m_value));
      if (m_state == StartAll) {
        AllCalibr->setChecked(false);
        AllCalibr->hide();
      }
      m_state = Waiting;
      btnClbrStart->setEnabled(false);
      btnClbrCancel->setEnabled(true);
      break;
    case Waiting:
      // Seconds aren't padded: 65 elapsed ticks read "1:5". The text is set before the count goes
      // up, so the first wait tick shows 0:0.
      lblCurOp->setText(QStringLiteral("Производится калибровка... (%1:%2)").arg(m_elapsed / 60).arg(m_elapsed % 60));
      // The 241st waiting tick raises the count from 240 to 241 and gives up; the tick after it
      // shows the message.
      if (++m_elapsed > 240) m_state = NoAnswer;
      break;
    case Finished:
      // The timer stops before the message opens, so no further tick can report the same end while
      // it is on screen.
      tmrClbr->stop();
      btnClbrStart->setEnabled(false);
      btnClbrCancel->setEnabled(false);
      messages().information(this, windowTitle(), QStringLiteral("Калибровка завершена успешно"));
      accept();
      break;
    case NoAnswer:
      tmrClbr->stop();
      btnClbrStart->setEnabled(true);
      btnClbrCancel->setEnabled(false);
      messages().error(this, windowTitle(), QStringLiteral("Нет ответа от устройства"));
      lblCurOp->setText(QString::fromUtf8(kLower));
      break;
    case Cancelled:
      tmrClbr->stop();
      btnClbrStart->setEnabled(true);
      btnClbrCancel->setEnabled(false);
      messages().error(this, windowTitle(), QStringLiteral("Калибровка прервана пользователем"));
      reject();
      break;
    default:
      break;
  }
}

void TZTwndCalibration::onReply(std::span<const std::uint8_t> r) {
  // Answers count only while waiting, so one that arrives after a cancel or a timeout is dropped.
  // The length is tested first because r[3] is read below; r[2] isn't examined.
  if (m_state != Waiting || r.size() < 4 || r[0] != 1 || r[1] != 5) return;
  switch (r[3]) {
    case 0:
    case 2:
      lblCurOp->setText(QString::fromUtf8(kUpper));
      // The answer repeats the step just done: 0 leads to 1 and 2 leads to 3, so a group run stays
      // a group run for its upper point.
      m_step = r[3] == 0 ? 1 : 3;
      tmrClbr->stop();
      btnClbrStart->setEnabled(true);
      btnClbrCancel->setEnabled(false);
      m_state = Idle;  // the operator applies the upper value and starts again
      break;
    case 1:
    case 3:
      lblCurOp->setText(QStringLiteral("Калибровка завершена успешно"));
      m_step = 255;
      // The timer is left running on purpose of the next tick, which shows the message and accepts
      // the dialog.
      m_state = Finished;
      break;
    default:
      break;
  }
}

}  // namespace devices::zt
