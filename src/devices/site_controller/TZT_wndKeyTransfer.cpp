// The key reader list transfer windows.
#include "devices/site_controller/TZT_wndKeyTransfer.h"

#include <QHBoxLayout>
#include <QShowEvent>

#include "app/session/device_binding.h"
#include "devices/common/device_send.h"
#include "devices/site_controller/zt_family.h"

namespace devices::zt {

// The write flag picks the title, the bar's object name and the error text here, and later which
// transfer the machine starts.
TZT_wndKeyTransfer::TZT_wndKeyTransfer(bool write, QWidget* parent) : QDialog(parent), m_write(write) {
  setWindowTitle(write ? QStringLiteral("Запись конфигурации считывателя ключа ...")
                       : QStringLiteral("Чтение конфигурации считывателя ключа ..."));
  setModal(true);
  auto* lay = new QHBoxLayout(this);
  bar = new QProgressBar(this);
  bar->setObjectName(write ? "barSaveCfg" : "barLoadCfg");
  bar->setRange(0, 100);
  lay->addWidget(bar, 1);
  BitBtn1 = new QPushButton(QStringLiteral("Отмена"), this);
  BitBtn1->setObjectName("BitBtn1");
  lay->addWidget(BitBtn1);
  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(100);
  connect(Timer1, &QTimer::timeout, this, &TZT_wndKeyTransfer::Timer1Timer);
  connect(BitBtn1, &QPushButton::clicked, this, [this] {
    m_machine.cancel();
    reject();
  });
  resize(420, 60);
}

void TZT_wndKeyTransfer::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Spontaneous show events come from the window system, for example on restoring a minimised
  // window. Acting on them would start the running transfer again from zero.
  if (e->spontaneous()) return;
  bar->setValue(0);
  if (!list) {
    reject();
    return;
  }
  if (m_write) m_machine.startWrite(*list);
  else m_machine.startRead();
  // Sent through the binding its controller's window gave it: cut there midway, said.
  devices::declareExchange(app::bindings().heldBy(this), this,
                           m_write ? QStringLiteral("Запись списка ключей") : QStringLiteral("Чтение списка ключей"),
                           [this] { return isVisible() && m_machine.running(); });
  // The timer starts before the first tick because that tick may already end the transfer, and
  // apply() must find a timer it can stop.
  Timer1->start();
  Timer1Timer();
}

// Accept, reject and closing the window end here, so neither the timer nor the machine runs on
// behind a hidden window.
void TZT_wndKeyTransfer::hideEvent(QHideEvent* e) {
  Timer1->stop();
  m_machine.cancel();
  QDialog::hideEvent(e);
}

void TZT_wndKeyTransfer::Timer1Timer() { apply(m_machine.tick()); }

void TZT_wndKeyTransfer::HandlePacket(std::span<const std::uint8_t> reply) {
  if (!isVisible()) return;
  apply(m_machine.onReply(reply));
}

// Ticks and replies both end up here. Frames go out before the result is looked at, so those of a
// final step are sent too.
void TZT_wndKeyTransfer::apply(const ZtKeyTransferStep& s) {
  for (const Frame& f : s.send)
    if (send) send(f);
  bar->setValue(m_machine.progress());
  if (s.result == ZtKeyTransferResult::Running) return;
  // Stopped before the message, so no further tick arrives while it is up.
  Timer1->stop();
  if (s.result == ZtKeyTransferResult::Failed) {
    messages().error(this, windowTitle(),
                     m_write ? QStringLiteral("Ошибка записи конфигурации") : QStringLiteral("Ошибка чтения конфигурации"));
    reject();
    return;
  }
  // A read replaces the shared list only now that it is complete.
  if (!m_write && list) *list = m_machine.list();
  // Both directions pass the machine's own list, and only when the final step asks for it.
  if (s.writeCache && writeCache) writeCache(m_machine.list());
  accept();
}

TZT_wndLoad_iButtonCfg::TZT_wndLoad_iButtonCfg(QWidget* parent) : TZT_wndKeyTransfer(false, parent) {
  setObjectName("TZT_wndLoad_iButtonCfg");
}

TZT_wndSave_iButtonCfg::TZT_wndSave_iButtonCfg(QWidget* parent) : TZT_wndKeyTransfer(true, parent) {
  setObjectName("TZT_wndSave_iButtonCfg");
}

}  // namespace devices::zt
