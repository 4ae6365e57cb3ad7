/*
 * Builds two small input dialogs out of shared helpers that create the restricted line edits, the
 * button row and the key handling. The dialogs copy their text nowhere: it stays in the public
 * line edits, and the dialog result alone tells whether it was confirmed. Buttons and keys lead to
 * the same two endings, accept() or done(kConsoleDialogAbort).
 */
#include "dispatch/console/Tfrm_DS_EDIT_SUB.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace dispatch {

namespace {

// '#' separates a subscriber's name from its number: it never enters a name.
QLineEdit* editSubLine(QWidget* parent, const char* name, int maxLength, const char* pattern) {
  // The validator matches against the whole text, so the patterns need no anchors. A pattern
  // ending in * also matches an empty text, so nothing here stops a dialog from closing with OK
  // while a field is empty. The edit owns its validator.
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  e->setMaxLength(maxLength);
  e->setValidator(new QRegularExpressionValidator(QRegularExpression(QString::fromLatin1(pattern)), e));
  return e;
}

QPushButton* editSubButton(QWidget* parent, const char* name, const char* text) {
  auto* b = new QPushButton(QString::fromUtf8(text), parent);
  b->setObjectName(name);
  // Push buttons in a QDialog are auto-default unless told otherwise: Enter on a focused "Отмена"
  // would then click it instead of reaching editSubDialogKey, which accepts.
  b->setAutoDefault(false);
  return b;
}

// "Применить" closes with OK, "Отмена" with the abort result.
void editSubButtons(QDialog* d, QVBoxLayout* l, QPushButton*& save, QPushButton*& cancel) {
  auto* b = new QHBoxLayout;
  save = editSubButton(d, "btnSave", "Применить");
  cancel = editSubButton(d, "btnCancel", "Отмена");
  b->addStretch();
  b->addWidget(save);
  b->addWidget(cancel);
  l->addLayout(b);
  QObject::connect(save, &QPushButton::clicked, d, &QDialog::accept);
  // The title bar's close button still ends in QDialog::Rejected (0), not in 3, so a caller has to
  // compare with Accepted rather than with the abort value.
  QObject::connect(cancel, &QPushButton::clicked, d, [d] { d->done(kConsoleDialogAbort); });
}

// Enter closes with OK, Escape with the abort result.
bool editSubDialogKey(QDialog* d, QKeyEvent* e) {
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    d->accept();
    return true;
  }
  // This must run before QDialog::keyPressEvent, which would turn Escape into reject() and so into
  // result 0.
  if (e->key() == Qt::Key_Escape) {
    d->done(kConsoleDialogAbort);
    return true;
  }
  return false;
}

}  // namespace

Tfrm_DS_EDIT_SUB::Tfrm_DS_EDIT_SUB(QWidget* parent) : QDialog(parent) {
  setObjectName("frm_DS_EDIT_SUB");
  setWindowTitle(QString::fromUtf8("Переименование"));
  auto* l = new QVBoxLayout(this);
  auto* f = new QFormLayout;
  lbledtNameSub = editSubLine(this, "lbledtNameSub", 63, "[^#]*");
  f->addRow(QString::fromUtf8("Новое имя :"), lbledtNameSub);
  l->addLayout(f);
  editSubButtons(this, l, btnSave, btnCancel);
}

void Tfrm_DS_EDIT_SUB::FormShow() {
  lbledtNameSub->setFocus();
  // With the whole name selected, the first key typed replaces it.
  lbledtNameSub->selectAll();
}

void Tfrm_DS_EDIT_SUB::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  FormShow();
}

void Tfrm_DS_EDIT_SUB::keyPressEvent(QKeyEvent* e) {
  if (!editSubDialogKey(this, e)) QDialog::keyPressEvent(e);
}

Tfrm_DS_ADD_USER::Tfrm_DS_ADD_USER(QWidget* parent) : QDialog(parent) {
  setObjectName("frm_DS_ADD_USER");
  setWindowTitle(QString::fromUtf8("Абонент"));
  auto* l = new QVBoxLayout(this);
  auto* f = new QFormLayout;
  lbledtNameUser = editSubLine(this, "lbledtNameUser", 63, "[^#]*");
  // Number and gateway take commas as well as digits.
  lbledtNumber = editSubLine(this, "lbledtNumber", 20, "[0-9,]*");
  lbledtGateway = editSubLine(this, "lbledtGateway", 11, "[0-9,]*");
  f->addRow(QString::fromUtf8("Имя :"), lbledtNameUser);
  f->addRow(QString::fromUtf8("Номер :"), lbledtNumber);
  f->addRow(QString::fromUtf8("Шлюз :"), lbledtGateway);
  l->addLayout(f);
  editSubButtons(this, l, btnSave, btnCancel);
  // The size hint comes from the layout, so this has to follow the last row and the buttons.
  setFixedSize(sizeHint());
}

void Tfrm_DS_ADD_USER::keyPressEvent(QKeyEvent* e) {
  if (!editSubDialogKey(this, e)) QDialog::keyPressEvent(e);
}

}  // namespace dispatch
