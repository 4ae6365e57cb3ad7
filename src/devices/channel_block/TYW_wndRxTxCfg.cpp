// The configuration set transfer window.
#include "devices/channel_block/TYW_wndRxTxCfg.h"

#include <QHideEvent>
#include <QPointer>
#include <QVBoxLayout>

#include "devices/channel_block/TYW_wndMain.h"
#include "devices/channel_block/yw_ui.h"
#include "devices/common/device_send.h"

namespace devices::yw {

TYW_wndRxTxCfg::TYW_wndRxTxCfg(TYW_wndMain& main) : QWidget(&main, Qt::Tool), m_main(main) {
  setObjectName("TYW_wndRxTxCfg");
  setWindowTitle(QStringLiteral("Блок ЯШ"));
  setWindowModality(Qt::ApplicationModal);
  auto* l = new QVBoxLayout(this);
  lblCurOp = new QLabel(this);
  lblCurOp->setObjectName("lblCurOp");
  pbConf = new QProgressBar(this);
  pbConf->setObjectName("pbConf");
  pbConf->setRange(0, 100);
  btnCancel = new QPushButton(QStringLiteral("Отмена"), this);
  btnCancel->setObjectName("btnCancel");
  l->addWidget(lblCurOp);
  l->addWidget(pbConf);
  l->addWidget(btnCancel);
  tmrSend = new QTimer(this);
  tmrSend->setObjectName("tmrSend");
  tmrSend->setInterval(100);
  connect(tmrSend, &QTimer::timeout, this, &TYW_wndRxTxCfg::tmrSendTimer);
  connect(btnCancel, &QPushButton::clicked, this, &TYW_wndRxTxCfg::btnCancelClick);
  // The transfer reaches the block and the operator only through these two callbacks. The timer
  // above stays idle until start() runs it.
  m_transfer.send = [this](const std::vector<std::uint8_t>& q) { m_main.sendToBlock(q); };
  m_transfer.askApply = [this] { return ywBoxes().ask(this, QString::fromUtf8(kYwApplyQuestion), QString(), YwIcon::Question); };
}

// Gives null until a transfer with this node number has succeeded. The pointer leads into
// m_copies, so the next successful transfer for that number changes the data behind it.
const std::vector<std::uint8_t>* TYW_wndRxTxCfg::lastTransferred(std::uint16_t deviceNumber) const {
  const auto it = m_copies.find(deviceNumber);
  return it == m_copies.end() ? nullptr : &it->second;
}

void TYW_wndRxTxCfg::start(YwSetTransfer::Mode mode, std::function<void(Result)> done) {
  m_mode = mode;
  m_done = std::move(done);
  const auto hw = m_main.hardwareVersion(), sw = m_main.softwareVersion();
  const YwBlockList& list = m_main.blockList();
  if (mode == YwSetTransfer::Mode::Read) {
    lblCurOp->setText(QStringLiteral("Производится чтение конфигурации блока ЯШ"));
    m_transfer.startRead(hw, sw, YwSetBufferLimit(list, hw));
  } else {
    auto data = YwBuildSetBuffer(m_main.config(), list, hw, sw);
    // An empty buffer ends the attempt before the window is shown or the poll stopped, so the
    // caller gets Failed with nothing to undo.
    if (data.empty()) {
      ywBoxes().tell(this, QString::fromUtf8(kYwBufferErrorText), QStringLiteral("Ошибка"), YwIcon::Error);
      if (m_done) m_done(Result::Failed);
      return;
    }
    lblCurOp->setText(QStringLiteral("Производится запись конфигурации блока ЯШ"));
    m_transfer.startWrite(hw, sw, std::move(data), lastTransferred(m_main.record().node_id));
  }
  pbConf->setValue(0);
  // Set before the exchange is declared, because the predicate passed there reads this flag live,
  // as do HandlePacket and hideEvent.
  m_running = true;
  // The transfer goes to the block the window holds now: when the window turns to another block, or the
  // profile closes, it ends there, said (a write may have left the block half-written), and nothing of it
  // reaches the next block.
  const app::DeviceBinding b = m_main.binding();
  // The caption and the direction are captured by value, so the closing message still names the
  // block this transfer began on.
  const QString caption = m_main.deviceCaption();
  const bool writing = mode == YwSetTransfer::Mode::Write;
  devices::declareExchange(
      b, this, writing ? QStringLiteral("Запись конфигурации в блок ") + caption
                       : QStringLiteral("Чтение конфигурации блока ") + caption,
      [this] { return m_running; },
      [caption, writing](app::BindingEnd why) {
        // In the words the block window says an older write's cut with.
        const QString cut =
            (writing ? QStringLiteral("Запись конфигурации в блок ") + caption
                     : devices::exchangeName(QStringLiteral("Чтение конфигурации блока ") + caption)) +
            QStringLiteral(" прервана: ") +
            (why == app::BindingEnd::ProfileClosed ? QStringLiteral("профиль закрыт")
                                                   : QStringLiteral("окно открыто для другого блока"));
        return writing ? cut + QStringLiteral(". Конфигурация блока могла быть записана не полностью") : cut;
      });
  // One handler per binding is enough: a second transfer on the same binding finds m_armed equal
  // and adds none. The handler closes the window only while a transfer runs, and hideEvent then
  // does the cleanup.
  if (!(m_armed == b)) {
    m_armed = b;
    QPointer<TYW_wndRxTxCfg> self(this);
    b.onEnded(this, [self](app::BindingEnd) {
      if (self && self->m_running) self->close();
    });
  }
  m_main.stopPoll();
  show();
  tmrSend->start();
}

// Replies that come after the transfer has ended are dropped.
void TYW_wndRxTxCfg::HandlePacket(Payload p) {
  if (m_running) m_transfer.onReply(p);
}

// The window is not closed here. It goes when a later tick returns a result other than Running and
// finish() runs.
void TYW_wndRxTxCfg::btnCancelClick() {
  m_transfer.cancel();
  m_main.autoReadThisOpening = false;
}

void TYW_wndRxTxCfg::tmrSendTimer() {
  const Result r = m_transfer.tick();
  // The maximum is kept at 1 or more because a QProgressBar with range 0 to 0 turns into a busy
  // indicator. The value is capped too: 130 of 128 shows as 128.
  pbConf->setMaximum(int(std::max<std::size_t>(1, m_transfer.progressMax())));
  pbConf->setValue(int(std::min(m_transfer.progress(), m_transfer.progressMax())));
  if (r != Result::Running) finish(r);
}

void TYW_wndRxTxCfg::finish(Result r) {
  // Stopped before any box opens, so that no tick can enter finish() again while the operator
  // reads the message.
  tmrSend->stop();
  const bool reading = m_mode == YwSetTransfer::Mode::Read;
  const auto number = m_main.record().node_id;
  if (r == Result::Done && reading) {
    std::string why;
    // A completed read counts only once its buffer is taken into the program's configuration. A
    // refusal turns Done into Failed, so the checksum and the stored copy below keep their former
    // values.
    if (!YwTakeSetBuffer(m_transfer.data(), m_main.config(), m_main.blockList(), m_main.hardwareVersion(),
                         m_main.softwareVersion(), &why)) {
      ywBoxes().tell(this, QString::fromStdString(why), QStringLiteral("Ошибка"), YwIcon::Error);
      r = Result::Failed;
    }
  }
  if (r == Result::Done) {
    if (m_transfer.crc()) m_main.localConfigCrc = *m_transfer.crc();
    m_copies[number] = m_transfer.data();
  } else if (!m_transfer.message().empty()) {
    const bool info = m_transfer.message() == kYwCancelledText;
    ywBoxes().tell(this, QString::fromStdString(m_transfer.message()),
                   info ? QStringLiteral("Инфо!") : QStringLiteral("Ошибка"), info ? YwIcon::Information : YwIcon::Error);
  }
  // The callback is taken out before close(), because hideEvent reports Cancelled to whatever
  // m_done still holds. It is called last, with the poll running again and m_done empty, so it may
  // start another transfer.
  auto done = std::move(m_done);
  m_done = nullptr;
  close();
  if (done) done(r);
}

void TYW_wndRxTxCfg::hideEvent(QHideEvent* e) {
  QWidget::hideEvent(e);
  // A spontaneous hide comes from the window system, such as minimising, and leaves the transfer
  // running. The m_running test makes the cleanup happen once per transfer.
  if (e->spontaneous() || !m_running) return;
  m_running = false;
  tmrSend->stop();
  // Every way out restarts the main window's poll.
  m_main.startPoll();
  m_main.YwMainFillInputs();
  // Still set only when the window was closed without finish(), by the operator or by the end of
  // the binding.
  if (m_done) {
    // Closed by the operator before the end: a cancel.
    auto done = std::move(m_done);
    m_done = nullptr;
    done(Result::Cancelled);
  }
}

}  // namespace devices::yw
