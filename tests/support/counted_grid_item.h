// Grid cells that count themselves: set as a grid's item prototype, every cell a window makes from the
// prototype is counted while it lives, so a test can tell cells held by the grid from cells lost outside it.
#pragma once

#include <QTableWidget>

namespace gridtest {

class CountedGridItem final : public QTableWidgetItem {
 public:
  CountedGridItem() { ++live; }
  CountedGridItem(const CountedGridItem& o) : QTableWidgetItem(o) { ++live; }
  ~CountedGridItem() override { --live; }
  QTableWidgetItem* clone() const override { return new CountedGridItem(*this); }
  static inline long live = 0;
};

// The counted cells the grid holds.
inline long countedInGrid(const QTableWidget* g) {
  long n = 0;
  for (int r = 0; r < g->rowCount(); ++r)
    for (int c = 0; c < g->columnCount(); ++c) n += dynamic_cast<const CountedGridItem*>(g->item(r, c)) != nullptr;
  return n;
}

}  // namespace gridtest
