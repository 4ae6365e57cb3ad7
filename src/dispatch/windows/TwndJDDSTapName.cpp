/*
 * Splits one subscriber text into a name edit and a number edit when the dialog is shown, and
 * joins them back into the same text when it is accepted. The caller fills text, shows the dialog
 * and reads text again afterwards; cancelling leaves it as it was passed in. Splitting, joining
 * and digit filtering are done by engine helpers on Windows-1251 strings, so Qt texts are
 * converted on both sides of each call.
 */
#include "dispatch/windows/TwndJDDSTapName.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "dispatch/engine/ds_node.h"
#include "dispatch/engine/ja_ds_config.h"
#include "platform/qt_text.h"

namespace dispatch {

TwndJDDSTapName::TwndJDDSTapName(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("wndJDDSTapName"));
  setWindowTitle(QStringLiteral("Абонент"));
  edtName = new QLineEdit(this);
  edtName->setObjectName(QStringLiteral("edtName"));
  edtName->setMaxLength(16);
  edtNumber = new QLineEdit(this);
  edtNumber->setObjectName(QStringLiteral("edtNumber"));
  btnSet = new QPushButton(QStringLiteral("Задать"), this);
  btnSet->setObjectName(QStringLiteral("btnSet"));
  btnCancel = new QPushButton(QStringLiteral("Отмена"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  auto* form = m_form = new QFormLayout(this);
  form->addRow(QStringLiteral("Имя:"), edtName);
  form->addRow(QStringLiteral("Номер:"), edtNumber);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnSet);
  buttons->addWidget(btnCancel);
  form->addRow(buttons);
  connect(btnSet, &QPushButton::clicked, this, &TwndJDDSTapName::btnSetClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TwndJDDSTapName::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  FormShow();
}

void TwndJDDSTapName::FormShow() {
  // Asked for at each show and not once in the constructor, so a length changed between two
  // showings takes effect. With 5 digits the field holds 5 characters and is 5 * 6 + 11 = 41
  // pixels wide.
  const int digits = engine::dsNumDigits();
  edtNumber->setMaxLength(digits);
  edtNumber->setFixedWidth(digits * 6 + 11);
  const auto parts = engine::jaDsSplitSubscriberText(platform::toCp(text));
  edtName->setText(platform::fromCp(parts.name));
  edtNumber->setText(platform::fromCp(parts.number));
}

void TwndJDDSTapName::setNumberLabel(const QString& caption) {
  if (auto* l = qobject_cast<QLabel*>(m_form->labelForField(edtNumber))) l->setText(caption);
}

void TwndJDDSTapName::btnSetClick() {
  text = platform::fromCp(engine::jaDsJoinSubscriberText(platform::toCp(edtName->text()), platform::toCp(edtNumber->text())));
  accept();
}

void TwndJDDSTapName::numberDigitsOnly() {
  edtNumber->setText(platform::fromCp(engine::jaDsDigitsOnly(platform::toCp(edtNumber->text()))));
}

// Enter sets and Escape cancels from the edits and the buttons alike; the number field holds only digits
// once either has acted.
void TwndJDDSTapName::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    btnSetClick();
    numberDigitsOnly();
    // Not passed on: QDialog would handle Enter itself by clicking its default button, and would
    // reject a second time on Escape.
    return;
  }
  if (e->key() == Qt::Key_Escape) {
    reject();
    numberDigitsOnly();
    return;
  }
  QDialog::keyPressEvent(e);
}

}  // namespace dispatch
