/*
 * Builds the shared dialog window and fills it with the current time whenever the program shows
 * it. Derived dialogs pass their component names to the constructor and run the window through
 * runWith; afterwards date() and time() read the fields back. The two buttons end the dialog with
 * their own result numbers, which the caller must check before using the values.
 */
#include "app/main/DateTimeDialog.h"

#include <QDateEdit>
#include <QDateTime>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>

namespace app {

namespace {
QSpinBox* timeSpin(QWidget* owner, const char* name, int max) {
  auto* s = new QSpinBox(owner);
  s->setObjectName(name);
  // Starting at 0 and ending at max, the three ranges let time() build only valid times.
  s->setRange(0, max);
  return s;
}
}  // namespace

DateTimeDialog::DateTimeDialog(QWidget* parent, const Names& names)
    : QDialog(parent), pickerTakesToday_(names.pickerTakesToday) {
  setObjectName(names.dialog);
  setModal(true);
  auto* l = new QGridLayout(this);
  picker_ = new QDateEdit(this);
  picker_->setObjectName(names.picker);
  picker_->setCalendarPopup(true);
  spin_Hours = timeSpin(this, "spin_Hours", 23);
  spin_Mins = timeSpin(this, "spin_Mins", 59);
  spin_Secs = timeSpin(this, "spin_Secs", 59);
  ok_ = new QPushButton("Установить", this);
  ok_->setObjectName(names.ok);
  cancel_ = new QPushButton("Отмена", this);
  cancel_->setObjectName(names.cancel);
  l->addWidget(new QLabel("Дата:", this), 0, 0);
  l->addWidget(picker_, 0, 1, 1, 3);
  l->addWidget(new QLabel("Время:", this), 1, 0);
  l->addWidget(spin_Hours, 1, 1);
  l->addWidget(spin_Mins, 1, 2);
  l->addWidget(spin_Secs, 1, 3);
  l->addWidget(ok_, 2, 1);
  l->addWidget(cancel_, 2, 3);
  connect(ok_, &QPushButton::clicked, this, [this] { done(1); });
  connect(cancel_, &QPushButton::clicked, this, [this] { done(2); });
}

void DateTimeDialog::FormShow() {
  const QDateTime now = QDateTime::currentDateTime();
  spin_Hours->setValue(now.time().hour());
  spin_Mins->setValue(now.time().minute());
  spin_Secs->setValue(now.time().second());
  if (pickerTakesToday_) picker_->setDate(now.date());
  ok_->setFocus();
}

void DateTimeDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A spontaneous show comes from the window system, as after minimising; refilling then would
  // overwrite what the user has entered.
  if (!event->spontaneous()) FormShow();
}

QDate DateTimeDialog::date() const { return picker_->date(); }
QTime DateTimeDialog::time() const { return QTime(spin_Hours->value(), spin_Mins->value(), spin_Secs->value()); }

}  // namespace app
