// The common part of the module frames in the main window's gbModules: the caption, the status text shown
// when the module cannot be shown ("Нет связи с модулем", "Конфигурация модуля не найдена"), and rows of
// name, state lamp and state text.
#pragma once

#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <vector>

#include "devices/site_controller/zt_status_area.h"

namespace devices::zt {

class ZtModuleFrameBase : public QGroupBox {
  Q_OBJECT
 public:
  struct Row {
    QLabel* name = nullptr;
    QFrame* lamp = nullptr;
    QLabel* state = nullptr;
  };
  ZtModuleFrameBase(int rows, bool withState, QWidget* parent);

  int Tag = 0;  // the table entry
  QLabel* lblStatus = nullptr;
  std::vector<Row> rows;

  // The status text instead of the rows (red bold or the regular font).
  void showStatus(const QString& text, bool redBold);
  void hideRows();  // ZtHideModuleItems
  // Lays `count` rows out in two columns of 24 pixels and sets the height (at least `minHeight`).
  void layoutRows(int count, int minHeight);
  static void setLamp(QFrame* lamp, ZtLamp l);
  static QString lampName(ZtLamp l);
};

}  // namespace devices::zt
