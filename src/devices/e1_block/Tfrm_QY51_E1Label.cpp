/*
 * Asks the user for one line of text in a modal dialog and hands it back only when it is applied.
 * The static Run builds the dialog on the stack, limits and fills the edit, then lets exec() or an
 * installed test answer set the dialog result. Result 1 yields the text, and every other result,
 * such as 0 after Escape, yields nullopt.
 */
#include "devices/e1_block/Tfrm_QY51_E1Label.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace devices::qy51 {

namespace {
std::function<void(Tfrm_QY51_E1Label&)>& e1LabelTestAnswer() {
  static std::function<void(Tfrm_QY51_E1Label&)> a;
  return a;
}
}  // namespace

Tfrm_QY51_E1Label::Tfrm_QY51_E1Label(QWidget* parent) : QDialog(parent) {
  setObjectName("Tfrm_QY51_E1Label");
  auto* l = new QVBoxLayout(this);
  edtE1Label = new QLineEdit(this);
  edtE1Label->setObjectName("edtE1Label");
  l->addWidget(edtE1Label);
  auto* b = new QHBoxLayout;
  btnSave = new QPushButton("Применить", this);
  btnSave->setObjectName("btnSave");
  btnSave->setDefault(true);
  btnCancel = new QPushButton("Отмена", this);
  btnCancel->setObjectName("btnCancel");
  b->addStretch();
  b->addWidget(btnSave);
  b->addWidget(btnCancel);
  l->addLayout(b);
  connect(btnSave, &QPushButton::clicked, this, [this] { btnSaveClick(); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
  connect(edtE1Label, &QLineEdit::returnPressed, this, [this] { btnSaveClick(); });
}

void Tfrm_QY51_E1Label::FormShow() {
  edtE1Label->setFocus();
  edtE1Label->selectAll();
}

void Tfrm_QY51_E1Label::setAnswerForTests(std::function<void(Tfrm_QY51_E1Label&)> answer) {
  e1LabelTestAnswer() = std::move(answer);
}

// The length limit is set before the text, which is itself cut to fit: with maxLength 15, a
// 20-character text starts as its first 15 characters.
std::optional<QString> Tfrm_QY51_E1Label::Run(QWidget* parent, const QString& caption, int maxLength,
                                               const QString& text) {
  Tfrm_QY51_E1Label d(parent);
  d.setWindowTitle(caption);
  d.edtE1Label->setMaxLength(maxLength);
  d.edtE1Label->setText(text.left(maxLength));
  d.FormShow();
  // An installed answer must end the dialog itself, for instance through btnSaveClick(); otherwise
  // the result stays 0.
  if (e1LabelTestAnswer()) e1LabelTestAnswer()(d);
  else d.exec();
  if (d.result() != 1) return std::nullopt;
  return d.edtE1Label->text();
}

}  // namespace devices::qy51
