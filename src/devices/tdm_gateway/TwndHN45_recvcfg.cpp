// The block protocol's progress window.
#include "devices/tdm_gateway/TwndHN45_recvcfg.h"

#include <algorithm>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "devices/common/device_dialogs.h"
#include "devices/common/device_send.h"
#include "devices/e1_block/Tfrm_QY51_APPLY_FORM.h"
#include "devices/tdm_gateway/gw_model.h"
#include "app/session/device_binding.h"

namespace devices::gw {

// A progress dialog drives one GwBlockTransfer and mirrors its state. setTarget has to come before
// begin, because the send callback and the window texts use the stored address, port and type.
// From then on the one-second timer and the replies handed to handleReply move the transfer, and
// both paths end in refresh. That method copies gauge, retry label and button state to the
// widgets, keeps the QTimer in step with the transfer's own timer flag and closes the dialog once
// there is a result.
TwndHN45_recvcfg::TwndHN45_recvcfg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TwndHN45_recvcfg"));
  auto* top = new QVBoxLayout(this);
  lblAction = new QLabel(this);
  lblAction->setObjectName(QStringLiteral("lblAction"));
  cgProgress = new QProgressBar(this);
  cgProgress->setObjectName(QStringLiteral("cgProgress"));
  cgProgress->setRange(0, 100);
  lblRetry = new QLabel(this);
  lblRetry->setObjectName(QStringLiteral("lblRetry"));
  btnCancel = new QPushButton(QStringLiteral("Отмена"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  for (QWidget* w : std::initializer_list<QWidget*>{lblAction, cgProgress, lblRetry, btnCancel}) top->addWidget(w);
  tmr = new QTimer(this);
  tmr->setObjectName(QStringLiteral("tmr"));
  tmr->setInterval(1000);
  connect(tmr, &QTimer::timeout, this, &TwndHN45_recvcfg::tmrTimer);
  connect(btnCancel, &QPushButton::clicked, this, [this] {
    if (m_transfer) m_transfer->cancel();
    refresh();
  });
}

TwndHN45_recvcfg::~TwndHN45_recvcfg() = default;

void TwndHN45_recvcfg::setTarget(const common::Addr4& address, std::uint16_t port, std::uint16_t deviceType) {
  m_address = address;
  app::bindings().bindFor(this, address);
  m_port = port;
  m_type = deviceType;
}

void TwndHN45_recvcfg::begin(GwWire& wire, bool write) {
  setWindowTitle(write ? QStringLiteral("Запись конфигурации") : QStringLiteral("Чтение конфигурации"));
  lblAction->setText(write ? QStringLiteral("Производится запись конфигурации: ")
                           : QStringLiteral("Производится чтение конфигурации: "));
  GwBlockTransfer::Env env;
  // The callbacks capture this and read the members when they run. The dialog owns the transfer,
  // so the callbacks cannot outlive it.
  env.send = [this](std::span<const std::uint8_t> d) { sendToDevice(this, m_address, m_port, d); };
  env.askApply = [this] { return qy51::Tfrm_QY51_APPLY_FORM::ask(this, QString::fromUtf8(gwDesignation(m_type))); };
  env.showWriteError = [this] {
    showMessage(this, QMessageBox::Critical, QStringLiteral("Ошибка"), QStringLiteral(" Ошибка записи конфигурации ! "));
  };
  m_transfer = std::make_unique<GwBlockTransfer>(wire, m_type, std::move(env));
  show();
  m_transfer->start(write);
  // The condition tests m_transfer first because run may drop the transfer while the dialog object
  // lives on.
  declareExchange(this, windowTitle() + QStringLiteral(" ") + QString::fromUtf8(gwDesignation(m_type)), [this] {
    return isVisible() && m_transfer && m_transfer->result() == GwBlockTransfer::kRunning;
  });
  refresh();
}

int TwndHN45_recvcfg::run(GwWire& wire, bool write) {
  setWindowModality(Qt::ApplicationModal);
  begin(wire, write);
  // begin has already sent the first request and refreshed. If the transfer had ended there, exec
  // would open a dialog that no later tick or reply closes.
  if (m_transfer->result() == GwBlockTransfer::kRunning) exec();
  if (m_transfer && m_transfer->result() == GwBlockTransfer::kRunning) {
    // Ended before its transfer (Escape, its close, the editor it runs for closed): the transfer ends here,
    // nothing more is sent for it and what it read is not taken.
    tmr->stop();
    m_transfer.reset();
    return GwBlockTransfer::kCancelled;
  }
  return result();
}

void TwndHN45_recvcfg::handleReply(std::span<const std::uint8_t> reply) {
  // Replies may come before the first begin, or after run has dropped the transfer.
  if (!m_transfer) return;
  m_transfer->handleReply(reply);
  refresh();
}

void TwndHN45_recvcfg::tmrTimer() {
  if (!m_transfer) return;
  m_transfer->tick();
  refresh();
}

void TwndHN45_recvcfg::refresh() {
  if (!m_transfer) return;
  cgProgress->setValue(std::min(m_transfer->gauge(), 100));
  lblRetry->setText(QString::fromStdString(m_transfer->retryText()));
  lblRetry->setVisible(m_transfer->retryVisible());
  btnCancel->setEnabled(m_transfer->cancelEnabled());
  // start on an active QTimer restarts its interval, so without the isActive test a steady flow of
  // replies would keep putting the next tick off.
  if (m_transfer->timerRunning() && !tmr->isActive()) tmr->start();
  if (!m_transfer->timerRunning()) tmr->stop();
  // The transfer's result becomes the dialog code. The visibility test keeps an already closed
  // dialog from being finished a second time.
  if (m_transfer->result() != GwBlockTransfer::kRunning && isVisible()) done(int(m_transfer->result()));
}

}  // namespace devices::gw
