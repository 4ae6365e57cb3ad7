// The console's settings page "Конфигурация" (ts_cfg_config): the device list with the scan, the four trees on
// their tabs and the page's tool bar, thin over the editor's model. Hosted by the console window's page stack.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>

#include <QWidget>

#include "dispatch/console/console_config_tree.h"
#include "dispatch/console/console_device_list.h"

class QLineEdit;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QFrame;
class QKeyEvent;

namespace dispatch {

class Tfrm_DS_CONTROL;
class Tfrm_DS_EDIT_SUB;
class Tfrm_DS_ADD_USER;

// The external subscriber dialog's three texts (Windows-1251).
struct ExternalSubscriberText {
  std::string name, number, gateway;
};

class ConsoleConfigPage : public QWidget {
  Q_OBJECT
 public:
  explicit ConsoleConfigPage(Tfrm_DS_CONTROL& console, QWidget* parent = nullptr);

  console::ConfigEditor& editor() { return m_editor; }
  console::DeviceList& devices() { return m_devices; }
  int viewMode() const { return m_viewMode; }

  // Seams (the dialogs and the program's DS engine by default; tests replace them).
  std::function<std::optional<std::string>(const std::string& current)> askName;
  std::function<std::optional<ExternalSubscriberText>(const ExternalSubscriberText& preset)> askExternal;
  std::function<engine::DsNet&()> dsEngine;
  std::function<void()> waitOperation;  // the progress window until the engine is idle

  // " Конфигурация ": fills the page from the files and shows it.
  void btnConfigClick();
  void btnAddGroupClick();
  void btnAddConferencClick();
  void btnAddUserClick();
  void btnDelGroupClick();
  void btnEditSubClick();
  void btnSaveClick();
  void btnNodeUpClick();
  void btnNodeDownClick();
  void btnExpandCollapseClick();
  void btnSearchClick(bool pressed);
  void btnSearchDeviceClick();
  void btnMyNumerClick();
  void btnAddNumerClick();
  void pgc1Change(int tab);
  void edtSConfigChange();
  void edtSConfigEnter();
  void edtSConfigEscape();
  // The mouse-down handlers with the item under the pointer (-1 none) and the modifier keys held.
  void tvListGroupMouseDown(int tree, int item);
  void tvListDeviceMouseDown(int item, bool ctrlOrShift);
  // A drop of the device list's selection on item `item` of a tree.
  void tvListGroupDragDrop(int tree, int item);
  void tvListGroupDblClick(int tree);
  // Selection of the device list in selection order (the list's own selection follows).
  void selectDevices(const std::vector<int>& items);
  void selectTreeItem(int tree, int item);

  QTreeWidget* treeView(int tree) const { return m_trees[std::size_t(tree)]; }

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void build();
  void renderTree(int tree);
  void renderDevices();
  void renderAll();
  void syncSave();
  void syncExpandPicture();
  int activeTree() const;
  console::CfgEditorUi ui();
  bool runExternalDialog(ExternalSubscriberText& t);
  void setStatusPanel(int panel, const QString& text);
  void searchConfig(bool next);

  Tfrm_DS_CONTROL& m_console;
  console::ConfigEditor m_editor;
  console::DeviceList m_devices;
  int m_viewMode = 0;
  bool m_rendering = false;

  QTreeWidget* tvListDevice;
  QTabWidget* pgc1;
  QWidget *tsGroup, *tsGroupVoice, *tsGroupNotice, *tsConf;
  std::array<QTreeWidget*, console::kCfgTrees> m_trees{};
  QPushButton *btnAddGroup, *btnAddConferenc, *btnAddUser, *btnDelGroup, *btnEditSub, *btnNodeDown, *btnNodeUp,
      *btnExpandCollapse, *btnSearch, *btnSave, *btnSearchDevice, *btnMyNumer, *btnAddNumer;
  QFrame* pnlSearchConfig;
  QLineEdit* edtSConfig;
  Tfrm_DS_EDIT_SUB* m_editSub = nullptr;
  Tfrm_DS_ADD_USER* m_addUser = nullptr;
};

// Sets the console's settings hooks for this page, the poll, option and journal pages; call before the console
// window is made.
void InstallConsoleEditorPages();
// The console's page of that objectName, made on first use and added to its page stack.
ConsoleConfigPage& consoleConfigPage(Tfrm_DS_CONTROL& w);

}  // namespace dispatch
