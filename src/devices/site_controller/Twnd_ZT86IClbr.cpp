// The current meter calibration window.
#include "devices/site_controller/Twnd_ZT86IClbr.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QShowEvent>

#include "devices/site_controller/zt_family.h"

namespace devices::zt {

namespace {
const char* const kSteps[3] = {"Установка нуля", "Установить верхнюю границу измеряемого параметра",
                               "Установить нижнюю границу измеряемого параметра"};
}  // namespace

bool Twnd_ZT86IClbr::supportsCheck(const ZtModuleEntry& e) {
  return (e.hardware == 0x0101 && moduleVersionNewer(e.software, 0x0302)) ||
         (e.hardware == 0x0201 && moduleVersionNewer(e.software, 0x0402));
}

bool Twnd_ZT86IClbr::plausible(int s, std::uint16_t r) {
  switch (s) {
    case 0: return r > 410 && r < 614;
    case 1: return r > 716 && r < 942;
    case 2: return r > 82 && r < 307;
    default: return false;
  }
}

Twnd_ZT86IClbr::Twnd_ZT86IClbr(QWidget* parent) : QDialog(parent) {
  setObjectName("Twnd_ZT86IClbr");
  setWindowTitle(QStringLiteral("Калибровка измерителя тока"));
  auto* lay = new QVBoxLayout(this);
  auto* memo = new QPlainTextEdit(this);
  memo->setReadOnly(true);
  memo->setPlainText(QStringLiteral("Подайте на вход измерителя эталонный ток, введите его значение и начните "
                                    "калибровку шага."));
  lay->addWidget(memo);
  lblCurOp = new QLabel(this);
  lblCurOp->setObjectName("lblCurOp");
  lay->addWidget(lblCurOp);
  auto* f = new QFormLayout;
  edtValue = new QLineEdit(QStringLiteral("0"), this);
  edtValue->setObjectName("edtValue");
  f->addRow(QStringLiteral("Модуль эталонного значения"), edtValue);
  lay->addLayout(f);
  auto* b = new QHBoxLayout;
  btnClbrStart = new QPushButton(QStringLiteral("Начать калибровку"), this);
  btnClbrStart->setObjectName("btnClbrStart");
  btnClbrCancel = new QPushButton(QStringLiteral("Прервать калибровку"), this);
  btnClbrCancel->setObjectName("btnClbrCancel");
  b->addWidget(btnClbrStart);
  b->addWidget(btnClbrCancel);
  lay->addLayout(b);
  tmrClbr = new QTimer(this);
  tmrClbr->setObjectName("tmrClbr");
  tmrClbr->setInterval(1000);
  connect(tmrClbr, &QTimer::timeout, this, &Twnd_ZT86IClbr::tmrClbrTimer);
  connect(btnClbrStart, &QPushButton::clicked, this, &Twnd_ZT86IClbr::btnClbrStartClick);
  connect(btnClbrCancel, &QPushButton::clicked, this, &Twnd_ZT86IClbr::btnClbrCancelClick);
}

void Twnd_ZT86IClbr::prepareFor(const ZtModuleEntry& e, int tag) {
  entry = e;
  Tag = tag;
}

void Twnd_ZT86IClbr::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (e->spontaneous()) return;
  step = 0;
  elapsed = 0;
  edtValue->setText(QStringLiteral("0"));
  showStep();
  idle();
}

void Twnd_ZT86IClbr::hideEvent(QHideEvent* e) {
  tmrClbr->stop();
  QDialog::hideEvent(e);
}

void Twnd_ZT86IClbr::showStep() {
  if (step < 3) lblCurOp->setText(QString::fromUtf8(kSteps[step]));
}

void Twnd_ZT86IClbr::idle() {
  tmrClbr->stop();
  btnClbrCancel->setEnabled(false);
  btnClbrStart->setEnabled(true);
}

void Twnd_ZT86IClbr::sendStep() {
  if (send) send(calibrationRequest(entry.number, 0, std::uint8_t(step), m_value));
}

void Twnd_ZT86IClbr::btnClbrStartClick() {
  tmrClbr->start();
  btnClbrCancel->setEnabled(true);
  lblCurOp->setText(QStringLiteral("Производится калибровка..."));
  elapsed = 0;
  bool ok = false;
  m_value = edtValue->text().trimmed().replace(',', '.').toFloat(&ok);
  if (!ok) {
    messages().error(this, QStringLiteral("Ошибка"), QStringLiteral("Введено неверное значение"));
    idle();
    return;
  }
  btnClbrStart->setEnabled(false);
  if (supportsCheck(entry)) {
    step += 3;
    if (send) send(currentCheckRequest(entry.number));
  } else {
    sendStep();
  }
}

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
    if (!reading) return;
    step -= 3;
    if (!plausible(step, *reading) &&
        !messages().question(this, QStringLiteral("Внимание"),
                             QStringLiteral("Вероятно, некорректно выставлен ток калибровки. Продолжить?"))) {
      showStep();
      idle();
      return;
    }
    btnClbrStart->setEnabled(false);
    btnClbrCancel->setEnabled(true);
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
  lblCurOp->setText(QStringLiteral("Производится калибровка... (%1:%2)").arg(elapsed / 60).arg(elapsed % 60));
  if (++elapsed <= 240) return;
  elapsed = 0;
  idle();
  if (step >= 3) step -= 3;
  messages().error(this, windowTitle(), QStringLiteral("Нет ответа от устройства"));
  showStep();
}

}  // namespace devices::zt
