// The call hold window of the COM link.
#include "netui/TwndDialupHoldDlg.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "netui/TfrmDialupConDlg.h"

namespace netui {

// Puts up the question about a long COM call and turns it into a dialog result: kDialupYes from
// btnHold, kDialupNo from btnClose or when the time runs out. Tag holds the seconds left and must
// be set before the window is shown, because showEvent runs FormShow, which starts the countdown
// from it. After that tmrClose calls tmrCloseTimer once a second. Each way out stops the timer
// before done(), so a late tick cannot answer a second time.
TwndDialupHoldDlg::TwndDialupHoldDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("wndDialupHoldDlg"));
  setWindowTitle(QStringLiteral("Удержание коммутируемого канала"));
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  memo = new QPlainTextEdit(this);
  memo->setObjectName(QStringLiteral("memo"));
  memo->setReadOnly(true);
  memo->setPlainText(QStringLiteral(
      "Соединение через коммутируемый канал длится долго. Пока канал занят, опрос и прием аварий других плат, "
      "доступных через коммутируемый канал, невозможны.\n\n"
      "Если в течение 50 секунд не будет нажата кнопка \"Удерживать канал\", канал будет освобожден."));
  btnHold = new QPushButton(QStringLiteral("&Удерживать канал"), this);
  btnHold->setObjectName(QStringLiteral("btnHold"));
  btnClose = new QPushButton(QStringLiteral("&Отключить канал  (50 сек)"), this);
  btnClose->setObjectName(QStringLiteral("btnClose"));
  // A QDialog gives Enter to an auto-default button, so taking that from this one keeps Enter from
  // dropping the call.
  btnClose->setAutoDefault(false);
  tmrClose = new QTimer(this);
  tmrClose->setObjectName(QStringLiteral("tmrClose"));
  tmrClose->setInterval(1000);
  auto* lay = new QVBoxLayout(this);
  lay->addWidget(memo);
  auto* bar = new QHBoxLayout;
  bar->addWidget(btnHold);
  bar->addWidget(btnClose);
  lay->addLayout(bar);
  connect(btnHold, &QPushButton::clicked, this, [this] {
    tmrClose->stop();
    done(kDialupYes);
  });
  connect(btnClose, &QPushButton::clicked, this, [this] {
    tmrClose->stop();
    done(kDialupNo);
  });
  connect(tmrClose, &QTimer::timeout, this, &TwndDialupHoldDlg::tmrCloseTimer);
}

void TwndDialupHoldDlg::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  FormShow();
}

void TwndDialupHoldDlg::FormShow() {
  // tmrCloseTimer takes one off before it writes the caption, so one is added first: with Tag 50
  // the count goes to 51, back to 50, and the button opens with 50. With Tag 0 that first call
  // already brings the count to 0 and answers No, and the timer is not started.
  ++Tag;
  tmrCloseTimer();
  if (Tag > 0) tmrClose->start();
}

void TwndDialupHoldDlg::tmrCloseTimer() {
  if (Tag > 0) {
    --Tag;
    btnClose->setText(QStringLiteral("&Отключить канал  (%1 сек)").arg(Tag));
  }
  // Tested after the decrement, so the tick that takes Tag from 1 to 0 also closes the window; Tag
  // 50 gives 50 ticks, about 50 seconds.
  if (Tag <= 0) {
    tmrClose->stop();
    done(kDialupNo);
  }
}

}  // namespace netui
