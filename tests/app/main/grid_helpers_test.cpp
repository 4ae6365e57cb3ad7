// String-grid helpers on a QTableWidget.
#include "app/main/grid_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QFont>
#include <QFontMetrics>
#include <QAbstractItemDelegate>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableWidget>

using namespace app;

namespace {
void fill(QTableWidget& g, const std::vector<std::vector<const char*>>& rows) {
  g.setRowCount(int(rows.size()));
  g.setColumnCount(int(rows[0].size()));
  for (int r = 0; r < int(rows.size()); ++r)
    for (int c = 0; c < int(rows[0].size()); ++c) g.setItem(r, c, new QTableWidgetItem(rows[size_t(r)][size_t(c)]));
}
QString cell(QTableWidget& g, int r, int c) { return g.item(r, c) ? g.item(r, c)->text() : QString(); }
}  // namespace

TEST(GridHelpers, DeleteRowMovesLaterRowsUpOrOnlyShrinks) {
  QTableWidget g;
  fill(g, {{"h", "H"}, {"a", "1"}, {"b", "2"}, {"c", "3"}});
  GridDeleteRow(&g, 1);
  ASSERT_EQ(g.rowCount(), 3);
  EXPECT_EQ(cell(g, 1, 0), "b");
  EXPECT_EQ(cell(g, 2, 1), "3");
  GridDeleteRow(&g, 2);  // the last row
  ASSERT_EQ(g.rowCount(), 2);
  EXPECT_EQ(cell(g, 1, 0), "b");
  GridDeleteRow(&g, 7);  // out of range: nothing
  EXPECT_EQ(g.rowCount(), 2);
}

// The widest cell plus the line and three pixels, and the cell's own text margins, so that the widest text
// (an IP or MAC address) shows whole.
TEST(GridHelpers, AutoSizeTakesTheWidestCellPlusLineAndThree) {
  QTableWidget g;
  fill(g, {{"x"}, {"a much wider cell"}, {"mid"}});
  GridAutoSizeColumn(&g, 0);
  const int wide = QFontMetrics(g.font()).horizontalAdvance("a much wider cell");
  const int margins = 2 * (g.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &g) + 1);
  EXPECT_EQ(g.columnWidth(0), wide + 1 + 3 + margins);
  QStyleOptionViewItem opt;
  opt.initFrom(&g);
  const int cellNeeds = g.itemDelegate()->sizeHint(opt, g.model()->index(1, 0)).width();
  EXPECT_GE(g.columnWidth(0), cellNeeds);  // the cell's delegate needs no more: nothing elided
  g.clearContents();
  GridAutoSizeColumn(&g, 0);
  EXPECT_EQ(g.columnWidth(0), 1 + 3 + margins);
}

// A column given its layout width widens to a text that needs more (in the font it is drawn in) and never narrows.
TEST(GridHelpers, WidenToTextOnlyWidens) {
  QTableWidget g(1, 1);
  g.setColumnWidth(0, 40);
  GridWidenColumnToText(&g, 0, QStringLiteral("i"));
  EXPECT_EQ(g.columnWidth(0), 40);
  const QString text = QStringLiteral(" Цифровой шлейф, включен");
  QFont bold = g.font();
  bold.setBold(true);
  GridWidenColumnToText(&g, 0, text);
  const int plain = g.columnWidth(0);
  const int margins = 2 * (g.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &g) + 1);
  EXPECT_EQ(plain, QFontMetrics(g.font()).horizontalAdvance(text) + 1 + 3 + margins);
  GridWidenColumnToText(&g, 0, text, &bold);
  EXPECT_EQ(g.columnWidth(0), std::max(plain, QFontMetrics(bold).horizontalAdvance(text) + 1 + 3 + margins));
  GridWidenColumnToText(&g, 7, text);  // no such column: nothing
}
