// The label dialog of the ЯЧ-32 cross-connect editor.
#include "devices/shdsl_e1_board/Tfrm_YQ32_E1Label.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace devices::yq32 {

namespace {
// Asks for one line of text in a small modal dialog that its owner can reuse. A call to ask() sets
// the caption, limit and text, then runs the installed runner or the normal modal loop; after
// result 1 the caller fetches the entry with text().
Tfrm_YQ32_E1Label::Runner& runnerTfrmYQ32E1Label() {
  static Tfrm_YQ32_E1Label::Runner r;
  return r;
}
}  // namespace

void Tfrm_YQ32_E1Label::setRunner(Runner r) { runnerTfrmYQ32E1Label() = std::move(r); }

Tfrm_YQ32_E1Label::Tfrm_YQ32_E1Label(QWidget* parent) : QDialog(parent) {
  setObjectName("Tfrm_YQ32_E1Label");
  setModal(true);
  auto* l = new QVBoxLayout(this);
  edtE1Label = new QLineEdit(this);
  edtE1Label->setObjectName("edtE1Label");
  l->addWidget(edtE1Label);
  auto* b = new QHBoxLayout();
  btnSave = new QPushButton("Применить", this);
  btnSave->setObjectName("btnSave");
  btnSave->setDefault(true);
  btnCancel = new QPushButton("Отмена", this);
  btnCancel->setObjectName("btnCancel");
  b->addWidget(btnSave);
  b->addWidget(btnCancel);
  l->addLayout(b);
  connect(btnSave, &QPushButton::clicked, this, [this] { done(1); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { done(2); });
  connect(edtE1Label, &QLineEdit::returnPressed, this, [this] { done(1); });
}

void Tfrm_YQ32_E1Label::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The old label is selected on each show, so typing replaces it at once.
  edtE1Label->setFocus();
  edtE1Label->selectAll();
}

int Tfrm_YQ32_E1Label::ask(const QString& caption, const QString& text, int maxLength) {
  setWindowTitle(caption);
  // The limit has to be set before the text, because QLineEdit cuts text to its current limit.
  // After a 15-character timeslot label, a 20-character stream label would otherwise lose its end.
  edtE1Label->setMaxLength(maxLength);
  edtE1Label->setText(text);
  if (runnerTfrmYQ32E1Label()) return runnerTfrmYQ32E1Label()(*this);
  return exec();
}

QString Tfrm_YQ32_E1Label::text() const { return edtE1Label->text(); }

}  // namespace devices::yq32
