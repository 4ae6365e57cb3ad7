// The console window's calls waiting and missed: the hold-queue view "Очередь звонков" with the held-call
// panel, the missed-call page with its panel and clear button, the status bar's counts and clicks, the
// transfer button, and call forwarding (the toggle, its dialog and its settings page). Thin over the plain hold
// queue, missed-call list and forwarding state machine.
#include <QDialog>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <ctime>
#include <string>

#include "common/cp1251.h"
#include "dispatch/console/Tfrm_DS_CONTROL.h"
#include "dispatch/console/Tfrm_DS_FORWARDING_CALLS.h"
#include "dispatch/console/console_forwarding.h"
#include "dispatch/console/console_pictures.h"

namespace dispatch {

using namespace console;

namespace {

// Cells keep their picture number under this role, apart from their text.
constexpr int kQueuesPictureRole = kConsolePictureDataRole;
const char* const kQueuesCaption = "Управление диспетчерской связью";

// Names, numbers and paths from the console state are CP1251, while the literals in this code are
// UTF-8 and go through fromUtf8 instead.
QString queuesText(const std::string& cp1251) { return QString::fromStdString(common::cp1251ToUtf8(cp1251)); }

QPushButton* queuesButton(QWidget* parent, const char* name, const char* text) {
  auto* b = new QPushButton(QString::fromUtf8(text), parent);
  b->setObjectName(name);
  return b;
}

// Makes a read-only grid without Qt's own selection; the chosen row is shown by the cell
// background that queuesSetCell() paints.
QTableWidget* queuesGrid(QWidget* parent, const char* name, const QStringList& header) {
  auto* g = new QTableWidget(parent);
  g->setObjectName(name);
  g->setEditTriggers(QAbstractItemView::NoEditTriggers);
  g->setSelectionMode(QAbstractItemView::NoSelection);
  g->verticalHeader()->hide();
  g->setColumnCount(int(header.size()));
  g->setHorizontalHeaderLabels(header);
  return g;
}

// Creates the item on first use and reuses it on later redraws. The text is written only when it
// differs, but the background each time, because a mark can move while the texts stay the same.
void queuesSetCell(QTableWidget* g, int r, int c, const QString& text, const QColor& bg) {
  auto* it = g->item(r, c);
  if (!it) {
    it = new QTableWidgetItem;
    g->setItem(r, c, it);
  }
  if (it->text() != text) it->setText(text);
  it->setBackground(bg);
}

// Columns sized to their texts, the last one widened to fill the grid (`margin` left over).
void queuesFitColumns(QTableWidget* g, int firstAuto, int margin, int minName, int maxName) {
  // Columns before firstAuto keep the width the caller gave them.
  for (int c = firstAuto; c < g->columnCount(); ++c) g->resizeColumnToContents(c);
  // Both limits apply to column 2, the subscriber's name, and 0 switches a limit off. The hold
  // queue passes 350 and 0, so the name gets at least 350 pixels; the missed list passes 0 and
  // 350, so it gets at most 350.
  if (minName > 0) g->setColumnWidth(2, std::max(g->columnWidth(2), minName));
  if (maxName > 0) g->setColumnWidth(2, std::min(g->columnWidth(2), maxName));
  int others = 0;
  for (int c = 0; c + 1 < g->columnCount(); ++c) others += g->columnWidth(c);
  // With a viewport of 1000, other columns of 500 in total and a margin of 10, fill is 490. A last
  // column of 200 grows to 490, while one of 600 keeps its width, as the column is never narrowed
  // below its text.
  const int fill = g->viewport()->width() - others - margin;
  const int last = g->columnCount() - 1;
  if (fill > g->columnWidth(last)) g->setColumnWidth(last, fill);
}

const QColor kQueuesMarked(0xB3, 0xD9, 0xFF);  // 0xFFD9B3 as the console writes colours (blue first)

// Presses on the status bar's panels.
class QueuesPanelPress : public QObject {
 public:
  // The window is the parent and deletes the filter, so m_w stays valid for the filter's life.
  QueuesPanelPress(Tfrm_DS_CONTROL* w, int panel) : QObject(w), m_w(w), m_panel(panel) {}
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton)
      m_w->StatusBarMouseDown(m_panel);
    // The press is only observed and still reaches the panel itself.
    return QObject::eventFilter(o, e);
  }

 private:
  Tfrm_DS_CONTROL* m_w;
  int m_panel;
};

}  // namespace

// Needs the main page, its panels, the page stack, the status bar panels and the transfer button
// to exist already, and ts_general to have a box layout, since gl is used without a check. It adds
// the queue widgets to them, connects the signals and then sets the engine's hooks, whose
// callbacks use those widgets.
void Tfrm_DS_CONTROL::buildQueueViews() {
  auto* gl = qobject_cast<QBoxLayout*>(ts_general->layout());
  // Kept as a replaceable function, and callers test it before use. The default blocks in exec()
  // until the dialog closes.
  showModal = [](QDialog& d) { d.exec(); };

  // "Очередь звонков": the waiting calls.
  pnlAllCalls_general = new QFrame(ts_general);
  pnlAllCalls_general->setObjectName("pnlAllCalls_general");
  auto* al = new QVBoxLayout(pnlAllCalls_general);
  sgAllCalls = queuesGrid(pnlAllCalls_general, "sgAllCalls", {" ", " ", "Имя абонента ", "Номер ", "Группа или конференция "});
  // The direction of each held call: picture 7 (it came in) or 8 (the operator's call).
  sgAllCalls->setItemDelegateForColumn(1, new ConsoleStatePictureCellDelegate(sgAllCalls));
  al->addWidget(sgAllCalls);
  pnlAllCalls_general->hide();
  // The index fixes the order: this frame goes in at 1 and the missed-call frame at 2. Hidden
  // widgets take no room in the layout, so the view that is shown gets the stretch.
  gl->insertWidget(1, pnlAllCalls_general, 1);
  // The held-call panel gets its picture and close button.
  sgSPhoneCalls = new QTableWidget(1, 1, pnlSPhoneCalls);
  sgSPhoneCalls->setObjectName("sgSPhoneCalls");
  sgSPhoneCalls->horizontalHeader()->hide();
  sgSPhoneCalls->verticalHeader()->hide();
  sgSPhoneCalls->setColumnWidth(0, 67);
  sgSPhoneCalls->setRowHeight(0, 67);
  sgSPhoneCalls->setFixedSize(71, 71);
  // The single cell needs an item now, because sgAllCallsClick() stores the picture number on it.
  sgSPhoneCalls->setItem(0, 0, new QTableWidgetItem);
  sgSPhoneCalls->item(0, 0)->setBackground(palette().color(QPalette::ToolTipBase));
  sgSPhoneCalls->setItemDelegate(new ConsolePhonePictureDelegate(sgSPhoneCalls));
  btnPnlSPhoneCallsClose = queuesButton(pnlSPhoneCalls, "btnPnlSPhoneCallsClose", "Закрыть панель");
  if (auto* pl = qobject_cast<QBoxLayout*>(pnlSPhoneCalls->layout())) {
    pl->insertWidget(1, sgSPhoneCalls);
    pl->addWidget(btnPnlSPhoneCallsClose);
    pl->addStretch();  // the panel's parts at its top, each its own height, as in the other panels
  }

  // "Пропущенные вызовы".
  pnl_missed_calls = new QFrame(ts_general);
  pnl_missed_calls->setObjectName("pnl_missed_calls");
  auto* ml = new QVBoxLayout(pnl_missed_calls);
  ToolBar8 = new QFrame(pnl_missed_calls);
  ToolBar8->setObjectName("ToolBar8");
  auto* tl = new QHBoxLayout(ToolBar8);
  tl->setContentsMargins(0, 0, 0, 0);
  btnClearListMissing = queuesButton(ToolBar8, "btnClearListMissing", " Очистить ");
  btnClearListMissing->setToolTip(QString::fromUtf8("Очистить список пропущенных вызовов"));
  // Stays disabled until refreshQueuePanels() sees a missed call.
  btnClearListMissing->setEnabled(false);
  tl->addWidget(btnClearListMissing);
  tl->addStretch();
  ToolBar8->hide();
  ml->addWidget(ToolBar8);
  sgMissedCalls = queuesGrid(pnl_missed_calls, "sgMissedCalls", {"Дата ", "Время ", "Имя абонента ", "Номер ", "Группа или конференция "});
  sgMissedCalls->verticalHeader()->setDefaultSectionSize(40);
  ml->addWidget(sgMissedCalls);
  pnl_missed_calls->hide();
  gl->insertWidget(2, pnl_missed_calls, 1);
  pnlSMissedCall = new QFrame(ts_general);
  pnlSMissedCall->setObjectName("pnlSMissedCall");
  auto* sl = new QVBoxLayout(pnlSMissedCall);
  lblSMissedCall = new QLabel(pnlSMissedCall);
  lblSMissedCall->setObjectName("lblSMissedCall");
  btnCallMissingStart = queuesButton(pnlSMissedCall, "btnCallMissingStart", "Вызов абонента");
  btnDelCallsMissing = queuesButton(pnlSMissedCall, "btnDelCallsMissing", "Удалить из списка");
  btnPnlSMissedCallClose = queuesButton(pnlSMissedCall, "btnPnlSMissedCallClose", "Закрыть панель");
  for (QWidget* w : {static_cast<QWidget*>(lblSMissedCall), static_cast<QWidget*>(btnCallMissingStart),
                     static_cast<QWidget*>(btnDelCallsMissing), static_cast<QWidget*>(btnPnlSMissedCallClose)})
    sl->addWidget(w);
  sl->addStretch();
  pnlSMissedCall->hide();
  gl->addWidget(pnlSMissedCall);

  // "Переадресация всех вызовов" on the main page, its dialog and its settings page.
  btnForwardingCalls = queuesButton(pnlMain_general, "btnForwardingCalls", "Переадресация всех вызовов");
  // A checkable button has already changed its state when clicked arrives, so
  // btnForwardingCallsClick() reads the state the operator wants, not the old one.
  btnForwardingCalls->setCheckable(true);
  if (auto* mainLayout = qobject_cast<QBoxLayout*>(pnlMain_general->layout())) mainLayout->addWidget(btnForwardingCalls);
  m_forwarding = new Tfrm_DS_FORWARDING_CALLS(this);
  m_forwarding->setWindowFlag(Qt::Window);
  auto& fwd = m_forwarding->core();
  fwd.journal = &state().journal;
  // The operator's number is read when a request is sent, so a later change of it is followed.
  // Without a send function the request is dropped.
  fwd.send = [this](const phone_number_t& n, bool on) {
    if (m_engine.send) m_engine.send(state().ini.operatorNumber, DSC_CALL, BuildForwarding(n, on));
  };
  fwd.setButton = [this](bool down) { btnForwardingCalls->setChecked(down); };
  fwd.clearStatusText = [this] { StatusBarPanels[0]->clear(); };
  // Copies the stored forwarding number out of the options bytes each time it is asked for, so a
  // number applied on the settings page does not have to be passed to the dialog.
  m_forwarding->defaultNumber = [this] {
    phone_number_t n{};
    std::copy_n(state().opt().bytes.begin() + ConsoleOptions::kForwardNumber, n.size(), n.begin());
    return n;
  };
  ts_cfg_forwarding = new QWidget;
  ts_cfg_forwarding->setObjectName("ts_cfg_forwarding");
  auto* fl = new QVBoxLayout(ts_cfg_forwarding);
  fl->addWidget(new QLabel(QString::fromUtf8("Настройка переадресации вызовов"), ts_cfg_forwarding));
  fl->addWidget(new QLabel(QString::fromUtf8("Номер телефона :"), ts_cfg_forwarding));
  lbledtNumber = new QLineEdit(ts_cfg_forwarding);
  lbledtNumber->setObjectName("lbledtNumber");
  lbledtNumber->setMaxLength(20);
  // Only digits are accepted, up to the 20 set above, and the pattern also lets the field be
  // empty.
  lbledtNumber->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), lbledtNumber));
  fl->addWidget(lbledtNumber);
  btnForwardingCfgApply = queuesButton(ts_cfg_forwarding, "btnForwardingCfgApply", "Применить");
  fl->addWidget(btnForwardingCfgApply);
  fl->addStretch();
  // The page was made without a parent; the stack takes ownership of it here.
  pgcW->addWidget(ts_cfg_forwarding);

  // Each panel gets a filter that carries its index, which is how StatusBarMouseDown() tells them
  // apart.
  for (int i = 0; i < 4; ++i) StatusBarPanels[i]->installEventFilter(new QueuesPanelPress(this, i));
  // The transfer waits for a waiting call (the hold-queue step enables it).
  btnCallForwardingA->setEnabled(false);

  // Qt counts rows from 0, but the handlers count from 1 and treat row 0 as no call, so a click on
  // the first line arrives as row 1.
  connect(sgAllCalls, &QTableWidget::cellClicked, this, [this](int r, int c) { sgAllCallsClick(r + 1, c); });
  connect(sgAllCalls, &QTableWidget::cellDoubleClicked, this, [this](int r, int c) { sgAllCallsDblClick(r + 1, c); });
  connect(btnPnlSPhoneCallsClose, &QPushButton::clicked, this, &Tfrm_DS_CONTROL::btnPnlSPhoneCallsCloseClick);
  connect(sgMissedCalls, &QTableWidget::cellClicked, this, [this](int r, int c) { sgMissedCallsClick(r + 1, c); });
  // The row is selected first, because the call back works on the selected entry and not on a row
  // passed to it.
  connect(sgMissedCalls, &QTableWidget::cellDoubleClicked, this, [this](int r, int c) {
    sgMissedCallsClick(r + 1, c);
    btnCallMissingStartClick();
  });
  connect(btnPnlSMissedCallClose, &QPushButton::clicked, this, &Tfrm_DS_CONTROL::btnPnlSMissedCallCloseClick);
  connect(btnDelCallsMissing, &QPushButton::clicked, this, &Tfrm_DS_CONTROL::btnDelCallsMissingClick);
  connect(btnClearListMissing, &QPushButton::clicked, this, &Tfrm_DS_CONTROL::btnClearListMissingClick);
  connect(btnCallMissingStart, &QPushButton::clicked, this, &Tfrm_DS_CONTROL::btnCallMissingStartClick);
  connect(btnForwardingCalls, &QPushButton::clicked, this, &Tfrm_DS_CONTROL::btnForwardingCallsClick);
  connect(btnForwardingCfgApply, &QPushButton::clicked, this, &Tfrm_DS_CONTROL::btnForwardingCfgApplyClick);

  // The engine's hooks: the hold queue's step and reports, missed calls, forwarding's answers and notice.
  m_holdQueue.Attach(m_engine);
  // The dirty flag is set on each change, and the grid is rebuilt at once only when it is visible.
  // ShowHoldQueueView() clears the flag again.
  m_holdQueue.viewChanged = [this](bool hidePanel) {
    if (hidePanel) pnlSPhoneCalls->hide();
    m_holdViewDirty = true;
    if (pnlAllCalls_general->isVisible()) ShowHoldQueueView();
  };
  m_holdQueue.transferButton = [this](bool on) { btnCallForwardingA->setEnabled(on); };
  state().hooks.addMissedCall = [this](const std::string& text) { AddMissedCall(text); };
  // Byte 10 of the reply tells whether forwarding is on. The size is checked first, so a reply of
  // 10 bytes or fewer counts as off.
  m_engine.callEventHooks.forwardingState = [this](const CallReply& r) {
    m_forwarding->core().OnForwardingState(r.bytes.size() > 10 && r.bytes[10] != 0);
  };
  m_engine.operatorReportHooks.forwarding = [this](const StatusReport& r) {
    // Reports without a forwarding number leave the dialog and the panels as they are.
    if (!r.forwardNumber) return;
    // The core is told whether the dialog is already open and decides if it must be brought up.
    // Showing it is handed to raise() and not done in this handler, as the modal dialog blocks
    // until it closes.
    if (m_forwarding->core().OnForwardingNotice(*r.forwardNumber, m_forwarding->isVisible()))
      m_engine.raise([this] {
        m_forwarding->refresh();
        if (showModal) showModal(*m_forwarding);
      });
    // Done whether or not the dialog is raised, since the notice may have changed what the status
    // bar must show.
    refreshQueuePanels();
  };
  // No answer can be expected from an unreachable operator phone, so the button is released and a
  // visible dialog is aborted and redrawn.
  m_engine.operatorUnreachable = [this] {
    btnForwardingCalls->setChecked(false);
    if (m_forwarding->isVisible()) {
      m_forwarding->core().AbortClose();
      m_forwarding->refresh();
    }
  };
}

// Hides the queue widgets only. Unlike returnToMainView(), it leaves the title, the other buttons
// and the selected call to the caller.
void Tfrm_DS_CONTROL::hideQueuePages() {
  pnlAllCalls_general->hide();
  pnl_missed_calls->hide();
  pnlSMissedCall->hide();
  ToolBar8->hide();
}

// Packs what refreshQueuePanels() depends on into one string, so two keys can be compared to see
// whether a redraw is due. With a gate, forwarding on, another page than the configuration editor,
// 2 held and 3 missed calls it is "3 2 3" followed by the status text. A new input to the panels
// has to be added here as well.
std::string Tfrm_DS_CONTROL::queuePanelsKey() const {
  const auto& s = m_engine.s;
  const auto& core = m_forwarding->core();
  // The gate query is a function that may be unset, which counts as having no gate.
  const bool gate = engineHasGate && engineHasGate();
  const bool forwarding = core.fwdState == console::ForwardingDialog::kFwdOn;
  const bool config = pgcW->currentWidget() && pgcW->currentWidget()->objectName() == QLatin1String("ts_cfg_config");
  std::string key = std::to_string((gate ? 1 : 0) | (forwarding ? 2 : 0) | (config ? 4 : 0)) + ' ' +
                    std::to_string(s.holdQueuePresent) + ' ' + std::to_string(s.missedCallCount);
  if (forwarding && gate) key += ' ' + core.StatusText();
  return key;
}

// Texts and styles are compared before they are set, so a refresh without changes does not touch
// them.
void Tfrm_DS_CONTROL::refreshQueuePanels() {
  const auto& s = state();
  // Panel 0 turns red without a gate or while forwarding is on (not on the configuration editor's page).
  const auto& core = m_forwarding->core();
  const bool gate = engineHasGate && engineHasGate();
  // This only writes the forwarding text. Taking it away again is left to the clearStatusText
  // callback set in buildQueueViews().
  if (core.fwdState == console::ForwardingDialog::kFwdOn && gate) {
    const QString t = QString::fromStdString(core.StatusText());
    if (StatusBarPanels[0]->text() != t) StatusBarPanels[0]->setText(t);
  }
  const bool config = pgcW->currentWidget() && pgcW->currentWidget()->objectName() == QLatin1String("ts_cfg_config");
  // Without a gate the main page shows red even when forwarding is off; the same state on
  // ts_cfg_config gives the default colour.
  const bool red = !config && (!gate || core.fwdState == console::ForwardingDialog::kFwdOn);
  const QString style = red ? QStringLiteral("color: #FF0000") : QString();
  if (StatusBarPanels[0]->styleSheet() != style) StatusBarPanels[0]->setStyleSheet(style);
  // A count of zero is shown as an empty panel and not as "0"; the picture drops to -1 along with
  // it.
  const QString held = s.holdQueuePresent ? QString::number(s.holdQueuePresent) : QString();
  if (StatusBarPanels[2]->text() != held) StatusBarPanels[2]->setText(held);
  StatusBarPanels[2]->setPicture(s.holdQueuePresent ? 11 : -1);
  const QString missed = s.missedCallCount ? QString::number(s.missedCallCount) : QString();
  if (StatusBarPanels[3]->text() != missed) StatusBarPanels[3]->setText(missed);
  StatusBarPanels[3]->setPicture(s.missedCallCount ? 12 : -1);
  btnClearListMissing->setEnabled(s.missedCallCount != 0);
  const QString blue = QStringLiteral("color: #0000FF");
  for (int i = 2; i < 4; ++i)
    if (StatusBarPanels[i]->styleSheet() != blue) StatusBarPanels[i]->setStyleSheet(blue);
}

// Rebuilds the whole grid from the hold queue. Marks come from the state too, so call it after a
// selection changes and not only after the queue does.
void Tfrm_DS_CONTROL::ShowHoldQueueView() {
  const auto& s = state();
  m_holdViewDirty = false;
  // One row per waiting call: a call taken back or gone leaves no empty row behind.
  const int rows = int(s.holdQueue.size());
  sgAllCalls->setRowCount(rows);
  for (int r = 0; r < rows; ++r) {
    // HoldQueueRowMarked() counts rows from 1, like the click handlers.
    const QColor bg = HoldQueueRowMarked(s, r + 1) ? kQueuesMarked : palette().color(QPalette::Base);
    const HoldQueueRow& row = s.holdQueue[std::size_t(r)];
    queuesSetCell(sgAllCalls, r, 0, QString::number(r + 1), bg);
    // The text is empty, but this call creates the item that the picture number is then stored on.
    queuesSetCell(sgAllCalls, r, 1, QString(), bg);
    // sgAllCallsDrawCell: picture 7 of the group states for an incoming call, 8 for another with a number.
    sgAllCalls->item(r, 1)->setData(kQueuesPictureRole, (row.flags & 1) ? 7 : row.number.empty() ? 0 : 8);
    queuesSetCell(sgAllCalls, r, 2, queuesText(row.name), bg);
    queuesSetCell(sgAllCalls, r, 3, queuesText(row.number), bg);
    queuesSetCell(sgAllCalls, r, 4, queuesText(row.path), bg);
  }
  sgAllCalls->setColumnWidth(0, 34);
  sgAllCalls->setColumnWidth(1, 38);
  // queuesFitColumns() starts sizing at column 3, so the name column is fitted here first and then
  // raised to its minimum of 350 there.
  sgAllCalls->resizeColumnToContents(2);
  queuesFitColumns(sgAllCalls, 3, 10, 350, 0);
}

// Works only while the main page is current. Panels 2 and 3 open their list if it has calls; a
// press on an empty one, or on panels 0 and 1, does nothing.
void Tfrm_DS_CONTROL::StatusBarMouseDown(int panel) {
  if (pgcW->currentWidget() != ts_general) return;
  const auto& s = state();
  if (panel == 2 && s.holdQueuePresent != 0) {
    pnlMain_general->hide();
    pnl_event_log->hide();
    pnl_missed_calls->hide();
    // Shown before the grid is filled, because the column fit reads the viewport's width.
    pnlAllCalls_general->show();
    btn_cfg->hide();
    ToolBar8->hide();
    btnEventLog->show();
    btn_return_general->show();
    ShowHoldQueueView();
    // Fits again with a margin of 6 in place of the 10 used on a plain redraw, so a widened last
    // column comes out 4 pixels wider.
    queuesFitColumns(sgAllCalls, 3, 6, 350, 0);
    setWindowTitle(QString::fromUtf8("Управление диспетчерской связью - Очередь звонков"));
  } else if (panel == 3 && s.missedCallCount != 0) {
    // Must come before refreshMissedView(), which shows the missed-call panel only while this
    // frame is visible.
    pnl_missed_calls->show();
    pnlMain_general->hide();
    pnl_event_log->hide();
    pnlAllCalls_general->hide();
    btn_cfg->hide();
    ToolBar8->show();
    btnEventLog->show();
    btn_return_general->show();
    refreshMissedView();
    setWindowTitle(QString::fromUtf8("Управление диспетчерской связью - Пропущенные вызовы"));
  }
}

// The row counts from 1. When the click picks no call, the panel and the grid stay as they were.
void Tfrm_DS_CONTROL::sgAllCallsClick(int row, int column) {
  const HeldCallChoice c = ChooseHeldCall(state(), row, column);
  if (!c.chosen) return;
  if (auto* it = sgSPhoneCalls->item(0, 0)) it->setData(kQueuesPictureRole, c.picture);
  lblSPhoneCalls->setText(queuesText(c.caption));
  pnlSPhoneCalls->show();
  // Redrawn last so that the marked row follows the choice just stored in the state.
  ShowHoldQueueView();
}

void Tfrm_DS_CONTROL::sgAllCallsDblClick(int row, int column) {
  // Leaves out the header position and an empty queue.
  if (column < 0 || row <= 0 || state().holdQueuePresent == 0) return;
  // Without a selected number, or while a conference is in progress, the double click only opens
  // the panel and starts no call.
  if (state().heldSelNumber.empty() || state().confState != kProgressNone) {
    pnlSPhoneCalls->show();
    return;
  }
  btnSCallsStartClick();
  ShowHoldQueueView();
}

void Tfrm_DS_CONTROL::btnPnlSPhoneCallsCloseClick() { pnlSPhoneCalls->hide(); }

void Tfrm_DS_CONTROL::btnCallForwardingAClick() {
  std::string caption;
  const auto frames = TransferCall(state(), &caption);
  // No frames means there is nothing to transfer, so the panel keeps its caption and nothing is
  // sent.
  if (frames.empty()) return;
  lblSPhoneCalls->setText(queuesText(caption));
  m_engine.sendFrames(frames);
  refreshCallPanel();
}

void Tfrm_DS_CONTROL::AddMissedCall(const std::string& text) {
  // The entry is stamped with the local time at which it is added. localtime_r fills the local tm
  // and not a buffer shared with other callers.
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  m_missed.AddMissedCall(state(), text, tm);
  refreshMissedView();
  refreshQueuePanels();
}

void Tfrm_DS_CONTROL::refreshMissedView() {
  const auto& rows = m_missed.rows();
  // An empty list still gets one row. For it the row pointer is null, so its five cells are filled
  // with empty text on the normal background.
  const int n = std::max<int>(1, int(rows.size()));
  sgMissedCalls->setRowCount(n);
  for (int r = 0; r < n; ++r) {
    const MissedCallRow* row = r < int(rows.size()) ? &rows[std::size_t(r)] : nullptr;
    // An entry with mark 5 is the highlighted one.
    const QColor bg = row && row->mark == 5 ? kQueuesMarked : palette().color(QPalette::Base);
    const std::string* texts[5] = {nullptr};
    if (row) {
      texts[0] = &row->date;
      texts[1] = &row->time;
      texts[2] = &row->name;
      texts[3] = &row->number;
      texts[4] = &row->path;
    }
    for (int c = 0; c < 5; ++c) queuesSetCell(sgMissedCalls, r, c, texts[c] ? queuesText(*texts[c]) : QString(), bg);
  }
  for (int c = 0; c < 3; ++c) sgMissedCalls->resizeColumnToContents(c);
  // Columns 0 to 2 were sized to their texts just above. Here the name is cut to at most 350, so
  // one of 500 pixels gives up 150 to the columns after it.
  queuesFitColumns(sgMissedCalls, 3, 10, 0, 350);
  lblSMissedCall->setText(queuesText(m_missed.panelText));
  // Both conditions are needed: a missed call can arrive while another view is open, and the panel
  // must not appear beside that view.
  pnlSMissedCall->setVisible(m_missed.panelVisible && pnl_missed_calls->isVisible());
}

void Tfrm_DS_CONTROL::sgMissedCallsClick(int row, int column) {
  // The clicked cell is stored first, since Select() takes no position and works from these
  // fields. The view is redrawn only if it reports true.
  m_missed.missedMouseCol = column;
  m_missed.missedMouseRow = row;
  if (m_missed.Select(state())) refreshMissedView();
}

void Tfrm_DS_CONTROL::btnPnlSMissedCallCloseClick() {
  // Hiding the widget alone would not last, because the next refreshMissedView() sets its
  // visibility from this flag.
  m_missed.panelVisible = false;
  pnlSMissedCall->hide();
}

void Tfrm_DS_CONTROL::btnDelCallsMissingClick() {
  const bool empty = m_missed.Delete(state());
  refreshMissedView();
  refreshQueuePanels();
  // With the last entry gone the page has nothing to show, so the main view comes back.
  // StatusBarMouseDown() likewise does not open an empty list.
  if (empty) returnToMainView();
}

void Tfrm_DS_CONTROL::btnClearListMissingClick() {
  m_missed.Clear(state());
  refreshMissedView();
  refreshQueuePanels();
  returnToMainView();
}

// Calls back the selected entry. An error is shown and ends the attempt without sending; no error
// and no frames means there was nothing to do.
void Tfrm_DS_CONTROL::btnCallMissingStartClick() {
  const MissedCallBack r = m_missed.CallBack(state());
  if (r.error) {
    ShowConsoleError(r.error);
    refreshMissedView();
    return;
  }
  if (r.frames.empty()) return;
  m_engine.sendFrames(r.frames);
  refreshMissedView();
  refreshQueuePanels();
  refreshCallPanel();
  if (r.returnToMain) returnToMainView();
}

// Puts the window back to its starting view from either queue list or the event log: the other
// views and their panels are hidden, the tool buttons reset, and the tiles and title set again.
void Tfrm_DS_CONTROL::returnToMainView() {
  btn_cfg->show();
  btnEventLog->show();
  ToolBar8->hide();
  btn_return_general->hide();
  btnCallStart->setEnabled(false);
  // The held call chosen earlier is forgotten along with its panel, so a later double click cannot
  // act on a selection no longer in view.
  state().heldSelNumber.clear();
  pnlSPhoneCalls->hide();
  pnlAllCalls_general->hide();
  pnl_event_log->hide();
  pnl_missed_calls->hide();
  pnlSMissedCall->hide();
  pnlMain_general->show();
  m_viewMode = 0;
  ShowQuickCallTiles();
  // A negative m_selectedGroup means no group is open, and then only the quick-call tiles are
  // redrawn.
  if (m_selectedGroup >= 0) ShowGroupTiles(m_selectedGroup);
  setWindowTitle(QString::fromUtf8(kQueuesCaption));
}

void Tfrm_DS_CONTROL::btnForwardingCallsClick() {
  if (!(engineHasGate && engineHasGate())) {
    ShowConsoleError(8);
    // The click has already toggled the button, so it is put back up here. setChecked() does not
    // emit clicked, so this handler is not entered again.
    btnForwardingCalls->setChecked(false);
    return;
  }
  // The core learns the wanted direction before the dialog appears, as showModal may not return
  // until the operator has closed it.
  m_forwarding->core().Open(btnForwardingCalls->isChecked());
  if (showModal) showModal(*m_forwarding);
}

// Loads the stored number into the field on each visit, so text typed earlier but not applied is
// replaced.
void Tfrm_DS_CONTROL::btnForwardingCfgClick() {
  phone_number_t n{};
  std::copy_n(state().opt().bytes.begin() + ConsoleOptions::kForwardNumber, n.size(), n.begin());
  lbledtNumber->setText(QString::fromStdString(ForwardingNumberText(n)));
  pgcW->setCurrentWidget(ts_cfg_forwarding);
  setWindowTitle(QString::fromUtf8("Управление диспетчерской связью - Настройки - Настройка переадресации вызовов"));
}

void Tfrm_DS_CONTROL::btnForwardingCfgApplyClick() {
  phone_number_t n{};
  engine::ds_number_to_bcd(" " + lbledtNumber->text().toStdString(), n);
  // Overwrites just the number's n.size() bytes at the kForwardNumber offset and leaves the other
  // options alone. The bytes must be in place before SaveDsControlIni() runs.
  std::copy(n.begin(), n.end(), state().ini.options.bytes.begin() + ConsoleOptions::kForwardNumber);
  SaveDsControlIni();
  pgcW->setCurrentWidget(ts_cfg_menu);
  setWindowTitle(QString::fromUtf8("Управление диспетчерской связью - Настройки"));
}

}  // namespace dispatch
