// "Настройка": the program's one settings window. A page tree on the left brings one page panel to the front:
// the connections (the link table edited in place, with add, delete, connect, disconnect and details), the
// local Ethernet devices, the remote hosts, the users, the general options, the poll timers, the notification
// page (acknowledgement, sounds, tray), the channel block option, the event colours, the node protocol and the
// dispatcher settings. "Применить" applies the option pages and closes; every close writes connect.dat and
// rhost.dat.
#pragma once

#include <QDialog>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "app/alarms/alarm_sounds.h"
#include "net/ConnectionRecord.h"
#include "net/host_tables.h"
#include "net/rhost_file.h"
#include "netui/connection_view.h"
#include "netui/settings_apply.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class QTimer;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class UsersPage;

namespace app {
class DeviceTables;
}

namespace netui {

// The host pages' trees (COMM and SOCKS 5): a root item holds its connection's link name, a child its host's
// index.
constexpr int kLinkRole = Qt::UserRole;
constexpr int kHostRole = Qt::UserRole + 1;

class TdlgAdapterInfo;
class TdlgEthFind;
class TdlgLinksSelect;
class TfrmTuneEthDev;
class TwndRHost;

// The boxes and modal dialogs the window shows; tests replace them.
struct ConnectionsDialogs {
  std::function<void(const QString& caption, const QString& text)> information;
  std::function<void(const QString& caption, const QString& text)> error;
  // OK/Cancel question with the question icon; true for OK.
  std::function<bool(const QString& title, const QString& text)> confirm;
  // Runs a modal dialog; its result.
  std::function<int(QDialog& dialog)> exec;
  // The sound file dialog "Открыть файл"; an empty text when cancelled.
  std::function<QString(QWidget* parent)> openSoundFile;
  // The colour dialog started with a colour; invalid when cancelled.
  std::function<QColor(QWidget* parent, const QColor& start)> pickColor;
};

// Seams for the links and windows that later parts of the program build. Unset, their commands are not
// offered (candidates left out, pages disabled).
struct ConnectionsHooks {
  // The SOCKS5 and COM candidates: the kind's own dialog fills the record; true when it is to be added.
  std::function<bool(net::ConnectionRecord& candidate)> addSocks5;
  std::function<bool(net::ConnectionRecord& candidate)> addCom;
  // The SOCKS5 and COM host pages, filled when chosen.
  std::function<void(QWidget* page)> fillSocks5Page;
  std::function<void(QWidget* page)> fillComPage;
  // A SOCKS5 or COM connection was deleted (its hosts go with it); details of such a connection.
  std::function<void(const net::ConnectionRecord& removed)> connectionRemoved;
  std::function<void(net::ConnectionRecord& rec)> showKindDetails;
  // Does a SOCKS5 or COM connection hold its server or COM block (the page preconditions).
  std::function<bool(const net::ConnectionRecord& rec)> hasKindBlock;
  // The dispatcher settings shown on their page.
  std::function<void(QWidget* page)> ShowDsSettings;
};

class TwndConnections : public QDialog {
  Q_OBJECT
 public:
  // Works on the connection table, the configured remote hosts and the device tables given.
  TwndConnections(net::ConnectionTable& connections, net::ConfiguredRemoteHosts& remoteHosts,
                  app::DeviceTables& devices, QWidget* parent = nullptr);
  ~TwndConnections() override;

  ConnectionsDialogs& dialogs() { return m_dialogs; }
  ConnectionsHooks& hooks() { return m_hooks; }
  // The profile's files written by the window (empty: not written).
  std::function<std::string()> connectDatPath, rhostDatPath, soundCfgPath;

  // Handlers, named as the window names them.
  void FormShow();
  void FormClose();
  void tvOptionsMouseDown(QTreeWidgetItem* item);
  void statTimerTimer();
  void ConTimerTimer();
  int sgConListDrawCell(int row) const;  // the status image of the row, -1 none
  void LinkAddClick();
  void LinkDelClick();
  void btnConnectClick();
  void btnDisconnectClick();
  void sgConListDblClick();
  void btnRefreshClick();
  void tabLocalDevDblClick();
  void SearchLocalDevices();
  void FillLocalDeviceGrid();
  void FillRemoteHostGrid();
  void btnAddHostClick();
  void sgRemoteHostDblClick();
  void btnRemoveHostClick();
  void FillSoundGrid();
  void sgSoundsMouseDown(int row, int column);  // grid rows from 1 (row 0 is the header)
  void chkSoundOnClick();
  void btnLoadClick(bool ackSound);
  void btnSoundTestClick(bool ackSound);
  void btnApplyAllClick();
  void chkEventAckClick();
  void btnDefaulTimeClick();
  void Button4Click();
  void btnColorDefaultClick();
  void pbgColorClick(int panel);  // 0..13: background, text of each of the seven rows
  void RefreshColourPreview();
  void btnOKClick();
  void step(StepField field, QLineEdit* edit, bool up);

  // The candidates the link selection dialog offers now.
  std::vector<net::ConnectionRecord> linkCandidatesNow() const;
  // Adds the chosen candidates (the link dialog's OK).
  void addLinks(const std::vector<net::ConnectionRecord>& chosen);
  // The panel in front and the selected node.
  QWidget* currentPage() const;
  int selectedNode() const;
  QTreeWidgetItem* node(int index) const { return m_nodes[std::size_t(index)]; }
  const std::vector<net::local_host_t>& localDevices() const { return m_localDevices; }
  // The sound grid's rows as the apply takes them.
  std::vector<app::SoundGridRow> soundGridRowsShown() const;

  TdlgLinksSelect* linksDialog() const { return m_linksSelect; }
  TdlgEthFind* ethFindDialog() const { return m_ethFind; }
  TwndRHost* rhostDialog() const { return m_rhost; }
  TdlgAdapterInfo* adapterInfoDialog() const { return m_adapterInfo; }
  TfrmTuneEthDev* tuneEthDevDialog() const { return m_tuneEthDev; }

  // Components (objectName = the member's name).
  QTreeWidget* tvOptions = nullptr;
  QStackedWidget* pnlPages = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnCancel = nullptr;
  QTimer* statTimer = nullptr;
  QTimer* ConTimer = nullptr;
  QWidget *pnlBlank = nullptr, *pnlCon = nullptr, *pnlLocal = nullptr, *pnlRHosts = nullptr, *pnlSOCKS5 = nullptr,
          *pnlCOMM = nullptr, *pnlGeneral = nullptr, *pnlTimers = nullptr, *pnlNotify = nullptr,
          *pnlYWConfig = nullptr, *pnlEventCol = nullptr, *pnlKNET = nullptr, *pnlDs = nullptr;
  UsersPage* pnlUsers = nullptr;
  // Connections.
  QTableWidget* sgConList = nullptr;
  QPushButton *LinkAdd = nullptr, *LinkDel = nullptr, *btnConnect = nullptr, *btnDisconnect = nullptr;
  // Local devices.
  QTableWidget* tabLocalDev = nullptr;
  QPushButton* btnRefresh = nullptr;
  // Remote hosts.
  QTableWidget* sgRemoteHost = nullptr;
  QPushButton *btnAddHost = nullptr, *btnRemoveHost = nullptr;
  // General options and the channel block option.
  QCheckBox *chkRunMin = nullptr, *chkMinToTray = nullptr, *chk_sev_copy = nullptr, *chkYWConfirAutoRead = nullptr;
  // Poll timers.
  QLineEdit *eTimerState = nullptr, *eTime1 = nullptr, *eTime2 = nullptr;
  QPushButton* btnDefaulTime = nullptr;
  // Node protocol.
  QLineEdit *Edit3 = nullptr, *Edit4 = nullptr;
  QCheckBox *CheckBox2 = nullptr, *fix_KnetId = nullptr, *chkNatSupport = nullptr;
  QPushButton* Button4 = nullptr;
  // Event colours: per row background then text panel, in the page's row order.
  std::array<QPushButton*, 14> colorPanels{};
  std::array<QLabel*, 7> colorSamples{};
  QPushButton* btnColorDefault = nullptr;
  QCheckBox* chkFastAlarmEn = nullptr;
  // Notification page.
  QCheckBox *chkEventAck = nullptr, *chkAckSound = nullptr;
  QWidget* pnlSound = nullptr;
  QLineEdit* edtAckSoundPath = nullptr;
  QPushButton *btnSoundOpen = nullptr, *btnAckSoundTest = nullptr;
  QLineEdit* edtSoundRetry = nullptr;
  QTableWidget* sgSounds = nullptr;
  QWidget* pnlSoundCfg = nullptr;
  QLabel* lblName = nullptr;
  QCheckBox* chkSoundOn = nullptr;
  QLineEdit* edtSoundPath = nullptr;
  QPushButton *btnLoad = nullptr, *btnSoundTest = nullptr, *btnApplyAll = nullptr;
  QCheckBox *chkTrayBlink = nullptr, *chkToolTip = nullptr;
  QLineEdit *edtBlinkRetry = nullptr, *edtTipTime = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  void done(int result) override;

 private:
  void buildFrame();
  QWidget* buildConnectionsPage();
  QWidget* buildLocalPage();
  QWidget* buildRemoteHostsPage();
  QWidget* buildGeneralPage();
  QWidget* buildTimersPage();
  QWidget* buildNotifyPage();
  QWidget* buildEventColoursPage();
  QWidget* buildKnetPage();
  QWidget* buildSeamPage(const char* name, const QString& text);
  QWidget* stepButtons(const char* name, StepField field, QLineEdit* edit);
  void showPage(QWidget* page);
  void selectNode(int index);
  bool pageLinkExists(PageNeed need) const;
  void fillLocalRows(bool inSearch);
  void showRemoteHostRow(int row);
  void paintSoundCell(int row, int column);
  void refreshSeamNodes();
  net::ConnectionRecord* selectedConnection();

  net::ConnectionTable& m_table;
  net::ConfiguredRemoteHosts& m_remoteHosts;
  app::DeviceTables& m_devices;
  ConnectionsDialogs m_dialogs;
  ConnectionsHooks m_hooks;
  std::array<QTreeWidgetItem*, kPageCount> m_nodes{};
  std::array<QWidget*, kPageCount> m_nodePages{};
  std::vector<QIcon> m_statusImages;  // ilConStat
  std::vector<net::local_host_t> m_localDevices;
  int m_localCol = -1, m_localRow = -1;    // selected cell of tabLocalDev (rows from 1)
  int m_rhostCol = -1, m_rhostRow = -1;    // selected cell of sgRemoteHost (rows from 1)
  bool m_rhostAdding = false;
  int m_soundCol = -1, m_soundRow = -1;    // cell of sgSounds clicked last (rows from 1)
  TdlgLinksSelect* m_linksSelect = nullptr;
  TdlgAdapterInfo* m_adapterInfo = nullptr;
  TdlgEthFind* m_ethFind = nullptr;
  TwndRHost* m_rhost = nullptr;
  TfrmTuneEthDev* m_tuneEthDev = nullptr;
};

}  // namespace netui
