// The V5 unit's test window.
#include "devices/v5_unit/TW305_wndTest.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "common/cp1251.h"
#include "devices/v5_unit/W305_test_dialogs.h"
#include "devices/v5_unit/v5_exchange.h"
#include "devices/v5_unit/v5_test_codec.h"
#include "devices/v5_unit/v5_view_apply.h"

namespace devices::v5 {

namespace {

// The object name is the key by which labels are reached later, through findChild here and through
// the named updates handed to v5ApplyUpdates. A renamed label would make the unchecked findChild
// calls in FormShow dereference null.
QLabel* w305TestLabel(QWidget* parent, const char* name, const QString& textTW305WndTest = {}) {
  auto* l = new QLabel(textTW305WndTest, parent);
  l->setObjectName(name);
  return l;
}
// Connects nothing itself: the caller either wires the returned pointer or finds the button again
// by its object name.
QPushButton* w305TestButton(QWidget* parent, const char* name, const QString& textTW305WndTest) {
  auto* b = new QPushButton(textTW305WndTest, parent);
  b->setObjectName(name);
  return b;
}
// Builds a one-row selector whose cells show their own column number. Every cell gets an item here
// because drawPlaceGrids colours the board row through item() without a null check.
QTableWidget* w305PlaceGrid(QWidget* parent, const char* name, int columns, int width) {
  auto* g = new QTableWidget(1, columns, parent);
  g->setObjectName(name);
  g->horizontalHeader()->hide();
  g->verticalHeader()->hide();
  g->setEditTriggers(QAbstractItemView::NoEditTriggers);
  g->setSelectionMode(QAbstractItemView::SingleSelection);
  g->setFixedHeight(26);
  for (int c = 0; c < columns; ++c) {
    g->setColumnWidth(c, width);
    auto* it = new QTableWidgetItem(QString::number(c));
    it->setTextAlignment(Qt::AlignCenter);
    g->setItem(0, c, it);
  }
  return g;
}

}  // namespace

// Builds the widgets and wires their signals, but sends nothing to the unit; the first request is
// queued by FormShow.
TW305_wndTest::TW305_wndTest(QWidget* parent) : W305WindowBase("TW305_wndTest", "Мониторинг блока Ш-305", parent) {
  auto* lay = new QVBoxLayout(this);

  gbStateW305 = new QGroupBox(" Состояние концентратора Ш305 ", this);
  gbStateW305->setObjectName("gbStateW305");
  auto* st = new QGridLayout(gbStateW305);
  st->addWidget(w305TestLabel(gbStateW305, "lbInterface", "Интерфейс : "), 0, 0);
  st->addWidget(w305TestLabel(gbStateW305, "lbConnectType", "Включение блока : "), 1, 0);
  st->addWidget(w305TestLabel(gbStateW305, "lbE1BUsed", "Тракт Е1Б : "), 2, 0);
  st->addWidget(w305TestLabel(gbStateW305, "lbE1A"), 0, 1);
  st->addWidget(w305TestLabel(gbStateW305, "lbE1B"), 1, 1);
  auto* d2 = new QHBoxLayout;
  // Counts down so that bit 7 stands leftmost and bit 0 rightmost, as a byte is written.
  for (int b = 7; b >= 0; --b) d2->addWidget(w305TestLabel(gbStateW305, qPrintable(QString("lbD2_%1").arg(b))));
  st->addLayout(d2, 3, 0, 1, 2);
  lay->addWidget(gbStateW305);

  auto* placeRow = new QHBoxLayout;
  placeRow->addWidget(new QLabel("Плата :", this));
  // Sixteen columns give places 0 to 15, the same range sgPlateNumSelectCell accepts.
  sgPlateNum = w305PlaceGrid(this, "sgPlateNum", 16, 24);
  placeRow->addWidget(sgPlateNum, 1);
  lay->addLayout(placeRow);

  gbKO = new QGroupBox(" Плата ???. Тип платы : ???. Порт ??? ", this);
  gbKO->setObjectName("gbKO");
  auto* ko = new QVBoxLayout(gbKO);
  // Eight columns are only the starting size; showBoard sets the count again for each board that
  // has ports.
  sgPlatePort = w305PlaceGrid(gbKO, "sgPlatePort", 8, 24);
  ko->addWidget(sgPlatePort);

  gbPSTN = new QGroupBox("Порты PSTN", gbKO);
  gbPSTN->setObjectName("gbPSTN");
  auto* pg = new QGridLayout(gbPSTN);
  pg->addWidget(w305TestButton(gbPSTN, "btnGetPortState_PSTN", "Прочитать"), 0, 0);
  pg->addWidget(w305TestLabel(gbPSTN, "lbPortState"), 0, 1);
  pg->addWidget(w305TestLabel(gbPSTN, "lbPortBlockedByATS", "Порт НЕ заблокирован со стороны АТС"), 0, 2);
  static const char* const kNames[8] = {"Ra0", "Rb0", "Ca0", "Cb0", "Cab", "Uab", "Iab", "Udc"};
  // The index i ties four things together: the caption, the result label, the button and the
  // number passed to v5PstnMeasureRequest. Reordering one of the arrays alone would put a result
  // beside the wrong caption.
  for (int i = 0; i < 8; ++i) {
    pg->addWidget(new QLabel(QString(kNames[i]) + " = ", gbPSTN), 1 + i, 0);
    pg->addWidget(w305TestLabel(gbPSTN, kV5MeasureLabels[i]), 1 + i, 1);
    QPushButton* b = w305TestButton(gbPSTN, kV5MeasureButtons[i], "Измерить");
    pg->addWidget(b, 1 + i, 2);
    // i is captured by value, since the loop variable is gone by the time the button is clicked.
    connect(b, &QPushButton::clicked, this, [this, i] { measureClick(i); });
  }
  QPushButton* restart = w305TestButton(gbPSTN, "btnRestartPort", "Произвести перезапуск порта");
  pg->addWidget(restart, 9, 0, 1, 3);
  ko->addWidget(gbPSTN);

  gbISDN = new QGroupBox("Порты ISDN", gbKO);
  gbISDN->setObjectName("gbISDN");
  auto* ig = new QGridLayout(gbISDN);
  QPushButton* m4 = w305TestButton(gbISDN, "lbGetM4Bits", "Прочитать");
  ig->addWidget(m4, 0, 0);
  auto* m4row = new QHBoxLayout;
  for (const char* n : {"lbACT", "lbPS1", "lbPS2", "lbNTM", "lbCSO", "lbM46", "lbSAI", "lbNIB"})
    m4row->addWidget(w305TestLabel(gbISDN, n));
  ig->addLayout(m4row, 0, 1, 1, 2);
  gbPortState = new QGroupBox(" Состояние порта ", gbISDN);
  gbPortState->setObjectName("gbPortState");
  auto* ps = new QGridLayout(gbPortState);
  ps->addWidget(w305TestButton(gbPortState, "btnGetPortState_ISDN", "Прочитать"), 0, 0);
  pnPortState = w305TestLabel(gbPortState, "pnPortState", "Изменить состояние порта");
  pnPortState->setFrameShape(QFrame::Panel);
  pnPortState->setFrameShadow(QFrame::Raised);
  ps->addWidget(pnPortState, 0, 1);
  ps->addWidget(w305TestLabel(gbPortState, "lbActivateState"), 1, 0, 1, 2);
  ps->addWidget(w305TestLabel(gbPortState, "lbBlockedMode"), 2, 0, 1, 2);
  ps->addWidget(w305TestLabel(gbPortState, "lbPotrBlockedByATS", "Порт заблокирован со стороны АТС"), 3, 0);
  ps->addWidget(w305TestLabel(gbPortState, "lbPortBlockedByW305", "Порт заблокирован со стороны Ш305"), 3, 1);
  ig->addWidget(gbPortState, 1, 0, 1, 3);
  // Adds one row made of a read button and a raised panel. The panel goes out through the
  // reference parameter into the member, the button through the return value. A QLabel has no
  // clicked signal, so the event filter is what makes the panel clickable.
  auto addPanel = [&](int row, const char* button, const char* buttonText, const char* panel, QLabel*& field) {
    QPushButton* b = w305TestButton(gbISDN, button, buttonText);
    ig->addWidget(b, row, 0);
    field = w305TestLabel(gbISDN, panel);
    field->setFrameShape(QFrame::Panel);
    field->setFrameShadow(QFrame::Raised);
    field->installEventFilter(this);
    ig->addWidget(field, row, 1, 1, 2);
    return b;
  };
  QPushButton* eoc = addPanel(2, "btnEOC_Channel", "Прочитать", "pnEOC_Channel", pnEOC_Channel);
  QPushButton* nebe = addPanel(3, "btnCRC12_NEBE", "Прочитать и сбросить", "pnCRC12_NEBE", pnCRC12_NEBE);
  QPushButton* febe = addPanel(4, "btnCRC12_FEBE", "Прочитать и сбросить", "pnCRC12_FEBE", pnCRC12_FEBE);
  QPushButton* berc = addPanel(5, "btnCRC12_BERC", "Прочитать и сбросить", "pnCRC12_BERC", pnCRC12_BERC);
  ko->addWidget(gbISDN);
  lay->addWidget(gbKO, 1);
  // Both the group and its panel are watched, so a click on the group's free area opens the same
  // dialog as a click on the panel.
  gbPortState->installEventFilter(this);
  pnPortState->installEventFilter(this);

  addStatusPanels(lay);

  connect(sgPlateNum, &QTableWidget::cellClicked, this, [this](int, int c) { sgPlateNumSelectCell(c); });
  connect(sgPlatePort, &QTableWidget::cellClicked, this, [this](int, int c) { sgPlatePortSelectCell(c); });
  // This button was passed straight to the layout and no pointer was kept, so it is looked up by
  // name; the string must match the one given at creation.
  connect(findChild<QPushButton*>("btnGetPortState_PSTN"), &QPushButton::clicked, this,
          &TW305_wndTest::btnGetPortState_PSTNClick);
  connect(restart, &QPushButton::clicked, this, &TW305_wndTest::btnRestartPortClick);
  connect(m4, &QPushButton::clicked, this, [this] { isdnClick(0x12); });
  connect(findChild<QPushButton*>("btnGetPortState_ISDN"), &QPushButton::clicked, this, [this] { isdnClick(0x13); });
  connect(eoc, &QPushButton::clicked, this, [this] { isdnClick(0x14); });
  connect(nebe, &QPushButton::clicked, this, [this] { isdnClick(0x15); });
  connect(febe, &QPushButton::clicked, this, [this] { isdnClick(0x16); });
  connect(berc, &QPushButton::clicked, this, [this] { isdnClick(0x17); });

  // The dialogs are created once and reused for every click. This window is their parent, so Qt
  // deletes them with it.
  m_dlgPortState = new TW305_dlgPortState(this);
  m_dlgNebe = new TW305_dlgCRC12_NEBE(this);
  m_dlgFebe = new TW305_dlgCRC12_FEBE(this);
  m_dlgBerc = new TW305_dlgCRC12_BERC(this);
  m_dlgEoc = new TW305_dlgEOC_Channel(this);
  resize(560, 640);
}

TW305_wndTest::~TW305_wndTest() = default;

// Remembers which device is shown, so that stateReply can tell its replies from those of others,
// then redraws the last state bytes stored for that device. The redraw comes after openForDevice
// because FormShow blanks the state group and would wipe it. A device with no stored state keeps
// the blank view.
void TW305_wndTest::openFor(const common::DeviceRecord& device, int deviceIndex) {
  m_deviceIndex = deviceIndex;
  openForDevice(device);
  if (const auto known = m_knownStates.find(deviceIndex); known != m_knownStates.end())
    v5ApplyUpdates(*this, v5StateGroup(known->second.first, known->second.second));
  raise();
  activateWindow();
}

// Returns the window to a blank view and starts polling. The exchange is shared, so it is claimed
// before the first query is queued, and the request timer starts last, once that query and the
// selection are in place.
void TW305_wndTest::FormShow() {
  W305Exchange& ex = w305Exchange();
  claimExchange();
  findChild<QLabel*>("lbInterface")->setText("Интерфейс : ");
  findChild<QLabel*>("lbConnectType")->setText("Включение блока : ");
  findChild<QLabel*>("lbE1BUsed")->setText("Тракт Е1Б : ");
  findChild<QLabel*>("lbE1A")->hide();
  findChild<QLabel*>("lbE1B")->hide();
  for (int b = 0; b < 8; ++b) findChild<QLabel*>(QString("lbD2_%1").arg(b))->hide();
  gbPSTN->hide();
  gbISDN->hide();
  m_boardType = 0;
  sgPlateNumSelectCell(0);
  // Written directly, because sgPlatePortSelectCell would also rewrite the caption and returns
  // early when port 0 is already selected.
  ex.state().selectedPort = 0;
  drawPlaceGrids();
  TimerReq->start();
}

void TW305_wndTest::queue(std::initializer_list<std::uint8_t> bytes) { w305Exchange().put(bytes); }

// The highlight follows the selection kept in the shared exchange state, not the table's own
// selection, so it has to be redrawn after each change of that state. A negative board matches no
// column and leaves the whole row plain.
void TW305_wndTest::drawPlaceGrids() {
  const W305ExchangeState& s = w305Exchange().state();
  const QColor highlight = palette().color(QPalette::Highlight), base = palette().color(QPalette::Base);
  for (int c = 0; c < sgPlateNum->columnCount(); ++c)
    sgPlateNum->item(0, c)->setBackground(c == s.selectedBoard ? highlight : base);
  for (int c = 0; c < sgPlatePort->columnCount(); ++c)
    if (QTableWidgetItem* it = sgPlatePort->item(0, c)) it->setBackground(c == s.selectedPort ? highlight : base);
}

// Only asks for the board type; the selection itself moves in showBoard when the answer is
// decoded. Clicking place 5 while board 2 is selected therefore leaves 2 highlighted, and requests
// still go to board 2, until that reply arrives.
void TW305_wndTest::sgPlateNumSelectCell(int place) {
  if (place < 0 || place > 15) return;
  w305Exchange().put(v5BoardTypeQuery(place));
  gbKO->setTitle(" Плата ???. Тип платы : ???. Порт ??? ");
  ResetTestView();
}

// Purely local: nothing is sent, but later requests take the port from this state. Clicking the
// port already selected does nothing, so the values on view stay.
void TW305_wndTest::sgPlatePortSelectCell(int port) {
  W305ExchangeState& s = w305Exchange().state();
  if (port < 0 || port == s.selectedPort) return;
  s.selectedPort = port;
  QString t = gbKO->title();
  // Replaces a one-digit port at the end of the caption. For "Порт 0 " the last three characters
  // go and the final space is put back, giving "Порт "; adding 5 and a space then gives "Порт 5 ".
  if (t.size() >= 3) t = t.left(t.size() - 3) + t.right(1);
  gbKO->setTitle(t + QString::number(port) + " ");
  drawPlaceGrids();
  ResetTestView();
}

void TW305_wndTest::ResetTestView() { v5ApplyUpdates(*this, v5ResetTestView()); }

void TW305_wndTest::btnGetPortState_PSTNClick() {
  const W305ExchangeState& s = w305Exchange().state();
  // A negative board means none is selected: nothing is queued and the old values stay on view.
  if (s.selectedBoard < 0) return;
  w305Exchange().put(v5PstnStateRequest(s.selectedBoard, s.selectedPort));
  findChild<QLabel*>("lbPortState")->clear();
  findChild<QLabel*>("lbPortBlockedByATS")->hide();
}

// index runs from 0 to 7 and picks both the quantity to measure and the label to blank. The label
// is emptied once the request is queued, so an old value is not taken for the new result.
void TW305_wndTest::measureClick(int index) {
  const W305ExchangeState& s = w305Exchange().state();
  if (s.selectedBoard < 0) return;
  w305Exchange().put(v5PstnMeasureRequest(s.selectedBoard, s.selectedPort, index));
  findChild<QLabel*>(kV5MeasureLabels[index])->clear();
}

void TW305_wndTest::btnRestartPortClick() {
  const W305ExchangeState& s = w305Exchange().state();
  if (s.selectedBoard < 0) return;
  // The restart travels as a measurement request with index 15, outside the 0 to 7 of the real
  // measurements, so it has no result label to clear.
  w305Exchange().put(v5PstnMeasureRequest(s.selectedBoard, s.selectedPort, 15));
}

// Common path for the ISDN reads and writes. It queues the request for the selected board and
// port, then blanks just the labels listed in cleared. With no board selected, or when
// v5IsdnRequest yields no request, the view is left untouched.
void TW305_wndTest::queueIsdn(std::uint8_t code, std::initializer_list<std::uint8_t> args,
                              const std::vector<const char*>& cleared) {
  const W305ExchangeState& s = w305Exchange().state();
  if (s.selectedBoard < 0) return;
  const auto q = v5IsdnRequest(s.selectedBoard, s.selectedPort, code, args);
  if (!q) return;
  w305Exchange().put(*q);
  // The blank state of each label is taken from the full reset list rather than repeated here. For
  // code 0x14 only the entries named pnEOC_Channel are kept and applied; the other labels keep
  // their values.
  V5Updates bare = v5ResetTestView();
  V5Updates keep;
  for (const V5Update& u : bare)
    for (const char* n : cleared)
      if (u.name == n) keep.push_back(u);
  v5ApplyUpdates(*this, keep);
}

// Pairs each read code with the labels it makes stale. Code 0x13 lists the same four labels as the
// 0x23 write in gbPortStateClick, so the two lists must be changed together.
void TW305_wndTest::isdnClick(std::uint8_t code) {
  switch (code) {
    case 0x12:
      queueIsdn(code, {}, {"lbACT", "lbPS1", "lbPS2", "lbNTM", "lbCSO", "lbM46", "lbSAI", "lbNIB"});
      break;
    case 0x13:
      queueIsdn(code, {}, {"lbActivateState", "lbBlockedMode", "lbPotrBlockedByATS", "lbPortBlockedByW305"});
      break;
    case 0x14: queueIsdn(code, {}, {"pnEOC_Channel"}); break;
    case 0x15: queueIsdn(code, {}, {"pnCRC12_NEBE"}); break;
    case 0x16: queueIsdn(code, {}, {"pnCRC12_FEBE"}); break;
    case 0x17: queueIsdn(code, {}, {"pnCRC12_BERC"}); break;
    default: break;
  }
}

// Places the dialog 4 pixels below the panel and draws the panel pressed in; nothing is hidden.
// Global coordinates are used because the dialog is a window of its own. The caller must raise the
// frame again afterwards.
void TW305_wndTest::hideForDialog(QWidget* panel, QDialog& dlg) {
  const QPoint at = panel->mapToGlobal(QPoint(0, panel->height() + 4));
  dlg.move(at);
  if (auto* f = qobject_cast<QFrame*>(panel)) f->setFrameShadow(QFrame::Sunken);
}

void TW305_wndTest::gbPortStateClick() {
  hideForDialog(pnPortState, *m_dlgPortState);
  const bool ok = runW305Dialog(*m_dlgPortState);
  // Raised before the result is tested, so that a cancelled dialog also releases the panel.
  pnPortState->setFrameShadow(QFrame::Raised);
  if (!ok) return;
  // queueIsdn reads the board and port only now, after the dialog has closed, so the write goes to
  // whatever is selected at this moment.
  queueIsdn(0x23, {std::uint8_t(m_dlgPortState->value())},
            {"lbActivateState", "lbBlockedMode", "lbPotrBlockedByATS", "lbPortBlockedByW305"});
}

void TW305_wndTest::pnEOC_ChannelClick() {
  hideForDialog(pnEOC_Channel, *m_dlgEoc);
  const bool ok = runW305Dialog(*m_dlgEoc);
  pnEOC_Channel->setFrameShadow(QFrame::Raised);
  if (!ok) return;
  // The second byte packs two fields, with kind in the lowest bit and the addressee above it:
  // addressee 3 with kind 1 gives 7. They stay distinct only while kind is 0 or 1.
  queueIsdn(0x44, {std::uint8_t(m_dlgEoc->dataByte()), std::uint8_t(m_dlgEoc->addressee() * 2 + m_dlgEoc->kind())},
            {"pnEOC_Channel"});
}

void TW305_wndTest::pnCRC12_NEBEClick() {
  hideForDialog(pnCRC12_NEBE, *m_dlgNebe);
  const bool ok = runW305Dialog(*m_dlgNebe);
  pnCRC12_NEBE->setFrameShadow(QFrame::Raised);
  if (ok) queueIsdn(0x25, {std::uint8_t(m_dlgNebe->value())}, {"pnCRC12_NEBE"});
}

void TW305_wndTest::pnCRC12_FEBEClick() {
  hideForDialog(pnCRC12_FEBE, *m_dlgFebe);
  const bool ok = runW305Dialog(*m_dlgFebe);
  pnCRC12_FEBE->setFrameShadow(QFrame::Raised);
  // Unlike the NEBE and BERC writes, this one takes no value from its dialog: OK serves as a
  // confirmation and the argument is always 1.
  if (ok) queueIsdn(0x26, {1}, {"pnCRC12_FEBE"});
}

void TW305_wndTest::pnCRC12_BERCClick() {
  hideForDialog(pnCRC12_BERC, *m_dlgBerc);
  const bool ok = runW305Dialog(*m_dlgBerc);
  pnCRC12_BERC->setFrameShadow(QFrame::Raised);
  if (ok) queueIsdn(0x27, {std::uint8_t(m_dlgBerc->value())}, {"pnCRC12_BERC"});
}

// Turns a left-button release on a watched panel into its click handler. Returning true consumes
// the event, so a click on pnPortState does not go on to its parent gbPortState and open the
// dialog a second time. Other buttons, events and widgets go to the base class.
bool TW305_wndTest::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    if (watched == gbPortState || watched == pnPortState) gbPortStateClick();
    else if (watched == pnEOC_Channel) pnEOC_ChannelClick();
    else if (watched == pnCRC12_NEBE) pnCRC12_NEBEClick();
    else if (watched == pnCRC12_FEBE) pnCRC12_FEBEClick();
    else if (watched == pnCRC12_BERC) pnCRC12_BERCClick();
    else return W305WindowBase::eventFilter(watched, event);
    return true;
  }
  return W305WindowBase::eventFilter(watched, event);
}

// Completes a board selection once its type is known: stores the place, rebuilds the port row and
// shows the PSTN or ISDN group as the board view dictates. The selected port is carried over from
// the previous board. A board without ports only disables the row, leaving its old columns in
// place.
void TW305_wndTest::showBoard(int place, int type) {
  W305ExchangeState& s = w305Exchange().state();
  s.selectedBoard = place;
  m_boardType = type;
  const V5BoardView v = v5TestBoardView(place, type, s.selectedPort);
  gbKO->setTitle(QString::fromStdString(v.caption));
  sgPlatePort->setEnabled(v.columns > 0);
  if (v.columns > 0) {
    sgPlatePort->setColumnCount(v.columns);
    for (int c = 0; c < v.columns; ++c) {
      sgPlatePort->setColumnWidth(c, v.columnWidth);
      // Growing the column count adds cells without items: going from 2 to 8 columns leaves 2 to 7
      // empty. Existing items are kept, since their number is still right.
      if (!sgPlatePort->item(0, c)) {
        auto* it = new QTableWidgetItem(QString::number(c));
        it->setTextAlignment(Qt::AlignCenter);
        sgPlatePort->setItem(0, c, it);
      }
    }
  }
  QPalette p = sgPlatePort->palette();
  p.setColor(QPalette::Base, palette().color(v.columns > 0 ? QPalette::Base : QPalette::Button));
  sgPlatePort->setPalette(p);
  gbPSTN->setVisible(v.pstn);
  gbISDN->setVisible(v.isdn);
  // Must follow the changes above, because it reads the new board number and column count.
  drawPlaceGrids();
  ResetTestView();
}

void TW305_wndTest::decodeReply(std::span<const std::uint8_t> reply) {
  W305Exchange& ex = w305Exchange();
  // The pending request is passed along with the bytes, so the reply is decoded against the
  // question that was asked. The port is the one selected now, not necessarily the one selected
  // when the request was queued.
  const V5TestReply r = v5DecodeTestReply(reply, ex.pending(), ex.state().selectedPort);
  if (r.decoded) {
    // Order matters: showBoard and ResetTestView both blank the result labels, so the decoded
    // values are applied last or they would be erased at once.
    if (r.boardType >= 0) showBoard(r.boardPlace, r.boardType);
    if (r.resetView) ResetTestView();
    v5ApplyUpdates(*this, r.updates);
  }
}

// Stores the latest two state bytes for every device, even while the window is closed or shows
// another one, so that openFor can draw them at once. They are drawn here only if the window is
// shown for this same device.
void TW305_wndTest::stateReply(int deviceIndex, std::uint8_t b3, std::uint8_t b4) {
  m_knownStates[deviceIndex] = {b3, b4};
  if (!isShownForPackets() || deviceIndex != m_deviceIndex) return;
  v5ApplyUpdates(*this, v5StateGroup(b3, b4));
}

}  // namespace devices::v5
