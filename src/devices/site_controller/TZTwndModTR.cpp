// The module plan transfer window.
#include "devices/site_controller/TZTwndModTR.h"

#include <QHideEvent>
#include <QVBoxLayout>
#include <filesystem>

#include "app/main/Settings.h"
#include "app/profile/profiles.h"
#include "common/cp1251.h"
#include "common/file_util.h"
#include "devices/common/device_send.h"
#include "devices/site_controller/TZT73_MainForm.h"
#include "devices/site_controller/zt_family.h"
#include "devices/site_controller/zt_module_runtime.h"

namespace devices::zt {

// The callbacks get defaults from the profile and the settings, so the window can work without a
// controller window; begin() replaces some of them when it is given one.
TZTwndModTR::TZTwndModTR(QWidget* parent) : QDialog(parent) {
  setObjectName("TZTwndModTR");
  setWindowTitle(QStringLiteral("План модулей ЦТ-73"));
  auto* lay = new QVBoxLayout(this);
  Label = new QLabel(QStringLiteral("Чтение конфигурации модулей платы ЦТ-73"), this);
  Label->setObjectName("Label");
  ProgresBar = new QProgressBar(this);
  ProgresBar->setObjectName("ProgresBar");
  CancelBtn = new QPushButton(QStringLiteral("Отмена"), this);
  CancelBtn->setObjectName("CancelBtn");
  lay->addWidget(Label);
  lay->addWidget(ProgresBar);
  lay->addWidget(CancelBtn, 0, Qt::AlignHCenter);
  ModulTimer = new QTimer(this);
  ModulTimer->setObjectName("ModulTimer");
  ModulTimer->setInterval(2000);
  connect(ModulTimer, &QTimer::timeout, this, &TZTwndModTR::ModulTimerTimer);
  // Cancelling is just closing: hideEvent() then stops the timer and the transfer.
  connect(CancelBtn, &QPushButton::clicked, this, &QWidget::close);
  devCfg = [] { return app::profile().ProfileDevCfgDir; };
  time2 = [] { return app::settings().time2; };
  // The lower bound of 1 keeps a zero or negative setting from becoming zero or a huge unsigned
  // number.
  timerStateMs = [] { return std::uint32_t(std::max(app::settings().timerState, 1)); };
}

// With a null main, the sender, device number and reported id stay as they were set before the
// call.
void TZTwndModTR::begin(TZT73_MainForm* main) {
  if (main) {
    send = main->send;
    devCfg = main->devCfg;
    deviceNumber = main->DeviceNumber;
    reportedId = main->reportedModuleTableId;
    main->ModulTmrMain->stop();
    // Sent through the controller window's binding: cut there midway, said.
    devices::declareExchange(main->binding(), this, QStringLiteral("Чтение списка модулей"),
                             [this] { return m_running; });
  }
  ProgresBar->setRange(0, 16);
  ProgresBar->setValue(0);
  Label->setText(QStringLiteral("Чтение списка модулей"));
  // Directory and number are copied into the callbacks, so the whole transfer works on the same
  // files even if the members change meanwhile.
  const std::string dir = devCfg ? devCfg() : std::string();
  const std::uint16_t number = deviceNumber;
  ZtPlanPeer peer;
  // An empty result means there is no checksum to compare: either no directory is set or the
  // file's header couldn't be read.
  peer.fileChecksum = [dir, number](const ZtModuleEntry& e) -> std::optional<std::uint16_t> {
    if (dir.empty()) return std::nullopt;
    const auto h = readModuleFileHeader(moduleFilePath(dir, number, e.type, e.number));
    if (!h) return std::nullopt;
    return h->first;
  };
  peer.removeFile = [dir, number](const ZtModuleEntry& e) {
    // The error_code overload keeps a file that is missing or locked from throwing; the outcome is
    // ignored.
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove(moduleFilePath(dir, number, e.type, e.number), ec);
  };
  peer.writeFile = [dir, number](const ZtModuleEntry& e, const std::vector<std::uint8_t>& b) {
    return !dir.empty() && common::writeFileAtomic(moduleFilePath(dir, number, e.type, e.number),
                                                   std::span<const std::uint8_t>(b.data(), b.size()));
  };
  peer.saveTable = [this, dir, number](ZtModuleTable& t) {
    const std::string path = moduleTablePath(dir, number);
    if (dir.empty() || saveModuleTable(path, t) != 0) {
      if (fileError) fileError(path);
      return false;
    }
    // The shared table is replaced only after the file has been saved, so a failed save leaves the
    // earlier table in memory.
    familyData().moduleTable = t;
    return true;
  };
  peer.storeUnregistered = [](std::size_t i, const ZtModuleEntry& e) {
    // An index beyond the table is dropped instead of writing past the array.
    if (i < kModuleEntries) moduleRuntime().lastUnregistered[i] = e;
  };
  // Integer division: 200 * 150 / 2000 gives 15, while 1 * 150 / 2000 gives 0 and is raised to 1
  // in the start() call.
  const std::uint32_t limit = (timerStateMs ? timerStateMs() : 200) * (time2 ? time2() : 150) / 2000;
  m_tr.start(reportedId, std::max<std::uint32_t>(limit, 1), std::move(peer));
  m_running = true;
  ModulTimer->setInterval(2000);
  ModulTimer->start();
}

// Common path after a tick and after an answer: m_tr has already advanced, so the frame it wants
// goes out first, then the display follows its new phase, and last its result decides whether to
// go on.
void TZTwndModTR::after(std::optional<Frame> next) {
  if (next && send) send(*next);
  switch (m_tr.phase()) {
    case ZtPlanTransfer::Phase::Registered: Label->setText(QStringLiteral("Чтение списка зарегистрированных модулей")); break;
    case ZtPlanTransfer::Phase::Unregistered:
      Label->setText(QStringLiteral("Чтение списка незарегистрированных модулей"));
      break;
    case ZtPlanTransfer::Phase::Configs: {
      const ZtModuleEntry e = m_tr.table().entry(m_tr.module());
      Label->setText(QStringLiteral("Чтение конфигурации модуля %1 ").arg(int(std::int16_t(e.number)), 2) +
                     QString::fromStdString(moduleLabelText(e)));
      break;
    }
  }
  // The maximum is at least 1 because a range of 0 to 0 turns the Qt progress bar into a busy
  // indicator.
  ProgresBar->setRange(0, int(std::max<std::size_t>(m_tr.progressMax(), 1)));
  ProgresBar->setValue(int(std::min(m_tr.progress(), m_tr.progressMax())));
  // Setting the interval of an active QTimer restarts it, so the wait is counted anew from this
  // tick or answer.
  ModulTimer->setInterval(int(m_tr.intervalMs()));
  switch (m_tr.result()) {
    case ZtExchange::Running: return;
    case ZtExchange::NoAnswer:
      // The timer and m_running go off before the message, so ticks and answers that come while it
      // is open are ignored.
      ModulTimer->stop();
      m_running = false;
      messages().error(this, windowTitle(), QStringLiteral("Нет ответа от устройства"));
      close();
      return;
    // Closes without a message of its own and without calling finished.
    case ZtExchange::FileError:
      ModulTimer->stop();
      m_running = false;
      close();
      return;
    default: end(); return;
  }
}

void TZTwndModTR::end() {
  ModulTimer->stop();
  m_running = false;
  // Called only for a completed transfer, with the timer already stopped and m_running false,
  // while the window is still open.
  if (finished) finished();
  close();
}

void TZTwndModTR::ModulTimerTimer() {
  if (!m_running) return;
  after(m_tr.tick());
}

void TZTwndModTR::ZtModTransferOnReply(std::span<const std::uint8_t> r) {
  // An answer that arrives after the end or a cancel must not push the finished transfer on.
  if (!m_running) return;
  after(m_tr.onReply(r));
}

// Whatever hides the window ends the transfer here, the "Отмена" button included, and finished
// isn't called.
void TZTwndModTR::hideEvent(QHideEvent* e) {
  ModulTimer->stop();
  m_running = false;
  QDialog::hideEvent(e);
}

}  // namespace devices::zt
