/*
 * Shows a CellGrid in a table whose cells hold just a text and a 32-bit word. The look function
 * given to the constructor turns that word into colours, text position and picture each time a
 * cell is painted or asked for its hint, so no look is stored. Grid texts are CP1251 and are
 * converted to UTF-8 for Qt when show() fills the items. Mouse presses go to the mouseDown
 * callback instead of Qt's own handling. The free functions are small helpers for colours, labels,
 * buttons, pictures and layouts.
 */
#include "dispatch/console/console_block_grid_view.h"

#include <algorithm>

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QVBoxLayout>

#include "common/cp1251.h"
#include "dispatch/console/console_pictures.h"

namespace dispatch {

using namespace console;

// Paints the cell entirely by itself, without the base class, so no selection or focus decoration
// appears. It is a child of the view it refers to and is deleted with it.
class ConsoleBlockCellPainter : public QStyledItemDelegate {
 public:
  explicit ConsoleBlockCellPainter(ConsoleBlockGridView& v) : QStyledItemDelegate(&v), m_view(v) {}
  void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override {
    const std::uint32_t w = i.data(ConsoleBlockGridView::kWordRole).toUInt();
    const CellLook l = m_view.m_look(w);
    const QRect r = o.rect;
    // One painter serves many cells, so the pen and font set below must not leak into the next
    // one.
    p->save();
    p->fillRect(r, ConsoleColour(l.background));
    if (l.drawText) {
      QString text = i.data(Qt::DisplayRole).toString();
      const QFontMetrics fm(o.font);
      // The cut is made on CP1251 text, where a character is one byte; in UTF-8 a Cyrillic letter
      // takes two and could be split. The width of a space is passed as at least 1, even if the
      // font reports 0.
      if (l.cut) {
        const std::string cp = common::utf8ToCp1251(text.toStdString());
        text = QString::fromStdString(common::cp1251ToUtf8(
            CutCellText(cp, fm.horizontalAdvance(text), r.width(), std::max(1, fm.horizontalAdvance(QChar(' '))))));
      }
      p->setPen(ConsoleColour(l.font));
      p->setFont(o.font);
      // Only the left and top edges move: with textX 20, a cell 100 pixels wide leaves 80 for the
      // text.
      p->drawText(r.adjusted(l.textX, l.textY, 0, 0), Qt::AlignLeft | Qt::AlignTop, text);
    }
    // Drawn last, so the picture covers the text where they overlap.
    ConsolePaintPicture(*p, r.topLeft() + QPoint(l.picX, l.picY), l.images, l.picture);
    p->restore();
  }

 private:
  ConsoleBlockGridView& m_view;
};

ConsoleBlockGridView::ConsoleBlockGridView(const char* name, std::function<CellLook(std::uint32_t)> look, int rowHeight,
                                           QWidget* parent)
    : QTableWidget(parent), m_look(std::move(look)), m_rowHeight(rowHeight) {
  setObjectName(name);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::NoSelection);
  horizontalHeader()->hide();
  horizontalHeader()->setMinimumSectionSize(1);  // the 4-pixel separator column stays 4 wide
  verticalHeader()->hide();
  setItemDelegate(new ConsoleBlockCellPainter(*this));
}

// Can be called repeatedly: existing items are refilled, and a smaller row or column count deletes
// the surplus ones. g.widths needs an entry for each column.
void ConsoleBlockGridView::show(const CellGrid& g) {
  setRowCount(g.rows());
  setColumnCount(g.cols());
  for (int c = 0; c < g.cols(); ++c) setColumnWidth(c, g.widths[std::size_t(c)]);
  // The texts start 8 pixels down: a row holds at least that and one line of the grid's font.
  const int height = std::max(m_rowHeight, kBlockTextTop + QFontMetrics(font()).height() + 2);
  for (int r = 0; r < g.rows(); ++r) {
    // With a text start of 8 and a font 16 pixels high, the minimum is 8 + 16 + 2 = 26, so a
    // requested height of 20 becomes 26.
    setRowHeight(r, height);
    for (int c = 0; c < g.cols(); ++c) {
      auto* it = item(r, c);
      // The table takes ownership of the new item.
      if (!it) setItem(r, c, it = new QTableWidgetItem);
      it->setText(QString::fromStdString(common::cp1251ToUtf8(g.at(c, r).text)));
      it->setData(kWordRole, QVariant::fromValue<uint>(g.at(c, r).word));
    }
  }
  // The look is worked out at paint time and may differ even where text and word are unchanged, so
  // the whole viewport is redrawn.
  viewport()->update();
}

// Never below 1, even while the viewport has no width.
int ConsoleBlockGridView::layoutWidth() const { return std::max(viewport()->width(), 1); }

// Measured in the grid's own font with 4 pixels added: a text of 50 pixels gives 54.
int ConsoleBlockGridView::fitWidth(const std::string& cp1251) const {
  const QFontMetrics fm(font());
  return fm.horizontalAdvance(QString::fromStdString(common::cp1251ToUtf8(cp1251))) + 1 + 3;
}

// Takes the column first, while item() takes the row first. A cell without an item reads as 0.
std::uint32_t ConsoleBlockGridView::word(int col, int row) const {
  const auto* it = item(row, col);
  return it ? it->data(kWordRole).toUInt() : 0;
}

// Red sits in the lowest byte and blue in the third: 0xFF8000 gives red 0, green 128, blue 255.
// The top byte is ignored.
QColor ConsoleColour(std::uint32_t bbggrr) {
  return QColor(int(bbggrr & 0xFF), int((bbggrr >> 8) & 0xFF), int((bbggrr >> 16) & 0xFF));
}

QLabel* ConsoleLabel(QWidget* parent, const char* name, const char* text) {
  auto* l = new QLabel(QString::fromUtf8(text), parent);
  l->setObjectName(name);
  return l;
}

QPushButton* ConsoleButton(QWidget* parent, const char* name, const char* text, const char* hint) {
  auto* b = new QPushButton(QString::fromUtf8(text), parent);
  b->setObjectName(name);
  // A null hint leaves the button without a tooltip.
  if (hint) b->setToolTip(QString::fromUtf8(hint));
  return b;
}

void ConsoleCountRows(QVBoxLayout& panel, QWidget* parent, std::initializer_list<std::pair<const char*, QLabel*>> rows) {
  for (const auto& [text, label] : rows) {
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QString::fromUtf8(text), parent));
    // The stretch of 1 gives the spare width of the row to the value, not to its caption.
    row->addWidget(label, 1);
    panel.addLayout(row);
  }
}

void ConsolePaintPicture(QPainter& p, QPoint at, CellImages list, int picture) {
  // The cell painter calls this for every cell and relies on this test for those without a
  // picture.
  if (list == CellImages::None || picture < 0) return;
  p.drawPixmap(at, ConsoleCellPixmap(list, picture));
}

void ConsoleActivateLayouts(QWidget& console, QWidget& page) {
  // activate() carries out a pending layout at once, so sizes read right afterwards are current.
  // The console goes first, since its layout can change the space the page gets.
  if (auto* l = console.layout()) l->activate();
  if (auto* l = page.layout()) l->activate();
}

QString ConsoleBlockGridView::cellHint(int col, int row) const {
  const CellLook l = m_look(word(col, row));
  // The same test as in ConsolePaintPicture, so a hint belongs only to a cell that shows a
  // picture.
  return l.images == CellImages::None || l.picture < 0 ? QString() : ConsoleCellPictureHint(l.images, l.picture);
}

bool ConsoleBlockGridView::viewportEvent(QEvent* e) {
  if (e->type() == QEvent::ToolTip) {
    auto* h = static_cast<QHelpEvent*>(e);
    const QModelIndex i = indexAt(h->pos());
    const QString hint = i.isValid() ? cellHint(i.column(), i.row()) : QString();
    // Moving to a cell without a hint takes down the one still showing. Returning true keeps the
    // base class from handling the tooltip again.
    if (hint.isEmpty()) QToolTip::hideText();
    else QToolTip::showText(h->globalPos(), hint, viewport());
    return true;
  }
  return QTableWidget::viewportEvent(e);
}

void ConsoleBlockGridView::mousePressEvent(QMouseEvent* e) {
  const QModelIndex i = indexAt(e->position().toPoint());
  // A press outside the cells is reported too, with column and row -1 and the valid flag false.
  // The last argument is false for any button but the left. The base class isn't called, so Qt
  // doesn't move the current cell.
  if (mouseDown) mouseDown(i.column(), i.row(), i.isValid(), e->button() == Qt::LeftButton);
  e->accept();
}

}  // namespace dispatch
