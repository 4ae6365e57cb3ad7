// The regenerator configuration transfer dialogs.
#include "devices/line_rack/TJOL9_GetConf.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "devices/common/device_send.h"
#include "devices/line_rack/TYQ47_MainForm.h"

namespace devices::rack {

// Runs one RegenTransfer behind a progress window and moves it forward by timer. showEvent()
// starts the timer; each Timer1Timer() step takes a request from the transfer, sends it to the
// rack head and then looks at the result, while reply() feeds incoming data to the same transfer.
// Cancel, time-out and completion all end in done(), which stops the timer.
TJOL9_GetConf::TJOL9_GetConf(const Addr& head, RegenTransfer transfer, QWidget* parent)
    : QDialog(parent), m_head(head), m_transfer(std::move(transfer)) {
  const bool w = m_transfer.isWrite();
  setObjectName(QStringLiteral("TJOL9_GetConf"));
  setWindowTitle(w ? QStringLiteral("Запись конфигурации в регенератор") : QStringLiteral("Чтение конфигурации из регенератора"));
  auto* root = new QVBoxLayout(this);
  root->addWidget(new QLabel(w ? QStringLiteral("Производится запись конфигурации в регенератор")
                               : QStringLiteral("Производится чтение конфигурации из регенератора:"),
                             this));
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setRange(0, 100);
  root->addWidget(ProgressBar1);
  btnCancel = new QPushButton(QStringLiteral("Отмена"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  root->addWidget(btnCancel, 0, Qt::AlignCenter);
  Timer1 = new QTimer(this);
  Timer1->setInterval(RegenTransfer::kTickMs);
  connect(Timer1, &QTimer::timeout, this, &TJOL9_GetConf::Timer1Timer);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TJOL9_GetConf::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // The transfer goes through the rack's binding: cut there, it is said in the dialog's words.
  if (auto* rack = TYQ47_MainForm::instance())
    declareExchange(rack->binding(), this, windowTitle(),
                    [this] { return isVisible() && m_transfer.result() == TransferResult::Running; });
  // The first request waits for this point, so nothing is sent before the dialog is on screen.
  Timer1->start();
}

void TJOL9_GetConf::done(int r) {
  Timer1->stop();
  // The transfer is cancelled only while it is still running; a result already reached is left as
  // it is.
  if (r == QDialog::Rejected && m_transfer.result() == TransferResult::Running) m_transfer.cancel();
  QDialog::done(r);
}

void TJOL9_GetConf::Timer1Timer() {
  if (m_finishing) return;
  // A tick may have no request to send; progress and result are checked all the same.
  if (auto req = m_transfer.tick()) Yq47SendRequest(m_head, *req);
  ProgressBar1->setValue(m_transfer.progress());
  switch (m_transfer.result()) {
    case TransferResult::Done:
      // The full bar stays for a moment before the dialog closes.
      m_finishing = true;
      // m_finishing and the stopped timer keep further ticks from sending requests or ending the
      // dialog during the 200 ms pause.
      Timer1->stop();
      QTimer::singleShot(200, this, [this] { done(QDialog::Accepted); });
      break;
    case TransferResult::NoAnswer:
      done(kNoAnswer);
      break;
    default:
      break;
  }
}

}  // namespace devices::rack
