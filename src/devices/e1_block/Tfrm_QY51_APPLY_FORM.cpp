/*
 * Asks whether the written configuration is to be applied and returns the answer as a bool. ask()
 * runs the dialog modally, and two static callbacks can answer in its place, one before the dialog
 * is built and one with the finished dialog in hand.
 */
#include "devices/e1_block/Tfrm_QY51_APPLY_FORM.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace devices::qy51 {

namespace {
std::function<bool()>& applyTestAnswer() {
  static std::function<bool()> a;
  return a;
}
std::function<bool(Tfrm_QY51_APPLY_FORM&)>& applyFormAnswer() {
  static std::function<bool(Tfrm_QY51_APPLY_FORM&)> a;
  return a;
}
}  // namespace

Tfrm_QY51_APPLY_FORM::Tfrm_QY51_APPLY_FORM(QWidget* parent) : QDialog(parent) {
  setObjectName("Tfrm_QY51_APPLY_FORM");
  setWindowTitle("ЧЮ-51");
  auto* l = new QVBoxLayout(this);
  auto* label = new QLabel("Применить записанную конфигурацию ?", this);
  label->setObjectName("Label1");
  l->addWidget(label);
  auto* row = new QHBoxLayout;
  BitBtn3 = new QPushButton("Применить", this);
  BitBtn3->setObjectName("BitBtn3");
  BitBtn2 = new QPushButton("Отмена", this);
  BitBtn2->setObjectName("BitBtn2");
  row->addWidget(BitBtn3);
  row->addWidget(BitBtn2);
  l->addLayout(row);
  connect(BitBtn3, &QPushButton::clicked, this, [this] { done(1); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { done(2); });
}

// Cancel gets the default and the focus at every show, so Enter or Space pressed straight away
// declines.
void Tfrm_QY51_APPLY_FORM::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  BitBtn2->setDefault(true);
  BitBtn2->setFocus();
}

void Tfrm_QY51_APPLY_FORM::setAnswerForTests(std::function<bool()> answer) { applyTestAnswer() = std::move(answer); }

void Tfrm_QY51_APPLY_FORM::setFormAnswerForTests(std::function<bool(Tfrm_QY51_APPLY_FORM&)> answer) {
  applyFormAnswer() = std::move(answer);
}

// Only code 1 from the apply button counts as yes; Escape ends a QDialog with 0 and is a no, like
// the cancel button's 2.
bool Tfrm_QY51_APPLY_FORM::ask(QWidget* parent, const QString& caption) {
  if (applyTestAnswer()) return applyTestAnswer()();
  Tfrm_QY51_APPLY_FORM f(parent);
  if (!caption.isEmpty()) f.setWindowTitle(caption);
  if (applyFormAnswer()) return applyFormAnswer()(f);
  return f.exec() == 1;
}

}  // namespace devices::qy51
