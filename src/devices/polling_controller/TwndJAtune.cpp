// The polling controller's tuning window.
#include "devices/polling_controller/TwndJAtune.h"

#include <algorithm>

#include <QCloseEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QSysInfo>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/profile/device_table.h"
#include "app/users/access_level.h"
#include "common/cp1251.h"
#include "devices/common/device_dialogs.h"
#include "devices/common/device_send.h"
#include "devices/polling_controller/ja_options.h"
#include "app/session/device_binding.h"

namespace devices::ja {

namespace {

// Edits one polled-block profile shown as two trees, writes it to and reads it from the
// controller, and opens the smaller dialogs. The profile is the shared state: adding, deleting and
// dropping change m_profile first and then refill both trees from it. Requests leave through
// sendNow, while replies come back separately through HandlePacket and takeReply, which pass them
// to the router together with m_receivers. A transfer can get replies only while runPut or runGet
// keeps its pointer there. FormShow resets the profile and takes the address and name, so it has
// to run before the window is used.
JaDispatcherWindowHook& jaDispatcherWindowSlot() {
  static JaDispatcherWindowHook h;
  return h;
}
JaJournalWindowHook& jaJournalWindowSlot() {
  static JaJournalWindowHook h;
  return h;
}

// Shared by the write, the read and the journal for the result kJaNoAnswer.
const char* const kJaSilentText = " Устройство не отвечает ! ";

// State image 1 gives green and 2 gives red; any other number, 0 included, falls back to black.
QColor jaStateColour(int stateImage) {
  switch (stateImage) {
    case 1: return QColor(0, 128, 0);
    case 2: return QColor(192, 0, 0);
    default: return QColor(Qt::black);
  }
}

// Fills the item and then its children by recursion; each child is created with its parent item,
// which attaches and owns it. Profile texts are CP1251 and have to be converted before Qt shows
// them. UserRole carries the data value and UserRole + 1 the state image.
void jaFillTreeItem(QTreeWidgetItem* item, const TreeItem& from) {
  item->setText(0, QString::fromStdString(common::cp1251ToUtf8(from.text)));
  item->setData(0, Qt::UserRole, from.data);
  item->setData(0, Qt::UserRole + 1, from.stateImage);
  item->setForeground(0, jaStateColour(from.stateImage));
  for (const TreeItem& c : from.children) jaFillTreeItem(new QTreeWidgetItem(item), c);
}

// clear() deletes the old items, so item pointers, the selection and the current item do not
// outlive a refill. Take indexes from the tree before calling this.
void jaFillTree(QTreeWidget* w, const Tree& t) {
  w->clear();
  for (const TreeItem& i : t) jaFillTreeItem(new QTreeWidgetItem(w), i);
}

}  // namespace

// An open window enables or disables its menu item only in FormShow, so a hook set later shows
// there at the next show. The click itself reads the slot afresh.
void setJaDispatcherWindowHook(JaDispatcherWindowHook hook) { jaDispatcherWindowSlot() = std::move(hook); }
void setJaJournalWindowHook(JaJournalWindowHook hook) { jaJournalWindowSlot() = std::move(hook); }

// The configuration tree: accepts drops of block-list items on its points, as the window's drag rules say.
class JaLineTree : public QTreeWidget {
 public:
  // Both pointers are borrowed. The places tree is the only drag source this tree accepts, so it
  // must exist before this constructor runs.
  JaLineTree(TwndJAtune* owner, QTreeWidget* places) : QTreeWidget(owner), m_owner(owner), m_places(places) {
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
  }

 protected:
  // Only a top-level item counts as a point, so the third one gives 2. Blank space or a block
  // inside a point gives -1, which the drag handlers refuse.
  int pointAt(const QPoint& pos) const {
    QTreeWidgetItem* it = itemAt(pos);
    return it && !it->parent() ? indexOfTopLevelItem(it) : -1;
  }
  // Only the source is judged here, because the cursor may enter over blank space. Without this
  // acceptance Qt would send no move events, and the points could not be tested.
  void dragEnterEvent(QDragEnterEvent* e) override {
    if (e->source() == m_places) e->acceptProposedAction();
    else e->ignore();
  }
  // The base class is not called, so the window's rules alone decide, and they are asked again at
  // each move.
  void dragMoveEvent(QDragMoveEvent* e) override {
    const int p = pointAt(e->position().toPoint());
    if (e->source() == m_places && p >= 0 && m_owner->tvLineDragOver1(p)) e->acceptProposedAction();
    else e->ignore();
  }
  // The point is worked out again from the drop position and checked once more. It is passed on as
  // an index because tvLineDragDrop1 refills the trees and thereby deletes the item under the
  // cursor.
  void dropEvent(QDropEvent* e) override {
    const int p = pointAt(e->position().toPoint());
    e->ignore();  // the window copies the items itself
    if (e->source() == m_places && p >= 0 && m_owner->tvLineDragOver1(p)) m_owner->tvLineDragDrop1(p);
  }

 private:
  TwndJAtune* m_owner;
  QTreeWidget* m_places;
};

// Builds the menus and trees first, then the connections, and last the dialogs with the receivers
// that point at them. Widgets and dialogs get Qt parents that delete them, so the destructor has
// nothing to free.
TwndJAtune::TwndJAtune(QWidget* parent) : TNetDevice(parent) {
  setObjectName("TwndJAtune");
  setWindowTitle("Настройка ЯА-09");
  setMinimumSize(480, 250);
  auto* lay = new QVBoxLayout(this);
  auto* menu = new QMenuBar(this);
  menu->setObjectName("MainMenu1");
  lay->setMenuBar(menu);
  // The menu owns the action; the returned pointer is kept so that FormShow can later show, hide
  // or enable some of the items.
  auto act = [this](QMenu* m, const char* name, const QString& text, void (TwndJAtune::*slot)()) {
    QAction* a = m->addAction(text);
    a->setObjectName(name);
    connect(a, &QAction::triggered, this, slot);
    return a;
  };
  QMenu* conf = menu->addMenu("Конфигурация");
  mBuildUnitTree1 = act(conf, "mBuildUnitTree1", "Обновить список блоков", &TwndJAtune::mBuildUnitTree1Click);
  // The item is hidden, but its handler stays in use: the button under the block list and FormShow
  // both call it.
  mBuildUnitTree1->setVisible(false);
  ReadProfJA = act(conf, "ReadProfJA", "Считать из ЯА-09", &TwndJAtune::ReadProfJAClick);
  LoadProfJA = act(conf, "LoadProfJA", "Записать в ЯА-09", &TwndJAtune::LoadProfJAClick);
  QMenu* opt = menu->addMenu("Настройка");
  opt->setObjectName("mniOption");
  N3 = act(opt, "N3", "Установка времени/даты...", &TwndJAtune::N3Click);
  mniOption_poll_dev = act(opt, "mniOption_poll_dev", "Параметры опроса устройств", &TwndJAtune::mniOption_poll_devClick);
  N1 = act(opt, "N1", "Диспетчерская связь", &TwndJAtune::N1Click);
  QMenu* log = menu->addMenu("Журнал событий");
  log->setObjectName("mniN1");
  Event_log1 = act(log, "Event_log1", "Открыть журнал", &TwndJAtune::Event_log1Click);
  mniReset_new_alarm = act(log, "mniReset_new_alarm", "Сбросить счётчик новых аварий ",
                           &TwndJAtune::mniReset_new_alarmClick);
  STAT = menu->addAction("Статистика...");
  STAT->setObjectName("STAT");
  connect(STAT, &QAction::triggered, this, &TwndJAtune::STATClick);

  auto* split = new QSplitter(this);
  auto* left = new QGroupBox(" Список блоков ", split);
  auto* ll = new QVBoxLayout(left);
  tvPlaces = new QTreeWidget(left);
  tvPlaces->setObjectName("tvPlaces");
  tvPlaces->setHeaderHidden(true);
  // Several blocks can be dragged at once; selectedPlaces turns the selection into indexes at each
  // drag test.
  tvPlaces->setSelectionMode(QAbstractItemView::ExtendedSelection);
  tvPlaces->setDragEnabled(true);
  tvPlaces->setDragDropMode(QAbstractItemView::DragOnly);
  ll->addWidget(tvPlaces);
  btnReread = new QPushButton("Обновить", left);
  btnReread->setObjectName("btnReread");
  btnReread->setToolTip("Обновить списк блоков");
  ll->addWidget(btnReread);
  auto* right = new QGroupBox(" Конфигурация ", split);
  auto* rl = new QVBoxLayout(right);
  auto* row = new QHBoxLayout;
  EdItemName1 = new QLineEdit("Новый пункт", right);
  EdItemName1->setObjectName("EdItemName1");
  btnAdd = new QPushButton("+", right);
  btnAdd->setObjectName("btnAdd");
  btnAdd->setToolTip("Добавить пункт");
  btnDel = new QPushButton("−", right);
  btnDel->setObjectName("btnDel");
  btnDel->setToolTip("Удалить пункт/блок");
  row->addWidget(EdItemName1);
  row->addWidget(btnAdd);
  row->addWidget(btnDel);
  rl->addLayout(row);
  // The tree starts as a child of the window and is then moved into the group box. Its owner
  // pointer still names the window, which answers the drag questions.
  tvLine = new JaLineTree(this, tvPlaces);
  tvLine->setParent(right);
  tvLine->setObjectName("tvLine");
  tvLine->setHeaderHidden(true);
  rl->addWidget(tvLine);
  split->addWidget(left);
  split->addWidget(right);
  lay->addWidget(split, 1);
  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName("StatusBar1");
  lay->addWidget(StatusBar1);

  connect(btnReread, &QPushButton::clicked, this, &TwndJAtune::mBuildUnitTree1Click);
  connect(btnAdd, &QPushButton::clicked, this, &TwndJAtune::btnAddClick);
  connect(btnDel, &QPushButton::clicked, this, &TwndJAtune::btnDelClick);
  connect(tvPlaces, &QTreeWidget::itemPressed, this, [this](QTreeWidgetItem* i) { updateHint(tvPlaces, i); });
  connect(tvLine, &QTreeWidget::itemPressed, this, [this](QTreeWidgetItem* i) { updateHint(tvLine, i); });

  // sendNow asks for DeviceAddress() at each call, so a dialog that keeps this function follows
  // the window's current address instead of the one at construction.
  const JaWindowSend send = [this](const std::vector<std::uint8_t>& q) { sendNow(q); };
  // The two progress windows live as long as this window and are used again for each transfer; the
  // machine they drive is handed over per run.
  m_putWindow = new TtuneJA_Progress("TtuneJA_PutConf", "Запись конфигурации в ЯА-09",
                                     "Производится запись конфигурации:", this);
  m_getWindow = new TtuneJA_Progress("TtuneJA_GetConf", "Чтение конфигурации из ЯА-09",
                                     "Производится чтение конфигурации:", this);
  // The statistics poll the controller shown when they were opened, through their own binding.
  m_stat = new TtuneJA_wndStat(
      [this](const std::vector<std::uint8_t>& q) { app::bindings().heldBy(m_stat).send(kJaServicePort, q); }, this);
  m_dateTime = new Tfrm_JA_SetDateTime(send, this);
  m_poll = new Tfrm_JA_Option_Poll(this);
  // These three receivers are set once and stay. They get a non-owning view of the packet, so
  // whatever is shown must be copied out during the call.
  m_receivers.statistics = [this](std::span<const std::uint8_t> r) { m_stat->showReply(r); };
  m_receivers.timeSource = [this](std::span<const std::uint8_t> r) {
    m_dateTime->setSourceText(QString::fromStdString(jaTimeSourceText(r)));
  };
  m_receivers.pollOptions = [this](std::span<const std::uint8_t> r) { m_poll->showReply(r); };
}

TwndJAtune::~TwndJAtune() = default;

// Sends one copy. Handlers that want three copies loop themselves, while a transfer machine
// decides on its own when to send.
void TwndJAtune::sendNow(const std::vector<std::uint8_t>& q) {
  devices::sendToDevice(this, DeviceAddress(), kJaServicePort, q);
}

// Each show starts from an empty profile, so edits that were not written to the controller are
// dropped. The address is stored before the caption because the caption is built from it.
void TwndJAtune::FormShow() {
  m_profile = PolledBlockProfile{};
  m_shownAddress = DeviceAddress();
  m_shownName = DeviceName;
  setWindowTitle(jaAddressCaption("Настройка ЯА-09", DeviceName, m_shownAddress));
  mBuildUnitTree1Click();
  // Both menu items depend on the same test of SoftwareWord, so they appear and vanish together.
  const bool gate = jaPollOptionsMenuShown(SoftwareWord);
  mniOption_poll_dev->setVisible(gate);
  mniReset_new_alarm->setVisible(gate);
  // An empty std::function converts to false, which keeps the item disabled until a hook is set.
  N1->setEnabled(bool(jaDispatcherWindowSlot()));
  Event_log1->setEnabled(bool(jaJournalWindowSlot()));
}

// The statistics window asks only while it is visible, so hiding it also ends its requests.
void TwndJAtune::closeEvent(QCloseEvent* e) {
  m_stat->hide();
  TNetDevice::closeEvent(e);
}

// Device numbers run from 1 to DeviceCount inclusive, and numbers without a device are skipped.
// With DeviceCount 5 and no device 3, nodes holds four records, so a position in nodes is not a
// device number.
void TwndJAtune::mBuildUnitTree1Click() {
  const app::DeviceTables& t = app::deviceTables();
  std::vector<common::DeviceRecord> nodes;
  for (std::int64_t i = 1; i <= t.DeviceCount; ++i)
    if (const auto* d = t.device(i)) nodes.push_back(*d);
  buildBlockList(m_profile, nodes);
  fillTrees();
}

// Must follow each change of the profile, since the trees and the counts in the status bar are
// only a picture of it.
void TwndJAtune::fillTrees() {
  jaFillTree(tvPlaces, m_profile.places);
  jaFillTree(tvLine, m_profile.line);
  // A refill loses the expansion state, so the points are opened again; depth 0 opens the top
  // level only.
  tvLine->expandToDepth(0);
  StatusBar1->showMessage(QString("Пунктов: %1, блоков: %2").arg(m_profile.linePoints).arg(m_profile.lineGroups));
}

// One selected child item voids the whole selection, and callers read the empty result as a
// refusal. selectedItems() need not follow the list order, hence the sort: blocks picked as 4, 1,
// 2 come out as 1, 2, 4.
std::vector<int> TwndJAtune::selectedPlaces() const {
  std::vector<int> out;
  for (QTreeWidgetItem* i : tvPlaces->selectedItems()) {
    if (i->parent()) return {};  // only top-level blocks are dragged
    out.push_back(tvPlaces->indexOfTopLevelItem(i));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Climbs from the item to the root and puts each index in front, so the path reads from the top:
// the second block of the first point gives {0, 1}. A null item gives an empty path.
std::vector<int> TwndJAtune::linePath(QTreeWidgetItem* item) const {
  std::vector<int> path;
  for (; item; item = item->parent())
    path.insert(path.begin(), item->parent() ? item->parent()->indexOfChild(item) : tvLine->indexOfTopLevelItem(item));
  return path;
}

// Walks up as linePath does, but takes the top-level index from the given tree, because the item
// may belong to either one. The tooltip is set on the whole tree and describes the item last
// pressed.
void TwndJAtune::updateHint(QTreeWidget* tree, QTreeWidgetItem* item) {
  const bool line = tree == tvLine;
  std::vector<int> path;
  for (QTreeWidgetItem* i = item; i; i = i->parent())
    path.insert(path.begin(), i->parent() ? i->parent()->indexOfChild(i) : tree->indexOfTopLevelItem(i));
  tree->setToolTip(QString::fromStdString(blockAddressHint(m_profile, line, path)));
}

// The name goes into the profile as CP1251, the encoding jaFillTreeItem converts back from.
void TwndJAtune::btnAddClick() {
  const EditRefusal r = addPoint(m_profile, common::utf8ToCp1251(EdItemName1->text().toStdString()));
  if (r != EditRefusal::None) showMessage(this, QMessageBox::Warning, "Внимание", editRefusalText(r));
  fillTrees();
}

void TwndJAtune::btnDelClick() {
  // There is no current item in an empty tree, or after a refill until one is chosen again. The
  // path has to be taken before fillTrees deletes the item.
  QTreeWidgetItem* item = tvLine->currentItem();
  if (!item) return;
  deleteItem(m_profile, linePath(item));
  fillTrees();
}

// Runs at each drag move and changes nothing. The empty selection is refused first; it stands both
// for nothing selected and for a selection with a child item in it.
bool TwndJAtune::tvLineDragOver1(int point) const {
  const std::vector<int> sel = selectedPlaces();
  return !sel.empty() && canDrop(m_profile, point, sel);
}

// Takes the selection afresh and still handles a refusal from dropOnPoint, whose reason is shown
// to the user; the move test can only say yes or no.
void TwndJAtune::tvLineDragDrop1(int point) {
  const EditRefusal r = dropOnPoint(m_profile, point, selectedPlaces());
  if (r != EditRefusal::None) showMessage(this, QMessageBox::Warning, "Внимание", editRefusalText(r));
  fillTrees();
}

// Registers the machine so that replies reach it while run blocks. The machine may be a local of
// the caller, as in LoadProfJAClick, so the pointer has to be cleared before returning.
int TwndJAtune::runPut(JaPutConf& m) {
  m_receivers.put = &m;
  const int r = m_putWindow->run(m, [&m] { m.tick(); });
  m_receivers.put = nullptr;
  return r;
}

// Same pattern for the read. The tick function holds m by reference, which is valid because run
// drops it before returning.
int TwndJAtune::runGet(JaGetConf& m) {
  m_receivers.get = &m;
  const int r = m_getWindow->run(m, [&m] { m.tick(); });
  m_receivers.get = nullptr;
  return r;
}

void TwndJAtune::LoadProfJAClick() {
  if (!app::CheckAccessLevel(app::kAccessAdmin)) return;
  if (m_profile.line.empty()) {
    showMessage(this, QMessageBox::Critical, "Ошибка !", "Необходимо создать конфигурацию !");
    return;
  }
  // The refusal check reads the profile after assembly, so these two steps must keep their order.
  // The question comes last, so the user is asked only about a profile that passed the check.
  assembleProfile(m_profile);
  if (const std::string refusal = jaWriteRefusal(m_profile); !refusal.empty()) {
    showMessage(this, QMessageBox::Critical, "Ошибка !", QString::fromStdString(refusal));
    return;
  }
  if (!askQuestion(this, QMessageBox::Question, "Предупреждение",
                   "Вы действительно хотите записать новую конфигурацию ?", true))
    return;
  JaPutConf m([this](const std::vector<std::uint8_t>& q) { sendNow(q); });
  m.startProfile(m_profile, QSysInfo::machineHostName().toStdString());
  const int r = runPut(m);
  // Only success and silence are reported. Any other result, such as the user closing the window,
  // ends without a message.
  if (r == kJaDone) showMessage(this, QMessageBox::Warning, "Успешно !", "Загрузка конфигурации выполнена");
  else if (r == kJaNoAnswer) showMessage(this, QMessageBox::Critical, "Ошибка", kJaSilentText);
}

void TwndJAtune::ReadProfJAClick() {
  // Matters only when points or blocks are lacking. With both present the question alone decides;
  // with points but no blocks the list state is needed as well as a yes; with no points the read
  // starts without a question if the state fits and otherwise ends silently.
  const bool listed = m_profile.state == ProfileState::ListBuilt || m_profile.state == ProfileState::Read;
  if (m_profile.linePoints > 0 && m_profile.lineGroups > 0) {
    if (!askQuestion(this, QMessageBox::Question, "Предупреждение", "Вы действительно хотите считать конфигурацию ?",
                     true))
      return;
  } else if (m_profile.linePoints > 0) {
    if (!listed || !askQuestion(this, QMessageBox::Question, "Предупреждение",
                                "Вы действительно хотите считать конфигурацию ?", true))
      return;
  } else if (!listed) {
    return;
  }
  JaGetConf m([this](const std::vector<std::uint8_t>& q) { sendNow(q); });
  m.startProfile(m_profile);
  // Only a finished read rebuilds the profile and refills the trees. The default branch covers the
  // user's own closing, which needs no message.
  switch (runGet(m)) {
    case kJaDone:
      rebuildAfterRead(m_profile);
      fillTrees();
      break;
    case kJaNothingStored:
      showMessage(this, QMessageBox::Warning, "Внимание", " Конфигурация отсутствует ! ");
      break;
    case kJaReadFailure:
      showMessage(this, QMessageBox::Critical, "Ошибка", " Сбой при чтении конфигурации ! ");
      break;
    case kJaNoAnswer: showMessage(this, QMessageBox::Critical, "Ошибка", kJaSilentText); break;
    default: break;
  }
}

void TwndJAtune::STATClick() {
  // Bound to the controller shown now and named in the caption; it closes when the window turns to another
  // controller or the profile closes, and opens empty.
  if (!app::bindings().heldBy(m_stat).live() || app::bindings().heldBy(m_stat).address() != DeviceAddress())
    m_stat->clearFigures();
  // The comparison above looks at the earlier binding, so it has to come before this call replaces
  // it.
  app::bindings().bindChild(m_stat, binding());
  m_stat->setWindowTitle(QStringLiteral("Статистика ЯА-09 — ") + deviceCaption());
  m_stat->show();
  m_stat->raise();
  // Asks at once instead of waiting a second for the timer. The handler sends only when the window
  // is visible, so this must come after show().
  m_stat->Timer_Get_Stat_1secTimer();
}

void TwndJAtune::Event_log1Click() {
  // Calling an empty std::function throws, so the slot is tested even though the menu item is
  // normally disabled then.
  if (!jaJournalWindowSlot()) return;
  if (jaJournalWindowSlot()(this) == kJaNoAnswer) showMessage(this, QMessageBox::Critical, "Ошибка", kJaSilentText);
}

void TwndJAtune::N3Click() {
  if (!app::CheckAccessLevel(app::kAccessOperator)) return;
  // Three copies go out before the dialog opens, with no wait for an answer. The dialog sends its
  // own requests, so its modal result is not used.
  for (int i = 0; i < 3; ++i) sendNow({4, 1});
  m_dateTime->prepare(SoftwareWord);
  jaRunModal(*m_dateTime);
}

void TwndJAtune::mniReset_new_alarmClick() {
  if (!app::CheckAccessLevel(app::kAccessOperator)) return;
  if (!askQuestion(this, QMessageBox::Question, "Предупреждение", "Сбросить счётчик новых аварий ?", true)) return;
  for (int i = 0; i < 3; ++i) sendNow({0x32, 1});
}

void TwndJAtune::mniOption_poll_devClick() {
  if (!app::CheckAccessLevel(app::kAccessOperator)) return;
  for (int i = 0; i < 3; ++i) sendNow({0x33, 1});
  // The dialog sends nothing itself. Only result 1 leads to takeRequest, which limits the fields
  // and builds the message sent below; any other result leaves the controller's options alone.
  if (jaRunModal(*m_poll) != 1) return;
  const std::vector<std::uint8_t> q = m_poll->takeRequest();
  for (int i = 0; i < 3; ++i) sendNow(q);
}

void TwndJAtune::N1Click() {
  if (jaDispatcherWindowSlot()) jaDispatcherWindowSlot()(this);
}

// The pointers are borrowed and handed to the router with each reply, so the caller must set them
// back to null before the objects die.
void TwndJAtune::setJournalReceivers(JaJournalBrowser* browser, JaAckMachine* ack) {
  m_receivers.browser = browser;
  m_receivers.ack = ack;
}

bool TwndJAtune::takeReply(const common::Addr4& source, std::span<const std::uint8_t> payload) {
  return jaRouteReply(DeviceAddress(), source, payload, m_receivers);
}

// The length comes from LastPacketLength, not from an argument, so it must already describe data
// when this is called. The source pointer must give four readable bytes.
void TwndJAtune::HandlePacket(const std::uint8_t* data, std::uint16_t port, const std::uint8_t* source) {
  if (port != kJaServicePort) return;
  common::Addr4 from{};
  std::copy(source, source + 4, from.begin());
  takeReply(from, std::span<const std::uint8_t>(data, LastPacketLength));
}

}  // namespace devices::ja
