/*
 * Drives the window of the DS network's topology. It starts scans, reads and writes in the engine,
 * shows each as a modal operation and redraws the tree, the tables and the telephone panel from
 * the engine's node list. The selection lives in DsSelectedNode() and DsSelectedPhone(), which the
 * DsRoutingRead... functions also use to mark the node they ask. Tree items and number table rows
 * keep raw DsNode pointers, so whatever replaces nodes drops the selection and rebuilds the views.
 * FormShow takes the DS traffic from the console and starts the engine; FormClose stops the engine
 * and hands the traffic back.
 */
#include "dispatch/windows/TwndDsRouting.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QMessageBox>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTableWidget>
#include <QThread>
#include <QTime>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include "app/journal/event_journal.h"
#include "app/main/Settings.h"
#include "app/main/TMessageBoxAdv.h"
#include "common/cp1251.h"
#include "common/device_names.h"
#include "dispatch/dispatch_windows.h"
#include "dispatch/engine/ds_routes.h"
#include "dispatch/engine/ds_settings.h"
#include "dispatch/engine/ds_traffic.h"
#include "dispatch/engine/ds_tree_files.h"
#include "app/profile/profiles.h"
#include "common/file_util.h"
#include "dispatch/engine/dsnet.h"
#include "dispatch/windows/TfrmSetPhone.h"
#include "dispatch/windows/TwndDsCmd.h"
#include "dispatch/windows/TwndDsMessage.h"
#include "dispatch/windows/TwndDsSettings.h"
#include "dispatch/windows/ds_tree_hooks.h"
#include "dispatch/windows/TwndDsStat.h"
#include "dispatch/windows/ds_routing_checks.h"
#include "platform/main_thread.h"

namespace dispatch {

using engine::DsNode;

// One flag for the whole process. While it is set, enableWriting allows writing without a scan and
// DsRoutingRequest refuses to ask the network; DsRoutingScan clears it.
bool& DsOfflineView() {
  static bool offline = false;
  return offline;
}
// Functions by which other windows plug into this one's menus. The constructor installs its own
// set before the menus are built, because hookAction decides then whether an item is enabled.
DsRoutingHooks& dsRoutingHooks() {
  static DsRoutingHooks hooks;
  return hooks;
}

namespace {

// The node pointer is stored on device items alone; a telephone item finds its node through its
// parents. Kind 0 is also what an item with no kind set would read as, so the other two kinds must
// be set explicitly.
constexpr int kDsItemNode = Qt::UserRole, kDsItemKind = Qt::UserRole + 1;
enum DsItemKind { kDsItemPhone = 0, kDsItemPhones = 1, kDsItemDevice = 2 };
constexpr const char* kDsRoutingCaption = "Настройка диспетчерской связи";
// Rows the node and cross-connect tables show at the least (the sample's network, a node's links).
constexpr int kDsRoutingTableRows = 5;

QString dsRoutingQ(const std::string& utf8) { return QString::fromStdString(utf8); }
QString dsRoutingAddress(const common::DeviceRecord& r) {
  const auto& a = r.reported_address;
  return QStringLiteral("%1.%2.%3.%4").arg(a[0]).arg(a[1]).arg(a[2]).arg(a[3]);
}
// High byte first: 781 is 0x030D and shows as "3.13". dsRoutingLowHigh gives "13.3" for the same
// value, so the two must not be swapped between version fields.
QString dsRoutingHighLow(std::uint16_t v) { return QStringLiteral("%1.%2").arg(v >> 8).arg(v & 0xFF); }
QString dsRoutingLowHigh(std::uint16_t v) { return QStringLiteral("%1.%2").arg(v & 0xFF).arg(v >> 8); }
// Padded to eight digits, so that port masks line up in their column: 0x1F gives "0000001F".
QString dsRoutingHex(std::uint32_t v) { return QStringLiteral("%1").arg(v, 8, 16, QLatin1Char('0')).toUpper(); }
bool dsRoutingMissing(const DsNode& n) { return (n.display_flags & windows::kDsNodeMissingFlag) != 0; }

// How a node shows in the tree and the number table: a new node bold green, a missing one italic red (both:
// bold italic red), any other regular black.
template <class Item, class... Column>
void dsRoutingNodeLook(Item& item, const DsNode& node, QFont f, Column... column) {
  // `column` is a pack because a tree item takes a column number before the font and the colour,
  // while a table cell takes none. The font is reset first, since the one passed in may already be
  // bold or italic.
  QColor colour(Qt::black);
  f.setBold(false);
  f.setItalic(false);
  if (node.display_flags & 0x01) {
    f.setBold(true);
    colour = QColor(0, 128, 0);
  }
  // Tested after the new-node bit, so red replaces green while the bold set above stays.
  if (dsRoutingMissing(node)) {
    f.setItalic(true);
    colour = QColor(255, 0, 0);
  }
  item.setFont(column..., f);
  item.setForeground(column..., colour);
}

// Mouse moves over a view's viewport, handed to `moved`.
class DsRoutingMouseMoves : public QObject {
 public:
  // The parent owns the filter, so it lives as long as the view it was made for.
  DsRoutingMouseMoves(QObject* parent, std::function<void(const QPoint&)> moved)
      : QObject(parent), m_moved(std::move(moved)) {}
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::MouseMove) m_moved(static_cast<QMouseEvent*>(e)->position().toPoint());
    // The base class's answer lets the event go on to the view; returning true here would take
    // mouse moves away from it.
    return QObject::eventFilter(o, e);
  }

 private:
  std::function<void(const QPoint&)> m_moved;
};

// Gives null for a null item and for one with no node stored. The pointer is good just as long as
// the node stays in the engine's list, which is why the tree is rebuilt after the list changes.
DsNode* dsRoutingItemNode(const QTreeWidgetItem* item) {
  return item ? reinterpret_cast<DsNode*>(item->data(0, kDsItemNode).value<quintptr>()) : nullptr;
}
int dsRoutingItemKind(const QTreeWidgetItem* item) { return item->data(0, kDsItemKind).toInt(); }
// A table with its column headers; a column is as wide as given, or as its header needs when that is more
// (the header is never cut). `rows` data rows show without scrolling at the least.
void dsRoutingSetTable(QTableWidget* t, const char* name, const std::vector<std::pair<const char*, int>>& cols,
                       int rows) {
  t->setObjectName(QString::fromLatin1(name));
  t->setColumnCount(int(cols.size()));
  QHeaderView* h = t->horizontalHeader();
  for (std::size_t i = 0; i < cols.size(); ++i) {
    t->setHorizontalHeaderItem(int(i), new QTableWidgetItem(QString::fromUtf8(cols[i].first)));
    // The header item is set before this line because the size hint is worked out from its text. A
    // given width of 0 therefore means "as wide as the header".
    t->setColumnWidth(int(i), std::max(cols[i].second, h->sectionSizeHint(int(i))));
  }
  t->setEditTriggers(QAbstractItemView::NoEditTriggers);
  t->setSelectionBehavior(QAbstractItemView::SelectRows);
  t->verticalHeader()->hide();
  const int frame = 2 * t->frameWidth();
  // With a header of 25, five rows of 30, a frame of 1 on both sides and a scroll bar of 15 the
  // minimum is 25 + 150 + 2 + 15 = 192. The scroll bar is counted even when hidden, so its
  // appearance does not cover the last row.
  t->setMinimumHeight(h->sizeHint().height() + rows * t->verticalHeader()->defaultSectionSize() + frame +
                      t->horizontalScrollBar()->sizeHint().height());
}
void dsRoutingSetCell(QTableWidget* t, int row, int col, const QString& text) {
  // The table owns the new item and deletes the one it replaces, along with its font and user
  // data. Anything attached to a cell has to be set again after this call.
  t->setItem(row, col, new QTableWidgetItem(text));
}

}  // namespace

QAction* TwndDsRouting::hookAction(QMenu* menu, const char* name, const char* text,
                                   std::function<void(QWidget*)> DsRoutingHooks::*hook) {
  // `hook` is a pointer to a member of DsRoutingHooks, so the function itself is looked up at the
  // click. A hook replaced later is the one that runs, but the enabled state stays as found here
  // until other code changes it.
  QAction* a = menu->addAction(QString::fromUtf8(text));
  a->setObjectName(QString::fromLatin1(name));
  a->setEnabled(bool(dsRoutingHooks().*hook));
  connect(a, &QAction::triggered, this, [this, hook] {
    // Looked up and tested again, because the hook may have been emptied since the menu was built.
    if (dsRoutingHooks().*hook) (dsRoutingHooks().*hook)(this);
  });
  return a;
}

TwndDsRouting::TwndDsRouting(engine::DsNet& engine, QWidget* parent) : QMainWindow(parent), m_engine(engine) {
  // The installers come before the menus: hookAction disables an item whose hook is still empty.
  windows::InstallDsCmdHook();
  windows::InstallDsTreeHooks();
  windows::InstallDsSettingsHooks();
  windows::InstallDsStatHooks();
  // This, askYesNo and deviceTable are kept as replaceable functions, so the window's logic
  // reaches the console, the question box and the device table through them and not directly.
  consoleVisible = [] { return engine::DsConsoleShown(); };
  setObjectName(QStringLiteral("wndDsRouting"));
  setWindowTitle(QString::fromUtf8(kDsRoutingCaption));
  askYesNo = [](QWidget* owner, const QString& text, const QString& caption) {
    return QMessageBox::question(owner, caption, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  };
  deviceTable = [] { return DsDeviceTableCopy(); };

  // Menus.
  QMenu* file = menuBar()->addMenu(QStringLiteral("Файл"));
  mniOpen = hookAction(file, "mniOpen", "Открыть профиль", &DsRoutingHooks::openProfile);
  mniSave = hookAction(file, "mniSave", "Сохранить профиль", &DsRoutingHooks::saveProfile);
  file->addSeparator();
  mniLoad = hookAction(file, "mniLoad", "Открыть...", &DsRoutingHooks::loadConfig);
  mniLoad->setStatusTip(QStringLiteral("Открыть текущий профиль"));
  mniSaveCfg = hookAction(file, "mniSaveCfg", "Сохранить...", &DsRoutingHooks::saveConfig);
  QMenu* scan = menuBar()->addMenu(QStringLiteral("Сканирование"));
  mniNewScan = scan->addAction(QStringLiteral("Полное сканирование"));
  mniNewScan->setObjectName(QStringLiteral("mniNewScan"));
  mniNewScan->setStatusTip(QStringLiteral("Произвести полное сканирование системы"));
  connect(mniNewScan, &QAction::triggered, this, &TwndDsRouting::btnKnetScanClick);
  N12 = scan->addAction(QStringLiteral("Сканирование"));
  N12->setObjectName(QStringLiteral("N12"));
  connect(N12, &QAction::triggered, this, &TwndDsRouting::N12Click);
  N14 = scan->addAction(QStringLiteral("Автоматический выбор шлюза"));
  N14->setObjectName(QStringLiteral("N14"));
  connect(N14, &QAction::triggered, this, &TwndDsRouting::DsRoutingResetGate);
  QMenu* routes = menuBar()->addMenu(QStringLiteral("Маршрутные таблицы"));
  mniWriteRoutes = routes->addAction(QStringLiteral("Записать маршрутные таблицы"));
  mniWriteRoutes->setObjectName(QStringLiteral("mniWriteRoutes"));
  mniWriteRoutes->setStatusTip(QStringLiteral("Построить и загрузить маршрутные таблицы"));
  connect(mniWriteRoutes, &QAction::triggered, this, &TwndDsRouting::ChangeRoutesClick);
  QMenu* settingsMenu = menuBar()->addMenu(QStringLiteral("Настройки"));
  N9 = hookAction(settingsMenu, "N9", "Показать", &DsRoutingHooks::showSettings);
  NGetCfg = settingsMenu->addAction(QStringLiteral("Считать из устройства"));
  NGetCfg->setObjectName(QStringLiteral("NGetCfg"));
  // Stays off until tvPlacesSelect finds a device whose settings can be read.
  NGetCfg->setEnabled(false);
  connect(NGetCfg, &QAction::triggered, this, &TwndDsRouting::DsRoutingReadSettings);

  // Tool bar: the same actions (the save button follows the writing state like the menu's save items).
  QToolBar* tb = addToolBar(QStringLiteral("tbMain"));
  tb->setObjectName(QStringLiteral("tbMain"));
  tb->addAction(mniOpen);
  tbSave = tb->addAction(QStringLiteral("Сохранить профиль"));
  tbSave->setObjectName(QStringLiteral("tbSave"));
  tbSave->setEnabled(mniSave->isEnabled());
  // The button passes its click to the menu item, so the hook is called from one place.
  connect(tbSave, &QAction::triggered, mniSave, &QAction::trigger);
  tb->addSeparator();
  tb->addAction(mniNewScan);
  tb->addSeparator();
  tbWriteRoutes = tb->addAction(QStringLiteral("Записать маршрутные таблицы"));
  tbWriteRoutes->setObjectName(QStringLiteral("tbWriteRoutes"));
  connect(tbWriteRoutes, &QAction::triggered, this, &TwndDsRouting::ChangeRoutesClick);

  // Left pane.
  auto* central = new QSplitter(Qt::Vertical, this);
  auto* top = new QSplitter(Qt::Horizontal, central);
  auto* left = new QGroupBox(QStringLiteral("Список устройств"), top);
  auto* leftLayout = new QVBoxLayout(left);
  auto* leftBar = new QHBoxLayout;
  // Buttons go into the bar in the order of the calls below, with the stretch after them.
  auto makeButton = [&](const char* name, const char* text, bool checkable) {
    auto* b = new QToolButton(left);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(QString::fromUtf8(text));
    b->setCheckable(checkable);
    leftBar->addWidget(b);
    return b;
  };
  btnTable = makeButton("btnTable", "Таблица", true);
  btnExpand = makeButton("btnExpand", "+", false);
  btnCollapse = makeButton("btnCollapse", "-", false);
  btnLog = makeButton("btnLog", "Журнал", true);
  leftBar->addStretch();
  leftLayout->addLayout(leftBar);
  tvPlaces = new QTreeWidget(left);
  tvPlaces->setObjectName(QStringLiteral("tvPlaces"));
  tvPlaces->setHeaderHidden(true);
  tvPlaces->setSelectionMode(QAbstractItemView::ExtendedSelection);
  tvPlaces->setContextMenuPolicy(Qt::CustomContextMenu);
  leftLayout->addWidget(tvPlaces);
  sgPlaces = new QTableWidget(left);
  dsRoutingSetTable(sgPlaces, "sgPlaces", {{"Номер", 76}, {"Устройство", 206}, {"Группа", 43}}, 4);
  sgPlaces->setSelectionMode(QAbstractItemView::SingleSelection);
  // The tree and this table share one place; btnTable shows one and hides the other, and the tree
  // comes first.
  sgPlaces->hide();
  leftLayout->addWidget(sgPlaces);

  // Right pane: the telephone set or the log.
  auto* right = new QWidget(top);
  auto* rightLayout = new QVBoxLayout(right);
  gbPhone = new QGroupBox(QStringLiteral("Настройки ТА"), right);
  gbPhone->setObjectName(QStringLiteral("gbPhone"));
  auto* phoneLayout = new QVBoxLayout(gbPhone);
  fSetPhone = new TfrmSetPhone(gbPhone);
  connect(fSetPhone->btnSetAddr, &QPushButton::clicked, this, &TwndDsRouting::fSetPhonebtnSetAddrClick);
  // Cancelling reloads the panel from the node's record, which drops what was typed, since edits
  // reach the record in fSetPhonebtnSetAddrClick alone.
  connect(fSetPhone->btnCancel, &QPushButton::clicked, this, &TwndDsRouting::PhoneRenew);
  phoneLayout->addWidget(fSetPhone);
  phoneLayout->addStretch();
  rightLayout->addWidget(gbPhone);
  mmoLog = new QPlainTextEdit(right);
  mmoLog->setObjectName(QStringLiteral("mmoLog"));
  mmoLog->setReadOnly(true);
  mmoLog->setFont(QFont(QStringLiteral("Courier New")));
  mmoLog->setLineWrapMode(QPlainTextEdit::NoWrap);
  mmoLog->hide();
  rightLayout->addWidget(mmoLog);

  // Lower pane.
  auto* bottom = new QSplitter(Qt::Horizontal, central);
  auto* gbDevices = new QGroupBox(QStringLiteral("Таблица сетевых узлов"), bottom);
  auto* devLayout = new QVBoxLayout(gbDevices);
  sgDevices = new QTableWidget(gbDevices);
  dsRoutingSetTable(sgDevices, "sgDevices",
                    {{"№", 15}, {"Адрес", 65}, {"Метка устройства", 120}, {"Тип устройства", 70}, {"Версия ДС", 45},
                     {"Аппаратная версия", 0}, {"Программная версия", 0}},
                    kDsRoutingTableRows);
  devLayout->addWidget(sgDevices);
  auto* gbPorts = new QGroupBox(QStringLiteral("Таблица перекрестных соединений"), bottom);
  auto* portLayout = new QVBoxLayout(gbPorts);
  sgDevPorts = new QTableWidget(gbPorts);
  dsRoutingSetTable(sgDevPorts, "sgDevPorts",
                    {{"№ Порта", 0}, {"КИ", 0}, {"№ Устройства", 0}, {"№ Порта Устройства", 0}, {"КИ Устройства", 0},
                     {"Тип Устройства", 0}},
                    kDsRoutingTableRows);
  portLayout->addWidget(sgDevPorts);
  // Extra height is shared 3 to 2 between the upper and the lower pane.
  central->setStretchFactor(0, 3);
  central->setStretchFactor(1, 2);
  central->setChildrenCollapsible(false);
  setCentralWidget(central);

  // Status bar with the gate and its menu.
  lblGate = new QLabel(this);
  lblGate->setObjectName(QStringLiteral("lblGate"));
  statusBar()->addWidget(lblGate, 1);
  lblGate->setContextMenuPolicy(Qt::CustomContextMenu);
  mnuGate = new QMenu(this);
  NGate = mnuGate->addAction(QStringLiteral("Сбросить шлюз"));
  NGate->setObjectName(QStringLiteral("NGate"));
  connect(NGate, &QAction::triggered, this, &TwndDsRouting::DsRoutingResetGate);
  connect(lblGate, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
    // The menu's one item resets the gate, so with no gate chosen there is nothing to open.
    if (m_engine.gate()) mnuGate->popup(lblGate->mapToGlobal(p));
  });

  // Context menus.
  mnuPhone = new QMenu(this);
  mnuPhone->setObjectName(QStringLiteral("mnuPhone"));
  hookAction(mnuPhone, "mniPhoneStat", "Статистика ТА", &DsRoutingHooks::phoneStats);
  hookAction(mnuPhone, "mniCallHistory", "История вызовов", &DsRoutingHooks::callHistory);
  hookAction(mnuPhone, "mniNetStat1", "Статистика сети", &DsRoutingHooks::netStats);
  mnuDevice = new QMenu(this);
  mnuDevice->setObjectName(QStringLiteral("mnuDevice"));
  hookAction(mnuDevice, "mniBlockStat", "Статистика блока", &DsRoutingHooks::blockStats);
  hookAction(mnuDevice, "mniCollectStat", "Собрать статистику блока", &DsRoutingHooks::collectBlockStats);
  hookAction(mnuDevice, "mniNetStat2", "Статистика сети", &DsRoutingHooks::netStats);
  QAction* readCfg = mnuDevice->addAction(QStringLiteral("Прочитать настройки"));
  // tvPlacesSelect finds this action by its object name and uses the result without a test, so the
  // name must change in both places together. The same holds for mniPhoneStat and mniCallHistory
  // in phoneMenuPopup.
  readCfg->setObjectName(QStringLiteral("NGetCfg1"));
  readCfg->setEnabled(false);
  connect(readCfg, &QAction::triggered, this, &TwndDsRouting::DsRoutingReadSettings);
  mnuDevice->addSeparator();
  mniDel = mnuDevice->addAction(QStringLiteral("Удалить"));
  mniDel->setObjectName(QStringLiteral("mniDel"));
  connect(mniDel, &QAction::triggered, this, &TwndDsRouting::mniDelClick);
  // Shown by tvPlacesSelect when the selected device is a missing one.
  mniDel->setVisible(false);
  mnuNet = new QMenu(this);
  mnuNet->setObjectName(QStringLiteral("mnuNet"));
  hookAction(mnuNet, "mniNetStat3", "Статистика сети", &DsRoutingHooks::netStats);
  hookAction(mnuNet, "mniCommands", "Команды", &DsRoutingHooks::commands);

  connect(tvPlaces, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { tvPlacesSelect(item); });
  // Without tracking, moves would be reported just while a mouse button is held. The filter goes
  // on the viewport, because that child widget, not the view around it, receives the mouse events.
  tvPlaces->setMouseTracking(true);
  tvPlaces->viewport()->installEventFilter(
      new DsRoutingMouseMoves(tvPlaces, [this](const QPoint& pos) { tvPlacesMouseMove(pos); }));
  connect(tvPlaces, &QWidget::customContextMenuRequested, this, &TwndDsRouting::tvPlacesContextMenu);
  connect(sgPlaces, &QTableWidget::cellClicked, this, [this](int row, int) { sgPlacesClick(row); });
  sgPlaces->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(sgPlaces, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    const int row = sgPlaces->rowAt(pos.y());
    if (row < 0) return;
    sgPlaces->selectRow(row);
    // The row is selected before the menu opens, because phoneMenuPopup and the hooks behind it go
    // by the shared selection and not by the mouse position.
    sgPlacesClick(row);
    phoneMenuPopup(sgPlaces->viewport()->mapToGlobal(pos));
  });
  connect(sgPlaces->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int col) {
    // Kept in a member, so that later rebuilds of the table sort by the same column.
    m_sortColumn = std::size_t(col);
    DsRoutingNumberTableRenew();
  });
  connect(btnTable, &QToolButton::toggled, this, [this](bool on) {
    sgPlaces->setVisible(on);
    tvPlaces->setVisible(!on);
  });
  connect(btnLog, &QToolButton::toggled, this, [this](bool on) {
    mmoLog->setVisible(on);
    gbPhone->setVisible(!on);
  });
  connect(btnExpand, &QToolButton::clicked, this, [this] {
    // Levels run from 0 to 2: everything closed, devices open with their telephone groups closed,
    // everything open. The limits keep further clicks from piling up steps that the other button
    // would first have to undo.
    m_expand = std::min(m_expand + 1, 2);
    DsRoutingApplyExpandLevel();
  });
  connect(btnCollapse, &QToolButton::clicked, this, [this] {
    m_expand = std::max(m_expand - 1, 0);
    DsRoutingApplyExpandLevel();
  });
  resize(std::max(960, minimumSizeHint().width()), std::max(760, minimumSizeHint().height()));
  // The tree's log of the profile starts empty with every window.
  if (const std::string folder = profileFolder(); !folder.empty()) common::writeFileAtomic(folder + "/dstree.log", std::string());
}

// Empty when the engine has no settings path; callers test for that before they write a file.
std::string TwndDsRouting::profileFolder() const {
  const std::string cfg = m_engine.settingsFiles().dsCfg;
  return cfg.empty() ? std::string() : app::folderOfPath(cfg);
}

TwndDsRouting::~TwndDsRouting() {
  // The sink is taken off so that the engine does not go on handing lines to a window that is
  // gone.
  m_engine.setLogSink({});
  // The selection is shared by the process, so it is cleared just by a window that works on the
  // process's own engine; a window made over another engine leaves it alone.
  if (DsSelectedNode() && &m_engine == &engine::dsnet()) DsSelectedNode() = nullptr;
}

void TwndDsRouting::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  // A spontaneous event comes from the window system, for example when a minimized window is
  // restored. Running FormShow then would restart the engine and lose the selection in the middle
  // of work.
  if (!e->spontaneous()) FormShow();
}

void TwndDsRouting::closeEvent(QCloseEvent* e) {
  FormClose();
  QMainWindow::closeEvent(e);
}

void TwndDsRouting::FormShow() {
  // The operator console lets go of the DS traffic while this window works: the engine goes through its gate.
  engine::DsConsoleListen(false);
  engine::DsSettings s;
  // Settings go to the engine before the gate label is drawn and before dsnet_start, so that both
  // see the values from the files.
  engine::DsSettingsApply(s, m_engine.settingsFiles(), deviceTable(), m_engine);
  DsRoutingShowGate();
  mmoLog->clear();
  // A console step under way is let finish (at most half a second).
  for (int step = 0; step < 50 && engine::DsConsoleBusy(); ++step) {
    // Events are handled during the wait, so the window thread is not blocked while the console's
    // step comes to its end.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(10);
  }
  // A selection left from an earlier showing may point at a node that is no longer there, so it
  // goes before the views are filled.
  DsSelectedNode() = nullptr;
  DsSelectedPhone() = -1;
  app::EventJournalPush(nullptr, "Инициализация системы работы с топологией ДС");
  // A failed start is just entered in the journal: the window still opens and shows the nodes the
  // engine holds.
  app::EventJournalPush(nullptr, m_engine.dsnet_start() != 0 ? "Сбой инициализации системы работы с топологией сети ДС"
                                                             : "Инициализация системы работы с топологией сети прошла успешно");
  // A posted line can arrive after the window is destroyed. The QPointer is null by then and the
  // line is dropped, where a plain `this` would be a dangling pointer.
  QPointer<TwndDsRouting> self(this);
  m_engine.setLogSink([self](const std::string& line) {
    // Handed to the window thread and appended there; lines of a hidden window are dropped.
    platform::postToMainThread([self, line] {
      if (self) self->DsRoutingLog(line);
    });
  });
  enableWriting();
  TreeRenew(true);
  DevicesRenew();
  PhoneRenew();
  DsRoutingNumberTableRenew();
}

// Undoes FormShow in reverse: the log sink goes before the engine stops, and the console gets the
// DS traffic back last, once this engine no longer works with the network.
void TwndDsRouting::FormClose() {
  fSetPhone->SetPhoneClearStreamItems();
  fSetPhone->SetPhoneClearE1Items();
  m_engine.setLogSink({});
  m_engine.dsnet_stop();
  app::EventJournalPush(nullptr, "Система работы с топологией остановлена ДС");
  engine::DsConsoleListen(true);
}

void TwndDsRouting::DsRoutingLog(const std::string& line) {
  if (!isVisible()) return;
  // Seconds since midnight, wrapped at 4096, so the stamp starts again about every 68 minutes. At
  // 10:00:00 it is 36000 % 4096 = 3232.
  const int t = QTime::currentTime().msecsSinceStartOfDay() / 1000 % 4096;
  mmoLog->appendPlainText(QStringLiteral("%1: ").arg(t) + dsRoutingQ(line));
}

// Writing needs a finished scan or an offline view; the two save items need their hook as well. It
// has to be called after either flag changes, since nothing here watches them.
void TwndDsRouting::enableWriting() {
  const bool on = m_scanned || DsOfflineView();
  mniWriteRoutes->setEnabled(on);
  tbWriteRoutes->setEnabled(on);
  tbSave->setEnabled(on && bool(dsRoutingHooks().saveProfile));
  mniSaveCfg->setEnabled(on && bool(dsRoutingHooks().saveConfig));
}

// Returns the window to its state before a scan: no writing of routes, no saving of the
// configuration. With m_scanned false the number table also stops marking new and missing nodes. A
// later enableWriting call decides the items' state afresh.
void TwndDsRouting::setOfflineLoaded() {
  m_scanned = false;
  m_routesWritten = false;
  DsRoutingShowGate();
  mniWriteRoutes->setEnabled(false);
  tbWriteRoutes->setEnabled(false);
  mniSaveCfg->setEnabled(false);
}

void TwndDsRouting::DsRoutingShowGate() {
  const auto gate = m_engine.gate();
  // Names come in cp1251 and are joined as UTF-8, in the form model[name]. An empty gate is shown
  // as chosen automatically.
  lblGate->setText(QStringLiteral("Шлюз в сеть ДС: ") +
                   (gate ? dsRoutingQ(common::cp1251ToUtf8(common::GetDeviceModelName(*gate)) + "[" +
                                      common::cp1251ToUtf8(gate->nameText()) + "]")
                         : QStringLiteral("автоматически")));
  NGate->setVisible(bool(gate));
}

void TwndDsRouting::DsRoutingResetGate() {
  // The gate is dropped in two places: in the running engine, and in the settings files by
  // clearing linked_device and saving. Clearing just the engine would leave the old choice in the
  // files.
  m_engine.setGate(std::nullopt);
  engine::DsSettings s;
  const auto table = deviceTable();
  engine::DsSettingsCreate(s, m_engine.settingsFiles(), table);
  s.linked_device.reset();
  engine::DsSettingsSave(s, m_engine.settingsFiles());
  DsRoutingShowGate();
}

// Carries the current retry count and keep-alive setting into the engine. The timeout unit is
// worked out from the same retry count, so the two are set together; callers do this before they
// start an operation, and a change of settings thus takes effect at the next one.
void TwndDsRouting::prepareEngine() {
  const std::uint8_t retries = engine::dsGlobals().retries;
  m_engine.dsnet_set_retries(retries);
  m_engine.dsnet_set_timeout_unit(engine::dsTimeoutUnit(app::settings().knetKeepAliveTime, retries));
}

// `rc` is what an operation's starter returned. Any code but kDsStarted is shown as an error and
// gives false; otherwise the call stays in the modal progress display until the operation ends,
// and true means it ended with 0. Callers can therefore chain steps with && or stop at the first
// false.
bool TwndDsRouting::runOperation(int rc, QWidget* owner) {
  QWidget* over = owner ? owner : this;
  if (rc != engine::kDsStarted) {
    app::MessageBoxAdvShowCp1251(over, common::GetNodeRequestErrorText(rc), common::utf8ToCp1251("Ошибка"),
                                 app::kMbIconError);
    return false;
  }
  const bool ok = ShowDsOperationProgress(m_engine, over) == 0;
  // The window that asked stays the operator's: the end of the modal showing gives it back its place.
  if (owner && owner->isVisible()) {
    owner->raise();
    owner->activateWindow();
  }
  return ok;
}

void TwndDsRouting::DsRoutingReadSettings() {
  DsNode* node = DsSelectedNode();
  if (m_engine.nodes().empty() || !node || !dsRoutingHooks().showSettingsFromNode) return;
  prepareEngine();
  int rc = m_engine.dsnet_start();
  // dsnet_start answers 0 for success, unlike the starters with kDsStarted. When it fails, its own
  // code stays in `rc` and runOperation shows the text for it.
  if (rc == 0) rc = m_engine.dsnet_start_op(node, engine::kDsOpReadParams);
  if (!runOperation(rc)) return;
  // Requests are marks on the nodes. Clearing them all first keeps one left from an earlier read
  // from going out along with the selected node's.
  for (auto& n : m_engine.nodes()) n->table_request = 0;
  node->table_request = engine::kDsTableRoutes;
  node->routes.clear();  // the entries read go to an empty list, not after a table built for writing
  if (!runOperation(m_engine.dsnet_start_read_tables())) return;
  // Devices below this version are not asked for queues; for them the result of the table read
  // counts.
  if (node->dsVersion() >= windows::kDsQueuesVersion &&
      !runOperation(m_engine.dsnet_start_op(node, engine::kDsOpReadQueues)))
    return;
  if (m_engine.dsnet_result() == 0) {
    dsRoutingHooks().showSettingsFromNode(this);
    // The entries were read for the settings hook alone, so a hook that needs them must take them
    // before it returns. Emptying the lists keeps them out of the tables built later for writing.
    for (auto& n : m_engine.nodes()) n->routes.clear();
  }
}

// Common path of the DsRoutingRead... functions: `mark` is run over every node to set or clear its
// request, then `starter` begins the read and runOperation waits for it. An offline view or an
// empty list gives -1 with nothing marked. Otherwise the answer follows dsnet_result(), 0 for
// success and -1 for failure, and the data read is left in the nodes.
int DsRoutingRequest(TwndDsRouting& w, QWidget* owner, const std::function<void(DsNode&)>& mark,
                     int (engine::DsNet::*starter)()) {
  engine::DsNet& e = w.m_engine;
  if (DsOfflineView() || e.nodes().empty()) return -1;
  w.prepareEngine();
  for (auto& n : e.nodes()) mark(*n);
  if (e.dsnet_start() == 0) w.runOperation((e.*starter)(), owner);
  return e.dsnet_result() != 0 ? -1 : 0;
}

int DsRoutingReadPhoneStates(TwndDsRouting& w, std::uint8_t all, QWidget* owner) {
  return DsRoutingRequest(w, owner, [all](DsNode& n) {
    // The zero goes to every node first, so a request left on a node selected earlier is not sent
    // again.
    n.state_request = 0;
    if (&n != DsSelectedNode()) return;
    n.state_request = all ? 129 : 1;
    n.state_index = DsSelectedPhone();
  }, &engine::DsNet::dsnet_start_read_states);
}

int DsRoutingReadStats(TwndDsRouting& w, std::uint16_t mask, std::uint8_t clear, QWidget* owner) {
  return DsRoutingRequest(w, owner, [mask, clear](DsNode& n) {
    // `clear` adds one bit to the mask: 0x003 becomes 0x803 with it and stays 0x003 without. Nodes
    // other than the selected one get 0 and are not asked.
    n.stats_request = &n == DsSelectedNode() ? std::uint16_t(mask | (clear ? 0x800 : 0)) : 0;
  }, &engine::DsNet::dsnet_start_read_stats);
}

int DsRoutingReadTable(TwndDsRouting& w, std::uint16_t request, QWidget* owner) {
  return DsRoutingRequest(w, owner, [request](DsNode& n) { n.table_request = &n == DsSelectedNode() ? request : 0; },
                          &engine::DsNet::dsnet_start_read_tables);
}

int DsRoutingReadEvents(TwndDsRouting& w, const std::uint8_t* number, std::uint8_t kind, QWidget* owner) {
  // Tested before the common path, since without a selected node no node would be marked and the
  // read would have no addressee.
  if (!DsSelectedNode()) return -1;
  return DsRoutingRequest(w, owner, [number, kind](DsNode& n) {
    if (&n != DsSelectedNode()) return;
    n.event_kind = kind;
    // A null `number` asks without a number filter. Otherwise it must point at no fewer bytes than
    // event_number holds, because that many are copied.
    n.event_has_number = number ? 1 : 0;
    if (number) std::copy_n(number, n.event_number.size(), n.event_number.begin());
  }, &engine::DsNet::dsnet_start_read_events);
}

// A nonzero `full` rebuilds the tree without flagging new nodes; 0 compares with the saved tree.
// The tree goes first, because it merges saved nodes back into the list that the tables then show.
void DsRoutingRenewAll(TwndDsRouting& w, std::uint32_t full) {
  w.TreeRenew(full != 0);
  w.DevicesRenew();
  w.PhoneRenew();
  w.DsRoutingNumberTableRenew();
}

// Waits in a nested event loop, so the window keeps painting and answering. Other slots can run
// during the wait, and callers must expect the window's state to change under them.
void TwndDsRouting::pause(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

void TwndDsRouting::waitEngineIdle() {
  while (m_engine.dsnet_current_operation() != 0) pause(10);
}

// Scans and then reads the telephones; m_scanned becomes true when both succeed, and the && chain
// skips the second after a failed first. The selection is dropped beforehand because the scan
// replaces the nodes. The views are not touched: the caller rebuilds them whatever the result.
bool TwndDsRouting::DsRoutingScan() {
  DsOfflineView() = false;
  m_scanned = false;
  DsSelectedNode() = nullptr;
  DsSelectedPhone() = -1;
  m_routesWritten = false;
  prepareEngine();
  if (m_engine.dsnet_start() == 0 && runOperation(m_engine.dsnet_start_scan()) &&
      runOperation(m_engine.dsnet_start_read_phones()))
    m_scanned = true;
  // Called after a failure too, which turns writing off for a network known just in part.
  enableWriting();
  return m_scanned;
}

// True means the scan must not go on and the operator has already been told, so callers simply
// return.
bool TwndDsRouting::scanRefused() {
  if (!consoleVisible()) return false;
  // The console polls the same network: no scan while it shows, and the operator is told why.
  app::MessageBoxAdvShow(this,
                         QStringLiteral("Сканирование невозможно, пока открыто окно \"Управление диспетчерской "
                                        "связью\".\nЗакройте его и повторите сканирование."),
                         QStringLiteral("Предупреждение"), app::kMbOk | app::kMbIconWarning);
  return true;
}

void TwndDsRouting::btnKnetScanClick() {
  if (scanRefused()) return;
  m_saved.clear();  // nothing to compare with
  // The tree's items still refer to the nodes of the previous tree while the scan works, so
  // painting stops until TreeRenew has replaced them.
  tvPlaces->setUpdatesEnabled(false);
  DsRoutingScan();
  TreeRenew(true);
  DevicesRenew();
  PhoneRenew();
  DsRoutingNumberTableRenew();
  tvPlaces->setUpdatesEnabled(true);
}

// Rescan with comparison. If A and B were known and the scan finds A and C, TreeRenew(false)
// brings B back as missing, in red italics, and flags C as new, in bold green. A running operation
// is refused first, so the copy is not taken from a list that is being changed.
void TwndDsRouting::N12Click() {
  if (m_engine.dsnet_current_operation() != 0 || scanRefused()) return;
  engine::dsnet_copy_nodes(m_saved, m_engine.nodes());
  tvPlaces->setUpdatesEnabled(false);
  DsRoutingScan();
  TreeRenew(false);
  DevicesRenew();
  PhoneRenew();
  DsRoutingNumberTableRenew();
  tvPlaces->setUpdatesEnabled(true);
  // The copy has served its purpose; left in place it would be merged again by the next TreeRenew.
  m_saved.clear();
}

// Removes a node the last scan did not find, with its missing branch. A present node is refused,
// and so is any removal while the engine is busy, because the operation may be using the list.
void TwndDsRouting::mniDelClick() {
  auto& nodes = m_engine.nodes();
  DsNode* node = DsSelectedNode();
  if (nodes.empty() || !node || !dsRoutingMissing(*node) || m_engine.dsnet_current_operation() != 0) return;
  engine::dsnet_clear_marks(nodes);
  tvPlaces->setUpdatesEnabled(false);
  // Kept as the state before the removal, so that the export below can compare the two trees.
  engine::dsnet_copy_nodes(m_saved, nodes);
  engine::DsRemoveMissingBranch(nodes, node);
  // The selected node has just been removed, so the shared pointer must not outlive it.
  DsSelectedNode() = nullptr;
  DsSelectedPhone() = -1;
  if (const std::string folder = profileFolder(); !folder.empty())
    engine::DsDotExport(folder, &m_saved, nodes, "dstree");
  // Has to be emptied before TreeRenew, whose merge would otherwise bring the removed branch back
  // as missing.
  m_saved.clear();
  tvPlaces->setUpdatesEnabled(true);
  TreeRenew(false);
  DevicesRenew();
  PhoneRenew();
  DsRoutingNumberTableRenew();
}

// Writes the whole configuration: telephones, then routes, then queues, then parameters. Duplicate
// numbers end it at once, and so does a "No" to any mask question, both before anything is sent.
// The first failed step ends the sequence with a report, and m_routesWritten is set after the last
// step succeeds.
void TwndDsRouting::ChangeRoutesClick() {
  prepareEngine();
  auto& nodes = m_engine.nodes();
  const QString errCaption = windowTitle() + QStringLiteral(". Ошибка");
  if (const auto dup = windows::dsRoutingDuplicateNumber(nodes)) {
    app::MessageBoxAdvShow(this, dsRoutingQ(*dup), errCaption, app::kMbOk);
    return;
  }
  for (const std::string& q : windows::dsRoutingMaskQuestions(nodes))
    if (!askYesNo(this, dsRoutingQ(q), errCaption)) return;
  engine::DsSettings s;
  engine::DsSettingsCreate(s, m_engine.settingsFiles(), deviceTable());
  engine::DsSettingsLoadMultiCalls(s, m_engine.settingsFiles());
  if (engine::dsnet_build_routes(nodes, s) != 0) {
    app::MessageBoxAdvShow(this, QStringLiteral("Ошибка при построении таблиц"), QStringLiteral("ОШИБКА!!!"),
                           app::kMbIconError);
    return;
  }
  // Marks the nodes for the writers; with the smart loading setting on, the choice of routes to
  // send is left to dsRoutingMarkRoutes.
  windows::dsRoutingMarkRoutes(nodes, app::settings().knetSmartRoutesLoading != 0);
  if (m_engine.dsnet_start() != 0) return;
  // What each node got is told when the sequence ends, however it ends: in the log and in a box.
  windows::DsWriteResults results;
  // `take` comes before a step and `note` after it, with the same step name, so that the report
  // can tell what was asked from what was done.
  results.take(nodes, windows::DsWriteResults::kRoutes);
  const auto report = [&](bool complete) {
    const auto lines = results.lines(complete);
    QStringList text;
    for (const auto& l : lines) {
      DsRoutingLog(l);
      text << dsRoutingQ(l);
    }
    // An empty row after the first line sets the heading apart in the box: "A", "B", "C" become
    // "A", "", "B", "C". The log gets the lines without it.
    text.insert(1, QString());
    app::MessageBoxAdvShow(this, text.join(QLatin1Char('\n')), windowTitle(),
                           complete ? app::kMbIconInformation : app::kMbIconWarning);
  };
  if (!runOperation(m_engine.dsnet_start_write_phones())) return report(false);
  pause(100);
  // Results are noted before the outcome is returned, so a failed step is in the report too.
  // Waiting for the engine to be idle keeps the next starter from meeting an operation that is
  // still closing.
  const auto step = [&](int rc, windows::DsWriteResults::Step what) {
    const bool ok = runOperation(rc);
    waitEngineIdle();
    results.note(nodes, what);
    pause(100);
    return ok;
  };
  if (!step(m_engine.dsnet_start_write_routes(), windows::DsWriteResults::kRoutes)) return report(false);
  // Marks for queues are set just before the queues go out and changed for the parameters below.
  // Both steps use the same function, so marking both at once would not do.
  windows::dsRoutingMarkParams(nodes, true);
  results.take(nodes, windows::DsWriteResults::kQueues);
  if (!step(m_engine.dsnet_start_write_queues(), windows::DsWriteResults::kQueues)) return report(false);
  windows::dsRoutingMarkParams(nodes, false);
  results.take(nodes, windows::DsWriteResults::kParams);
  if (!step(m_engine.dsnet_start_write_params(), windows::DsWriteResults::kParams)) return report(false);
  m_routesWritten = true;
  report(true);
}

// The item has no parent yet; the caller must add it to the tree, which then owns it.
QTreeWidgetItem* TwndDsRouting::deviceItem(DsNode& node) {
  auto* item = new QTreeWidgetItem(QStringList(dsRoutingQ(windows::dsRoutingNodeText(node))));
  item->setData(0, kDsItemNode, QVariant::fromValue(quintptr(&node)));
  item->setData(0, kDsItemKind, kDsItemDevice);
  dsRoutingNodeLook(*item, node, item->font(0), 0);
  return item;
}

void TwndDsRouting::tvPlacesMouseMove(const QPoint& pos) {
  QTreeWidgetItem* item = tvPlaces->itemAt(pos);
  DsNode* n = DsSelectedNode();
  // The address and version show just over the selected device's own line; elsewhere the tip is
  // cleared, so it does not follow the mouse onto another node.
  if (item && n && dsRoutingItemKind(item) == kDsItemDevice && dsRoutingItemNode(item) == n)
    tvPlaces->setToolTip(QStringLiteral("Сетевой адрес: ") + dsRoutingAddress(n->record) +
                         QStringLiteral("\nВерсия ДС: ") + dsRoutingHighLow(n->dsVersion()));
  else
    tvPlaces->setToolTip(QString());
}

void TwndDsRouting::treeAddPhone(QTreeWidgetItem* item, DsNode& node) {
  // Capped at kDsPhonesMax, like the other loops over a node's telephones, so a larger count does
  // not run past the records.
  const std::size_t count = std::min<std::size_t>(node.phone_count, engine::kDsPhonesMax);
  if (!count) return;
  auto* phones = new QTreeWidgetItem(item, QStringList(QStringLiteral(" ТА: ")));
  phones->setData(0, kDsItemKind, kDsItemPhones);
  for (std::size_t i = 0; i < count; ++i) {
    // Telephones are added in the order of node.phones and none is skipped. tvPlacesSelect turns a
    // child's position back into an index and phoneItem does the reverse, so sorting or filtering
    // here would make them pick another set.
    auto* p = new QTreeWidgetItem(phones, QStringList(dsRoutingQ(windows::DsRoutingPhoneText(node.phones[i]))));
    p->setData(0, kDsItemKind, kDsItemPhone);
    ++m_phones;
  }
}

// Depth-first: each node once, under the first node through which the walk reaches it (its record's mark).
void TwndDsRouting::treeAddChild(QTreeWidgetItem* item, DsNode& node) {
  for (std::size_t p = 0; p < engine::kDsPortsMax; ++p) {
    const std::uint16_t id = node.record.peer_node[p];
    // Zero means the port has no link; a peer that is not in the list is passed over below.
    if (!id) continue;
    DsNode* n = engine::dsnet_find_node(m_engine.nodes(), id);
    if (!n || n->record.mark) continue;
    // Set before going deeper, or a ring would never end. With A linked to B and C, and B to C,
    // the walk goes A, B, C: C lands under B, and A's own link to C finds it marked.
    n->record.mark = 1;
    QTreeWidgetItem* child = deviceItem(*n);
    item->addChild(child);
    treeAddPhone(child, *n);
    treeAddChild(child, *n);
  }
}

// Rebuilds the tree from the node list. The order matters: saved nodes are merged, new ones
// flagged, marks cleared, and then the walk starts. `full` leaves out the flagging. The selected
// telephone is dropped with the old items, while the selected node is kept.
void TwndDsRouting::TreeRenew(bool full) {
  tvPlaces->setUpdatesEnabled(false);
  DsSelectedPhone() = -1;
  tvPlaces->clear();
  auto& nodes = m_engine.nodes();
  // The tree before a rescan: what the scan did not find comes back as missing, and a comparing build
  // flags what is new.
  engine::DsMergeSavedTree(nodes, m_saved);
  if (!full) engine::DsMarkNewNodes(nodes, m_saved);
  // The walk relies on zero marks; one left over would leave a node out of the tree.
  engine::dsnet_clear_marks(nodes);
  if (const std::string folder = profileFolder(); !folder.empty())
    engine::DsDotExport(folder, &m_saved, nodes, "dstree");
  m_devices = m_phones = 0;
  for (auto& np : nodes) {
    DsNode& n = *np;
    // A node not yet reached starts a top-level branch. With A linked to B and C standing alone,
    // the tree has two branches, A and C, and the title counts three devices.
    if (!n.record.mark) {
      n.record.mark = 1;
      QTreeWidgetItem* item = deviceItem(n);
      tvPlaces->addTopLevelItem(item);
      treeAddPhone(item, n);
      treeAddChild(item, n);
    }
    ++m_devices;
  }
  engine::dsnet_clear_marks(nodes);
  DsRoutingApplyExpandLevel();
  tvPlaces->setUpdatesEnabled(true);
  // With no telephone selected any more, this empties the panel.
  PhoneRenew();
  setWindowTitle(QString::fromUtf8(kDsRoutingCaption) +
                 QStringLiteral(" (устройств - %1, абонентов - %2)").arg(m_devices).arg(m_phones));
}

void TwndDsRouting::DsRoutingApplyExpandLevel() {
  std::function<void(QTreeWidgetItem*)> apply = [&](QTreeWidgetItem* it) {
    const bool phones = dsRoutingItemKind(it) == kDsItemPhones;
    // Level 1 opens devices but not telephone groups, level 2 opens both, and level 0 closes all.
    it->setExpanded(m_expand == 2 || (m_expand == 1 && !phones));
    for (int i = 0; i < it->childCount(); ++i) apply(it->child(i));
  };
  for (int i = 0; i < tvPlaces->topLevelItemCount(); ++i) apply(tvPlaces->topLevelItem(i));
}

void TwndDsRouting::DevicesRenew() {
  const auto& nodes = m_engine.nodes();
  if (nodes.empty()) return;
  sgDevices->setRowCount(int(nodes.size()));
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const DsNode& n = *nodes[i];
    const int r = int(i);
    dsRoutingSetCell(sgDevices, r, 0, QString::number(i + 1));
    dsRoutingSetCell(sgDevices, r, 1, dsRoutingAddress(n.record));
    dsRoutingSetCell(sgDevices, r, 2, dsRoutingQ(common::cp1251ToUtf8(n.record.nameText())));
    dsRoutingSetCell(sgDevices, r, 3, dsRoutingQ(common::cp1251ToUtf8(common::GetDeviceModelName(n.record))));
    // The DS version is shown high byte first, the hardware and software versions low byte first.
    dsRoutingSetCell(sgDevices, r, 4, dsRoutingHighLow(n.dsVersion()));
    dsRoutingSetCell(sgDevices, r, 5, dsRoutingLowHigh(n.record.hw_version));
    dsRoutingSetCell(sgDevices, r, 6, dsRoutingLowHigh(n.record.sw_version));
  }
}

// One row for each linked port of the selected node. Column 0 holds the port's index and not the
// row's: with ports 0 and 3 linked, rows 0 and 1 show 0 and 3.
void TwndDsRouting::DevPortsRenew() {
  sgDevPorts->setRowCount(0);
  const DsNode* node = DsSelectedNode();
  if (!node) return;
  for (std::size_t p = 0; p < engine::kDsPortsMax; ++p) {
    const std::uint16_t id = node->record.peer_node[p];
    if (!id) continue;
    const DsNode* peer = engine::dsnet_find_node(m_engine.nodes(), id);
    const std::uint8_t peerPort = std::uint8_t(node->record.peer_port[p]);
    const int r = sgDevPorts->rowCount();
    sgDevPorts->setRowCount(r + 1);
    dsRoutingSetCell(sgDevPorts, r, 0, QString::number(p));
    dsRoutingSetCell(sgDevPorts, r, 1, dsRoutingHex(windows::dsRoutingPortMask(*node, std::uint8_t(p))));
    dsRoutingSetCell(sgDevPorts, r, 2, QString::number(id));
    dsRoutingSetCell(sgDevPorts, r, 3, QString::number(peerPort));
    // A peer that is not in the list still gets a row, with a zero mask and no device type.
    dsRoutingSetCell(sgDevPorts, r, 4, dsRoutingHex(peer ? windows::dsRoutingPortMask(*peer, peerPort) : 0));
    dsRoutingSetCell(sgDevPorts, r, 5,
                     peer ? dsRoutingQ(common::cp1251ToUtf8(common::GetDeviceModelName(peer->record))) : QString());
  }
}

// Fills the panel from the selected set's record, or empties it when there is no node or the index
// is out of range. The channel lists are cleared and refilled before the record is shown, so the
// record's own channels are already there to be chosen.
void TwndDsRouting::PhoneRenew() {
  fSetPhone->SetPhoneClearStreamItems();
  fSetPhone->SetPhoneClearE1Items();
  DsNode* node = DsSelectedNode();
  const int i = DsSelectedPhone();
  if (!node || i < 0 || i >= std::min<int>(node->phone_count, int(engine::kDsPhonesMax)))
    return fSetPhone->SetPhoneShowRecord(nullptr, 0);
  engine::DsPhoneRecord& rec = node->phones[std::size_t(i)];
  // The set's own channels are what the panel offers: the node does not tell which others are free.
  char text[8];
  if (rec.flags() & 0x04) {
    // Byte 13 packs two values: the stream in the upper three bits and the channel in the lower
    // five. 0x65 gives stream 3 and channel 5, passed on as the mask 0x20.
    const std::uint32_t stream = rec.bytes[13] >> 5;
    std::snprintf(text, sizeof text, "%2u", unsigned(stream));
    fSetPhone->SetPhoneAddStreamItem(stream, text, 1u << (rec.bytes[13] & 31));
  }
  if (rec.flags() & 0x40) {
    std::snprintf(text, sizeof text, "%2u", unsigned(rec.bytes[21]));
    // For E1 the two values have a byte each. The `& 31` keeps the shift below the 32 bits of the
    // mask: 37 would give bit 5.
    fSetPhone->SetPhoneAddE1Item(rec.bytes[21], text, 1u << (rec.bytes[22] & 31));
  }
  fSetPhone->SetPhoneShowRecord(&rec, node->dsVersion());
}

// Finds a set's line by node and index, relying on treeAddPhone's order. The first match is
// enough, as a node stands in the tree once; a node without a telephone group or an index past its
// end gives null.
QTreeWidgetItem* TwndDsRouting::phoneItem(const DsNode* node, int index) const {
  for (QTreeWidgetItemIterator it(tvPlaces); *it; ++it)
    if (dsRoutingItemKind(*it) == kDsItemDevice && dsRoutingItemNode(*it) == node) {
      for (int c = 0; c < (*it)->childCount(); ++c)
        if (dsRoutingItemKind((*it)->child(c)) == kDsItemPhones)
          return index < (*it)->child(c)->childCount() ? (*it)->child(c)->child(index) : nullptr;
      return nullptr;
    }
  return nullptr;
}

void TwndDsRouting::fSetPhonebtnSetAddrClick() {
  DsNode* node = DsSelectedNode();
  const int i = DsSelectedPhone();
  if (!node || i < 0 || i >= std::min<int>(node->phone_count, int(engine::kDsPhonesMax))) return;
  // Copies the panel into the node's record; a nonzero answer ends the work here, with nothing
  // sent.
  if (fSetPhone->SetPhoneReadRecord(&node->phones[std::size_t(i)]) != 0) return;
  // A missing node cannot be written to, so its change stays in memory and shows in the views.
  if (!dsRoutingMissing(*node)) {
    windows::dsRoutingMarkPhoneEdited(*node, i);
    prepareEngine();
    if (m_engine.dsnet_start() == 0) runOperation(m_engine.dsnet_start_write_phones());
  }
  // The line's text is changed in place, because TreeRenew would drop the selected telephone.
  if (QTreeWidgetItem* item = phoneItem(node, i))
    item->setText(0, dsRoutingQ(windows::DsRoutingPhoneText(node->phones[std::size_t(i)])));
  PhoneRenew();
  DsRoutingNumberTableRenew();
}

// Rows are built as strings because dsRoutingSortRows works on strings: number, device, group,
// node address, telephone index. The last two are not shown; they travel with the row through the
// sort, so a row can still be traced to its set.
void TwndDsRouting::DsRoutingNumberTableRenew() {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::pair<DsNode*, int>> objects;
  for (auto& np : m_engine.nodes())
    for (int j = 0; j < std::min<int>(np->phone_count, int(engine::kDsPhonesMax)); ++j)
      rows.push_back({engine::ds_bcd_to_number(np->phones[std::size_t(j)].number()), windows::dsRoutingNodeText(*np),
                      std::to_string(np->phones[std::size_t(j)].bytes[11] + 1),
                      std::to_string(reinterpret_cast<quintptr>(np.get())), std::to_string(j)});
  windows::dsRoutingSortRows(rows, m_sortColumn);
  sgPlaces->setRowCount(int(rows.size()));
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (int c = 0; c < 3; ++c) dsRoutingSetCell(sgPlaces, int(r), c, dsRoutingQ(rows[r][std::size_t(c)]));
    // The telephone's index sits on column 0 and the node's address on column 1, where
    // sgPlacesClick reads them back.
    sgPlaces->item(int(r), 0)->setData(Qt::UserRole, std::stoi(rows[r][4]));
    sgPlaces->item(int(r), 1)->setData(Qt::UserRole, QVariant::fromValue(quintptr(std::stoull(rows[r][3]))));
    // New and missing nodes are told apart just after a scan; without one the cells keep the
    // table's ordinary look.
    if (m_scanned)
      if (const auto* node = reinterpret_cast<const DsNode*>(std::stoull(rows[r][3])))
        for (int c = 0; c < 3; ++c) dsRoutingNodeLook(*sgPlaces->item(int(r), c), *node, sgPlaces->font());
    // Sorting moves rows, so the selected set is looked up again by node and index. selectRow does
    // not emit cellClicked, so sgPlacesClick is not entered from here.
    if (reinterpret_cast<DsNode*>(std::stoull(rows[r][3])) == DsSelectedNode() &&
        std::stoi(rows[r][4]) == DsSelectedPhone() && sgPlaces->isVisible())
      sgPlaces->selectRow(int(r));
  }
}

void TwndDsRouting::sgPlacesClick(int row) {
  if (row < 0 || row >= sgPlaces->rowCount()) return;
  DsNode* node = reinterpret_cast<DsNode*>(sgPlaces->item(row, 1)->data(Qt::UserRole).value<quintptr>());
  DsSelectedNode() = node;
  // A missing node can be selected but its set cannot: -1 leaves the panel empty and the set's
  // statistics off.
  DsSelectedPhone() = node && !dsRoutingMissing(*node) ? sgPlaces->item(row, 0)->data(Qt::UserRole).toInt() : -1;
  PhoneRenew();
}

// Makes an item the shared selection and sets the menus to match. The actions are switched off
// first, so the branches below turn on just what their kind of item allows. A null item leaves the
// selection as it was.
void TwndDsRouting::tvPlacesSelect(QTreeWidgetItem* item) {
  mniDel->setVisible(false);
  NGetCfg->setEnabled(false);
  findChild<QAction*>(QStringLiteral("NGetCfg1"))->setEnabled(false);
  if (!item) return;
  tvPlaces->setCurrentItem(item);
  DsSelectedPhone() = -1;
  switch (dsRoutingItemKind(item)) {
    case kDsItemDevice: {
      DsNode* n = dsRoutingItemNode(item);
      DsSelectedNode() = n;
      tvPlaces->setToolTip(QStringLiteral("Сетевой адрес: ") + dsRoutingAddress(n->record) +
                           QStringLiteral("\nВерсия ДС: ") + dsRoutingHighLow(n->dsVersion()));
      // Reading waits for the settings dialog that shows what was read.
      const bool canRead = n->dsVersion() >= 781 && bool(dsRoutingHooks().showSettingsFromNode);
      NGetCfg->setEnabled(canRead);
      findChild<QAction*>(QStringLiteral("NGetCfg1"))->setEnabled(canRead);
      mniDel->setVisible(dsRoutingMissing(*n));
      break;
    }
    case kDsItemPhones:
      // The group item carries no node, so the device above it is taken, with no telephone
      // selected.
      DsSelectedNode() = dsRoutingItemNode(item->parent());
      break;
    default: {
      // Two levels up: the telephone's parent is the group, and the group's parent is the device.
      DsNode* n = item->parent() ? dsRoutingItemNode(item->parent()->parent()) : nullptr;
      if (!n) return;
      DsSelectedNode() = n;
      // The position in the group is the index in node.phones, as treeAddPhone adds them in that
      // order.
      DsSelectedPhone() = dsRoutingMissing(*n) ? -1 : item->parent()->indexOfChild(item);
      tvPlaces->setToolTip(QString());
    }
  }
  DevPortsRenew();
  PhoneRenew();
}

void TwndDsRouting::tvPlacesContextMenu(const QPoint& pos) {
  QTreeWidgetItem* item = tvPlaces->itemAt(pos);
  const QPoint global = tvPlaces->viewport()->mapToGlobal(pos);
  // A click beside the items opens the network menu and leaves the selection alone. On an item the
  // selection comes first, since the menu's hooks act on it; a telephone group gets the device
  // menu.
  if (!item) return void(mnuNet->popup(global));
  tvPlacesSelect(item);
  if (dsRoutingItemKind(item) == kDsItemPhone) return phoneMenuPopup(global);
  mnuDevice->popup(global);
}

void TwndDsRouting::phoneMenuPopup(const QPoint& global) {
  // A set's statistics need a set: none selected (a missing node's) leaves them off.
  const bool phone = DsSelectedPhone() >= 0;
  // Worked out at each opening, since both the selection and the hooks may have changed since the
  // menu was built.
  findChild<QAction*>(QStringLiteral("mniPhoneStat"))->setEnabled(phone && bool(dsRoutingHooks().phoneStats));
  findChild<QAction*>(QStringLiteral("mniCallHistory"))->setEnabled(phone && bool(dsRoutingHooks().callHistory));
  mnuPhone->popup(global);
}

namespace {
// The QPointer becomes null by itself when the window is destroyed, so dsRoutingWindow then makes
// a new one and does not return a dangling reference.
QPointer<TwndDsRouting>& dsRoutingWindowSlot() {
  static QPointer<TwndDsRouting> w;
  return w;
}
}  // namespace

TwndDsRouting& dsRoutingWindow() {
  QPointer<TwndDsRouting>& w = dsRoutingWindowSlot();
  if (!w) w = new TwndDsRouting(engine::dsnet());
  return *w;
}

// For callers that must not bring the window into being: null when there is none.
TwndDsRouting* dsRoutingWindowIfMade() { return dsRoutingWindowSlot().data(); }

// Just registers the opener; the window is made at its first call. Later calls bring the same
// window to the front, and one that is already visible is not shown anew, so FormShow does not run
// again.
void ProvideDsRoutingWindow() {
  dsRoutingWindowOpener() = [] {
    TwndDsRouting& w = dsRoutingWindow();
    w.show();
    w.raise();
    w.activateWindow();
  };
}

}  // namespace dispatch
