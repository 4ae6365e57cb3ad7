// The ring terminal's configuration transfer dialogs.
#include "devices/optical_ring/Tfrm_JU21_Transfer.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "devices/common/device_send.h"

namespace devices::ring {

// Closes with Accepted only through the apply button. Cancel is both the default button and the
// focused one, so pressing Enter straight away declines.
Tfrm_JU21_APPLY_FORM::Tfrm_JU21_APPLY_FORM(QWidget* parent) : QDialog(parent) {
  setObjectName("Tfrm_JU21_APPLY_FORM");
  auto* root = new QVBoxLayout(this);
  auto* label = new QLabel("Применить записанную конфигурацию ?", this);
  label->setObjectName("Label2");
  root->addWidget(label);
  auto* row = new QHBoxLayout();
  auto* apply = new QPushButton("Применить", this);
  apply->setObjectName("BitBtn3");
  auto* cancel = new QPushButton("Отмена", this);
  cancel->setObjectName("BitBtn2");
  cancel->setDefault(true);
  row->addWidget(apply);
  row->addWidget(cancel);
  root->addLayout(row);
  connect(apply, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  cancel->setFocus();
}

// The write flag selects only the texts; the exchange itself comes from the subclass through the
// virtual methods. The timer is created stopped and first started in showEvent, so none of them is
// called during construction.
RingTransferDialog::RingTransferDialog(bool write, QWidget* parent) : QDialog(parent) {
  setWindowTitle(write ? "Запись конфигурации оптического тракта" : "Чтение конфигурации оптического тракта");
  auto* root = new QVBoxLayout(this);
  auto* label = new QLabel(write ? "Производится запись конфигурации оптического тракта: "
                                 : "Производится чтение конфигурации оптического тракта: ",
                           this);
  label->setObjectName("Label1");
  root->addWidget(label);
  cgOpProgress = new QProgressBar(this);
  cgOpProgress->setObjectName("cgOpProgress");
  cgOpProgress->setRange(0, 100);
  root->addWidget(cgOpProgress);
  auto* cancel = new QPushButton("Отмена", this);
  cancel->setObjectName("PutConf_Cancel");
  root->addWidget(cancel);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(100);
  connect(Timer1, &QTimer::timeout, this, &RingTransferDialog::Timer1Timer);
}

int RingTransferDialog::gauge() const { return cgOpProgress->value(); }

void RingTransferDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous show events come from the window system, for example on restoring a minimized
  // window, and must not restart a running exchange.
  if (event->spontaneous()) return;
  // Must precede the direct Timer1Timer call below, which returns at once unless the exchange is
  // Running. That call makes the first step without waiting for the interval.
  startExchange();
  cgOpProgress->setValue(0);
  Timer1->start();
  Timer1Timer();
}

// Minimizing leaves the exchange running. A close through done or reject hides the dialog and so
// ends up here as well, after success too.
void RingTransferDialog::hideEvent(QHideEvent* event) {
  if (!event->spontaneous()) {
    // Closing ends the exchange: nothing more is sent for it.
    Timer1->stop();
    cancelExchange();
  }
  QDialog::hideEvent(event);
}

void RingTransferDialog::Timer1Timer() {
  if (exchangeResult() != OpticalTransferResult::Running) return;
  if (auto q = tickExchange()) sendToDevice(this, m_address, kRingPort, *q);
  cgOpProgress->setValue(exchangeGauge());
  // The result is read again because the tick itself can end the exchange.
  if (exchangeResult() == OpticalTransferResult::Ok) {
    Timer1->stop();
    // Comes before done, which hides the dialog and thereby runs cancelExchange.
    finished();
    done(QDialog::Accepted);
  } else if (exchangeResult() == OpticalTransferResult::Abort) {
    Timer1->stop();
    done(kRingModalAbort);
  }
}

// source must point to at least four readable bytes, the sender's address.
void RingTransferDialog::HandlePacket(std::span<const std::uint8_t> d, const std::uint8_t* source) {
  const common::Addr4 from{source[0], source[1], source[2], source[3]};
  if (from != m_address) return;
  takeReply(d);
  cgOpProgress->setValue(exchangeGauge());
}

Tfrm_JU21_GetConf::Tfrm_JU21_GetConf(QWidget* parent) : RingTransferDialog(false, parent) {
  setObjectName("Tfrm_JU21_GetConf");
}

// Keeps a reference to working, so that object must outlive the dialog; its maps are read at each
// start.
Tfrm_JU21_PutConf::Tfrm_JU21_PutConf(const RingConfig& working, QWidget* parent)
    : RingTransferDialog(true, parent), m_working(working) {
  setObjectName("Tfrm_JU21_PutConf");
  m_apply = new Tfrm_JU21_APPLY_FORM(this);
}

std::optional<std::vector<std::uint8_t>> Tfrm_JU21_PutConf::tickExchange() {
  auto q = m_write.tick();
  // While no question is due, the tick's packet goes out unchanged. Otherwise the packet returned
  // by answerApply takes its place.
  if (!m_write.askingApply()) return q;
  // The timer stays stopped while the question is open.
  timer()->stop();
  // A tick during the open question would re-enter this method and ask again.
  const bool yes = runOpticalModal(*m_apply) == QDialog::Accepted;
  timer()->start();
  // Taken after the answer, so the time spent on the question does not make the stamp stale.
  const QDateTime now = QDateTime::currentDateTime();
  const RingDateTime t{now.date().year(), now.date().month(), now.date().day(),
                       now.time().hour(), now.time().minute(), now.time().second()};
  return m_write.answerApply(yes, t);
}

}  // namespace devices::ring
