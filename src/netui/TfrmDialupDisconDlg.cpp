// The hang-up dialog of the COM link.
#include "netui/TfrmDialupDisconDlg.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "net/comm_link.h"
#include "net/net_system.h"
#include "netui/TfrmDialupConDlg.h"
#include "netui/dialup_progress.h"

namespace netui {

// Asks whether to hang up and, after Yes, polls the connection named by Tag until the line is free
// or the tick limit is reached. btnYesClick disables both buttons and raises the shared
// hangUpRequest flag; the timer then watches the connection's state and leaves through finish. The
// enabled state of btnNo doubles as the closing lock: done does nothing while it is disabled, so
// finish enables it before calling done.
TfrmDialupDisconDlg::TfrmDialupDisconDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmDialupDisconDlg"));
  setWindowTitle(QStringLiteral("Отключение коммутируемого канала"));
  auto* question = new QLabel(QStringLiteral("Отключить коммутируемый канал?"), this);
  question->setObjectName(QStringLiteral("lblQuestion"));
  DialupProgressParts parts = makeDialupDialog(this, question, QStringLiteral("lblDisconnecting"),
                                               QStringLiteral("Производится отключение от платы..."),
                                               QStringLiteral("Окно будет закрыто автоматически после отключения канала"),
                                               QStringLiteral("Отключить коммутируемый канал"));
  btnYes = parts.yes;
  btnYes->setDefault(true);
  btnNo = parts.no;
  btnNo->setToolTip(QStringLiteral("Не отключать коммутируемый канал"));
  progress = parts.progress;
  lblDisconnecting = parts.action;
  lblAutoClose = parts.autoClose;
  timerWaitConnect = parts.timer;
  connect(btnYes, &QPushButton::clicked, this, &TfrmDialupDisconDlg::btnYesClick);
  connect(btnNo, &QPushButton::clicked, this, [this] { done(kDialupNo); });
  connect(timerWaitConnect, &QTimer::timeout, this, &TfrmDialupDisconDlg::timerWaitConnectTimer);
}

void TfrmDialupDisconDlg::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  FormShow();
}

// Undoes what an earlier wait did to the buttons and labels, so the same dialog object can be
// shown again.
void TfrmDialupDisconDlg::FormShow() {
  btnYes->setEnabled(true);
  btnNo->setEnabled(true);
  lblDisconnecting->hide();
  lblAutoClose->hide();
}

void TfrmDialupDisconDlg::btnYesClick() {
  btnYes->setEnabled(false);
  btnNo->setEnabled(false);
  lblDisconnecting->show();
  lblAutoClose->show();
  net::commEvents().hangUpRequest = true;
  // Each wait gets the full limit, whatever an earlier one used up.
  m_ticks = 0;
  timerWaitConnect->start();
  progress->setValue(0);
}

void TfrmDialupDisconDlg::timerWaitConnectTimer() {
  advanceDialupProgress(progress);
  // Counted before the lock is tried, so ticks lost to a busy table count as well. At 100 ms a
  // tick, the 600th ends the wait after about 60 s with kDialupNo, without another look at the
  // connection.
  if (++m_ticks >= kGiveUpTicks) return finish(kDialupNo);
  if (!net::TryLockConnections()) return;
  // rec points into the shared table, so its state is reduced to a bool before the unlock and the
  // pointer is not used afterwards.
  const net::ConnectionRecord* rec = net::FindConnection(Tag);
  // Back at the modem with the line free, or the link ended (or gone) altogether.
  const bool free = !rec || rec->state == net::kStateOpen || rec->state == net::kStateClosed;
  net::UnlockConnections();
  if (free) finish(kDialupOk);
}

void TfrmDialupDisconDlg::finish(int result) {
  btnNo->setEnabled(true);
  timerWaitConnect->stop();
  progress->setValue(0);
  done(result);
}

void TfrmDialupDisconDlg::reject() { done(kDialupNo); }

void TfrmDialupDisconDlg::done(int result) {
  // Holds back Esc and the window's close button during the wait, since both arrive here through
  // reject.
  if (!btnNo->isEnabled()) return;
  QDialog::done(result);
}

}  // namespace netui
