/*
 * Two Qt windows work on one cross-connect map: an editor for the members of a single conference
 * and a strip listing the conferences in use. Neither keeps lasting data. Becoming visible
 * triggers FormShow, which reads the map through a short-lived ConferenceEngine, so a refresh
 * means hiding and showing the window again. Edits go straight to the map through the same engine,
 * and the site callbacks then redraw the affected grid cells. The site must be attached before any
 * of this has effect, and the editor's Tag must be set before it is shown.
 */
#include "devices/common/crossconnect/ConferenceWindows.h"

#include <cstdio>

#include <QCheckBox>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace devices::crossconnect {

namespace {
// With a one-number format the extra argument b is simply ignored by snprintf, so one helper
// serves both "%3d" and "%2d/%d". Stream 3, timeslot 7 in the latter gives " 3/7".
QString fmt(const char* f, int a, int b = 0) {
  char buf[32];
  std::snprintf(buf, sizeof buf, f, a, b);
  return QString::fromLatin1(buf);
}
QString quoted(const char* before, char letter, const char* after = "") {
  return QString::fromUtf8(before) + '"' + QChar(letter) + '"' + QString::fromUtf8(after);
}
void setupGrid(QTableWidget* g, int cols, int rows, int rowHeight) {
  g->horizontalHeader()->hide();
  g->verticalHeader()->hide();
  g->setEditTriggers(QAbstractItemView::NoEditTriggers);
  g->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  g->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  g->setFont(QFont("Courier New", 8));
  g->setColumnCount(cols);
  g->setRowCount(rows);
  for (int c = 0; c < cols; ++c) g->setColumnWidth(c, 45);
  for (int r = 0; r < rows; ++r) g->setRowHeight(r, rowHeight);
  // Every cell gets an item up front because the editor later uses item(row, col) without a null
  // check.
  for (int c = 0; c < cols; ++c)
    for (int r = 0; r < rows; ++r) g->setItem(r, c, new QTableWidgetItem);
}
}  // namespace

// ---------------------------------------------------------------- editor

ConferenceEditorWindow::ConferenceEditorWindow(int members, bool removal, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::WindowStaysOnTopHint), m_members(members), m_removal(removal),
      m_table(std::size_t(members)), m_marks(std::size_t(members)) {
  auto* l = new QVBoxLayout(this);
  auto* pnl1 = new QWidget(this);
  pnl1->setObjectName("pnl1");
  auto* pl = new QVBoxLayout(pnl1);
  pl->setContentsMargins(0, 0, 0, 0);
  auto* grp1 = new QGroupBox(" Каналы, входящие в конференцию ", pnl1);
  grp1->setObjectName("grp1");
  auto* gl = new QVBoxLayout(grp1);
  sg_TConf = new QTableWidget(grp1);
  sg_TConf->setObjectName("sg_TConf");
  setupGrid(sg_TConf, members, 2, 15);
  // The size follows the grid exactly, plus 2 pixels: 16 members give 722 by 32, 8 members give
  // 362 by 32. With the scroll bars off, a smaller size would cut columns off.
  sg_TConf->setFixedSize(members * 45 + 2, 2 * 15 + 2);
  sg_TConf->setAcceptDrops(true);
  sg_TConf->viewport()->setAcceptDrops(true);
  // Item views receive mouse and drag events on the viewport, not on the table itself, so the
  // filter has to sit there.
  sg_TConf->viewport()->installEventFilter(this);
  gl->addWidget(sg_TConf);
  chkDSum = new QCheckBox("Цифровое суммирование", grp1);
  chkDSum->setObjectName("chkDSum");
  // clicked fires for the user's clicks but not for setChecked. FormShow can therefore set the box
  // from the map without writing the value back to it.
  connect(chkDSum, &QCheckBox::clicked, this, [this] { chkDSumClick(); });
  gl->addWidget(chkDSum);
  pl->addWidget(grp1);
  l->addWidget(pnl1);

  pnlSrc = new QWidget(this);
  pnlSrc->setObjectName("pnlSrc");
  auto* sl = new QVBoxLayout(pnlSrc);
  sl->setContentsMargins(0, 0, 0, 0);
  auto* grp2 = new QGroupBox(" Источники данных ", pnlSrc);
  grp2->setObjectName("grp2");
  auto* g2 = new QVBoxLayout(grp2);
  auto* boxes = new QHBoxLayout;
  boxes->setSpacing(0);
  // One box per member column, 45 pixels wide with no spacing to match the column width of the
  // grid above. The index in chk equals the column index, while the object names count from 1.
  for (int k = 1; k <= members; ++k) {
    auto* b = new QCheckBox(grp2);
    b->setObjectName(QString("chk%1").arg(k));
    b->setFixedWidth(45);
    boxes->addWidget(b);
    chk.push_back(b);
  }
  boxes->addStretch();
  g2->addLayout(boxes);
  auto* row = new QHBoxLayout;
  chkSUM = new QCheckBox(quoted("СУВ ", 'a', " управляет суммированием"), grp2);
  chkSUM->setObjectName("chkSUM");
  chkSUVa = new QCheckBox(quoted("Инвертировать СУВ ", 'a'), grp2);
  chkSUVa->setObjectName("chkSUVa");
  chkSUVb = new QCheckBox(quoted("Инвертировать СУВ ", 'b'), grp2);
  chkSUVb->setObjectName("chkSUVb");
  btnApply = new QPushButton("Применить", grp2);
  btnApply->setObjectName("btnApply");
  btnClose = new QPushButton("Отменить", grp2);
  btnClose->setObjectName("btnClose");
  connect(btnApply, &QPushButton::clicked, this, [this] { btnApplyClick(); });
  connect(btnClose, &QPushButton::clicked, this, [this] { btnCloseClick(); });
  auto* opts = new QVBoxLayout;
  opts->addWidget(chkSUM);
  opts->addWidget(chkSUVa);
  opts->addWidget(chkSUVb);
  row->addLayout(opts);
  row->addStretch();
  row->addWidget(btnApply);
  row->addWidget(btnClose);
  g2->addLayout(row);
  sl->addWidget(grp2);
  l->addWidget(pnlSrc);
  l->addStretch();
  pnlSrc->hide();

  pmTConf = new QMenu(this);
  pmTConf->setObjectName("pmTConf");
  mniDelChan = pmTConf->addAction("Отключить от конференции");
  mniDelChan->setObjectName("mniDelChan");
  connect(mniDelChan, &QAction::triggered, this, [this] { mniDelChanClick(); });
}

void ConferenceEditorWindow::attach(const ConferenceSite& site, ConferenceListWindow* list) {
  m_site = site;
  m_list = list;
}

// A new engine is built for each operation, so a later attach with another map takes effect at
// once. It holds a reference to the map, which must outlive the call; without a map the callers do
// nothing.
std::optional<ConferenceEngine> ConferenceEditorWindow::engine() {
  if (!m_site.map) return std::nullopt;
  return ConferenceEngine(*m_site.map, m_members);
}

void ConferenceEditorWindow::openFor(int c) {
  Tag = c;
  // show() on a visible window sends no show event, so without hide() the editor would keep the
  // previous conference's members. Tag is set first because FormShow reads it.
  hide();
  show();
  raise();
  activateWindow();
}

void ConferenceEditorWindow::refill() {
  if (!isVisible()) return;
  hide();
  show();
}

void ConferenceEditorWindow::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  FormShow();
}

void ConferenceEditorWindow::clearMarks() {
  std::fill(m_marks.begin(), m_marks.end(), 0);
  drawMarks();
}

void ConferenceEditorWindow::drawMarks() {
  QFont bold("Courier New", 8);
  bold.setBold(true);
  for (int k = 0; k < m_members; ++k) {
    QTableWidgetItem* head = sg_TConf->item(0, k);
    head->setFont(bold);
    // A mark of 85 is the selected column and turns its header cell grey; other values give the
    // normal button colour.
    head->setBackground(m_marks[std::size_t(k)] == 85 ? QBrush(QColor(192, 192, 192)) : palette().button());
    sg_TConf->item(1, k)->setBackground(palette().base());
  }
}

void ConferenceEditorWindow::setMemberText(int k) {
  const ChannelRef& m = m_table[std::size_t(k)];
  sg_TConf->item(1, k)->setText(m.empty() ? QString() : fmt("%2d/%d", m.stream, m.slot));
}

// Rebuilds the whole window from the map for conference Tag. Selection, marks and unsaved source
// boxes are dropped, and the members are packed from column 0 in the engine's order.
void ConferenceEditorWindow::FormShow() {
  for (int k = 0; k < m_members; ++k) sg_TConf->item(0, k)->setText(fmt("%3d", k + 1));
  setWindowTitle(QString("Конференц-канал %1").arg(Tag));
  std::fill(m_table.begin(), m_table.end(), ChannelRef{});
  clearMarks();
  m_current = -1;
  if (auto eng = engine()) {
    // The box's present state is the starting value. With no members the engine leaves it alone
    // and the box stays as it was, ready to be used for the first channel dropped.
    bool dsum = chkDSum->isChecked();
    const auto found = eng->listMembers(Tag, &dsum);
    // listMembers returns at most m_members entries, so the copy fits m_table; the rest stay
    // empty.
    std::copy(found.begin(), found.end(), m_table.begin());
    if (!found.empty()) chkDSum->setChecked(dsum);
  }
  for (int k = 0; k < m_members; ++k) setMemberText(k);
  for (QCheckBox* b : chk) b->setVisible(true);
  pnlSrc->hide();
}

// Any press on an empty column closes the source panel. A right press on a member opens the menu,
// and a left press selects it and loads its sources into the boxes. The row makes no difference.
void ConferenceEditorWindow::sg_TConfMouseDown(Qt::MouseButton button, int col, int row, const QPoint& global) {
  (void)row;
  if (col < 0 || col >= m_members) return;
  if (m_table[std::size_t(col)].empty()) {
    clearMarks();
    pnlSrc->hide();
    return;
  }
  if (button == Qt::RightButton) {
    m_current = col;
    sg_TConf->setCurrentCell(1, col);
    // popup() returns at once, so the chosen column has to wait in m_current until mniDelChanClick
    // runs.
    pmTConf->popup(global);
    return;
  }
  if (button != Qt::LeftButton) return;
  pnlSrc->show();
  m_current = col;
  // Columns without a member lose their box, and all boxes are unticked so that nothing remains
  // from the previously selected member.
  for (int j = 0; j < m_members; ++j) {
    chk[std::size_t(j)]->setVisible(!m_table[std::size_t(j)].empty());
    chk[std::size_t(j)]->setChecked(false);
  }
  // A second left click on the selected member acts as a toggle: the mark is removed and the panel
  // closes without saving.
  if (m_marks[std::size_t(col)] == 85) {
    clearMarks();
    pnlSrc->hide();
    return;
  }
  std::fill(m_marks.begin(), m_marks.end(), 0);
  m_marks[std::size_t(col)] = 85;
  drawMarks();
  auto eng = engine();
  if (!eng) return;
  // The result has one tick per m_table entry, so it can be indexed by column like chk.
  const MemberSources s = eng->sourcesOf(m_table[std::size_t(col)], m_table);
  for (int j = 0; j < m_members; ++j) chk[std::size_t(j)]->setChecked(s.ticked[std::size_t(j)]);
  chkSUM->setChecked(s.sum);
  chkSUVa->setChecked(s.invA);
  chkSUVb->setChecked(s.invB);
}

// Says whether the grid's current channel could be dropped on this column: the channel must be
// free to join and the column empty. Changes nothing, so it can run on every drag move.
bool ConferenceEditorWindow::sg_TConfDragOver(int col) {
  auto eng = engine();
  if (!eng || !m_site.currentCell || col < 0 || col >= m_members) return false;
  return eng->canJoin(m_site.currentCell()) && m_table[std::size_t(col)].empty();
}

void ConferenceEditorWindow::sg_TConfDragDrop(int col, int row) {
  (void)row;  // a drop on row 0 counts as row 1
  auto eng = engine();
  if (!eng || !m_site.currentCell || col < 0 || col >= m_members || Tag < 1 || Tag > kConferences) return;
  const ChannelRef ch = m_site.currentCell();
  // join returns an empty channel both when it refuses and when there was no partner. Checking
  // first makes an empty result below mean the latter.
  if (!eng->canJoin(ch)) return;
  const ChannelRef partner = eng->join(Tag, ch, chkDSum->isChecked());
  if (!partner.empty() && m_site.refreshCell) m_site.refreshCell(partner);
  // The entry is set by hand because a hidden list does not rebuild its table in refill().
  if (m_list) m_list->inUse[std::size_t(Tag - 1)] = std::uint8_t(Tag);
  if (m_list && m_list->isVisible()) {
    m_list->refill();
    // Refilling shows the list again, which can put it over the editor, so the editor is raised
    // afterwards.
    raise();
  }
  if (m_site.moveCurrent) m_site.moveCurrent(ch);
  if (m_site.refreshCell) m_site.refreshCell(ch);
  // The channel stays in the column where it was dropped until the next refill, which sorts by
  // stream and timeslot. Dropped on column 5 of an empty conference, it later moves to column 0.
  m_table[std::size_t(col)] = ch;
  setMemberText(col);
  btnCloseClick();
}

void ConferenceEditorWindow::btnCloseClick() {
  clearMarks();
  pnlSrc->hide();
}

// Saves the boxes for the member in m_current and closes the panel. Without a map or a selected
// member it just closes the panel.
void ConferenceEditorWindow::btnApplyClick() {
  auto eng = engine();
  if (eng && m_current >= 0 && !m_table[std::size_t(m_current)].empty()) {
    std::vector<bool> ticked(static_cast<std::size_t>(m_members), false);
    // Boxes of empty columns count as unticked, whatever state they hold while hidden.
    for (int j = 0; j < m_members; ++j)
      ticked[std::size_t(j)] = !m_table[std::size_t(j)].empty() && chk[std::size_t(j)]->isChecked();
    eng->apply(m_table[std::size_t(m_current)], m_table, ticked, chkSUM->isChecked(), chkSUVa->isChecked(),
               chkSUVb->isChecked());
  }
  btnCloseClick();
}

// Takes effect immediately for the whole conference, without waiting for the apply button. While
// the conference has no members nothing is stored, and the box is read when a channel is dropped.
void ConferenceEditorWindow::chkDSumClick() {
  if (auto eng = engine()) eng->setDigitalSumming(Tag, chkDSum->isChecked());
}

void ConferenceEditorWindow::mniDelChanClick() {
  if (!m_removal) return;
  auto eng = engine();
  if (!eng || m_current < 0 || m_table[std::size_t(m_current)].empty()) return;
  // The channel and its conference number are saved first: removal wipes the number from the cell,
  // and refill() resets both m_table and m_current.
  const ChannelRef m = m_table[std::size_t(m_current)];
  const int c = eng->conferenceOf(m);
  if (c == 0) return;
  const bool others = eng->removeMember(m);
  if (m_site.refreshCell) m_site.refreshCell(m);
  refill();
  // With the last member gone the conference no longer exists, so its table entry is freed and an
  // editor showing it closes.
  if (!others) {
    if (m_list) m_list->inUse[std::size_t(c - 1)] = 0;
    if (isVisible() && Tag == c) hide();
  }
  if (m_list) m_list->refill();
  pnlSrc->hide();
}

bool ConferenceEditorWindow::eventFilter(QObject* o, QEvent* e) {
  if (o != sg_TConf->viewport()) return QWidget::eventFilter(o, e);
  switch (e->type()) {
    case QEvent::MouseButtonPress: {
      auto* me = static_cast<QMouseEvent*>(e);
      const QModelIndex i = sg_TConf->indexAt(me->position().toPoint());
      if (i.isValid()) sg_TConfMouseDown(me->button(), i.column(), i.row(), me->globalPosition().toPoint());
      // The press is consumed, so the table does not run its own selection handling.
      return true;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both event types.
      auto* de = static_cast<QDragMoveEvent*>(e);
      const QModelIndex i = sg_TConf->indexAt(de->position().toPoint());
      // Only drags started by the attached grid qualify; source() is null for drags from another
      // application.
      const bool ok = de->source() && de->source() == m_site.dragSource && i.isValid() && sg_TConfDragOver(i.column());
      if (ok) de->acceptProposedAction();
      else if (e->type() == QEvent::DragEnter) de->acceptProposedAction();  // keep receiving moves
      else de->ignore();
      return true;
    }
    case QEvent::Drop: {
      auto* de = static_cast<QDropEvent*>(e);
      const QModelIndex i = sg_TConf->indexAt(de->position().toPoint());
      if (de->source() == m_site.dragSource && i.isValid() && sg_TConfDragOver(i.column())) {
        sg_TConfDragDrop(i.column(), 1);
        de->acceptProposedAction();
      }
      return true;
    }
    default: return QWidget::eventFilter(o, e);
  }
}

// ---------------------------------------------------------------- list

ConferenceListWindow::ConferenceListWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setWindowTitle("Список конференц-каналов");
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  sgTConfList = new QTableWidget(this);
  sgTConfList->setObjectName("sgTConfList");
  setupGrid(sgTConfList, kConferences, 1, 25);
  sgTConfList->setFrameShape(QFrame::NoFrame);
  QFont bold("Courier New", 8);
  bold.setBold(true);
  for (int c = 0; c < kConferences; ++c) sgTConfList->item(0, c)->setFont(bold);
  l->addWidget(sgTConfList);
  connect(sgTConfList, &QTableWidget::cellClicked, this, [this](int, int col) { sgTConfListClick(col); });
}

void ConferenceListWindow::attach(const ConferenceSite& site, ConferenceEditorWindow* editor) {
  m_site = site;
  m_editor = editor;
}

void ConferenceListWindow::openList() {
  hide();
  show();
  raise();
  activateWindow();
}

void ConferenceListWindow::refill() {
  if (!isVisible()) return;
  // As in the editor, hiding first is what makes show() deliver a show event and so run FormShow.
  hide();
  show();
}

void ConferenceListWindow::hideBoth() {
  if (m_editor) m_editor->hide();
  hide();
}

void ConferenceListWindow::refillBoth() {
  if (m_editor) m_editor->refill();
  refill();
}

void ConferenceListWindow::raiseShown() {
  if (isVisible()) raise();
  // The editor is raised last so that it ends up above the list.
  if (m_editor && m_editor->isVisible()) m_editor->raise();
}

void ConferenceListWindow::rebuildInUse() {
  // The member count of 1 has no influence here, since inUse() scans the whole map.
  if (m_site.map) inUse = ConferenceEngine(*m_site.map, 1).inUse();
}

void ConferenceListWindow::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  FormShow();
}

// Packs the conferences in use to the left. With 2 and 5 in use, columns 0 and 1 remain and carry
// 2 and 5 as user data, so a click can be traced back to its conference.
void ConferenceListWindow::FormShow() {
  rebuildInUse();
  sgTConfList->setColumnCount(kConferences);
  QFont bold("Courier New", 8);
  bold.setBold(true);
  for (int c = 0; c < kConferences; ++c) {
    // Shrinking the column count at the end of the previous fill deleted the items beyond it, so
    // they are created again.
    if (!sgTConfList->item(0, c)) sgTConfList->setItem(0, c, new QTableWidgetItem);
    sgTConfList->item(0, c)->setText({});
    sgTConfList->item(0, c)->setData(Qt::UserRole, 0);
    sgTConfList->item(0, c)->setFont(bold);
    sgTConfList->setColumnWidth(c, 45);
  }
  int col = 0;
  for (int i = 0; i < kConferences; ++i) {
    if (!inUse[std::size_t(i)]) continue;
    sgTConfList->item(0, col)->setData(Qt::UserRole, i + 1);
    sgTConfList->item(0, col)->setText(fmt("%2d K", inUse[std::size_t(i)]));
    ++col;
  }
  sgTConfList->setColumnCount(col);
}

void ConferenceListWindow::sgTConfListClick(int col) {
  if (!m_editor || col < 0 || col >= sgTConfList->columnCount()) return;
  // Hiding a visible editor lets the show() below reload it for the new Tag.
  if (m_editor->isVisible()) m_editor->hide();
  QTableWidgetItem* it = sgTConfList->item(0, col);
  const int index = it ? it->data(Qt::UserRole).toInt() : 0;
  // The column added by newChannel has no user data, which reads as 0, so a click on it ends here.
  if (index < 1 || index > kConferences || !inUse[std::size_t(index - 1)]) return;
  const int c = inUse[std::size_t(index - 1)];
  if (m_site.highlight) m_site.highlight(c);
  m_editor->Tag = c;
  m_editor->show();
}

void ConferenceListWindow::newChannel() {
  if (!m_editor) return;
  // The number is chosen from the map as it stands now, not from a table that may be out of date.
  rebuildInUse();
  const int c = ConferenceEngine::lowestFree(inUse);
  if (c == 0) return;
  if (m_editor->isVisible()) {
    m_editor->raise();
    return;
  }
  const int col = sgTConfList->columnCount();
  // The new column exists on screen only. The map knows the conference once a channel is dropped,
  // so a refill before that removes the column.
  sgTConfList->setColumnCount(col + 1);
  if (!sgTConfList->item(0, col)) sgTConfList->setItem(0, col, new QTableWidgetItem);
  sgTConfList->setColumnWidth(col, 45);
  sgTConfList->setCurrentCell(0, col);
  m_editor->openFor(c);
}

}  // namespace devices::crossconnect
