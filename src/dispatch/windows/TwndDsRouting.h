// "Настройка диспетчерской связи": the dispatcher network's devices as a tree with their telephone sets, the node
// and cross-connect tables, the number table, the scan and the route-table write. Every engine operation runs
// under the progress window; the window itself never touches the engine while an operation runs.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QMainWindow>
#include <QPointer>

#include "common/DeviceRecord.h"
#include "dispatch/engine/ds_node.h"
#include "dispatch/engine/ds_traffic.h"

class QAction;
class QGroupBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace dispatch::engine {
class DsNet;
}  // namespace dispatch::engine

namespace dispatch {

class TfrmSetPhone;

// The selection the statistics windows and the set-phone dialog work on: DsSelectedNode and DsSelectedPhone
// (dispatch/engine/ds_traffic.h), and whether they show a saved network.
bool& DsOfflineView();

// Commands whose windows come later: each is called with the routing window and stays disabled while unset.
// `showSettingsFromNode` shows what "Прочитать настройки" read from `DsSelectedNode` (the engine's parameter
// block and call queues); the reading itself is the window's.
struct DsRoutingHooks {
  std::function<void(QWidget*)> phoneStats, callHistory, netStats, blockStats, collectBlockStats, commands,
      showSettings, showSettingsFromNode, openProfile, saveProfile, loadConfig, saveConfig;
};
DsRoutingHooks& dsRoutingHooks();

class TwndDsRouting : public QMainWindow {
  Q_OBJECT
 public:
  explicit TwndDsRouting(engine::DsNet& engine, QWidget* parent = nullptr);
  ~TwndDsRouting() override;

  // Whether the operator console is visible (then the scans are refused with a box); the console window by
  // default.
  std::function<bool()> consoleVisible;
  // A Yes/No question; true = "Да" (replaceable for tests).
  std::function<bool(QWidget*, const QString& text, const QString& caption)> askYesNo;
  // The device table the settings are applied with.
  std::function<std::vector<common::DeviceRecord>()> deviceTable;

  void FormShow();
  void FormClose();
  void btnKnetScanClick();
  // "Сканирование": the scan compared with the tree before it (new devices green, vanished ones kept red).
  void N12Click();
  // "Удалить": the selected missing device and the missing devices behind it leave the tree.
  void mniDelClick();
  // The writing items follow the scan (or an offline view).
  void enableWriting();
  // A statistics snapshot replaced the node list: no scan, no gate, nothing to write.
  void setOfflineLoaded();
  // The folder of the profile's settings files (dstree.dot, dstree.log and ds_tree.cfg go there).
  std::string profileFolder() const;
  void ChangeRoutesClick();
  void DsRoutingResetGate();
  void DsRoutingShowGate();
  void TreeRenew(bool full);
  void DevicesRenew();
  void DevPortsRenew();
  void PhoneRenew();
  void DsRoutingNumberTableRenew();
  void DsRoutingApplyExpandLevel();
  void DsRoutingLog(const std::string& line);
  // "Прочитать настройки": the selected node's parameter block, route table and (from 788) call queues, then
  // shown by the settings dialog; nothing is shown when a step fails.
  void DsRoutingReadSettings();
  // The panel's "Задать": the selected set takes the panel's values and is written to its node.
  void fSetPhonebtnSetAddrClick();
  TfrmSetPhone* setPhoneFrame() const { return fSetPhone; }
  // Selects a tree item as a left click does.
  void tvPlacesSelect(QTreeWidgetItem* item);
  // The mouse over the tree: the selected device's address and DS version as the hint over its item, no hint
  // anywhere else.
  void tvPlacesMouseMove(const QPoint& pos);
  bool scanned() const { return m_scanned; }
  engine::DsNet& dsEngine() { return m_engine; }
  bool routesWritten() const { return m_routesWritten; }
  int expandLevel() const { return m_expand; }

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  bool DsRoutingScan();
  // True, with a box telling why, while the operator console shows: no scan then.
  bool scanRefused();
  // Retries and time unit for a request.
  void prepareEngine();
  // Starts one operation and shows its progress over `owner` (null: this window); false when refused (a box
  // shown) or failed.
  bool runOperation(int rc, QWidget* owner = nullptr);

  friend int DsRoutingRequest(TwndDsRouting& w, QWidget* owner, const std::function<void(engine::DsNode&)>& mark,
                              int (engine::DsNet::*starter)());
  void waitEngineIdle();
  void pause(int ms);
  void treeAddPhone(QTreeWidgetItem* item, engine::DsNode& node);
  void treeAddChild(QTreeWidgetItem* item, engine::DsNode& node);
  QTreeWidgetItem* phoneItem(const engine::DsNode* node, int index) const;
  QTreeWidgetItem* deviceItem(engine::DsNode& node);
  void tvPlacesContextMenu(const QPoint& pos);
  void phoneMenuPopup(const QPoint& global);
  void sgPlacesClick(int row);
  QAction* hookAction(QMenu* menu, const char* name, const char* text,
                      std::function<void(QWidget*)> DsRoutingHooks::*hook);

  engine::DsNet& m_engine;
  // The tree before a rescan or a deletion, while it runs; empty otherwise.
  engine::DsNodeList m_saved;
  bool m_scanned = false, m_routesWritten = false;
  int m_expand = 1;
  int m_devices = 0, m_phones = 0;
  std::size_t m_sortColumn = 0;
  QTreeWidget* tvPlaces;
  QTableWidget *sgPlaces, *sgDevices, *sgDevPorts;
  QPlainTextEdit* mmoLog;
  QGroupBox* gbPhone;
  TfrmSetPhone* fSetPhone;
  QLabel* lblGate;
  QToolButton *btnTable, *btnExpand, *btnCollapse, *btnLog;
  QAction *mniOpen, *mniSave, *mniLoad, *mniSaveCfg, *mniNewScan, *N12, *N14, *mniWriteRoutes, *N9, *NGetCfg, *NGate;
  QAction *tbSave, *tbWriteRoutes;
  QMenu *mnuPhone, *mnuDevice, *mnuNet, *mnuGate;
  QAction* mniDel;
};

// Node requests of the statistics windows, over the window's engine; each shows its progress and boxes over
// `owner` (the window that asked, which so stays above the routing window; null: the routing window) and gives
// 0, or -1 when refused (an offline view, no nodes) or when the operation ended with an error.
int DsRoutingReadPhoneStates(TwndDsRouting& w, std::uint8_t all, QWidget* owner = nullptr);
int DsRoutingReadStats(TwndDsRouting& w, std::uint16_t mask, std::uint8_t clear, QWidget* owner = nullptr);
int DsRoutingReadTable(TwndDsRouting& w, std::uint16_t request, QWidget* owner = nullptr);
int DsRoutingReadEvents(TwndDsRouting& w, const std::uint8_t* number, std::uint8_t kind, QWidget* owner = nullptr);
// Tree, node table, telephone-set panel and number table anew (the console after it changed the node list).
void DsRoutingRenewAll(TwndDsRouting& w, std::uint32_t full);

// The program's window (made on first use over the program's engine) and its opener.
TwndDsRouting& dsRoutingWindow();
// The program's window when it has been made, else null.
TwndDsRouting* dsRoutingWindowIfMade();
void ProvideDsRoutingWindow();

}  // namespace dispatch
