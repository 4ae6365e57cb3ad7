// A string grid that shows a `CellGrid` of member blocks: each cell paints itself from its cell word through
// a look function (background, text place and colour, a state picture), and a press inside or outside the
// cells is handed back with the cell's column and row.
#pragma once

#include <functional>
#include <initializer_list>
#include <utility>

#include <QColor>

#include <QTableWidget>

class QLabel;
class QPainter;
class QPushButton;
class QVBoxLayout;

#include "dispatch/console/console_group_grid.h"

namespace dispatch {

class ConsoleBlockGridView : public QTableWidget {
  Q_OBJECT
 public:
  static constexpr int kWordRole = Qt::UserRole + 11;
  // The top of a cell's text (the looks draw their texts 8 pixels down).
  static constexpr int kBlockTextTop = 8;
  ConsoleBlockGridView(const char* name, std::function<console::CellLook(std::uint32_t)> look, int rowHeight,
                       QWidget* parent = nullptr);
  // Shows the grid: its size, column widths, texts and words.
  void show(const console::CellGrid& g);
  // The grid's width for the layout (the viewport's).
  int layoutWidth() const;
  // The GridAutoSizeColumn width of a Windows-1251 text on this grid's font.
  int fitWidth(const std::string& cp1251) const;
  std::uint32_t word(int col, int row) const;
  // The hint of the picture a cell shows ("" without one); shown over the cell.
  QString cellHint(int col, int row) const;
  std::function<void(int col, int row, bool inside, bool left)> mouseDown;

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  bool viewportEvent(QEvent* e) override;

 private:
  std::function<console::CellLook(std::uint32_t)> m_look;
  int m_rowHeight;
  friend class ConsoleBlockCellPainter;
};

// A state picture of one of the console's image lists (its 16-pixel picture) drawn at `at`.
void ConsolePaintPicture(QPainter& p, QPoint at, console::CellImages list, int picture);

// The pieces the console's conference and group pages are made of: a colour 0xBBGGRR, a named label, a named
// button with its hint, and the captioned count rows of a status panel.
QColor ConsoleColour(std::uint32_t bbggrr);
QLabel* ConsoleLabel(QWidget* parent, const char* name, const char* text = "");
QPushButton* ConsoleButton(QWidget* parent, const char* name, const char* text, const char* hint = nullptr);
void ConsoleCountRows(QVBoxLayout& panel, QWidget* parent, std::initializer_list<std::pair<const char*, QLabel*>> rows);

// The console's and the page's layouts applied now, so a grid built next has its shown width.
void ConsoleActivateLayouts(QWidget& console, QWidget& page);

}  // namespace dispatch
