// The configuration transfer window.
#include "devices/site_controller/TZTwndTR.h"

#include <QEventLoop>
#include <QHideEvent>
#include <QVBoxLayout>

#include "app/main/Settings.h"
#include "app/profile/device_table.h"
#include "app/profile/profiles.h"
#include "common/cp1251.h"
#include "common/device_names.h"
#include "devices/site_controller/zt_family.h"
#include "devices/site_controller/zt_value_format.h"
#include "net/send_to_node.h"
#include "devices/common/device_send.h"
#include "app/session/device_binding.h"

namespace devices::zt {

TZTwndTR::TZTwndTR(QWidget* parent) : app::TNetDevice(parent) {
  setObjectName("TZTwndTR");
  setWindowTitle(QStringLiteral("Плата ЦТ-73"));
  setWindowModality(Qt::ApplicationModal);
  auto* lay = new QVBoxLayout(this);
  lblCurOp = new QLabel(this);
  lblCurOp->setObjectName("lblCurOp");
  Progress = new QProgressBar(this);
  Progress->setObjectName("Progress");
  Progress->setRange(0, 30);
  BitBtn1 = new QPushButton(QStringLiteral("Отмена"), this);
  BitBtn1->setObjectName("BitBtn1");
  lay->addWidget(lblCurOp);
  lay->addWidget(Progress);
  lay->addWidget(BitBtn1, 0, Qt::AlignHCenter);
  SendTimer = new QTimer(this);
  SendTimer->setObjectName("SendTimer");
  SendTimer->setInterval(200);
  connect(SendTimer, &QTimer::timeout, this, &TZTwndTR::SendTimerTimer);
  connect(BitBtn1, &QPushButton::clicked, this, &TZTwndTR::BitBtn1Click);
  // The address is read at each send, so a device address set after construction is the one used.
  send = [this](const Frame& f) { devices::sendToDevice(this, DeviceAddress(), kServicePort, f); };
  time2 = [] { return app::settings().time2; };
  // The floor of 1 is applied before the cast to unsigned: a setting of 0 or -5 gives 1 instead of
  // zero or a huge wrapped number.
  timerStateMs = [] { return std::uint32_t(std::max(app::settings().timerState, 1)); };
  devCfg = [] { return app::profile().ProfileDevCfgDir; };
  registerForPackets("TZTwndTR");
}

TZTwndTR::~TZTwndTR() { unregisterForPackets(); }

// Mode 1 writes and mode 2 reads. Nothing is sent from here: the machine is only primed, and the
// frames go out through apply() once SendTimer ticks or a reply arrives.
void TZTwndTR::begin(int mode) {
  Tag = mode;
  m_read = mode == 2;
  // The model name comes back in CP1251, so the literal is converted to the same bytes before
  // comparing; a UTF-8 literal would never match. The result only selects the noun in the caption.
  const bool block = common::ZtModelName(FirmwareWord, ModelWord, 2) == common::utf8ToCp1251("Блок");
  lblCurOp->setText(QString::fromUtf8(mode == 1 ? "Производится запись конфигурации " : "Производится чтение конфигурации ") +
                    QString::fromUtf8(block ? "блока " : "платы ") +
                    QString::fromStdString(common::cp1251ToUtf8(common::ZtModelName(FirmwareWord, ModelWord, 3))));
  Progress->setValue(0);
  SendTimer->setInterval(200);
  // The machine starts from the edited copy in both modes. It has to be started before SendTimer,
  // because each tick goes straight to it.
  m_machine.start(mode == 1 ? ZtTransferMode::Write : ZtTransferMode::Read, familyData().editedCopy, 200, time2(),
                  timerStateMs());
  // The exchange counts as active only while the window is shown and the machine runs, so hiding
  // the window ends it without a separate call.
  devices::declareExchange(binding(), this,
                           QString::fromUtf8(mode == 1 ? "Запись конфигурации" : "Чтение конфигурации"),
                           [this] { return isVisible() && m_machine.running(); });
  SendTimer->start();
}

// Blocks the caller in a local event loop that hideEvent() quits. The window is shown before
// begin() because the exchange test depends on its visibility.
void TZTwndTR::runModal(int mode) {
  show();
  begin(mode);
  QEventLoop loop;
  QMetaObject::Connection c = connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
  m_loop = &loop;
  // If the window was hidden already, no later hide event would come to quit the loop, so it is
  // not entered.
  if (isVisible()) loop.exec();
  m_loop = nullptr;
  disconnect(c);
}

// finish() and a direct close both end here, which makes this the common place to stop the timer
// and the machine and to release runModal().
void TZTwndTR::hideEvent(QHideEvent* e) {
  SendTimer->stop();
  m_machine.stop();
  app::TNetDevice::hideEvent(e);
  if (m_loop) m_loop->quit();
}

// Drops packets from another port, without a source or from another address, so a second
// controller's replies cannot advance this transfer. The span length comes from LastPacketLength,
// which must still describe this packet.
void TZTwndTR::HandlePacket(const std::uint8_t* data, std::uint16_t port, const std::uint8_t* source) {
  if (port != kServicePort || !source) return;
  const app::Addr4 from{source[0], source[1], source[2], source[3]};
  if (from != DeviceAddress()) return;
  apply(m_machine.onReply(std::span<const std::uint8_t>(data, LastPacketLength)));
}

void TZTwndTR::SendTimerTimer() { apply(m_machine.tick()); }

// A failed file write is passed on with the file name; other results of writeCache() are not
// reported.
void TZTwndTR::rewriteCache(const ZtConfigImage& img) {
  std::string file;
  if (writeCache(app::deviceTables(), DeviceAddress(), img, devCfg(), &file) == CacheWrite::FileError &&
      peer.cacheFileError)
    peer.cacheFileError(file);
}

// Carries out one step of the machine, whether it came from a tick or a reply: frames first, then
// the gauge, then the event. Events that end the transfer update the shared copies before finish()
// hides the window.
void TZTwndTR::apply(const ZtTransferStep& s) {
  for (const Frame& f : s.send)
    if (send) send(f);
  if (s.progress) Progress->setValue(m_machine.gauge());
  ZtFamilyData& fam = familyData();
  switch (s.event) {
    case ZtTransferEvent::None: return;
    case ZtTransferEvent::AskApply: {
      // The question runs its own event loop; with the timer stopped, no tick can move the machine
      // while the user decides.
      SendTimer->stop();
      const bool yes = messages().question(this, windowTitle(),
                                           QStringLiteral("Запись конфигурации завершена. Применить конфигурацию?"));
      if (!isVisible() && !m_loop) return;
      const ZtTransferStep next = m_machine.answerApply(yes);
      // On refusal the device copy, the identifiers and the cache stay as they were; only the
      // panels are rebuilt.
      if (!yes) {
        if (peer.rebuildPanels) peer.rebuildPanels();
        finish();
        return;
      }
      // Started before the nested apply(), so that if the next step already ends the transfer, its
      // stop comes last and the timer does not keep running.
      SendTimer->start();
      apply(next);
      return;
    }
    case ZtTransferEvent::Applied: {
      SendTimer->stop();
      // The machine must have set the identifier before it reports Applied, since it is
      // dereferenced without a test.
      const std::uint16_t id = *m_machine.appliedId();
      fam.optionsConfigId = id;
      if (peer.setMainConfigId) peer.setMainConfigId(id);
      // The analog and discrete parts just written now count as the device's state. The cache is
      // built from the whole edited copy, stamped with the new identifier.
      fam.deviceCopy.analog = fam.editedCopy.analog;
      fam.deviceCopy.discrete = fam.editedCopy.discrete;
      if (peer.rebuildPanels) peer.rebuildPanels();
      ZtConfigImage cache = fam.editedCopy;
      cache.configId = id;
      rewriteCache(cache);
      finish();
      return;
    }
    case ZtTransferEvent::ReadDone: {
      SendTimer->stop();
      fam.editedCopy = m_machine.edited();
      fam.deviceCopy.analog = fam.editedCopy.analog;
      fam.deviceCopy.discrete = fam.editedCopy.discrete;
      // The identifier belonging to the records read is the one the main window holds; without
      // that callback it is 0.
      const std::uint16_t id = peer.mainConfigId ? peer.mainConfigId() : 0;
      fam.optionsConfigId = id;
      // Lists and panels are notified only after both copies hold the new records, so what they
      // rebuild from is current.
      if (peer.listsChanged) peer.listsChanged();
      if (peer.rebuildPanels) peer.rebuildPanels();
      ZtConfigImage cache = fam.deviceCopy;
      cache.configId = id;
      rewriteCache(cache);
      finish();
      return;
    }
    case ZtTransferEvent::TimedOut:
      SendTimer->stop();
      // A read that breaks off keeps the records received so far in the edited copy; the device
      // copy and the cache are not touched.
      if (m_read) fam.editedCopy = m_machine.edited();
      messages().error(this, windowTitle(), QStringLiteral("Операция прервана. Нет ответа от устройства"));
      finish();
      return;
  }
}

// Hiding triggers hideEvent(), which stops the machine and lets runModal() return.
void TZTwndTR::finish() {
  Tag = 0;
  SendTimer->stop();
  hide();
}

void TZTwndTR::BitBtn1Click() {
  // The records that arrived before stay in the edited copy; the cache flag stays as it was.
  if (m_read) familyData().editedCopy = m_machine.edited();
  finish();
}

}  // namespace devices::zt
