// The statistics windows' read-only fields, each added to its form with its label.
#pragma once

#include <QFormLayout>
#include <QLineEdit>

namespace dispatch::windows {

inline QLineEdit* dsStatReadOnlyField(QWidget* owner, QFormLayout* form, const char* name, const char* label) {
  auto* e = new QLineEdit(owner);
  e->setObjectName(QLatin1String(name));
  e->setReadOnly(true);
  form->addRow(QString::fromUtf8(label), e);
  return e;
}

}  // namespace dispatch::windows
