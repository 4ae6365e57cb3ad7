// The interface statistics dialogs' frame (the interface board's and the power supply's): a bold heading over
// a grid of caption and value rows, the value labels kept for hiding while no data are held.
#pragma once

#include <vector>

class QGridLayout;
class QLabel;
class QVBoxLayout;
class QWidget;

namespace devices {

struct StatRows {
  // The dialog's root layout with the heading (objectName "Label1") and the grid below it.
  StatRows(QWidget* dialog, const char* heading, std::vector<QLabel*>& values);
  // A row: the caption and the value label `name`, kept in the values.
  QLabel* add(const char* name, const char* caption);
  // "Отправлено пакетов: ", "Принято пакетов: ", "Плохие пакеты: ".
  void addCounters();
  // "Текущий номер станции: ", "Заданный номер станции: ", "Статус станции :", "Количество активных станций: ".
  void addStations();
  // "Общий объем ОЗУ (байт): ", "Свободно  (байт): ", "Занято  (байт): ", "Максимум занято (байт): ".
  void addMemory();

  QWidget* owner;
  QVBoxLayout* root;
  QGridLayout* grid;
  std::vector<QLabel*>& values;
  int row = 0;
};

}  // namespace devices
