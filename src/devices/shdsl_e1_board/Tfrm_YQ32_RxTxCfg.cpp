// The ЯЧ-32 configuration transfer window.
#include "devices/shdsl_e1_board/Tfrm_YQ32_RxTxCfg.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "app/profile/profiles.h"
#include "common/cp1251.h"
#include "common/device_names.h"
#include "devices/common/device_dialogs.h"
#include "devices/common/device_send.h"
#include "devices/shdsl_e1_board/yq32_cache_file.h"
#include "devices/shdsl_e1_board/yq32_state_codec.h"

namespace devices::yq32 {

namespace {
// Holds the first window constructed; later instances leave it alone, and it returns to null when
// that same window is destroyed.
Tfrm_YQ32_RxTxCfg* g_instanceTfrmYQ32RxTxCfg = nullptr;

QMessageBox::Icon iconOf(TransferMessage::Icon i) {
  switch (i) {
    case TransferMessage::Icon::Error: return QMessageBox::Critical;
    case TransferMessage::Icon::Information: return QMessageBox::Information;
    case TransferMessage::Icon::Question: return QMessageBox::Question;
    default: return QMessageBox::NoIcon;
  }
}
}  // namespace

Tfrm_YQ32_RxTxCfg* Tfrm_YQ32_RxTxCfg::instance() { return g_instanceTfrmYQ32RxTxCfg; }

// The hooks give the transfer machine its three ways out: send a packet, read the cache, write the
// cache. They look up the address, record and folder at each call, so values set after
// construction but before exec() take effect.
Tfrm_YQ32_RxTxCfg::Tfrm_YQ32_RxTxCfg(QWidget* parent)
    : QDialog(parent),
      m_transfer(Yq32Transfer::Hooks{
          [this](std::span<const std::uint8_t> d) { sendToDevice(this, DeviceAddress, kPort, d); },
          [this]() -> std::optional<std::vector<std::uint8_t>> {
            const std::string path = cachePath();
            // No path means no cache, which the machine sees as an empty optional.
            if (path.empty()) return std::nullopt;
            // The expected size is worked out when the hook runs, since the container length
            // belongs to the transfer then in progress.
            return readCacheFile(path, kTransferHeader + m_transfer.containerLength());
          },
          [this](std::span<const std::uint8_t> b) {
            const std::string path = cachePath();
            if (!path.empty()) writeCacheFile(path, b);
          }}) {
  setObjectName("Tfrm_YQ32_RxTxCfg");
  setModal(true);
  auto* l = new QVBoxLayout(this);
  lblCurOp = new QLabel(this);
  lblCurOp->setObjectName("lblCurOp");
  pbConf = new QProgressBar(this);
  pbConf->setObjectName("pbConf");
  btnCancel = new QPushButton("Отмена", this);
  btnCancel->setObjectName("btnCancel");
  l->addWidget(lblCurOp);
  l->addWidget(pbConf);
  l->addWidget(btnCancel, 0, Qt::AlignCenter);
  tmrSend = new QTimer(this);
  tmrSend->setObjectName("tmrSend");
  // Only the interval is set here; showEvent starts the ticking once a transfer has begun.
  tmrSend->setInterval(10);
  connect(tmrSend, &QTimer::timeout, this, &Tfrm_YQ32_RxTxCfg::tmrSendTimer);
  connect(btnCancel, &QPushButton::clicked, this, &Tfrm_YQ32_RxTxCfg::btnCancelClick);
  resize(420, 120);
  if (!g_instanceTfrmYQ32RxTxCfg) g_instanceTfrmYQ32RxTxCfg = this;
}

Tfrm_YQ32_RxTxCfg::~Tfrm_YQ32_RxTxCfg() {
  if (g_instanceTfrmYQ32RxTxCfg == this) g_instanceTfrmYQ32RxTxCfg = nullptr;
}

// DevCfgDir takes precedence over the profile's folder. An empty result tells both cache hooks to
// do nothing.
std::string Tfrm_YQ32_RxTxCfg::cachePath() const {
  // Named by the board's own device record; without one there is no cache.
  const std::string dir = DevCfgDir.empty() ? app::profile().ProfileDevCfgDir : DevCfgDir;
  if (!Record || dir.empty()) return {};
  return cacheFilePath(dir, Record->node_id);
}

// Each show by the program starts one transfer from the public fields, so they must be set
// beforehand. Spontaneous shows, such as restoring a minimised window, must not start it again.
void Tfrm_YQ32_RxTxCfg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (event->spontaneous()) return;
  // This prefix is six characters long, and caption.mid(6) below relies on that to cut it off.
  QString caption = "Плата ";
  if (Record) caption += QString::fromStdString(common::cp1251ToUtf8(common::GetDeviceDisplayName(*Record)));
  caption += QString(", адрес [%1.%2.%3.%4]").arg(DeviceAddress[0]).arg(DeviceAddress[1]).arg(DeviceAddress[2]).arg(DeviceAddress[3]);
  setWindowTitle(caption);
  if (!m_transfer.start(Mode, ConfigVersion, SoftwareVersion)) {
    showMessage(this, QMessageBox::Critical, "Ошибка", "Ошибка формирования буфера");
    // exec() enters its event loop only after the show has returned, so done() is put off until
    // that loop can be ended by it. The tick timer is never started on this path.
    QTimer::singleShot(0, this, [this] { done(3); });
    return;
  }
  lblCurOp->setText(Mode == TransferMode::Write ? "Производится запись конфигурации" : "Производится чтение конфигурации");
  // Sent through the binding of the window that opened it: cut there midway, said.
  declareExchange(this, QString(Mode == TransferMode::Write ? "Запись конфигурации платы " : "Чтение конфигурации платы ") + caption.mid(6),
                  [this] { return isVisible() && m_transfer.running(); });
  // A 0 to 1 range at 0 draws an empty bar until the real maximum is known; a 0 to 0 range would
  // show Qt's busy animation.
  pbConf->setRange(0, 1);
  pbConf->setValue(0);
  tmrSend->start();
}

void Tfrm_YQ32_RxTxCfg::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  // Minimising is a spontaneous hide and leaves the timer running, so the transfer goes on.
  if (!event->spontaneous()) tmrSend->stop();
}

// Stops the ticks before the message appears, so none arrives while it is open, then hands the
// result to the caller of exec().
void Tfrm_YQ32_RxTxCfg::end(int result) {
  tmrSend->stop();
  if (const auto& m = m_transfer.message()) showMessage(this, iconOf(m->icon), QString::fromStdString(m->caption),
                                                        QString::fromStdString(m->text));
  done(result);
}

// One step of the machine, then its effects on the window: progress, the apply question and, last,
// the end of the transfer.
void Tfrm_YQ32_RxTxCfg::tmrSendTimer() {
  m_transfer.tick();
  if (m_transfer.progressMax()) {
    pbConf->setRange(0, int(m_transfer.progressMax()));
    // QProgressBar ignores values outside its range, so the progress is capped at the maximum.
    pbConf->setValue(int(std::min(m_transfer.progress(), m_transfer.progressMax())));
  }
  if (m_transfer.applyQuestionPending()) {
    // The ticks pause while the user decides and resume only if the machine still runs after the
    // answer.
    tmrSend->stop();
    const bool ok = askQuestion(this, QMessageBox::Question, QString(),
                                " Запись конфигурации завершена! Применить конфигурацию?", true);
    m_transfer.applyAnswer(ok);
    if (m_transfer.running()) tmrSend->start();
  }
  if (!m_transfer.running() && m_transfer.result()) end(m_transfer.result());
}

// Drops packets from another address or port. A reply can itself finish the transfer, so the end
// is checked here too, without waiting for a tick. The source must point to four bytes.
void Tfrm_YQ32_RxTxCfg::HandlePacket(const std::uint8_t* data, std::size_t length, std::uint16_t port,
                                     const std::uint8_t* source) {
  const common::Addr4 src{source[0], source[1], source[2], source[3]};
  if (src != DeviceAddress || port != kPort) return;
  m_transfer.handleReply(std::span<const std::uint8_t>(data, length));
  if (!m_transfer.running() && m_transfer.result()) end(m_transfer.result());
}

void Tfrm_YQ32_RxTxCfg::btnCancelClick() {
  // The next tick sees the cancel and ends with "Отменено пользователем".
  m_transfer.cancel();
  // Ticks by hand so that the cancel is handled at once.
  tmrSendTimer();
}

}  // namespace devices::yq32
