// The main window.
#include "app/main/TMainForm.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QTableView>
#include <QThread>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <mutex>
#include <string_view>
#include <utility>

#include "app/users/access_level.h"
#include "app/alarms/alarm_sounds.h"
#include "app/alarms/device_status.h"
#include "app/alarms/events_wake.h"
#include "app/journal/event_journal.h"
#include "app/session/PollEngine.h"
#include "app/session/window_placement.h"
#include "app/profile/profiles.h"
#include "app/session/session.h"
#include "app/main/Settings.h"
#include "app/main/TwndAbout.h"
#include "app/alarms/TwndAlarmMask.h"
#include "app/journal/TwndEventLog.h"
#include "app/main/TwndPopupMessage.h"
#include "app/profile/TwndProfName.h"
#include "app/main/device_tree_model.h"
#include "app/main/device_window_opener.h"
#include "app/main/event_signals.h"
#include "app/users/users_ui.h"
#include "app/main/log_viewer.h"
#include "app/profile/profile_load_steps.h"
#include "app/main/startup_windows.h"
#include "common/cp1251.h"
#include "common/device_names.h"
#include "common/file_util.h"
#include "net/comm_link.h"
#include "net/net_system.h"
#include "net/send_to_node.h"
#include "platform/program_folder.h"
#include "platform/version.h"
#include "platform/Sound.h"
#include "platform/Tray.h"
#include "platform/main_thread.h"
#include "platform/qt_text.h"

namespace app {

// Set once FormActivate has minimised the window at start. It belongs to the process, not to the
// window, so a second TMainForm would not minimise again.
std::uint8_t FirstActivationDone = 0;

namespace {
using platform::u;

// A QPointer turns null by itself when the window is destroyed, so mainForm() can return null and
// its callers have to expect it.
QPointer<TMainForm> g_mainForm;

// Device events the journal pushed on other threads, waiting for the window thread's next tEvents tick. They
// pass through this lock rather than through a queued call, so that what crosses threads is ours to order.
struct ArrivedEvents {
  // Held just long enough to add, swap, clear or look at items. The journal may already hold the
  // poll-table lock when it comes here, so code holding this lock must not ask for the poll-table
  // lock: the two threads would wait for each other.
  std::mutex lock;
  std::vector<std::pair<std::int32_t, std::uint8_t>> items;  // device index, state
};
ArrivedEvents& arrivedEvents() {
  static ArrivedEvents e;
  return e;
}

constexpr int kStatusPanel1Width = 120;
constexpr int kNodeIdRole = Qt::UserRole;
constexpr std::uint16_t kHelloServicePort = 0x20FF;  // "Послать приветствие": one byte 0x00, three times
constexpr std::uint16_t kShellServicePort = 15429;


// A window-system colour 0x00BBGGRR.
QColor colorRef(std::uint32_t c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

// The twelve state images: 1 norm, 2 warning, 3 alarm, 4 link restored, 5 no link, 6 not polled, and the
// same with a mark while an event waits for acknowledgement (7..12).
std::vector<QIcon> makeStateIcons() {
  const QColor base[6] = {QColor(0, 160, 0), QColor(230, 200, 0), QColor(220, 0, 0),
                          QColor(120, 220, 120), QColor(128, 0, 0), QColor(150, 150, 150)};
  // Thirteen places for twelve pictures, so that an image number is its own index; place 0 stays
  // an empty icon.
  std::vector<QIcon> icons(13);
  for (int i = 1; i <= 12; ++i) {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The second six repeat the colours of the first: image 8 takes base[1], the warning colour,
    // and the test below adds the white mark because 8 is above 6.
    p.setBrush(base[(i - 1) % 6]);
    p.setPen(QPen(Qt::black, 1));
    p.drawEllipse(2, 2, 12, 12);
    if (i > 6) {
      p.setBrush(Qt::white);
      p.drawEllipse(6, 6, 4, 4);
    }
    p.end();
    icons[std::size_t(i)] = QIcon(pm);
  }
  return icons;
}

QMessageBox::StandardButton askOkCancel(QWidget* parent, const QString& caption, const QString& text) {
  QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Ok | QMessageBox::Cancel, parent);
  box.button(QMessageBox::Ok)->setText(QStringLiteral("ОК"));
  box.button(QMessageBox::Cancel)->setText(QStringLiteral("Отмена"));
  return QMessageBox::StandardButton(box.exec());
}

}  // namespace

TMainForm* mainForm() { return g_mainForm; }

QString mainCaptionNoProfile() { return u(app::captionNoProfile(platform::VersionText())); }

// Builds the widgets and the five timers, then the menus and the tool bar, and then ties the
// window to the journal, the wake of the events step and the session. Only tEvents and TimerPoll
// are started here; TimerState, timerRedraw and tSearch are left stopped. The settings and the
// profile are not read until the first show, in FormShow.
TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent) {
  g_mainForm = this;
  setObjectName(QStringLiteral("MainForm"));
  setWindowTitle(QString::fromUtf8(app::kAppTitle));
  setMinimumSize(410, 250);
  m_stateIcons = makeStateIcons();

  auto* central = new QWidget(this);
  auto* lay = new QVBoxLayout(central);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);
  pStat = new QLabel(QStringLiteral("ПОДКЛЮЧЕНИЕ ОТСУТСТВУЕТ"), central);
  pStat->setObjectName(QStringLiteral("pStat"));
  pStat->setAlignment(Qt::AlignCenter);
  pStat->setMinimumHeight(28);
  pStat->setAutoFillBackground(true);
  QFont bold = pStat->font();
  bold.setBold(true);
  pStat->setFont(bold);
  statusComm = new QLabel(central);
  statusComm->setObjectName(QStringLiteral("statusComm"));
  // A line longer than the window is wide (the next device's name) goes on in a second line rather than being cut.
  statusComm->setWordWrap(true);
  statusComm->hide();
  tvMain = new QTreeWidget(central);
  tvMain->setObjectName(QStringLiteral("tvMain"));
  tvMain->setHeaderHidden(true);
  tvMain->setColumnCount(1);
  tvMain->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tvMain->setContextMenuPolicy(Qt::CustomContextMenu);
  lay->addWidget(pStat);
  lay->addWidget(statusComm);
  lay->addWidget(tvMain, 1);
  setCentralWidget(central);

  Status = new QStatusBar(this);
  Status->setObjectName(QStringLiteral("Status"));
  m_panel0 = new QLabel(Status);
  m_panel0->setObjectName(QStringLiteral("StatusPanel0"));
  m_panel1 = new QLabel(Status);
  m_panel1->setObjectName(QStringLiteral("StatusPanel1"));
  m_panel1->setMinimumWidth(kStatusPanel1Width - 10);
  Status->addWidget(m_panel0, 1);
  Status->addPermanentWidget(m_panel1);
  setStatusBar(Status);

  auto makeTimer = [this](const char* name, int ms) {
    auto* t = new QTimer(this);
    t->setObjectName(QString::fromLatin1(name));
    t->setInterval(ms);
    return t;
  };
  TimerState = makeTimer("TimerState", 200);
  TimerPoll = makeTimer("TimerPoll", 100);
  timerRedraw = makeTimer("timerRedraw", 1000);
  tSearch = makeTimer("tSearch", 1000);
  tEvents = makeTimer("tEvents", 10);

  buildMenus();
  buildToolBar();

  connect(TimerState, &QTimer::timeout, this, [this] { app::onTimerStateTick(timerRedraw->isActive()); });
  connect(TimerPoll, &QTimer::timeout, this, [this] { app::onTimerPollTick(TimerState->isActive()); });
  connect(timerRedraw, &QTimer::timeout, this, &TMainForm::timerRedrawTimer);
  connect(tSearch, &QTimer::timeout, this, &TMainForm::tSearchTimer);
  connect(tEvents, &QTimer::timeout, this, &TMainForm::tEventsTimer);
  connect(tvMain, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
    if (!item) return;
    const auto res = app::openDeviceFromTree(app::deviceTables(), item->data(0, kNodeIdRole).toLongLong());
    if (res.outcome == app::OpenOutcome::NotFound)
      m_dialogs.error(QString::fromUtf8(app::kAppTitle), QStringLiteral("Внутренняя ошибка"));
    else if (res.outcome == app::OpenOutcome::NotBuiltYet && !res.message.empty())
      m_dialogs.information(QString::fromUtf8(app::kAppTitle), u(res.message));
  });

  connect(tvMain, &QTreeWidget::itemPressed, this, [this](QTreeWidgetItem* item, int) { tvMainMouseDown(item); });
  connect(tvMain, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    // pos is in the coordinates of the tree's viewport. tvMainMouseDown must run before the popup:
    // it selects the line, sets which entries are visible and stores the device index for mniAck,
    // and its false result keeps the menu away from lines without a device.
    QTreeWidgetItem* item = tvMain->itemAt(pos);
    if (item && tvMainMouseDown(item)) TreePopup->popup(tvMain->viewport()->mapToGlobal(pos));
  });

  tEvents->start();
  TimerPoll->start();

  // NotifyEventArrived: called by the journal push on any thread, possibly under the poll-table lock, so it
  // only queues the event; the window thread takes it at its next tEvents tick (10 ms).
  {
    std::lock_guard<std::mutex> g(arrivedEvents().lock);
    arrivedEvents().items.clear();
  }
  app::eventJournal().hooks.eventArrived = [](std::int32_t deviceIndex, std::uint8_t state) {
    {
      std::lock_guard<std::mutex> g(arrivedEvents().lock);
      arrivedEvents().items.emplace_back(deviceIndex, state);
    }
    // Called after the lock is released. The event is in the list before the wake, so the step
    // that follows finds it; the other way round the step could look, find nothing and rest again.
    app::WakeEventsStep();
  };
  {
    QPointer<TMainForm> form(this);
    app::SetEventsStepWake([form] {
      TMainForm* f = form.data();
      if (!f) return;
      // On the window's own thread the timer can be started directly; a QTimer may not be started
      // from another thread, so other callers go through the queue.
      if (QThread::currentThread() == f->thread()) {
        f->resumeEvents();
        return;
      }
      // Only the first of a burst of wakes posts a call; the rest see true and leave.
      if (f->m_eventsWakePosted.exchange(true)) return;
      platform::postToMainThread([form] {
        if (!form) return;
        // Cleared before resumeEvents and not after it, so a wake that comes in between posts a
        // new call instead of being lost.
        form->m_eventsWakePosted.store(false);
        form->resumeEvents();
      });
    });
  }
  // CloseSession freed the tables: the tree's items name devices that are gone, and so do the events not yet
  // taken. CloseSession runs on the window thread (profile change, close), so the tree is cleared directly
  // there, queued otherwise.
  QPointer<TMainForm> self(this);
  app::sessionModule().hooks().tablesFreed = [self] {
    {
      // Dropped here at once, whatever the thread: their indexes belong to the freed tables and in
      // the next profile would name other devices.
      std::lock_guard<std::mutex> g(arrivedEvents().lock);
      arrivedEvents().items.clear();
    }
    if (!self) return;
    if (QThread::currentThread() == self->thread())
      self->clearTree();
    else
      platform::postToMainThread([self] { if (self) self->clearTree(); });
  };

  m_dialogs.confirm = [this](const QString& caption, const QString& text) {
    return askOkCancel(this, caption, text) == QMessageBox::Ok;
  };
  m_dialogs.information = [this](const QString& caption, const QString& text) {
    QMessageBox::information(this, caption, text);
  };
  m_dialogs.error = [this](const QString& caption, const QString& text) { QMessageBox::critical(this, caption, text); };
  m_dialogs.askProfileName = [](const QString& root) -> std::optional<QString> {
    TwndProfName* dlg = wndProfName();
    dlg->setProfilesRoot(root);
    if (dlg->exec() != QDialog::Accepted) return std::nullopt;
    return dlg->profileName();
  };
  m_dialogs.chooseProfileFile = [this](const QString& root) {
    QFileDialog dlg(this, QStringLiteral("Открыть профиль"), root, QStringLiteral("Файл профиля (*.dtr)"));
    dlg.setDefaultSuffix(QStringLiteral("dtr"));
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return QString();
    return dlg.selectedFiles().front();
  };
  m_dialogs.askYesNo = [this](const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No, this);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("Да"));
    box.button(QMessageBox::No)->setText(QStringLiteral("Нет"));
    return box.exec() == QMessageBox::Yes;
  };
  m_dialogs.showAbout = [] { wndAbout()->exec(); };
  updateWidgets();
}

TMainForm::~TMainForm() {
  // The check protects a newer window: if another TMainForm has taken over g_mainForm, the hooks
  // are that window's own and must stay. The event hook goes first and the list is emptied after
  // it, so that events meant for this window do not wait for a later one.
  if (g_mainForm == this) {
    g_mainForm = nullptr;
    app::eventJournal().hooks.eventArrived = nullptr;
    app::SetEventsStepWake({});
    {
      std::lock_guard<std::mutex> g(arrivedEvents().lock);
      arrivedEvents().items.clear();
    }
    app::sessionModule().hooks().tablesFreed = nullptr;
  }
}

// One pass of the events step, every 10 ms while there is work. The steps run in a fixed order:
// ticks missed while resting, events from other threads, the alarm detail, one journal record, the
// tray picture. At the end the timer stops itself if nothing is left, and resumeEvents starts it
// again.
void TMainForm::tEventsTimer() {
  // The steps of a rest move the alarm-detail cursor on first (here, not in the wake: a wake may come from
  // under the poll-table lock, on this thread too).
  if (const std::uint64_t rested = std::exchange(m_eventsStepsRested, 0)) app::AlarmDetailSkipTicks(rested);
  ArrivedEventsStep();
  // Then the alarm-detail step (it takes the poll-table lock itself), then one journal record.
  app::AlarmDetailEventsStep();
  auto* log = qobject_cast<app::TwndEventLog*>(eventLogWindow());
  if (log) app::EventJournalTimerStep(*log);
  const auto& s = app::settings();
  app::trayIconStep().step(s.blinkEnabled, s.blinkRetry, OverallState, tEvents->interval());

  // Rest when nothing is left. Whatever arrives after these looks wakes the step again: an event or journal
  // record through the journal's push, a due alarm detail from status handling, the tray's inputs from the
  // window thread.
  bool arrived;
  {
    std::lock_guard<std::mutex> g(arrivedEvents().lock);
    arrived = !arrivedEvents().items.empty();
  }
  if (arrived || app::EventJournalPending() || !app::AlarmDetailIdle()) return;
  tEvents->stop();
  // Starts the clock from which resumeEvents works out how many ticks the rest has skipped.
  m_eventsRestingSince.start();
}

// Ends a rest and turns its length into ticks for AlarmDetailSkipTicks: 2000 ms at an interval of
// 10 ms count as 200, and 47 ms as 4, the remainder being dropped. The count is only stored here;
// the next tick uses it before it can rest again, so plain assignment loses nothing.
void TMainForm::resumeEvents() {
  if (!tEvents || tEvents->isActive()) return;
  if (m_eventsRestingSince.isValid()) {
    const qint64 ms = m_eventsRestingSince.elapsed();
    m_eventsRestingSince.invalidate();
    if (ms > 0) m_eventsStepsRested = std::uint64_t(ms) / std::uint64_t(std::max(1, tEvents->interval()));
  }
  tEvents->start();
}

void TMainForm::ArrivedEventsStep() {
  std::vector<std::pair<std::int32_t, std::uint8_t>> arrived;
  {
    std::lock_guard<std::mutex> g(arrivedEvents().lock);
    // The whole list is taken in one swap and handled with the lock free, so other threads can add
    // events meanwhile; those wait for the next tick.
    arrived.swap(arrivedEvents().items);
  }
  for (const auto& [deviceIndex, state] : arrived) NotifyEventArrived(deviceIndex, state);
}

void TMainForm::NotifyEventArrived(std::int32_t deviceIndex, std::uint8_t state) {
  // The device's sound slot for the state becomes pending for the alarm sound thread; the mute button can
  // silence it.
  if (app::MarkSoundPending(app::deviceTables(), deviceIndex, state) && btnMute) btnMute->setEnabled(true);
  LastEventState = state;
  // The counter that tSearchTimer hands to AlarmSoundTick starts over with each event.
  // updateTreeIcons also comes here, with device index 0, when a change of the overall state is to
  // be notified.
  SoundRepeatTicks = 0;
}

void TMainForm::tSearchTimer() {
  commDialupStep();
  if (const auto left = app::SearchCountdownStep()) {
    // While the device search counts down, its seconds take the place of the poll cycle in the
    // panel: 7 shows as 0:07.
    setStatusPanel(0, QString::asprintf("Производится поиск устройств...0:%02u", unsigned(*left)));
  } else {
    const std::uint32_t cycle = app::pollEngine().LastRoundTime;
    // Below 5000 ms the exact figure is shown, from there on whole seconds without rounding: 7900
    // gives 7.
    if (cycle < 5000)
      setStatusPanel(0, QStringLiteral(" Цикл опроса: %1 ms").arg(cycle));
    else
      setStatusPanel(0, QStringLiteral(" Цикл опроса: %1 сек.").arg(cycle / 1000));
  }
  journalLinkStates();
  // The folder of the active profile, where the caption's hover showed it.
  m_panel0->setToolTip(u(app::profile().profileFolder()));
  app::AlarmSoundTick(SoundRepeatTicks, app::settings().soundRetry, !app::deviceTables().SoundTable.empty(), [] {
    return app::alarmSoundThread().start(app::deviceTables(), app::alarmSoundOptionsFromSettings(),
                                         platform::soundPlayer());
  });
}

// Shows the state of the first COM link that has a dial-up block and, when m_commHold reports its
// hold time over, asks whether to keep the line. What the text needs is copied into view under the
// connection lock; each return after a successful TryLockConnections has to unlock first.
void TMainForm::commDialupStep() {
  if (!net::IsNetStarted()) {
    statusComm->hide();
    return;
  }
  if (!net::TryLockConnections()) return;  // busy: this tick is skipped
  const net::ConnectionRecord* com = nullptr;
  const net::ConnectionRecord* a = net::GetConnectionArray();
  for (int i = 0; a && i < net::GetConnectionCount() && !com; ++i)
    if (a[i].kind == net::kLinkCom && net::CommHasBlock(a[i].linkName)) com = &a[i];
  if (!com) {
    net::UnlockConnections();
    statusComm->hide();
    return;
  }
  const auto block = net::CommGetBlock(com->linkName);
  CommStatusView view;
  view.state = com->state;
  view.hostCount = net::CommHostCount();
  view.next = net::CommGetHost(net::CommSelectedHost());
  const std::uint64_t now = net::commClock().nowMs();
  const std::uint64_t interval = std::uint64_t(block ? block->pollMinutes : 5) * 60000;
  // Signed arithmetic, because the time to dial may have passed: with an interval of 300000 ms and
  // a start 120000 ms ago 180 s remain, and with a start 310000 ms ago the result is -10. Without
  // a cycle start the field keeps its default.
  if (const auto start = net::CommCycleStartMs())
    view.secondsToDial = (std::int64_t(*start + interval) - std::int64_t(now)) / 1000;
  net::UnlockConnections();
  statusComm->setText(u(commStatusText(view)));
  statusComm->show();
  if (view.hostCount == 0) return;
  if (!m_commHold.tick(view.state, now, block ? block->holdMinutes : 10) || !askDialupHold) return;
  // Stopped so that a tick cannot ask the same question again while it is open.
  tSearch->stop();
  const int answer = askDialupHold(50);
  // 7 asks for the hang-up. Every other answer starts a new hold from the clock as it stands then,
  // not from `now`, which was read before the question.
  if (answer == 7)
    net::commEvents().hangUpRequest = true;
  else
    m_commHold.restart(net::commClock().nowMs());
  tSearch->start();
}

// Compares each connection with the state remembered at the last tick and journals the changes.
// Connections are matched by their position in the table, so one that is gone without a
// replacement leaves no entry. If the network is stopped and the lock cannot be had, the list is
// empty and the memory is cleared.
void TMainForm::journalLinkStates() {
  struct Seen {
    std::string text;  // Windows-1251
    std::uint8_t kind;
    std::uint8_t state;
  };
  std::vector<Seen> now;
  if (net::TryLockConnections()) {
    const std::uint8_t n = net::GetConnectionCount();
    const net::ConnectionRecord* a = net::GetConnectionArray();
    for (int i = 0; a && i < n; ++i) now.push_back({a[i].text, a[i].kind, a[i].state});
    net::UnlockConnections();
  } else if (net::IsNetStarted()) {
    return;  // the table is busy: compare at the next tick
  }
  // Journalled with the lock released.
  for (std::size_t i = 0; i < now.size(); ++i) {
    // A position not seen before counts as closed: a new connection that is not a COM link and is
    // already in state 2 is journalled as established, while one that is still closed is passed
    // over.
    const std::uint8_t before = i < m_linkStates.size() ? m_linkStates[i] : static_cast<std::uint8_t>(net::kStateClosed);
    const std::uint8_t state = now[i].state;
    if (state == before) continue;
    const std::string name = common::cp1251ToUtf8(now[i].text);
    std::string text;
    switch (state) {
      case 0: text = "Соединение завершено (" + name + ")"; break;
      case 1: text = "Устанавливается соединение (" + name + ")"; break;
      case 2:
        // The || binds tighter than the ?:, so the first text goes to links of another kind and to
        // a COM link that came from state 1. A COM link that comes to 2 from any other state, such
        // as 7, reports the channel as disconnected.
        text = now[i].kind != net::kLinkCom || before == 1 ? "Соединение установлено (" + name + ")"
                                                            : std::string("Коммутируемый канал отключен");
        break;
      case 3: text = "Завершение соединения (" + name + ")"; break;
      case 6: text = "Создание коммутируемого канала: прием аварий"; break;
      case 7: text = "Установлено соединение через коммутируемый канал"; break;
      case 8: text = "Установлено соединение через коммутируемый канал: приём аварий"; break;
      case 10: text = "Отключение коммутируемого канала"; break;
      case 4: text = commDialJournalText(net::CommGetHost(net::CommSelectedHost())); break;
      default: break;  // 5, 9: none
    }
    if (!text.empty()) app::EventJournalPush(nullptr, text);
  }
  m_linkStates.clear();
  for (const auto& e : now) m_linkStates.push_back(e.state);
}

// Builds the menu bar and the tree's popup. The object names are more than labels: updateWidgets,
// popupEntry and the code that shows or hides entries find the actions by them, so a name changed
// here must be changed there too.
void TMainForm::buildMenus() {
  QMenuBar* bar = menuBar();
  auto act = [this](QMenu* m, const char* name, const QString& text) {
    QAction* a = m->addAction(text);
    a->setObjectName(QString::fromLatin1(name));
    return a;
  };
  QMenu* file = bar->addMenu(QStringLiteral("Файл"));
  connect(act(file, "mNewProfile", QStringLiteral("Создать новый профиль")), &QAction::triggered, this, &TMainForm::NewProfileClick);
  connect(act(file, "mOpenProfile", QStringLiteral("Открыть профиль")), &QAction::triggered, this, &TMainForm::OpenProfileClick);
  file->addSeparator();
  QAction* login = act(file, "mLogin", QStringLiteral("Сменить пользователя"));
  file->addSeparator();
  connect(act(file, "mExit", QStringLiteral("Вы&ход")), &QAction::triggered, this, &TMainForm::mExitClick);

  QMenu* view = bar->addMenu(QStringLiteral("Вид"));
  connect(act(view, "mExpandAll", QStringLiteral("Развернуть все")), &QAction::triggered, this, &TMainForm::mExpandAllClick);
  connect(act(view, "mCollapseAll", QStringLiteral("Свернуть все")), &QAction::triggered, this, &TMainForm::mCollapseAllClick);

  QMenu* tune = bar->addMenu(QStringLiteral("Настройка"));
  mniNewScan = act(tune, "mniNewScan", QStringLiteral("Настройка сети оборудования"));
  connect(mniNewScan, &QAction::triggered, this, &TMainForm::mniNewScanClick);
  connect(act(tune, "TuneDs", QStringLiteral("Диспетчерская связь")), &QAction::triggered, this, &TMainForm::TuneDsClick);
  tune->addSeparator();
  connect(act(tune, "mTuneCon", QStringLiteral("Настройка...")), &QAction::triggered, this, &TMainForm::mTuneConClick);

  QMenu* journal = bar->addMenu(QStringLiteral("&Журнал"));
  mniAllEventsAck = act(journal, "mniAllEventsAck", QStringLiteral("Квитировать все события"));
  connect(mniAllEventsAck, &QAction::triggered, this, &TMainForm::mniAllEventsAckClick);
  QAction* ackSep = journal->addSeparator();
  // Named so that FormShow can hide the separator together with the entry above it.
  ackSep->setObjectName(QStringLiteral("mniAllEventsAckSep"));
  mEventLog = act(journal, "mEventLog", QStringLiteral("Журнал событий"));
  mEventLog->setCheckable(true);
  connect(mEventLog, &QAction::triggered, this, &TMainForm::mEventLogClick);
  journal->addSeparator();
  connect(act(journal, "N5", QStringLiteral("Просмотр журнала")), &QAction::triggered, this, &TMainForm::N5Click);

  QMenu* stat = bar->addMenu(QStringLiteral("Статистика"));
  QMenu* net = stat->addMenu(QStringLiteral("Работа сети"));
  mniShowStatistic = act(net, "mniShowStatistic", QStringLiteral("Показывать статистику"));
  mniShowStatistic->setCheckable(true);
  connect(mniShowStatistic, &QAction::triggered, this, &TMainForm::mniShowStatisticClick);
  connect(act(net, "mniResetStatistic", QStringLiteral("Сброс всех счетчиков статистики")), &QAction::triggered, this,
          &TMainForm::mniResetStatisticClick);
  net->addSeparator();
  connect(act(net, "N8", QStringLiteral("Активные узлы локальной сети")), &QAction::triggered, this, &TMainForm::N8Click);
  connect(act(net, "N9", QStringLiteral("Активные удаленные хосты")), &QAction::triggered, this, &TMainForm::N9Click);
  net->addSeparator();
  connect(act(net, "ARP1", QStringLiteral("ARP - таблица")), &QAction::triggered, this, &TMainForm::ARP1Click);
  net->addSeparator();
  connect(act(net, "N11", QStringLiteral("Тестирование узла сети")), &QAction::triggered, this, &TMainForm::N11Click);
  // Entries whose window a module fills in later are enabled as their hooks are found filled.
  for (QMenu* m : {tune, net}) connect(m, &QMenu::aboutToShow, this, &TMainForm::updateWidgets);

  QAction* about = bar->addAction(QStringLiteral("О &программе..."));
  about->setObjectName(QStringLiteral("mAbout"));
  connect(about, &QAction::triggered, this, &TMainForm::mAboutClick);

  TreePopup = new QMenu(this);
  TreePopup->setObjectName(QStringLiteral("TreePopup"));
  // Entries in order; a separator carries the name its visibility rule uses.
  const char* popupNames[][2] = {
      {"btnSendHello", "Послать приветствие"}, {"sepConfig", nullptr}, {"mShowConfig", "Конфигурирование"},
      {"mShowTest", "Тестирование"}, {"mniAlrMask", "Блокировка аварий"}, {"sepAck", nullptr},
      {"mniAck", "Квитировать события"}, {"mniAllEventsAck2", "Квитировать все события"}, {"sepStatistic", nullptr},
      {"btnResetStatistic", "Сброс счетчиков статистики"}, {"sepPing", nullptr}, {"btnPingDevice", "Ping устройства"},
      {"sepDs", nullptr}, {"mniDS_Routing", "Настройка ДС"}, {"mniDS_Control", "Управление ДС"}, {"sepFw", nullptr},
      {"mniFw_Upg", "Обновить ПО"}, {"shell1", "Команда shell"}, {"mniFs", "Файловая система"}};
  for (const auto& e : popupNames) {
    if (!e[1]) {
      TreePopup->addSeparator()->setObjectName(QString::fromLatin1(e[0]));
      continue;
    }
    act(TreePopup, e[0], QString::fromUtf8(e[1]));
  }
  const std::pair<const char*, void (TMainForm::*)()> popupHandlers[] = {
      {"btnSendHello", &TMainForm::btnSendHelloClick},   {"mShowConfig", &TMainForm::mShowConfigClick},
      {"mShowTest", &TMainForm::mShowTestClick},         {"mniAlrMask", &TMainForm::mniAlrMaskClick},
      {"mniAck", &TMainForm::mniAckClick},               {"mniAllEventsAck2", &TMainForm::mniAllEventsAckClick},
      {"btnResetStatistic", &TMainForm::btnResetStatisticClick}, {"btnPingDevice", &TMainForm::btnPingDeviceClick},
      {"mniDS_Routing", &TMainForm::mniDS_RoutingClick}, {"mniDS_Control", &TMainForm::mniDS_ControlClick},
      {"mniFw_Upg", &TMainForm::mniFw_UpgClick},         {"shell1", &TMainForm::shell1Click},
      {"mniFs", &TMainForm::mniFsClick}};
  // Has to come after the loop that creates the entries, since popupEntry finds them by name; a
  // name that is not in popupNames would give a null action and connect nothing.
  for (const auto& [name, handler] : popupHandlers) connect(popupEntry(name), &QAction::triggered, this, handler);
  // The statistics entries start hidden, as "Показывать статистику" starts unchecked.
  for (const char* name : {"sepStatistic", "btnResetStatistic", "sepPing", "btnPingDevice"}) popupEntry(name)->setVisible(false);
  btnLogin = login;
  connect(btnLogin, &QAction::triggered, this, &TMainForm::btnLoginClick);
}

// All buttons but btnDSControl and btnMute call the handler of a menu entry, so both ways of
// starting a command behave alike.
void TMainForm::buildToolBar() {
  ToolBar1 = addToolBar(QStringLiteral("ToolBar1"));
  ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
  ToolBar1->setMovable(false);
  // Picture buttons with their hints, as a tool bar of this size shows them: nine buttons of text would need
  // three times the main window's width.
  static const std::pair<const char*, QStyle::StandardPixmap> kPictures[] = {
      {"btnNewProfile", QStyle::SP_FileIcon},           {"btnOpenProfile", QStyle::SP_DialogOpenButton},
      {"btnExpandAll", QStyle::SP_ArrowDown},           {"btnCollapseAll", QStyle::SP_ArrowUp},
      {"btnTuneCon", QStyle::SP_FileDialogDetailedView}, {"btnNewScan", QStyle::SP_DriveNetIcon},
      {"btnLoginTool", QStyle::SP_DirHomeIcon},         {"btnDSControl", QStyle::SP_ComputerIcon},
      {"btnMute", QStyle::SP_MediaVolumeMuted}};
  auto tool = [this](const char* name, const QString& hint) {
    QAction* a = ToolBar1->addAction(hint);
    a->setObjectName(QString::fromLatin1(name));
    a->setToolTip(hint);
    // Compared as text, since two char pointers to equal names may differ. A name missing from
    // kPictures leaves the button without a picture.
    for (const auto& [n, picture] : kPictures)
      if (std::string_view(n) == name) a->setIcon(style()->standardIcon(picture));
    return a;
  };
  connect(tool("btnNewProfile", QStringLiteral("Создать новый профиль")), &QAction::triggered, this, &TMainForm::NewProfileClick);
  connect(tool("btnOpenProfile", QStringLiteral("Открыть профиль")), &QAction::triggered, this, &TMainForm::OpenProfileClick);
  connect(tool("btnExpandAll", QStringLiteral("Развернуть все")), &QAction::triggered, this, &TMainForm::mExpandAllClick);
  connect(tool("btnCollapseAll", QStringLiteral("Свернуть все")), &QAction::triggered, this, &TMainForm::mCollapseAllClick);
  connect(tool("btnTuneCon", QStringLiteral("Настройка")), &QAction::triggered, this, &TMainForm::mTuneConClick);
  connect(tool("btnNewScan", QStringLiteral("Конфигурация оборудования")), &QAction::triggered, this, &TMainForm::mniNewScanClick);
  QAction* login = tool("btnLoginTool", QStringLiteral("Сменить пользователя"));
  login->setVisible(false);
  connect(login, &QAction::triggered, this, &TMainForm::btnLoginClick);
  connect(tool("btnDSControl", QStringLiteral("Управление диспетчерской связью")), &QAction::triggered, this,
          &TMainForm::btnDSControlClick);
  btnMute = tool("btnMute", QStringLiteral("Временное отключение звукового сигнала"));
  connect(btnMute, &QAction::triggered, this, &TMainForm::btnMuteClick);
}

QAction* TMainForm::popupEntry(const char* name) const {
  return TreePopup->findChild<QAction*>(QString::fromLatin1(name));
}

void TMainForm::setStatusPanel(int panel, const QString& text) { (panel == 0 ? m_panel0 : m_panel1)->setText(text); }
QString TMainForm::statusPanel(int panel) const { return (panel == 0 ? m_panel0 : m_panel1)->text(); }

QWidget* TMainForm::eventLogWindow() const { return app::startupWindows().window("TwndEventLog"); }

// Places both windows for a first start from the needed sizes alone, without touching a widget.
// The rectangles are client areas, with the title bar above them. On a screen of 1920 x 1040 at
// 0,0 with a title bar of 30, needs of 410 x 300 and 800 x 300 put the main window at 100,100 and
// the log right beside it at 510,100.
FirstStartPlaces firstStartPlaces(const QSize& mainNeed, const QSize& logNeed, int titleBar, const QRect& screen) {
  const Settings d;
  const int usableHeight = std::max(1, screen.height() - titleBar);
  QRect main(0, 0, std::min(mainNeed.width(), screen.width()), std::min(mainNeed.height(), usableHeight));
  // QRect::right() is left + width - 1, so the + 1 gives the true edge. The inner min pulls the
  // window in from the right and bottom edges, and the outer max, applied last, keeps its left
  // edge and title bar on the screen even if the window fills it.
  main.moveTopLeft({std::max(screen.left(), std::min(screen.left() + d.mainForm.left, screen.right() + 1 - main.width())),
                    std::max(screen.top() + titleBar,
                             std::min(screen.top() + d.mainForm.top, screen.bottom() + 1 - main.height()))});
  return {main, firstStartLogPlace(main, logNeed, titleBar, screen)};
}

QRect firstStartLogPlace(const QRect& main, const QSize& logNeed, int titleBar, const QRect& screen) {
  const int usableHeight = std::max(1, screen.height() - titleBar);
  QRect log(0, 0, std::min(logNeed.width(), screen.width()), std::min(logNeed.height(), usableHeight));
  // Beside the main window if the whole width fits. With a main window of 410 x 300 at 100,100, a
  // title bar of 30 and a log of 800 x 300, the right edge of 1310 is too far for a screen of 1024
  // x 768, and the log goes below, to 100,430.
  if (main.right() + 1 + log.width() <= screen.right() + 1) {
    log.moveTopLeft({main.right() + 1, main.top()});
  } else {
    // Below the main window, as tall as the room there allows (at least half its own height).
    const int top = main.bottom() + 1 + titleBar;
    // If that screen were only 500 high, 70 would be left below the main window, less than half of
    // the log's 300: the height becomes 150, and the next statement moves the top up to 350, over
    // the main window.
    log.setHeight(std::min(log.height(), std::max(log.height() / 2, screen.bottom() + 1 - top)));
    log.moveTopLeft({std::max(screen.left(), std::min(main.left(), screen.right() + 1 - log.width())),
                     std::max(screen.top() + titleBar, std::min(top, screen.bottom() + 1 - log.height()))});
  }
  return log;
}

// Gives each window its saved rectangle, or a computed one if the file holds none. The two are
// decided apart, since the file may hold one placement and lack the other. Column widths go first
// because the log's needed width is measured from them.
void TMainForm::applyPlacement() {
  const auto& s = app::settings();
  QWidget* log = eventLogWindow();
  // The journal grid's column widths (section EventLog_CW), before the first start measures the columns.
  if (auto* ev = qobject_cast<app::TwndEventLog*>(log); ev && ev->grid())
    for (int i = 0; i < int(s.eventLogColumns.size()); ++i)
      if (s.eventLogColumns[std::size_t(i)] > 0) ev->grid()->setColumnWidth(i, s.eventLogColumns[std::size_t(i)]);
  // Kept where they are wide enough; the date, time and place no narrower than their texts in the font in use.
  if (auto* ev = qobject_cast<app::TwndEventLog*>(log)) ev->keepColumnsReadable();
  const QScreen* scr = screen() ? screen() : QGuiApplication::primaryScreen();
  if ((!s.mainFormSaved || (log && !s.eventLogSaved)) && scr) {
    // The first start: both windows as large as their menus, tool bar and columns need.
    const QSize menu = menuBar()->sizeHint(), tools = ToolBar1->sizeHint();
    const QSize mainNeed(std::max({s.mainForm.width, minimumWidth(), menu.width(), tools.width()}),
                         std::max(s.mainForm.height, minimumHeight()));
    QSize logNeed(s.eventLog.width, s.eventLog.height);
    if (auto* ev = qobject_cast<app::TwndEventLog*>(log); ev && ev->grid()) {
      const QHeaderView* header = ev->grid()->horizontalHeader();
      // The columns, both frame edges and a vertical scroll bar: with this width the columns need
      // no horizontal scrolling.
      logNeed.setWidth(std::max(logNeed.width(), header->length() + 2 * ev->grid()->frameWidth() +
                                                     ev->grid()->style()->pixelMetric(QStyle::PM_ScrollBarExtent)));
    }
    const int titleBar = app::titleBarHeight(*this);
    const FirstStartPlaces at = firstStartPlaces(mainNeed, logNeed, titleBar, scr->availableGeometry());
    if (!s.mainFormSaved) setGeometry(at.main);
    if (log && !s.eventLogSaved) {
      // With a saved main window the log is placed next to where that window will really be, not
      // next to the default place in `at`.
      const QRect main = s.mainFormSaved ? QRect(s.mainForm.left, s.mainForm.top, s.mainForm.width, s.mainForm.height)
                                         : at.main;
      log->setGeometry(s.mainFormSaved ? firstStartLogPlace(main, logNeed, titleBar, scr->availableGeometry()) : at.log);
    }
  }
  // A stored size below the minimum is raised to it: a width of 250 becomes 410.
  if (s.mainFormSaved)
    setGeometry(s.mainForm.left, s.mainForm.top, std::max(s.mainForm.width, minimumWidth()),
                std::max(s.mainForm.height, minimumHeight()));
  if (log && s.eventLogSaved) log->setGeometry(s.eventLog.left, s.eventLog.top, s.eventLog.width, s.eventLog.height);
}

// The counterpart of applyPlacement. geometry() leaves out the frame, as setGeometry does, so a
// window does not creep from start to start. The braces fill WindowPlacement in its order top,
// left, width, height.
void TMainForm::storePlacement() {
  auto& s = app::settings();
  const QRect g = geometry();
  s.mainForm = {g.top(), g.left(), g.width(), g.height()};
  s.activeProfilePath = app::profile().DevTreePath;
  if (QWidget* log = eventLogWindow()) {
    const QRect lg = log->geometry();
    s.eventLog = {lg.top(), lg.left(), lg.width(), lg.height()};
    // Read before FormClose hides the log; hiding it earlier would store it as closed by the user.
    s.eventLogVisible = log->isVisible();
    if (auto* ev = qobject_cast<app::TwndEventLog*>(log); ev && ev->grid())
      for (int i = 0; i < int(s.eventLogColumns.size()); ++i) s.eventLogColumns[std::size_t(i)] = ev->grid()->columnWidth(i);
  }
}

// Runs the start-up once, at the first show; later shows, such as a return from the tray, skip it.
// m_shown is set first because FormShow may open message boxes, and their event loops can deliver
// another show event.
void TMainForm::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  if (!m_shown) {
    m_shown = true;
    FormShow();
  }
}

void TMainForm::FormShow() {
  auto& p = app::profile();
  // Set before the rest, as the default Profiles folder below is built from it.
  p.ExeFolder = platform::programFolder();
  btnLogin->setVisible(true);
  if (QAction* t = findChild<QAction*>(QStringLiteral("btnLoginTool"))) t->setVisible(true);
  if (usersStartup && !usersStartup()) {
    // Queued, so the show event ends before the window closes. Nothing below runs, so no profile
    // is loaded.
    QTimer::singleShot(0, this, &QWidget::close);
    return;
  }
  setStatusPanel(1, app::AccessLevelName(app::CurrentAccessLevel));
  m_panel0->setMinimumWidth(std::max(0, width() - kStatusPanel1Width));
  {
    ProfileLoadContext none{p, this, false, {}};
    runProfileLoadStep(kStepConnectionTable, none);
  }

  // Reads the settings, so the uses of EventLogVisible and ackEnabled below depend on this call
  // coming first.
  LoadStartupProfile();

  // With no profile loaded the dialogs start in Profiles beside the program; otherwise they start
  // two folders up from the profile's own ProfileDevCfgDir.
  if (p.ProfileDevCfgDir.empty())
    p.ProfilesRoot = common::joinPath(p.ExeFolder, "Profiles");
  else
    p.ProfilesRoot = app::folderOfPath(app::folderOfPath(p.ProfileDevCfgDir));
  common::makeDirs(p.ProfilesRoot);

  if (QWidget* log = eventLogWindow()) {
    log->setVisible(EventLogVisible != 0);
    if (auto* ev = qobject_cast<app::TwndEventLog*>(log))
      connect(ev, &app::TwndEventLog::closedByUser, this, [this] {
        // setChecked does not emit triggered, so mEventLogClick is not called back from here.
        mEventLog->setChecked(false);
        EventLogVisible = 0;
      });
  }
  mEventLog->setChecked(EventLogVisible != 0);
  const bool ack = app::settings().ackEnabled != 0;
  mniAllEventsAck->setVisible(ack);
  if (auto* sep = findChild<QAction*>(QStringLiteral("mniAllEventsAckSep"))) sep->setVisible(ack);
  if (trayInit) trayInit();
  updateWidgets();
}

void TMainForm::LoadStartupProfile() {
  app::LoadIniSettings();
  const auto& s = app::settings();
  RunMinimize = s.runMinimize ? 1 : 0;
  MinToTray = s.minToTray ? 1 : 0;
  EventLogVisible = s.eventLogVisible ? 1 : 0;
  // A QTimer with interval 0 would fire without pause; 0 or less leaves the preset 200 ms, and
  // startPollTimers then does not start the timer.
  if (s.timerState > 0) TimerState->setInterval(s.timerState);
  applyPlacement();

  auto& p = app::profile();
  p.DevTreePath = s.activeProfilePath;
  // A path to a file that no longer exists is treated like no path at all: the program starts
  // without a profile and says so.
  if (!p.DevTreePath.empty() && common::fileExists(p.DevTreePath)) {
    app::ProfileLoadContext ctx{p, this, true, {}};
    app::runProfileLoad(ctx);
    // The load steps collect their messages in ctx, and they are shown one by one after the load
    // has ended.
    for (const auto& m : ctx.messages) m_dialogs.error(windowTitle(), u(m));
    return;
  }
  p.clearPaths();
  setWindowTitle(mainCaptionNoProfile());
  m_dialogs.information(windowTitle(), QString::fromUtf8(app::kMsgNoActiveProfile));
  setStatusPanel(0, QString::fromUtf8(app::kStatusNoProfile));
}

void TMainForm::closeEvent(QCloseEvent* e) {
  // The flag is set before FormClose, which shows a wait window and may report an error; a second
  // close event in that time must not close the session again.
  if (!m_closed) {
    m_closed = true;
    FormClose();
  }
  e->accept();
}

void TMainForm::FormClose() {
  // No poll tick may run against the tables CloseSession frees.
  TimerState->stop();
  TimerPoll->stop();
  tSearch->stop();
  timerRedraw->stop();
  if (closeExtraWindows) closeExtraWindows();
  {
    PopupMessageGuard wait(this, QString::fromUtf8(app::kMsgWaitClosingSession));
    app::closeSessionForProfileChange();
  }
  storePlacement();
  std::string err;
  if (!app::SaveIniSettings(&err)) m_dialogs.error(QString::fromUtf8(app::kAppTitle), u(err));
  // The other windows live as long as the program: ending the loop is the main window's close.
  if (QWidget* log = eventLogWindow()) log->hide();
}

void TMainForm::changeEvent(QEvent* e) {
  QMainWindow::changeEvent(e);
  if (e->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
  // Minimise to the tray icon (hidden only where a notification area exists).
  if (e->type() == QEvent::WindowStateChange && isMinimized()) platform::TrayHandleMinimize();
}

// The mark is set only when the window is minimised, so activations with RunMinimize unset do not
// use up the one occasion. The minimising is queued to let the activation event finish first.
void TMainForm::FormActivate() {
  if (FirstActivationDone == 0 && RunMinimize) {
    FirstActivationDone = 1;
    QTimer::singleShot(0, this, &QWidget::showMinimized);
  }
}

void TMainForm::resizeEvent(QResizeEvent* e) {
  QMainWindow::resizeEvent(e);
  if (m_panel0) m_panel0->setMinimumWidth(std::max(0, width() - kStatusPanel1Width));
}

void TMainForm::noProfileError() { m_dialogs.error(windowTitle(), QString::fromUtf8(app::kMsgNoActiveProfile)); }

void TMainForm::resetStatePanel() {
  pStat->setText(QString());
  QPalette pal = pStat->palette();
  pal.setColor(QPalette::Window, palette().color(QPalette::Window));
  pal.setColor(QPalette::WindowText, palette().color(QPalette::WindowText));
  pStat->setPalette(pal);
}

// timerRedraw and tSearch start even if the settings stop polling, so the icons, the status line
// and the link journal stay alive.
void TMainForm::startPollTimers() {
  timerRedraw->start();
  const int interval = app::settings().timerState;
  if (interval > 0) {
    TimerState->setInterval(interval);
    TimerState->start();
  } else {
    TimerState->stop();  // a poll interval of 0 in the settings file leaves polling stopped
  }
  tSearch->start();
}

void TMainForm::stopPollTimers() {
  timerRedraw->stop();
  TimerState->stop();
  tSearch->stop();
}

// tvMain->clear() deletes the items that m_items points to, so the lists must be emptied with it.
// The three are parallel: one index names the same line in each.
void TMainForm::clearTree() {
  tvMain->clear();
  tvMain->setToolTip(QString());
  m_items.clear();
  m_depths.clear();
  m_images.clear();
}

// Builds the tree from lines in reading order, each with its depth; parents holds the open branch.
// With depths 0, 1, 1, 2 the second and third lines both hang under the first, and the fourth
// under the third, because the list is cut back to the line's depth before each item is added.
void TMainForm::setTree(const std::vector<app::DevTreeLine>& lines, const std::vector<std::uint16_t>& nodeIds) {
  clearTree();
  std::vector<QTreeWidgetItem*> parents;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int depth = std::max(0, lines[i].depth);
    if (std::size_t(depth) > parents.size()) break;  // the reader refuses such jumps; never build past one
    parents.resize(std::size_t(depth));
    auto* item = depth == 0 ? new QTreeWidgetItem(tvMain) : new QTreeWidgetItem(parents.back());
    item->setText(0, QString::fromStdString(common::cp1251ToUtf8(lines[i].text)));
    // A line without a node id gets 0, which the handlers read as no device.
    item->setData(0, kNodeIdRole, i < nodeIds.size() ? int(nodeIds[i]) : 0);
    parents.push_back(item);
    m_items.push_back(item);
    m_depths.push_back(depth);
  }
  m_images = app::initialTreeImages(m_depths);
  for (std::size_t i = 0; i < m_items.size(); ++i) {
    const int img = m_images[i];
    m_items[i]->setIcon(0, img >= 1 && img <= 12 ? m_stateIcons[std::size_t(img)] : QIcon());
  }
  tvMain->expandAll();
}

// Recomputes the images under the poll-table lock, then changes the widgets with the lock
// released. Callers must not hold it, since the mutex is not recursive. The top-level images alone
// decide the overall state shown in pStat.
void TMainForm::updateTreeIcons() {
  std::vector<int> before = m_images;
  {
    auto& tables = app::deviceTables();
    std::lock_guard<std::mutex> g(tables.PollLock);
    app::updateTreeImages(m_depths, m_images, tables, app::settings().ackEnabled != 0);
  }
  std::vector<int> top;
  for (std::size_t i = 0; i < m_items.size(); ++i) {
    if (i >= before.size() || before[i] != m_images[i]) {
      const int img = m_images[i];
      m_items[i]->setIcon(0, img >= 1 && img <= 12 ? m_stateIcons[std::size_t(img)] : QIcon());
    }
    if (m_depths[i] == 0) top.push_back(m_images[i]);
  }
  const app::OverallView view = app::overallState(top);
  if (view.kind == app::OverallView::Keep) return;
  QPalette pal = pStat->palette();
  pal.setColor(QPalette::Window, colorRef(view.color));
  pStat->setPalette(pal);
  pStat->setText(u(view.caption));
  const bool notify = app::applyOverallState(view, OverallState);
  app::WakeEventsStep();  // the tray picture follows the overall state at the next step
  if (notify) {
    // The change of the overall state goes through the same path as a device event, with index 0
    // in place of a device.
    NotifyEventArrived(0, OverallState);
    app::ShowEventBalloon(OverallState, std::string());
  }
}

void TMainForm::timerRedrawTimer() {
  // Stopped for the pass and started at its end, so the next pass comes a full interval after this
  // one however long it took.
  timerRedraw->stop();
  // No updatesEnabled off/on around the icons: the icon changes of one pass are painted together at the next
  // paint anyway, and turning updates back on repaints the whole tree every second even when nothing changed.
  if (!m_items.empty()) updateTreeIcons();
  timerRedraw->start();
}

void TMainForm::btnLoginClick() {
  ChangeUser(this);
  setStatusPanel(1, AccessLevelName(CurrentAccessLevel));
}

// Prepares a line for the mouse: selects it, builds its hint and sets the popup's entries. True
// only for a line whose device is in the tables; lines with id 0 and devices no longer known give
// false.
bool TMainForm::tvMainMouseDown(QTreeWidgetItem* item) {
  tvMain->setToolTip(QString());
  if (!item) return false;
  // A right click selects the line too, because the popup's handlers take the device from
  // currentNodeId().
  tvMain->setCurrentItem(item);
  const int nodeId = item->data(0, kNodeIdRole).toInt();
  if (nodeId < 1) return false;
  auto& tables = deviceTables();
  std::string hint;
  TreePopupVisibility vis;
  {
    // rec and poll point into the tables, so everything taken from them is worked out before the
    // lock goes.
    std::lock_guard<std::mutex> g(tables.PollLock);
    const std::uint16_t idx = tables.FindDeviceIndexById(std::uint16_t(nodeId));
    const DeviceRecord* rec = tables.device(idx);
    if (!rec) return false;
    const DevicePollNode* poll = tables.pollNode(idx);
    hint = buildDeviceHint(*rec, idx, poll, mniShowStatistic->isChecked());
    vis = treePopupVisibility(*rec, CurrentAccessLevel, poll && poll->unacknowledged, !tables.AlarmMaskTable.empty(),
                              dsDeviceSupportsDs && dsDeviceSupportsDs(*rec));
    popupEntry("mniAck")->setData(int(idx));  // its Tag: the device index
  }
  item->setToolTip(0, u(hint));
  auto show = [this](const char* name, bool on) {
    if (QAction* a = popupEntry(name)) a->setVisible(on);
  };
  show("mShowConfig", vis.configTest);
  show("mShowTest", vis.configTest);
  show("sepConfig", vis.alarmMask);
  show("mniAlrMask", vis.alarmMask);
  show("sepAck", vis.acknowledge);
  show("mniAck", vis.acknowledge);
  show("mniAllEventsAck2", vis.acknowledge);
  show("sepDs", vis.dsControl || vis.dsSettings);
  show("mniDS_Control", vis.dsControl);
  show("mniDS_Routing", vis.dsSettings);
  show("sepFw", vis.firmware);
  show("mniFw_Upg", vis.firmware);
  show("mniFs", vis.fileSystem);
  const bool stats = mniShowStatistic->isChecked();
  for (const char* name : {"sepStatistic", "btnResetStatistic", "sepPing", "btnPingDevice"}) show(name, stats);
  // Visible and enabled are separate: the lines above follow the device, the access level and the
  // statistics mark, while updateWidgets follows which hooks are filled.
  updateWidgets();
  return true;
}

// 0 when nothing is selected, the same as for a line without a device, so the handlers need one
// test, id below 1.
int TMainForm::currentNodeId() const {
  const QTreeWidgetItem* item = tvMain->currentItem();
  return item ? item->data(0, kNodeIdRole).toInt() : 0;
}

void TMainForm::mniAlrMaskClick() {
  const int nodeId = currentNodeId();
  if (nodeId < 1) return;
  if (auto* w = qobject_cast<app::TwndAlarmMask*>(app::startupWindows().window("TwndAlarmMask")))
    app::ShowAlarmMaskWindow(*w, std::uint16_t(nodeId));
}

void TMainForm::updateWidgets() {
  auto enable = [this](const char* name, bool on) {
    for (QAction* a : findChildren<QAction*>(QString::fromLatin1(name))) a->setEnabled(on);
  };
  enable("mniNewScan", bool(showNetScan));
  enable("btnNewScan", bool(showNetScan));
  enable("mTuneCon", bool(showSettingsWindow));
  enable("btnTuneCon", bool(showSettingsWindow));
  enable("TuneDs", bool(showDispatcherRouting));
  enable("btnDSControl", bool(showDsConsole));
  enable("N8", bool(showLocalHosts));
  enable("N9", bool(showRemoteHosts));
  enable("ARP1", bool(showArpTable));
  enable("N11", bool(showHostTest));
  // m_v5WindowOpen is 1 while the configuration window is open and 2 while the test window is.
  // Each blocks the entry of the other, not its own.
  enable("mShowConfig", showDeviceConfig && m_v5WindowOpen != 2);
  enable("mShowTest", showDeviceTest && m_v5WindowOpen != 1);
  enable("btnPingDevice", bool(showPingWindow));
  enable("mniDS_Routing", bool(showDsRouting));
  enable("mniDS_Control", bool(showDsControl));
  enable("mniFw_Upg", bool(showFirmwareUpgrade));
  enable("shell1", bool(showShell));
  enable("mniFs", bool(showFileSystem));
}

// Has to be called when either window closes, or the other entry stays disabled.
void TMainForm::V5WindowClosed() {
  m_v5WindowOpen = 0;
  updateWidgets();
}

// Copies the selected device out of the tables, so the request can be used after the lock is
// released.
std::optional<DeviceCommandRequest> TMainForm::selectedDeviceRequest() {
  const int nodeId = currentNodeId();
  if (nodeId < 1) return std::nullopt;
  DeviceCommandRequest req;
  {
    auto& tables = deviceTables();
    std::lock_guard<std::mutex> g(tables.PollLock);
    req.deviceIndex = tables.FindDeviceIndexById(std::uint16_t(nodeId));
    if (const DeviceRecord* rec = tables.device(req.deviceIndex)) req.device = *rec;
    else req.deviceIndex = 0;
  }
  // The error box runs an event loop in which the timers take the poll-table lock, so it may open
  // only after the block above has released it.
  if (req.deviceIndex == 0) {
    m_dialogs.error(QString::fromUtf8(kAppTitle), QStringLiteral("Внутренняя ошибка"));
    return std::nullopt;
  }
  return req;
}

// Common path of the popup commands that open a window: hook, selection, access level, device,
// caption, port, in that order, each failed test ending the command. Level 0 skips the access
// check, and a null captionPrefix leaves the caption as the request was made.
void TMainForm::runDeviceCommand(const DeviceCommandHook& hook, int level, const char* captionPrefix,
                                 std::uint16_t port) {
  if (!hook) return;  // its entry is disabled
  if (currentNodeId() < 1) return;
  if (level > 0 && !CheckAccessLevel(level)) return;
  std::optional<DeviceCommandRequest> req = selectedDeviceRequest();
  if (!req) return;
  if (captionPrefix) {
    // "<prefix>: model [name] a.b.c.d"
    const DeviceRecord& d = req->device;
    const auto& a = d.net_address;
    req->caption = QString::fromUtf8(captionPrefix) + u(common::cp1251ToUtf8(common::GetDeviceModelName(d))) +
                   QStringLiteral(" [") + u(common::cp1251ToUtf8(d.nameText())) + QStringLiteral("] ") +
                   QStringLiteral("%1.%2.%3.%4").arg(a[0]).arg(a[1]).arg(a[2]).arg(a[3]);
  }
  req->port = port;
  hook(*req);
}

void TMainForm::journalAcknowledged(const DeviceRecord& device) { EventJournalPush(&device, kAckEventsText); }

void TMainForm::mniAckClick() {
  if (currentNodeId() < 1) return;
  const int index = popupEntry("mniAck")->data().toInt();
  bool done = false;
  {
    auto& tables = deviceTables();
    std::lock_guard<std::mutex> g(tables.PollLock);
    // The Tag was set when the menu was prepared; it must still name the selected item's device.
    const DeviceRecord* rec = tables.device(index);
    // After a change of selection by keyboard the stored index may belong to another device;
    // comparing node ids gives an error instead of acknowledging the wrong one.
    if (rec && rec->node_id == currentNodeId())
      done = acknowledgeDeviceEvents(tables, index, [this](const DeviceRecord& d) { journalAcknowledged(d); });
  }
  if (!done) {
    m_dialogs.error(QString::fromUtf8(kAppTitle), QStringLiteral("Внутренняя ошибка"));
    return;
  }
  // Updates the icons now instead of at the next redraw tick. It locks the tables itself, so it
  // has to stand outside the block.
  if (!m_items.empty()) updateTreeIcons();
}

void TMainForm::mniAllEventsAckClick() {
  auto& tables = deviceTables();
  {
    std::lock_guard<std::mutex> g(tables.PollLock);
    // With no polled devices there is nothing to ask about. The lock is given up before the
    // question and taken again after it, so the timers can run while the box is open.
    if (tables.PollTable.empty()) return;
  }
  if (!m_dialogs.askYesNo(windowTitle(), QStringLiteral("Вы действительно хотите квитировать все события?"))) return;
  {
    std::lock_guard<std::mutex> g(tables.PollLock);
    acknowledgeAllEvents(tables, [this](const DeviceRecord& d) { journalAcknowledged(d); });
  }
  if (!m_items.empty()) updateTreeIcons();
}

void TMainForm::btnMuteClick() {
  btnMute->setEnabled(false);  // the next device event enables it again (NotifyEventArrived)
  EventJournalPush(nullptr, "Звуковая сигнализация временно отключена");
  auto& tables = deviceTables();
  std::lock_guard<std::mutex> g(tables.PollLock);
  // Only the marks set so far are cleared; a later event marks its sound as pending again through
  // NotifyEventArrived.
  clearSoundPending(tables);
}

void TMainForm::btnSendHelloClick() {
  if (currentNodeId() < 1) return;
  const std::optional<DeviceCommandRequest> req = selectedDeviceRequest();
  if (!req) return;
  static constexpr std::uint8_t kHello[1] = {0x00};
  for (int i = 0; i < 3; ++i) net::SendToNode(req->device.net_address, kHelloServicePort, kHello);
}

void TMainForm::mniShowStatisticClick() {
  // The entry is checkable: the click has toggled the mark already.
  const bool on = mniShowStatistic->isChecked();
  for (const char* name : {"sepStatistic", "btnResetStatistic", "sepPing", "btnPingDevice"}) popupEntry(name)->setVisible(on);
}

void TMainForm::mniResetStatisticClick() {
  if (!m_dialogs.askYesNo(windowTitle(), QStringLiteral("Сбросить все счетчики статистики работы сети ?"))) return;
  auto& tables = deviceTables();
  std::lock_guard<std::mutex> g(tables.PollLock);
  resetAllPollStatistics(tables);
}

void TMainForm::btnResetStatisticClick() {
  const int nodeId = currentNodeId();
  if (nodeId < 1) return;
  auto& tables = deviceTables();
  std::lock_guard<std::mutex> g(tables.PollLock);
  if (DevicePollNode* n = tables.pollNode(tables.FindDeviceIndexById(std::uint16_t(nodeId)))) resetPollStatistics(*n);
}

void TMainForm::btnPingDeviceClick() {
  if (!showPingWindow || currentNodeId() < 1) return;
  std::optional<DeviceCommandRequest> req = selectedDeviceRequest();
  if (!req) return;
  {
    auto& tables = deviceTables();
    std::lock_guard<std::mutex> g(tables.PollLock);
    if (DevicePollNode* n = tables.pollNode(req->deviceIndex)) resetPollStatistics(*n);
  }
  showPingWindow(*req);
}

void TMainForm::N8Click() {
  if (showLocalHosts) showLocalHosts();
}
void TMainForm::N9Click() {
  if (showRemoteHosts) showRemoteHosts();
}
void TMainForm::ARP1Click() {
  if (showArpTable) showArpTable();
}
void TMainForm::N11Click() {
  if (showHostTest) showHostTest();
}
void TMainForm::btnDSControlClick() {
  if (showDsConsole) showDsConsole();
}

void TMainForm::mShowConfigClick() {
  if (!showDeviceConfig || currentNodeId() < 1 || !CheckAccessLevel(kAccessOperator)) return;
  std::optional<DeviceCommandRequest> req = selectedDeviceRequest();
  if (!req) return;
  // Set before the window is shown: if showDeviceConfig returns only after the window has closed,
  // V5WindowClosed has already put 0 here, and setting 1 afterwards would leave the test entry
  // disabled.
  m_v5WindowOpen = 1;
  updateWidgets();
  showDeviceConfig(*req);
}

void TMainForm::mShowTestClick() {
  if (!showDeviceTest || currentNodeId() < 1) return;
  std::optional<DeviceCommandRequest> req = selectedDeviceRequest();
  if (!req) return;
  openDeviceTest(*req);
}

// Takes a ready request, so code other than the menu can open the test window by the same path;
// the hook is checked again for such callers.
void TMainForm::openDeviceTest(const DeviceCommandRequest& req) {
  if (!showDeviceTest) return;
  m_v5WindowOpen = 2;
  updateWidgets();
  showDeviceTest(req);
}

void TMainForm::mniDS_RoutingClick() { runDeviceCommand(showDsRouting, kAccessOperator, nullptr, 0); }
void TMainForm::mniDS_ControlClick() { runDeviceCommand(showDsControl, kAccessOperator, nullptr, 0); }

void TMainForm::mniFw_UpgClick() {
  const int nodeId = currentNodeId();
  std::uint16_t type = 0;
  {
    auto& tables = deviceTables();
    std::lock_guard<std::mutex> g(tables.PollLock);
    // The type is needed before runDeviceCommand, for the port. The lock ends with the block
    // because runDeviceCommand takes it again. Without a device the type stays 0, and the
    // selection test or the lookup there ends the command.
    if (const DeviceRecord* d = tables.FindDeviceById(std::uint16_t(nodeId > 0 ? nodeId : 0))) type = d->type_code;
  }
  runDeviceCommand(showFirmwareUpgrade, 0, "Обновление ПО: ", firmwareUpgradePort(type));
}
// The shell runs commands on the device: operator level, although the menu shows it to every user.
void TMainForm::shell1Click() { runDeviceCommand(showShell, 1, "Shell: ", kShellServicePort); }
void TMainForm::mniFsClick() { runDeviceCommand(showFileSystem, 0, "Файловая система: ", 0); }

void TMainForm::mExpandAllClick() { tvMain->expandAll(); }
void TMainForm::mCollapseAllClick() { tvMain->collapseAll(); }
void TMainForm::mAboutClick() {
  if (m_dialogs.showAbout) m_dialogs.showAbout();
}

void TMainForm::mniNewScanClick() {
  if (!app::CheckAccessLevel(app::kAccessAdmin)) return;
  if (!app::IsProfileActive()) return noProfileError();
  // The three timers are remembered and stopped so that no poll, redraw or search step runs while
  // the scan window is being opened.
  const bool state = TimerState->isActive(), redraw = timerRedraw->isActive(), search = tSearch->isActive();
  TimerState->stop();
  timerRedraw->stop();
  tSearch->stop();
  if (showNetScan) showNetScan();
  // If a scan window can be shown, all three start, even those that were stopped before; otherwise
  // each goes back to what it was. TimerState also needs an interval above 0 in the settings.
  if (search || showNetScan) tSearch->start();
  if (redraw || showNetScan) timerRedraw->start();
  if ((state || showNetScan) && app::settings().timerState > 0) TimerState->start();
}

void TMainForm::mTuneConClick() {
  if (!app::IsProfileActive()) return noProfileError();
  if (showSettingsWindow) showSettingsWindow();
}

void TMainForm::TuneDsClick() {
  if (!app::CheckAccessLevel(app::kAccessAdmin)) return;
  if (!app::IsProfileActive()) return noProfileError();
  if (showDispatcherRouting) showDispatcherRouting();
}

void TMainForm::N5Click() {
  const auto r = app::launchLogViewer(u(platform::programFolder()), u(app::profile().DevTreePath));
  if (r.started) return;
  if (r.errorIcon)
    m_dialogs.error(r.caption, r.text);
  else
    m_dialogs.information(r.caption, r.text);
}

void TMainForm::mEventLogClick() {
  QWidget* log = eventLogWindow();
  if (!log) return;
  // The entry is checkable and has toggled before this runs, so its mark is the wanted state.
  log->setVisible(mEventLog->isChecked());
  EventLogVisible = mEventLog->isChecked() ? 1 : 0;
}

// Closes the current session and starts an empty profile. The old profile is given up as soon as
// the user confirms: a cancelled name or a failed creation afterwards leaves the program without a
// profile, not with the former one.
void TMainForm::NewProfileClick() {
  if (!app::CheckAccessLevel(app::kAccessAdmin)) return;
  if (!m_dialogs.confirm(windowTitle(), QString::fromUtf8(app::kMsgNewProfileCloses))) return;
  auto& p = app::profile();
  p.clearPaths();
  setWindowTitle(QString());
  resetStatePanel();
  // Stopped before the panel text is set, since a tSearch tick would write the poll cycle over it.
  tSearch->stop();
  clearTree();
  setStatusPanel(0, QString::fromUtf8(app::kStatusNoProfile));
  {
    PopupMessageGuard wait(this, QString::fromUtf8(app::kMsgWaitClosingSession));
    app::closeSessionForProfileChange();
  }
  timerRedraw->stop();

  const std::optional<QString> name = m_dialogs.askProfileName(u(p.ProfilesRoot));
  if (!name) {
    // No profile is active now; say so in the caption rather than leave it blank.
    setWindowTitle(mainCaptionNoProfile());
    return;
  }
  std::string err;
  if (!app::createProfile(p.ProfilesRoot, name->toStdString(), p, &err)) {
    p.clearPaths();
    setWindowTitle(mainCaptionNoProfile());
    m_dialogs.error(windowTitle(), u(err));
    return;
  }
  setWindowTitle(u(app::captionUnconfigured(platform::VersionText(), p.ProfileName)));
  setStatusPanel(0, QString());
  app::ProfileLoadContext ctx{p, this, false, {}};
  // The steps run one by one instead of through runProfileLoad; ctx is shared by all of them and
  // by the session start, so the messages gather in one list.
  app::runProfileLoadStep(app::kStepConnectionTable, ctx);
  app::runProfileLoadStep(app::kStepLinks, ctx);
  app::runProfileLoadStep(app::kStepRemoteHosts, ctx);
  updateWidgets();
  clearTree();
  // Set before the session opens, so that the journal already has the new profile's folder when it
  // does.
  app::setProfileEventLogDir(p.ProfileEventLogDir);
  app::openSessionForNewProfile(ctx);
  for (const auto& m : ctx.messages) m_dialogs.error(windowTitle(), u(m));
}

// The session is closed before the file is chosen, so cancelling the file dialog does not bring
// the old profile back.
void TMainForm::OpenProfileClick() {
  // No redraw tick may run while the tables are being closed and replaced below.
  timerRedraw->stop();
  // With no profile open there is no session to close, and nothing to ask about.
  if (app::IsProfileActive() && !m_dialogs.confirm(windowTitle(), QString::fromUtf8(app::kMsgOpenProfileCloses))) {
    // The session goes on, and with it the icons and the marking of lost devices, which wait for this timer.
    if (!m_items.empty()) timerRedraw->start();
    return;
  }
  {
    PopupMessageGuard wait(this, QString::fromUtf8(app::kMsgWaitClosingSession));
    if (closeExtraWindows) closeExtraWindows();
    app::closeSessionForProfileChange();
  }
  clearTree();
  auto& p = app::profile();
  const QString file = m_dialogs.chooseProfileFile(u(p.ProfilesRoot));
  if (file.isEmpty()) {
    // No profile now: nothing is polled, so neither the state panel nor the poll cycle may speak of one.
    p.clearPaths();
    setWindowTitle(mainCaptionNoProfile());
    // A tSearch tick would otherwise write the poll cycle over the text set below.
    TimerState->stop();
    tSearch->stop();
    resetStatePanel();
    setStatusPanel(0, QString::fromUtf8(app::kStatusNoProfile));
    return;
  }
  p.DevTreePath = file.toStdString();
  setStatusPanel(0, QString());
  app::ProfileLoadContext ctx{p, this, false, {}};
  app::runProfileLoad(ctx, app::kStepPaths);
  // The start-up variant's folder step is skipped by the context flag.
  for (const auto& m : ctx.messages) m_dialogs.error(windowTitle(), u(m));
}

}  // namespace app
