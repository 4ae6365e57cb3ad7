// The call set-up dialog of the COM link.
#include "netui/TfrmDialupConDlg.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>

#include "net/comm_link.h"
#include "net/net_system.h"
#include "netui/dialup_progress.h"

namespace netui {

// Puts a yes/no question about dialling and, after Yes, polls until the pending connect request is
// gone. btnYesClick raises the shared connectRequest flag and starts the timer; each tick then
// looks at that flag and, once it has dropped, turns the state of the connection named by Tag into
// a modal result. done refuses to close while the flag is up, so the way out of a running wait is
// btnNoClick, which takes the request back first. Tag has to be set before Yes is pressed.
TfrmDialupConDlg::TfrmDialupConDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmDialupConDlg"));
  setWindowTitle(QStringLiteral("Подключение через коммутируемый канал"));
  richInfo = new QTextEdit(this);
  richInfo->setObjectName(QStringLiteral("richInfo"));
  richInfo->setReadOnly(true);
  richInfo->setPlainText(QStringLiteral(" Подключение к плате ЦТ.\n\n"
                                        " Для подключения к данной плате необходимо установить соединение \n"
                                        "   через коммутируемый канал.\n\n"
                                        " Установить соединение?"));
  DialupProgressParts parts = makeDialupDialog(this, richInfo, QStringLiteral("lblConnecting"),
                                               QStringLiteral("Производится подключение к плате..."),
                                               QStringLiteral("Окно будет закрыто автоматически после установления соединения"),
                                               QStringLiteral("Установить соединение"));
  btnYes = parts.yes;
  btnNo = parts.no;
  progress = parts.progress;
  lblConnecting = parts.action;
  lblAutoClose = parts.autoClose;
  timerWaitConnect = parts.timer;
  connect(btnYes, &QPushButton::clicked, this, &TfrmDialupConDlg::btnYesClick);
  connect(btnNo, &QPushButton::clicked, this, &TfrmDialupConDlg::btnNoClick);
  connect(timerWaitConnect, &QTimer::timeout, this, &TfrmDialupConDlg::timerWaitConnectTimer);
  information = [this](const QString& text) { QMessageBox::information(this, windowTitle(), text); };
}

void TfrmDialupConDlg::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  FormShow();
}

void TfrmDialupConDlg::FormShow() {
  btnYes->setEnabled(true);
  btnNo->setText(QStringLiteral("&Нет"));
  btnNo->setToolTip(QStringLiteral("Не устанавливать соединение"));
  lblConnecting->hide();
  lblAutoClose->hide();
}

void TfrmDialupConDlg::btnYesClick() {
  btnYes->setEnabled(false);
  btnNo->setText(QStringLiteral("&Отменить"));
  btnNo->setToolTip(QStringLiteral("Отменить установление соединения"));
  lblConnecting->show();
  lblAutoClose->show();
  // Has to be up before the first tick, which would take a lowered flag as the link's answer.
  net::commEvents().connectRequest = true;
  timerWaitConnect->start();
  progress->setValue(0);
}

void TfrmDialupConDlg::btnNoClick() {
  net::CommEvents& ev = net::commEvents();
  // The exchange lowers the flag and tells in one step whether the request was still pending, so a
  // request already taken is not marked cancelled. It must come before done, which refuses to
  // close while the flag is up.
  if (ev.connectRequest.exchange(false)) {
    ev.connectCancelled = true;
    ev.hangUpRequest = true;
  }
  timerWaitConnect->stop();
  progress->setValue(0);
  done(kDialupNo);
}

void TfrmDialupConDlg::timerWaitConnectTimer() {
  advanceDialupProgress(progress);
  // A busy connection table costs one tick: the GUI thread does not wait for it, and the next
  // timeout tries again.
  if (!net::TryLockConnections()) return;
  int result = 0;
  // While the request is pending result stays 0, which is no DialupResult, and the wait goes on.
  // Once it has dropped, kCommCallUp gives 1 (kDialupOk); another state, or no record under Tag,
  // gives 2 (kDialupCancel).
  if (!net::commEvents().connectRequest.load()) {
    const net::ConnectionRecord* rec = net::FindConnection(Tag);
    result = rec && rec->state == net::kCommCallUp ? kDialupOk : kDialupCancel;
  }
  net::UnlockConnections();
  if (!result) return;
  // Stopped before the message box, whose own event loop would otherwise let further ticks in and
  // open more boxes.
  timerWaitConnect->stop();
  progress->setValue(0);
  if (result == kDialupCancel) information(QStringLiteral("Не удалось установить соединение через коммутируемый канал"));
  done(result);
}

void TfrmDialupConDlg::keyPressEvent(QKeyEvent* e) {
  // "Нет" is the cancel button: Esc presses it.
  if (e->key() == Qt::Key_Escape) {
    // QDialog would answer Esc with reject, which done turns down during a wait; btnNoClick
    // withdraws the request first.
    btnNoClick();
    return;
  }
  QDialog::keyPressEvent(e);
}

void TfrmDialupConDlg::reject() { done(kDialupNo); }

void TfrmDialupConDlg::done(int result) {
  if (net::commEvents().connectRequest.load()) return;
  QDialog::done(result);
}

}  // namespace netui
