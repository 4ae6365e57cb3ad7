// String-grid helpers shared by many windows (QTableWidget in place of the class library's grid).
#pragma once

class QFont;
class QString;
class QTableWidget;

namespace app {

// The column's width becomes its widest cell text (over every row) + the grid line width + 3 pixels.
void GridAutoSizeColumn(QTableWidget* grid, int column);
// The column widens (never narrows) so that `text`, drawn in `font` (the grid's when null), fits a cell of it.
void GridWidenColumnToText(QTableWidget* grid, int column, const QString& text, const QFont* font = nullptr);
// The column as GridAutoSizeColumn makes it, widened to its header's text when the header is shown and to
// `minimum` pixels: a grid whose header stands apart from its rows (in the class library's grid the header
// is the first row, which the measure takes in).
void GridFitColumn(QTableWidget* grid, int column, int minimum = 0);
// Every column widens (never narrows) to its header's text when the header is shown: the widths a window gives
// are kept where its headers fit them in the font in use.
void GridWidenColumnsToHeader(QTableWidget* grid);
// Makes the row current, moves the following rows up by one and drops the last row.
void GridDeleteRow(QTableWidget* grid, int row);

}  // namespace app
