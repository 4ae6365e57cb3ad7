// The current meter calibration window.
#include "devices/site_controller/Twnd_ZT86IClbr.h"

#include <QShowEvent>

#include "devices/site_controller/zt_family.h"

namespace devices::zt {

namespace {
const char* const kSteps[3] = {"Установка нуля", "Установить верхнюю границу измеряемого параметра",
                               "Установить нижнюю границу измеряемого параметра"};
}  // namespace

// Versions keep the major number in the low byte: 0x0302 is 2.03 and hardware 0x0201 is 1.02. A
// plain integer comparison would put 3.01 (0x0103) below 2.03, hence moduleVersionNewer().
bool Twnd_ZT86IClbr::supportsCheck(const ZtModuleEntry& e) {
  return (e.hardware == 0x0101 && moduleVersionNewer(e.software, 0x0302)) ||
         (e.hardware == 0x0201 && moduleVersionNewer(e.software, 0x0402));
}

// Bounds are exclusive: step 0 accepts 411 to 613, step 1 717 to 941, step 2 83 to 306. The
// waiting values 3 to 5 yield false, so the caller subtracts 3 first.
bool Twnd_ZT86IClbr::plausible(int s, std::uint16_t r) {
  switch (s) {
    case 0: return r > 410 && r < 614;
    case 1: return r > 716 && r < 942;
    case 2: return r > 82 && r < 307;
    default: return false;
  }
}

Twnd_ZT86IClbr::Twnd_ZT86IClbr(QWidget* parent)
    : ZtCalibrationBase("Twnd_ZT86IClbr", "Калибровка измерителя тока", "Модуль эталонного значения", parent) {
  connect(tmrClbr, &QTimer::timeout, this, &Twnd_ZT86IClbr::tmrClbrTimer);
  connect(btnClbrStart, &QPushButton::clicked, this, &Twnd_ZT86IClbr::btnClbrStartClick);
  connect(btnClbrCancel, &QPushButton::clicked, this, &Twnd_ZT86IClbr::btnClbrCancelClick);
}

void Twnd_ZT86IClbr::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Restoring a minimised window also raises a show event; it must not reset a calibration in
  // progress.
  if (e->spontaneous()) return;
  step = 0;
  elapsed = 0;
  edtValue->setText(QStringLiteral("0"));
  showStep();
  idle();
}

void Twnd_ZT86IClbr::showStep() {
  if (step < 3) lblCurOp->setText(QString::fromUtf8(kSteps[step]));
}

// Uses the value stored at the start, so editing the field during a check does not alter what is
// sent.
void Twnd_ZT86IClbr::sendStep() {
  if (send) send(calibrationRequest(entry.number, 0, std::uint8_t(step), m_value));
}

void Twnd_ZT86IClbr::btnClbrStartClick() {
  if (!startStep(m_value)) return;
  if (supportsCheck(entry)) {
    // Marks the check as pending while keeping the step: step 1 becomes 4, the check reply brings
    // it back to 1, and the calibration reply then moves it to 2.
    step += 3;
    if (send) send(currentCheckRequest(entry.number));
  } else {
    sendStep();
  }
}

// Accepts only analog replies from the module being calibrated. Operation 1 completes a step and
// operation 17 answers the check, each only in its own range of step.
void Twnd_ZT86IClbr::ZtCurrentCalibrOnReply(std::span<const std::uint8_t> r) {
  const auto m = decodeModuleReply(r);
  if (!m || m->type != kModuleAnalog || m->number != entry.number) return;
  if (step < 3 && m->subOp == 1) {
    idle();
    if (step == 2) {
      step = 0;
      showStep();
      messages().information(this, windowTitle(), QStringLiteral("Калибровка завершена"));
      close();
      return;
    }
    ++step;
    showStep();
    return;
  }
  if (step >= 3 && m->subOp == 17) {
    const auto reading = decodeCurrentCheck(r);
    // An undecodable reading leaves the check pending, so a later reply or the timeout settles it.
    if (!reading) return;
    step -= 3;
    if (!plausible(step, *reading) &&
        !messages().question(this, QStringLiteral("Внимание"),
                             QStringLiteral("Вероятно, некорректно выставлен ток калибровки. Продолжить?"))) {
      // Declining stays on the same step, ready to be started again after correcting the current.
      showStep();
      idle();
      return;
    }
    btnClbrStart->setEnabled(false);
    btnClbrCancel->setEnabled(true);
    // The wait starts over for the calibration request, so time spent on the check or the question
    // is not charged to it.
    elapsed = 0;
    tmrClbr->start();
    sendStep();
  }
}

void Twnd_ZT86IClbr::btnClbrCancelClick() {
  if (step >= 3) step -= 3;
  edtValue->setText(QStringLiteral("0"));
  showStep();
  idle();
}

void Twnd_ZT86IClbr::tmrClbrTimer() {
  if (!secondPassed()) return;
  // A timeout during a check returns to the step it belonged to, so the operator can repeat it.
  if (step >= 3) step -= 3;
  showStep();
}

}  // namespace devices::zt
