// The channel block's timeslot grid window.
#include "devices/channel_block/TYWU_wndE1.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QHeaderView>
#include <QVBoxLayout>

#include "devices/channel_block/TYW_wndConfig.h"
#include "devices/channel_block/TYW_wndMain.h"
#include "devices/channel_block/yw_cell_painter.h"
#include "devices/channel_block/yw_phone_set.h"
#include "devices/channel_block/yw_ui.h"

namespace devices::yw {

namespace {
constexpr const char* kMime = kYwCellMime;

// The grid with its drag source and drop target.
class CellGrid : public QTableWidget {
 public:
  // Edit triggers and selection are off because a press here means a click, a drag or the popup
  // menu.
  explicit CellGrid(TYWU_wndE1& owner) : QTableWidget(&owner), m_owner(owner) {
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::NoSelection);
    setMouseTracking(true);
  }

 protected:
  // The base class handler is not called, so drags start only from mouseMoveEvent below.
  void mousePressEvent(QMouseEvent* e) override {
    const QModelIndex i = indexAt(e->position().toPoint());
    if (!i.isValid()) return;
    // Must come before the popup, since the menu commands work on the remembered cell.
    m_owner.rememberCell(i.row(), i.column());
    m_pressAt = e->position().toPoint();
    m_dragging = e->button() == Qt::LeftButton && owner().mapper().assignable(m_owner.addressOf(i.row(), i.column()));
    // Set for cells that cannot be assigned as well: they cannot be dragged, but a click may still
    // open a conference or a telephone set.
    m_clicked = e->button() == Qt::LeftButton;
    if (e->button() == Qt::RightButton && owner().mapper().assignable(m_owner.addressOf(i.row(), i.column())))
      m_owner.pmChOptions->popup(e->globalPosition().toPoint());
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (const QModelIndex i = indexAt(e->position().toPoint()); i.isValid())
      setToolTip(m_owner.cellText(m_owner.addressOf(i.row(), i.column())));
    // Movement below 5 pixels, horizontal plus vertical, still counts as a click.
    if (!m_dragging || (e->position().toPoint() - m_pressAt).manhattanLength() < 5) return;
    // Both flags are cleared before exec, which runs its own event loop until the drop; otherwise
    // a later move could start a second drag or a release could act as a click.
    m_dragging = false;
    m_clicked = false;
    // The source is the cell that was pressed, as the pointer may already be over its neighbour.
    const QModelIndex i = indexAt(m_pressAt);
    if (!i.isValid()) return;
    auto* mime = new QMimeData;
    // The payload is one byte, the cell's address, which also names its port; that is what lets a
    // cell be dropped on another port's grid.
    mime->setData(kMime, QByteArray(1, char(m_owner.addressOf(i.row(), i.column()))));
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->exec(Qt::LinkAction);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    m_dragging = false;
    const QModelIndex i = indexAt(e->position().toPoint());
    if (m_clicked && i.isValid()) m_owner.cellClick(i.row(), i.column());
    m_clicked = false;
  }
  void dragEnterEvent(QDragEnterEvent* e) override {
    if (e->mimeData()->hasFormat(kMime)) e->acceptProposedAction();
  }
  // Judged again for each cell under the pointer, so the cursor shows where a drop is possible.
  void dragMoveEvent(QDragMoveEvent* e) override {
    // Brings the grid under the pointer to the front when windows of several ports overlap.
    window()->raise();
    const QModelIndex i = indexAt(e->position().toPoint());
    if (e->mimeData()->hasFormat(kMime) && i.isValid() && owner().mapper().assignable(m_owner.addressOf(i.row(), i.column())))
      e->acceptProposedAction();
    else
      e->ignore();
  }
  void dropEvent(QDropEvent* e) override {
    const QModelIndex i = indexAt(e->position().toPoint());
    const QByteArray d = e->mimeData()->data(kMime);
    // Data of another length is not a cell address.
    if (!i.isValid() || d.size() != 1) return;
    // The cast to unsigned keeps addresses from 128 up intact where char is signed.
    m_owner.dropCell(std::uint8_t(d[0]), i.row(), i.column());
    e->acceptProposedAction();
  }

 private:
  TYW_wndConfig& owner() { return m_owner.editor(); }
  TYWU_wndE1& m_owner;
  QPoint m_pressAt;
  bool m_dragging = false;
  bool m_clicked = false;
};
}  // namespace

// Created without a Qt parent, so the editor deletes the window itself unless the user closes it
// first. Masking the port with 7 keeps each address within a byte: 7 * 32 + 31 = 255.
TYWU_wndE1::TYWU_wndE1(TYW_wndConfig& editor, int port) : QWidget(nullptr, Qt::Window), m_editor(editor), m_port(port & 7) {
  setObjectName("YWU_wndE1");
  setAttribute(Qt::WA_DeleteOnClose);
  setProperty("Tag", m_port);
  setWindowTitle(editor.btnDevs[std::size_t(m_port)]->text());
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  sgChan = new CellGrid(*this);
  sgChan->setObjectName("sgChan");
  const YwGridSize g = editor.mapper().grid(unsigned(m_port));
  sgChan->setColumnCount(g.columns);
  sgChan->setRowCount(g.rows);
  sgChan->horizontalHeader()->hide();
  sgChan->verticalHeader()->hide();
  for (int c = 0; c < g.columns; ++c) sgChan->setColumnWidth(c, 48);
  for (int r = 0; r < g.rows; ++r) sgChan->setRowHeight(r, 48);
  // Cell faces come from the mapper by address, not from the item's text.
  sgChan->setItemDelegate(new YwCellDelegate(
      [this](const QModelIndex& i) { return YwGridCellFace(m_editor.mapper(), addressOf(i.row(), i.column())); }, sgChan));
  l->addWidget(sgChan);
  // Cells of 48 pixels, one grid line more than there are cells, and 2 for the frame: 8 columns
  // give 384 + 9 + 2 = 395.
  setFixedSize(g.columns * 48 + (g.columns + 1) + 2, g.rows * 48 + (g.rows + 1) + 2);
  pmChOptions = new QMenu(this);
  pmChOptions->setObjectName("pmChOptions");
  mniChDisable = pmChOptions->addAction(QStringLiteral("Отключить канал"), this, &TYWU_wndE1::mniChDisableClick);
  mniChDisable->setObjectName("mniChDisable");
  mniChLoop = pmChOptions->addAction(QStringLiteral("Шлейф канала"), this, &TYWU_wndE1::mniChLoopClick);
  mniChLoop->setObjectName("mniChLoop");
  pmChOptions->addSeparator()->setObjectName("mniSplit0");
  mniSetDS = pmChOptions->addAction(QStringLiteral("Зарезервировать для ДС"), this, &TYWU_wndE1::mniSetDSClick);
  mniSetDS->setObjectName("mniSetDS");
  mniSetDS_TA = pmChOptions->addAction(QStringLiteral("Использовать под телефон для ДС"), this, [this] {
    if (m_row >= 0) editPhone(m_row, m_column);
  });
  mniSetDS_TA->setObjectName("mniSetDS_TA");
  const auto sw = editor.mapper().software();
  // Version 0x0200 is left out although its number is higher than 0x010E.
  const bool ds = sw >= 0x010E && sw != 0x0200;
  mniSetDS->setVisible(ds);
  mniSetDS_TA->setVisible(ds);
  YwRefreshPortGrid();
}

// The port sits in the top three bits and the cell's index, counted row by row, in the low five.
// On port 3 with 8 columns, row 1, column 2 gives 3 * 32 + 10 = 106. An index past 31 wraps within
// the port.
std::uint8_t TYWU_wndE1::addressOf(int row, int column) const {
  return std::uint8_t(m_port * 32 + ((row * sgChan->columnCount() + column) & 31));
}

void TYWU_wndE1::rememberCell(int row, int column) {
  m_row = row;
  m_column = column;
}

// Describes one cell for its tooltip. The first matching case wins, so the use of a cell in
// dispatcher communication or a conference is told before its connection state.
QString TYWU_wndE1::cellText(std::uint8_t a) const {
  auto& map = m_editor.mapper();
  const std::uint8_t* e = map.entry(a);
  if (e[7] & cell::kLoudspeaker) return QStringLiteral("КИ используется для громкоговорителя\nв системе диспетчерской связи");
  if (e[7] & cell::kDirectCall) return QStringLiteral("КИ используется для прямого вызова КИ\nв системе диспетчерской связи");
  if (e[7] & cell::kPhone) return QStringLiteral("КИ используется для телефонного аппарата\nв системе диспетчерской связи");
  if (e[7] & cell::kReserved) return QStringLiteral("КИ зарезервирован для использования\nв системе диспетчерской связи");
  if (e[7] & cell::kConference) return QStringLiteral("КИ используется в конференц-связи");
  if (!map.assignable(a)) return QStringLiteral("КИ недоступен для назначения");
  if (!(e[5] & cell::kConnected)) return QStringLiteral("Канал не подключен");
  // A cell connected to its own address is a loop.
  if (e[0] == a) return QStringLiteral("Шлейф канала");
  const auto name = [&](unsigned port) { return m_editor.btnDevs[port & 7]->text(); };
  // Addresses are split back into port and index: 69 is port 2, index 5.
  return name(a >> 5) + QStringLiteral(" #") + QString::number(a & 31) + QStringLiteral("  <->  ") + name(e[0] >> 5) +
         QStringLiteral(" #") + QString::number(e[0] & 31);
}

// Rewrites the texts and tooltips from the mapper's present state; nothing is kept here between
// calls, so each change in the mapper must be followed by a refresh.
void TYWU_wndE1::YwRefreshPortGrid() {
  auto& map = m_editor.mapper();
  for (int r = 0; r < sgChan->rowCount(); ++r)
    for (int c = 0; c < sgChan->columnCount(); ++c) {
      const std::uint8_t a = addressOf(r, c);
      const std::uint8_t* e = map.entry(a);
      const unsigned ts = map.timeslotOf(a);
      QString t = QString::number(ts);
      // One mark at most goes under the timeslot number, chosen by the first test that holds. The
      // connection marks come last, so a conference or reserved cell does not show its partner.
      if (e[7] & cell::kFixed) t += QStringLiteral("\n—");
      else if (e[7] & cell::kConference) t += QStringLiteral("\nK");
      else if (e[7] & cell::kReserved) t += QStringLiteral("\nДС");
      else if (e[7] & cell::kPhone) t += QStringLiteral("\nТА");
      else if (e[7] & (cell::kLoudspeaker | cell::kDirectCall)) t += QStringLiteral("\nДС*");
      else if (ts == 16 && !map.assignable(a)) t += QStringLiteral("\nВСК");
      else if ((e[5] & cell::kConnected) && e[0] == a) t += QStringLiteral("\n↺");
      else if (e[5] & cell::kConnected) t += QStringLiteral("\n→%1:%2").arg(e[0] >> 5).arg(map.timeslotOf(e[0]));
      auto* item = sgChan->item(r, c);
      // Items are made on the first pass and reused by later ones.
      if (!item) {
        item = new QTableWidgetItem;
        item->setTextAlignment(Qt::AlignCenter);
        sgChan->setItem(r, c, item);
      }
      item->setText(t);
      item->setData(Qt::UserRole, int(a));
      item->setToolTip(cellText(a));
    }
}

// Connects the two cells in the mapper. Returns false with nothing refreshed when either cell
// cannot be assigned, or when the mapper refuses, in which case its warning is shown.
bool TYWU_wndE1::dropCell(std::uint8_t source, int row, int column) {
  auto& map = m_editor.mapper();
  const std::uint8_t target = addressOf(row, column);
  if (!map.assignable(source) || !map.assignable(target)) return false;
  std::string warning;
  if (!map.connect(source, target, &warning)) {
    ywBoxes().tell(this, QString::fromStdString(warning), QStringLiteral("Предупреждение!"), YwIcon::Warning);
    return false;
  }
  // The partner, or a cell that lost its connection, may belong to another port, so the editor
  // refreshes each port in the mask and not just this window.
  m_editor.refreshPorts(map.takeChangedPorts());
  return true;
}

void TYWU_wndE1::cellClick(int row, int column) {
  const std::uint8_t a = addressOf(row, column);
  const std::uint8_t* e = m_editor.mapper().entry(a);
  // In a conference cell, byte 6 holds the conference number.
  if (e[7] & cell::kConference) {
    m_editor.openConference(e[6]);
  } else if (e[7] & cell::kPhone) {
    editPhone(row, column);
  }
}

// Runs the telephone dialog for the cell and reports why it could not go on. Every result but Done
// returns before the refresh.
void TYWU_wndE1::editPhone(int row, int column) {
  const std::uint8_t a = addressOf(row, column);
  auto& map = m_editor.mapper();
  switch (YwEditPhone(m_editor.config(), map, a >> 5, a & 31, phoneSetEditor())) {
    case YwPhoneEditResult::Unavailable:
      ywBoxes().tell(this, QString::fromUtf8(kYwPhoneUnavailableText), QStringLiteral("Линкоскоп"), YwIcon::Information);
      return;
    case YwPhoneEditResult::NotFound:
      ywBoxes().tell(this, QString::fromUtf8(kYwPhoneNotFoundText), QStringLiteral("Линкоскоп"), YwIcon::Error);
      return;
    case YwPhoneEditResult::Full:
      ywBoxes().tell(this, QString::fromUtf8(kYwPhoneFullText), QStringLiteral("Линкоскоп"), YwIcon::Information);
      return;
    case YwPhoneEditResult::BadChannel:
      ywBoxes().tell(this, QString::fromUtf8(kYwPhoneBadChannelText), QStringLiteral("Линкоскоп"), YwIcon::Error);
      return;
    case YwPhoneEditResult::Cancelled: return;
    case YwPhoneEditResult::Done: break;
  }
  // The mask is not needed here, as all eight ports are refreshed next.
  map.takeChangedPorts();
  m_editor.refreshPorts(0xFF);
}

void TYWU_wndE1::mniChDisableClick() {
  // No cell has been pressed yet in this window; the same guard stands in the other menu commands.
  if (m_row < 0) return;
  m_editor.mapper().release(addressOf(m_row, m_column));
  m_editor.refreshPorts(m_editor.mapper().takeChangedPorts());
}

void TYWU_wndE1::mniChLoopClick() {
  if (m_row < 0) return;
  m_editor.mapper().loop(addressOf(m_row, m_column));
  m_editor.refreshPorts(m_editor.mapper().takeChangedPorts());
}

void TYWU_wndE1::mniSetDSClick() {
  if (m_row < 0) return;
  m_editor.mapper().reserve(addressOf(m_row, m_column));
  m_editor.refreshPorts(m_editor.mapper().takeChangedPorts());
}

}  // namespace devices::yw
