// The device clock dialog.
#include "app/main/Tfrm_SetDateTime.h"

#include <QDateEdit>
#include <QDateTime>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>

namespace app {

namespace {
Tfrm_SetDateTime::Runner& runner() {
  static Tfrm_SetDateTime::Runner r;
  return r;
}
QSpinBox* spin(QWidget* owner, const char* name, int max) {
  auto* s = new QSpinBox(owner);
  s->setObjectName(name);
  s->setRange(0, max);
  return s;
}
}  // namespace

Tfrm_SetDateTime::Tfrm_SetDateTime(QWidget* parent) : QDialog(parent) {
  setObjectName("Tfrm_SetDateTime");
  setWindowTitle("Установка времени и даты");
  setModal(true);
  auto* l = new QGridLayout(this);
  DateTimePicker1 = new QDateEdit(this);
  DateTimePicker1->setObjectName("DateTimePicker1");
  DateTimePicker1->setCalendarPopup(true);
  spin_Hours = spin(this, "spin_Hours", 23);
  spin_Mins = spin(this, "spin_Mins", 59);
  spin_Secs = spin(this, "spin_Secs", 59);
  Button1 = new QPushButton("Установить", this);
  Button1->setObjectName("Button1");
  Button2 = new QPushButton("Отмена", this);
  Button2->setObjectName("Button2");
  l->addWidget(new QLabel("Дата:", this), 0, 0);
  l->addWidget(DateTimePicker1, 0, 1, 1, 3);
  l->addWidget(new QLabel("Время:", this), 1, 0);
  l->addWidget(spin_Hours, 1, 1);
  l->addWidget(spin_Mins, 1, 2);
  l->addWidget(spin_Secs, 1, 3);
  l->addWidget(Button1, 2, 1);
  l->addWidget(Button2, 2, 3);
  connect(Button1, &QPushButton::clicked, this, [this] { done(1); });
  connect(Button2, &QPushButton::clicked, this, [this] { done(2); });
}

Tfrm_SetDateTime& Tfrm_SetDateTime::instance() {
  static Tfrm_SetDateTime* d = new Tfrm_SetDateTime();
  return *d;
}

void Tfrm_SetDateTime::setRunner(Runner r) { runner() = std::move(r); }

int Tfrm_SetDateTime::run() {
  if (runner()) {
    FormShow();
    return runner()(*this);
  }
  return exec();
}

void Tfrm_SetDateTime::FormShow() {
  const QTime now = QTime::currentTime();
  spin_Hours->setValue(now.hour());
  spin_Mins->setValue(now.minute());
  spin_Secs->setValue(now.second());
  Button1->setFocus();
}

void Tfrm_SetDateTime::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!event->spontaneous()) FormShow();
}

QDate Tfrm_SetDateTime::date() const { return DateTimePicker1->date(); }
QTime Tfrm_SetDateTime::time() const { return QTime(spin_Hours->value(), spin_Mins->value(), spin_Secs->value()); }

}  // namespace app
