// The console window's conference page ts_conferenc (tool bars ToolBar4 and tlb3, the member grid sgConferenc,
// the panels pnlStatusConferenc and pnlUserConferenc) and the conference panel pnlConfStatus of the main page,
// over the conference control of console_conference.
#include <algorithm>

#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "common/cp1251.h"
#include "dispatch/console/Tfrm_DS_CONTROL.h"
#include "dispatch/console/console_block_grid_view.h"
#include "dispatch/console/console_pictures.h"

namespace dispatch {

using namespace console;

namespace {

// Qt::UserRole itself is taken as well: in the conference grid it keeps a cell's full text, which
// refreshConferenceGrid compares with the state, while the display text may be cut. A new role has
// to start above these three.
constexpr int kConferenceNodeRole = Qt::UserRole + 1;     // the group view's item index
constexpr int kConferencePictureRole = Qt::UserRole + 2;  // a cell's picture
constexpr int kConferenceWordRole = Qt::UserRole + 3;     // a cell's word

// Only for texts held in CP1251, such as names, numbers and titles. The status texts and hints of
// the view go through QString::fromStdString, which reads UTF-8; sending a text the wrong way
// garbles its Cyrillic.
QString conferenceText(const std::string& cp1251) { return QString::fromStdString(common::cp1251ToUtf8(cp1251)); }

// A name cell draws the member's telephone at 4..20 from its left; its text leads with three blanks, which in
// a narrow font end before the picture does: the name then moves right past the picture.
constexpr int kNamePictureRight = 4 + kConsoleCellPictureSize + 2;
// With the picture ending at 20 the limit is 22: three blanks 12 pixels wide give a shift of 10,
// and blanks of 22 or more give 0, so a wide font is not moved at all.
int conferenceNameShift(const QFontMetrics& fm) {
  return std::max(0, kNamePictureRight - fm.horizontalAdvance(QStringLiteral("   ")));
}
// The width a cell's text takes as drawn: a name's with its shift.
int conferenceTextWidth(const QFontMetrics& fm, const std::string& cp1251) {
  // Only the text is known here, not the cell's kind, so three leading blanks mark a name; rfind
  // from position 0 tests just the start. A name whose text lost those blanks would be measured
  // without the shift that paint still gives it.
  const int width = fm.horizontalAdvance(conferenceText(cp1251));
  return cp1251.rfind("   ", 0) == 0 ? width + conferenceNameShift(fm) : width;
}

// sgConferencDrawCell: the background, a name's or number's text and the cell's picture: the connection
// (kind 1), the member's telephone (kind 2) and the microphone (kind 4); a microphone cell's text (the member's
// node) is not drawn.
class ConferenceCellPainter : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // The base class's paint is not called, so the cell shows just what is drawn here from the
  // item's roles: no selection colour and no focus frame.
  void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override {
    // refreshConferenceGrid stores the word together with the picture and the background. A cell
    // that has no item yet reads as word 0 and an empty brush.
    const int kind = CellKind(i.data(kConferenceWordRole).toUInt());
    const QRect r = o.rect;
    // The view uses one painter for its cells, so the font and pen set below must not stay behind
    // for the next cell.
    p->save();
    p->fillRect(r, i.data(Qt::BackgroundRole).value<QBrush>());
    if (kind == kCellName || kind == kCellNumber) {
      p->setFont(o.font);
      p->setPen(o.palette.color(QPalette::Text));
      const int x = kind == kCellNumber ? 10 : conferenceNameShift(QFontMetrics(o.font));
      p->drawText(r.adjusted(x, 8, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                  i.data(Qt::DisplayRole).toString());
    }
    // One picture index serves three image lists and the cell's kind picks the list.
    // refreshConferenceGrid makes the same choice for the tool tips, so a change here has to be
    // made there too.
    const int picture = i.data(kConferencePictureRole).toInt();
    if (kind == kCellConnection) ConsolePaintPicture(*p, r.topLeft() + QPoint(3, 12), CellImages::ConfStat, picture);
    if (kind == kCellName) ConsolePaintPicture(*p, r.topLeft() + QPoint(4, 4), CellImages::GroupState, picture);
    if (kind == kCellMicrophone) ConsolePaintPicture(*p, r.topLeft() + QPoint(6, 4), CellImages::ButtonC, picture);
    p->restore();
  }
};

}  // namespace

// The callers put the result into metrics.gridWidth before they start, resume or extend a
// conference. The page is really switched and laid out for the measurement, so the method needs
// the widgets of buildConferencePage.
int Tfrm_DS_CONTROL::conferenceGridWidth() {
  // The grid's width with the page showing and both side panels up (the narrowest it gets, so that a panel
  // shown later does not push the last block out of sight); then the page and panels as they were.
  QWidget* shown = pgcW->currentWidget();
  // isVisibleTo asks whether the panel would show if its page did. isVisible would answer false
  // while another page is in front, and the restore below would then hide a panel that was open.
  const bool statusShown = pnlStatusConferenc->isVisibleTo(ts_conferenc);
  const bool userShown = pnlUserConferenc->isVisibleTo(ts_conferenc);
  pgcW->setCurrentWidget(ts_conferenc);
  pnlStatusConferenc->setVisible(true);
  pnlUserConferenc->setVisible(true);
  // Showing a widget only marks its layout as out of date; without this step the viewport would
  // still have its former width.
  ConsoleActivateLayouts(*this, *ts_conferenc);
  // The viewport is measured, not the grid, so the frame and a vertical scroll bar are already
  // taken off.
  const int width = sgConferenc->viewport()->width();
  pnlStatusConferenc->setVisible(statusShown);
  pnlUserConferenc->setVisible(userShown);
  if (shown) pgcW->setCurrentWidget(shown);
  return width;
}

// Runs once while the window is being built. It uses ts_general, pgcW, tv_GroupConf,
// btn_return_general and the call buttons without a check, so they must exist before it.
void Tfrm_DS_CONTROL::buildConferencePage() {
  auto& c = m_conference;
  c.Attach();
  // The font is read at each call, so measuring follows a change of it. The grid is made further
  // down: nothing may ask for a text width before that.
  c.metrics.textWidth = [this](const std::string& t) { return conferenceTextWidth(QFontMetrics(sgConferenc->font()), t); };
  c.treeChanged = [this] { RefreshViews(); };
  c.saveIni = [this] { SaveDsControlIni(); };
  // The hook is looked up when the stop is asked for, not now, so it may be set after the window
  // is built; while it is unset the request does nothing.
  c.stopGroupCall = [this] {
    if (dsConsoleHooks().groupCallStop) dsConsoleHooks().groupCallStop(*this);
  };
  // A conference resumed from the gateway's report is laid out over the page's width too.
  m_engine.operatorReportHooks.resumeConference = [this, resume = m_engine.operatorReportHooks.resumeConference] {
    // The lambda holds the hook that was in force when it was made and runs it after the width is
    // set, because the layout needs the width first. Setting resumeConference anew later would
    // drop this step; building the page twice would wrap it twice.
    m_conference.metrics.gridWidth = conferenceGridWidth();
    // Without an earlier hook the answer is false: nothing was resumed.
    return resume && resume();
  };
  m_holdQueue.memberHold = [this](const phone_number_t& member, bool onHold) { m_conference.OnMemberHold(member, onHold); };

  // The conference panel of the main page.
  pnlConfStatus = new QFrame(ts_general);
  pnlConfStatus->setObjectName("pnlConfStatus");
  auto* pl = new QVBoxLayout(pnlConfStatus);
  lblNameConf = ConsoleLabel(pnlConfStatus, "lblNameConf");
  // A label does not fill its background by default; without this the name colour that
  // refreshConference puts into the palette would not show.
  lblNameConf->setAutoFillBackground(true);
  lblCntUserConf = ConsoleLabel(pnlConfStatus, "lblCntUserConf");
  lblConfActiv = ConsoleLabel(pnlConfStatus, "lblConfActiv", "Активна");
  btnCallStartC = ConsoleButton(pnlConfStatus, "btnCallStartC", "Сбор", "Сбор конференции");
  btnConfStop = ConsoleButton(pnlConfStatus, "btnConfStop", "Завершить", "Завершить конференцию");
  btnClosePnlConfStatus = ConsoleButton(pnlConfStatus, "btnClosePnlConfStatus", "Закрыть", "Закрыть панель");
  for (QWidget* w : {static_cast<QWidget*>(lblNameConf), static_cast<QWidget*>(lblCntUserConf),
                     static_cast<QWidget*>(lblConfActiv), static_cast<QWidget*>(btnCallStartC),
                     static_cast<QWidget*>(btnConfStop), static_cast<QWidget*>(btnClosePnlConfStatus)})
    pl->addWidget(w);
  pl->addStretch();
  pnlConfStatus->hide();
  if (auto* l = ts_general->layout()) l->addWidget(pnlConfStatus);

  // The conference page.
  ts_conferenc = new QWidget;
  ts_conferenc->setObjectName("ts_conferenc");
  auto* cl = new QVBoxLayout(ts_conferenc);
  auto* bars = new QHBoxLayout;
  ToolBar4 = new QFrame(ts_conferenc);
  ToolBar4->setObjectName("ToolBar4");
  auto* tl = new QHBoxLayout(ToolBar4);
  tl->setContentsMargins(0, 0, 0, 0);
  btnStopConf = ConsoleButton(ToolBar4, "btnStopConf", " Завершить ", "Завершить текущую конференцию");
  tl->addWidget(btnStopConf);
  auto* tlb3 = new QFrame(ts_conferenc);
  tlb3->setObjectName("tlb3");
  auto* t3 = new QHBoxLayout(tlb3);
  t3->setContentsMargins(0, 0, 0, 0);
  btnConferencSt = ConsoleButton(tlb3, "btnConferencSt", "Информация",
                                    "Скрыть/показать информационную панель конференции");
  // clicked then carries the new state, which the handler below copies into the view.
  // refreshConference sets the button from the same flag, so closing the panel by its own button
  // releases this one too.
  btnConferencSt->setCheckable(true);
  t3->addWidget(btnConferencSt);
  pnl7 = ConsoleLabel(ts_conferenc, "pnl7");
  bars->addWidget(ToolBar4);
  bars->addWidget(tlb3);
  bars->addWidget(pnl7, 1);
  cl->addLayout(bars);
  auto* body = new QHBoxLayout;
  sgConferenc = new QTableWidget(ts_conferenc);
  sgConferenc->setObjectName("sgConferenc");
  sgConferenc->setEditTriggers(QAbstractItemView::NoEditTriggers);
  sgConferenc->horizontalHeader()->hide();
  sgConferenc->horizontalHeader()->setMinimumSectionSize(1);  // the 4-pixel separator column stays 4 wide
  sgConferenc->verticalHeader()->hide();
  sgConferenc->verticalHeader()->setDefaultSectionSize(40);
  // Clicks reach the conference control through cellPressed, which works without a selection.
  sgConferenc->setSelectionMode(QAbstractItemView::NoSelection);
  // A view does not take ownership of its delegate; the parent given here is what deletes it.
  sgConferenc->setItemDelegate(new ConferenceCellPainter(sgConferenc));
  body->addWidget(sgConferenc, 1);
  auto* side = new QVBoxLayout;
  pnlStatusConferenc = new QFrame(ts_conferenc);
  pnlStatusConferenc->setObjectName("pnlStatusConferenc");
  auto* sl = new QVBoxLayout(pnlStatusConferenc);
  lblConferencStatusC = ConsoleLabel(pnlStatusConferenc, "lblConferencStatusC");
  lblCntAll_C = ConsoleLabel(pnlStatusConferenc, "lblCntAll_C");
  lblCntOk_C = ConsoleLabel(pnlStatusConferenc, "lblCntOk_C");
  lblCntNo_C = ConsoleLabel(pnlStatusConferenc, "lblCntNo_C");
  btnCompleteCalling = ConsoleButton(pnlStatusConferenc, "btnCompleteCalling", "Завершить сбор",
                                        "Досрочно завершить сбор конференции");
  btnExitPnlStatusC = ConsoleButton(pnlStatusConferenc, "btnExitPnlStatusC", "Закрыть");
  sl->addWidget(lblConferencStatusC);
  ConsoleCountRows(*sl, pnlStatusConferenc,
                   {{"Участников:", lblCntAll_C}, {"Подключено:", lblCntOk_C}, {"Не подключено:", lblCntNo_C}});
  sl->addWidget(btnCompleteCalling);
  sl->addWidget(btnExitPnlStatusC);
  pnlUserConferenc = new QFrame(ts_conferenc);
  pnlUserConferenc->setObjectName("pnlUserConferenc");
  auto* ul = new QVBoxLayout(pnlUserConferenc);
  lblNumberC = ConsoleLabel(pnlUserConferenc, "lblNumberC");
  lblUserStatusC = ConsoleLabel(pnlUserConferenc, "lblUserStatusC");
  Label3 = ConsoleLabel(pnlUserConferenc, "Label3", "Абонент:");
  lblUserStatus2C = ConsoleLabel(pnlUserConferenc, "lblUserStatus2C");
  btnAddConf = ConsoleButton(pnlUserConferenc, "btnAddConf", "Вызвать", "Добавить в конференцию");
  btnCallStopUserC = ConsoleButton(pnlUserConferenc, "btnCallStopUserC", "Исключить", "Исключить из конференции");
  btnExitPnlUserC = ConsoleButton(pnlUserConferenc, "btnExitPnlUserC", "Закрыть");
  for (QWidget* w : {static_cast<QWidget*>(lblNumberC), static_cast<QWidget*>(lblUserStatusC),
                     static_cast<QWidget*>(Label3), static_cast<QWidget*>(lblUserStatus2C),
                     static_cast<QWidget*>(btnAddConf), static_cast<QWidget*>(btnCallStopUserC),
                     static_cast<QWidget*>(btnExitPnlUserC)})
    ul->addWidget(w);
  side->addWidget(pnlStatusConferenc);
  side->addWidget(pnlUserConferenc);
  side->addStretch();
  body->addLayout(side);
  cl->addLayout(body, 1);
  pnlStatusConferenc->hide();
  pnlUserConferenc->hide();
  // The page was made without a parent; the stacked widget takes it over here and deletes it with
  // itself.
  pgcW->addWidget(ts_conferenc);

  btnAddUserConf->setEnabled(true);
  btnAddUserConf->setToolTip(QString::fromUtf8("Добавление абонента в конференцию"));
  // clicked follows a press, not setChecked. The handlers and refreshConference can therefore set
  // and release buttons without starting an action or calling each other; toggled would not allow
  // that.
  connect(btnStopConf, &QPushButton::clicked, this, &Tfrm_DS_CONTROL::btnStopConfClick);
  connect(btnConfStop, &QPushButton::clicked, this, &Tfrm_DS_CONTROL::btnConfStopClick);
  connect(btnAddConf, &QPushButton::clicked, this, &Tfrm_DS_CONTROL::btnAddConfClick);
  connect(btnCallStopUserC, &QPushButton::clicked, this, &Tfrm_DS_CONTROL::btnCallStopUserCClick);
  connect(btnCompleteCalling, &QPushButton::clicked, this, &Tfrm_DS_CONTROL::btnCompleteCallingClick);
  connect(btnCallStartC, &QPushButton::clicked, this, &Tfrm_DS_CONTROL::btnCallStartCClick);
  connect(btnClosePnlConfStatus, &QPushButton::clicked, this, &Tfrm_DS_CONTROL::btnClosePnlConfStatusClick);
  connect(btnAddUserConf, &QPushButton::clicked, this, &Tfrm_DS_CONTROL::btnAddUserConfClick);
  connect(btnCallNotice, &QPushButton::clicked, this, &Tfrm_DS_CONTROL::btnCallNoticeClick);
  connect(btnCallVoice, &QPushButton::clicked, this, &Tfrm_DS_CONTROL::btnCallVoiceClick);
  connect(btnExitPnlUserC, &QPushButton::clicked, this, [this] {
    // The panels follow the view's flags. Hiding the frame directly would last only until the next
    // refreshConference, which shows it again from the flag.
    m_conference.view.userPanelVisible = false;
    refreshConference();
  });
  connect(btnExitPnlStatusC, &QPushButton::clicked, this, [this] {
    m_conference.view.statusPanelVisible = false;
    refreshConference();
  });
  connect(btnConferencSt, &QPushButton::clicked, this, [this](bool on) {
    m_conference.view.statusPanelVisible = on;
    refreshConference();
  });
  // The signal gives row and column, the handler takes column and row. cellPressed does not tell
  // the mouse button, so each press is passed on as a left one.
  connect(sgConferenc, &QTableWidget::cellPressed, this, [this](int r, int col) { sgConferencMouseDown(col, r, true); });
  connect(btn_return_general, &QPushButton::clicked, this, [this] {
    // refreshConference hid this button when it opened the page.
    btnCallStart->show();
    m_conference.LeavePage();
    m_confPageShown = false;
    refreshConference();
  });
  // A conference or group picked in the group view shows its panel (a group's "Вызов" starts its call).
  connect(tv_GroupConf, &QTreeWidget::itemPressed, this, [this](QTreeWidgetItem* it, int) {
    if (!it) return;
    const int node = it->data(0, kConferenceNodeRole).toInt();
    auto& s = state();
    // The item holds an index into the tree, not the node itself, so it is checked against the
    // tree as it is now.
    if (node < 0 || node >= s.tree.count()) return;
    // Both call modes are let go first; ShowGroupStatusPanel below presses the fitting one again
    // for a voice or notice group. The other way round its choice would be lost.
    btnCallVoice->setChecked(false);
    btnCallNotice->setChecked(false);
    // Set before the return below: during a conference, or while a subscriber is being added, the
    // selection still moves but the panel stays as it is.
    s.selectedNode = node;
    const int kind = s.tree.at(node).kind();
    if (btnAddUserConf->isChecked() || s.confState != kProgressNone) return;
    if (kind == kNodeConference) {
      // While a group call is in progress the panel is left alone.
      if (s.groupState == kProgressNone) m_conference.ShowConfStatusPanel(node);
    } else if (kind <= kNodeGroup) {
      // The test relies on the order of the kind constants: those up to kNodeGroup count as
      // groups. A new kind has to be placed with this in mind.
      ShowGroupStatusPanel(node);
    }
    refreshConference();
  });
}

// The node must be a valid index, since the tree is read without a check; the group view's handler
// tests it before calling. Only the fitting call mode is pressed here, the other one is not
// released.
void Tfrm_DS_CONTROL::ShowGroupStatusPanel(int node) {
  pnlPhoneStatus->hide();
  // The engine keeps its own flag for the subscriber panel, so it has to change together with the
  // widget.
  m_engine.phonePanelVisible = false;
  m_conference.ShowGroupStatusPanel(node);
  const int kind = state().tree.at(node).kind();
  if (kind == kNodeVoiceGroup) btnCallVoice->setChecked(true);
  if (kind == kNodeNoticeGroup) btnCallNotice->setChecked(true);
  refreshConference();
}

// Loading renumbers the nodes, so the old index of the on-the-fly conference is dropped before
// that conference is appended again. The view and the panel go back to their defaults because they
// describe the former trees. Nothing is drawn here; the next refreshConference shows the result.
void Tfrm_DS_CONTROL::conferenceTreesLoaded() {
  state().flyConfIndex = -1;
  m_conference.AddAdHocConferenceNode();
  m_conference.view = {};
  m_conference.panel = {};
  m_confPageShown = false;
}

// The route is looked at before the node's kind: adding to a running or on-the-fly conference
// comes first, then a conference node is started, and another node goes to the groupCall hook.
// With the hook unset only the refresh is left. An index outside the tree does nothing.
void Tfrm_DS_CONTROL::conferenceCall(int node, CallRoute route) {
  auto& s = state();
  if (node < 0 || node >= s.tree.count()) return;
  // Measured before the branches, since adding and starting lay the members out in blocks over
  // this width.
  m_conference.metrics.gridWidth = conferenceGridWidth();
  if (route == CallRoute::AddToConference) {
    m_conference.view.addUserConf = btnAddUserConf->isChecked();
    m_conference.AddToRunning(node);
  } else if (route == CallRoute::AddToFlyConference) {
    m_conference.AddToFly(node);
  } else if (s.tree.at(node).kind() == kNodeConference) {
    // Start answers 0 when it went well; another value is a code for ShowConsoleError.
    if (const int err = m_conference.Start(node)) ShowConsoleError(err);
  } else if (dsConsoleHooks().groupCall) {
    dsConsoleHooks().groupCall(*this, node);
  }
  refreshConference();
}

// When the question is needed, an unset confirm counts as a refusal and the conference goes on.
// When StopAsks says no, it ends at once without asking.
void Tfrm_DS_CONTROL::btnStopConfClick() {
  if (m_conference.StopAsks() &&
      !(confirm && confirm(QString::fromUtf8("Вы действительно хотите завершить конференцию ?"),
                           QString::fromUtf8("Предупреждение"))))
    return;
  m_conference.StopConference();
  refreshConference();
}

// The same question as for btnStopConf, but the end goes through StopFromPanel, the main page's
// way.
void Tfrm_DS_CONTROL::btnConfStopClick() {
  if (m_conference.StopAsks() &&
      !(confirm && confirm(QString::fromUtf8("Вы действительно хотите завершить конференцию ?"),
                           QString::fromUtf8("Предупреждение"))))
    return;
  m_conference.StopFromPanel();
  refreshConference();
}

void Tfrm_DS_CONTROL::btnAddConfClick() {
  m_conference.AddConf();
  refreshConference();
}

void Tfrm_DS_CONTROL::btnCallStopUserCClick() {
  m_conference.ExcludeMember();
  refreshConference();
}

void Tfrm_DS_CONTROL::btnCompleteCallingClick() { m_conference.Complete(); }

// The operator may have picked another item since the panel opened, so the panel's own node is
// made the selected one before the common call start runs. With no node in the panel (a negative
// index) nothing happens.
void Tfrm_DS_CONTROL::btnCallStartCClick() {
  auto& s = state();
  if (s.confPanelIndex < 0 || s.confPanelIndex >= s.tree.count()) return;
  s.selectedNode = s.confPanelIndex;
  btnCallStartClick();
}

// The button and view.addUserConf are cleared together, as the view holds a copy of the button's
// state; the refresh then hides the frame from panel.visible.
void Tfrm_DS_CONTROL::btnClosePnlConfStatusClick() {
  btnAddUserConf->setChecked(false);
  m_conference.view.addUserConf = false;
  m_conference.panel.visible = false;
  refreshConference();
}

void Tfrm_DS_CONTROL::btnAddUserConfClick() {
  // With no conference and the on-the-fly one at 7, the button stays pressed when group 7 is shown
  // and springs back when 3 is. The test for a negative index is needed because m_selectedGroup is
  // -1 too when nothing is shown: the two would match.
  const auto& s = state();
  // Adding is possible to a running conference, or to the on-the-fly one while it is the item shown.
  if (s.confState == kProgressNone && (s.flyConfIndex < 0 || m_selectedGroup != s.flyConfIndex)) btnAddUserConf->setChecked(false);
  // Copied after the check, so the view gets the state that was let stand, not the one the
  // operator pressed.
  m_conference.view.addUserConf = btnAddUserConf->isChecked();
}

// From requested to ended a conference holds the line, so the press is taken back. Notice, voice
// and adding to a conference exclude one another, hence the other two are released in either case.
void Tfrm_DS_CONTROL::btnCallNoticeClick() {
  const auto& s = state();
  if (s.confState >= kProgressRequested && s.confState <= kProgressEnded) btnCallNotice->setChecked(false);
  btnAddUserConf->setChecked(false);
  btnCallVoice->setChecked(false);
  m_conference.view.addUserConf = false;
}

void Tfrm_DS_CONTROL::btnCallVoiceClick() {
  const auto& s = state();
  if (s.confState >= kProgressRequested && s.confState <= kProgressEnded) btnCallVoice->setChecked(false);
  btnAddUserConf->setChecked(false);
  btnCallNotice->setChecked(false);
  m_conference.view.addUserConf = false;
}

void Tfrm_DS_CONTROL::sgConferencMouseDown(int col, int row, bool left) {
  m_conference.MouseDown(col, row, left);
  refreshConference();
}

// Copies the state's grid into the widget and touches only what differs, since refreshes come
// often and each set value would cause a repaint.
void Tfrm_DS_CONTROL::refreshConferenceGrid() {
  const auto& g = state().confGrid;
  if (sgConferenc->columnCount() != g.cols()) sgConferenc->setColumnCount(g.cols());
  if (sgConferenc->rowCount() != g.rows()) sgConferenc->setRowCount(g.rows());
  const QFontMetrics fm(sgConferenc->font());
  // At least 1, so the look is not worked out with a blank of no width.
  const int blank = std::max(1, fm.horizontalAdvance(QChar(' ')));
  // The same measure as metrics.textWidth, so the cutting of a text agrees with the layout of its
  // column.
  const auto width = [&fm](const std::string& t) { return conferenceTextWidth(fm, t); };
  for (int c = 0; c < g.cols(); ++c)
    if (sgConferenc->columnWidth(c) != g.widths[std::size_t(c)])
      sgConferenc->setColumnWidth(c, g.widths[std::size_t(c)]);
  for (int r = 0; r < g.rows(); ++r)
    for (int c = 0; c < g.cols(); ++c) {
      const GridCell& cell = g.at(c, r);
      auto* it = sgConferenc->item(r, c);
      // A cell is skipped when its word and full text are unchanged. Whatever is to change a
      // cell's look must therefore change one of the two, or the old look stays.
      if (it && it->data(kConferenceWordRole).toUInt() == cell.word && it->data(Qt::UserRole).toString() ==
                                                                           conferenceText(cell.text))
        continue;
      if (!it) {
        it = new QTableWidgetItem;
        sgConferenc->setItem(r, c, it);
      }
      // sgConferencDrawCell: the background, the picture and the (cut) text from the cell's word.
      const MemberCellLook look = ConferenceCellLook(g, c, r, blank, width);
      // The full text is kept apart because the shown one may be cut; comparing with the cut text
      // would redraw such a cell at each refresh.
      it->setData(Qt::UserRole, conferenceText(cell.text));
      it->setData(kConferenceWordRole, cell.word);
      it->setData(kConferencePictureRole, look.picture);
      it->setText(conferenceText(look.text));
      // Background 0 means no colour of its own: the cell takes the palette's base colour.
      it->setBackground(look.background ? QBrush(ConsoleColour(look.background)) : palette().brush(QPalette::Base));
      // The picture's hint over its cell.
      const int kind = CellKind(cell.word);
      const CellImages list = kind == kCellConnection ? CellImages::ConfStat
                              : kind == kCellName     ? CellImages::GroupState
                              : kind == kCellMicrophone ? CellImages::ButtonC
                                                        : CellImages::None;
      // A negative picture index means the cell has no picture. The hint is then cleared, since
      // the item may still carry the one of its former content.
      it->setToolTip(list == CellImages::None || look.picture < 0 ? QString() : ConsoleCellPictureHint(list, look.picture));
    }
}

// The one place where the conference's view, panel and counts reach the widgets. Handlers change
// the control and then call this; repeated calls with the same state change nothing on screen.
void Tfrm_DS_CONTROL::refreshConference() {
  auto& c = m_conference;
  auto& s = state();
  const ConferenceView& v = c.view;
  // Acts only on the step from hidden to shown. Without m_confPageShown each refresh would pull
  // the operator back to this page. Leaving it is done by the handler of btn_return_general.
  if (v.pageShown && !m_confPageShown) {
    btn_cfg->hide();
    btnEventLog->hide();
    btnCallStart->hide();
    btn_return_general->show();
    pgcW->setCurrentWidget(ts_conferenc);
    setWindowTitle(QString::fromUtf8("Управление диспетчерской связью - Конференция"));
  }
  m_confPageShown = v.pageShown;
  auto set = [](QLabel* l, const QString& t) {
    if (l->text() != t) l->setText(t);
  };
  set(pnl7, conferenceText(v.title));
  set(lblConferencStatusC, QString::fromStdString(s.confStatus));
  set(lblCntAll_C, QString::number(s.confMemberCount));
  set(lblCntOk_C, QString::number(s.confConnectedCount));
  set(lblCntNo_C, QString::number(v.cntNo));
  btnCompleteCalling->setVisible(v.completeVisible);
  btnStopConf->setEnabled(v.stopEnabled);
  const auto hint = [](QWidget* w, const std::string& text) {
    if (const QString t = QString::fromStdString(text); w->toolTip() != t) w->setToolTip(t);
  };
  hint(btnStopConf, v.stopHint);
  btnConferencSt->setChecked(v.statusPanelVisible);
  pnlStatusConferenc->setVisible(v.statusPanelVisible);
  set(lblNumberC, conferenceText(v.userNumber));
  set(lblUserStatusC, QString::fromStdString(v.userStatus));
  set(lblUserStatus2C, QString::fromStdString(v.userStatus2));
  Label3->setVisible(v.label3Visible);
  btnAddConf->setVisible(v.addConfVisible);
  pnlUserConferenc->setVisible(v.userPanelVisible);
  // The engine is told by flag whether the member panel is open.
  m_engine.confPanelVisible = v.userPanelVisible;
  // The view can release the button but does not press it. With no conference in progress the
  // button is left alone, as it may be pressed for the on-the-fly conference.
  if (!v.addUserConf && btnAddUserConf->isChecked() && s.confState != kProgressNone) btnAddUserConf->setChecked(false);
  // pnlConfStatus.
  const ConfStatusPanel& p = c.panel;
  set(lblNameConf, conferenceText(p.name));
  // Compared first, because setting a palette repaints the label even when the colour is the same.
  if (lblNameConf->palette().color(QPalette::Window) != ConsoleColour(p.nameColour)) {
    QPalette pal = lblNameConf->palette();
    pal.setColor(QPalette::Window, ConsoleColour(p.nameColour));
    lblNameConf->setPalette(pal);
  }
  set(lblCntUserConf, QString::fromUtf8("Количество абонентов: %1").arg(p.count));
  lblConfActiv->setVisible(p.active);
  btnCallStartC->setEnabled(p.startEnabled);
  btnConfStop->setEnabled(p.stopEnabled);
  btnClosePnlConfStatus->setEnabled(p.closeEnabled);
  hint(btnCallStartC, p.startHint);
  if (btnCallStartC->text() != QString::fromStdString(p.startText)) btnCallStartC->setText(QString::fromStdString(p.startText));
  hint(btnConfStop, p.stopHint);
  // Shown after its texts and buttons are set, so the panel does not come up with those of the
  // former conference.
  pnlConfStatus->setVisible(p.visible);
  refreshConferenceGrid();
}

}  // namespace dispatch
