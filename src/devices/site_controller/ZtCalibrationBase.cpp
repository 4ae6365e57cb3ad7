// The calibration windows' shared controls and timer.
#include "devices/site_controller/ZtCalibrationBase.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QPlainTextEdit>

#include "app/session/device_binding.h"
#include "common/typed_values.h"
#include "devices/common/device_send.h"
#include "devices/site_controller/zt_family.h"

namespace devices::zt {

// Only builds and names the controls. No signal is connected here and the timer is not started, so
// a derived window must connect the two buttons and the timer's timeout itself.
ZtCalibrationBase::ZtCalibrationBase(const char* name, const char* title, const char* valueLabel, QWidget* parent)
    : QDialog(parent) {
  setObjectName(name);
  setWindowTitle(QString::fromUtf8(title));
  layout_ = new QVBoxLayout(this);
  auto* memo = new QPlainTextEdit(this);
  memo->setReadOnly(true);
  memo->setPlainText(QStringLiteral("Подайте на вход измерителя эталонное значение, введите его и начните "
                                    "калибровку шага."));
  layout_->addWidget(memo);
  lblCurOp = new QLabel(this);
  lblCurOp->setObjectName("lblCurOp");
  layout_->addWidget(lblCurOp);
  auto* f = new QFormLayout;
  edtValue = new QLineEdit(QStringLiteral("0"), this);
  edtValue->setObjectName("edtValue");
  f->addRow(QString::fromUtf8(valueLabel), edtValue);
  layout_->addLayout(f);
  auto* b = new QHBoxLayout;
  btnClbrStart = new QPushButton(QStringLiteral("Начать калибровку"), this);
  btnClbrStart->setObjectName("btnClbrStart");
  btnClbrCancel = new QPushButton(QStringLiteral("Прервать калибровку"), this);
  btnClbrCancel->setObjectName("btnClbrCancel");
  b->addWidget(btnClbrStart);
  b->addWidget(btnClbrCancel);
  layout_->addLayout(b);
  tmrClbr = new QTimer(this);
  tmrClbr->setObjectName("tmrClbr");
  tmrClbr->setInterval(1000);
}

void ZtCalibrationBase::prepareFor(const ZtModuleEntry& e, int tag) {
  entry = e;
  Tag = tag;
}

// The timer stops with the window, so a step cannot run into its time-out error while the window
// is hidden. The condition given to declareExchange in startStep turns false at the same moment.
void ZtCalibrationBase::hideEvent(QHideEvent* e) {
  tmrClbr->stop();
  QDialog::hideEvent(e);
}

void ZtCalibrationBase::idle() {
  tmrClbr->stop();
  btnClbrCancel->setEnabled(false);
  btnClbrStart->setEnabled(true);
}

// Writes value only when the text parses; on false the caller's variable is untouched and no
// command should be sent. The running state is set up before the parse, so the failure path needs
// idle() to undo it.
bool ZtCalibrationBase::startStep(float& value) {
  // Sent through the binding the module's window gave it: cut there midway, said.
  devices::declareExchange(app::bindings().heldBy(this), this, QStringLiteral("Калибровка"),
                           [this] { return isVisible() && tmrClbr->isActive(); });
  tmrClbr->start();
  btnClbrCancel->setEnabled(true);
  lblCurOp->setText(QStringLiteral("Производится калибровка..."));
  elapsed = 0;
  const auto typed = common::readTypedFloat(edtValue->text().toStdString());
  if (typed) value = float(*typed);
  if (!typed) {
    messages().error(this, QStringLiteral("Ошибка"), QStringLiteral("Введено неверное значение"));
    idle();
    return false;
  }
  btnClbrStart->setEnabled(false);
  return true;
}

// The text shows the count before it is raised: the first tick shows 0:0 and the 66th shows 1:5,
// without zero padding. Ticks 1 to 240 return false and the 241st ends the step.
bool ZtCalibrationBase::secondPassed() {
  lblCurOp->setText(QStringLiteral("Производится калибровка... (%1:%2)").arg(elapsed / 60).arg(elapsed % 60));
  if (++elapsed <= 240) return false;
  elapsed = 0;
  // The window goes idle before the error is shown, so the timer cannot tick again and repeat the
  // message while it is open.
  idle();
  messages().error(this, windowTitle(), QStringLiteral("Нет ответа от устройства"));
  return true;
}

}  // namespace devices::zt
