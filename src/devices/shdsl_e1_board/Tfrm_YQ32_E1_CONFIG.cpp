// The ЯЧ-32 E1 cross-connect editor.
#include "devices/shdsl_e1_board/Tfrm_YQ32_E1_CONFIG.h"

#include <QDrag>
#include <QFileDialog>
#include <QFont>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QShowEvent>
#include <QTableWidget>
#include <QVBoxLayout>

#include "common/cp1251.h"
#include "common/device_names.h"
#include "common/file_util.h"
#include "devices/common/crossconnect/grid_drop.h"
#include "devices/common/device_dialogs.h"
#include "devices/shdsl_e1_board/Tfrm_YQ32_E1Label.h"
#include "dispatch/windows/TwndSetPhone.h"
#include "platform/qt_text.h"

namespace devices::yq32 {

namespace {
using platform::u;

// Shows and edits the cross-connections of 20 E1 streams with 32 timeslots each. The owner
// supplies raw sections and a phone block; showing the window decodes them into m_model, menu
// actions and drops change the model, and hiding the window encodes it back. Mouse events on the
// grid arrive through eventFilter and set the current cell, the selected range and the marks,
// which the menus and drops then work from. After a model change UnPackConf drops the marks and
// redraws the grid. In the 22 by 34 grid, column s is stream s and row t + 1 is timeslot t.
constexpr int kCols = 22, kRows = 34;
// Mark values kept per cell in m_marks, with 0 for none: connections of a highlighted stream, a
// Shift range, cells picked with Ctrl, and cells linked to the clicked one. drawCell turns them
// into background colours.
constexpr std::uint8_t kMarkConn = 85, kMarkRange = 126, kMarkCtrl = 254, kMarkLinked = 170;

Tfrm_YQ32_E1_CONFIG::ConferenceHook& conferenceHook() {
  static Tfrm_YQ32_E1_CONFIG::ConferenceHook h;
  return h;
}

// Rows 1 to 32 are timeslots 0 to 31; rows 0 and 33 are the headers. Row 1, timeslot 0, counts as
// a data row but is kept out of selection and dragging.
bool dataRow(int row) { return row >= 1 && row <= 32; }
bool streamCol(int col) { return col >= 1 && col <= 20; }

}  // namespace

// With no hook installed, conference() does nothing and FormShow disables the conference menu
// entries.
void Tfrm_YQ32_E1_CONFIG::setConferenceHook(ConferenceHook hook) { conferenceHook() = std::move(hook); }

Tfrm_YQ32_E1_CONFIG::Tfrm_YQ32_E1_CONFIG(QWidget* parent) : QDialog(parent) {
  setObjectName("Tfrm_YQ32_E1_CONFIG");
  setModal(true);
  setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setMinimumSize(975, 545);
  resize(975, 550);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  sgE1 = new QTableWidget(kRows, kCols, this);
  sgE1->setObjectName("sgE1");
  sgE1->horizontalHeader()->hide();
  sgE1->verticalHeader()->hide();
  sgE1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The table's own selection is off because the window keeps its own in m_marks and the m_sel
  // fields.
  sgE1->setSelectionMode(QAbstractItemView::NoSelection);
  sgE1->setFont(QFont("Courier New", 8));
  static const int kWidths[kCols] = {25, 45, 45, 45, 45, 45, 45, 45, 45, 45, 45, 45, 45, 45, 45, 45, 45,
                                     46, 45, 45, 45, 27};
  for (int c = 0; c < kCols; ++c) sgE1->setColumnWidth(c, kWidths[c]);
  for (int r = 0; r < kRows; ++r) sgE1->setRowHeight(r, 15);
  // Each cell gets an item up front, since the loops below and drawCell use item() without a null
  // test.
  for (int c = 0; c < kCols; ++c)
    for (int r = 0; r < kRows; ++r) sgE1->setItem(r, c, new QTableWidgetItem());
  for (int s = 1; s <= kE1Streams; ++s) {
    sgE1->item(0, s)->setText(QString("%1 E1").arg(s));
    sgE1->item(33, s)->setText(QString("%1 E1").arg(s));
  }
  for (int t = 0; t < kE1Slots; ++t) {
    sgE1->item(t + 1, 0)->setText(QString::number(t));
    sgE1->item(t + 1, 21)->setText(QString::number(t));
  }
  // The table's built-in dragging stays off; startDrag begins a drag itself. The filter sits on
  // the viewport because that is where a table receives its mouse and drop events.
  sgE1->setDragEnabled(false);
  sgE1->viewport()->setAcceptDrops(true);
  sgE1->viewport()->installEventFilter(this);
  sgE1->setMouseTracking(true);
  root->addWidget(sgE1);
  buildMenus();
  // Finds the bar by its object name, so buildMenus has to run first and the name must match the
  // one set there.
  root->setMenuBar(findChild<QMenuBar*>("menuE1"));
  m_label = new Tfrm_YQ32_E1Label(this);
}

void Tfrm_YQ32_E1_CONFIG::buildMenus() {
  auto* bar = new QMenuBar(this);
  bar->setObjectName("menuE1");
  // The object name is set for every entry; checkable entries get no action group, so their ticks
  // are set by hand before each popup.
  auto act = [this](QMenu* m, const char* name, const QString& text, bool checkable = false) {
    QAction* a = m->addAction(text);
    a->setObjectName(name);
    a->setCheckable(checkable);
    return a;
  };
  QMenu* file = bar->addMenu("Файл");
  mniN6 = act(file, "mniN6", "Сохранить конфигурацию в виде таблиц ...");
  N10 = act(file, "N10", "Выход");
  QMenu* templates = bar->addMenu("Шаблоны конфигурации");
  New_conf = act(templates, "New_conf", "Новая конфигурация");
  QMenu* conf = bar->addMenu("Конференц-связь");
  mniN8 = act(conf, "mniN8", "Показать список ");
  mniN7 = act(conf, "mniN7", "Создать новый канал ...");
  connect(mniN6, &QAction::triggered, this, &Tfrm_YQ32_E1_CONFIG::mniN6Click);
  // Closing through done(1) hides the window, and the hide encodes the model.
  connect(N10, &QAction::triggered, this, [this] { done(1); });
  connect(New_conf, &QAction::triggered, this, &Tfrm_YQ32_E1_CONFIG::New_confClick);
  connect(mniN8, &QAction::triggered, this, &Tfrm_YQ32_E1_CONFIG::mniN8Click);
  connect(mniN7, &QAction::triggered, this, &Tfrm_YQ32_E1_CONFIG::mniN7Click);

  pmE1Options = new QMenu(this);
  pmE1Options->setObjectName("pmE1Options");
  mniE1Label = act(pmE1Options, "mniE1Label", "Метка потока ...");
  mniE1_Loop = act(pmE1Options, "mniE1_Loop", "Шлейф", true);
  mniE1_CRC4_in = act(pmE1Options, "mniE1_CRC4_in", "CRC4 прием", true);
  mniE1_CRC4_out = act(pmE1Options, "mniE1_CRC4_out", "CRC4 передача", true);
  mniE1_Cod = pmE1Options->addMenu("Код");
  mniE1_Cod->setObjectName("mniE1_Cod");
  mniE1_CodAction = mniE1_Cod->menuAction();
  mniE1_HDB3 = act(mniE1_Cod, "mniE1_HDB3", "HDB3", true);
  mniE1_AMI = act(mniE1_Cod, "mniE1_AMI", "AMI", true);
  mni1E1_sync = pmE1Options->addMenu("Синхронизация");
  mni1E1_sync->setObjectName("mni1E1_sync");
  mniSyncAction = mni1E1_sync->menuAction();
  mniSync_In = act(mni1E1_sync, "mniSync_In", "Внутренняя", true);
  // Source 0 is the internal clock; 1 to 20 name the stream whose clock is used.
  connect(mniSync_In, &QAction::triggered, this, [this] { setSync(0); });
  N2 = pmE1Options->addMenu("Неструктурированный поток");
  N2->setObjectName("N2");
  G704_E1_Off = act(N2, "G704_E1_Off", "Отключить", true);
  N4 = pmE1Options->addMenu("Передача потока в обход коммутатора");
  N4->setObjectName("N4");
  Trans_E1_Off = act(N4, "Trans_E1_Off", "Отключена", true);
  for (int s = 1; s <= kE1Streams; ++s) {
    // Streams count from 1 and the action arrays from 0, so stream 20 is at index 19.
    const auto i = std::size_t(s - 1);
    mniSync[i] = act(mni1E1_sync, QString("mniSync_%1E1").arg(s).toUtf8().constData(),
                     s <= 16 ? QString("%1 Е1").arg(s) : QString("%1 E1").arg(s), true);
    N1E11[i] = act(N2, QString("N%1E11").arg(s).toUtf8().constData(), QString("%1 E1").arg(s), true);
    N1E12[i] = act(N4, QString("N%1E12").arg(s).toUtf8().constData(), QString("%1 E1").arg(s), true);
    connect(mniSync[i], &QAction::triggered, this, [this, s] { setSync(s); });
    // The two submenus differ only in the mode they pass: 1 for an unstructured stream, 0 for a
    // stream carried past the switch.
    connect(N1E11[i], &QAction::triggered, this, [this, s] { pairWith(s, 1); });
    connect(N1E12[i], &QAction::triggered, this, [this, s] { pairWith(s, 0); });
  }
  mni_LockE1 = act(pmE1Options, "mni_LockE1", "Блокировка потока E1", true);
  connect(mniE1Label, &QAction::triggered, this, [this] { streamAction(StreamAction::Label); });
  connect(mniE1_Loop, &QAction::triggered, this, [this] { streamAction(StreamAction::Loop); });
  connect(mniE1_CRC4_in, &QAction::triggered, this, [this] { streamAction(StreamAction::CrcIn); });
  connect(mniE1_CRC4_out, &QAction::triggered, this, [this] { streamAction(StreamAction::CrcOut); });
  connect(mniE1_HDB3, &QAction::triggered, this, [this] { streamAction(StreamAction::Hdb3); });
  connect(mniE1_AMI, &QAction::triggered, this, [this] { streamAction(StreamAction::Ami); });
  connect(mni_LockE1, &QAction::triggered, this, [this] { streamAction(StreamAction::Block); });
  connect(G704_E1_Off, &QAction::triggered, this, [this] { streamAction(StreamAction::UnstructuredOff); });
  connect(Trans_E1_Off, &QAction::triggered, this, [this] { streamAction(StreamAction::BypassOff); });

  pmChOptions = new QMenu(this);
  pmChOptions->setObjectName("pmChOptions");
  mniChDisableA = act(pmChOptions, "mniChDisableA", "Отключить канал");
  mniChLoop = act(pmChOptions, "mniChLoop", "Шлейф канала", true);
  mniVSK = act(pmChOptions, "mniVSK", "ВСК", true);
  mniChReserv = act(pmChOptions, "mniChReserv", "Резерв", true);
  // The separator is kept so that channelPopup can hide it together with the entries below it.
  mniSplit0 = pmChOptions->addSeparator();
  mniSplit0->setObjectName("mniSplit0");
  mniSetDS = act(pmChOptions, "mniSetDS", "Зарезервировать для ДС", true);
  mniSetDS_TA = act(pmChOptions, "mniSetDS_TA", "Использовать под телефон для ДС");
  mniKILabel = act(pmChOptions, "mniKILabel", "Метка КИ...");
  connect(mniChDisableA, &QAction::triggered, this, [this] { channelAction(ChannelAction::Disable); });
  connect(mniChLoop, &QAction::triggered, this, [this] { channelAction(ChannelAction::Loop); });
  connect(mniVSK, &QAction::triggered, this, [this] { channelAction(ChannelAction::Vsk); });
  connect(mniChReserv, &QAction::triggered, this, [this] { channelAction(ChannelAction::Reserve); });
  connect(mniSetDS, &QAction::triggered, this, [this] { channelAction(ChannelAction::Ds); });
  connect(mniSetDS_TA, &QAction::triggered, this, [this] { channelAction(ChannelAction::Phone); });
  connect(mniKILabel, &QAction::triggered, this, [this] { channelAction(ChannelAction::Label); });
}

// The index counts from 0. A wrong index or size is ignored and the earlier section stays, so a
// caller gets no sign of it.
void Tfrm_YQ32_E1_CONFIG::SetE1Section(int index, std::span<const std::uint8_t> section) {
  if (index < 0 || index >= kE1Streams || section.size() != E1SectionBytes().size()) return;
  std::copy(section.begin(), section.end(), m_sections[std::size_t(index)].begin());
}

void Tfrm_YQ32_E1_CONFIG::SetPhoneBlock(std::span<const std::uint8_t> block) {
  if (block.size() != m_block.size()) return;
  std::copy(block.begin(), block.end(), m_block.begin());
}

QString Tfrm_YQ32_E1_CONFIG::caption() const {
  QString c = "Конфигурация потоков E1 платы ";
  if (Board) {
    c += u(common::cp1251ToUtf8(common::GetDeviceDisplayName(*Board)));
    const auto& a = Board->net_address;
    c += QString(", адрес [%1.%2.%3.%4]").arg(a[0]).arg(a[1]).arg(a[2]).arg(a[3]);
  }
  return c;
}

void Tfrm_YQ32_E1_CONFIG::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A spontaneous show, such as restoring a minimized window, must not decode again: that would
  // replace the edited model with the sections from before the edit.
  if (!event->spontaneous()) FormShow();
}

void Tfrm_YQ32_E1_CONFIG::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  // Minimizing can send a spontaneous hide, which isn't a close. Hooking the hide instead of
  // single buttons covers the menu entry, Escape and the close box alike.
  if (!event->spontaneous()) FormClose();
}

void Tfrm_YQ32_E1_CONFIG::FormShow() {
  // Rearms FormClose, which encodes once per show.
  m_closed = false;
  setWindowTitle(caption());
  const bool hook = bool(conferenceHook());
  mniN7->setEnabled(hook);
  mniN8->setEnabled(hook);
  DecodeConf();
}

void Tfrm_YQ32_E1_CONFIG::FormClose() {
  if (m_closed) return;
  m_closed = true;
  // The conference windows are closed while the model is still as the user left it, before it is
  // encoded.
  conference(ConferenceCall::HideAll);
  EncodeConf();
}

void Tfrm_YQ32_E1_CONFIG::DecodeConf() {
  m_model.decode(m_sections, m_block);
  UnPackConf();
}

void Tfrm_YQ32_E1_CONFIG::EncodeConf() { m_model.encode(m_sections, m_block); }

// Drops the range and all marks, then redraws every cell. The current cell is kept. A full redraw
// is needed because one change can alter the text or colour of cells in other streams.
void Tfrm_YQ32_E1_CONFIG::UnPackConf() {
  m_selCol = m_selTop = m_selBottom = 0;
  for (auto& col : m_marks) col.fill(0);
  for (int c = 0; c < kCols; ++c)
    for (int r = 0; r < kRows; ++r) drawCell(c, r);
}

// Later assignments win. For the background, a mark covers the header tint; for the text, green
// gives way to the loop colour, that to the pairing colour, and red for a blocked stream beats
// them all.
void Tfrm_YQ32_E1_CONFIG::drawCell(int col, int row) {
  QTableWidgetItem* it = sgE1->item(row, col);
  const bool fixed = col == 0 || col == 21 || row == 0 || row == 33;
  const std::uint8_t mk = m_marks[std::size_t(col)][std::size_t(row)];
  QFont f("Courier New", 8);
  f.setBold(fixed);
  QColor back = fixed ? palette().color(QPalette::Button) : palette().color(QPalette::Base);
  // Streams 17 to 20 get tinted headers; streamPopup treats the same streams as external.
  if ((row == 0 || row == 33) && col >= 17 && col <= 20) back = QColor(166, 202, 240);
  if (mk == kMarkConn) back = (row == 0 || row == 33) ? QColor(192, 192, 192) : QColor(128, 255, 128);
  else if (mk == kMarkRange || mk == kMarkCtrl) back = QColor(128, 255, 255);
  else if (mk == kMarkLinked) back = QColor(255, 255, 128);
  QColor fore = Qt::black;
  if (streamCol(col)) {
    const int s = col;
    const Yq32Stream& st = m_model.stream(s);
    if (dataRow(row)) {
      const int t = row - 1;
      it->setText(u(m_model.cellText(s, t)));
      it->setToolTip(u(m_model.cellHint(s, t)));
      const Yq32Cell& c = m_model.map.cell(s, t);
      if (m_model.ds(s, t)) {
        f.setBold(true);
        fore = QColor(0, 128, 0);
      }
      if (m_model.slot(s, t).used || m_model.phoneBit(s, t)) fore = QColor(0, 128, 0);
      if (st.loop) fore = QColor(72, 164, 255);
      // Bit 0x8000 is the channel's loop, the one channelPopup shows as ticked. In a conference
      // cell it is not shown as a loop.
      if ((c[0] & 0x8000) && !cellConference(c)) fore = QColor(72, 164, 255);
      int ps = 0, pt = 0;
      // A loop at the other end, on the whole stream or only on that channel, colours this cell as
      // well.
      if (m_model.partner(s, t, ps, pt) && (m_model.stream(ps).loop || (m_model.map.cell(ps, pt)[0] & 0x8000)))
        fore = QColor(72, 164, 255);
    } else {
      it->setToolTip(u(m_model.headerHint(s)));
      if (st.loop) fore = QColor(72, 164, 255);
    }
    // Mode 1, unstructured, is blue; mode 0, past the switch, is magenta.
    if (st.paired) fore = st.pairMode ? QColor(0, 0, 255) : QColor(255, 0, 255);
    if (m_model.blocked(s)) fore = QColor(255, 0, 0);
  }
  it->setFont(f);
  it->setBackground(back);
  it->setForeground(fore);
}

// With `only` at 0 any mark is cleared, otherwise just that kind. With dataRowsOnly the scan
// covers rows 1 to 32, so a highlighted stream keeps its header marks. Only cells that change are
// redrawn.
void Tfrm_YQ32_E1_CONFIG::clearMarks(std::uint8_t only, bool dataRowsOnly) {
  for (int c = 0; c < kCols; ++c)
    for (int r = dataRowsOnly ? 1 : 0; r <= (dataRowsOnly ? 32 : 33); ++r) {
      auto& m = m_marks[std::size_t(c)][std::size_t(r)];
      if (m && (!only || m == only)) {
        m = 0;
        drawCell(c, r);
      }
    }
}

// Marks both ends of every connection of stream s. For a conference that means all cells with the
// same conference number, for a plain connection the cell and its partner. Timeslot 0 is skipped.
void Tfrm_YQ32_E1_CONFIG::markStreamConnections(int s) {
  auto setMark = [this](int c, int r) {
    auto& m = m_marks[std::size_t(c)][std::size_t(r)];
    // A range, Ctrl or linked mark takes precedence over a connection mark.
    if (m != kMarkRange && m != kMarkCtrl && m != kMarkLinked) {
      m = kMarkConn;
      drawCell(c, r);
    }
  };
  for (int t = 1; t < kE1Slots; ++t) {
    const Yq32Cell& c = m_model.map.cell(s, t);
    if (const int conf = cellConference(c)) {
      setMark(s, t + 1);
      for (int os = 1; os <= kE1Streams; ++os)
        for (int ot = 1; ot < kE1Slots; ++ot)
          if (cellConference(m_model.map.cell(os, ot)) == conf) setMark(os, ot + 1);
    } else if (int ps = 0, pt = 0; m_model.partner(s, t, ps, pt)) {
      setMark(s, t + 1);
      setMark(ps, pt + 1);
    }
  }
}

// Marks whatever belongs together with the given cell: its conference, its partner, the other ДС
// cells or the two ends of a phone.
void Tfrm_YQ32_E1_CONFIG::markLinkedCells(int col, int row) {
  if (!streamCol(col) || !dataRow(row)) return;
  // Callers may just have cleared the data rows. The header mark survives that and tells which
  // stream's connections have to be marked again.
  for (int s = 1; s <= kE1Streams; ++s)
    if (m_marks[std::size_t(s)][0] == kMarkConn) markStreamConnections(s);
  auto link = [this](int c, int r) {
    auto& m = m_marks[std::size_t(c)][std::size_t(r)];
    // Unlike setMark above, this replaces a connection mark, but it leaves the user's own
    // selection visible.
    if (m != kMarkRange && m != kMarkCtrl) {
      m = kMarkLinked;
      drawCell(c, r);
    }
  };
  const int s = col, t = row - 1;
  const Yq32Cell& c = m_model.map.cell(s, t);
  int ps = 0, pt = 0;
  if (const int conf = cellConference(c)) {
    for (int os = 1; os <= kE1Streams; ++os)
      for (int ot = 1; ot < kE1Slots; ++ot)
        if (cellConference(m_model.map.cell(os, ot)) == conf) link(os, ot + 1);
  } else if (m_model.partner(s, t, ps, pt)) {
    link(col, row);
    link(ps, pt + 1);
  } else if (cellSources(c) != 1) {
    if (m_model.ds(s, t)) {
      for (int os = 1; os <= kE1Streams; ++os)
        for (int ot = 1; ot < kE1Slots; ++ot)
          if (m_model.ds(os, ot)) link(os, ot + 1);
    }
    if (m_model.phoneBit(s, t)) {
      link(col, row);
      // A phone's record is stored at the phone's own cell, not at the E1 cell it runs over, so
      // finding it from here means searching all 20 × 31 cells.
      for (int os = 1; os <= kE1Streams; ++os)
        for (int ot = 1; ot < kE1Slots; ++ot) {
          const auto& sl = m_model.slot(os, ot);
          if (sl.used && sl.rec.overE1() && sl.rec.e1Stream() == s && sl.rec.e1Timeslot() == t) link(os, ot + 1);
        }
    }
    const auto& sl = m_model.slot(s, t);
    // Stream and timeslot come from the record's bytes and become indexes into m_marks, so both
    // are range-checked first.
    if (sl.used && sl.rec.overE1() && streamCol(sl.rec.e1Stream()) && sl.rec.e1Timeslot() < kE1Slots) {
      link(col, row);
      link(sl.rec.e1Stream(), sl.rec.e1Timeslot() + 1);
    }
  }
}

// Handles a press in the order Shift, Ctrl, right button, header, plain cell. It moves the current
// cell, which the menu actions use, and decides what a following drag would carry.
void Tfrm_YQ32_E1_CONFIG::cellClick(int col, int row, Qt::MouseButton button, Qt::KeyboardModifiers mods) {
  if (col < 0 || col >= kCols || row < 0 || row >= kRows) return;
  conference(ConferenceCall::BringToFront);
  if (row == 1) return;
  const bool header = row == 0 || row == 33;
  if (mods & Qt::ShiftModifier) {
    for (std::uint8_t m : {kMarkRange, kMarkCtrl, kMarkLinked}) clearMarks(m, true);
    const int top = std::min(m_curRow, row), bottom = std::max(m_curRow, row);
    // A range needs the same column as the current cell and both ends in rows 2 to 32. With the
    // current row 10 and a click on row 6, rows 6 to 10 are taken, which are timeslots 5 to 9.
    if (col == m_curCol && streamCol(col) && top >= 2 && bottom <= 32 && dataRow(row)) {
      m_selCol = col;
      m_selTop = top;
      m_selBottom = bottom;
      for (int r = top; r <= bottom; ++r) {
        m_marks[std::size_t(col)][std::size_t(r)] = kMarkRange;
        drawCell(col, r);
      }
      m_curRow = top;
      // Done in a second pass, when the whole range is marked: link() skips range cells, so no row
      // of the range ends up shown as merely linked.
      for (int r = top; r <= bottom; ++r) markLinkedCells(col, r);
    } else {
      m_selCol = m_selTop = m_selBottom = 0;
    }
    return;
  }
  if (mods & Qt::ControlModifier) {
    if (!streamCol(col) || header) return;
    if (!(m_selCol == col && m_selTop == row)) {
      // Only an existing range causes the clearing; otherwise the Ctrl marks of earlier clicks
      // must survive so that cells can be added one by one.
      if (m_selCol) clearMarks(0, true);
      m_selCol = m_selTop = m_selBottom = 0;
    }
    clearMarks(kMarkLinked, true);
    auto& m = m_marks[std::size_t(col)][std::size_t(row)];
    if (m == kMarkCtrl) {
      m = 0;
    } else {
      // The current cell joins the selection, so a plain click on one cell and a Ctrl click on
      // another pick both.
      if (streamCol(m_curCol) && m_curRow >= 2 && m_curRow <= 32) {
        m_marks[std::size_t(m_curCol)][std::size_t(m_curRow)] = kMarkCtrl;
        drawCell(m_curCol, m_curRow);
      }
      m = kMarkCtrl;
    }
    drawCell(col, row);
    m_curCol = col;
    m_curRow = row;
    markLinkedCells(col, row);
    return;
  }
  if (col == 0 || col == 21) return;
  if (button == Qt::RightButton) {
    m_curCol = col;
    m_curRow = row;
    if (dataRow(row)) {
      // A right click inside the range keeps it, so the menu acts on all of it. Outside, the range
      // is dropped and the menu acts on the clicked cell.
      const bool inSel = m_selCol == col && row >= m_selTop && row <= m_selBottom;
      if (!inSel) m_selCol = m_selTop = m_selBottom = 0;
      if (!m_selCol) clearMarks(kMarkRange, true);
      // The same idea for Ctrl marks: they stay only if the clicked cell is one of them.
      if (m_marks[std::size_t(col)][std::size_t(row)] != kMarkCtrl) {
        clearMarks(kMarkCtrl, true);
        clearMarks(kMarkLinked, true);
      }
    }
    return;
  }
  if (header) {
    clearMarks(0, true);
    m_selCol = m_selTop = m_selBottom = 0;
    // Still readable here because the clearing above spared the header rows. It makes a second
    // click on a highlighted header switch the highlight off.
    const bool was = m_marks[std::size_t(col)][0] == kMarkConn;
    // At most one stream is highlighted, so all headers are reset before the new one is marked.
    for (int s = 1; s <= kE1Streams; ++s)
      for (int r : {0, 33}) {
        m_marks[std::size_t(s)][std::size_t(r)] = 0;
        drawCell(s, r);
      }
    if (!was) {
      m_marks[std::size_t(col)][0] = m_marks[std::size_t(col)][33] = kMarkConn;
      drawCell(col, 0);
      drawCell(col, 33);
      markStreamConnections(col);
    }
    m_curCol = col;
    m_curRow = row;
    // Dragging from a header carries the whole stream; see dropOn.
    m_dragCol = col;
    m_dragRow = row;
    return;
  }
  // Pressing the first cell of a range keeps it, so the whole range can be dragged; pressing any
  // other cell drops it.
  if (!(m_selCol == col && m_selTop == row)) {
    m_selCol = m_selTop = m_selBottom = 0;
    clearMarks(0, true);
  }
  markLinkedCells(col, row);
  m_curCol = col;
  m_curRow = row;
  const int t = row - 1;
  // Column 0 means there is nothing to drag. The mouse-move, drag-over and drop code all test for
  // it.
  m_dragCol = m_model.connectable(col, t) ? col : 0;
  m_dragRow = row;
}

// A header may go only to the header of another stream, and a cell only to another cell. Row 1 is
// refused at both ends, as are phone cells. For cells only the target is tested with
// connectable(), since cellClick has already tested the source.
bool Tfrm_YQ32_E1_CONFIG::dragAccepted(int fromCol, int fromRow, int toCol, int toRow) const {
  if (!streamCol(toCol) || toRow == 1 || toRow < 0 || toRow > 33) return false;
  if (!streamCol(fromCol) || fromRow == 1 || fromRow < 0 || fromRow > 33) return false;
  if (fromCol == toCol && fromRow == toRow) return false;
  const bool fromHeader = fromRow == 0 || fromRow == 33, toHeader = toRow == 0 || toRow == 33;
  if (fromHeader != toHeader) return false;
  if (fromHeader) return fromCol != toCol;
  if (!m_model.connectable(toCol, toRow - 1)) return false;
  return !m_model.phoneBit(toCol, toRow - 1) && !m_model.phoneBit(fromCol, fromRow - 1);
}

bool Tfrm_YQ32_E1_CONFIG::sgE1DragOver(int col, int row) {
  if (col >= 0 && col < kCols && row >= 0 && row < kRows) sgE1->setCurrentCell(row, col);
  if (!m_dragCol || !dragAccepted(m_dragCol, m_dragRow, col, row)) return false;
  // Marks the source cell while it is over an acceptable target; header drags get no such mark.
  if (dataRow(m_dragRow) && dataRow(row)) {
    m_marks[std::size_t(m_dragCol)][std::size_t(m_dragRow)] = kMarkRange;
    drawCell(m_dragCol, m_dragRow);
  }
  return true;
}

void Tfrm_YQ32_E1_CONFIG::startDrag() {
  // Cleared before exec(), which runs its own event loop until the drop; the button release may
  // never reach the filter.
  m_pressed = false;
  auto* drag = new QDrag(sgE1);
  auto* mime = new QMimeData;
  // dropOn takes the source from m_dragCol and m_dragRow, not from this text.
  mime->setData("application/x-linko-yq32-cell", QByteArray::number(m_dragCol) + "," + QByteArray::number(m_dragRow));
  drag->setMimeData(mime);
  drag->exec(Qt::MoveAction);
}

// Tests the target again, then connects a whole stream, a range or one cell. A header drop passes
// timeslots 1 to 31 onto timeslot 1 of the target stream, leaving timeslot 0 out.
void Tfrm_YQ32_E1_CONFIG::dropOn(int col, int row) {
  if (!m_dragCol || !dragAccepted(m_dragCol, m_dragRow, col, row)) return;
  if (row == 0 || row == 33) {
    m_model.drop(m_dragCol, 1, 31, col, 1);
  } else if (m_selCol == m_dragCol && m_selTop == m_dragRow) {
    // Grid rows become timeslots by subtracting 1: rows 6 to 10 dropped on row 12 pass timeslots 5
    // to 9 with target timeslot 11.
    m_model.drop(m_dragCol, m_selTop - 1, m_selBottom - 1, col, row - 1);
  } else {
    m_model.drop(m_dragCol, m_dragRow - 1, m_dragRow - 1, col, row - 1);
  }
  // The drag is used up; a further drop needs a new press.
  m_dragCol = 0;
  UnPackConf();
}

// Returns the cells an action applies to, as stream and timeslot. Ctrl marks come first, if asked
// for and the current cell has one, then the range, then the current cell alone. Timeslot 0 is
// never returned, and the list is empty if nothing suitable is current.
std::vector<std::pair<int, int>> Tfrm_YQ32_E1_CONFIG::selectedCells(bool withCtrl) const {
  std::vector<std::pair<int, int>> out;
  if (withCtrl && streamCol(m_curCol) && m_marks[std::size_t(m_curCol)][std::size_t(m_curRow)] == kMarkCtrl) {
    for (int s = 1; s <= kE1Streams; ++s)
      for (int r = 2; r <= 32; ++r)
        if (m_marks[std::size_t(s)][std::size_t(r)] == kMarkCtrl) out.emplace_back(s, r - 1);
    return out;
  }
  if (m_selCol) {
    for (int r = m_selTop; r <= m_selBottom; ++r) out.emplace_back(m_selCol, r - 1);
    return out;
  }
  if (streamCol(m_curCol) && m_curRow >= 2 && m_curRow <= 32) out.emplace_back(m_curCol, m_curRow - 1);
  return out;
}

// Fits the one shared menu to the clicked cell. The object is reused, so what one call hides
// another has to show again. The later blocks only take entries away for marked cells and phones.
QMenu* Tfrm_YQ32_E1_CONFIG::channelPopup(int col, int row) {
  m_curCol = col;
  m_curRow = row;
  const int s = col, t = row - 1;
  const Yq32Cell& c = m_model.map.cell(s, t);
  const bool mem = m_model.member(s, t), ds = m_model.ds(s, t), vskSlot = m_model.stream(s).vsk == t;
  for (QAction* a : {mniSetDS, mniSetDS_TA, mniSplit0}) a->setVisible(false);
  // This entry is offered for timeslot 16 alone, and only if the cell is in no connection and not
  // reserved for ДС.
  mniVSK->setVisible(t == 16 && !mem && !ds);
  mniVSK->setChecked(vskSlot);
  const bool plain = !mem && !ds && !vskSlot;
  mniChLoop->setVisible(plain);
  mniChReserv->setVisible(plain);
  mniChLoop->setChecked((c[0] & 0x8000) != 0);
  mniChReserv->setChecked((c[0] & 0x0100) != 0);
  // The ДС entries make sense only for a cell without loop, connection or ВСК.
  if (!(c[0] & 0x8000) && !mem && !vskSlot) {
    for (QAction* a : {mniSetDS, mniSetDS_TA, mniSplit0}) a->setVisible(true);
    mniSetDS->setChecked(ds);
  }
  const std::uint8_t mk = m_marks[std::size_t(col)][std::size_t(row)];
  // With Ctrl-picked cells, entries that don't act on such a selection are hidden.
  if (mk == kMarkCtrl)
    for (QAction* a : {mniVSK, mniChLoop, mniSetDS_TA}) a->setVisible(false);
  if (mk == kMarkRange) mniSetDS_TA->setVisible(false);
  // For a cell that carries a phone even disabling is withheld; for others it has to be made
  // visible again.
  if (m_model.phoneBit(s, t)) {
    for (QAction* a : {mniVSK, mniChLoop, mniSetDS_TA, mniSetDS, mniChDisableA}) a->setVisible(false);
  } else {
    mniChDisableA->setVisible(true);
  }
  return pmChOptions;
}

// Sets all ticks from the model on each opening, because a click has toggled the clicked entry by
// itself and there are no action groups to correct the others.
QMenu* Tfrm_YQ32_E1_CONFIG::streamPopup(int col) {
  m_curCol = col;
  m_curRow = 0;
  const int s = col;
  const Yq32Stream& st = m_model.stream(s);
  mniE1_Loop->setChecked(st.loop);
  mniE1_CRC4_in->setChecked(st.crcIn);
  mniE1_CRC4_out->setChecked(st.crcOut);
  // Receive CRC4 and the line code are offered for streams 17 to 20 only.
  const bool external = s >= 17;
  mniE1_CRC4_in->setVisible(external);
  mniE1_CodAction->setVisible(external);
  mniE1_AMI->setChecked(st.ami);
  mniE1_HDB3->setChecked(!st.ami);
  mni_LockE1->setChecked(m_model.blocked(s));
  mniSync_In->setChecked(st.sync == 0);
  for (int k = 1; k <= kE1Streams; ++k) {
    const auto i = std::size_t(k - 1);
    mniSync[i]->setChecked(st.sync == k);
    N1E11[i]->setChecked(st.paired == k && st.pairMode == 1);
    N1E12[i]->setChecked(st.paired == k && st.pairMode == 0);
    N1E11[i]->setEnabled(k != s);  // a stream is not paired with itself
    N1E12[i]->setEnabled(k != s);
  }
  if (st.paired) {
    // A paired stream can't have its clock source changed from this menu.
    mniSyncAction->setEnabled(false);
    G704_E1_Off->setChecked(st.pairMode == 0);
    Trans_E1_Off->setChecked(false);
  } else {
    G704_E1_Off->setChecked(true);
    Trans_E1_Off->setChecked(true);
    mniSyncAction->setEnabled(true);
  }
  for (QAction* a : {mniE1_Loop, mniE1_CRC4_in, mniE1_CRC4_out, mniE1_CodAction}) a->setEnabled(true);
  return pmE1Options;
}

// Applies one menu entry to the selection, or just to the current cell for ВСК, phone and label.
// The cells are collected before UnPackConf, which erases the marks they are read from.
void Tfrm_YQ32_E1_CONFIG::channelAction(ChannelAction a) {
  if (!streamCol(m_curCol) || m_curRow < 2 || m_curRow > 32) return;
  const int s = m_curCol, t = m_curRow - 1;
  // The menu was fitted to the clicked cell only. A range may hold cells that are connected,
  // reserved for ДС or used for ВСК, so loop and reserve test each one.
  auto plain = [this](int cs, int ct) {
    return !m_model.member(cs, ct) && !m_model.ds(cs, ct) && m_model.stream(cs).vsk != ct;
  };
  switch (a) {
    case ChannelAction::Disable: {
      for (auto [cs, ct] : selectedCells(true)) m_model.disableChannel(cs, ct);
      // The conference windows, when shown, are refilled after every disable: a cleared cell may have been
      // any conference's source.
      conference(ConferenceCall::Refill);
      // Disabling a channel ends an unstructured pairing, while a pairing past the switch stays.
      if (m_model.stream(s).paired && m_model.stream(s).pairMode == 1) m_model.dissolvePairing(s);
      break;
    }
    case ChannelAction::Loop:
      for (auto [cs, ct] : selectedCells(false))
        if (plain(cs, ct)) m_model.toggleLoop(cs, ct);
      m_model.dissolvePairing(s);
      break;
    case ChannelAction::Reserve:
      for (auto [cs, ct] : selectedCells(false))
        if (plain(cs, ct)) m_model.toggleReserve(cs, ct);
      m_model.dissolvePairing(s);
      break;
    case ChannelAction::Vsk:
      m_model.toggleVsk(s, t);
      m_model.dissolvePairing(s);
      break;
    case ChannelAction::Ds:
      // Cells that take part in a connection are skipped.
      for (auto [cs, ct] : selectedCells(true))
        if (!m_model.member(cs, ct)) m_model.toggleDs(cs, ct);
      m_model.dissolvePairing(s);
      break;
    case ChannelAction::Phone:
      // The limit stops only a new phone; an existing one can still be edited when the maximum is
      // reached. Nothing has changed at this point, so the return needs no redraw.
      if (!m_model.slot(s, t).used && m_model.phoneCount >= kMaxPhoneSets) {
        showMessage(this, QMessageBox::NoIcon, caption() + ". Ошибка",
                    QString("Поддерживается не больше %1 телефонных аппаратов").arg(kMaxPhoneSets));
        return;
      }
      EditTaPhone(s, t);
      m_model.dissolvePairing(s);
      break;
    case ChannelAction::Label:
      if (m_label->ask(QString("Метка %1 КИ  %2 Е1").arg(t).arg(s), u(m_model.slotLabel(s, t)), 15) == 1)
        m_model.setSlotLabel(s, t, m_label->text().toStdString());
      break;
  }
  UnPackConf();
}

// Edits a copy of the record, so a cancelled dialog leaves the model alone. Returns false on a
// cancel, otherwise what setPhone reports.
bool Tfrm_YQ32_E1_CONFIG::EditTaPhone(int s, int t) {
  dispatch::engine::DsPhoneRecord rec = m_model.slot(s, t).rec;
  // The first two bytes are set to the cell's own stream and timeslot, so a new record has its
  // place before the dialog opens.
  rec.bytes[0] = std::uint8_t(s);
  rec.bytes[1] = std::uint8_t(t);
  std::vector<dispatch::windows::SetPhoneItem> e1;
  for (int k = 1; k <= kE1Streams; ++k) {
    char text[16];
    std::snprintf(text, sizeof text, "E1 #%2d", k);
    // Each of the 20 streams is listed along with what freeForPhone reports for it.
    e1.push_back({text, std::uint32_t(k), m_model.freeForPhone(k)});
  }
  if (!dispatch::DsEditPhoneSet(this, rec, 0xFFFF, {}, e1)) return false;
  return m_model.setPhone(s, t, rec);
}

void Tfrm_YQ32_E1_CONFIG::streamAction(StreamAction a) {
  if (!streamCol(m_curCol)) return;
  const int s = m_curCol;
  // A reference into the model, so the simple cases below change the stream in place.
  Yq32Stream& st = m_model.stream(s);
  switch (a) {
    case StreamAction::Loop: st.loop = !st.loop; break;
    case StreamAction::CrcIn: st.crcIn = !st.crcIn; break;
    case StreamAction::CrcOut: st.crcOut = !st.crcOut; break;
    case StreamAction::Hdb3: st.ami = false; break;
    case StreamAction::Ami: st.ami = true; break;
    case StreamAction::Block: m_model.toggleBlock(s); break;
    case StreamAction::UnstructuredOff: m_model.unstructuredOff(s); break;
    case StreamAction::BypassOff: m_model.bypassOff(s); break;
    case StreamAction::Label:
      if (m_label->ask(QString("Метка потока %1 Е1").arg(s), u(m_model.streamLabel(s)), 20) == 1)
        m_model.setStreamLabel(s, m_label->text().toStdString());
      break;
  }
  UnPackConf();
}

void Tfrm_YQ32_E1_CONFIG::setSync(int source) {
  if (!streamCol(m_curCol)) return;
  m_model.stream(m_curCol).sync = std::uint8_t(source);
  UnPackConf();
}

// A stream can't be paired with itself. The menu disables that entry, and this test covers calls
// made from elsewhere.
void Tfrm_YQ32_E1_CONFIG::pairWith(int k, std::uint8_t mode) {
  if (!streamCol(m_curCol) || k == m_curCol) return;
  m_model.pairStreams(m_curCol, k, mode);
  // Comes after the model change, so the conference windows are refilled from the new state.
  conference(ConferenceCall::Refill);
  UnPackConf();
}

void Tfrm_YQ32_E1_CONFIG::New_confClick() {
  conference(ConferenceCall::HideAll);
  m_model.newConfiguration();
  UnPackConf();
}

void Tfrm_YQ32_E1_CONFIG::conference(ConferenceCall c, int number) {
  // The single way out to the conference windows; without a hook each call is silently dropped.
  if (conferenceHook()) conferenceHook()(c, *this, number);
}

// Offers the lowest free conference number from 1 to 15: with 1, 2 and 4 in use it is 3. If all
// are taken, nothing happens.
void Tfrm_YQ32_E1_CONFIG::mniN7Click() {
  const auto inUse = m_model.conferencesInUse();
  for (int c = 1; c <= 15; ++c)
    if (!inUse.test(std::size_t(c))) {
      conference(ConferenceCall::NewChannel, c);
      return;
    }
}

// Redraws one cell after its conference data changed and drops its mark, leaving the rest of the
// selection. Values outside the grid are ignored.
void Tfrm_YQ32_E1_CONFIG::conferenceCellChanged(int stream, int timeslot) {
  if (!streamCol(stream) || timeslot < 0 || timeslot > 31) return;
  m_marks[std::size_t(stream)][std::size_t(timeslot + 1)] = 0;
  drawCell(stream, timeslot + 1);
}

void Tfrm_YQ32_E1_CONFIG::moveCurrentCell(int stream, int timeslot) {
  if (!streamCol(stream) || timeslot < 0 || timeslot > 31) return;
  m_curCol = stream;
  m_curRow = timeslot + 1;
  // The table takes row before column, the reverse of the order used in this class.
  sgE1->setCurrentCell(m_curRow, m_curCol);
}

void Tfrm_YQ32_E1_CONFIG::markLinked(const std::vector<std::pair<int, int>>& cells) {
  // The new set replaces all earlier marks, header marks included.
  clearMarks();
  for (const auto& [s, t] : cells)
    if (streamCol(s) && t >= 0 && t <= 31) {
      m_marks[std::size_t(s)][std::size_t(t + 1)] = kMarkLinked;
      drawCell(s, t + 1);
    }
}

void Tfrm_YQ32_E1_CONFIG::mniN8Click() { conference(ConferenceCall::ShowList); }

void Tfrm_YQ32_E1_CONFIG::mniN6Click() {
  conference(ConferenceCall::HideAll);
  const QString title = " Сохранение конфигурации ЯЧ-32 в виде таблиц  ";
  QString name = chooseFile ? chooseFile(title)
                            : QFileDialog::getSaveFileName(this, title, QString(),
                                                           "Таблицы конфигурации ЯЧ-32 (.txt) (*.txt)");
  if (name.isEmpty()) return;
  if (!common::HasDot(name.toLocal8Bit().constData())) name += ".txt";
  // The tables come from the live model, so they contain edits not yet encoded. Without a board
  // record the name is left empty.
  const std::string text =
      m_model.exportTables(Board ? Board->nameText() : std::string(), BoardAddress);
  std::string error;
  if (!common::writeFileAtomic(name.toStdString(), text, &error))
    showMessage(nullptr, QMessageBox::Critical, " Ошибка создания файла: ", name);
}

// Handles the grid's mouse and drop events before the table sees them; events of other objects go
// to the base class.
bool Tfrm_YQ32_E1_CONFIG::eventFilter(QObject* watched, QEvent* event) {
  if (watched != sgE1->viewport()) return QDialog::eventFilter(watched, event);
  // A value means the helper has dealt with a drag or drop event, and it is the filter's answer.
  // An empty one lets the event go on to the mouse handling.
  if (const auto dropped = crossconnect::gridDropEvent(
          event, sgE1, [this](int c, int r) { return sgE1DragOver(c, r); }, [this](int c, int r) { dropOn(c, r); }))
    return *dropped;
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* e = static_cast<QMouseEvent*>(event);
      const QModelIndex idx = sgE1->indexAt(e->position().toPoint());
      if (!idx.isValid()) return true;
      // Has to come before the menu and drag code below, which use the current cell, the marks and
      // m_dragCol set by it.
      cellClick(idx.column(), idx.row(), e->button(), e->modifiers());
      m_pressPos = e->position().toPoint();
      // Only a plain left press can start a drag; with Shift or Ctrl the press just selects.
      m_pressed = e->button() == Qt::LeftButton && !(e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier));
      if (e->button() == Qt::RightButton && streamCol(idx.column())) {
        // Headers get the stream menu and rows 2 to 32 the channel menu. Row 1, timeslot 0, gets
        // none.
        QMenu* m = (idx.row() == 0 || idx.row() == 33) ? streamPopup(idx.column())
                   : dataRow(idx.row()) && idx.row() != 1 ? channelPopup(idx.column(), idx.row())
                                                           : nullptr;
        if (m) m->popup(e->globalPosition().toPoint());
      }
      // Swallowing the press keeps the table from applying its own click handling on top.
      return true;
    }
    case QEvent::MouseMove: {
      auto* e = static_cast<QMouseEvent*>(event);
      // A drag starts after more than 5 pixels, counted across plus down: 3 and 3 is enough, 5
      // straight across is not. Small jitters during a click therefore don't start one.
      if (m_pressed && m_dragCol && (e->buttons() & Qt::LeftButton) &&
          (e->position().toPoint() - m_pressPos).manhattanLength() > 5)
        startDrag();
      return false;
    }
    case QEvent::MouseButtonRelease: m_pressed = false; return true;
    default: return false;
  }
}

}  // namespace devices::yq32
