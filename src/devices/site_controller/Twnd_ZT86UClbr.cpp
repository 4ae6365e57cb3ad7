// The voltage meters' calibration window.
#include "devices/site_controller/Twnd_ZT86UClbr.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QShowEvent>
#include <algorithm>

#include "devices/site_controller/zt_family.h"

namespace devices::zt {

namespace {
const char* const kClbrLower = "Установить нижнюю границу измеряемого параметра";
const char* const kClbrUpper = "Установить верхнюю границу измеряемого параметра";
}  // namespace

Twnd_ZT86UClbr::Twnd_ZT86UClbr(QWidget* parent)
    : ZtCalibrationBase("Twnd_ZT86UClbr", "Калибровка измерителей напряжения", "Эталонное значение", parent) {
  auto* g = new QGroupBox(this);
  g->setObjectName("rg1");
  auto* gl = new QHBoxLayout(g);
  // The button index selects the target: 0 to 3 are single meters, 4 is all of them together.
  const char* items[5] = {"№1", "№2", "№3", "№4", "Все сразу"};
  for (int i = 0; i < 5; ++i) {
    rg1[std::size_t(i)] = new QRadioButton(QString::fromUtf8(items[i]), g);
    gl->addWidget(rg1[std::size_t(i)]);
  }
  rg1[0]->setChecked(true);
  layout_->insertWidget(1, g);
  connect(tmrClbr, &QTimer::timeout, this, &Twnd_ZT86UClbr::tmrClbrTimer);
  connect(btnClbrStart, &QPushButton::clicked, this, &Twnd_ZT86UClbr::btnClbrStartClick);
  connect(btnClbrCancel, &QPushButton::clicked, this, &Twnd_ZT86UClbr::btnClbrCancelClick);
}

void Twnd_ZT86UClbr::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Only a real opening resets the state; restoring from minimised keeps the step and the awaited
  // reply.
  if (e->spontaneous()) return;
  step = 0;
  lblCurOp->setText(QString::fromUtf8(kClbrLower));
  edtValue->setText(QStringLiteral("0"));
  m_last.clear();
  idle();
}

void Twnd_ZT86UClbr::showStep() { lblCurOp->setText(QString::fromUtf8(step == 1 ? kClbrUpper : kClbrLower)); }

void Twnd_ZT86UClbr::btnClbrStartClick() {
  float v = 0;
  if (!startStep(v)) return;
  int item = 0;
  for (int i = 0; i < 5; ++i)
    if (rg1[std::size_t(i)]->isChecked()) item = i;
  // A single meter is addressed by its number with step 0 or 1: №3 at the upper bound gives 3 and
  // 1. For all at once the second argument is 1 and the step is shifted by 3, giving 3 for the
  // lower bound and 4 for the upper.
  m_last = item == 4 ? calibrationRequest(entry.number, 1, std::uint8_t(step + 3), v)
                     : calibrationRequest(entry.number, std::uint8_t(item + 1), std::uint8_t(step), v);
  if (send) send(m_last);
}

void Twnd_ZT86UClbr::ZtVoltageCalibrOnReply(std::span<const std::uint8_t> r) {
  // The reply has to repeat the 12 bytes of the request. An empty m_last means nothing is awaited,
  // and the length test on r keeps the comparison inside the reply.
  if (m_last.size() != 12 || r.size() < 12 || !std::equal(m_last.begin(), m_last.end(), r.begin())) return;
  // Cleared at once, so a duplicate of the same reply cannot advance the step twice.
  m_last.clear();
  idle();
  if (step == 0) {
    step = 1;
    lblCurOp->setText(QString::fromUtf8(kClbrUpper));
    return;
  }
  messages().information(this, windowTitle(), QStringLiteral("Калибровка завершена"));
  // Back to the lower bound with the window still open, so another meter can be chosen and
  // calibrated.
  step = 0;
  lblCurOp->setText(QString::fromUtf8(kClbrLower));
}

void Twnd_ZT86UClbr::btnClbrCancelClick() {
  tmrClbr->stop();
  edtValue->setText(QStringLiteral("0"));
  showStep();
  btnClbrStart->setEnabled(true);
  btnClbrCancel->setEnabled(false);
  // Forgetting the request makes a reply that arrives after the cancel go unmatched. The step
  // itself is kept, so the same bound can be started again.
  m_last.clear();
}

void Twnd_ZT86UClbr::tmrClbrTimer() {
  // Nothing changes until the base class reports that the wait is over; the step is then kept and
  // only its caption is set again.
  if (!secondPassed()) return;
  lblCurOp->setText(step == 1 ? QString::fromUtf8(kClbrUpper) : QStringLiteral("Установка нижнего предела измеряемого параметра"));
}

}  // namespace devices::zt
