// The main window: tool bar, state panel pStat, device tree tvMain, status bar, main menu, poll and
// redraw timers, and the profile commands (new, open, last profile at start).
#pragma once

#include <QIcon>
#include <QMainWindow>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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
  // The About window, modally.
  std::function<void()> showAbout;
};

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
  // The window part of a journal push (window thread): the device's sound slot pending, the mute button,
  // the latest event state and the sound-repeat counter.
  void NotifyEventArrived(std::int32_t deviceIndex, std::uint8_t state);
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

  // Hooks other areas fill (no-op when unset).
  std::function<bool()> usersStartup;           // LoadAdminRecord + OpenUsersDb; false closes the window
  std::function<void()> showNetScan;            // the network scan window, modally
  std::function<void()> showSettingsWindow;     // the settings window, modally
  std::function<void()> showDispatcherRouting;  // the dispatcher routing window
  std::function<void()> trayInit;               // tray icons
  std::function<void()> closeExtraWindows;      // line path kit window etc. at close
  // Tree menu commands of the selected device (node id), after the operator-level check.
  std::function<void(std::uint16_t nodeId)> showDeviceConfig;  // "Конфигурирование"
  std::function<void(std::uint16_t nodeId)> showDsRouting;     // "Настройка ДС"
  std::function<void(std::uint16_t nodeId)> showDsControl;     // "Управление ДС"
  std::function<void(std::uint16_t nodeId)> showRemoteShell;   // "Команда shell"
  std::function<void(std::uint16_t nodeId)> showFileSystem;    // "Файловая система"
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
  std::vector<std::uint8_t> m_linkStates;  // link states seen at the previous tSearch tick
};

// The program's main window (set when it is created).
TMainForm* mainForm();

// Shared by start-up and open: the caption for the active profile.
QString mainCaptionNoProfile();

// Set once per run on the first activation (the one-time RunMinimize).
extern std::uint8_t FirstActivationDone;

}  // namespace app
