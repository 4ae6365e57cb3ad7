// The interface statistics dialogs' frame.
#include "devices/common/stat_rows.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace devices {

// The dialog's vector is kept by reference, so it must outlive this object. The root layout
// installs itself on the dialog, and the grid, made without a parent, gets its owner when it is
// added to the root below the heading.
StatRows::StatRows(QWidget* dialog, const char* heading, std::vector<QLabel*>& v)
    : owner(dialog), root(new QVBoxLayout(dialog)), grid(new QGridLayout()), values(v) {
  auto* h = new QLabel(heading, dialog);
  h->setObjectName("Label1");
  QFont f = h->font();
  f.setBold(true);
  h->setFont(f);
  root->addWidget(h);
  root->addLayout(grid);
}

// `row` moves on after both cells of a row are placed, so the order of the calls is the order on
// the screen. The value label starts empty.
QLabel* StatRows::add(const char* name, const char* caption) {
  grid->addWidget(new QLabel(caption, owner), row, 0);
  auto* l = new QLabel(owner);
  l->setObjectName(name);
  grid->addWidget(l, row++, 1);
  values.push_back(l);
  return l;
}

void StatRows::addCounters() {
  add("lb_SendCnt", "Отправлено пакетов: ");
  add("lb_RecvCnt", "Принято пакетов: ");
  add("lb_BadCnt", "Плохие пакеты: ");
}

void StatRows::addStations() {
  add("lb_ID", "Текущий номер станции: ");
  add("lb_LOG", "Заданный номер станции: ");
  add("lb_State", "Статус станции :");
  add("lb_Stations", "Количество активных станций: ");
}

void StatRows::addMemory() {
  add("lb_KmemTotal", "Общий объем ОЗУ (байт): ");
  add("lb_KmemFree", "Свободно  (байт): ");
  add("lb_KmemUsed", "Занято  (байт): ");
  add("lb_KmemUsedMax", "Максимум занято (байт): ");
}

}  // namespace devices
