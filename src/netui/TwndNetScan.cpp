// The network scan window.
#include "netui/TwndNetScan.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QApplication>
#include <QCloseEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "app/session/window_placement.h"
#include "app/journal/event_journal.h"
#include "app/main/Settings.h"
#include "app/main/TMessageBoxAdv.h"
#include "app/main/tcolor.h"
#include "app/profile/device_table.h"
#include "app/profile/profile_load_steps.h"
#include "app/profile/profiles.h"
#include "common/cp1251.h"
#include "common/device_names.h"
#include "common/file_util.h"
#include "net/net_system.h"
#include "net/rhost_file.h"
#include "net/send_to_node.h"
#include "netui/TwndDeviceProp.h"
#include "netui/address_plan.h"
#include "platform/qt_text.h"

namespace netui {

using common::DeviceRecord;

namespace {
using platform::u;

// Scans the equipment network, shows the result in three trees and saves the working configuration
// into the profile. The scanner owns the device list and the raw tree; applyRawTree copies that
// tree into tvRawScan, BuildBlockTree groups the devices in tvScanByBlock, and the operator drags
// blocks from there into tvConfig. Items hold node ids, not record pointers, and look the device
// up when needed. Scan commands show the progress panel, run the driver, which waits through
// waitRound, then rebuild the trees and hide the panel; closing is refused meanwhile. Log lines
// from the scanner pass through LogSink's queue to the window thread.
constexpr const char* kCaption = "Линкоскоп";
// Ties an item of tvRawScan to its handle in the scanner's raw tree; applyRawTree sets it and
// rawItemFor searches by it. The number must differ from the other roles stored on the same items.
constexpr int kRoleRawHandle = Qt::UserRole + 3;
// Blue is the high byte and red the low one: 0xFF0000 is blue, 0xFF is red, 0x80 a dark red. They
// must pass through tcolorToQColor, as QColor would read the bytes the other way round.
constexpr std::uint32_t kBlue = 0xFF0000, kMaroon = 0x80, kGrey = 0xA4A0A0, kRed = 0xFF;

// Device records hold CP1251 text, so names and error texts pass through here on the way to a
// widget. mniDevPropClick and SaveScanResult convert back with utf8ToCp1251.
QString cp(const std::string& cp1251) { return QString::fromStdString(common::cp1251ToUtf8(cp1251)); }
QString displayName(const DeviceRecord& r) { return cp(common::GetDeviceDisplayName(r)); }
QString errorText(int code) { return cp(common::GetNodeRequestErrorText(code)); }

// The function's static object is created at first use, so it can be set from any start-up code;
// it is shared by all scan windows.
ScanBoxSeam& boxSeam() {
  static ScanBoxSeam seam;
  return seam;
}
ScanRoutesCommand& writeRoutesCommand() {
  static ScanRoutesCommand c;
  return c;
}
ScanRoutesCommand& readRoutesCommand() {
  static ScanRoutesCommand c;
  return c;
}
// The constructor adds a window and the destructor removes it, so setRoutesCommands can refresh
// the buttons of windows that already exist.
std::vector<TwndNetScan*>& liveWindows() {
  static std::vector<TwndNetScan*> w;
  return w;
}

// Stores the data without repainting; callers run paintItem when the item is complete. A node id
// of 0 means the item has no device: a folder or a block heading.
void setData(QTreeWidgetItem* item, std::uint16_t nodeId, std::uint8_t state) {
  item->setData(0, kRoleNodeId, nodeId);
  item->setData(0, kRoleItemState, state);
}

// An item comes before its children, and out is appended to, not cleared, so calls for several top
// items build one list.
void preorderInto(QTreeWidgetItem* item, std::vector<QTreeWidgetItem*>& out) {
  out.push_back(item);
  for (int i = 0; i < item->childCount(); ++i) preorderInto(item->child(i), out);
}

// The search starts at the parent, so an item is not its own ancestor, and a null item gives
// false.
bool isAncestor(const QTreeWidgetItem* maybeAncestor, const QTreeWidgetItem* item) {
  for (const QTreeWidgetItem* p = item ? item->parent() : nullptr; p; p = p->parent())
    if (p == maybeAncestor) return true;
  return false;
}

// Types 1 and 2 head a block in any version, type 11 only while the low byte of hw_version is at
// most 63: 0x023F has low byte 63 and counts, 0x0140 has 64 and does not.
bool blockHead(const DeviceRecord& r) {
  return r.type_code == 1 || r.type_code == 2 || (r.type_code == 11 && (r.hw_version & 0xFF) <= 63);
}

// A tree of the window: mouse presses go to TreeViewMouseDown, drops onto the configuration to its handlers.
class ScanTree : public QTreeWidget {
 public:
  ScanTree(TwndNetScan* owner, const char* name) : m_owner(owner) {
    setObjectName(QString::fromLatin1(name));
    setHeaderHidden(true);
    setColumnCount(1);
  }

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    // The base class handles the press first, so TreeViewMouseDown sees the selection as this
    // click left it.
    QTreeWidget::mousePressEvent(e);
    m_owner->TreeViewMouseDown(this, itemAt(e->position().toPoint()), e->button(),
                               e->globalPosition().toPoint());
  }
  void dragEnterEvent(QDragEnterEvent* e) override {
    // Only the configuration takes drops. Entering is accepted whatever is dragged; dragMoveEvent
    // then decides for the item under the cursor.
    if (this != m_owner->configTree()) return e->ignore();
    e->acceptProposedAction();
  }
  void dragMoveEvent(QDragMoveEvent* e) override {
    if (this != m_owner->configTree()) return e->ignore();
    auto* source = qobject_cast<QTreeWidget*>(e->source());
    QTreeWidgetItem* target = itemAt(e->position().toPoint());
    if (m_owner->tvConfigDragOver(source, target)) {
      e->setDropAction(Qt::CopyAction);
      e->accept();
    } else {
      e->ignore();
    }
  }
  void dropEvent(QDropEvent* e) override {
    // The base dropEvent is not called, since it would insert the dragged data by itself in
    // addition to what tvConfigDragDrop places.
    if (this != m_owner->configTree()) return e->ignore();
    auto* source = qobject_cast<QTreeWidget*>(e->source());
    QTreeWidgetItem* target = itemAt(e->position().toPoint());
    // The rule is asked again for the item under the cursor at the moment of release, so that a
    // drop cannot pass on an answer given for another item.
    if (!m_owner->tvConfigDragOver(source, target)) return e->ignore();
    m_owner->tvConfigDragDrop(source, target);
    // The items were placed here; the source removes nothing.
    e->setDropAction(Qt::CopyAction);
    e->accept();
  }

 private:
  TwndNetScan* m_owner;
};

QIcon configMarkIcon() {
  QPixmap pm(12, 12);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0, 128, 0), 2));
  p.drawLine(2, 6, 5, 9);
  p.drawLine(5, 9, 10, 2);
  return QIcon(pm);
}

QIcon colourSquare(const QColor& c) {
  QPixmap pm(12, 12);
  pm.fill(c);
  return QIcon(pm);
}

}  // namespace

// ---- box seam ---------------------------------------------------------------------------------------

void setScanBoxSeam(ScanBoxSeam seam) { boxSeam() = std::move(seam); }

int ScanBox(QWidget* owner, const QString& text, const QString& caption, std::uint32_t type) {
  // An installed seam answers instead of a real box, and its return value is used as it is, so it
  // must be one of the kId codes.
  if (boxSeam()) return boxSeam()(owner, text, caption, type);
  QMessageBox box(owner);
  box.setWindowTitle(caption);
  box.setText(text);
  // The type is split by masks: the second hex digit picks the icon and the lowest one the
  // buttons. For 0x34 this switch sees 0x30 and the one below sees 0x04.
  switch (type & 0xF0) {
    case app::kMbIconError: box.setIcon(QMessageBox::Critical); break;
    case app::kMbIconQuestion: box.setIcon(QMessageBox::Question); break;
    case app::kMbIconWarning: box.setIcon(QMessageBox::Warning); break;
    case app::kMbIconInformation: box.setIcon(QMessageBox::Information); break;
    default: break;
  }
  struct B {
    QMessageBox::StandardButton b;
    const char* text;
    int id;
  };
  std::vector<B> buttons;
  switch (type & 0x0F) {
    case app::kMbOkCancel: buttons = {{QMessageBox::Ok, "ОК", kIdOk}, {QMessageBox::Cancel, "Отмена", kIdCancel}}; break;
    case kMbYesNoCancel:
      buttons = {{QMessageBox::Yes, "Да", kIdYes}, {QMessageBox::No, "Нет", kIdNo}, {QMessageBox::Cancel, "Отмена", kIdCancel}};
      break;
    case app::kMbYesNo: buttons = {{QMessageBox::Yes, "Да", kIdYes}, {QMessageBox::No, "Нет", kIdNo}}; break;
    case kMbRetryCancel: buttons = {{QMessageBox::Retry, "Повтор", kIdRetry}, {QMessageBox::Cancel, "Отмена", kIdCancel}}; break;
    default: buttons = {{QMessageBox::Ok, "ОК", kIdOk}}; break;
  }
  QMessageBox::StandardButtons all;
  for (const B& b : buttons) all |= b.b;
  box.setStandardButtons(all);
  // button() finds a button only after setStandardButtons has created it, hence the separate loop
  // for the texts.
  for (const B& b : buttons) box.button(b.b)->setText(QString::fromUtf8(b.text));
  const int r = box.exec();
  for (const B& b : buttons)
    if (r == b.b) return b.id;
  // Reached when the result matches none of the listed buttons. A single-button box then counts as
  // OK, a Yes/No box as No and the rest as Cancel, so an unclear answer does not confirm anything.
  return buttons.size() == 1 ? kIdOk : (type & 0x0F) == app::kMbYesNo ? kIdNo : kIdCancel;
}

// ---- tree services ----------------------------------------------------------------------------------

std::uint16_t itemNodeId(const QTreeWidgetItem* item) {
  // A null item and an item without the role both give 0, so callers can pass the result of a
  // lookup without testing it first.
  return item ? std::uint16_t(item->data(0, kRoleNodeId).toUInt()) : 0;
}
bool itemHasData(const QTreeWidgetItem* item) { return itemNodeId(item) != 0; }
std::uint8_t itemState(const QTreeWidgetItem* item) {
  // 0 is also the state of a new node, so it proves nothing by itself; paintItem asks itemHasData
  // before it reads the state.
  return item ? std::uint8_t(item->data(0, kRoleItemState).toUInt()) : 0;
}

void CountTreeDescendants(QWidget*, const QTreeWidgetItem* item, std::uint32_t* counter) {
  // Adds to the counter without zeroing it and leaves the item itself out: an item with two
  // children, one of which has three, adds 5.
  if (!item || !counter) return;
  for (int i = 0; i < item->childCount(); ++i) {
    ++*counter;
    CountTreeDescendants(nullptr, item->child(i), counter);
  }
}

std::vector<QTreeWidgetItem*> treePreorder(const QTreeWidget* tree) {
  // A snapshot in display order. The position in it is the absolute index used by
  // treeAbsoluteIndex, treeItemAt and the saved tree_index. The pointers end with their items, so
  // take a new list after deleting any.
  std::vector<QTreeWidgetItem*> out;
  if (!tree) return out;
  for (int i = 0; i < tree->topLevelItemCount(); ++i) preorderInto(tree->topLevelItem(i), out);
  return out;
}

QTreeWidgetItem* NetScanFindTreeItem(QWidget*, QTreeWidget* tree, std::uint16_t nodeId) {
  // Folders and headings all carry 0, so a search for 0 would hit the first of them. For other ids
  // the first match from the top is returned, even if the device appears again below.
  if (nodeId == 0) return nullptr;
  for (QTreeWidgetItem* it : treePreorder(tree))
    if (itemNodeId(it) == nodeId) return it;
  return nullptr;
}

int treeAbsoluteIndex(const QTreeWidget* tree, const QTreeWidgetItem* item) {
  // Gives the position in treePreorder, or -1 for an item that is not in this tree; treeItemAt is
  // the reverse.
  const auto all = treePreorder(tree);
  const auto it = std::find(all.begin(), all.end(), item);
  return it == all.end() ? -1 : int(it - all.begin());
}

QTreeWidgetItem* treeItemAt(const QTreeWidget* tree, int absoluteIndex) {
  const auto all = treePreorder(tree);
  // An index outside the tree gives null, so a tree_index that no longer fits the tree is simply
  // not placed by LoadScanResult.
  return absoluteIndex >= 0 && std::size_t(absoluteIndex) < all.size() ? all[std::size_t(absoluteIndex)] : nullptr;
}

bool ConfigAcceptsMove(const QTreeWidget*, const QTreeWidgetItem* dragged, const QTreeWidgetItem* target) {
  if (!target || !dragged) return false;
  if (target == dragged) return true;  // dropping onto itself changes nothing
  // An item put below one of its own descendants would be cut off from the tree together with that
  // target.
  if (isAncestor(dragged, target)) return false;
  // Devices take no children. A folder whose first child is a device counts as a filled block and
  // is refused too, so blocks are not nested in each other.
  if (itemHasData(target)) return false;
  if (target->childCount() > 0 && itemHasData(target->child(0))) return false;
  return true;
}

bool ConfigAcceptsCopy(const QTreeWidget* config, const std::vector<QTreeWidgetItem*>& selection,
                       const QTreeWidgetItem* target) {
  if (!target) return false;
  bool accept = false;
  for (const QTreeWidgetItem* sel : selection) {
    if (sel->parent()) continue;
    // A block heading has no node id, so its first child stands for the block when the
    // configuration is searched for it. The const_cast serves the lookup's signature; nothing is
    // changed.
    const QTreeWidgetItem* probe = sel->childCount() > 0 ? sel->child(0) : sel;
    if (NetScanFindTreeItem(nullptr, const_cast<QTreeWidget*>(config), itemNodeId(probe))) break;
    accept = true;
  }
  return accept;
}

// ---- the scan log into the window -------------------------------------------------------------------

class TwndNetScan::LogSink final : public net::ScanLogSink {
 public:
  explicit LogSink(TwndNetScan* w) : m_w(w) {}
  void scanLogReset(bool clearList, const std::string& e, const std::string& w) override {
    // Both kinds refresh the two counter panels; clearList decides whether the log text goes as
    // well.
    post({clearList ? Line::Clear : Line::Panels, {}, e, w});
  }
  void scanLogEntry(const std::string& text, int, const std::string& e, const std::string& w) override {
    post({Line::Entry, text, e, w});
  }
  void scanLogFileProblem(const std::string& text) override { post({Line::Problem, text, {}, {}}); }

 private:
  // The kind says which fields count: Problem has no counter texts, so drain leaves the panels
  // alone for it, and Clear and Panels have no line text.
  struct Line {
    enum Kind { Clear, Panels, Entry, Problem } kind;
    std::string text, errors, warnings;
  };
  // Lines wait here in order; the window thread takes them all at once (each round of a wait and on its
  // timer), so the writing thread never touches a widget or a Qt object.
  void post(Line line) {
    std::lock_guard<std::mutex> g(m_lock);
    m_lines.push_back(std::move(line));
  }

 public:
  void drain() {
    std::vector<Line> lines;
    {
      // The swap keeps the lock short: the widgets are updated after it is released, so a slow
      // repaint does not hold up the thread that writes the log.
      std::lock_guard<std::mutex> g(m_lock);
      lines.swap(m_lines);
    }
    for (const Line& l : lines) {
      // Lines are applied in their order, so a Clear wipes what stood before it in the same batch
      // and keeps what follows.
      if (l.kind == Line::Clear) m_w->Memo1->clear();
      if (l.kind == Line::Entry || l.kind == Line::Problem) m_w->Memo1->appendPlainText(u(l.text));
      if (l.kind != Line::Problem) {
        m_w->statusPanels[0]->setText(u(l.errors));
        m_w->statusPanels[1]->setText(u(l.warnings));
      }
    }
  }

 private:
  TwndNetScan* m_w;
  // Guards m_lines, the one member touched by both the writing thread and the window thread.
  std::mutex m_lock;
  std::vector<Line> m_lines;
};

// ---- construction -----------------------------------------------------------------------------------

TwndNetScan::TwndNetScan(net::NetworkScanner& scanner, QWidget* parent)
    : QDialog(parent), m_scanner(scanner), m_driver(scanner), m_sink(std::make_unique<LogSink>(this)) {
  liveWindows().push_back(this);
  setObjectName(QStringLiteral("TwndNetScan"));
  setWindowTitle(QStringLiteral("Настройка сети оборудования"));
  resize(800, 610);
  app::centreOnScreen(*this);  // opens centred on the screen
  buildUi();
  m_prop = new TwndDeviceProp(this);
  // Brings log lines to the window while no command waits; during a wait waitRound drains the
  // queue itself. FormShow starts the timer and FormClose stops it.
  m_logTimer = new QTimer(this);
  m_logTimer->setInterval(50);
  connect(m_logTimer, &QTimer::timeout, this, [this] { m_sink->drain(); });
  // The dialog keeps this pointer, so it relies on results() being the same list object while the
  // window lives; the list's content may change.
  m_prop->setResultList(m_scanner.results());

  // The driver reaches the window through these hooks alone. They capture this, and the driver is
  // a member, so they do not outlive the window.
  net::ScanDriverHooks& h = m_driver.hooks();
  h.waitStep = [this] { waitRound(); };
  h.progress = [this](std::uint8_t, const net::ScanProgress&) { UpdateScanProgress(); };
  h.stepText = [this](const std::string& text, int max) {
    lblCurOp->setText(u(text));
    // A range of 0 to 0 would make the bar a busy animation, so a step count of 0 becomes 1.
    cgProgress->setRange(0, std::max(max, 1));
    cgProgress->setValue(0);
  };
  h.gaugeStep = [this] { cgProgress->setValue(std::min(cgProgress->value() + 1, cgProgress->maximum())); };
  // The node is looked up by id at the time of the call. One that has disappeared reaches
  // InitPathToNode as null, which after a profile load gives code 3.
  h.pathCheck = [this](std::uint16_t id) {
    return InitPathToNode(common::NodeListFindById(m_scanner.results(), id, 0));
  };
  h.settings = [] {
    // Read at each call, so a change of the settings takes effect without reopening the window.
    const auto& s = app::settings();
    return net::ScanSettings{s.knetReplyNum, s.knetKeepAliveTime};
  };
  h.rawTreeChanged = [this](int parent) {
    // The widget is updated first, because the item for the parent may itself be new. If there is
    // none, as for kNone, the whole tree is opened instead of one branch.
    applyRawTree();
    if (QTreeWidgetItem* p = rawItemFor(parent)) {
      p->setExpanded(true);
      for (QTreeWidgetItem* it : [&] { std::vector<QTreeWidgetItem*> v; preorderInto(p, v); return v; }())
        it->setExpanded(true);
    } else {
      tvRawScan->expandAll();
    }
  };
  h.configItemState = [this](std::uint16_t id, std::uint8_t st) { setConfigItemState(id, st); };
  h.selectNode = [this](std::uint16_t id) {
    if (QTreeWidgetItem* it = NetScanFindTreeItem(this, tvRawScan, id)) tvRawScan->setCurrentItem(it);
  };
}

TwndNetScan::~TwndNetScan() {
  auto& w = liveWindows();
  w.erase(std::remove(w.begin(), w.end(), this), w.end());
  // True here only if FormClose has not run. The scanner is held by reference and lives on, so it
  // must lose its pointer to m_sink before that member is destroyed.
  if (m_scannerStarted) {
    m_scanner.log().setSink(nullptr);
    m_scanner.ScanStop();
  }
}

void TwndNetScan::setRoutesCommands(ScanRoutesCommand write, ScanRoutesCommand read) {
  writeRoutesCommand() = std::move(write);
  readRoutesCommand() = std::move(read);
  // The commands are shared by all windows, so each open one has its route buttons checked again.
  for (TwndNetScan* w : liveWindows()) w->updateRouteButtons();
}
bool TwndNetScan::hasRoutesCommands() { return bool(writeRoutesCommand()) && bool(readRoutesCommand()); }

void TwndNetScan::buildUi() {
  // The widgets are created first and connected at the end, since the handlers and
  // updateRouteButtons use members assigned along the way. Menu and toolbar entries with the same
  // meaning lead to the same method.
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  auto* bar = new QMenuBar(this);
  bar->setObjectName(QStringLiteral("mmMain"));
  root->setMenuBar(bar);
  auto act = [this](QMenu* m, const char* name, const char* text) {
    QAction* a = m->addAction(u(text));
    a->setObjectName(QString::fromLatin1(name));
    return a;
  };
  mmFile = bar->addMenu(QStringLiteral("Файл"));
  mniLoad = act(mmFile, "mniLoad", "Открыть текущий профиль");
  mniSaveClose = act(mmFile, "mniSaveClose", "Сохранить и закрыть окно");
  mmView = bar->addMenu(QStringLiteral("Вид"));
  mniShowLegend = act(mmView, "mniShowLegend", "Отображать легенду");
  mniShowLegend->setCheckable(true);
  mniScan = bar->addMenu(QStringLiteral("Сканирование"));
  mniScan->setObjectName(QStringLiteral("mniScan"));
  mniNewScan = act(mniScan, "mniNewScan", "Полное сканирование системы");
  mniScanRoot = act(mniScan, "mniScanRoot", "Сканировать корневые узлы");
  mniScanSelected = act(mniScan, "mniScanSelected", "Сканировать выделенный узел");
  mniScanChainDevs = act(mniScan, "mniScanChainDevs", "Сканировать узлы, начиная с выделенного");
  mniScanProfile = act(mniScan, "mniScanProfile", "Сканировать текущий профиль");
  mniScanProfile->setVisible(false);
  mniScanProfile->setEnabled(false);
  mniScan->addSeparator();
  mniResetErrCounter = act(mniScan, "mniResetErrCounter", "Сбросить счетчики ошибок сканирования");
  mniRoutes = bar->addMenu(QStringLiteral("Маршрутные таблицы"));
  mniRoutes->setObjectName(QStringLiteral("mniRoutes"));
  mniWriteRoutes = act(mniRoutes, "mniWriteRoutes", "Записать маршрутные таблицы");
  mniReadRoutes = act(mniRoutes, "mniReadRoutes", "Прочитать маршрутные таблицы");
  // An action's data holds the node id it will work on, and 0 stands for no node.
  // TreeViewMouseDown sets it, and the handlers read it when the action is triggered.
  for (QAction* a : {mniScanSelected, mniScanChainDevs}) a->setData(0);

  tlbNetScan = new QToolBar(this);
  tlbNetScan->setObjectName(QStringLiteral("tlbNetScan"));
  auto tool = [this](QToolBar* t, const char* name, const char* text, QStyle::StandardPixmap icon) {
    QAction* a = t->addAction(style()->standardIcon(icon), u(text));
    a->setObjectName(QString::fromLatin1(name));
    a->setToolTip(u(text));
    return a;
  };
  btnLoad = tool(tlbNetScan, "btnLoad", "Открыть текущий профиль", QStyle::SP_DialogOpenButton);
  btnScanAll = tool(tlbNetScan, "btnScanAll", "Произвести полное сканирование системы", QStyle::SP_BrowserReload);
  tlbNetScan->addSeparator();
  btnWriteRoutes = tool(tlbNetScan, "btnWriteRoutes", "Построить и загрузить маршрутные таблицы", QStyle::SP_ArrowDown);
  btnReadRoutes = tool(tlbNetScan, "btnReadRoutes", "Прочитать маршрутные таблицы", QStyle::SP_ArrowUp);
  root->addWidget(tlbNetScan);

  auto panel = [](const char* name) {
    auto* f = new QFrame;
    f->setObjectName(QString::fromLatin1(name));
    return f;
  };
  auto* split = new QSplitter(Qt::Vertical, this);
  root->addWidget(split, 1);

  pnlScan = panel("pnlScan");
  auto* scanLay = new QHBoxLayout(pnlScan);
  auto* rawBox = new QVBoxLayout;
  rawBox->addWidget(new QLabel(QStringLiteral("Дерево сканирования")));
  tvRawScan = new ScanTree(this, "tvRawScan");
  rawBox->addWidget(tvRawScan);
  scanLay->addLayout(rawBox, 1);
  gbLegend = new QGroupBox(QStringLiteral(" Легенда "));
  gbLegend->setObjectName(QStringLiteral("gbLegend"));
  auto* leg = new QVBoxLayout(gbLegend);
  auto legendLine = [&](const QIcon& icon, const char* text) {
    auto* row = new QHBoxLayout;
    auto* pic = new QLabel;
    pic->setPixmap(icon.pixmap(12, 12));
    row->addWidget(pic);
    row->addWidget(new QLabel(u(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"))), 1);
    leg->addLayout(row);
  };
  legendLine(colourSquare(app::tcolorToQColor(kGrey)), "Узел загружен из файла,\r\nно не опрошен");
  legendLine(colourSquare(app::tcolorToQColor(app::kClWindowText)), "Узел опрошен");
  legendLine(colourSquare(app::tcolorToQColor(kBlue)), "Новый узел на текущем\r\nэтапе сканирования");
  legendLine(colourSquare(app::tcolorToQColor(kRed)), "Узел содержит ошибки");
  legendLine(colourSquare(app::tcolorToQColor(kMaroon)), "Нет ответа от узла");
  legendLine(configMarkIcon(), "Узел добавлен\r\nв текущую конфигурацию");
  leg->addStretch();
  scanLay->addWidget(gbLegend);
  split->addWidget(pnlScan);

  pnlDown = panel("pnlDown");
  auto* downLay = new QHBoxLayout(pnlDown);
  pnlBlocks = panel("pnlBlocks");
  auto* bl = new QVBoxLayout(pnlBlocks);
  bl->addWidget(new QLabel(QStringLiteral("Список блоков")));
  tvScanByBlock = new ScanTree(this, "tvScanByBlock");
  // Several blocks can be dragged together. This tree is only a source of drags; tvConfig below
  // both gives and takes.
  tvScanByBlock->setSelectionMode(QAbstractItemView::ExtendedSelection);
  tvScanByBlock->setDragEnabled(true);
  tvScanByBlock->setDragDropMode(QAbstractItemView::DragOnly);
  bl->addWidget(tvScanByBlock);
  downLay->addWidget(pnlBlocks, 1);
  pnlConfig = panel("pnlConfig");
  auto* cl = new QVBoxLayout(pnlConfig);
  cl->addWidget(new QLabel(QStringLiteral("Текущая конфигурация")));
  tlbConfig = new QToolBar;
  tlbConfig->setObjectName(QStringLiteral("tlbConfig"));
  btnAddItem = tool(tlbConfig, "btnAddItem", "Добавить пункт", QStyle::SP_FileDialogNewFolder);
  btnAddSubItem = tool(tlbConfig, "btnAddSubItem", "Добавить подпункт", QStyle::SP_FileDialogDetailedView);
  btnDelItem = tool(tlbConfig, "btnDelItem", "Удалить пункт", QStyle::SP_TrashIcon);
  btnExpand = tool(tlbConfig, "btnExpand", "Развернуть все", QStyle::SP_ToolBarVerticalExtensionButton);
  cl->addWidget(tlbConfig);
  tvConfig = new ScanTree(this, "tvConfig");
  tvConfig->setDragEnabled(true);
  tvConfig->setAcceptDrops(true);
  tvConfig->setDropIndicatorShown(true);
  tvConfig->setDragDropMode(QAbstractItemView::DragDrop);
  // The triggers work just on items flagged editable: folders get the flag, while items with a
  // device are left without it so that their names stay the device's.
  tvConfig->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::SelectedClicked);
  cl->addWidget(tvConfig);
  downLay->addWidget(pnlConfig, 1);
  split->addWidget(pnlDown);

  pnlButtons = panel("pnlButtons");
  auto* btLay = new QHBoxLayout(pnlButtons);
  Memo1 = new QPlainTextEdit;
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setReadOnly(true);
  // Beyond this many lines QPlainTextEdit drops the oldest ones, which bounds the memory a long
  // session takes.
  Memo1->setMaximumBlockCount(20000);
  btLay->addWidget(Memo1, 1);
  auto* btns = new QVBoxLayout;
  btnSave = new QPushButton(QStringLiteral("Сохранить и закрыть"));
  btnSave->setObjectName(QStringLiteral("btnSave"));
  btnSave->setToolTip(QStringLiteral("Применить изменения и закрыть окно"));
  btnCancel = new QPushButton(QStringLiteral("Закрыть"));
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  btnCancel->setToolTip(QStringLiteral("Закрыть окно без сохранения"));
  btns->addWidget(btnSave);
  btns->addWidget(btnCancel);
  btns->addStretch();
  btLay->addLayout(btns);
  split->addWidget(pnlButtons);
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 4);
  split->setStretchFactor(2, 1);

  Status = new QStatusBar(this);
  Status->setObjectName(QStringLiteral("Status"));
  Status->setSizeGripEnabled(false);
  for (int i = 0; i < 3; ++i) {
    statusPanels[i] = new QLabel;
    statusPanels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
    statusPanels[i]->setFixedWidth(i < 2 ? 200 : 50);
    Status->addWidget(statusPanels[i]);
  }
  statusPanels[0]->setText(u(net::ScanErrorPanelText(0)));
  statusPanels[1]->setText(u(net::ScanWarningPanelText(0)));
  root->addWidget(Status);

  // A direct child of the window outside its layout, so ShowScanProgress can lay it over the rest,
  // and btnAbort stays usable while the other panels are disabled.
  pnlState = new QFrame(this);
  pnlState->setObjectName(QStringLiteral("pnlState"));
  pnlState->setFrameShape(QFrame::Panel);
  pnlState->setFrameShadow(QFrame::Raised);
  pnlState->setAutoFillBackground(true);
  pnlState->setFixedSize(320, 150);
  auto* st = new QVBoxLayout(pnlState);
  lblCurOp = new QLabel;
  lblCurOp->setObjectName(QStringLiteral("lblCurOp"));
  QFont bold = lblCurOp->font();
  bold.setBold(true);
  lblCurOp->setFont(bold);
  lblCurOp->setAlignment(Qt::AlignCenter);
  st->addWidget(lblCurOp);
  auto* cnt = new QHBoxLayout;
  lblDevText = new QLabel;
  lblDevText->setObjectName(QStringLiteral("lblDevText"));
  lblDevsComplete = new QLabel(QStringLiteral("0"));
  lblDevsComplete->setObjectName(QStringLiteral("lblDevsComplete"));
  cnt->addWidget(lblDevText);
  cnt->addWidget(lblDevsComplete);
  cnt->addStretch();
  st->addLayout(cnt);
  cgProgress = new QProgressBar;
  cgProgress->setObjectName(QStringLiteral("cgProgress"));
  cgProgress->setTextVisible(false);
  cgProgress->setStyleSheet(QStringLiteral("QProgressBar::chunk { background: blue; }"));
  st->addWidget(cgProgress);
  btnAbort = new QPushButton(QStringLiteral("Прервать"));
  btnAbort->setObjectName(QStringLiteral("btnAbort"));
  st->addWidget(btnAbort, 0, Qt::AlignCenter);
  pnlState->hide();

  pmTreeView = new QMenu(this);
  pmTreeView->setObjectName(QStringLiteral("pmTreeView"));
  mniScanNode = act(pmTreeView, "mniScanNode", "Сканировать узел");
  mniScanChain = act(pmTreeView, "mniScanChain", "Сканировать узлы, начиная с выделенного");
  mniSplit1 = pmTreeView->addSeparator();
  mniSplit1->setObjectName(QStringLiteral("mniSplit1"));
  mniDeleteNode = act(pmTreeView, "mniDeleteNode", "Удалить узел");
  mniSplit2 = pmTreeView->addSeparator();
  mniSplit2->setObjectName(QStringLiteral("mniSplit2"));
  mniSendHello = act(pmTreeView, "mniSendHello", "Приветствие");
  mniDevProp = act(pmTreeView, "mniDevProp", "Свойства блока");
  mniSplit3 = pmTreeView->addSeparator();
  mniSplit3->setObjectName(QStringLiteral("mniSplit3"));
  mniExpandAll = act(pmTreeView, "mniExpandAll", "Развернуть все узлы");
  mniCollapseAll = act(pmTreeView, "mniCollapseAll", "Свернуть все узлы");
  for (QAction* a : {mniScanNode, mniScanChain, mniDeleteNode, mniSendHello, mniDevProp, mniExpandAll, mniCollapseAll})
    a->setData(0);

  auto tagOf = [](QAction* a) { return std::uint16_t(a->data().toUInt()); };
  connect(btnLoad, &QAction::triggered, this, &TwndNetScan::btnLoadClick);
  connect(mniLoad, &QAction::triggered, this, &TwndNetScan::btnLoadClick);
  connect(btnSave, &QPushButton::clicked, this, &TwndNetScan::btnSaveClick);
  connect(mniSaveClose, &QAction::triggered, this, &TwndNetScan::btnSaveClick);
  connect(btnCancel, &QPushButton::clicked, this, &TwndNetScan::btnCancelClick);
  connect(btnScanAll, &QAction::triggered, this, &TwndNetScan::btnScanAllClick);
  connect(mniNewScan, &QAction::triggered, this, &TwndNetScan::btnScanAllClick);
  connect(mniScanRoot, &QAction::triggered, this, &TwndNetScan::btnScanRootClick);
  // The popup entry and the menu entry do the same work but each with its own tag, because the two
  // are set at different points of TreeViewMouseDown.
  for (QAction* a : {mniScanNode, mniScanSelected})
    connect(a, &QAction::triggered, this, [this, a, tagOf] { mniScanNodeClick(tagOf(a)); });
  for (QAction* a : {mniScanChain, mniScanChainDevs})
    connect(a, &QAction::triggered, this, [this, a, tagOf] { mniScanChainClick(tagOf(a)); });
  connect(mniSendHello, &QAction::triggered, this, [this, tagOf] { mniSendHelloClick(tagOf(mniSendHello)); });
  connect(mniDeleteNode, &QAction::triggered, this, &TwndNetScan::mniDeleteNodeClick);
  connect(mniDevProp, &QAction::triggered, this, [this, tagOf] { mniDevPropClick(tagOf(mniDevProp)); });
  for (QAction* a : {btnWriteRoutes, mniWriteRoutes}) connect(a, &QAction::triggered, this, &TwndNetScan::btnWriteRoutesClick);
  for (QAction* a : {btnReadRoutes, mniReadRoutes}) connect(a, &QAction::triggered, this, &TwndNetScan::btnReadRoutesClick);
  connect(btnAddItem, &QAction::triggered, this, &TwndNetScan::btnAddItemClick);
  connect(btnAddSubItem, &QAction::triggered, this, &TwndNetScan::btnAddSubItemClick);
  connect(btnDelItem, &QAction::triggered, this, &TwndNetScan::btnDelItemClick);
  connect(btnExpand, &QAction::triggered, this, &TwndNetScan::btnExpandClick);
  connect(btnAbort, &QPushButton::clicked, this, &TwndNetScan::btnAbortClick);
  connect(mniResetErrCounter, &QAction::triggered, this, &TwndNetScan::mniResetErrCounterClick);
  connect(mniShowLegend, &QAction::triggered, this, &TwndNetScan::mniShowLegendClick);
  // The tags change with every click in a tree, so the two entries are enabled or greyed when the
  // menu opens.
  connect(mniScan, &QMenu::aboutToShow, this, [this, tagOf] {
    mniScanSelected->setEnabled(tagOf(mniScanSelected) != 0);
    mniScanChainDevs->setEnabled(tagOf(mniScanChainDevs) != 0);
  });
  // The numbers 1, 2 and 3 are those TreeViewMouseDown stores for the tree that was clicked; the
  // initial 0 gives no tree and the action does nothing.
  auto treeByTag = [this](int tag) -> QTreeWidget* {
    return tag == 1 ? tvRawScan : tag == 2 ? tvScanByBlock : tag == 3 ? tvConfig : nullptr;
  };
  connect(mniExpandAll, &QAction::triggered, this, [this, treeByTag] {
    if (QTreeWidget* t = treeByTag(mniExpandAll->data().toInt())) t->expandAll();
  });
  connect(mniCollapseAll, &QAction::triggered, this, [this, treeByTag] {
    if (QTreeWidget* t = treeByTag(mniCollapseAll->data().toInt())) t->collapseAll();
  });
  connect(tvScanByBlock, &QTreeWidget::itemSelectionChanged, this, [this] {
    // Keeps the order in which items were selected, which selectedItems() does not promise. After
    // B, then A, then C the list is B, A, C; taking A out leaves B, C. A drop copies the blocks in
    // this order.
    const QList<QTreeWidgetItem*> now = tvScanByBlock->selectedItems();
    std::erase_if(m_blockSelection, [&](QTreeWidgetItem* it) { return !now.contains(it); });
    for (QTreeWidgetItem* it : now)
      if (std::find(m_blockSelection.begin(), m_blockSelection.end(), it) == m_blockSelection.end())
        m_blockSelection.push_back(it);
  });
  connect(tvConfig, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* it, int) {
    // A folder's text is kept trimmed (the tree file counts leading blanks as levels).
    if (itemHasData(it)) return;
    const QString t = it->text(0).trimmed();
    // setText raises itemChanged again, but then the text equals its trimmed form and the handler
    // ends there, so there is no endless loop.
    if (t != it->text(0)) it->setText(0, t);
  });
  updateRouteButtons();
}

// ---- boxes, state -----------------------------------------------------------------------------------

int TwndNetScan::askBox(const QString& text, const QString& caption, std::uint32_t type) {
  return ScanBox(this, text, caption, type);
}

std::string TwndNetScan::profileFolder() const {
  // A folder set for this window takes precedence; otherwise files and log belong to the open
  // profile.
  return m_folder.empty() ? app::profile().profileFolder() : m_folder;
}

void TwndNetScan::updateRouteButtons() {
  // A button needs both a result to work on, told by m_routesEnabled after a scan or a load, and
  // an installed command.
  const bool w = m_routesEnabled && bool(writeRoutesCommand());
  const bool r = m_routesEnabled && bool(readRoutesCommand());
  btnWriteRoutes->setEnabled(w);
  mniWriteRoutes->setEnabled(w);
  btnReadRoutes->setEnabled(r);
  mniReadRoutes->setEnabled(r);
}

void TwndNetScan::paintItem(QTreeWidgetItem* item) {
  if (!item) return;
  QTreeWidget* tree = item->treeWidget();
  std::uint32_t colour = app::kClWindowText;
  bool bold = false;
  // An item with a device is coloured by its own state; a heading or folder by its direct
  // children. The mark icon is independent of both.
  if (itemHasData(item)) {
    // These match the legend: 0 is a new node in blue, 1 answered, 2 loaded from a file in grey, 3
    // without an answer in maroon, and every other value an error in red.
    switch (itemState(item)) {
      case 0: colour = kBlue; break;
      case 1: break;
      case 2: colour = kGrey; break;
      case 3: colour = kMaroon; bold = true; break;
      default: colour = kRed; bold = true; break;
    }
    if (tree == tvScanByBlock) {
      // In the block list the high bit of the device's own state outweighs the item's state: the
      // text turns maroon, while the weight chosen above stays.
      const DeviceRecord* n = common::NodeListFindById(m_scanner.results(), itemNodeId(item), 0);
      if (n && (n->state & 0x80)) colour = kMaroon;
    }
  } else if (item->childCount() > 0) {
    for (int i = 0; i < item->childCount(); ++i) {
      const QTreeWidgetItem* c = item->child(i);
      const std::uint8_t s = itemState(c);
      // One child in state 3, 5 or 6 is enough to turn the heading red, so a fault shows even when
      // the block is collapsed.
      if (itemHasData(c) && (s == 3 || s == 5 || s == 6)) {
        colour = kRed;
        bold = true;
        break;
      }
    }
  }
  item->setForeground(0, app::tcolorToQColor(colour));
  QFont f = item->font(0);
  f.setBold(bold);
  item->setFont(0, f);
  item->setIcon(0, item->data(0, kRoleConfigMark).toInt() == 1 ? configMarkIcon() : QIcon());
}

void TwndNetScan::setItemState(QTreeWidgetItem* item, std::uint8_t state) {
  if (!item) return;
  item->setData(0, kRoleItemState, state);
  paintItem(item);
  // The parent's colour is derived from its children, so it has to be drawn again after a child
  // changes.
  if (item->parent()) paintItem(item->parent());
}

void TwndNetScan::setConfigItemState(std::uint16_t nodeId, std::uint8_t state) {
  // The whole configuration is searched, since the same device may stand in it more than once.
  for (QTreeWidgetItem* it : treePreorder(tvConfig))
    if (itemNodeId(it) == nodeId) setItemState(it, state);
}

void TwndNetScan::clearTrees() {
  // This list holds plain item pointers, so it is emptied before the items are destroyed. Other
  // places that clear tvScanByBlock do the same.
  m_blockSelection.clear();
  for (QTreeWidget* t : {tvRawScan, tvScanByBlock, tvConfig}) {
    t->clear();
    t->setToolTip(QString());
  }
}

QTreeWidgetItem* TwndNetScan::rawItemFor(int handle) const {
  if (handle == net::RawScanTree::kNone) return nullptr;
  for (QTreeWidgetItem* it : treePreorder(tvRawScan))
    if (it->data(0, kRoleRawHandle).toInt() == handle) return it;
  return nullptr;
}

void TwndNetScan::applyRawTree() {
  // The widget follows the scanner's raw tree: new items are added in place, states and texts follow.
  net::RawScanTree& raw = m_scanner.rawTree();
  // Existing items are found by their handle and kept, so the selection and the expanded branches
  // survive an update. Items whose node has left the raw tree are not removed here;
  // mniDeleteNodeClick deletes its own.
  std::unordered_map<int, QTreeWidgetItem*> shown;
  for (QTreeWidgetItem* it : treePreorder(tvRawScan)) shown[it->data(0, kRoleRawHandle).toInt()] = it;
  tvRawScan->setUpdatesEnabled(false);
  // Preorder gives a parent before its children, so the parent's item is already in the map when a
  // child needs it.
  for (int h : raw.preorder()) {
    // A reference into the map, so the new item is stored at once. It stays valid while shown[p]
    // is read, because unordered_map does not move its elements.
    QTreeWidgetItem*& it = shown[h];
    if (!it) {
      const int p = raw.parent(h);
      QTreeWidgetItem* parent = p == net::RawScanTree::kNone ? nullptr : shown[p];
      it = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tvRawScan);
      it->setData(0, kRoleRawHandle, h);
      const DeviceRecord* n = common::NodeListFindById(m_scanner.results(), raw.nodeId(h), 0);
      // The text is set when the item is created; a later change of name reaches it through
      // RefreshTreeTexts.
      if (n) it->setText(0, displayName(*n));
    }
    setData(it, raw.nodeId(h), raw.state(h));
    paintItem(it);
  }
  tvRawScan->setUpdatesEnabled(true);
}

void TwndNetScan::NetScanClearMarks() { common::NodeListClearMarks(m_scanner.results()); }

void TwndNetScan::RefreshTreeTexts() {
  // Called after new addresses and labels have been written, as applyRawTree does not touch the
  // text of existing items.
  for (QTreeWidgetItem* it : treePreorder(tvRawScan))
    if (const DeviceRecord* n = common::NodeListFindById(m_scanner.results(), itemNodeId(it), 0))
      it->setText(0, displayName(*n));
}

// ---- progress and the wait --------------------------------------------------------------------------

void TwndNetScan::enableForProgress(bool enable) {
  // The progress panel is not in the list, so btnAbort is what the operator can still press. Calls
  // must come in pairs, or the window stays disabled.
  for (QWidget* w : std::initializer_list<QWidget*>{pnlScan, pnlDown, pnlButtons, tlbNetScan}) w->setEnabled(enable);
  for (QMenu* m : {mmFile, mmView, mniScan, mniRoutes}) m->menuAction()->setEnabled(enable);
}

void TwndNetScan::ShowScanProgress() {
  enableForProgress(false);
  // Centres the panel: in a window 800 by 610 the 320 by 150 panel goes to 400 - 160 = 240 and 305
  // - 75 = 230.
  pnlState->move(width() / 2 - pnlState->width() / 2, height() / 2 - pnlState->height() / 2);
  pnlState->show();
  pnlState->raise();
  // Painted at once, because the command that follows may work for a while before it handles
  // events.
  pnlState->repaint();
}

void TwndNetScan::HideScanProgress() {
  pnlState->hide();
  enableForProgress(true);
}

void TwndNetScan::UpdateScanProgress() {
  const std::uint8_t mode = m_scanner.GetScanMode();
  // In these two modes there is no operation text to show, so the labels keep the last one and do
  // not flicker between steps.
  if (mode != net::kScanIdle && mode != net::kScanRecheckNode) {
    const net::ScanOperationTexts t = net::ScanOperationTextsFor(mode);
    lblCurOp->setText(u(t.operation));
    lblDevText->setText(u(t.counter));
  }
  lblDevsComplete->setText(QString::number(m_lastProgress[net::kProgressDone]));
  m_lastProgress = m_scanner.GetScanProgress();
  cgProgress->setValue(net::ScanGaugePercent(m_lastProgress));
}

void TwndNetScan::waitRound() {
  // One round: the window handles its events for up to 10 ms (painting, btnAbort), then the caller looks at
  // the scanner again. No busy loop: the nested loop sleeps in the event dispatcher.
  ++m_waiting;
  // The nested loop lets any window event run inside a command, which is why commands disable the
  // panels first and why done, closeEvent and btnSaveClick test m_waiting.
  QEventLoop loop;
  QTimer::singleShot(10, &loop, &QEventLoop::quit);
  loop.exec();
  m_sink->drain();
  // A counter, not a flag: if an event handled in the loop starts a wait of its own, the value
  // stays above zero until the outer one ends too.
  --m_waiting;
}

std::uint16_t TwndNetScan::WaitForScanOperation() {
  // UpdateScanProgress delivers percent, while stepText may have left a range counted in steps.
  cgProgress->setRange(0, 100);
  return m_driver.WaitForScanOperation();
}

void TwndNetScan::btnAbortClick() {
  // The click arrives while a command is processing events, and that command goes on only after
  // the box is answered. The cancel is a request to the scanner; the waiting code then sees the
  // result and unwinds.
  if (askBox(u("Вы уверены, что хотите отменить текущую операцию?"), u("Внимание!"),
             app::kMbOkCancel | app::kMbIconWarning) == kIdOk)
    m_scanner.CancelScan();
}

void TwndNetScan::ShowScanError(std::uint16_t code) {
  QString text;
  // If the scanner's failed node is in the list, the message names it with its address. Otherwise
  // only the error text is shown, cut to 511 characters.
  if (const DeviceRecord* n = common::NodeListFindById(m_scanner.results(), m_scanner.failedNodeId(), 0)) {
    const auto& a = n->reported_address;
    text = errorText(code) + u("\nОшибка при обработке устройства:\n") + displayName(*n) +
           QStringLiteral("\nСетевой адрес: %1.%2.%3.%4").arg(a[0]).arg(a[1]).arg(a[2]).arg(a[3]);
  } else {
    text = errorText(code).left(511);
  }
  askBox(text, u("Ошибка"), app::kMbOk | app::kMbIconError);
}

// ---- show and close ---------------------------------------------------------------------------------

void TwndNetScan::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // A spontaneous show event comes from the window system, for example on restoring a minimised
  // window, and must not reset the results. The zero timer lets the window appear before FormShow
  // opens boxes over it, and isVisible covers a close in between.
  if (!e->spontaneous()) QTimer::singleShot(0, this, [this] { if (isVisible()) FormShow(); });
}

void TwndNetScan::FormShow() {
  app::EventJournalPush(nullptr, "Инициализация системы работы с топологией");
  // Starts a fresh session: log, scanner, trees and flags go back to empty. The folder is set
  // before rotate(), so that the rotation concerns this profile's log.
  m_scanner.log().setFolder(profileFolder());
  m_scanner.log().setSink(m_sink.get());
  m_logTimer->start();
  m_scanner.log().rotate();
  m_scanner.clearResults();
  m_scanner.rawTree().clear();
  m_rootLinks.clear();
  m_scannerStarted = false;
  m_savedAndClosed = false;
  // Zero means success. After a failure the window stays open with m_scannerStarted false, so
  // FormClose and the destructor do not stop a scanner that was not started.
  if (m_scanner.ScanStart() == 0) {
    m_scannerStarted = true;
    app::EventJournalPush(nullptr, "Инициализация системы работы с топологией сети прошла успешно");
    std::vector<net::RhostRecord> routers;
    {
      net::ConfiguredRemoteHosts& h = net::configuredRemoteHosts();
      // The records are copied under the lock and handed over after it is released, so
      // SetRouterList does not run while other users of the list wait.
      std::lock_guard<std::mutex> g(h.lock);
      routers = h.records;
    }
    m_scanner.SetRouterList(routers);
  } else {
    app::EventJournalPush(nullptr, "Сбой инициализации системы работы с топологией сети");
  }
  clearTrees();
  m_routesEnabled = false;
  updateRouteButtons();
  // An empty window has nothing to lose, so it may close without a question until a scan clears
  // the flag.
  m_saved = true;
  m_driver.loadedFromProfile = false;
  // isHidden tells whether the legend itself was switched off, whatever the state of the window
  // around it.
  mniShowLegend->setChecked(!gbLegend->isHidden());
  WarnIfNoActiveLinks();
}

void TwndNetScan::WarnIfNoActiveLinks() {
  // Counts the open connections and merely informs when there are none; the calling command
  // carries on.
  int open = 0;
  const net::ConnectionTable& t = app::profileConnectionTable();
  for (std::size_t i = 0; i < t.records.size(); ++i)
    if (t.records[i].state == net::kStateOpen) ++open;
  if (open == 0)
    askBox(u("Нет активных сетевых подключений.\nПожалуйста, добавьте и активируйте новые сетевые подключения\n"
             "или подключите существующие."),
           windowTitle(), app::kMbOk | app::kMbIconInformation);
}

bool TwndNetScan::FormCloseQuery() {
  // True means the window may close. Yes closes only if the save succeeds, No drops the result,
  // and Cancel keeps the window.
  if (!isVisible() || m_saved) return true;
  const int r = askBox(u("Конфигурация не сохранена. Сохранить?"), u(kCaption), kMbYesNoCancel | app::kMbIconWarning);
  if (r == kIdCancel) return false;
  if (r == kIdYes) return saveAndClose();
  return true;
}

void TwndNetScan::FormClose() {
  if (m_scannerStarted) {
    // The order matters: the work is cancelled, the scanner stopped, and only then are the list
    // and raw tree it works on cleared. The sink is taken off last, so the closing log lines still
    // arrive.
    m_scanner.ResetScanProgress();
    m_scanner.CancelScan();
    app::EventJournalPush(nullptr, "Система работы с топологией остановлена");
    m_scanner.ScanStop();
    m_scanner.clearResults();
    m_scanner.rawTree().clear();
    m_scanner.log().setSink(nullptr);
    m_scannerStarted = false;
  }
  m_logTimer->stop();
  // Takes what was posted before the sink was removed, so that it does not turn up in the next
  // session.
  m_sink->drain();
  clearTrees();
  m_rootLinks.clear();
}

// Esc and the window's close button come here as well, since QDialog turns both into reject(), so
// all ways of closing share the checks in done().
void TwndNetScan::reject() { done(QDialog::Rejected); }

void TwndNetScan::done(int r) {
  if (m_waiting > 0 || pnlState->isVisible()) return;  // only btnAbort acts while a command waits
  // btnSaveClick has already checked and saved, and sets m_closeChecked to skip the question. The
  // flag serves one close and is cleared at once.
  if (!m_closeChecked && !FormCloseQuery()) return;
  m_closeChecked = false;
  FormClose();
  QDialog::done(r);
}

void TwndNetScan::closeEvent(QCloseEvent* e) {
  // A command further up the call stack still uses the trees and the list, so the window may not
  // go away under it.
  if (m_waiting > 0 || pnlState->isVisible()) return e->ignore();
  QDialog::closeEvent(e);
}

void TwndNetScan::btnCancelClick() { reject(); }

// ---- scan commands ----------------------------------------------------------------------------------

void TwndNetScan::btnScanAllClick() {
  // A cancel left from an earlier command is cleared first, as it would otherwise count for this
  // scan too. A full scan then starts from empty trees, the configuration included, unlike
  // btnScanRootClick, which keeps them.
  m_scanner.ClearScanCancel();
  WarnIfNoActiveLinks();
  clearTrees();
  ShowScanProgress();
  const net::FullScanResult r = m_driver.FullScan();
  applyRawTree();
  // A failure among the root nodes ends the command with the bare error text. A later failure is
  // reported too, but what was found until then is still built into the block list.
  if (r.code != 0 && r.inRootScan) {
    askBox(errorText(r.code), u(kCaption), app::kMbOk | app::kMbIconError);
    HideScanProgress();
    return;
  }
  if (m_scanner.rawTree().empty()) {
    HideScanProgress();
    return;
  }
  if (r.code != 0) ShowScanError(r.code);
  BuildBlockTree();
  m_routesEnabled = true;
  updateRouteButtons();
  // From here on closing the window asks whether to save.
  m_saved = false;
  HideScanProgress();
  // A drop needs an item to land on, so an empty configuration gets its first folder as soon as
  // there are blocks to drag.
  if (tvScanByBlock->topLevelItemCount() > 0 && tvConfig->topLevelItemCount() == 0) btnAddItemClick();
}

void TwndNetScan::btnScanRootClick() {
  m_scanner.ClearScanCancel();
  WarnIfNoActiveLinks();
  ShowScanProgress();
  const std::uint16_t r = m_driver.ScanRootNodes();
  if (r != 0) {
    askBox(errorText(r), u(kCaption), app::kMbOk | app::kMbIconError);
  } else {
    // kNone stands for the top level, so the whole raw tree is brought up to date, not one branch.
    m_driver.UpdateRawTree(net::RawScanTree::kNone);
    BuildBlockTree();
    m_routesEnabled = true;
    updateRouteButtons();
    m_saved = false;
  }
  HideScanProgress();
}

void TwndNetScan::mniScanNodeClick(std::uint16_t nodeId) {
  if (nodeId == 0) return;
  m_scanner.ClearScanCancel();
  WarnIfNoActiveLinks();
  ShowScanProgress();
  const std::uint16_t r = m_driver.ScanSubtree(nodeId, false, 0);
  // An error does not end the method: the trees are still updated, so that states reached before
  // the failure become visible.
  if (r != 0) ShowScanError(r);
  if (const int item = m_scanner.rawTree().find(nodeId); item != net::RawScanTree::kNone) m_driver.UpdateRawTree(item);
  // The block list is rebuilt only if it shows this node. mniScanChainClick rebuilds it without
  // asking.
  if (NetScanFindTreeItem(this, tvScanByBlock, nodeId)) BuildBlockTree();
  HideScanProgress();
}

void TwndNetScan::mniScanChainClick(std::uint16_t nodeId) {
  if (nodeId == 0) return;
  WarnIfNoActiveLinks();
  m_scanner.ClearScanCancel();
  ShowScanProgress();
  const std::uint16_t r = m_driver.ScanSubtree(nodeId, true, 0);
  if (r != 0) ShowScanError(r);
  BuildBlockTree();
  HideScanProgress();
}

std::uint16_t TwndNetScan::InitPathToNode(DeviceRecord* node) {
  // Nodes loaded from a profile have not been polled in this session, so before a device is
  // reached the root nodes and then each node on its path are polled. After a live scan there is
  // nothing to do and 0 is returned. Code 3 means a node is missing from the list; other codes
  // come from the scanner.
  if (!m_driver.loadedFromProfile) return 0;
  if (!node) return 3;
  common::NodeList* list = m_scanner.results();
  net::RawScanTree& raw = m_scanner.rawTree();
  auto wait = [this] { waitRound(); };
  auto internalError = [this] { askBox(u("Внутренняя ошибка"), u(kCaption), app::kMbOk | app::kMbIconError); };
  lblCurOp->setText(u("Производится инициализация\nпути к устройству"));
  cgProgress->setRange(0, std::max<int>(1, int(raw.size())));
  cgProgress->setValue(0);
  std::uint16_t result = 0;
  tvRawScan->setUpdatesEnabled(false);
  for (int top : raw.children(net::RawScanTree::kNone)) {
    const std::uint16_t id = raw.nodeId(top);
    if (id == 0) continue;
    DeviceRecord* n = common::NodeListFindById(list, id, 0);
    if (!n) {
      internalError();
      result = 3;
      break;
    }
    // poll_next 1 marks a node as already polled, so a second call does not repeat the work;
    // LoadScanResult resets it to 0.
    if (n->poll_next == 1) continue;
    // A root node that fails is marked as not answering and the loop goes on, because the wanted
    // device may lie behind another root.
    const bool ok = m_scanner.ScanNode(*n, wait) == 0;
    if (ok) n->poll_next = 1;
    const std::uint8_t st = ok ? net::kItemAnswered : net::kItemNoAnswer;
    raw.setState(top, st);
    setConfigItemState(id, st);
  }
  tvRawScan->setUpdatesEnabled(true);
  applyRawTree();
  // The chain is gathered from the device up to the root and walked backwards, so a transit node
  // is polled before those behind it. With 12 below 9 below 5 it holds 12, 9, 5 and the polling
  // goes 5, 9, 12.
  std::vector<std::uint16_t> chain;
  if (result == 0)
    for (int it = raw.find(node->node_id); it != net::RawScanTree::kNone; it = raw.parent(it)) {
      chain.push_back(raw.nodeId(it));
      if (!common::NodeListFindById(list, raw.nodeId(it), 0)) result = 3;
    }
  if (result == 0) {
    cgProgress->setRange(0, std::max<int>(1, int(chain.size())));
    cgProgress->setValue(0);
    for (auto id = chain.rbegin(); id != chain.rend(); ++id) {
      DeviceRecord* n = common::NodeListFindById(list, *id, 0);
      if (!n) {
        internalError();
        result = 3;
        break;
      }
      // Nodes that are skipped do not pass through waitRound, so events are handled here to keep
      // the window alive.
      QCoreApplication::processEvents();
      if (n->state == net::kScanNodeAnswered) continue;
      if (n->poll_next != 1) {
        const std::uint16_t r = m_scanner.ScanNode(*n, wait);
        if (r != 0) {
          if (askBox(errorText(r), u(kCaption), kMbRetryCancel | app::kMbIconError) != kIdRetry) {
            result = r;
            break;
          }
          continue;
        }
        n->poll_next = 1;
      }
      cgProgress->setValue(cgProgress->value() + 1);
      if (const int it = raw.find(node->node_id); it != net::RawScanTree::kNone) raw.setState(it, net::kItemAnswered);
      setConfigItemState(node->node_id, net::kItemAnswered);
    }
    applyRawTree();
  }
  cgProgress->setValue(0);
  return result;
}

void TwndNetScan::mniSendHelloClick(std::uint16_t nodeId) {
  // The command is sent outside a scan only, so a running operation is not disturbed.
  if (m_scanner.GetScanMode() != net::kScanIdle || nodeId == 0) return;
  DeviceRecord* n = common::NodeListFindById(m_scanner.results(), nodeId, 0);
  if (!n) return;
  // InitPathToNode would return at once for a live scan; the test also spares the operator a flash
  // of the progress panel.
  if (m_driver.loadedFromProfile) {
    ShowScanProgress();
    InitPathToNode(n);
    HideScanProgress();
  }
  m_scanner.protocol().SendRepeatedCommand9(*n);
}

void TwndNetScan::DeleteNodeSubtree(QTreeWidgetItem* rawItem) {
  // The children go first, then the device itself leaves the scanner's list. The raw items stay,
  // as the loop still walks them; the caller deletes the top one and the rest go with it. Every
  // copy in the configuration is deleted, hence the repeated search.
  const std::uint16_t id = itemNodeId(rawItem);
  for (int i = 0; i < rawItem->childCount(); ++i) DeleteNodeSubtree(rawItem->child(i));
  if (id == 0) return;
  common::NodeListRemoveNode(m_scanner.results(), id);
  while (QTreeWidgetItem* c = NetScanFindTreeItem(this, tvConfig, id)) delete c;
}

void TwndNetScan::mniDeleteNodeClick() {
  // Works on the current item of the scan tree, not on a tag. A click on a device in another tree
  // has already made it current here through selectNodeEverywhere.
  QTreeWidgetItem* sel = tvRawScan->currentItem();
  if (!sel || !sel->isSelected()) return;
  if (askBox(u("Вы действительно хотите удалить устройство?"), u(kCaption), app::kMbYesNo | app::kMbIconQuestion) != kIdYes)
    return;
  // The devices behind a transit node are removed with it, so that case is confirmed a second
  // time.
  if (sel->childCount() > 0 && askBox(u("Данное устройство является транзитным. Продолжить?"), u(kCaption),
                                      app::kMbYesNo | app::kMbIconQuestion) != kIdYes)
    return;
  DeleteNodeSubtree(sel);
  // The handle is read while the item still exists. The scanner's tree and the widget must both
  // lose the node, or the next applyRawTree would bring the item back.
  const int handle = sel->data(0, kRoleRawHandle).toInt();
  m_scanner.rawTree().remove(handle);
  delete sel;
  BuildBlockTree();
  // Qt picks another current item after the deletion. The commands are pointed at it, so none
  // keeps the id of a removed device.
  const std::uint16_t next = itemNodeId(tvRawScan->currentItem());
  for (QAction* a : {mniScanSelected, mniScanChainDevs, mniScanNode, mniScanChain}) a->setData(next);
}

// ---- mouse, hints -----------------------------------------------------------------------------------

void TwndNetScan::setNodeHint(QTreeWidget* sender, const DeviceRecord& n) {
  const auto& a = n.reported_address;
  QString hint = u("Устройство: ") + displayName(n) +
                 QStringLiteral("\nСетевой адрес: %1.%2.%3.%4").arg(a[0]).arg(a[1]).arg(a[2]).arg(a[3]);
  // The IP address is added only when its first byte is not 0.
  if (n.ip[0] != 0) hint += QStringLiteral("(%1.%2.%3.%4)").arg(n.ip[0]).arg(n.ip[1]).arg(n.ip[2]).arg(n.ip[3]);
  // The low byte is the first part of a version: 0x0203 is shown as 3.2.
  hint += u("\nАппаратная версия: ") + QStringLiteral("%1.%2").arg(n.hw_version & 0xFF).arg(n.hw_version >> 8);
  hint += u("\nПрограммная версия: ") + QStringLiteral("%1.%2").arg(n.sw_version & 0xFF).arg(n.sw_version >> 8);
  hint += u("\nНомер: ") + QString::number(n.node_id);
  sender->setToolTip(hint);
}

void TwndNetScan::selectNodeEverywhere(std::uint16_t nodeId, QTreeWidget* sender) {
  // Each tree that contains the device gets the hint, but the selection is changed only in the
  // other two: the clicked tree may hold a multiple selection that must survive.
  for (QTreeWidget* t : {tvConfig, tvScanByBlock, tvRawScan}) {
    QTreeWidgetItem* it = NetScanFindTreeItem(this, t, nodeId);
    if (!it) continue;
    if (t != sender) {
      t->clearSelection();
      t->setCurrentItem(it);
    }
    t->setToolTip(sender->toolTip());
  }
}

void TwndNetScan::TreeViewMouseDown(QTreeWidget* sender, QTreeWidgetItem* item, Qt::MouseButton button,
                                    const QPoint& globalPos) {
  // Two parts: any button selects the device in all trees, sets the hint and the menu tags; the
  // right button then builds the popup for the clicked tree. A click on empty space changes
  // nothing.
  if (!item) return;
  // An item outside the selection becomes the current one, while a click within a multiple
  // selection leaves it whole for dragging or for the popup.
  if (!item->isSelected()) sender->setCurrentItem(item);
  sender->setToolTip(QString());
  common::NodeList* list = m_scanner.results();
  const std::uint16_t id = itemNodeId(item);
  if (id != 0) {
    if (const DeviceRecord* n = common::NodeListFindById(list, id, 0)) setNodeHint(sender, *n);
    selectNodeEverywhere(id, sender);
    mniScanSelected->setData(id);
    mniScanChainDevs->setData(id);
  } else {
    if (sender == tvRawScan) {
      tvConfig->clearSelection();
      tvScanByBlock->clearSelection();
    } else if (sender == tvScanByBlock) {
      // A block heading has no device of its own, so its first child stands for the block in the
      // hint and in the other trees.
      const std::uint16_t first = item->childCount() > 0 ? itemNodeId(item->child(0)) : 0;
      if (first != 0) {
        if (const DeviceRecord* n = common::NodeListFindById(list, first, 0)) setNodeHint(sender, *n);
        selectNodeEverywhere(first, sender);
      } else {
        tvRawScan->clearSelection();
        tvConfig->clearSelection();
      }
    } else {
      for (QTreeWidget* t : {tvRawScan, tvScanByBlock}) {
        t->clearSelection();
        t->setToolTip(QString());
      }
    }
    // Without a device the tags go to 0, and the scan handlers ignore 0. For a block heading the
    // right-button part below points the popup's entries at the first child again.
    for (QAction* a : {mniScanSelected, mniScanChainDevs, mniScanNode, mniScanChain, mniDeleteNode}) a->setData(0);
  }
  if (button != Qt::RightButton) return;
  // The device entries are hidden first, then each branch shows those that fit; expanding and
  // collapsing stay available.
  for (QAction* a : {mniScanNode, mniDeleteNode, mniSendHello, mniDevProp, mniSplit1, mniSplit2, mniSplit3})
    a->setVisible(false);
  bool pop = false;
  auto tags = [](std::initializer_list<QAction*> acts, std::uint16_t v) {
    for (QAction* a : acts) a->setData(v);
  };
  if (sender == tvRawScan) {
    tags({mniExpandAll, mniCollapseAll}, 1);
    mniScanNode->setText(u("Сканировать узел"));
    // An item without a device gets no popup in the scan tree.
    if (id != 0) {
      tags({mniScanNode, mniScanChain, mniDeleteNode, mniSendHello}, id);
      for (QAction* a : {mniSplit1, mniSplit2, mniSplit3, mniScanNode, mniDeleteNode, mniSendHello}) a->setVisible(true);
      pop = true;
    } else {
      tags({mniScanNode, mniScanChain, mniDeleteNode, mniSendHello}, 0);
    }
  } else if (sender == tvScanByBlock) {
    tags({mniExpandAll, mniCollapseAll}, 2);
    mniScanNode->setText(u("Сканировать блок"));
    // A heading offers scanning and properties of the whole block; a single device in the else
    // branch can also be deleted or greeted.
    if (item->childCount() > 0) {
      tags({mniScanNode, mniSendHello, mniDevProp}, itemNodeId(item->child(0)));
      mniScanNode->setVisible(true);
    } else {
      tags({mniScanNode, mniSendHello, mniDevProp}, id);
      for (QAction* a : {mniScanNode, mniDeleteNode, mniSendHello}) a->setVisible(true);
    }
    mniDevProp->setVisible(true);
    pop = true;
  } else {
    tags({mniExpandAll, mniCollapseAll}, 3);
    if (item->childCount() > 0) {
      // A folder of the configuration is treated as a block if its first child is a device. A
      // folder that holds other folders gives 0 and no popup.
      const std::uint16_t first = itemNodeId(item->child(0));
      tags({mniScanNode, mniSendHello, mniDevProp}, first);
      if (first != 0) {
        mniScanNode->setText(u("Сканировать блок"));
        mniScanNode->setVisible(true);
        mniDevProp->setVisible(true);
        pop = true;
      }
    } else {
      tags({mniScanNode, mniSendHello, mniDevProp}, id);
      if (id != 0) {
        mniScanNode->setText(u("Сканировать блок"));
        for (QAction* a : {mniScanNode, mniSendHello, mniDevProp}) a->setVisible(true);
        pop = true;
      }
    }
  }
  if (pop) pmTreeView->popup(globalPos);
}

void TwndNetScan::mniResetErrCounterClick() {
  // Resetting the log's counters does not send a line, so the panels are set to their zero texts
  // here.
  m_scanner.log().resetCounters();
  statusPanels[0]->setText(u(net::ScanErrorPanelText(0)));
  statusPanels[1]->setText(u(net::ScanWarningPanelText(0)));
}

void TwndNetScan::mniShowLegendClick() { gbLegend->setVisible(mniShowLegend->isChecked()); }

// ---- list of blocks ---------------------------------------------------------------------------------

void TwndNetScan::BuildBlockTree() {
  // Groups the device list into blocks in several passes: heads with their members, the remaining
  // devices, the configuration marks, the headings' texts and the address checks. Painting comes
  // last, when the states are final.
  common::NodeList* list = m_scanner.results();
  net::RawScanTree& raw = m_scanner.rawTree();
  tvScanByBlock->setUpdatesEnabled(false);
  m_blockSelection.clear();
  tvScanByBlock->clear();
  tvScanByBlock->setToolTip(QString());
  // In this method mark means that the device already has an item, so the second pass picks up the
  // devices no block has taken.
  common::NodeListClearMarks(list);
  auto nodeItem = [&](QTreeWidgetItem* parent, DeviceRecord& n) {
    auto* it = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tvScanByBlock);
    it->setText(0, displayName(n));
    const int r = raw.find(n.node_id);
    // The state comes from the raw tree; a device that is not in it is shown as answered.
    setData(it, n.node_id, r == net::RawScanTree::kNone ? std::uint8_t(net::kItemAnswered) : raw.state(r));
    n.mark = 1;
    return it;
  };
  for (DeviceRecord* n = list->first; n; n = n->next) {
    // A head that already stands as a member of an earlier block does not open a block of its own.
    if (!blockHead(*n) || n->mark) continue;
    auto* block = new QTreeWidgetItem(tvScanByBlock);
    block->setText(0, QStringLiteral(" "));
    nodeItem(block, *n);
    n->block_member = 0;
    // Members hang on the head's ports from 64 up: type 11 has the one port 64, the others the 64
    // ports from 64 to 127. A peer id of 0 is an empty port, and a port that leads back to the
    // head is skipped.
    const int lastPort = n->type_code == 11 ? 64 : 127;
    for (int p = 64; p <= lastPort; ++p) {
      DeviceRecord* m = n->peer_node[std::size_t(p)] ? common::NodeListFindById(list, n->peer_node[std::size_t(p)], 0)
                                                     : nullptr;
      if (!m || m == n) continue;
      nodeItem(block, *m);
      m->block_member = 1;
    }
  }
  for (DeviceRecord* n = list->first; n; n = n->next)
    if (!n->mark) {
      nodeItem(nullptr, *n);
      n->block_member = 0;
    }
  // Done once all items exist, because UpdateConfigMark looks each device up in both trees.
  for (DeviceRecord* n = list->first; n; n = n->next) UpdateConfigMark(n->node_id);
  for (DeviceRecord* n = list->first; n; n = n->next) {
    if (!blockHead(*n)) continue;
    QTreeWidgetItem* it = NetScanFindTreeItem(this, tvScanByBlock, n->node_id);
    if (it && it->parent())
      it->parent()->setText(0, cp("[" + common::GetPolledBlockKindName(*n) + n->nameText() + "]"));
  }
  tvScanByBlock->clearSelection();
  // The checks store the bad-address state on the block list's items alone; the raw tree keeps its
  // own states.
  for (int i = 0; i < tvScanByBlock->topLevelItemCount(); ++i) {
    QTreeWidgetItem* top = tvScanByBlock->topLevelItem(i);
    if (top->childCount() == 0) {
      const DeviceRecord* n = common::NodeListFindById(list, itemNodeId(top), 0);
      if (n && CheckNodeAddress(list, n) != 0) top->setData(0, kRoleItemState, net::kItemBadAddress);
      continue;
    }
    const DeviceRecord* head = common::NodeListFindById(list, itemNodeId(top->child(0)), 0);
    if (!head) continue;
    if (CheckNodeAddress(list, head) != 0) top->child(0)->setData(0, kRoleItemState, net::kItemBadAddress);
    for (int c = 1; c < top->childCount(); ++c) {
      const DeviceRecord* m = common::NodeListFindById(list, itemNodeId(top->child(c)), 0);
      if (!m) continue;
      // The last address byte fixes the port a member must be on: byte 2 belongs to port 64 and
      // byte 65 to port 127. The member is wrong if the head has another node there or if the port
      // lies beyond the table.
      const std::size_t port = std::size_t(m->address[3]) + 62;
      const bool wrongPort = port >= head->peer_node.size() || head->peer_node[port] != m->node_id;
      // Head and members must share the first three address bytes; only the fourth tells them
      // apart.
      const bool otherBlock = m->address[0] != head->address[0] || m->address[1] != head->address[1] ||
                              m->address[2] != head->address[2];
      if (CheckNodeAddress(list, m) != 0 || otherBlock || wrongPort)
        top->child(c)->setData(0, kRoleItemState, net::kItemBadAddress);
    }
  }
  // A heading takes its colour from its children's states, so nothing is painted until all of them
  // are set.
  for (QTreeWidgetItem* it : treePreorder(tvScanByBlock)) paintItem(it);
  tvScanByBlock->expandAll();
  tvScanByBlock->setUpdatesEnabled(true);
}

void TwndNetScan::UpdateConfigMark(std::uint16_t nodeId) {
  QTreeWidgetItem* b = NetScanFindTreeItem(this, tvScanByBlock, nodeId);
  QTreeWidgetItem* c = NetScanFindTreeItem(this, tvConfig, nodeId);
  auto mark = [this](QTreeWidgetItem* it, int v) {
    if (!it) return;
    it->setData(0, kRoleConfigMark, v);
    paintItem(it);
  };
  // A device in both trees sets the mark and one found in a single tree clears it. For a block the
  // mark sits on the heading, not on the device.
  if (b && c) {
    if (b->parent()) {
      mark(b->parent(), 1);
      mark(c->parent() ? c->parent() : c, 1);
    } else {
      mark(b, 1);
      mark(c, 1);
    }
  } else if (b) {
    mark(b->parent() ? b->parent() : b, 0);
  } else if (c) {
    // With the device gone from the block list, its record must tell whether it was a block member
    // and the mark therefore belongs to the heading.
    const DeviceRecord* n = common::NodeListFindById(m_scanner.results(), nodeId, 0);
    mark(n && n->block_member && c->parent() ? c->parent() : c, 0);
  }
}

// ---- configuration editing --------------------------------------------------------------------------

namespace {
QTreeWidgetItem* newFolder(QTreeWidgetItem* parent, QTreeWidget* tree) {
  // No node id is stored, and that is what makes the item a folder for itemHasData.
  auto* it = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
  it->setText(0, QStringLiteral("Новый пункт"));
  it->setFlags(it->flags() | Qt::ItemIsEditable);
  return it;
}
}  // namespace

void TwndNetScan::btnAddItemClick() {
  QTreeWidgetItem* sel = tvConfig->currentItem();
  // Qt keeps a current item after the selection is cleared, for example by a click in another
  // tree. It counts as no selection here, and the new folder goes to the top level, not beside it.
  if (sel && !sel->isSelected()) sel = nullptr;
  QTreeWidgetItem* it = newFolder(sel ? sel->parent() : nullptr, tvConfig);
  tvConfig->setCurrentItem(it);
  btnSave->setEnabled(true);
}

void TwndNetScan::btnAddSubItemClick() {
  const QList<QTreeWidgetItem*> sel = tvConfig->selectedItems();
  // Placed inside the selected item, while btnAddItemClick places it beside that item; without a
  // selection both add at the top level.
  QTreeWidgetItem* it = newFolder(sel.isEmpty() ? nullptr : sel.first(), tvConfig);
  if (!sel.isEmpty()) {
    sel.first()->setExpanded(true);
    tvConfig->setFocus();
  }
  tvConfig->setCurrentItem(it);
  btnSave->setEnabled(true);
}

void TwndNetScan::btnDelItemClick() {
  QTreeWidgetItem* sel = tvConfig->currentItem();
  if (!sel || !sel->isSelected()) return;
  // Deletes the item with everything below it. The devices themselves stay in the scanner's list,
  // so the marks are worked out again for all of them, and the block can be dragged in once more.
  delete sel;
  tvConfig->setFocus();
  for (DeviceRecord* n = m_scanner.results()->first; n; n = n->next) UpdateConfigMark(n->node_id);
  // An empty configuration cannot be saved, and the button follows that; adding or dropping an
  // item enables it again.
  if (tvConfig->topLevelItemCount() == 0) btnSave->setEnabled(false);
  tvConfig->setToolTip(QString());
}

void TwndNetScan::btnExpandClick() {
  // The button toggles a remembered flag and does not look at the tree, where branches may have
  // been opened by hand.
  m_expand = !m_expand;
  btnExpand->setToolTip(m_expand ? u("Свернуть все") : u("Развернуть все"));
  btnExpand->setText(btnExpand->toolTip());
  if (m_expand) tvConfig->expandAll();
  else tvConfig->collapseAll();
}

std::vector<QTreeWidgetItem*> TwndNetScan::blockSelectionInOrder() const { return m_blockSelection; }

bool TwndNetScan::tvConfigDragOver(QTreeWidget* source, QTreeWidgetItem* target) {
  if (!target) return false;
  // A drag within the configuration is a move of its current item, one from the block list a copy
  // of the selection. Any other source is refused.
  if (source == tvConfig) return ConfigAcceptsMove(tvConfig, tvConfig->currentItem(), target);
  if (source == tvScanByBlock) return ConfigAcceptsCopy(tvConfig, m_blockSelection, target);
  return false;
}

void TwndNetScan::CopyItemToConfig(QTreeWidgetItem* source, QTreeWidgetItem* parent) {
  auto* it = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tvConfig);
  it->setText(0, source->text(0));
  // The copy is already attached to the tree, so UpdateConfigMark can find it. An item without a
  // device, such as a block heading, becomes an editable folder.
  if (itemHasData(source)) {
    setData(it, itemNodeId(source), itemState(source));
    UpdateConfigMark(itemNodeId(source));
  } else {
    it->setFlags(it->flags() | Qt::ItemIsEditable);
  }
  for (int i = 0; i < source->childCount(); ++i) CopyItemToConfig(source->child(i), it);
  // Painted after the children are copied, since a heading's colour depends on them.
  paintItem(it);
}

void TwndNetScan::tvConfigDragDrop(QTreeWidget* source, QTreeWidgetItem* target) {
  if (!target) return;
  tvConfig->setUpdatesEnabled(false);
  tvScanByBlock->setUpdatesEnabled(false);
  if (source == tvConfig) {
    QTreeWidgetItem* dragged = tvConfig->currentItem();
    // Dropping an item onto itself is allowed by the rule but has no effect. The descendant test
    // is repeated because taking the item out first would detach the target along with it.
    if (dragged && dragged != target && !isAncestor(dragged, target)) {
      QTreeWidgetItem* from = dragged->parent();
      // takeChild and takeTopLevelItem hand the item over without deleting it, with its children,
      // so it has to be added again right away.
      QTreeWidgetItem* taken =
          from ? from->takeChild(from->indexOfChild(dragged))
               : tvConfig->takeTopLevelItem(tvConfig->indexOfTopLevelItem(dragged));
      target->addChild(taken);
      target->setExpanded(true);
      tvConfig->setCurrentItem(taken);
    }
  } else if (source == tvScanByBlock) {
    // Blocks are copied in the order they were selected and remain in the block list.
    for (QTreeWidgetItem* sel : m_blockSelection) CopyItemToConfig(sel, target);
    target->setExpanded(true);
  }
  tvConfig->setUpdatesEnabled(true);
  tvScanByBlock->setUpdatesEnabled(true);
  if (tvConfig->topLevelItemCount() > 0) btnSave->setEnabled(true);
  tvConfig->setToolTip(QString());
}

// ---- routing tables ---------------------------------------------------------------------------------

void TwndNetScan::btnWriteRoutesClick() {
  // The buttons are disabled without a command; the test covers a direct call. The command
  // receives this window and does the rest.
  if (writeRoutesCommand()) writeRoutesCommand()(*this);
}
void TwndNetScan::btnReadRoutesClick() {
  if (readRoutesCommand()) readRoutesCommand()(*this);
}

// ---- device properties ------------------------------------------------------------------------------

void TwndNetScan::mniDevPropClick(std::uint16_t nodeId) {
  // Fills the dialog from the record, applies what was typed to the device list and writes it to
  // the devices, addresses first and then labels. The trees are rebuilt at the end because names
  // and addresses may have changed.
  if (nodeId == 0) return;
  common::NodeList* list = m_scanner.results();
  DeviceRecord* n = common::NodeListFindById(list, nodeId, 0);
  if (!n) {
    askBox(u("Узел не найден"), u(kCaption), app::kMbOk | app::kMbIconError);
    return;
  }
  TwndDeviceProp& d = *m_prop;
  // A block member takes its address from the head, so for it the address fields and the option
  // for all labels are locked and only its own label can be edited.
  const bool member = n->block_member == 1;
  for (QWidget* w : std::initializer_list<QWidget*>{d.edtZone, d.edtLine, d.edtUnit, d.sbZone, d.sbLine, d.sbUnit,
                                                    d.chkAllLabels})
    w->setEnabled(!member);
  d.chkAllLabels->setChecked(false);
  d.edtZone->setText(QString::number(n->reported_address[0]));
  d.edtLine->setText(QString::number(n->reported_address[1]));
  d.edtUnit->setText(QString::number(n->reported_address[2]));
  const int max = maxNameLength(*n);
  // The field accepts at least one character, while the caption below shows the true limit.
  d.edtDevLabel->setMaxLength(std::max(max, 1));
  d.edtDevLabel->setText(cp(n->nameText()));
  d.lblLength->setText(u("Метка блока (макс. длина ") + QString::number(max) + u(" симв.)"));
  d.tag = nodeId;
  if (m_runDialog ? m_runDialog(d) != QDialog::Accepted : d.exec() != QDialog::Accepted) return;
  common::NodeListClearMarks(list);
  // The dialog ran an event loop, so the record is looked up again by id and not trusted to be
  // still there.
  n = common::NodeListFindById(list, nodeId, 0);
  if (!n) return;
  if (n->block_member == 0) {
    // An address that is refused ends the method before the name is applied and before anything is
    // sent.
    const BlockAddressResult r =
        applyBlockAddress(list, *n, parseAddressField(d.edtZone->text().toStdString()),
                          parseAddressField(d.edtLine->text().toStdString()),
                          parseAddressField(d.edtUnit->text().toStdString()));
    if (!r.ok) {
      askBox(u(r.error), u(kCaption), app::kMbOk | app::kMbIconError);
      return;
    }
  }
  applyBlockName(list, *n, common::utf8ToCp1251(d.edtDevLabel->text().toStdString()),
                 n->block_member == 0 && d.chkAllLabels->isChecked());
  ShowScanProgress();
  bool failed = m_scanner.ScanStart() != 0;
  if (!failed && m_driver.loadedFromProfile) {
    // After a profile load each device with a pending change needs its path set up before writing:
    // bit 0 of write_address stands for an address, write_name for a label. The first path that
    // fails ends the whole operation.
    for (DeviceRecord* r = list->first; r && !failed; r = r->next) {
      if (!(r->write_address & 1) && !r->write_name) continue;
      if (const std::uint16_t e = InitPathToNode(r); e != 0) {
        m_scanner.setLastResult(e);
        ShowScanError(e);
        HideScanProgress();
        return;
      }
    }
  }
  if (!failed) {
    // Starts one write operation and waits for it. False means that it did not start and that its
    // error has been shown.
    auto run = [this](std::uint16_t start) {
      if (start != 0) {
        ShowScanError(start);
        return false;
      }
      WaitForScanOperation();
      return true;
    };
    // shown prevents a second box for the same fault. If the addresses do not start, run reports
    // it and both lines below are skipped; if they start but end with an error, the labels are
    // skipped and the last line reports it.
    bool shown = !run(m_scanner.StartWriteAddresses());
    if (!shown && m_scanner.lastResult() == 0) shown = !run(m_scanner.StartWriteLabels());
    if (!shown && m_scanner.lastResult() != 0) ShowScanError(m_scanner.lastResult());
  }
  HideScanProgress();
  RefreshTreeTexts();
  QTreeWidgetItem* sel = tvScanByBlock->currentItem();
  // BuildBlockTree destroys the items, so the selection is carried over as a node id. A heading
  // has none and is remembered by its first child.
  if (sel && !itemHasData(sel) && sel->childCount() > 0) sel = sel->child(0);
  const std::uint16_t keep = itemNodeId(sel);
  BuildBlockTree();
  if (QTreeWidgetItem* again = NetScanFindTreeItem(this, tvScanByBlock, keep)) tvScanByBlock->setCurrentItem(again);
}

// ---- open and save ----------------------------------------------------------------------------------

void TwndNetScan::btnLoadClick() {
  m_blockSelection.clear();
  // The configuration tree is not cleared here: LoadScanResult does that once the files have been
  // read, so a failed load leaves it as it was.
  for (QTreeWidget* t : {tvRawScan, tvScanByBlock}) {
    t->clear();
    t->setToolTip(QString());
  }
  m_driver.loadedFromProfile = LoadScanResult();
  m_routesEnabled = true;
  updateRouteButtons();
  // A loaded profile does not make saveAndClose ask about routing tables that were not built.
  m_driver.routesDone = true;
}

bool TwndNetScan::LoadScanResult() {
  // Both files are checked before the scanner's data is replaced. Then the raw tree, the device
  // list, the block list and the configuration are restored in this order, each relying on the one
  // before.
  const std::string folder = profileFolder();
  const std::string devTreePath = common::joinPath(folder, kDevTreeFile);
  const std::string rawPath = common::joinPath(folder, kRawTreeFile);
  if (!common::fileExists(devTreePath)) {
    askBox(u("Ошибка открытия файла конфигурации"), u(kCaption), app::kMbOk | app::kMbIconError);
    return false;
  }
  const auto rawBytes = common::readWholeFile(rawPath);
  if (!rawBytes) {
    // The raw tree file is missing: if the kConDescFile file exists the profile is in the old
    // format and the operator is asked to scan again; otherwise it is an error. Neither case loads
    // anything.
    if (common::fileExists(common::joinPath(folder, kConDescFile)))
      askBox(u("Информация в открытом профиле сохранена в старом формате.\nФункция пошагового сканирования будет "
               "доступна после пересканирования сети.\nПожалуйста, пересканируйте сеть."),
             u(kCaption), app::kMbOk | app::kMbIconInformation);
    else
      askBox(u("Ошибка открытия файла сканирования"), u(kCaption), app::kMbOk | app::kMbIconError);
    return false;
  }
  RawTreeRead read = parseRawTree(*rawBytes, rawPath);
  // The result runs parallel to read.records and gives each record the index of its parent.
  // Problems are collected and shown together, and loading goes on with the records that can be
  // used.
  std::vector<int> parents = restoreRawTreeParents(read.records, &read.problems, rawPath);
  if (!read.problems.empty()) {
    app::EventJournalPush(nullptr, "Ошибка открытия конфигурации");
    QString text;
    // The box lists at most 20 problems: with 25 it shows 20 lines and then three dots.
    for (std::size_t i = 0; i < read.problems.size() && i < 20; ++i) text += u(read.problems[i]) + QLatin1Char('\n');
    if (read.problems.size() > 20) text += QStringLiteral("...\n");
    askBox(text.trimmed(), u(kCaption), app::kMbOk | app::kMbIconWarning);
  }

  std::uint16_t maxId = 0;
  for (const RawTreeRecord& r : read.records) maxId = std::max(maxId, r.nodeId);
  // New nodes must not repeat a loaded id: if the greatest is 41 and the counter stands at 10, it
  // moves to 42. With 0xFFFF the sum would wrap to 0, which means no node, so the counter is left
  // alone.
  if (maxId != 0xFFFF && m_scanner.nextNodeIdValue() <= maxId) m_scanner.setNextNodeId(std::uint16_t(maxId + 1));
  net::NextSessionCounter();

  net::RawScanTree& raw = m_scanner.rawTree();
  raw.clear();
  m_rootLinks.clear();
  std::vector<int> handles(read.records.size(), net::RawScanTree::kNone);
  for (std::size_t i = 0; i < read.records.size(); ++i) {
    if (parents[i] == kSkipped) continue;
    // A negative index means the top level. Otherwise the parent stands earlier in the list, and
    // its handle has already been stored.
    const int parentHandle = parents[i] < 0 ? net::RawScanTree::kNone : handles[std::size_t(parents[i])];
    handles[i] = raw.add(parentHandle, read.records[i].nodeId, net::kItemLoaded);
    m_rootLinks.push_back({read.records[i].nodeId, read.records[i].link});
  }

  m_scanner.clearResults();
  common::NodeList* list = m_scanner.results();
  const app::DeviceTables& tables = app::deviceTables();
  // The device table is counted from 1, and numbers without a record are skipped.
  for (std::int64_t i = 1; i <= tables.DeviceCount; ++i) {
    const DeviceRecord* d = tables.device(i);
    if (!d) continue;
    // The list gets its own copy, so edits in this window do not reach the open profile's table.
    // The copied next would still point into another list and is cleared before the append.
    auto* copy = new DeviceRecord(*d);
    copy->next = nullptr;
    common::NodeListAppend(list, copy);
    m_scanner.setRootLink(copy, rootLinkFor(m_rootLinks, copy->node_id));
  }
  for (DeviceRecord* n = list->first; n; n = n->next) {
    // A LAN device outside the local subnets is reached through a gateway, so it is registered
    // with its link, provided that this connection exists.
    if (!n->via_lan || !net::IsOutsideLocalSubnets(n->ip)) continue;
    const std::string link = m_scanner.rootLinkOf(n);
    if (!link.empty() && net::FindConnection(link)) net::AddDiscoveredHost(link, n->ip, n->gateway, n->netmask);
  }

  // Comes after the device list is filled, because new items take their names from it.
  applyRawTree();
  BuildBlockTree();
  tvConfig->clear();
  tvConfig->setToolTip(QString());
  if (const auto bytes = common::readWholeFile(devTreePath)) {
    const app::DevTreeParse tree = app::parseDevTree(*bytes);
    if (!tree.ok && !tree.message.empty()) askBox(u(tree.message), u(kCaption), app::kMbOk | app::kMbIconWarning);
    std::vector<QTreeWidgetItem*> levels;
    for (const app::DevTreeLine& line : tree.lines) {
      // A line can be at most one level deeper than the line before it. After a line of depth 0
      // the list holds one item, so a line of depth 3 is taken as depth 1 and becomes its child.
      const std::size_t depth = std::min<std::size_t>(std::size_t(line.depth), levels.size());
      levels.resize(depth);
      QTreeWidgetItem* parent = depth == 0 ? nullptr : levels.back();
      auto* it = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tvConfig);
      it->setText(0, cp(line.text));
      it->setFlags(it->flags() | Qt::ItemIsEditable);
      levels.push_back(it);
    }
  }
  for (DeviceRecord* n = list->first; n; n = n->next) {
    // Marks the node as not yet polled in this session, which makes InitPathToNode poll it before
    // use.
    n->poll_next = 0;
    n->state = net::kScanNodeShown;
    // An index of 0 is read as not placed in the configuration.
    if (n->tree_index == 0) continue;
    QTreeWidgetItem* it = treeItemAt(tvConfig, n->tree_index);
    // A line that already has a device keeps it, so of two records with the same index the first
    // in the list wins. With a device the item stops being an editable folder.
    if (it && !itemHasData(it)) {
      setData(it, n->node_id, net::kItemLoaded);
      it->setFlags(it->flags() & ~Qt::ItemIsEditable);
      paintItem(it);
    }
    UpdateConfigMark(n->node_id);
  }
  for (DeviceRecord* n = list->first; n; n = n->next) {
    // Devices the raw tree file does not mention are added at its top level with the error state,
    // so that they are visible and each device has an item. The update below then shows them.
    if (raw.find(n->node_id) != net::RawScanTree::kNone) continue;
    raw.add(net::RawScanTree::kNone, n->node_id, net::kItemErrors);
    n->state = net::kScanNodeLost;
  }
  applyRawTree();
  tvRawScan->expandAll();
  tvConfig->expandAll();
  btnSave->setEnabled(tvConfig->topLevelItemCount() > 0);
  return true;
}

int TwndNetScan::SaveScanResult() {
  auto warn = [this](const std::string& text) { askBox(u(text), u(kCaption), app::kMbOk | app::kMbIconWarning); };
  // Returns 1 when the files are written and 0 otherwise. All three images are built in memory
  // first, so an inconsistency found on the way leaves the profile's files untouched.
  if (tvConfig->topLevelItemCount() == 0) {
    warn("Рабочая конфигурация не задана");
    return 0;
  }
  common::NodeList* list = m_scanner.results();
  // items, lines and ids run in parallel, and the position in them is the index by which
  // LoadScanResult puts each device back on its line.
  const std::vector<QTreeWidgetItem*> items = treePreorder(tvConfig);
  std::vector<app::DevTreeLine> lines;
  std::vector<std::uint16_t> ids;
  for (QTreeWidgetItem* it : items) {
    int depth = 0;
    for (QTreeWidgetItem* p = it->parent(); p; p = p->parent()) ++depth;
    QString text = it->text(0);
    if (!itemHasData(it)) {
      text = text.trimmed();
      it->setText(0, text);
    }
    // A line may not begin with a blank (the reader would count it as a level).
    lines.push_back({depth, common::utf8ToCp1251(text.trimmed().toStdString())});
    ids.push_back(itemNodeId(it));
  }
  // An empty string means that the lines can be stored; otherwise it is the text for the operator.
  if (const std::string fault = checkConfigLines(lines, ids); !fault.empty()) {
    askBox(u(fault), u(kCaption), app::kMbOk | app::kMbIconError);
    return 0;
  }
  NetScanClearMarks();
  std::vector<const DeviceRecord*> nodes;
  for (DeviceRecord* n = list->first; n; n = n->next) {
    // The stored record must not carry pending writes or old states into the next session, so they
    // are cleared, and tree_index is set, before encodeConfNodes reads the nodes.
    n->write_address = 0;
    n->write_tables = 0;
    n->state = net::kScanNodeShown;
    n->write_name = 0;
    n->tree_index = 0;
    // The first line with this id gives the index; a device outside the configuration keeps 0.
    for (std::size_t i = 0; i < ids.size(); ++i)
      if (ids[i] == n->node_id) {
        n->tree_index = std::int32_t(i);
        break;
      }
    nodes.push_back(n);
  }
  ScanResultImages images;
  images.confNodes = encodeConfNodes(nodes);
  images.devTree = app::writeDevTree(lines);

  net::RawScanTree& raw = m_scanner.rawTree();
  if (raw.empty()) {
    warn("Ошибка при сохранении дерева сканирования");
    return 0;
  }
  std::vector<RawTreeRecord> records;
  for (int h : raw.preorder()) {
    RawTreeRecord r;
    r.nodeId = raw.nodeId(h);
    if (r.nodeId == 0) {
      askBox(u("Неверный индекс узла при сохранении"), u(kCaption), app::kMbOk | app::kMbIconError);
      warn("Ошибка при сохранении дерева сканирования");
      return 0;
    }
    const DeviceRecord* n = common::NodeListFindById(list, r.nodeId, 0);
    if (!n) {
      warn("Ошибка при сохранении дерева сканирования");
      return 0;
    }
    // The limit counts bytes. The name is CP1251 with one byte to a character, so the cut cannot
    // split one.
    r.text = common::GetDeviceDisplayName(*n).substr(0, kRawTreeTextBytes);
    r.link = m_scanner.rootLinkOf(n);
    // The level is the number of ancestors: a top node adds nothing, a node two steps below it
    // adds 2. The file keeps the tree as levels in preorder, not as links.
    for (int p = raw.parent(h); p != net::RawScanTree::kNone; p = raw.parent(p)) ++r.level;
    records.push_back(std::move(r));
  }
  images.rawTree = encodeRawTree(records);
  std::string error;
  if (!writeScanResultFiles(profileFolder(), images, &error)) {
    app::EventJournalPush(nullptr, "Ошибка сохранения конфигурации");
    warn(error + "\nПрежние файлы профиля сохранены без изменений.");
    return 0;
  }
  m_saved = true;
  app::EventJournalPush(nullptr, "Конфигурация сохранена");
  return 1;
}

bool TwndNetScan::saveAndClose() {
  auto error = [this](const char* text) { askBox(u(text), u(kCaption), app::kMbOk | app::kMbIconError); };
  // Checks the result, asks where the operator has to decide and writes the files. True means that
  // the window may close; closing itself is left to the caller.
  if (!m_driver.routesDone &&
      askBox(u("Маршрутные таблицы не построены. Продолжить сохранение?"), u(kCaption),
             app::kMbYesNo | app::kMbIconQuestion) != kIdYes)
    return false;
  common::NodeList* list = m_scanner.results();
  // Each item of the scan tree must lead to a device in the list. The first that does not is
  // selected, so the operator sees what the message is about, and nothing is saved.
  for (QTreeWidgetItem* it : treePreorder(tvRawScan)) {
    if (!itemHasData(it)) {
      error("Узел в дереве сканирования не содержит данных об устройстве");
      tvRawScan->setCurrentItem(it);
      return false;
    }
    if (!common::NodeListFindById(list, itemNodeId(it), 0)) {
      error("Устройство, соответствующее узлу в дереве сканирования, не найдено!");
      const int h = it->data(0, kRoleRawHandle).toInt();
      // The state is set in the scanner's tree as well as on the item; otherwise the next
      // applyRawTree would paint the old one over it.
      m_scanner.rawTree().setState(h, net::kItemErrors);
      setItemState(it, net::kItemErrors);
      tvRawScan->setCurrentItem(it);
      return false;
    }
  }
  int devices = 0;
  for (QTreeWidgetItem* it : treePreorder(tvConfig)) {
    if (!itemHasData(it)) continue;
    if (!common::NodeListFindById(list, itemNodeId(it), 0)) {
      error("Рабочая конфигурация содержит ссылку на устройство, отсутствующее в списке!");
      setItemState(it, net::kItemErrors);
      tvConfig->setCurrentItem(it);
      return false;
    }
    // Counts the items with a device. A configuration made of empty folders gives 0 and leads to
    // the question below.
    ++devices;
  }
  if (devices == 0 && askBox(u("Рабочая конфигурация не задана. Закрыть окно сканирования?"), u(kCaption),
                             app::kMbYesNo | app::kMbIconQuestion) != kIdYes)
    return false;
  if (SaveScanResult() < 1) {
    // The old files are whole; the window keeps its result so that the operator can try again.
    error("Ошибка при сохранении");
    return false;
  }
  m_savedAndClosed = true;
  return true;
}

void TwndNetScan::btnSaveClick() {
  // While a command waits its data is still changing, so saving is refused just as closing is.
  if (m_waiting > 0 || pnlState->isVisible()) return;
  if (!saveAndClose()) return;
  // The result is saved and checked by now, so done() must not ask again through FormCloseQuery.
  m_closeChecked = true;
  done(QDialog::Accepted);
}

}  // namespace netui
