// The shared date and time dialog.
#include "app/main/Tfrm_JU21_SetDateTime.h"

#include <QDateEdit>
#include <QDateTime>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>

namespace app {

namespace {
Tfrm_JU21_SetDateTime::Runner& runner() {
  static Tfrm_JU21_SetDateTime::Runner r;
  return r;
}
QSpinBox* spin(QWidget* owner, const char* name, int max) {
  auto* s = new QSpinBox(owner);
  s->setObjectName(name);
  s->setRange(0, max);
  return s;
}
}  // namespace

Tfrm_JU21_SetDateTime::Tfrm_JU21_SetDateTime(QWidget* parent) : QDialog(parent) {
  setObjectName("Tfrm_JU21_SetDateTime");
  setWindowTitle("Установка времени и даты");
  setModal(true);
  auto* l = new QGridLayout(this);
  DateTimePicker2 = new QDateEdit(this);
  DateTimePicker2->setObjectName("DateTimePicker2");
  DateTimePicker2->setCalendarPopup(true);
  spin_Hours = spin(this, "spin_Hours", 23);
  spin_Mins = spin(this, "spin_Mins", 59);
  spin_Secs = spin(this, "spin_Secs", 59);
  btn1 = new QPushButton("Установить", this);
  btn1->setObjectName("btn1");
  btn2 = new QPushButton("Отмена", this);
  btn2->setObjectName("btn2");
  l->addWidget(new QLabel("Дата:", this), 0, 0);
  l->addWidget(DateTimePicker2, 0, 1, 1, 3);
  l->addWidget(new QLabel("Время:", this), 1, 0);
  l->addWidget(spin_Hours, 1, 1);
  l->addWidget(spin_Mins, 1, 2);
  l->addWidget(spin_Secs, 1, 3);
  l->addWidget(btn1, 2, 1);
  l->addWidget(btn2, 2, 3);
  connect(btn1, &QPushButton::clicked, this, [this] { done(1); });
  connect(btn2, &QPushButton::clicked, this, [this] { done(2); });
}

Tfrm_JU21_SetDateTime& Tfrm_JU21_SetDateTime::instance() {
  static Tfrm_JU21_SetDateTime* d = new Tfrm_JU21_SetDateTime();
  return *d;
}

void Tfrm_JU21_SetDateTime::setRunner(Runner r) { runner() = std::move(r); }

int Tfrm_JU21_SetDateTime::run() {
  if (runner()) {
    FormShow();
    return runner()(*this);
  }
  return exec();
}

void Tfrm_JU21_SetDateTime::FormShow() {
  const QDateTime now = QDateTime::currentDateTime();
  spin_Hours->setValue(now.time().hour());
  spin_Mins->setValue(now.time().minute());
  spin_Secs->setValue(now.time().second());
  DateTimePicker2->setDate(now.date());
  btn1->setFocus();
}

void Tfrm_JU21_SetDateTime::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!event->spontaneous()) FormShow();
}

QDate Tfrm_JU21_SetDateTime::date() const { return DateTimePicker2->date(); }
QTime Tfrm_JU21_SetDateTime::time() const { return QTime(spin_Hours->value(), spin_Mins->value(), spin_Secs->value()); }

}  // namespace app
