/*
 * Shows and edits two device settings, a re-arm time and an LED state, in a dialog with one tab
 * for each. The session object decides what to send, whether the timer runs and how an exchange
 * ended, while the dialog carries out those decisions. Opening the dialog starts a read, and each
 * write button starts a write. Button clicks, timer ticks and replies passed in from outside all
 * end in one handler that sends, runs the timer and updates the widgets. The device address must
 * be set before an exchange begins, because the first frame may leave at once.
 */
#include "devices/site_controller/TZT_wnd_Add_Opt.h"

#include <QFormLayout>
#include <QVBoxLayout>

#include "devices/site_controller/TZT73_MainForm.h"
#include "net/send_to_node.h"
#include "devices/common/device_send.h"
#include "app/session/device_binding.h"

namespace devices::zt {

TZT_wnd_Add_Opt::TZT_wnd_Add_Opt(QWidget* parent) : QDialog(parent) {
  setObjectName("TZT_wnd_Add_Opt");
  setWindowTitle(QStringLiteral("Дополнительные настройки"));
  auto* root = new QVBoxLayout(this);
  lbl_state = new QLabel(this);
  lbl_state->setObjectName("lbl_state");
  lbl_state->setAlignment(Qt::AlignCenter);
  root->addWidget(lbl_state);
  pgc1 = new QTabWidget(this);
  pgc1->setObjectName("pgc1");
  auto* ts1 = new QWidget(pgc1);
  ts1->setObjectName("ts1");
  auto* l1 = new QVBoxLayout(ts1);
  l1->addWidget(new QLabel(QStringLiteral("Время, по истечению которого, \r\n           снятый с охраны \r\n          "
                                          "дискретный вход\r\n           автоматически \r\n        встанет на охрану"),
                           ts1));
  auto* f1 = new QFormLayout();
  ud_hour = new QSpinBox(ts1);
  ud_hour->setObjectName("ud_hour");
  ud_hour->setRange(0, 12);
  ud_min = new QSpinBox(ts1);
  ud_min->setObjectName("ud_min");
  ud_min->setRange(0, 59);
  f1->addRow(QStringLiteral("Час"), ud_hour);
  f1->addRow(QStringLiteral("Мин"), ud_min);
  l1->addLayout(f1);
  btn_set = new QPushButton(QStringLiteral("Записать в плату"), ts1);
  btn_set->setObjectName("btn_set");
  l1->addWidget(btn_set);
  pgc1->addTab(ts1, QStringLiteral("Снятие с охраны "));
  auto* ts2 = new QWidget(pgc1);
  ts2->setObjectName("ts2");
  auto* l2 = new QVBoxLayout(ts2);
  l2->addWidget(new QLabel(QStringLiteral("    Состояние светодиода \r\nсчитывателя ключа iButton в \r\n        дежурном режиме"), ts2));
  rb1 = new QRadioButton(QStringLiteral("Светодиод горит"), ts2);
  rb1->setObjectName("rb1");
  rb2 = new QRadioButton(QStringLiteral("Светодиод не горит"), ts2);
  rb2->setObjectName("rb2");
  rb1->setChecked(true);
  l2->addWidget(rb1);
  l2->addWidget(rb2);
  btn_set_ib = new QPushButton(QStringLiteral("Записать в плату"), ts2);
  btn_set_ib->setObjectName("btn_set_ib");
  l2->addWidget(btn_set_ib);
  pgc1->addTab(ts2, QStringLiteral("Ключ-таблетка"));
  root->addWidget(pgc1);
  tmr_rqt_data = new QTimer(this);
  tmr_rqt_data->setObjectName("tmr_rqt_data");
  tmr_rqt_data->setInterval(1000);
  // The lambda reads m_address when it is called, not when it is created, so the address that
  // prepare() sets later is the one used. As send is a public std::function, it can be replaced.
  send = [this](const Frame& f) { devices::sendToDevice(this, m_address, kServicePort, f); };
  connect(tmr_rqt_data, &QTimer::timeout, this, &TZT_wnd_Add_Opt::tmr_rqt_dataTimer);
  connect(btn_set, &QPushButton::clicked, this, &TZT_wnd_Add_Opt::btn_setClick);
  connect(btn_set_ib, &QPushButton::clicked, this, &TZT_wnd_Add_Opt::btn_set_ibClick);
}

void TZT_wnd_Add_Opt::state(const QString& text, bool ok) {
  lbl_state->setText(text);
  lbl_state->setStyleSheet(ok ? QStringLiteral("color: green;") : QStringLiteral("color: red;"));
}

// The address and the binding are set before begin(), since apply() may send the first read frame
// immediately. The tabs stay disabled until apply() receives a result other than None, so no write
// can be started from the buttons during the read.
void TZT_wnd_Add_Opt::prepare(TZT73_MainForm& main) {
  m_address = main.DeviceAddress();
  app::bindings().bindChild(this, main.binding());
  state(QStringLiteral("Идёт чтение данных..."), true);
  pgc1->setEnabled(false);
  apply(m_session.begin(ZtAddOptOp::Read));
}

void TZT_wnd_Add_Opt::runFor(TZT73_MainForm& main) {
  prepare(main);
  exec();
  // exec() returns when the dialog closes, possibly in the middle of an exchange. Stopping the
  // timer here keeps it from ticking on for a closed dialog.
  tmr_rqt_data->stop();
}

void TZT_wnd_Add_Opt::btn_setClick() {
  state(QStringLiteral("Идёт запись данных..."), true);
  pgc1->setEnabled(false);
  // The time travels as seconds in 16 bits. The spin box ranges keep it within them: 12 h 59 min
  // gives 43200 + 3540 = 46740, below 65535.
  apply(m_session.begin(ZtAddOptOp::WriteTime, std::uint16_t(ud_hour->value() * 3600 + ud_min->value() * 60)));
}

void TZT_wnd_Add_Opt::btn_set_ibClick() {
  state(QStringLiteral("Идёт запись данных..."), true);
  pgc1->setEnabled(false);
  // The time argument is 0 here because this operation is about the LED. Reading rb1 alone is
  // enough, as radio buttons with the same parent exclude each other.
  apply(m_session.begin(ZtAddOptOp::WriteLed, 0, rb1->isChecked()));
}

// The session is told whether the dialog is visible and answers with the next step, so the timer
// itself holds no retry or time-out logic.
void TZT_wnd_Add_Opt::tmr_rqt_dataTimer() { apply(m_session.tick(isVisible())); }

void TZT_wnd_Add_Opt::ZtAddOptOnReply(std::span<const std::uint8_t> data) { apply(m_session.onReply(data)); }

void TZT_wnd_Add_Opt::apply(const ZtAddOptSession::Out& o) {
  if (o.send && send) send(*o.send);
  if (o.timerRunning) {
    // Calling start() on a running QTimer would begin its interval again, so a step that merely
    // keeps the timer running must not restart it.
    if (!tmr_rqt_data->isActive()) tmr_rqt_data->start();
  } else {
    tmr_rqt_data->stop();
  }
  const QString caption = QStringLiteral("Дополнительные настройки");
  auto defaults = [this] {
    ud_hour->setValue(1);
    ud_min->setValue(0);
    rb1->setChecked(true);
  };
  switch (o.result) {
    // None means that the exchange has no outcome yet, so the state text and the disabled tabs
    // stay as they are.
    case ZtAddOptResult::None: return;
    case ZtAddOptResult::ReadOk: {
      pgc1->setEnabled(true);
      state(QStringLiteral("Данные успешно прочитаны"), true);
      const std::uint16_t s = m_session.block().rearmSeconds();
      // Whole hours are taken first, then the remaining minutes: 5400 s gives 1 h and 90 - 60 = 30
      // min. Leftover seconds are dropped, and setValue() limits the hour to the spin box maximum
      // of 12.
      ud_hour->setValue(s / 3600);
      ud_min->setValue(s / 60 - (s / 3600) * 60);
      (m_session.block().ledLit() ? rb1 : rb2)->setChecked(true);
      return;
    }
    case ZtAddOptResult::ReadFailed:
      pgc1->setEnabled(true);
      state(QStringLiteral("Не удалось прочитать данные."), false);
      // After a failed read the fields get fixed values, 1 h 0 min and LED lit, and can still be
      // edited and written. The write failures below leave the operator's input alone.
      defaults();
      messages().error(this, caption, QStringLiteral("Не удалось прочитать данные."));
      return;
    case ZtAddOptResult::WriteFailed:
      pgc1->setEnabled(true);
      state(QStringLiteral("Не удалось записать данные."), false);
      messages().error(this, caption, QStringLiteral("Не удалось записать данные."));
      return;
    case ZtAddOptResult::WriteRefused:
      pgc1->setEnabled(true);
      state(QStringLiteral("Не удалось записать данные"), false);
      messages().information(this, caption, QStringLiteral("Не удалось записать данные."));
      return;
    case ZtAddOptResult::WriteOk:
      pgc1->setEnabled(true);
      state(QStringLiteral("Данные успешно записаны"), true);
      messages().information(this, caption, QStringLiteral("Данные успешно записаны."));
      return;
  }
}

}  // namespace devices::zt
