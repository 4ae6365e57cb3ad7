// "Управление диспетчерской связью": the operator console window. It holds the console engine (state, tree,
// poll, journal) and mirrors it: the group view, the member tiles, the quick-call list, the subscriber status
// panel, the journal grid, the settings menu and the interface page. Its three timers drive the engine.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include <QCursor>
#include <QElapsedTimer>
#include <QWidget>

#include "common/DeviceRecord.h"
#include "dispatch/console/console_conference.h"
#include "dispatch/console/console_engine.h"
#include "dispatch/console/console_hold_queue.h"
#include "dispatch/console/console_missed_calls.h"
#include "dispatch/console/console_pictures.h"

class QCheckBox;
class QDialog;
class QLineEdit;
class QFrame;
class QLabel;
class QPushButton;
class QSpinBox;
class QSplitter;
class QStackedWidget;
class QTableWidget;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace dispatch {

// The console's error boxes: text, caption and icon of each code 1..11.
struct ConsoleErrorText {
  const char* text;
  const char* caption;
  bool warning;
};
ConsoleErrorText ConsoleErrorFor(int code);

class Tfrm_DS_CONTROL;
class Tfrm_DS_FORWARDING_CALLS;
// Settings pages whose tools come later: each button calls its hook and stays disabled while it is unset.
struct DsConsoleHooks {
  std::function<void(Tfrm_DS_CONTROL&)> configEditor, conferences, pollPage, journalPage, forwarding, options;
  // The call control's later parts: a group or conference started from "Вызов абонента" (or a subscriber added
  // to one), and the transfer of the operator's call.
  std::function<void(Tfrm_DS_CONTROL&, int node, console::CallRoute)> conferenceCall;
  std::function<void(Tfrm_DS_CONTROL&)> transfer;
  // The group-call control: a group, voice-group or notice-group item started, and " Завершить " for it.
  std::function<void(Tfrm_DS_CONTROL&, int node)> groupCall;
  std::function<void(Tfrm_DS_CONTROL&)> groupCallStop;
};
DsConsoleHooks& dsConsoleHooks();

class Tfrm_DS_CONTROL : public QWidget {
  Q_OBJECT
 public:
  explicit Tfrm_DS_CONTROL(QWidget* parent = nullptr);
  ~Tfrm_DS_CONTROL() override;

  console::ConsoleEngine& engine() { return m_engine; }
  console::ConsoleState& state() { return m_engine.s; }

  // Seams (the program's by default; tests replace them).
  std::function<std::string()> devCfgPath;                       // the profile's DevCfg folder
  std::function<std::vector<common::DeviceRecord>()> deviceTable; // 1-based copy
  std::function<void(std::optional<common::DeviceRecord>)> setEngineGate;
  std::function<bool()> engineHasGate;
  // The error boxes are queued (they never hold a timer step); the questions are modal, true = OK.
  std::function<void(const QString& text, const QString& caption, std::uint32_t type)> messageBox;
  std::function<bool(const QString& text, const QString& caption)> confirm;

  // The gateway's record in the device table, by node address (`net_address`, not the identity key `address`),
  // type and 64-byte name; its 1-based index in `index`.
  std::optional<common::DeviceRecord> FindGatewayDevice(int* index = nullptr) const;
  // DSControl.ini into the state; with showAtStart the window is shown when its option says so. -1, -2 or 1.
  int LoadDsControlIni(bool showAtStart);
  int SaveDsControlIni();
  // The journal's row, file size and file count limits from the options in force (from the next event on).
  void ApplyJournalLimits();
  // "Управление ДС" on a device: the gateway question when the current gateway is still in the table and the
  // device differs from it, then the device becomes the gateway (DSControl.ini saved). False when refused.
  bool ChangeGateway(int deviceIndex, const common::DeviceRecord& device);

  void FormShow();
  // The window's size changed: both tile grids are laid out again for their widths.
  void FormResize();
  void FormClose();
  // The console link: on subscribes queue D and runs Timer1 and Timer3; off lets the DS engine work through the
  // console's gateway. Does nothing while the window is hidden.
  void DsControlSetListening(bool on);
  bool listening() const { return m_subscribed; }

  void ShowConsoleError(int code, int flag = 0);
  // The question before the window closes (once it has been shown with a gateway); false keeps it open.
  bool FormCloseQuery();
  // The form's shortcuts: Ctrl+F opens the search of the main page or of the configuration page. True when used.
  bool FormKeyDown(int key, Qt::KeyboardModifiers modifiers);

  // The call control.
  void btnCallStartClick();
  void btnCallStopClick();
  void btnCallWaitingClick();
  void btnPhoneCallStopClick();
  void btnSCallsStartClick();
  void btnSCallsStopClick();
  // pnlCall from the call control's state.
  void refreshCallPanel();

  // Navigation and the interface page.
  void btn_cfgClick();
  void btn_returnClick();
  void btn_return_generalClick();
  void btnEventLogClick();
  void btn_interface_prClick();
  void btn_applyClick();

  // The timer bodies (the timers call them; tests tick them).
  void Timer1Timer();
  // Timer1's timeout: the ticks it rested taken in bulk, one tick, then its rest until the next tick with work
  // (10 ms while anything goes on). A frame for the console, a frame it sends and the operator's input in the
  // window wake it at once.
  void Timer1Step();
  void wakeTimer1();
  // A frame was pushed for the console (posted from the receive thread).
  void frameArrived();
  // The ticks Timer1 rests now (1: it ticks every 10 ms).
  std::uint32_t timer1Rest() const { return m_timer1Rest; }
  // Timer1's clock (milliseconds, never going back; a steady clock unless set): its ticks keep a 10 ms grid on
  // it, and a step that comes before its time only waits on. Setting it starts the grid again at its now.
  void setTimer1Clock(std::function<qint64()> clock);
  // On Timer1's clock: when its next step is due.
  qint64 timer1DueAt() const { return m_timer1Due; }
  void Timer2Timer();
  void Timer3Timer();
  // The 250 ms step: the blink phase and the call states' blinking halves, the group view's pictures, and the
  // picked tiles let go once the status and call panels are closed.
  void BlinkTick();

  // Refills the views from the tree: the group view, the tiles of the selected group, the quick calls.
  void RefreshViews();
  void ShowGroupTiles(int groupNode);
  void ShowQuickCallTiles();
  // The subscriber's status panel made ready for `node` (the tile clicks and both searches): "Вызов абонента"
  // enabled, its texts, number and picture, the pin released, the close counter zeroed, its status asked.
  void OpenSubscriberPanel(int node);
  // The search box: a changed text searches from the current place, Enter goes on to the next match.
  void edtSGeneralChange();
  void edtSGeneralEnter();
  void edtSGeneralEscape();
  // The view buttons: the quick-call list (Panel3) and the group tree (Panel2 beside spl2) shown or hidden, the
  // tree collapsed or expanded; the subscriber panel's close button.
  void btnSuperUserViewClick();
  void btnTreeViewClick();
  void spl2Moved();
  void btnExpandClick();
  void btnPnlPhoneStatusCloseClick();
  // "Переход на уровень выше": the shown group's parent is shown; the status panels close.
  void btn_go_previousClick();
  // btnVGroup and btnVConferenc: the group view shows groups, conferences or both (one stays pressed).
  void btnVGroupClick(QPushButton* clicked);
  int groupFilter() const { return m_groupFilter; }
  QString statusPanelText(int panel) const;

  // ---- The calls waiting and missed, the status bar's clicks and call forwarding (Tfrm_DS_CONTROL_queues.cpp).
  console::ConsoleHoldQueue& holdQueue() { return m_holdQueue; }
  console::MissedCalls& missedCalls() { return m_missed; }
  Tfrm_DS_FORWARDING_CALLS* forwardingDialog() { return m_forwarding; }
  // Shows the forwarding dialog modally (tests show it without its own loop).
  std::function<void(QDialog&)> showModal;
  // Clicks are given in the grids' rows counted from 1 (row 1 is the first entry).
  void ShowHoldQueueView();
  void StatusBarMouseDown(int panel);
  void sgAllCallsClick(int row, int column);
  void sgAllCallsDblClick(int row, int column);
  void btnPnlSPhoneCallsCloseClick();
  void btnCallForwardingAClick();
  void AddMissedCall(const std::string& text);
  void sgMissedCallsClick(int row, int column);
  void btnPnlSMissedCallCloseClick();
  void btnDelCallsMissingClick();
  void btnClearListMissingClick();
  void btnCallMissingStartClick();
  void btnForwardingCallsClick();
  void btnForwardingCfgClick();
  void btnForwardingCfgApplyClick();

  // ---- Conferences: the conference page, its panels and the conference panel of the main page
  // (Tfrm_DS_CONTROL_conference.cpp).
  console::ConsoleConference& conference() { return m_conference; }
  void conferenceCall(int node, console::CallRoute route);
  // After every load of the trees: the on-the-fly conference appended.
  void conferenceTreesLoaded();
  void btnStopConfClick();
  void btnConfStopClick();
  void btnAddConfClick();
  void btnCallStopUserCClick();
  void btnCompleteCallingClick();
  void btnCallStartCClick();
  // pnlConfStatus for a group (or a conference's tile): "Вызов" starts it; a voice-call or notice group presses
  // its call mode.
  void ShowGroupStatusPanel(int node);
  void btnClosePnlConfStatusClick();
  void btnAddUserConfClick();
  void btnCallNoticeClick();
  void btnCallVoiceClick();
  void sgConferencMouseDown(int col, int row, bool left);
  void refreshConference();

 protected:
  void showEvent(QShowEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void startTimer1();
  void buildWidgets();
  void refreshPictures();
  void refreshGroupViewPictures();
  void selectGroupViewItem(int node);
  void refreshJournalGrid();
  void refreshStatusBar();
  void setRanges(int groupNode);
  void tileClicked(QTableWidget* grid, int row, int column);
  // The prepared subscriber panel shown, "Завершить" disabled.
  void showSubscriberPanel();
  // pnlConfStatus closed unless a conference runs, the on-the-fly conference has members, "В конференцию" is
  // pressed or (with `groupCallKeeps`) a group call runs.
  void hideIdleConfPanel(bool groupCallKeeps);
  void tileDoubleClicked(QTableWidget* grid, int row, int column);
  void updateHints();

  console::ConsoleEngine m_engine;
  bool m_subscribed = false;
  // Timer1's 10 ms grid: the clock's time of the last tick counted, and of the step due next.
  void takeSleptTicks();
  void armTimer1();
  std::uint32_t m_timer1Rest = 1;
  bool m_timer1Woken = false;
  QElapsedTimer m_timer1Steady;
  std::function<qint64()> m_timer1Clock;
  qint64 m_timer1Grid = 0, m_timer1Due = 0;
  std::atomic<bool> m_timer1WakePosted{false};
  // What the tick's refreshes showed last: a panel is refreshed again when what it shows changed, and every
  // panel at every hundredth tick and after the operator's input (for what other steps set in them).
  struct ShownByTick {
    std::size_t tiles = 0;
    console::CallPanel call;
    int operatorPicture = -1;
    bool callShown = false;
    std::string queues;
    console::ConferenceView confView;
    console::ConfStatusPanel confPanel;
    std::string confStatus;
    int confCounts[3] = {-1, -1, -1};
    bool addUserConf = false;
    console::CellGrid confGrid;
  };
  // The key of what the tiles draw: the tree's pictures and states, the blink phase for a blinking one, and the
  // tiles laid out.
  std::size_t tilesShownKey() const;
  void refreshChangedPanels();
  // What refreshQueuePanels shows, as one text.
  std::string queuePanelsKey() const;
  ShownByTick m_shownByTick;
  bool m_refreshAll = true;
  std::uint32_t m_refreshTicks = 0;
  std::uint64_t m_tilesGeneration = 0;
  bool m_askOnClose = false;
  int m_selectedGroup = -1;

  QPushButton *btn_cfg, *btn_return_general, *btn_return, *btnEventLog;
  QStackedWidget* pgcW;
  QWidget *ts_general, *ts_cfg_menu, *ts_cfg_interface;
  QFrame *pnlMain_general, *pnl_event_log, *pnlPhoneStatus;
  QTreeWidget* tv_GroupConf;
  QTableWidget *sgUserGroup, *sgSuperGroup, *sgLog, *sgStatusPhone;
  QLabel *lblPhoneStatus, *lbl20, *lblUserNumber, *lblSoftVer;
  QPushButton *btnPhoneCallStop, *btnFixPnlPhoneStatus;
  QPushButton *btnConfig, *btn_config_conferenc, *btn_interface_pr, *btn_config_poll, *btn_config_log,
      *btnForwardingCfg, *btn_adv_opt;
  QCheckBox *chkRunStartup, *chkDblClickOn, *chkShowHint, *chkNoViewNumber, *chkNameWrap;
  QSpinBox *edtCntCharNameStr, *edtTimer_pr, *edtTimer2_pr;
  QPushButton* btn_apply;
  console::ConsoleStatusBarPanel* StatusBarPanels[5];
  QFrame *pnlCall, *btn20, *pnlSPhoneCalls;
  QLabel *lblCallType, *lblCallNumber, *lblCallStatus, *lblSPhoneCalls;
  QTableWidget* sgCallActivStatus;
  QPushButton *btnCallWaiting, *btnCallStop, *btnCallForwardingA, *btnCallStart, *btnCallNotice, *btnCallVoice,
      *btnAddUserConf, *btnSCallsStart, *btnSCallsStop;
  std::optional<QCursor> m_savedCursor;
  QTimer *Timer1, *Timer2, *Timer3;
  int m_phoneNode = -1;
  int m_viewMode = 0;          // 0 the group view, 1 the member tiles, 2 the quick-call tiles
  int m_groupFilter = 3;       // the group view: 1 groups, 2 conferences, 3 both
  QPushButton *btnSearch_general, *btn_go_previous, *btnVGroup, *btnVConferenc;
  QPushButton *btnSuperUserView, *btnTreeView, *btnExpand, *btnPnlPhoneStatusClose;
  QFrame *Panel2, *Panel3, *spl4, *btn8;
  QSplitter* spl2;
  int m_spl2Handle = 0;
  QLineEdit* edtPath_general;
  void sizeQuickCallPanel();
  // The quick tiles laid out anew (`keepPicked`: a picked tile stays picked) and the list sized to them.
  void layOutQuickTiles(bool keepPicked);
  QFrame* pnlSearch_general;
  class QLineEdit* edtSGeneral;
  QLabel* lblSGeneralNotFound = nullptr;
  // "Не найдено" beside the search text while a text found nothing.
  void showSearchFound(const std::string& text, bool found);
  void showFound(int node);
  // The search's starts: the last marked tile of the member grid (row order), the selected item; -1 for none.
  int markedCell() const;
  int selectedTreeItem() const;
  // What a search found shown (-1: nothing, the subscriber panel hidden).
  void showFoundCell(int cell);
  void showFoundTreeItem(int node);
  std::vector<std::string> tileTexts() const;

  // The calls waiting and missed, and forwarding.
  void buildQueueViews();
  void hideQueuePages();
  void returnToMainView();
  void refreshMissedView();
  void refreshQueuePanels();
  console::ConsoleHoldQueue m_holdQueue;
  console::MissedCalls m_missed;
  Tfrm_DS_FORWARDING_CALLS* m_forwarding = nullptr;
  bool m_holdViewDirty = true;
  QFrame *pnlAllCalls_general = nullptr, *pnl_missed_calls = nullptr, *pnlSMissedCall = nullptr, *ToolBar8 = nullptr;
  QTableWidget *sgAllCalls = nullptr, *sgMissedCalls = nullptr, *sgSPhoneCalls = nullptr;
  QLabel* lblSMissedCall = nullptr;
  QPushButton *btnPnlSPhoneCallsClose = nullptr, *btnCallMissingStart = nullptr, *btnDelCallsMissing = nullptr,
              *btnPnlSMissedCallClose = nullptr, *btnClearListMissing = nullptr, *btnForwardingCalls = nullptr,
              *btnForwardingCfgApply = nullptr;
  QWidget* ts_cfg_forwarding = nullptr;
  QLineEdit* lbledtNumber = nullptr;

  // Conferences.
  void buildConferencePage();
  void refreshConferenceGrid();
  int conferenceGridWidth();
  console::ConsoleConference m_conference{m_engine};
  bool m_confPageShown = false;
  QWidget* ts_conferenc = nullptr;
  QFrame *ToolBar4 = nullptr, *pnlStatusConferenc = nullptr, *pnlUserConferenc = nullptr, *pnlConfStatus = nullptr;
  QLabel *pnl7 = nullptr, *lblConferencStatusC = nullptr, *lblCntNo_C = nullptr, *lblCntOk_C = nullptr,
         *lblCntAll_C = nullptr, *lblNumberC = nullptr, *lblUserStatusC = nullptr, *lblUserStatus2C = nullptr,
         *Label3 = nullptr, *lblNameConf = nullptr, *lblCntUserConf = nullptr, *lblConfActiv = nullptr;
  QPushButton *btnStopConf = nullptr, *btnConferencSt = nullptr, *btnCompleteCalling = nullptr,
              *btnExitPnlStatusC = nullptr, *btnAddConf = nullptr, *btnCallStopUserC = nullptr,
              *btnExitPnlUserC = nullptr, *btnCallStartC = nullptr, *btnConfStop = nullptr,
              *btnClosePnlConfStatus = nullptr;
  QTableWidget* sgConferenc = nullptr;
};

// The program's console window (made at start-up).
Tfrm_DS_CONTROL* dsConsoleWindow();
// For the DS routing window: the console lets go of the DS traffic while that window shows (off) and takes it
// again when it closes (on); and whether the console's 10 ms step is running.
void DsControlSetListening(bool on);
bool DsConsoleTimer1Busy();
// Sets the main window's console hooks.
void ProvideDsConsoleWindow();
// Program start with a profile: DSControl.ini is read and the console shown when its option says so.
void DsConsoleStartupLoad();

}  // namespace dispatch
