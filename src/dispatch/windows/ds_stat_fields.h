// The statistics windows' read-only fields, each added to its form with its label, and their buttons.
#pragma once

#include <QBoxLayout>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

namespace dispatch::windows {

inline QLineEdit* dsStatReadOnlyField(QWidget* owner, QFormLayout* form, const char* name, const char* label) {
  auto* e = new QLineEdit(owner);
  e->setObjectName(QLatin1String(name));
  e->setReadOnly(true);
  form->addRow(QString::fromUtf8(label), e);
  return e;
}

// A named button added to a row or column of buttons.
inline QPushButton* dsStatButton(QWidget* owner, QBoxLayout* row, const char* name, const char* text) {
  auto* b = new QPushButton(QString::fromUtf8(text), owner);
  b->setObjectName(QLatin1String(name));
  b->setAutoDefault(false);
  row->addWidget(b);
  return b;
}

}  // namespace dispatch::windows
