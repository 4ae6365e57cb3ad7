/*
 * Measures a live Qt window and its child widgets and turns each misfit into one line of text, so
 * an empty result means nothing was found. cutChildren hands each shown child to the check for its
 * class, which compares the room its text asks for with the room it has and appends to a shared
 * list. cutCells does the same for a table's columns and rows, titleBarOffScreen looks at the
 * window's place on its screen, and englishStandardTexts looks at wording instead of sizes. The
 * two size checks flush pending layout requests first, because geometry read before that still
 * belongs to the old text; the other two read the window as it stands.
 */
#include "support/window_checks.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTableView>
#include <QWidget>

#include <algorithm>
#include <set>

namespace testsupport {
namespace {

constexpr int kSlackPx = 1;  // rounding of the style's own metrics

std::string describe(const QWidget& w, const QString& text) {
  return std::string(w.metaObject()->className()) + " '" + w.objectName().toStdString() + "' \"" +
         text.toStdString() + "\"";
}
std::string sizeText(QSize need, QSize have) {
  return " needs " + std::to_string(need.width()) + "x" + std::to_string(need.height()) + ", has " +
         std::to_string(have.width()) + "x" + std::to_string(have.height());
}

// The shown text of a button or label without its mnemonic marks.
QString shownText(QString t) {
  // A doubled mark stands for a real ampersand, so it is parked as \x01 while the single marks are
  // removed: "Save && &Quit" becomes "Save & Quit". Removing the marks first would lose both
  // kinds.
  t.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
  t.remove('&');
  t.replace('\x01', '&');
  return t;
}

// A widget drawn inside a scroll area's page or an item view is cut by design (it is scrolled to).
bool insideScrolledPage(const QWidget& w, const QWidget& window) {
  for (const QWidget* p = w.parentWidget(); p && p != &window; p = p->parentWidget()) {
    // The page lies in the viewport, and the viewport's parent is the scroll area, so meeting a
    // viewport on the way up marks a scrolled page. The walk starts at the parent of w, so the
    // viewport of a plain scroll area does not count as inside its own page.
    const QWidget* up = p->parentWidget();
    if (auto* area = qobject_cast<const QAbstractScrollArea*>(up); area && area->viewport() == p) return true;
    if (qobject_cast<const QAbstractItemView*>(p)) return true;
  }
  return false;
}

void checkLabel(const QLabel& l, std::vector<std::string>& out) {
  if (l.text().isEmpty() || !l.pixmap().isNull()) return;
  const QRect have = l.rect();
  // A wrapped label takes its width as given and grows downwards, so only the height is compared.
  // At 200x30 with a text that needs 45 pixels of height at that width, 45 > 31 and the line says
  // "needs 200x45, has 200x30".
  if (l.wordWrap()) {
    const int need = l.heightForWidth(have.width());
    if (need > have.height() + kSlackPx)
      out.push_back(describe(l, l.text()) + sizeText({have.width(), need}, have.size()));
    return;
  }
  const QSize need = l.sizeHint();
  // A label's hint carries the font's leading; a line shows whole when its ascent and descent fit.
  const int needH = need.height() - l.fontMetrics().leading() - 1;
  // With a hint of 60x20 and a leading of 2, needH is 17: a label 16 high passes and one 15 high
  // is reported. The message prints the whole hint, so its height is larger than the one compared
  // here.
  if (need.width() > have.width() + kSlackPx || needH > have.height() + kSlackPx)
    out.push_back(describe(l, l.text()) + sizeText(need, have.size()));
}

void checkPushButton(const QPushButton& b, std::vector<std::string>& out) {
  const QString t = shownText(b.text());
  if (t.isEmpty()) return;
  // QPushButton::initStyleOption is protected, so the option is filled by hand. The style reads it
  // to work out the contents rectangle, the part left for icon and text inside the button's
  // border.
  QStyleOptionButton opt;
  opt.initFrom(&b);
  opt.text = b.text();
  opt.icon = b.icon();
  opt.iconSize = b.iconSize();
  const QRect contents = b.style()->subElementRect(QStyle::SE_PushButtonContents, &opt, &b);
  int needW = b.fontMetrics().horizontalAdvance(t);
  if (!b.icon().isNull()) needW += b.iconSize().width() + 4;
  const int needH = b.fontMetrics().ascent() + b.fontMetrics().descent();
  // The height has two pixels of tolerance beyond the usual slack: a text line of 17 passes in
  // contents 14 high and is reported at 13.
  if (needW > contents.width() + kSlackPx || needH > contents.height() + kSlackPx + 2)
    out.push_back(describe(b, t) + sizeText({needW, needH}, contents.size()));
}

void checkIndicatorButton(const QAbstractButton& b, std::vector<std::string>& out) {
  const QString t = shownText(b.text());
  if (t.isEmpty()) return;
  // The hint's width covers the indicator and its gap as well as the text, which the text width
  // alone would miss. The height is judged by the text line only, so a button lower than its hint
  // passes while its letters fit.
  const QSize need = b.sizeHint();
  const int needH = b.fontMetrics().ascent() + b.fontMetrics().descent();
  if (need.width() > b.width() + kSlackPx || needH > b.height() + kSlackPx)
    out.push_back(describe(b, t) + sizeText({need.width(), needH}, b.size()));
}

void checkGroupBox(const QGroupBox& g, std::vector<std::string>& out) {
  const QString t = shownText(g.title());
  if (t.isEmpty()) return;
  QStyleOptionGroupBox opt;
  opt.initFrom(&g);
  opt.text = g.title();
  opt.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
  if (g.isCheckable()) opt.subControls |= QStyle::SC_GroupBoxCheckBox;
  const QRect label = g.style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, &g);
  // The label rectangle is in the group box's own coordinates, so its right edge serves as the
  // width needed: in a box 120 wide, an edge at 121 passes and one at 122 is reported. A label
  // starting more than one pixel left of the box is reported too.
  if (label.right() > g.width() + kSlackPx || label.left() < -kSlackPx)
    out.push_back(describe(g, t) + sizeText({label.right(), label.height()}, g.size()));
}

void checkComboBox(const QComboBox& c, std::vector<std::string>& out) {
  QStyleOptionComboBox opt;
  opt.initFrom(&c);
  opt.editable = c.isEditable();
  opt.frame = c.hasFrame();
  // The edit field is what remains beside the arrow and frame. Every item is measured against it,
  // not just the current one, since the user may pick any of them.
  const QRect field = c.style()->subControlRect(QStyle::CC_ComboBox, &opt,
                                                QStyle::SC_ComboBoxEditField, &c);
  for (int i = 0; i < c.count(); ++i) {
    const QString t = c.itemText(i);
    const int needW = c.fontMetrics().horizontalAdvance(t);
    if (needW > field.width() + kSlackPx) {
      out.push_back(describe(c, t) + sizeText({needW, field.height()}, field.size()));
      return;  // one line per combo box
    }
  }
}

void checkInsideParent(const QWidget& w, const QWidget& window, std::vector<std::string>& out) {
  const QWidget* p = w.parentWidget();
  if (!p || insideScrolledPage(w, window)) return;
  if (auto* area = qobject_cast<const QAbstractScrollArea*>(p); area && area->viewport() == &w) return;
  const QRect g = w.geometry();
  // Both rectangles are in the parent's coordinates. For a parent of 200x100 the room runs from -1
  // to 200 across, so a child at x 150 may be 51 wide (right edge 200), but not 52.
  const QRect room = p->rect().adjusted(-kSlackPx, -kSlackPx, kSlackPx, kSlackPx);
  if (!room.contains(g)) {
    const std::string at = " at " + std::to_string(g.x()) + "," + std::to_string(g.y()) + " " +
                           std::to_string(g.width()) + "x" + std::to_string(g.height());
    out.push_back(describe(w, w.objectName()) + at + " outside its parent '" + p->objectName().toStdString() +
                  "' " + std::to_string(p->width()) + "x" + std::to_string(p->height()));
  }
}

// findChildren also returns dialogs owned by the window, which are windows of their own; comparing
// window() leaves them out. isVisibleTo asks whether the child would show along with the window,
// so a hidden page in between excludes it.
bool shownIn(const QWidget& w, const QWidget& window) { return w.window() == &window && w.isVisibleTo(&window); }

const std::set<QString>& englishButtonTexts() {
  static const std::set<QString> texts = {
      "Cancel", "Yes",  "No",          "Apply",      "Close",     "Save",     "Open",      "Discard",
      "Abort",  "Retry", "Ignore",     "Help",       "Reset",     "Restore Defaults", "Yes to All",
      "No to All", "Save All", "Choose", "Look in:", "File name:", "Files of type:", "Directory:",
      "File type:", "Back", "Forward", "Parent Directory", "Create New Folder", "List View", "Detail View"};
  return texts;
}

bool englishDate(const QString& t) {
  // A short month name counts only between a day and a year, as in "16 Dec 2026"; full month and
  // weekday names count on their own. Matching is case-sensitive.
  static const QRegularExpression date(
      QStringLiteral("\\b\\d{1,2} (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)[a-z]* \\d{4}\\b|"
                     "\\b(January|February|March|April|June|July|August|September|October|November|December)\\b|"
                     "\\b(Monday|Tuesday|Wednesday|Thursday|Friday|Saturday|Sunday)\\b"));
  return date.match(t).hasMatch();
}

void lookAtText(const QWidget& w, const QString& text, bool standardButton, std::vector<std::string>& out) {
  const QString t = shownText(text).trimmed();
  if (t.isEmpty()) return;
  // The word list applies only where the caller passes standardButton, and the whole text must
  // equal an entry. Other texts are searched for dates alone.
  if ((standardButton && englishButtonTexts().count(t)) || englishDate(t)) out.push_back(describe(w, t));
}

}  // namespace

std::vector<std::string> cutChildren(const QWidget& window) {
  flushLayoutRequests();
  std::vector<std::string> out;
  for (const QWidget* w : window.findChildren<QWidget*>()) {
    if (!shownIn(*w, window) || insideScrolledPage(*w, window)) continue;
    // The count shows whether the text check reported this widget. If it did, the placement check
    // is skipped, so a widget gives at most one line. Classes without a branch below get neither
    // check.
    const std::size_t before = out.size();
    if (auto* l = qobject_cast<const QLabel*>(w)) checkLabel(*l, out);
    else if (auto* b = qobject_cast<const QPushButton*>(w)) checkPushButton(*b, out);
    else if (qobject_cast<const QCheckBox*>(w) || qobject_cast<const QRadioButton*>(w))
      checkIndicatorButton(*static_cast<const QAbstractButton*>(w), out);
    else if (auto* g = qobject_cast<const QGroupBox*>(w)) checkGroupBox(*g, out);
    else if (auto* c = qobject_cast<const QComboBox*>(w)) checkComboBox(*c, out);
    else continue;
    if (out.size() == before) checkInsideParent(*w, window, out);
  }
  return out;
}

std::string titleBarOffScreen(const QWidget& window) {
  const QScreen* screen = window.screen();
  // A maximised or full-screen window is placed by the window system.
  if (!screen || !window.isWindow() || (window.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) return {};
  const QRect avail = screen->availableGeometry();
  const QRect client = window.geometry();
  const QRect frame = window.frameGeometry();
  const int titleBar = window.windowFlags().testFlag(Qt::FramelessWindowHint)
                           ? 0
                           : window.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window);
  // Without a reported frame, frame and client tops are equal, so the title bar height is taken
  // off: a client at y 10 with a bar of 24 gives -14, above a screen starting at 0. With a real
  // frame the smaller of the two values wins.
  const int top = std::min(frame.top(), client.top() - titleBar);
  const bool above = top < avail.top() || frame.top() > avail.bottom();
  // Only a frame wholly past the left or right edge counts; one partly on the screen passes.
  const bool beside = frame.right() < avail.left() || frame.left() > avail.right();
  if (!above && !beside) return {};
  return std::string(window.metaObject()->className()) + " '" + window.objectName().toStdString() +
         "': title bar off the screen, client at " + std::to_string(client.x()) + "," + std::to_string(client.y()) +
         " (frame " + std::to_string(frame.x()) + "," + std::to_string(frame.y()) + "), screen " +
         std::to_string(avail.x()) + "," + std::to_string(avail.y()) + " " + std::to_string(avail.width()) + "x" +
         std::to_string(avail.height());
}

std::vector<std::string> cutCells(const QTableView& grid) {
  flushLayoutRequests();
  std::vector<std::string> out;
  if (!grid.model()) return out;
  const QHeaderView* header = grid.horizontalHeader();
  // QTableView makes its size hint functions protected, while the base class has them public.
  // Calling through the base reference still runs the table's own versions.
  const QAbstractItemView& view = grid;
  const QSize room = grid.viewport()->size();
  for (int c = 0; c < grid.model()->columnCount(); ++c) {
    if (grid.isColumnHidden(c)) continue;
    int need = view.sizeHintForColumn(c);
    if (header && !header->isHidden()) need = std::max(need, header->sectionSizeHint(c));
    const std::string what = describe(grid, grid.model()->headerData(c, Qt::Horizontal).toString()) + " column " +
                             std::to_string(c);
    // The view's edge is tested only for a column that is wide enough and cannot be scrolled to.
    // In a view 300 wide, a column at 250 with width 60 ends at 310 and is reported. The unused
    // dimension is printed as 0.
    if (grid.columnWidth(c) + kSlackPx < need) out.push_back(what + sizeText({need, 0}, {grid.columnWidth(c), 0}));
    else if (grid.horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff &&
             grid.columnViewportPosition(c) + grid.columnWidth(c) > room.width() + kSlackPx)
      out.push_back(what + " beyond the view" + sizeText({grid.columnViewportPosition(c) + grid.columnWidth(c), 0},
                                                         {room.width(), 0}));
  }
  for (int r = 0; r < grid.model()->rowCount(); ++r) {
    if (grid.isRowHidden(r)) continue;
    const std::string what = describe(grid, grid.objectName()) + " row " + std::to_string(r);
    const int need = view.sizeHintForRow(r);
    if (grid.rowHeight(r) + kSlackPx < need) out.push_back(what + sizeText({0, need}, {0, grid.rowHeight(r)}));
    else if (grid.verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff &&
             grid.rowViewportPosition(r) + grid.rowHeight(r) > room.height() + kSlackPx)
      out.push_back(what + " beyond the view" +
                    sizeText({0, grid.rowViewportPosition(r) + grid.rowHeight(r)}, {0, room.height()}));
  }
  return out;
}

std::vector<std::string> englishStandardTexts(const QWidget& window) {
  std::vector<std::string> out;
  lookAtText(window, window.windowTitle(), false, out);
  for (const QWidget* w : window.findChildren<QWidget*>()) {
    // Children on scrolled pages are read here too, unlike in cutChildren: wording does not depend
    // on what is in view.
    if (!shownIn(*w, window)) continue;
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) lookAtText(*w, b->text(), true, out);
    else if (auto* l = qobject_cast<const QLabel*>(w)) lookAtText(*w, l->text(), true, out);
    else if (auto* g = qobject_cast<const QGroupBox*>(w)) lookAtText(*w, g->title(), false, out);
    else if (auto* c = qobject_cast<const QComboBox*>(w)) {
      for (int i = 0; i < c->count(); ++i) lookAtText(*w, c->itemText(i), false, out);
    } else if (auto* e = qobject_cast<const QDateTimeEdit*>(w)) lookAtText(*w, e->text(), false, out);
    else if (auto* tabs = qobject_cast<const QTabBar*>(w)) {
      for (int i = 0; i < tabs->count(); ++i) lookAtText(*w, tabs->tabText(i), false, out);
    } else if (auto* view = qobject_cast<const QAbstractItemView*>(w); view && view->model()) {
      const QAbstractItemModel& m = *view->model();
      // The caps bound the work on large models to 400 x 40 = 16000 cells. Only rows directly
      // under the view's root index are read, not nested ones.
      const int rows = std::min(m.rowCount(view->rootIndex()), 400);
      const int cols = std::min(m.columnCount(view->rootIndex()), 40);
      for (int c = 0; c < cols; ++c) lookAtText(*w, m.headerData(c, Qt::Horizontal).toString(), false, out);
      for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
          lookAtText(*w, m.data(m.index(r, c, view->rootIndex())).toString(), false, out);
    }
  }
  return out;
}

void settleLayouts() {
  flushLayoutRequests();
  // This may run timers and other handlers for up to 50 ms. They can change texts again, hence the
  // second flush.
  QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  flushLayoutRequests();
}

void flushLayoutRequests() {
  // A null receiver means the requests of all objects. The fixed number of passes also ends the
  // loop when a widget asks for a new layout each time it is laid out.
  for (int pass = 0; pass < 16; ++pass) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

std::string joinLines(const std::vector<std::string>& lines) {
  std::string s;
  // Each line brings its own line break in front, so the list starts below the assertion's text
  // and an empty list adds nothing.
  for (const auto& l : lines) s += "\n  " + l;
  return s;
}

}  // namespace testsupport
