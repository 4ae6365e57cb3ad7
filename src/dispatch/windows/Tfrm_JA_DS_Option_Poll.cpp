/*
 * Lets the operator set three polling intervals and two switches. The host loads them with
 * setOptions and fetches them with options, which carries the intervals as decimal text. The
 * button merely accepts the dialog; nothing is stored here.
 */
#include "dispatch/windows/Tfrm_JA_DS_Option_Poll.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

namespace dispatch {

namespace {
QSpinBox* jaDsPollEdit(QWidget* parent, const char* name, int value) {
  auto* e = new QSpinBox(parent);
  e->setObjectName(QString::fromLatin1(name));
  // The range comes before the value because a new QSpinBox ends at 99 and would cut a larger
  // default.
  e->setRange(10, 2000);
  e->setSingleStep(5);
  e->setValue(value);
  // lineEdit() is protected in QSpinBox, so the inner editor is found as a child. Four characters
  // are enough for the maximum, 2000.
  e->findChild<QLineEdit*>()->setMaxLength(4);
  return e;
}
}  // namespace

Tfrm_JA_DS_Option_Poll::Tfrm_JA_DS_Option_Poll(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frm_JA_DS_Option_Poll"));
  setWindowTitle(QStringLiteral("Параметры опроса устройств"));
  edtDsPollD = jaDsPollEdit(this, "edtDsPollD", engine::kJaDsPollOperatorDefault);
  edtDsPoll = jaDsPollEdit(this, "edtDsPoll", engine::kJaDsPollDefault);
  edtDsPollBg = jaDsPollEdit(this, "edtDsPollBg", engine::kJaDsPollBackgroundDefault);
  chkAutoStart = new QCheckBox(QStringLiteral("Открывать при старте"), this);
  chkAutoStart->setObjectName(QStringLiteral("chkAutoStart"));
  chkDebug = new QCheckBox(QStringLiteral("Отладка"), this);
  chkDebug->setObjectName(QStringLiteral("chkDebug"));
  auto* close = new QPushButton(QStringLiteral("Закрыть"), this);
  close->setObjectName(QStringLiteral("btnClose"));
  auto* form = new QFormLayout(this);
  form->addRow(QStringLiteral("Интервал опроса ТА оператора"), edtDsPollD);
  form->addRow(QStringLiteral("Интервал опроса "), edtDsPoll);
  form->addRow(QStringLiteral("Интервал фонового опроса "), edtDsPollBg);
  form->addRow(chkAutoStart);
  form->addRow(chkDebug);
  form->addRow(close);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

// Reads the controls as they stand, whichever way the dialog was closed, since rejecting it does
// not restore earlier values.
engine::JaDsPollOptions Tfrm_JA_DS_Option_Poll::options() const {
  engine::JaDsPollOptions o;
  o.poll = std::to_string(edtDsPoll->value());
  o.pollOperator = std::to_string(edtDsPollD->value());
  o.pollBackground = std::to_string(edtDsPollBg->value());
  o.autoStart = chkAutoStart->isChecked();
  o.debug = chkDebug->isChecked();
  return o;
}

// A read-back value outside 10..2000 is held to the range the dialog allows.
void Tfrm_JA_DS_Option_Poll::setOptions(const engine::JaDsPollOptions& o) {
  // Each interval is parsed with its own default at hand, and the spin box then applies its
  // limits: 5 becomes 10 and 5000 becomes 2000.
  edtDsPoll->setValue(engine::jaDsIntervalFromText(o.poll, engine::kJaDsPollDefault));
  edtDsPollD->setValue(engine::jaDsIntervalFromText(o.pollOperator, engine::kJaDsPollOperatorDefault));
  edtDsPollBg->setValue(engine::jaDsIntervalFromText(o.pollBackground, engine::kJaDsPollBackgroundDefault));
  chkAutoStart->setChecked(o.autoStart);
  chkDebug->setChecked(o.debug);
}

}  // namespace dispatch
