// The main window: tool bar, state panel pStat, device tree tvMain, status bar, main menu, poll and
// redraw timers, and the profile commands (new, open, last profile at start).
#pragma once

#include <QElapsedTimer>
#include <QIcon>
#include <QMainWindow>
#include <QRect>
#include <QSize>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/main/comm_status.h"
#include "app/profile/device_table.h"

class QAction;
class QLabel;
class QMenu;
class QTimer;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;
class QStatusBar;

namespace app {


// The message boxes and file dialogs the main window asks; tests replace them.
struct MainFormDialogs {
  // OK/Cancel question, exclamation icon, caption the main window's caption. True for OK.
  std::function<bool(const QString& caption, const QString& text)> confirm;
  std::function<void(const QString& caption, const QString& text)> information;
  std::function<void(const QString& caption, const QString& text)> error;
  // The profile-name dialog; the accepted (trimmed) name or nothing when cancelled.
  std::function<std::optional<QString>(const QString& profilesRoot)> askProfileName;
  // The open dialog "Открыть профиль" (*.dtr); an empty text when cancelled.
  std::function<QString(const QString& profilesRoot)> chooseProfileFile;
  // Yes/No question, question icon. True for Yes.
  std::function<bool(const QString& caption, const QString& text)> askYesNo;
  // The About window, modally.
  std::function<void()> showAbout;
};

// What a device command of the tree's context menu hands to the window that serves it: the device as it
// stood when the command ran, and the caption and service port the command gives that window.
struct DeviceCommandRequest {
  int deviceIndex = 0;            // 1-based index in the device table
  common::DeviceRecord device;    // a copy, taken under the poll-table lock
  QString caption;                // "Обновление ПО: ...", "Shell: ...", "Файловая система: ..."; else empty
  std::uint16_t port = 0;         // 11268/15428 for the firmware window, 15429 for the shell; else 0
};
using DeviceCommandHook = std::function<void(const DeviceCommandRequest&)>;

class TMainForm : public QMainWindow {
  Q_OBJECT
 public:
  explicit TMainForm(QWidget* parent = nullptr);
  ~TMainForm() override;

  MainFormDialogs& dialogs() { return m_dialogs; }

  // Components, named as the program names them (objectName).
  QToolBar* ToolBar1 = nullptr;
  QLabel* pStat = nullptr;
  QLabel* statusComm = nullptr;
  QTreeWidget* tvMain = nullptr;
  QStatusBar* Status = nullptr;
  QTimer* TimerState = nullptr;
  QTimer* TimerPoll = nullptr;
  QTimer* timerRedraw = nullptr;
  QTimer* tSearch = nullptr;
  QTimer* tEvents = nullptr;
  QMenu* TreePopup = nullptr;
  QAction* mEventLog = nullptr;
  QAction* mniNewScan = nullptr;
  QAction* mniAllEventsAck = nullptr;
  QAction* mniShowStatistic = nullptr;
  QAction* btnLogin = nullptr;
  QAction* btnMute = nullptr;

  // Fields set from the settings.
  std::uint8_t RunMinimize = 0;
  std::uint8_t MinToTray = 0;
  std::uint8_t EventLogVisible = 0;
  std::uint8_t OverallState = 0;

  // Status bar panels 0 (messages) and 1 (the access level name).
  void setStatusPanel(int panel, const QString& text);
  QString statusPanel(int panel) const;

  // Handlers.
  void FormShow();
  void FormClose();
  void FormActivate();
  void NewProfileClick();
  void OpenProfileClick();
  void mExitClick() { close(); }
  void mExpandAllClick();
  void mCollapseAllClick();
  void mAboutClick();
  void btnLoginClick();
  void mniNewScanClick();
  void mTuneConClick();
  void TuneDsClick();
  void N5Click();
  void mEventLogClick();
  void timerRedrawTimer();
  // tSearch (1 s): the search countdown or the poll cycle in status panel 0.
  void tSearchTimer();
  // tSearch's link journal: one system event per connection whose state changed since the last tick.
  void journalLinkStates();
  // tSearch's COM dial-up step: the text of statusComm and the hold check of a long call.
  void commDialupStep();
  // The hold window "Удержание коммутируемого канала" shown modally with its seconds; its modal result
  // (7: end the call). Unset: long calls are not asked about.
  std::function<int(int seconds)> askDialupHold;
  // The window part of a journal push (window thread): the device's sound slot pending, the mute button,
  // the latest event state and the sound-repeat counter.
  void NotifyEventArrived(std::int32_t deviceIndex, std::uint8_t state);
  // The device events the journal pushed on any thread since the last step, in their order (tEvents tick).
  void ArrivedEventsStep();
  // tEvents (10 ms): the arrived events, the alarm-detail step, one journal record for the event log and the
  // tray picture. It rests once none of them has anything left to do, and app::WakeEventsStep starts it again
  // (at its 10 ms), so an idle program does not wake the window thread a hundred times a second.
  void tEventsTimer();
  // Starts a resting tEvents (window thread; takes no lock, so it may run under the poll-table lock); its next
  // step first moves the alarm-detail cursor on by the steps it rested.
  void resumeEvents();
  std::uint8_t LastEventState = 0;
  std::uint32_t SoundRepeatTicks = 0;
  // Selects the pressed item and builds its hint; true when it stands for a device (the context menu is
  // prepared then).
  bool tvMainMouseDown(QTreeWidgetItem* item);

  // Start-up profile: the settings, then the last profile when its DevTree.dtr exists.
  void LoadStartupProfile();

  // The tree: fills tvMain from DevTree.dtr lines (pre-order, depth per line) and the node id of each
  // line (0 for a group), then builds its images. Clears it with an empty list.
  void setTree(const std::vector<app::DevTreeLine>& lines, const std::vector<std::uint16_t>& nodeIds);
  void clearTree();
  int treeItemCount() const { return int(m_items.size()); }
  const std::vector<int>& treeImages() const { return m_images; }

  // Polling timers after a tree load (TimerState from the settings; 0 or less leaves it stopped),
  // and their stop when the session closes.
  void startPollTimers();
  void stopPollTimers();
  // The state panel back to its empty look.
  void resetStatePanel();

  // Hooks other areas fill. A command whose window comes with another module calls its hook; while the
  // hook is empty its menu entry or tool button is disabled (updateWidgets). A module that fills a hook after
  // the window was first shown calls updateWidgets().
  std::function<bool()> usersStartup;           // LoadAdminRecord + OpenUsersDb; false closes the window
  std::function<void()> trayInit;               // tray icons
  std::function<void()> closeExtraWindows;      // line path kit window etc. at close
  std::function<void()> showNetScan;            // "Настройка сети оборудования": the network scan window, modally
  std::function<void()> showSettingsWindow;     // "Настройка...": the settings window, modally
  std::function<void()> showDispatcherRouting;  // "Диспетчерская связь": the dispatcher routing window
  std::function<void()> showDsConsole;          // tool button "Управление диспетчерской связью" (btnDSControlClick)
  std::function<void()> showLocalHosts;         // "Активные узлы локальной сети": show or bring to front
  std::function<void()> showRemoteHosts;        // "Активные удаленные хосты": show or bring to front
  std::function<void()> showArpTable;           // "ARP - таблица": show or bring to front
  std::function<void()> showHostTest;           // "Тестирование узла сети"
  // Device commands of the tree's context menu, after the main window's part (selection, device lookup,
  // access level, the texts below).
  DeviceCommandHook showDeviceConfig;   // "Конфигурирование": the V5 unit configuration window (level 1)
  DeviceCommandHook showDeviceTest;     // "Тестирование": the V5 unit test window
  DeviceCommandHook showPingWindow;     // "Ping устройства": the ping window (statistics already cleared)
  DeviceCommandHook showDsRouting;      // "Настройка ДС" (level 1): the device becomes the dispatcher settings'
                                        // linked device, then TuneDsClick
  DeviceCommandHook showDsControl;      // "Управление ДС" (level 1): the gateway question and the console
  DeviceCommandHook showFirmwareUpgrade;  // "Обновить ПО": caption and port given
  DeviceCommandHook showShell;          // "Команда shell": caption and port 15429 given
  DeviceCommandHook showFileSystem;     // "Файловая система": caption given
  // Whether a device takes part in the dispatcher network ("Настройка ДС" is shown for it); none: no device.
  // Called under the poll-table lock.
  std::function<bool(const common::DeviceRecord&)> dsDeviceSupportsDs;

  // Enables each hooked entry and button by whether its hook is filled.
  void updateWidgets();
  // The V5 unit windows opened by "Конфигурирование" and "Тестирование" exclude each other: the one opened
  // disables the other entry until its window reports that it closed.
  void V5WindowClosed();

  // Menu commands.
  void mniAckClick();             // "Квитировать события" (context; its Tag holds the device index)
  void mniAllEventsAckClick();    // "Квитировать все события" (menu and context)
  void btnMuteClick();            // "Временное отключение звукового сигнала"
  void btnSendHelloClick();       // "Послать приветствие"
  void mniShowStatisticClick();   // "Показывать статистику"
  void mniResetStatisticClick();  // "Сброс всех счетчиков статистики"
  void btnResetStatisticClick();  // "Сброс счетчиков статистики" (context)
  void btnPingDeviceClick();      // "Ping устройства"
  void N8Click();
  void N9Click();
  void ARP1Click();
  void N11Click();
  void btnDSControlClick();
  void mShowConfigClick();
  void mShowTestClick();
  // The test window for `req`'s device, as "Тестирование" opens it for the device picked in the tree.
  void openDeviceTest(const DeviceCommandRequest& req);
  void mniDS_RoutingClick();
  void mniDS_ControlClick();
  void mniFw_UpgClick();
  void shell1Click();
  void mniFsClick();
  // "Блокировка аварий" of the selected device.
  void mniAlrMaskClick();
  // Node id of the selected tree item (0: none or a group).
  int currentNodeId() const;

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void changeEvent(QEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void buildMenus();
  QAction* popupEntry(const char* name) const;
  // The selected device item's request (device copied under the poll-table lock); nothing for no selection
  // or a group item; "Внутренняя ошибка" and nothing when its device is gone.
  std::optional<DeviceCommandRequest> selectedDeviceRequest();
  void runDeviceCommand(const DeviceCommandHook& hook, int level, const char* captionPrefix, std::uint16_t port);
  void journalAcknowledged(const common::DeviceRecord& device);
  void buildToolBar();
  void applyPlacement();
  void storePlacement();
  void noProfileError();
  void updateTreeIcons();
  QWidget* eventLogWindow() const;

  MainFormDialogs m_dialogs;
  QLabel* m_panel0 = nullptr;
  QLabel* m_panel1 = nullptr;
  bool m_shown = false;
  bool m_closed = false;
  std::vector<QTreeWidgetItem*> m_items;  // pre-order
  std::vector<int> m_depths;
  std::vector<int> m_images;
  std::vector<QIcon> m_stateIcons;  // ImageList1: index 0 (none) and 1..12
  QElapsedTimer m_eventsRestingSince;       // valid while tEvents rests
  std::uint64_t m_eventsStepsRested = 0;    // the steps of the last rest, for the next step's cursor
  std::atomic<bool> m_eventsWakePosted{false};  // a restart is already on its way to the window thread
  std::vector<std::uint8_t> m_linkStates;  // link states seen at the previous tSearch tick
  CommHoldWatch m_commHold;
  int m_v5WindowOpen = 0;  // 0 none, 1 the configuration window, 2 the test window
};

// Where the main window and the event log window open when the settings file holds no placement of theirs (the
// first start): client areas of at least `mainNeed` and `logNeed` (what their menus, tool bar and columns take),
// each with a title bar of `titleBar` above it, on `screen`. The main window at the settings' default corner as
// far as the screen allows; the log to its right when it fits there, else below it, else over the main window's
// lower part; neither larger than the screen.
struct FirstStartPlaces {
  QRect main;
  QRect log;
};
FirstStartPlaces firstStartPlaces(const QSize& mainNeed, const QSize& logNeed, int titleBar, const QRect& screen);
// The log's part of it beside a main window whose client area is `main`.
QRect firstStartLogPlace(const QRect& main, const QSize& logNeed, int titleBar, const QRect& screen);

// The program's main window (set when it is created).
TMainForm* mainForm();

// Shared by start-up and open: the caption for the active profile.
QString mainCaptionNoProfile();

// Set once per run on the first activation (the one-time RunMinimize).
extern std::uint8_t FirstActivationDone;

}  // namespace app
