// "Настройка сети оборудования": the network scan window. Shown modally with the poll timers stopped, it starts
// the scanner when shown and stops it when closed. It shows the scan result in three trees (the raw scan tree,
// the list of blocks and the operator's configuration), runs the scan commands over the scanner's operations
// with a progress panel, writes addresses and names through the device properties dialog, and saves the result
// into the profile (conf_nodes.cfg, DevTree.dtr, raw_tree.dat) or loads it back.
//
// A command waits for its scanner operation in a nested event loop woken every few milliseconds: the window
// stays painted, only btnAbort acts, and the window cannot be closed while a wait runs.
#pragma once

#include <QDialog>
#include <QTreeWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/DeviceRecord.h"
#include "common/NodeList.h"
#include "net/NetworkScanner.h"
#include "net/ScanDriver.h"
#include "netui/scan_result_files.h"

class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTimer;
class QToolBar;
class QGroupBox;
class QFrame;

namespace netui {

class TwndDeviceProp;
class TwndNetScan;

// Windows box types and answers the window's boxes use (app::kMb* flags for the rest).
inline constexpr std::uint32_t kMbYesNoCancel = 0x03, kMbRetryCancel = 0x05;
inline constexpr int kIdOk = 1, kIdCancel = 2, kIdRetry = 4, kIdYes = 6, kIdNo = 7;

// Every message box of the scan window (and of the routing-table commands run in it) goes through this one
// seam: text and caption as shown, the type flags; the answer is a kId* value. Unset: a real QMessageBox.
using ScanBoxSeam = std::function<int(QWidget* owner, const QString& text, const QString& caption, std::uint32_t type)>;
void setScanBoxSeam(ScanBoxSeam seam);
int ScanBox(QWidget* owner, const QString& text, const QString& caption, std::uint32_t type);

// The routing-table commands ("Построить и загрузить маршрутные таблицы", "Прочитать маршрутные таблицы"), run
// on the window thread with the window. The buttons and menu items stay disabled while their command is unset.
using ScanRoutesCommand = std::function<void(TwndNetScan& window)>;

// Data of a tree item that stands for a node (folder and block items carry none).
inline constexpr int kRoleNodeId = Qt::UserRole;        // u16 node id, 0: no data
inline constexpr int kRoleItemState = Qt::UserRole + 1; // item state (0 new .. 6 bad address)
inline constexpr int kRoleConfigMark = Qt::UserRole + 2;// in-configuration mark (state image 1 or 0)

std::uint16_t itemNodeId(const QTreeWidgetItem* item);
bool itemHasData(const QTreeWidgetItem* item);
std::uint8_t itemState(const QTreeWidgetItem* item);

// The tree services shared with other windows.
// Adds the number of all descendants of `item` (not the item itself) to *counter; `window` is not used.
void CountTreeDescendants(QWidget* window, const QTreeWidgetItem* item, std::uint32_t* counter);
// The first item, depth first over the whole tree, whose data carries `nodeId`; null when none.
QTreeWidgetItem* NetScanFindTreeItem(QWidget* window, QTreeWidget* tree, std::uint16_t nodeId);
// Absolute (depth-first, 0-based) index of an item; the item at an index (null when past the end).
int treeAbsoluteIndex(const QTreeWidget* tree, const QTreeWidgetItem* item);
QTreeWidgetItem* treeItemAt(const QTreeWidget* tree, int absoluteIndex);
std::vector<QTreeWidgetItem*> treePreorder(const QTreeWidget* tree);

// Drag into the configuration, as plain functions over the trees. `selection` is the source's selection in the
// order in which the items were selected.
bool ConfigAcceptsMove(const QTreeWidget* config, const QTreeWidgetItem* dragged, const QTreeWidgetItem* target);
bool ConfigAcceptsCopy(const QTreeWidget* config, const std::vector<QTreeWidgetItem*>& selection,
                       const QTreeWidgetItem* target);

class TwndNetScan : public QDialog {
  Q_OBJECT
 public:
  explicit TwndNetScan(net::NetworkScanner& scanner = net::networkScanner(), QWidget* parent = nullptr);
  ~TwndNetScan() override;

  // ---- the routing-table commands' seam (set before or after the window is created)
  static void setRoutesCommands(ScanRoutesCommand write, ScanRoutesCommand read);
  static bool hasRoutesCommands();

  // ---- what the routing-table commands use
  net::NetworkScanner& scanner() { return m_scanner; }
  common::NodeList* results() { return m_scanner.results(); }
  common::NodeList* references() { return m_scanner.references(); }
  // Waits for the started operation (nested event loop, progress display, btnAbort usable); ScanLastResult.
  std::uint16_t WaitForScanOperation();
  void ShowScanProgress();
  void HideScanProgress();
  void UpdateScanProgress();
  // Before anything is sent to a node of a result loaded from the profile: every node on its way asked once.
  std::uint16_t InitPathToNode(common::DeviceRecord* node);
  // The error box of a command ("Ошибка при обработке устройства" with the failed node when the scanner names one).
  void ShowScanError(std::uint16_t code);
  bool routesDone() const { return m_driver.routesDone; }
  void setRoutesDone(bool done) { m_driver.routesDone = done; }
  bool loadedFromProfile() const { return m_driver.loadedFromProfile; }
  bool saved() const { return m_saved; }
  // A box through the window's seam.
  int askBox(const QString& text, const QString& caption, std::uint32_t type);
  // The profile folder the window saves into and loads from (files by their fixed names).
  std::string profileFolder() const;
  void setProfileFolder(const std::string& folder) { m_folder = folder; }

  // ---- the trees and the item services
  QTreeWidget* rawTree() const { return tvRawScan; }
  QTreeWidget* blockTree() const { return tvScanByBlock; }
  QTreeWidget* configTree() const { return tvConfig; }
  void BuildBlockTree();
  void UpdateConfigMark(std::uint16_t nodeId);
  void NetScanClearMarks();
  void RefreshTreeTexts();
  // Sets an item's state and redraws it.
  void setItemState(QTreeWidgetItem* item, std::uint8_t state);
  // The source's selection in selection order (tvScanByBlock).
  std::vector<QTreeWidgetItem*> blockSelectionInOrder() const;
  void CopyItemToConfig(QTreeWidgetItem* source, QTreeWidgetItem* parent);
  // The drag handlers, callable without a mouse: true when the drop would be / was accepted.
  bool tvConfigDragOver(QTreeWidget* source, QTreeWidgetItem* target);
  void tvConfigDragDrop(QTreeWidget* source, QTreeWidgetItem* target);

  // Saved and closed: the profile's tables are to be reloaded from the files just written.
  bool savedAndClosed() const { return m_savedAndClosed; }
  // ---- handlers
  void FormShow();
  bool FormCloseQuery();
  void FormClose();
  void btnLoadClick();
  void btnSaveClick();
  void btnCancelClick();
  void btnScanAllClick();
  void btnScanRootClick();
  void mniScanNodeClick(std::uint16_t nodeId);
  void mniScanChainClick(std::uint16_t nodeId);
  void mniSendHelloClick(std::uint16_t nodeId);
  void mniDeleteNodeClick();
  void mniDevPropClick(std::uint16_t nodeId);
  void btnWriteRoutesClick();
  void btnReadRoutesClick();
  void btnAddItemClick();
  void btnAddSubItemClick();
  void btnDelItemClick();
  void btnExpandClick();
  void btnAbortClick();
  void mniResetErrCounterClick();
  void mniShowLegendClick();
  void TreeViewMouseDown(QTreeWidget* sender, QTreeWidgetItem* item, Qt::MouseButton button, const QPoint& globalPos);
  void WarnIfNoActiveLinks();
  bool LoadScanResult();
  int SaveScanResult();

  TwndDeviceProp* deviceProp() const { return m_prop; }
  // Runs the device properties dialog modally; tests replace it (its result code).
  void setDialogRunner(std::function<int(QDialog&)> run) { m_runDialog = std::move(run); }
  bool waiting() const { return m_waiting > 0; }
  // Every way of closing ends here: refused while a command waits, then the close question.
  void reject() override;
  void done(int r) override;

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  class LogSink;
  void buildUi();
  void updateRouteButtons();
  void clearTrees();
  void applyRawTree();  // the raw tree widget from the scanner's raw tree
  QTreeWidgetItem* rawItemFor(int rawHandle) const;
  void paintItem(QTreeWidgetItem* item);
  void setNodeHint(QTreeWidget* sender, const common::DeviceRecord& node);
  void selectNodeEverywhere(std::uint16_t nodeId, QTreeWidget* sender);
  void DeleteNodeSubtree(QTreeWidgetItem* rawItem);
  void waitRound();
  void setConfigItemState(std::uint16_t nodeId, std::uint8_t state);
  void enableForProgress(bool enable);
  // The checks and the save of save-and-close; true when the window is to close.
  bool saveAndClose();

  net::NetworkScanner& m_scanner;
  net::ScanDriver m_driver;
  std::unique_ptr<LogSink> m_sink;
  QTimer* m_logTimer = nullptr;
  std::string m_folder;
  bool m_scannerStarted = false;
  bool m_saved = true;
  bool m_savedAndClosed = false;
  bool m_closeChecked = false;
  std::function<int(QDialog&)> m_runDialog;
  bool m_routesEnabled = false;
  bool m_expand = false;
  int m_waiting = 0;
  net::ScanProgress m_lastProgress{};
  std::vector<RootLinkEntry> m_rootLinks;
  std::vector<QTreeWidgetItem*> m_blockSelection;
  TwndDeviceProp* m_prop = nullptr;

 public:
  // Components by their names.
  QToolBar* tlbNetScan = nullptr;
  QAction *btnLoad = nullptr, *btnScanAll = nullptr, *btnWriteRoutes = nullptr, *btnReadRoutes = nullptr;
  QFrame *pnlScan = nullptr, *pnlDown = nullptr, *pnlBlocks = nullptr, *pnlConfig = nullptr, *pnlButtons = nullptr;
  QFrame* pnlState = nullptr;
  QTreeWidget *tvRawScan = nullptr, *tvScanByBlock = nullptr, *tvConfig = nullptr;
  QGroupBox* gbLegend = nullptr;
  QToolBar* tlbConfig = nullptr;
  QAction *btnAddItem = nullptr, *btnAddSubItem = nullptr, *btnDelItem = nullptr, *btnExpand = nullptr;
  QPlainTextEdit* Memo1 = nullptr;
  QPushButton *btnSave = nullptr, *btnCancel = nullptr, *btnAbort = nullptr;
  QStatusBar* Status = nullptr;
  QLabel *statusPanels[3] = {nullptr, nullptr, nullptr};
  QLabel *lblCurOp = nullptr, *lblDevText = nullptr, *lblDevsComplete = nullptr;
  QProgressBar* cgProgress = nullptr;
  QMenu* pmTreeView = nullptr;
  QAction *mniScanNode = nullptr, *mniScanChain = nullptr, *mniDeleteNode = nullptr, *mniSendHello = nullptr,
          *mniDevProp = nullptr, *mniExpandAll = nullptr, *mniCollapseAll = nullptr, *mniSplit1 = nullptr,
          *mniSplit2 = nullptr, *mniSplit3 = nullptr;
  QMenu *mmFile = nullptr, *mmView = nullptr, *mniScan = nullptr, *mniRoutes = nullptr;
  QAction *mniLoad = nullptr, *mniSaveClose = nullptr, *mniShowLegend = nullptr, *mniNewScan = nullptr,
          *mniScanRoot = nullptr, *mniScanSelected = nullptr, *mniScanChainDevs = nullptr,
          *mniResetErrCounter = nullptr, *mniWriteRoutes = nullptr, *mniReadRoutes = nullptr,
          *mniScanProfile = nullptr;
};

}  // namespace netui
