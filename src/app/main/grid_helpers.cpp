// String-grid helpers over QTableWidget.
#include "app/main/grid_helpers.h"

#include <algorithm>

#include <QFont>
#include <QFontMetrics>
#include <QHeaderView>
#include <QString>
#include <QStyle>
#include <QTableWidget>
#include <QTableWidgetItem>

namespace app {

namespace {

// The width of a column whose widest text is `widest` pixels wide.
int gridColumnWidthFor(const QTableWidget* grid, int widest) {
  const int lineWidth = grid->showGrid() ? 1 : 0;
  // A Qt cell draws its text inside a margin on either side (the style's focus frame margin and one pixel);
  // without it the widest text would come out elided.
  const int textMargins = 2 * (grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1);
  return widest + lineWidth + 3 + textMargins;
}

}  // namespace

void GridAutoSizeColumn(QTableWidget* grid, int column) {
  if (!grid || column < 0 || column >= grid->columnCount()) return;
  const QFontMetrics fm(grid->font());
  int widest = 0;
  for (int r = 0; r < grid->rowCount(); ++r) {
    const QTableWidgetItem* it = grid->item(r, column);
    if (it) widest = std::max(widest, fm.horizontalAdvance(it->text()));
  }
  const int width = gridColumnWidthFor(grid, widest);
  // The class-library grid has no minimum column width; the header's would widen narrow columns.
  QHeaderView* header = grid->horizontalHeader();
  if (header && header->minimumSectionSize() > width) header->setMinimumSectionSize(width);
  grid->setColumnWidth(column, width);
}

void GridWidenColumnToText(QTableWidget* grid, int column, const QString& text, const QFont* font) {
  if (!grid || column < 0 || column >= grid->columnCount() || text.isEmpty()) return;
  const int width = gridColumnWidthFor(grid, QFontMetrics(font ? *font : grid->font()).horizontalAdvance(text));
  if (grid->columnWidth(column) < width) grid->setColumnWidth(column, width);
}

void GridFitColumn(QTableWidget* grid, int column, int minimum) {
  if (!grid || column < 0 || column >= grid->columnCount()) return;
  GridAutoSizeColumn(grid, column);
  int width = std::max(grid->columnWidth(column), minimum);
  if (const QHeaderView* header = grid->horizontalHeader(); header && !header->isHidden())
    width = std::max(width, header->sectionSizeHint(column));
  grid->setColumnWidth(column, width);
}

void GridWidenColumnsToHeader(QTableWidget* grid) {
  const QHeaderView* header = grid ? grid->horizontalHeader() : nullptr;
  if (!header || header->isHidden()) return;
  for (int c = 0; c < grid->columnCount(); ++c)
    grid->setColumnWidth(c, std::max(grid->columnWidth(c), header->sectionSizeHint(c)));
}

void GridDeleteRow(QTableWidget* grid, int row) {
  if (!grid || row < 0 || row >= grid->rowCount()) return;
  grid->setCurrentCell(row, grid->currentColumn() < 0 ? 0 : grid->currentColumn());
  const int last = grid->rowCount() - 1;
  for (int r = row; r < last; ++r)
    for (int c = 0; c < grid->columnCount(); ++c) {
      QTableWidgetItem* below = grid->takeItem(r + 1, c);
      delete grid->takeItem(r, c);
      if (below) grid->setItem(r, c, below);
    }
  grid->setRowCount(last);
}

}  // namespace app
