/*
 * Builds the group-call page and keeps its widgets in step with a plain view structure. Clicks go
 * to free functions that work on the console state and m_view; the frames some of them return are
 * handed to the engine, and refresh() then copies the view into the widgets. Engine reports come
 * back through the callback given in joinEngine() and end in the same refresh(). A call from the
 * console enters at StartGroupCall(), which may bring the page to the front before the grid is
 * measured.
 */
#include "dispatch/console/Tfrm_DS_CONTROL_groups.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "common/cp1251.h"
#include "dispatch/console/console_block_grid_view.h"
#include "dispatch/console/console_settings_pages.h"

namespace dispatch {

using namespace console;

namespace {

// Turns a colour with blue in the high byte into a style sheet rule by taking the bytes from the
// low end up. For example 0xFFD9B3 gives B3, D9, FF and so "color: #b3d9ff"; the padding to two
// digits keeps a zero byte as "00".
QString groupsColour(std::uint32_t bbggrr) {
  return QString("color: #%1%2%3")
      .arg(bbggrr & 0xFF, 2, 16, QChar('0'))
      .arg((bbggrr >> 8) & 0xFF, 2, 16, QChar('0'))
      .arg((bbggrr >> 16) & 0xFF, 2, 16, QChar('0'));
}

// The widgets belong to the console window and are found by object name, so renaming one there
// makes this call do nothing instead of failing.
void groupsShow(Tfrm_DS_CONTROL& w, const char* name, bool visible) {
  if (auto* b = w.findChild<QWidget*>(QString::fromLatin1(name))) b->setVisible(visible);
}

// A button that is not found counts as not pressed.
bool groupsChecked(Tfrm_DS_CONTROL& w, const char* name) {
  auto* b = w.findChild<QPushButton*>(QString::fromLatin1(name));
  return b && b->isChecked();
}

}  // namespace

// Qt parents own the widgets made here, and the raw members only point at them. Each must be set
// before the page joins the engine, since refresh() uses them without a null check.
ConsoleGroupPage::ConsoleGroupPage(Tfrm_DS_CONTROL& console, QWidget* parent) : QWidget(parent), m_console(console) {
  auto* root = new QVBoxLayout(this);
  ToolBar4 = new QFrame(this);
  ToolBar4->setObjectName("ToolBar4");
  auto* tb = new QHBoxLayout(ToolBar4);
  tb->setContentsMargins(0, 0, 0, 0);
  btnStopConf = ConsoleButton(ToolBar4, "btnStopConf", " Завершить ", "Завершить соединение");
  tb->addWidget(btnStopConf);
  tb->addStretch();
  root->addWidget(ToolBar4);
  pnl21 = ConsoleLabel(this, "pnl21", "Вызов группы");
  root->addWidget(pnl21);

  auto* body = new QHBoxLayout;
  sgGroupCall = new ConsoleBlockGridView("sgGroupCall", &GroupCellLook, 40, this);
  QFont f("Courier New", 18, QFont::Bold);
  sgGroupCall->setFont(f);
  body->addWidget(sgGroupCall, 1);
  auto* side = new QVBoxLayout;
  pnlStatusGroup = new QFrame(this);
  pnlStatusGroup->setObjectName("pnlStatusGroup");
  auto* sl = new QVBoxLayout(pnlStatusGroup);
  lblTypeGroup = ConsoleLabel(pnlStatusGroup, "lblTypeGroup");
  lblGroupStatusG = ConsoleLabel(pnlStatusGroup, "lblGroupStatusG");
  lblCntAll_G = ConsoleLabel(pnlStatusGroup, "lblCntAll_G");
  lblCntNo_G = ConsoleLabel(pnlStatusGroup, "lblCntNo_G");
  lblCntOk_G = ConsoleLabel(pnlStatusGroup, "lblCntOk_G");
  sl->addWidget(lblTypeGroup);
  sl->addWidget(lblGroupStatusG);
  ConsoleCountRows(*sl, pnlStatusGroup,
                   {{"Участников:", lblCntAll_G}, {"Не подключено:", lblCntNo_G}, {"Подключено:", lblCntOk_G}});
  side->addWidget(pnlStatusGroup);
  pnlUserGroup = new QFrame(this);
  pnlUserGroup->setObjectName("pnlUserGroup");
  auto* ul = new QVBoxLayout(pnlUserGroup);
  lblNumberG = ConsoleLabel(pnlUserGroup, "lblNumberG");
  lblUserStatusG = ConsoleLabel(pnlUserGroup, "lblUserStatusG");
  Label11 = ConsoleLabel(pnlUserGroup, "Label11", "Статус телефона:");
  lblUserStatus2G = ConsoleLabel(pnlUserGroup, "lblUserStatus2G");
  btnCallG = ConsoleButton(pnlUserGroup, "btnCallG", "Вызов", "Вызов абонента");
  btnCallStopUserG = ConsoleButton(pnlUserGroup, "btnCallStopUserG", "Завершить", "Разорвать соединение");
  btnExitPnlUserG = ConsoleButton(pnlUserGroup, "btnExitPnlUserG", "Закрыть", "Закрыть панель");
  for (QWidget* x : {static_cast<QWidget*>(lblNumberG), static_cast<QWidget*>(lblUserStatusG),
                     static_cast<QWidget*>(Label11), static_cast<QWidget*>(lblUserStatus2G),
                     static_cast<QWidget*>(btnCallG), static_cast<QWidget*>(btnCallStopUserG),
                     static_cast<QWidget*>(btnExitPnlUserG)})
    ul->addWidget(x);
  // Hidden until refresh() finds callVisible set in the view.
  btnCallG->hide();
  pnlUserGroup->hide();
  side->addWidget(pnlUserGroup);
  side->addStretch();
  body->addLayout(side);
  root->addLayout(body, 1);

  sgGroupCall->mouseDown = [this](int c, int r, bool inside, bool left) { sgGroupCallMouseDown(c, r, inside, left); };
  connect(btnStopConf, &QPushButton::clicked, this, &ConsoleGroupPage::btnStopConfClick);
  connect(btnCallG, &QPushButton::clicked, this, &ConsoleGroupPage::btnCallGClick);
  connect(btnCallStopUserG, &QPushButton::clicked, this, &ConsoleGroupPage::btnCallStopUserGClick);
  connect(btnExitPnlUserG, &QPushButton::clicked, this, &ConsoleGroupPage::btnExitPnlUserGClick);
  // " Главная " after the call is over lets go of it.
  if (auto* back = console.findChild<QPushButton*>(QStringLiteral("btn_return_general")))
    connect(back, &QPushButton::clicked, this, [this] {
      // showPage() hid this button, so leaving the page has to bring it back.
      groupsShow(m_console, "btnCallStart", true);
      auto& s = m_console.state();
      // Only a call at kProgressEnded or beyond is forgotten here. One still running keeps its
      // state and members while the operator looks at the main page.
      if (s.groupState >= kProgressEnded) {
        s.groupState = kProgressNone;
        m_view.memberCount = 0;
      }
    });
  // Lets the plain group-call code ask which page is showing without knowing about widgets.
  // Without the stack the answer is no.
  m_view.onMainPage = [this] {
    auto* stack = m_console.findChild<QStackedWidget*>(QStringLiteral("pgcW"));
    return stack && stack->currentWidget() == m_console.findChild<QWidget*>(QStringLiteral("ts_general"));
  };
  // Joined last, because a report may call refresh(), which needs the finished widgets.
  joinEngine();
}

// The returned function measures with this page's grid and captures the page, so it must not be
// used after the page is gone.
CellFit ConsoleGroupPage::fit() const {
  return [this](const std::string& t) { return sgGroupCall->fitWidth(t); };
}

void ConsoleGroupPage::joinEngine() {
  JoinGroupCalls(m_console.engine(), m_view, [this] { refresh(); });
}

void ConsoleGroupPage::showPage() {
  for (const char* n : {"btn_cfg", "btnEventLog", "btnCallStart"}) groupsShow(m_console, n, false);
  groupsShow(m_console, "btn_return_general", true);
  // StartGroupCall() has already done this for a new call, but a call shown again reaches the
  // front only here.
  if (auto* stack = m_console.findChild<QStackedWidget*>(QStringLiteral("pgcW"))) stack->setCurrentWidget(this);
  m_console.setWindowTitle(QString::fromUtf8("Управление диспетчерской связью - ") +
                           QString::fromStdString(m_view.typeCaption));
  ToolBar4->show();
  pnlStatusGroup->show();
}

void ConsoleGroupPage::StartGroupCall(int node) {
  auto& s = m_console.state();
  // Only a new call needs this step: layoutWidth() is read just below, and it must be the width
  // the grid has once the page is current and its layouts have run.
  if (s.groupState == kProgressNone) {
    // The grid is laid out over its width on the page as it shows.
    if (auto* stack = m_console.findChild<QStackedWidget*>(QStringLiteral("pgcW"))) stack->setCurrentWidget(this);
    ConsoleActivateLayouts(m_console, *this);
  }
  const GroupStart r = console::StartGroupCall(s, m_view, node, groupsChecked(m_console, "btnCallVoice"),
                                               groupsChecked(m_console, "btnCallNotice"), sgGroupCall->layoutWidth(),
                                               fit());
  if (r == GroupStart::Nothing) return;
  btnStopConf->setToolTip(QString::fromUtf8("Завершить соединение"));
  // Showing a call again starts with the member panel closed, whatever was open before.
  if (r == GroupStart::ShowAgain) m_view.panelVisible = false;
  showPage();
  refresh();
}

// Runs for the button and also for the console's groupCallStop hook.
void ConsoleGroupPage::btnStopConfClick() {
  auto& s = m_console.state();
  if (s.confState != kProgressNone) return;  // a conference is ended from its own page
  m_console.engine().sendFrames(StopGroupCall(s, m_view));
  refresh();
}

void ConsoleGroupPage::sgGroupCallMouseDown(int col, int row, bool inside, bool left) {
  // A status request goes out only when the click yields a member number. The redraw follows in
  // either case, since the click may have changed the view.
  if (const auto n = GroupGridMouseDown(m_console.state(), m_view, col, row, inside, left))
    m_console.engine().SendStatusRequest(*n, kStatusMember);
  refresh();
}

void ConsoleGroupPage::btnCallGClick() {
  auto& s = m_console.state();
  // Without an operator number the operator gets error 1 and no frames are built.
  if (!s.ini.operatorNumberSet) return m_console.ShowConsoleError(1);
  m_console.engine().sendFrames(CallGroupMember(s, m_view));
  refresh();
}

void ConsoleGroupPage::btnCallStopUserGClick() {
  m_console.engine().sendFrames(ReleaseGroupMember(m_console.state(), m_view));
  refresh();
}

void ConsoleGroupPage::btnExitPnlUserGClick() {
  // The flag must change before refresh(), which sets the panel's visibility from it and passes it
  // on to the engine.
  m_view.panelVisible = false;
  refresh();
}

void ConsoleGroupPage::refresh() {
  auto& e = m_console.engine();
  const auto& v = m_view;
  // The title and the number caption are held in CP1251 and need converting; the type and status
  // texts are already UTF-8.
  pnl21->setText(QString::fromStdString(common::cp1251ToUtf8(v.title)));
  lblTypeGroup->setText(QString::fromStdString(v.typeCaption));
  lblGroupStatusG->setText(QString::fromStdString(v.status));
  lblGroupStatusG->setStyleSheet(groupsColour(v.statusColour));
  lblCntNo_G->setText(QString::number(v.cntNo));
  lblCntAll_G->setText(QString::number(v.cntAll));
  lblCntOk_G->setText(QString::number(v.cntOk));
  btnStopConf->setEnabled(v.stopEnabled);
  pnlUserGroup->setVisible(v.panelVisible);
  btnCallG->setVisible(v.callVisible);
  Label11->setVisible(v.label11Visible);
  lblNumberG->setText(QString::fromStdString(common::cp1251ToUtf8(v.numberCaption)));
  lblUserStatusG->setText(QString::fromStdString(v.userStatus));
  lblUserStatus2G->setText(QString::fromStdString(v.userStatus2));
  sgGroupCall->show(v.grid);
  // The engine keeps its own copy of the open panel and its number, so a change to m_view without
  // a refresh() leaves the engine with old values.
  e.groupPanelVisible = v.panelVisible;
  e.groupUserNumber = v.userNumber;
}

ConsoleGroupPage& consoleGroupPage(Tfrm_DS_CONTROL& w) { return ConsoleStackPage<ConsoleGroupPage>(w, "ts_group"); }

// Installing makes no page. The window comes in as an argument, and its page is made when a hook
// first runs for it.
void InstallConsoleGroupCalls() {
  dsConsoleHooks().groupCall = [](Tfrm_DS_CONTROL& w, int node) { consoleGroupPage(w).StartGroupCall(node); };
  dsConsoleHooks().groupCallStop = [](Tfrm_DS_CONTROL& w) { consoleGroupPage(w).btnStopConfClick(); };
}

}  // namespace dispatch
