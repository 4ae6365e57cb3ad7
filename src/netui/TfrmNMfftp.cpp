// The transfer progress window: gauge, resend count, cancel, and the modal result of the transfer.
#include "netui/TfrmNMfftp.h"

#include <QDateTime>
#include <QEventLoop>
#include <QPointer>
#include <QHideEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/session/fftp_session_services.h"

namespace netui {

// Runs a file transfer behind a modal window and turns the engine's outcome into a modal result.
// NmFftpSetup must prepare the engine before ShowModal; FormShow then starts it, and both arriving
// packets and the one-second timer lead to tmr1Timer, which redraws the progress and notices the
// end. Every ending goes through hideEvent, which stops the timer and the engine and releases the
// loop in ShowModal.
TfrmNMfftp::TfrmNMfftp(QWidget* parent) : app::TNetDevice(parent) {
  setObjectName(QStringLiteral("TfrmNMfftp"));
  engine.services = &services;
  auto* top = new QVBoxLayout(this);
  lblAction = new QLabel;
  lblAction->setObjectName(QStringLiteral("lblAction"));
  lblRetry = new QLabel(QStringLiteral("(0)"));
  lblRetry->setObjectName(QStringLiteral("lblRetry"));
  cgOpProgress = new QProgressBar;
  cgOpProgress->setObjectName(QStringLiteral("cgOpProgress"));
  btnPutConf_Cancel = new QPushButton(QStringLiteral("Отмена"));
  btnPutConf_Cancel->setObjectName(QStringLiteral("btnPutConf_Cancel"));
  mmo1 = new QPlainTextEdit;
  mmo1->setObjectName(QStringLiteral("mmo1"));
  mmo1->setReadOnly(true);
  mmo1->hide();
  top->addWidget(lblAction);
  top->addWidget(lblRetry);
  top->addWidget(cgOpProgress);
  top->addWidget(btnPutConf_Cancel, 0, Qt::AlignRight);
  top->addWidget(mmo1);
  tmr1 = new QTimer(this);
  tmr1->setObjectName(QStringLiteral("tmr1"));
  tmr1->setInterval(1000);
  connect(tmr1, &QTimer::timeout, this, &TfrmNMfftp::tmr1Timer);
  connect(btnPutConf_Cancel, &QPushButton::clicked, this, [this] { endModal(mrCancel); });
  registerForPackets("TfrmNMfftp");
}

TfrmNMfftp::~TfrmNMfftp() {
  // Packets are cut off first, so HandlePacket is not called for an engine that is being stopped.
  unregisterForPackets();
  FftpStop(engine);
}

int NmFftpSetup(TfrmNMfftp& window, fftp_setup_t& setup) {
  window.setWindowTitle(setup.caption);
  window.lblAction->setText(setup.action);
  // Written into the caller's setup, and before FftpInit, which receives these params.
  setup.params.owner = app::FftpOwner(&window);
  window.setDeviceAddress(setup.params.destination);
  FftpInit(window.engine, setup.params);
  window.engine.log_cb = &TfrmNMfftp::NmFftpLog;
  window.engine.log_ctx = &window;
  return 0;
}

void TfrmNMfftp::NmFftpLog(void* context, const char* text) {
  auto* w = static_cast<TfrmNMfftp*>(context);
  // The constructor hides mmo1, so lines are dropped unless something has made it visible.
  if (!w->mmo1->isVisible()) return;
  // Keeps the last two digits of the epoch seconds: 1700000045 is shown as 45.
  const int sec = int(QDateTime::currentSecsSinceEpoch() % 100);
  w->mmo1->appendPlainText(QStringLiteral("%1: %2").arg(sec).arg(QString::fromUtf8(text)));
}

void TfrmNMfftp::FormShow() {
  m_result = mrNone;
  cgOpProgress->setValue(0);
  lblRetry->hide();
  if (FftpStart(engine) == 0) {
    // Cut midway by the end of its binding (the profile's close, another device): said.
    QPointer<TfrmNMfftp> self(this);
    binding().setExchange(QStringLiteral("Передача файла"),
                          [self] { return self && self->isVisible() && self->tmr1->isActive(); });
    tmr1->start();
    tmr1Timer();
  }
  // Otherwise the window stays until the operator cancels.
}

void TfrmNMfftp::tmr1Timer() {
  // The maximum goes first because QProgressBar ignores a value outside its range. The cap keeps a
  // 32-bit total from turning negative as an int; a total of 0 gives the range 0 to 0, which Qt
  // draws as a busy bar.
  cgOpProgress->setMaximum(int(std::min<std::uint32_t>(engine.total_bytes, 0x7FFFFFFF)));
  cgOpProgress->setValue(int(std::min(engine.done_bytes, engine.total_bytes)));
  if (engine.resends > 0) {
    lblRetry->setText(QStringLiteral("(повтор %1)").arg(engine.resends));
    lblRetry->show();
  }
  // The active timer marks a transfer whose end has not been handled yet, so a later call from
  // HandlePacket does not end the window twice.
  if (engine.result != net::kFftpRunning && tmr1->isActive()) {
    tmr1->stop();
    endModal(engine.result == net::kFftpDone ? mrOk : mrAbort);
  }
}

void TfrmNMfftp::HandlePacket(const std::uint8_t* data, std::uint16_t port, const std::uint8_t* source) {
  FftpReceive(engine, data, LastPacketLength, port, source);
  tmr1Timer();
}

void TfrmNMfftp::endModal(int result) {
  m_result = result;
  hide();
}

void TfrmNMfftp::hideEvent(QHideEvent* event) {
  app::TNetDevice::hideEvent(event);
  // A spontaneous hide comes from the window system, such as minimising, and must not stop the
  // transfer.
  if (event->spontaneous()) return;
  // FormClose
  tmr1->stop();
  FftpStop(engine);
  // Still mrNone when the window was closed without endModal, for instance from its title bar:
  // that counts as a cancel.
  if (m_result == mrNone) m_result = mrCancel;
  if (m_loop) m_loop->quit();
}

int TfrmNMfftp::ShowModal() {
  setWindowModality(Qt::ApplicationModal);
  QEventLoop loop;
  m_loop = &loop;
  m_result = mrNone;
  show();
  // The transfer may end inside show(), when quit() has no effect on a loop not yet running;
  // exec() would then never return.
  if (isVisible()) loop.exec();
  m_loop = nullptr;
  return m_result;
}

}  // namespace netui
