// The SHDSL modem configuration transfer dialogs.
#include "devices/line_rack/TSdfe4_GetConf.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "devices/common/device_send.h"
#include "devices/line_rack/rack_envelope.h"

namespace devices::rack {

// Runs a modem configuration transfer behind a progress dialog and asks whether to apply a written
// configuration. Showing the dialog starts a timer; each tick sends whatever packet the transfer
// hands out, while reply() feeds answers into the same transfer. The tick that finds a final
// result closes the dialog through done(), which also stops the timer. The address and transfer
// must be set before the dialog is shown.
TSdfe4_GetConf::TSdfe4_GetConf(QWidget* parent) : TSdfe4_GetConf(parent, false) {}

// The write flag changes only object names and texts; the direction of the exchange comes from the
// transfer given to setTransfer.
TSdfe4_GetConf::TSdfe4_GetConf(QWidget* parent, bool write) : QDialog(parent) {
  setObjectName(write ? QStringLiteral("TSdfe4_PutConf") : QStringLiteral("TSdfe4_GetConf"));
  setWindowTitle(write ? QStringLiteral("Запись конфигурации в модем") : QStringLiteral("Чтение конфигурации из модема"));
  auto* root = new QVBoxLayout(this);
  root->addWidget(new QLabel(write ? QStringLiteral("Производится запись конфигурации в модем:")
                                   : QStringLiteral("Производится чтение конфигурации из модема:"),
                             this));
  m_progress = new QProgressBar(this);
  m_progress->setObjectName(write ? QStringLiteral("PutConf_Progress") : QStringLiteral("GetConf_Progress"));
  m_progress->setRange(0, 100);
  root->addWidget(m_progress);
  PutConf_Cancel = new QPushButton(QStringLiteral("Отмена"), this);
  PutConf_Cancel->setObjectName(QStringLiteral("PutConf_Cancel"));
  root->addWidget(PutConf_Cancel, 0, Qt::AlignCenter);
  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(Sdfe4Transfer::kTickMs);
  connect(Timer1, &QTimer::timeout, this, &TSdfe4_GetConf::Timer1Timer);
  connect(PutConf_Cancel, &QPushButton::clicked, this, [this] { done(kCancelled); });
}

void TSdfe4_GetConf::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Spontaneous show events come from the window system, for example on restoring a minimized
  // window, and must not reset the progress of a running transfer.
  if (e->spontaneous()) return;
  m_progress->setValue(0);
  Timer1->start();
}

bool TSdfe4_GetConf::transferRunning() const { return isVisible() && Timer1->isActive(); }

void TSdfe4_GetConf::done(int r) {
  Timer1->stop();
  // Every code except kDone abandons the transfer, including the 0 that QDialog::reject passes
  // here on Escape.
  if (r != kDone) m_transfer.cancel();
  QDialog::done(r);
}

void TSdfe4_GetConf::reply(std::span<const std::uint8_t> data) {
  // Answers arriving after the dialog has ended, or before it is shown, are dropped.
  if (!Timer1->isActive()) return;
  m_transfer.reply(data);
  m_progress->setValue(m_transfer.progress());
}

void TSdfe4_GetConf::Timer1Timer() {
  // The result is checked after tick(), so an outcome reached by the tick itself closes the dialog
  // in the same pass.
  if (auto q = m_transfer.tick()) sendToDevice(this, m_address, kRackPort, *q);
  m_progress->setValue(m_transfer.progress());
  if (m_transfer.result() == TransferResult::Done) done(kDone);
  else if (m_transfer.result() == TransferResult::NoAnswer) done(kNoAnswer);
}

TSdfe4_ApplyConf::TSdfe4_ApplyConf(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TSdfe4_ApplyConf"));
  auto* root = new QVBoxLayout(this);
  root->addWidget(new QLabel(QStringLiteral("Применить записанную конфигурацию ?"), this));
  auto* row = new QHBoxLayout();
  auto* apply = new QPushButton(QStringLiteral("Применить"), this);
  apply->setObjectName(QStringLiteral("BitBtn3"));
  auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
  cancel->setObjectName(QStringLiteral("BitBtn2"));
  // Cancel is both default and focused, so a stray Enter does not apply the configuration.
  cancel->setDefault(true);
  cancel->setFocus();
  row->addWidget(apply);
  row->addWidget(cancel);
  root->addLayout(row);
  connect(apply, &QPushButton::clicked, this, [this] { done(1); });
  connect(cancel, &QPushButton::clicked, this, [this] { done(2); });
}

}  // namespace devices::rack
