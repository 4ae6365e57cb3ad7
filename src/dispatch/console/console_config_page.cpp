/*
 * Lets the operator edit the console's group, conference, voice and notice trees and fill them
 * with telephones from a list of scanned devices. btnConfigClick loads both models, m_editor for
 * the trees and m_devices for the list, and has to run before the page is used. After that a
 * handler changes a model first, then redraws the widgets from it and enables the save button as
 * the model says. Widget items carry nothing but a model index, and m_rendering mutes the signals
 * that a redraw causes. Nothing reaches the files or the console's running state until
 * btnSaveClick, apart from a device scan.
 */
#include "dispatch/console/console_config_page.h"

#include <algorithm>

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include "app/main/Settings.h"
#include "app/main/TMessageBoxAdv.h"
#include "common/cp1251.h"
#include "common/device_names.h"
#include "dispatch/console/Tfrm_DS_CONTROL.h"
#include "dispatch/console/Tfrm_DS_EDIT_SUB.h"
#include "dispatch/console/console_files.h"
#include "dispatch/console/console_settings_pages.h"
#include "dispatch/engine/ds_devices_file.h"
#include "dispatch/engine/ds_traffic.h"
#include "dispatch/engine/dsnet.h"

namespace dispatch {

using namespace console;

namespace {

// Position of the item in its model. It is stamped at each render, so it holds only until the
// model behind the widget changes.
constexpr int kCfgIndexRole = Qt::UserRole + 1;
constexpr int kCfgPictureRole = Qt::UserRole + 2;
constexpr int kCfgStateRole = Qt::UserRole + 3;

// The models keep their texts in Windows-1251 and the widgets in Unicode, so a text crosses over
// here in each direction, by way of UTF-8.
QString cfgPageText(const std::string& cp1251) { return QString::fromStdString(common::cp1251ToUtf8(cp1251)); }
std::string cfgPageCp(const QString& s) { return common::utf8ToCp1251(s.toStdString()); }

// The five lists of the page: the trees take drops on an item, the device list starts drags and takes none.
class ConfigPageTree : public QTreeWidget {
 public:
  ConfigPageTree(QWidget* parent, const char* name, bool deviceList) : QTreeWidget(parent), m_deviceList(deviceList) {
    // Extended selection lets several telephones be copied or dragged at once. In-place editing is
    // off because names are changed through dialogs, which update the model; an edit inside the
    // item would change the widget alone.
    setObjectName(name);
    setHeaderHidden(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    if (deviceList) {
      setSelectionMode(QAbstractItemView::ExtendedSelection);
      setDragEnabled(true);
      setDragDropMode(QAbstractItemView::DragOnly);
    } else {
      setAcceptDrops(true);
      setDragDropMode(QAbstractItemView::DropOnly);
    }
  }
  // Both callbacks get a model index, not an item pointer. For `pressed` it is -1 when the press
  // hit empty space, while `dropped` is called with an item under the pointer only.
  std::function<void(int item, bool ctrlOrShift)> pressed;
  std::function<void(int item)> dropped;

  static int indexOf(const QTreeWidgetItem* it) { return it ? it->data(0, kCfgIndexRole).toInt() : -1; }

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    // The base class goes first: it updates the selection, and with it m_devices.selection through
    // itemSelectionChanged, which tvListDeviceMouseDown reads from the callback.
    QTreeWidget::mousePressEvent(e);
    if (pressed)
      pressed(indexOf(itemAt(e->position().toPoint())),
              e->modifiers().testAnyFlags(Qt::ControlModifier | Qt::ShiftModifier));
  }
  // Entering is accepted for the whole tree; whether a given spot takes the drop is decided in
  // dragMoveEvent, item by item.
  void dragEnterEvent(QDragEnterEvent* e) override {
    if (m_deviceList) return e->ignore();
    e->acceptProposedAction();
  }
  void dragMoveEvent(QDragMoveEvent* e) override {
    if (m_deviceList || !itemAt(e->position().toPoint())) return e->ignore();
    e->acceptProposedAction();
  }
  void dropEvent(QDropEvent* e) override {
    QTreeWidgetItem* it = itemAt(e->position().toPoint());
    if (m_deviceList || !it) return e->ignore();
    // Reporting a copy matters to the source list: after a move the Qt view would remove the
    // dragged rows itself. The base dropEvent is not called, so no item is inserted here; the
    // callback changes the model and the redraw shows the result.
    e->setDropAction(Qt::CopyAction);
    e->accept();
    if (dropped) dropped(indexOf(it));
  }

 private:
  bool m_deviceList;
};

QPushButton* cfgPageButton(QWidget* parent, const char* name, const char* text, const char* hint) {
  auto* b = new QPushButton(QString::fromUtf8(text), parent);
  b->setObjectName(name);
  if (hint) b->setToolTip(QString::fromUtf8(hint));
  return b;
}

}  // namespace

// The dialogs, the engine and the wait are held as replaceable functions, and the rest of the page
// goes through them. They are set before build() and looked up at each use, so a replacement made
// later takes effect at once.
ConsoleConfigPage::ConsoleConfigPage(Tfrm_DS_CONTROL& console, QWidget* parent)
    : QWidget(parent), m_console(console) {
  setObjectName("ts_cfg_config");
  askName = [this](const std::string& current) -> std::optional<std::string> {
    // Created at the first question and kept for the next ones; the page is its parent and deletes
    // it. Any way of closing it other than accepting gives nullopt, which callers take as "change
    // nothing".
    if (!m_editSub) m_editSub = new Tfrm_DS_EDIT_SUB(this);
    m_editSub->lbledtNameSub->setText(cfgPageText(current));
    if (m_editSub->exec() != QDialog::Accepted) return std::nullopt;
    return cfgPageCp(m_editSub->lbledtNameSub->text());
  };
  askExternal = [this](const ExternalSubscriberText& preset) -> std::optional<ExternalSubscriberText> {
    if (!m_addUser) m_addUser = new Tfrm_DS_ADD_USER(this);
    m_addUser->lbledtNameUser->setText(cfgPageText(preset.name));
    m_addUser->lbledtNumber->setText(cfgPageText(preset.number));
    m_addUser->lbledtGateway->setText(cfgPageText(preset.gateway));
    if (m_addUser->exec() != QDialog::Accepted) return std::nullopt;
    return ExternalSubscriberText{cfgPageCp(m_addUser->lbledtNameUser->text()),
                                  cfgPageCp(m_addUser->lbledtNumber->text()),
                                  cfgPageCp(m_addUser->lbledtGateway->text())};
  };
  dsEngine = []() -> engine::DsNet& { return engine::dsnet(); };
  waitOperation = [this] {
    // The global engine is passed without a widget, a replaced one together with this page.
    engine::DsShowOperationProgress(dsEngine(), &engine::dsnet() == &dsEngine() ? nullptr : this);
  };
  build();
}

void ConsoleConfigPage::build() {
  auto* root = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout;
  btnSearchDevice = cfgPageButton(this, "btnSearchDevice", " Сканирование ", "Произвести сканирование устройств");
  btnMyNumer = cfgPageButton(this, "btnMyNumer", "Телефон оператора",
                             "Закрепить номер за данным компьютером (телефон оператора)");
  btnAddNumer = cfgPageButton(this, "btnAddNumer", ">>", "Скопировать выбранные номера в группу/конференцию");
  btnAddGroup = cfgPageButton(this, "btnAddGroup", "Группа", "Создать  группу");
  btnAddConferenc = cfgPageButton(this, "btnAddConferenc", "Конференция", "Создать конференцию");
  btnAddUser = cfgPageButton(this, "btnAddUser", "Абонент", "Создать внешнего абонента");
  btnDelGroup = cfgPageButton(this, "btnDelGroup", "Удалить", "Удалить выбранный узел");
  btnEditSub = cfgPageButton(this, "btnEditSub", "Изменить", "Редактировать выбранный узел");
  btnNodeDown = cfgPageButton(this, "btnNodeDown", "Ниже", "Переместить выбранный узел ниже");
  btnNodeUp = cfgPageButton(this, "btnNodeUp", "Выше", "Переместить выбранный узел выше");
  btnExpandCollapse = cfgPageButton(this, "btnExpandCollapse", "Развернуть", "Свернуть/развернуть дерево в фокусе");
  btnSearch = cfgPageButton(this, "btnSearch", "Поиск", nullptr);
  btnSearch->setCheckable(true);
  btnSave = cfgPageButton(this, "btnSave", "Сохранить ", "Сохранить текущую конфигурацию");
  for (QPushButton* b : {btnSearchDevice, btnMyNumer, btnAddNumer, btnAddGroup, btnAddConferenc, btnAddUser,
                         btnDelGroup, btnEditSub, btnNodeUp, btnNodeDown, btnExpandCollapse, btnSearch, btnSave})
    bar->addWidget(b);
  bar->addStretch();
  root->addLayout(bar);
  pnlSearchConfig = new QFrame(this);
  pnlSearchConfig->setObjectName("pnlSearchConfig");
  auto* sl = new QHBoxLayout(pnlSearchConfig);
  sl->setContentsMargins(0, 0, 0, 0);
  edtSConfig = new QLineEdit(pnlSearchConfig);
  edtSConfig->setObjectName("edtSConfig");
  edtSConfig->setMaxLength(63);
  sl->addWidget(edtSConfig);
  pnlSearchConfig->hide();
  root->addWidget(pnlSearchConfig);

  auto* body = new QHBoxLayout;
  auto* devices = new ConfigPageTree(this, "tvListDevice", true);
  tvListDevice = devices;
  auto* left = new QVBoxLayout;
  left->addWidget(new QLabel(QString::fromUtf8("Список устройств"), this));
  left->addWidget(tvListDevice, 1);
  body->addLayout(left, 1);
  pgc1 = new QTabWidget(this);
  pgc1->setObjectName("pgc1");
  const char* tabNames[kCfgTrees] = {"tsGroup", "tsConf", "tsGroupVoice", "tsGroupNotice"};
  const char* tabTexts[kCfgTrees] = {"Группы", "Конференции", "Голосовой вызов", "Оповещение"};
  const char* treeNames[kCfgTrees] = {"tvListGroup", "tvListConferenc", "tvListGroupVoice", "tvListGroupNotice"};
  QWidget* tabs[kCfgTrees];
  for (int t = 0; t < kCfgTrees; ++t) {
    // Made without a parent on purpose: the addTab calls below hand it over to pgc1.
    tabs[t] = new QWidget;
    tabs[t]->setObjectName(tabNames[t]);
    auto* tl = new QVBoxLayout(tabs[t]);
    auto* tree = new ConfigPageTree(tabs[t], treeNames[t], false);
    // `t` is captured by value, since the handlers outlive the loop and each must keep its own
    // tree number.
    tree->pressed = [this, t](int item, bool) { tvListGroupMouseDown(t, item); };
    tree->dropped = [this, t](int item) { tvListGroupDragDrop(t, item); };
    connect(tree, &QTreeWidget::itemDoubleClicked, this, [this, t](QTreeWidgetItem*, int) { tvListGroupDblClick(t); });
    // Opening and closing a branch is written into the model, because renderTree rebuilds the
    // items and restores their state from there. The m_rendering check keeps the renderer's own
    // setExpanded calls from being recorded as the user's.
    connect(tree, &QTreeWidget::itemExpanded, this, [this, t](QTreeWidgetItem* it) {
      if (!m_rendering && m_editor.tree(t).valid(ConfigPageTree::indexOf(it)))
        m_editor.tree(t).at(ConfigPageTree::indexOf(it)).expanded = true;
    });
    connect(tree, &QTreeWidget::itemCollapsed, this, [this, t](QTreeWidgetItem* it) {
      if (!m_rendering && m_editor.tree(t).valid(ConfigPageTree::indexOf(it)))
        m_editor.tree(t).at(ConfigPageTree::indexOf(it)).expanded = false;
    });
    tl->addWidget(tree);
    m_trees[std::size_t(t)] = tree;
  }
  tsGroup = tabs[kCfgGroups];
  tsConf = tabs[kCfgConferences];
  tsGroupVoice = tabs[kCfgVoice];
  tsGroupNotice = tabs[kCfgNotice];
  // The tab order of the page: groups, voice, notice, conferences.
  pgc1->addTab(tsGroup, QString::fromUtf8(tabTexts[kCfgGroups]));
  pgc1->addTab(tsGroupVoice, QString::fromUtf8(tabTexts[kCfgVoice]));
  pgc1->addTab(tsGroupNotice, QString::fromUtf8(tabTexts[kCfgNotice]));
  pgc1->addTab(tsConf, QString::fromUtf8(tabTexts[kCfgConferences]));
  body->addWidget(pgc1, 2);
  root->addLayout(body, 1);

  devices->pressed = [this](int item, bool mod) { tvListDeviceMouseDown(item, mod); };
  connect(tvListDevice, &QTreeWidget::itemSelectionChanged, this, [this] {
    // A redraw clears the widget's selection for a moment; without this return the remembered
    // order would be lost before renderDevices could apply it again.
    if (m_rendering) return;
    // The order in which the items were selected: those still selected keep their place, new ones follow.
    std::vector<int> now;
    for (QTreeWidgetItem* it : tvListDevice->selectedItems()) now.push_back(ConfigPageTree::indexOf(it));
    // Example: the remembered order is 5, 2 and item 3 is added. The first loop keeps 5, 2; the
    // sorted list 2, 3, 5 then adds only 3, giving 5, 2, 3. The last element is thus the latest
    // pick, which the search and the copy button start from. Sorting makes several items added at
    // once follow in list order.
    std::vector<int> order;
    for (int i : m_devices.selection)
      if (std::find(now.begin(), now.end(), i) != now.end()) order.push_back(i);
    std::sort(now.begin(), now.end());
    for (int i : now)
      if (std::find(order.begin(), order.end(), i) == order.end()) order.push_back(i);
    m_devices.selection = std::move(order);
  });
  // Connected after the tabs are in place: the first addTab already emits currentChanged, and
  // pgc1Change would otherwise run in the middle of build().
  connect(pgc1, &QTabWidget::currentChanged, this, &ConsoleConfigPage::pgc1Change);
  connect(btnAddGroup, &QPushButton::clicked, this, &ConsoleConfigPage::btnAddGroupClick);
  connect(btnAddConferenc, &QPushButton::clicked, this, &ConsoleConfigPage::btnAddConferencClick);
  connect(btnAddUser, &QPushButton::clicked, this, &ConsoleConfigPage::btnAddUserClick);
  connect(btnDelGroup, &QPushButton::clicked, this, &ConsoleConfigPage::btnDelGroupClick);
  connect(btnEditSub, &QPushButton::clicked, this, &ConsoleConfigPage::btnEditSubClick);
  connect(btnSave, &QPushButton::clicked, this, &ConsoleConfigPage::btnSaveClick);
  connect(btnNodeUp, &QPushButton::clicked, this, &ConsoleConfigPage::btnNodeUpClick);
  connect(btnNodeDown, &QPushButton::clicked, this, &ConsoleConfigPage::btnNodeDownClick);
  connect(btnExpandCollapse, &QPushButton::clicked, this, &ConsoleConfigPage::btnExpandCollapseClick);
  connect(btnSearch, &QPushButton::toggled, this, &ConsoleConfigPage::btnSearchClick);
  connect(btnSearchDevice, &QPushButton::clicked, this, &ConsoleConfigPage::btnSearchDeviceClick);
  connect(btnMyNumer, &QPushButton::clicked, this, &ConsoleConfigPage::btnMyNumerClick);
  connect(btnAddNumer, &QPushButton::clicked, this, &ConsoleConfigPage::btnAddNumerClick);
  connect(edtSConfig, &QLineEdit::textEdited, this, &ConsoleConfigPage::edtSConfigChange);
  connect(edtSConfig, &QLineEdit::returnPressed, this, &ConsoleConfigPage::edtSConfigEnter);
}

// The tab's widget is compared and not its position, because the tabs stand in another order than
// the kCfg tree numbers. Anything that is not one of the three named tabs counts as the group
// tree.
int ConsoleConfigPage::activeTree() const {
  QWidget* w = pgc1->currentWidget();
  if (w == tsConf) return kCfgConferences;
  if (w == tsGroupVoice) return kCfgVoice;
  if (w == tsGroupNotice) return kCfgNotice;
  return kCfgGroups;
}

// Built anew for each operation, so it carries the askName in force at that moment.
CfgEditorUi ConsoleConfigPage::ui() {
  CfgEditorUi u;
  u.askName = askName;
  u.consoleError = [this](int code) { m_console.ShowConsoleError(code); };
  return u;
}

void ConsoleConfigPage::setStatusPanel(int panel, const QString& text) {
  // The label is found by its object name, for example StatusBarPanel0; when the console has no
  // such label the text is dropped without a message.
  if (auto* l = m_console.findChild<QLabel*>(QString("StatusBarPanel%1").arg(panel))) l->setText(text);
}

// Rebuilds one tree widget from its flat model, in which a node's children follow it one level
// deeper. view->clear() destroys the old items, so no QTreeWidgetItem pointer may be kept across
// this call; keep the index instead.
void ConsoleConfigPage::renderTree(int t) {
  const CfgTree& tree = m_editor.tree(t);
  QTreeWidget* view = treeView(t);
  m_rendering = true;
  view->clear();
  std::vector<QTreeWidgetItem*> stack;
  std::vector<QTreeWidgetItem*> items;
  items.reserve(std::size_t(tree.count()));
  for (int i = 0; i < tree.count(); ++i) {
    const CfgNode& n = tree.at(i);
    // The stack holds the ancestors of the current node. For the levels 0, 1, 2, 1 the last node
    // cuts a stack of three down to one, so its parent is the first node and not the one before
    // it. The min stops a level that jumps too deep from growing the stack with null parents; such
    // a node goes under the deepest item there is.
    stack.resize(std::min<std::size_t>(stack.size(), std::size_t(n.level)));
    auto* it = stack.empty() ? new QTreeWidgetItem(view) : new QTreeWidgetItem(stack.back());
    it->setText(0, cfgPageText(n.text));
    it->setData(0, kCfgIndexRole, i);
    it->setData(0, kCfgPictureRole, n.image);
    // External subscribers of the group tree are drawn purple.
    if (t == kCfgGroups && n.kind() == kNodeExternal) it->setForeground(0, QColor(0x80, 0x00, 0x80));
    stack.push_back(it);
    items.push_back(it);
  }
  for (int i = 0; i < tree.count(); ++i) items[std::size_t(i)]->setExpanded(tree.at(i).expanded);
  const int s = m_editor.sel(t);
  // An index that is no longer valid leaves the tree with neither a current nor a selected item,
  // so the widget never shows a choice the model lacks.
  view->setCurrentItem(tree.valid(s) ? items[std::size_t(s)] : nullptr);
  if (!tree.valid(s)) view->clearSelection();
  m_rendering = false;
}

// Rebuilds the device list with the same item numbering as the model. A parent must come before
// its children in m_devices.items, since it is looked up among the items already made; a negative
// parent means top level.
void ConsoleConfigPage::renderDevices() {
  m_rendering = true;
  tvListDevice->clear();
  std::vector<QTreeWidgetItem*> items;
  for (int i = 0; i < m_devices.count(); ++i) {
    const auto& d = m_devices.items[std::size_t(i)];
    auto* it = d.parent < 0 ? new QTreeWidgetItem(tvListDevice) : new QTreeWidgetItem(items[std::size_t(d.parent)]);
    it->setText(0, cfgPageText(d.text));
    it->setData(0, kCfgIndexRole, i);
    it->setData(0, kCfgStateRole, d.stateImage);
    // Devices already used in the trees stand out in bold. The mark comes from the model, so it
    // has to be brought up to date before the redraw.
    if (d.stateImage == kCfgStateInUse) {
      QFont f = it->font(0);
      f.setBold(true);
      it->setFont(0, f);
    }
    items.push_back(it);
  }
  // The list's open and closed branches are not stored in the model, so every redraw opens all of
  // them.
  tvListDevice->expandAll();
  // The selection may come from an earlier, longer list, hence the range check before indexing.
  for (int i : m_devices.selection)
    if (i >= 0 && i < int(items.size())) items[std::size_t(i)]->setSelected(true);
  m_rendering = false;
}

void ConsoleConfigPage::renderAll() {
  renderDevices();
  for (int t = 0; t < kCfgTrees; ++t) renderTree(t);
  syncSave();
  syncExpandPicture();
}

void ConsoleConfigPage::syncSave() { btnSave->setEnabled(m_editor.saveEnabled); }

// The picture depends on m_viewMode, which says what the expand button and the search act on: 0 is
// the device list and t + 1 is tree t, so 3 means tree 2. Call this after each change of
// m_viewMode or of the expansion.
void ConsoleConfigPage::syncExpandPicture() {
  const int pic = CfgExpandPicture(m_editor, m_viewMode);
  btnExpandCollapse->setProperty("picture", pic);
  btnExpandCollapse->setText(QString::fromUtf8(pic == 12 ? "Развернуть" : "Свернуть"));
}

// Opens the page with a fresh state taken from the files and the settings. The order counts: the
// models first, then the controls, and renderAll once both are final.
void ConsoleConfigPage::btnConfigClick() {
  auto& s = m_console.state();
  const std::string devCfg = m_console.devCfgPath();
  engine::DsNet& net = dsEngine();
  // Zero is success. If the device file can't be read, the routing and the list from before stay
  // in use and the page opens all the same.
  if (engine::dsnet_load_devices(DsDevicesPath(devCfg), net.nodes()) == 0) {
    engine::DsRoutingRenew();
    FillDeviceList(m_devices, net.nodes());
  }
  // Edits that were not saved on an earlier visit are dropped here. The microphone option is set
  // after the reset, which would wipe it.
  m_editor = ConfigEditor{};
  m_editor.micOnForAdded = s.opt().flag(ConsoleOptions::kMicOnForAdded);
  LoadConfigEditor(m_editor, devCfg, s.opt().u16(ConsoleOptions::kTreeFormat));
  // The marks are cleared first because the list may be an old one, kept after a failed load, with
  // marks that belonged to the previous trees.
  for (auto& d : m_devices.items) d.stateImage = -1;
  MarkDevicesInUse(m_devices, m_editor);
  // Signals are blocked so that pgc1Change does not run while the page is half reset; the buttons
  // it would switch are set by hand below.
  pgc1->blockSignals(true);
  pgc1->setCurrentWidget(tsGroup);
  pgc1->blockSignals(false);
  btnSearch->blockSignals(true);
  btnSearch->setChecked(false);
  btnSearch->blockSignals(false);
  pnlSearchConfig->hide();
  btnAddGroup->show();
  btnAddUser->show();
  btnAddConferenc->hide();
  btnMyNumer->setEnabled(false);
  btnAddNumer->setEnabled(false);
  btnEditSub->setEnabled(false);
  m_viewMode = 0;
  // The operator's number is edited as a pending copy. It returns to the settings in btnSaveClick
  // only, so leaving the page without saving keeps the old one.
  m_editor.pendingOperatorNumber = s.ini.operatorNumber;
  m_editor.pendingOperatorNumberSet = s.ini.operatorNumberSet;
  m_editor.saveEnabled = false;
  renderAll();
  ConsoleShowSettingsPage(m_console, this, " - Конфигурация");
  QString gateway;
  // Without a gateway device the name stays empty, but the address from the settings is shown
  // anyway.
  if (const auto g = m_console.FindGatewayDevice()) gateway = cfgPageText(g->nameText());
  const auto& a = s.ini.gatewayAddress;
  setStatusPanel(0, QString::fromUtf8("Шлюз: %1, адрес: [%2.%3.%4.%5]")
                        .arg(gateway)
                        .arg(unsigned(a[0]))
                        .arg(unsigned(a[1]))
                        .arg(unsigned(a[2]))
                        .arg(unsigned(a[3])));
}

void ConsoleConfigPage::btnAddGroupClick() {
  const int t = activeTree();
  if (t == kCfgConferences) return;
  AddCfgGroup(m_editor, t, ui());
  renderTree(t);
  renderTree(kCfgConferences);
  treeView(t)->setFocus();
  syncSave();
}

// There is no check of the active tab: btnConfigClick and pgc1Change show this button for the
// conference tab only.
void ConsoleConfigPage::btnAddConferencClick() {
  AddCfgConference(m_editor, ui());
  renderTree(kCfgConferences);
  renderTree(kCfgGroups);
  treeView(kCfgConferences)->setFocus();
  syncSave();
}

// `t` is both the preset and the answer. It is overwritten before the gateway is checked, so on
// false it may hold rejected input and must not be used. A missing askExternal counts as a cancel.
bool ConsoleConfigPage::runExternalDialog(ExternalSubscriberText& t) {
  // An unknown gateway shows the error and the dialog again with what was typed.
  for (;;) {
    const auto answer = askExternal ? askExternal(t) : std::nullopt;
    if (!answer) return false;
    t = *answer;
    if (CfgGatewayKnown(dsEngine().nodes(), t.gateway)) return true;
    m_console.ShowConsoleError(10);
  }
}

void ConsoleConfigPage::btnAddUserClick() {
  // The checks come before the dialog, so nobody fills it in for a subscriber that can't be added.
  if (activeTree() != kCfgGroups || !CfgCanAddExternal(m_editor)) return;
  ExternalSubscriberText t{common::utf8ToCp1251("Абонент"), "0", "0"};
  if (!runExternalDialog(t)) return;
  AddCfgExternal(m_editor, t.name, t.number, t.gateway);
  renderTree(kCfgGroups);
  syncSave();
}

void ConsoleConfigPage::btnDelGroupClick() {
  const int t = activeTree();
  // False means nothing was deleted, and the page is left alone. The device list goes along with
  // the call and is redrawn after it because of its in-use marks.
  if (!DeleteSelectedNode(m_editor, t, &m_devices)) return;
  renderTree(t);
  renderDevices();
  treeView(t)->setFocus();
  syncSave();
}

void ConsoleConfigPage::btnEditSubClick() {
  const int t = activeTree();
  const int s = m_editor.sel(t);
  const CfgTree& tree = m_editor.tree(t);
  // Item 0 of the group tree can't be edited; in the other trees the first item can.
  if (!tree.valid(s) || (t == kCfgGroups && s == 0)) return;
  if (tree.at(s).kind() == kNodeExternal) {
    const auto parts = SplitSubscriberText(tree.at(s).text);
    const std::size_t line = tree.at(s).lineIndex();
    // The gateway is not part of the node's text but is kept in extNumbers under the node's line
    // index. An index past the end gives an empty gateway in the dialog instead of a read outside
    // the vector.
    ExternalSubscriberText x{parts.name, parts.number, line < m_editor.extNumbers.size() ? m_editor.extNumbers[line] : ""};
    if (runExternalDialog(x)) EditCfgExternal(m_editor, s, x.name, x.number, x.gateway);
  } else {
    EditTreeNodeName(m_editor, t, s, ui());
  }
  for (int k = 0; k < kCfgTrees; ++k) renderTree(k);
  syncSave();
}

// An external subscriber opens the same dialog as the edit button, and a telephone in a group or
// conference is renamed. For other nodes, and for anything in the voice and notice trees, the
// double click edits nothing.
void ConsoleConfigPage::tvListGroupDblClick(int t) {
  const int s = m_editor.sel(t);
  const CfgTree& tree = m_editor.tree(t);
  if (!tree.valid(s)) return;
  if (t == kCfgGroups && activeTree() == kCfgGroups && tree.at(s).kind() == kNodeExternal) return btnEditSubClick();
  if ((t == kCfgGroups || t == kCfgConferences) && tree.at(s).kind() == kNodePhone) {
    EditTreeNodeName(m_editor, t, s, ui());
    for (int k = 0; k < kCfgTrees; ++k) renderTree(k);
    syncSave();
  }
}

// Writes the files, then has the console reload its own trees from them. The save comes first and
// a failure returns at once, so the running trees, the operator's number and the settings are
// untouched by it.
void ConsoleConfigPage::btnSaveClick() {
  auto& s = m_console.state();
  const std::string devCfg = m_console.devCfgPath();
  std::string error;
  if (!SaveConfigEditor(m_editor, devCfg, &error)) {
    // The page stays as it is, its changes kept for another try.
    if (m_console.messageBox)
      m_console.messageBox(QString::fromUtf8("Конфигурация не сохранена.\n") + QString::fromStdString(error),
                           QString::fromUtf8("Ошибка"), app::kMbOk | app::kMbIconError);
    return;
  }
  // The reload has to read with the format just written, not the one the page was opened with, so
  // the option is switched before it.
  s.ini.options.setU16(ConsoleOptions::kTreeFormat, kDsTreeFormat);
  LoadConsoleTrees(devCfg, kDsTreeFormat, s.tree, s.ext);
  // Must follow every load of the trees: loading replaces s.tree, and with it what the conference
  // code had appended.
  m_console.conferenceTreesLoaded();
  s.ini.operatorNumber = m_editor.pendingOperatorNumber;
  s.ini.operatorNumberSet = m_editor.pendingOperatorNumberSet;
  if (s.ini.operatorNumberSet) {
    m_console.SaveDsControlIni();
    setStatusPanel(1, QString::fromUtf8("Номер: ") +
                          QString::fromStdString(engine::ds_bcd_to_number(s.ini.operatorNumber)));
  }
  m_console.RefreshViews();
  ConsoleShowSettingsMenu(m_console);
  setStatusPanel(0, QString::fromUtf8("Конфигурация сохранена"));
  s.AllocPollStates();
  s.journal.AddJournalEvent("0", 7);
}

// The tree is redrawn only when the node really moved; at a place where it can't move the widget
// keeps its items.
void ConsoleConfigPage::btnNodeUpClick() {
  const int t = activeTree();
  if (MoveCfgNode(m_editor, t, true, m_viewMode)) renderTree(t);
  syncSave();
}

void ConsoleConfigPage::btnNodeDownClick() {
  const int t = activeTree();
  if (MoveCfgNode(m_editor, t, false, m_viewMode)) renderTree(t);
  syncSave();
}

void ConsoleConfigPage::btnExpandCollapseClick() {
  // The model is switched first and the new state returned. A tree is then redrawn from its model,
  // whereas the device list keeps its expansion in the widget alone and is opened or closed
  // directly.
  const bool expand = ToggleCfgExpand(m_editor, m_viewMode);
  if (m_viewMode == 0) {
    m_rendering = true;
    if (expand) tvListDevice->expandAll();
    else tvListDevice->collapseAll();
    m_rendering = false;
  } else {
    renderTree(m_viewMode - 1);
  }
  syncExpandPicture();
}

void ConsoleConfigPage::btnSearchClick(bool pressed) {
  // This runs from the button's toggled signal and also from Escape. In the second case the button
  // has to be released here, and the blocked signals keep that from calling this method again.
  btnSearch->blockSignals(true);
  btnSearch->setChecked(pressed);
  btnSearch->blockSignals(false);
  pnlSearchConfig->setVisible(pressed);
  if (pressed) {
    edtSConfig->setFocus();
    edtSConfig->selectAll();
  }
}

namespace {

// The device list's texts in its full order.
std::vector<std::string> cfgPageDeviceTexts(const DeviceList& d) {
  // The result has one text per device in the same order, so a hit's position is directly the
  // device's index.
  std::vector<std::string> out;
  for (const auto& it : d.items) out.push_back(it.text);
  return out;
}

}  // namespace

// Searches the list or tree that m_viewMode names, starting from its current item: the latest
// picked device or the tree's selection. Typing passes next = false and Enter passes true. With no
// hit the selection stays; a hit in the device list replaces a multiple selection by that one
// device.
void ConsoleConfigPage::searchConfig(bool next) {
  const std::string text = cfgPageCp(edtSConfig->text());
  if (m_viewMode == 0) {
    const int cur = m_devices.selection.empty() ? -1 : m_devices.selection.back();
    const int f = SearchCfgTexts(cfgPageDeviceTexts(m_devices), cur, text, next);
    if (f >= 0) selectDevices({f});
    return;
  }
  const int t = m_viewMode - 1;
  const int f = SearchCfgTexts(CfgTexts(m_editor.tree(t)), m_editor.sel(t), text, next);
  if (f >= 0) selectTreeItem(t, f);
}

void ConsoleConfigPage::edtSConfigChange() { searchConfig(false); }

void ConsoleConfigPage::edtSConfigEnter() { searchConfig(true); }

void ConsoleConfigPage::edtSConfigEscape() { btnSearchClick(false); }

void ConsoleConfigPage::selectDevices(const std::vector<int>& items) {
  // The model takes the given order as it is. The widget follows under m_rendering, since its
  // selection signals would otherwise rebuild that order.
  m_devices.selection = items;
  m_rendering = true;
  tvListDevice->clearSelection();
  for (QTreeWidgetItemIterator it(tvListDevice); *it; ++it)
    if (std::find(items.begin(), items.end(), ConfigPageTree::indexOf(*it)) != items.end()) {
      (*it)->setSelected(true);
      tvListDevice->scrollToItem(*it);
    }
  m_rendering = false;
}

void ConsoleConfigPage::selectTreeItem(int t, int item) {
  // An index outside the tree becomes -1 in the model. No widget item carries -1, so the search
  // below finds nothing and the widget is cleared as well.
  m_editor.sel(t) = m_editor.tree(t).valid(item) ? item : -1;
  m_rendering = true;
  QTreeWidgetItem* found = nullptr;
  for (QTreeWidgetItemIterator it(treeView(t)); *it; ++it)
    if (ConfigPageTree::indexOf(*it) == item) found = *it;
  treeView(t)->setCurrentItem(found);
  if (!found) treeView(t)->clearSelection();
  else treeView(t)->scrollToItem(found);
  m_rendering = false;
}

void ConsoleConfigPage::tvListGroupMouseDown(int t, int item) {
  btnAddNumer->setEnabled(false);
  m_viewMode = t + 1;
  // Only one tree may hold a selection at a time, so the other three lose theirs in both the model
  // and the widget.
  for (int k = 0; k < kCfgTrees; ++k)
    if (k != t) {
      m_editor.sel(k) = -1;
      treeView(k)->clearSelection();
      treeView(k)->setCurrentItem(nullptr);
    }
  syncExpandPicture();
  const CfgTree& tree = m_editor.tree(t);
  if (tree.valid(item)) {
    selectTreeItem(t, item);
    const bool phoneSelected = !m_devices.selection.empty() && m_devices.isPhone(m_devices.selection.back());
    const int fc = tree.firstChild(item);
    // Copying needs a telephone as the latest picked device and a target that is empty or whose
    // first child has a kind above kNodeConference. Only the first child is looked at.
    btnAddNumer->setEnabled(phoneSelected && (fc < 0 || tree.at(fc).kind() > kNodeConference));
    btnEditSub->setEnabled(true);
  } else {
    selectTreeItem(t, -1);
    btnEditSub->setEnabled(false);
  }
}

void ConsoleConfigPage::tvListDeviceMouseDown(int item, bool ctrlOrShift) {
  btnAddNumer->setEnabled(false);
  btnMyNumer->setEnabled(false);
  // The selection is already the one after this press, because the widget's own handling came
  // first.
  const bool selected = std::find(m_devices.selection.begin(), m_devices.selection.end(), item) !=
                        m_devices.selection.end();
  if ((item >= 0 && selected) || ctrlOrShift) {
    // Only a target in the group or conference tree enables copying; a selection in the voice or
    // notice tree does not count here. The operator's telephone further needs exactly one selected
    // device.
    btnAddNumer->setEnabled(m_editor.tree(kCfgGroups).valid(m_editor.sel(kCfgGroups)) ||
                            m_editor.tree(kCfgConferences).valid(m_editor.sel(kCfgConferences)));
    btnMyNumer->setEnabled(m_devices.isPhone(item) && m_devices.selection.size() == 1);
  } else {
    // A plain press on empty space drops the whole device selection, in the model too.
    selectDevices({});
  }
  m_viewMode = 0;
  syncExpandPicture();
}

void ConsoleConfigPage::tvListGroupDragDrop(int t, int item) {
  // `item` is the node under the pointer, taken as an index before this call, because the redraw
  // below destroys the widget items.
  DropCfgPhones(m_editor, t, item, m_devices, false);
  for (int k = 0; k < kCfgTrees; ++k) renderTree(k);
  renderDevices();
  syncSave();
}

void ConsoleConfigPage::btnAddNumerClick() {
  bool disabled = false;
  CopyCfgPhones(m_editor, m_devices, &disabled);
  if (disabled) btnAddNumer->setEnabled(false);
  for (int k = 0; k < kCfgTrees; ++k) renderTree(k);
  renderDevices();
  syncSave();
}

void ConsoleConfigPage::btnMyNumerClick() {
  // Nothing is written yet: the choice is the pending number, shown in the status bar at once and
  // stored by btnSaveClick. On false the panel and the button stay as they were.
  if (!ChooseOperatorNumber(m_editor, m_devices)) return;
  setStatusPanel(1, QString::fromUtf8("Номер: ") +
                        QString::fromStdString(engine::ds_bcd_to_number(m_editor.pendingOperatorNumber)));
  btnMyNumer->setEnabled(false);
  syncSave();
}

void ConsoleConfigPage::btnSearchDeviceClick() {
  DsSelectedPhone() = -1;
  // Everything the scan needs from the page is handed over in `p`, including the replaceable
  // engine and wait, so a replacement is honoured here as well.
  ConsoleScanPorts p;
  p.net = &dsEngine();
  p.gate = m_console.FindGatewayDevice();
  p.replyNum = app::settings().knetReplyNum;
  p.keepAliveSec = app::settings().knetKeepAliveTime;
  p.devicesPath = DsDevicesPath(m_console.devCfgPath());
  p.waitOperation = waitOperation;
  p.starterError = [this](int code) {
    // The code's text is in Windows-1251 and has to be converted for the box. With no messageBox
    // set the error is not shown.
    if (m_console.messageBox)
      m_console.messageBox(cfgPageText(common::GetNodeRequestErrorText(code)), QString::fromUtf8("Ошибка"),
                           app::kMbOk | app::kMbIconError);
  };
  p.renewRouting = [] { engine::DsRoutingRenew(); };
  p.operatorNumberSet = m_console.state().ini.operatorNumberSet != 0;
  ConsoleScan(m_editor, m_devices, p);
  // Both models went into the scan, so the whole page is redrawn, the save button included.
  renderAll();
}

// The tab number is ignored, as activeTree() goes by the widget. The new tab's tree keeps its
// selection while the others lose theirs, and the create buttons are switched: groups on all tabs
// but conferences, subscribers for groups only, conferences on their own tab.
void ConsoleConfigPage::pgc1Change(int) {
  const int t = activeTree();
  m_viewMode = t + 1;
  for (int k = 0; k < kCfgTrees; ++k)
    if (k != t) selectTreeItem(k, -1);
  btnAddGroup->setVisible(t != kCfgConferences);
  btnAddUser->setVisible(t == kCfgGroups);
  btnAddConferenc->setVisible(t == kCfgConferences);
  syncExpandPicture();
}

void ConsoleConfigPage::keyPressEvent(QKeyEvent* e) {
  // Escape is taken only while the search panel is open; otherwise it goes on to QWidget, so that
  // an outer window can still react to it.
  if (e->key() == Qt::Key_Escape && pnlSearchConfig->isVisible()) return edtSConfigEscape();
  QWidget::keyPressEvent(e);
}

// Has to run before the console uses these hooks. The functions capture nothing and look the page
// up in the window they are given, so one installation serves any number of console windows.
void InstallConsoleEditorPages() {
  auto& h = dsConsoleHooks();
  h.configEditor = [](Tfrm_DS_CONTROL& w) { consoleConfigPage(w).btnConfigClick(); };
  h.pollPage = [](Tfrm_DS_CONTROL& w) { ConsoleStackPage<ConsolePollPage>(w, "ts_cfg_poll").btn_config_pollClick(); };
  h.options = [](Tfrm_DS_CONTROL& w) { ConsoleStackPage<ConsoleOptionsPage>(w, "ts_cfg_adv_opt").btn_adv_optClick(); };
  h.journalPage = [](Tfrm_DS_CONTROL& w) { ConsoleStackPage<ConsoleLogPage>(w, "ts_cfg_log").btn_config_logClick(); };
}

// The name given here is the same object name that the page's constructor sets; change the two
// together.
ConsoleConfigPage& consoleConfigPage(Tfrm_DS_CONTROL& w) { return ConsoleStackPage<ConsoleConfigPage>(w, "ts_cfg_config"); }

}  // namespace dispatch
