// The module sensor transfer windows.
#include "devices/site_controller/TZT_wnd_prog_DT.h"

#include <QHBoxLayout>
#include <QShowEvent>

#include "app/session/device_binding.h"
#include "devices/common/device_send.h"
#include "devices/site_controller/zt_family.h"

namespace devices::zt {

// mainCopy selects the object name and caption here, and later the tick limit and the mode in
// which the transfer is started.
TZT_wnd_prog_DT::TZT_wnd_prog_DT(QWidget* parent, bool mainCopy) : QDialog(parent), m_mainCopy(mainCopy) {
  setObjectName(mainCopy ? "TReq_conf_DT_ZT86" : "TZT_wnd_prog_DT");
  setWindowTitle(mainCopy ? QStringLiteral("ЦТ-086") : QStringLiteral("ZT_wnd_prog_DT"));
  setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
  setModal(true);
  auto* lay = new QHBoxLayout(this);
  lay->setContentsMargins(1, 1, 1, 1);
  pb_work = new QProgressBar(this);
  pb_work->setObjectName("pb_work");
  pb_work->setRange(0, 100);
  lay->addWidget(pb_work);
  setStyleSheet(QStringLiteral("QDialog { border: 1px solid black; }"));
  tmr1 = new QTimer(this);
  tmr1->setObjectName("tmr1");
  tmr1->setInterval(2000);
  connect(tmr1, &QTimer::timeout, this, &TZT_wnd_prog_DT::tmr1Timer);
  askYesNo = [this](const QString& text) { return messages().question(this, windowTitle(), text); };
  resize(360, 28);
}

// Only stores the parameters and arms m_first; the transfer starts when the window is shown. Call
// it before every run, since a repeated show without it starts nothing. The image is not owned and
// must outlive the transfer.
void TZT_wnd_prog_DT::prepare(std::uint16_t module, std::uint8_t startSubOp, ZtModuleSensorImage* image) {
  m_module = module;
  m_start = startSubOp;
  m_image = image;
  m_first = true;
}

void TZT_wnd_prog_DT::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (e->spontaneous() || !m_first) return;
  m_first = false;
  // Tag is cleared first, so a window that closes before the transfer has ended reports failure.
  Tag = 0;
  pb_work->setValue(0);
  if (!m_image) {
    messages().error(this, QStringLiteral("ЦТ-086"),
                     QStringLiteral("Внутренняя ошибка. Прочитать конфигурацию датчиков температуры блока ЦТ-086 не удалось!"));
    reject();
    return;
  }
  // The limit counts timer ticks of 2000 ms. Without tickLimitBase it is 30000 / 2000 = 15 ticks,
  // and integer division drops any remainder. The main window's copy uses mainTimeoutTicks
  // directly.
  const std::uint32_t limit = m_mainCopy ? mainTimeoutTicks : (tickLimitBase ? tickLimitBase() : 30000) / 2000;
  m_t.start(m_module, m_start, *m_image, limit, m_mainCopy);
  // Sent through the binding the list gave it (its controller's): cut there midway, said.
  devices::declareExchange(app::bindings().heldBy(this), this,
                           m_start == 13 ? QStringLiteral("Чтение конфигурации датчиков температуры из блока")
                                         : QStringLiteral("Запись конфигурации датчиков температуры в блок"),
                           [this] { return isVisible() && m_t.running(); });
  tmr1->setInterval(2000);
  tmr1->start();
  // The first tick is made by hand, so the transfer begins at once instead of after the first 2 s
  // interval.
  tmr1Timer();
}

void TZT_wnd_prog_DT::tmr1Timer() {
  apply(m_t.tick());
  // The machine chooses the next wait after each tick. If apply() has stopped the timer,
  // setInterval() doesn't start it again.
  tmr1->setInterval(m_t.intervalMs());
}

void TZT_wnd_prog_DT::onReply(std::span<const std::uint8_t> reply) {
  // Replies are dropped while the window is hidden or a question is open, so the machine doesn't
  // advance before it has the operator's answer.
  if (!isVisible() || m_asking) return;
  tmr1->stop();
  apply(m_t.onReply(reply));
  // Stopping and restarting makes the wait count from this reply. The timer stays off when the
  // transfer has ended or apply() has just raised a question.
  if (m_t.running() && !m_asking) tmr1->start();
}

void TZT_wnd_prog_DT::apply(const ZtSensorStep& s) {
  for (const Frame& f : s.send)
    if (send) send(f);
  pb_work->setValue(m_t.gauge());
  if (s.question != ZtSensorQuestion::None) {
    // The question is asked outside the reply handler; the strip stays (hiding it would end the modal run).
    tmr1->stop();
    m_asking = true;
    const QString text = QString::fromStdString(s.questionText);
    QTimer::singleShot(0, this, [this, text] {
      const bool yes = askYesNo && askYesNo(text);
      // The flag is cleared before answer(), so replies to the frames sent next are accepted
      // again.
      m_asking = false;
      const ZtSensorStep next = m_t.answer(yes);
      if (!next.done) {
        pb_work->setValue(m_t.gauge());
        // The timer starts before apply(), because the next step may hold another question, and
        // apply() then has to stop it again.
        tmr1->start();
      }
      apply(next);
    });
    return;
  }
  if (!s.done) return;
  tmr1->stop();
  // The cache is reloaded or saved before refill, so that the refill comes after the cache has
  // changed.
  if (s.reloadCache) {
    if (reloadCache) reloadCache();
    if (refill) refill();
  }
  if (s.saveCache && saveCache) saveCache();
  if ((s.saveCache || s.refill) && refill) refill();
  if (s.moduleApplied && moduleApplied) moduleApplied();
  // Tag is set before accept() or reject(), so it already holds the result when the modal call
  // returns.
  Tag = s.tag;
  if (!s.error.empty()) messages().error(this, QStringLiteral("ЦТ-086"), QString::fromStdString(s.error));
  if (Tag) accept();
  else reject();
}

TReq_conf_DT_ZT86::TReq_conf_DT_ZT86(QWidget* parent) : TZT_wnd_prog_DT(parent, true) {}

}  // namespace devices::zt
