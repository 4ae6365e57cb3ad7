// The older channel block configuration transfer window.
#include "devices/channel_block/TYW_wndLoad.h"

#include <QHideEvent>
#include <QShowEvent>
#include <QVBoxLayout>
#include <mutex>

#include "app/profile/device_table.h"
#include "app/profile/profiles.h"
#include "common/file_util.h"
#include "devices/channel_block/TYW_wndMain.h"
#include "devices/channel_block/yw_config_file.h"
#include "devices/channel_block/yw_ui.h"
#include "app/session/device_binding.h"

namespace devices::yw {

// Runs one configuration read or write between the program and a block, driven by a 100 ms timer.
// Showing the window starts the transfer in the direction held by m_mode, so that has to be set
// beforehand; the main window is disabled and its polling stopped meanwhile. Requests leave
// through the send callback, replies come in through HandlePacket(), and each tick asks the
// transfer for its outcome. Hiding the window ends the transfer, writes the log and gives the main
// window back.
TYW_wndLoad::TYW_wndLoad(TYW_wndMain& main) : QWidget(&main, Qt::Tool), m_main(main), m_transfer(main.config()) {
  setObjectName("YW_wndLoad");
  setWindowTitle(QStringLiteral("Блок ЯШ-61"));
  resize(342, 96);
  auto* l = new QVBoxLayout(this);
  lblCurOp = new QLabel(this);
  lblCurOp->setObjectName("lblCurOp");
  pbConf = new QProgressBar(this);
  pbConf->setObjectName("pbConf");
  btnCancel = new QPushButton(QStringLiteral("Отмена"), this);
  btnCancel->setObjectName("btnCancel");
  btnCancel->setShortcut(Qt::Key_Escape);
  mmoLog = new QPlainTextEdit(this);
  mmoLog->setObjectName("mmoLog");
  mmoLog->hide();
  l->addWidget(lblCurOp);
  l->addWidget(pbConf);
  l->addWidget(btnCancel);
  tmrSend = new QTimer(this);
  tmrSend->setObjectName("tmrSend");
  tmrSend->setInterval(100);
  connect(tmrSend, &QTimer::timeout, this, &TYW_wndLoad::tmrSendTimer);
  connect(btnCancel, &QPushButton::clicked, this, &TYW_wndLoad::btnCancelClick);
  // Reads m_block at the time of sending, so requests go to the block that showEvent() stored, not
  // to one chosen at construction.
  m_transfer.send = [this](const std::vector<std::uint8_t>& q) { ywSendFrom(this, m_block, q); };
  m_transfer.askApply = [this] {
    return ywBoxes().ask(this, QStringLiteral(" Запись конфигурации завершена! Применить конфигурацию?"), QString(),
                         YwIcon::Question);
  };
}

void TYW_wndLoad::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Spontaneous events come from the window system, for example on restoring a minimized window;
  // without this test they would start the transfer again.
  if (e->spontaneous()) return;
  lblCurOp->setText(m_mode == YwLoadTransfer::Mode::Read ? QStringLiteral("Производится чтение конфигурации блока ЯШ-61")
                                                         : QStringLiteral("Производится запись конфигурации блока ЯШ-61"));
  // The transfer belongs to the block shown now: a profile's close or another block in the window ends it,
  // said, and closes this window; nothing of it reaches another block.
  m_block = m_main.DeviceAddress();
  const app::DeviceBinding b = app::bindings().bindChild(this, m_main.binding());
  b.setExchange((m_mode == YwLoadTransfer::Mode::Write ? QStringLiteral("Запись конфигурации в блок ")
                                                       : QStringLiteral("Чтение конфигурации блока ")) +
                    m_main.deviceCaption(),
                [this] { return m_transfer.mode() != YwLoadTransfer::Mode::Idle; });
  m_main.setEnabled(false);
  m_main.stopPoll();
  pbConf->setMaximum(YwLoadTransfer::kPieces);
  pbConf->setValue(0);
  // The result and the log are cleared before the start, so nothing of an earlier run is taken for
  // this one.
  m_result = Result::None;
  m_transfer.clearLog();
  mmoLog->clear();
  m_transfer.start(m_mode);
  tmrSend->start();
}

void TYW_wndLoad::hideEvent(QHideEvent* e) {
  QWidget::hideEvent(e);
  if (e->spontaneous()) return;
  tmrSend->stop();
  // Covers closing in mid-transfer: going back to Idle also makes the exchange test given to the
  // binding return false.
  if (m_transfer.mode() != YwLoadTransfer::Mode::Idle) m_transfer.start(YwLoadTransfer::Mode::Idle);
  m_main.startPoll();
  std::string text;
  for (const auto& line : m_transfer.log()) text += line + "\r\n";
  common::writeFileAtomic(logPath, text);
  m_main.YwMainFillInputs();
  m_main.setEnabled(true);
}

// PollLock is held only around the node accesses, not while the file is written or the error box
// is shown. The node is therefore looked up a second time at the end instead of keeping the
// pointer. An unknown device index returns before the file is touched.
void TYW_wndLoad::cacheConfig() {
  // YwCacheConfig: the image into the device's cache and the per-device file in the older form.
  auto& t = app::deviceTables();
  const std::uint16_t index = m_main.deviceIndex();
  const auto& cfg = m_main.config();
  {
    std::lock_guard<std::mutex> g(t.PollLock);
    auto* node = t.pollNode(index);
    if (!node) return;
    node->cached_config.assign(cfg.image.begin(), cfg.image.end());
  }
  const std::string folder = app::profile().ProfileDevCfgDir;
  // Stays false with an empty folder too, which shows the error box and leaves cache_valid at 0
  // although the image was already copied to the node.
  bool written = false;
  if (!folder.empty())
    written = YwSaveConfigFile(YwDeviceConfigPath(folder, m_main.record().node_id), cfg, YwBuildBlockList(0x0100), 0x0100, 0);
  if (!written)
    ywBoxes().tell(this, QStringLiteral("Ошибка открытия файла"), QStringLiteral("Ошибка"), YwIcon::Error);
  std::lock_guard<std::mutex> g(t.PollLock);
  if (auto* node = t.pollNode(index)) node->cache_valid = written ? 1 : 0;
}

void TYW_wndLoad::tmrSendTimer() {
  const auto out = m_transfer.tick();
  pbConf->setValue(m_transfer.progress());
  mmoLog->setPlainText(QString());
  switch (out) {
    case YwLoadTransfer::Outcome::Running: return;
    case YwLoadTransfer::Outcome::ReadDone:
    case YwLoadTransfer::Outcome::Applied:
      // The timer stops before cacheConfig(), which may show a box, so that no further tick
      // handles the same transfer.
      tmrSend->stop();
      cacheConfig();
      m_result = Result::Ok;
      close();
      return;
    // Written without being applied: the device's cache is left alone and m_result stays None,
    // unlike the case above.
    case YwLoadTransfer::Outcome::Written:
      tmrSend->stop();
      close();
      return;
    case YwLoadTransfer::Outcome::NoReply:
      tmrSend->stop();
      m_result = Result::Abort;
      ywBoxes().tell(this, QStringLiteral("Нет ответа от устройства"), QStringLiteral("Ошибка"), YwIcon::Error);
      // A failed read closes at once, while a failed write leaves the window open; the main window
      // stays disabled until this one is hidden.
      if (m_mode == YwLoadTransfer::Mode::Read) close();
      return;
    case YwLoadTransfer::Outcome::Cancelled:
      tmrSend->stop();
      m_result = Result::Abort;
      ywBoxes().tell(this, QStringLiteral("Отменено пользователем"), QStringLiteral("Инфо!"), YwIcon::Information);
      if (m_mode == YwLoadTransfer::Mode::Read) close();
      return;
  }
}

// Does not close the window itself; that is left to the tick that returns Cancelled.
void TYW_wndLoad::btnCancelClick() {
  m_transfer.cancel();
  m_main.configMatched = true;
  // A cancelled read leaves the editor as it was: the cached image goes back.
  auto& t = app::deviceTables();
  std::lock_guard<std::mutex> g(t.PollLock);
  const auto* node = t.pollNode(m_main.deviceIndex());
  // The size test protects copy_n, which reads kSize bytes: an empty or short cache leaves the
  // editor's image as it is. The lock is held during the copy because the node is shared.
  if (node && node->cached_config.size() >= img::kSize)
    std::copy_n(node->cached_config.begin(), img::kSize, m_main.config().image.begin());
}

void TYW_wndLoad::HandlePacket(Payload p) {
  // Once the window is hidden, late replies are dropped and do not reach the ended transfer.
  if (isVisible()) m_transfer.onReply(p);
}

}  // namespace devices::yw
