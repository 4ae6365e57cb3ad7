/*
 * Lets the user put together groups of subscribers for a dispatcher device by dragging numbers
 * from a list of scanned nodes into a configuration tree, then writes that tree to the device or
 * reads it back. The list is rebuilt from the engine's nodes, while the configuration tree is
 * itself the data that gets built and written. Its first group is the operator's, and that
 * position is closed to renaming and deletion. JaDsMarkTree compares the two trees by number text
 * and sets the coloured marks. Separate counters of groups and subscribers serve the limit checks,
 * so they must change together with the tree.
 */
#include "dispatch/windows/TwndJADs.h"

#include <algorithm>
#include <functional>

#include <QAction>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/users/access_level.h"
#include "common/device_names.h"
#include "dispatch/JaDispatcherSet.h"
#include "dispatch/engine/dsnet.h"
#include "dispatch/windows/Tfrm_JA_DS_Option_Poll.h"
#include "dispatch/windows/TwndDsMessage.h"
#include "dispatch/windows/TwndDsRouting.h"
#include "dispatch/windows/TwndJDDSTapName.h"
#include "dispatch/windows/ds_routing_checks.h"
#include "platform/qt_text.h"

namespace dispatch {

using platform::fromCp;
using platform::toCp;

namespace {

constexpr const char* kJaDsCaption = "ЯА-09 диспетчерская связь";
constexpr const char* kJaDsOperator = "Оператор";
constexpr const char* kJaDsSilent = " Устройство не отвечает ! ";
// The warnings in btnAddClick and tvLineDragDrop spell these two limits out as 10 and 255, so a
// changed constant needs its text changed too.
constexpr int kJaDsMaxGroups = JaDispatcherSet::kMaxGroups;
constexpr int kJaDsMaxSubscribers = JaDispatcherSet::kMaxSubscribers;
// A list number's telephone-set record, copied to the subscriber dropped from it.
constexpr int kJaDsRecordRole = Qt::UserRole + 2;

// The state pictures: a red ring for a number no scanned node holds, a green disc for one found.
QIcon jaDsStateIcon(int state) {
  // Each picture is drawn once, at the first call, and then shared by the items. A QPixmap needs a
  // running GUI application, so these could not be constants set up at program start.
  static const QIcon notFound = [] {
    QPixmap p(12, 12);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(QColor(200, 0, 0), 2));
    g.drawEllipse(2, 2, 8, 8);
    g.drawLine(3, 9, 9, 3);
    return QIcon(p);
  }();
  static const QIcon found = [] {
    QPixmap p(12, 12);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(Qt::NoPen);
    g.setBrush(QColor(0, 160, 0));
    g.drawEllipse(1, 1, 10, 10);
    return QIcon(p);
  }();
  // Any other state, such as 0, gives an empty icon, which is how an earlier mark is taken away.
  return state == kJaDsNotFound ? notFound : state == kJaDsFound ? found : QIcon();
}

// What a subscriber's text is matched on: the part after its first blank, or the whole text.
QString jaDsNumberPart(const QString& text) {
  // "Post 1234" gives "1234", and "1234" gives itself. Only the first blank counts, so "Post 2
  // 345" gives "2 345".
  const int blank = text.indexOf(QLatin1Char(' '));
  return blank < 0 ? text : text.mid(blank + 1);
}

// The width a tree needs to show every item's text uncut, its branches expanded or not.
int jaDsTreeWidth(const QTreeWidget* t) {
  int w = 0;
  const QFontMetrics fm(t->font());
  // A std::function rather than a plain lambda, because the walk has to call itself for the
  // children.
  const std::function<void(const QTreeWidgetItem*, int)> walk = [&](const QTreeWidgetItem* it, int depth) {
    // An icon in a tree with no icon size set is counted as 16 pixels wide.
    const int icon = it->icon(0).isNull() ? 0 : t->iconSize().width() > 0 ? t->iconSize().width() : 16;
    // With an indentation of 20 and a decorated root, a number at depth 1 starts 2 * 20 = 40
    // pixels in; a 16-pixel icon, 12 spare pixels and a text 60 wide bring it to 128.
    w = std::max(w, (depth + (t->rootIsDecorated() ? 1 : 0)) * t->indentation() + icon + 12 +
                        fm.horizontalAdvance(it->text(0)));
    for (int i = 0; i < it->childCount(); ++i) walk(it->child(i), depth + 1);
  };
  for (int i = 0; i < t->topLevelItemCount(); ++i) walk(t->topLevelItem(i), 0);
  // Room for the vertical scroll bar is added whether or not it shows, so its appearance does not
  // cut the texts.
  return w + 2 * t->frameWidth() + t->verticalScrollBar()->sizeHint().width();
}

// Sets a minimum and not a fixed width, so the splitter can still widen the tree. Each call
// measures anew, and the minimum may shrink again, though not below the given least.
void jaDsFitTree(QTreeWidget* t, int least) { t->setMinimumWidth(std::max(least, jaDsTreeWidth(t))); }

}  // namespace

// The configuration tree: takes drops of the list's numbers on its groups as the window's drag rules say.
class JaDsLineTree : public QTreeWidget {
 public:
  JaDsLineTree(TwndJADs* owner, QTreeWidget* places, QWidget* parent)
      : QTreeWidget(parent), m_owner(owner), m_places(places) {
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
  }

 protected:
  // Only the drag's origin is judged on entry. The item under the pointer changes as the drag goes
  // on, so it is checked on each move and once more at the drop.
  void dragEnterEvent(QDragEnterEvent* e) override {
    if (e->source() == m_places) e->acceptProposedAction();
    else e->ignore();
  }
  void dragMoveEvent(QDragMoveEvent* e) override {
    if (e->source() == m_places && m_owner->tvLineDragOver(itemAt(e->position().toPoint()))) e->acceptProposedAction();
    else e->ignore();
  }
  void dropEvent(QDropEvent* e) override {
    QTreeWidgetItem* target = itemAt(e->position().toPoint());
    e->ignore();  // the window adds the items itself
    if (e->source() == m_places && m_owner->tvLineDragOver(target)) m_owner->tvLineDragDrop(target);
  }

 private:
  TwndJADs* m_owner;
  QTreeWidget* m_places;
};

TwndJADs::TwndJADs(engine::DsNet& engine, QWidget* parent) : QDialog(parent), m_engine(engine) {
  setObjectName(QStringLiteral("wndJADs"));
  setWindowTitle(QString::fromUtf8(kJaDsCaption));
  resize(820, 560);
  // The handlers reach their message boxes, questions and modal dialogs through these functions,
  // so they can be replaced. inform, ask and runModal are called without a check and must stay
  // set, while an empty routingWindow counts as no window.
  inform = [](QWidget* owner, QMessageBox::Icon icon, const QString& caption, const QString& text) {
    QMessageBox box(icon, caption, text, QMessageBox::Ok, owner);
    box.exec();
  };
  ask = [](QWidget* owner, const QString& text, const QString& caption) {
    return QMessageBox::question(owner, caption, text, QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
  };
  runModal = [](QDialog& d) { return d.exec(); };
  routingWindow = [] { return dsRoutingWindowIfMade(); };

  auto* lay = new QVBoxLayout(this);
  auto* menu = new QMenuBar(this);
  menu->setObjectName(QStringLiteral("MainMenu1"));
  lay->setMenuBar(menu);
  // The slots take no arguments; Qt drops the bool that triggered carries.
  auto act = [this](QMenu* m, const char* name, const char* text, void (TwndJADs::*slot)()) {
    QAction* a = m->addAction(QString::fromUtf8(text));
    a->setObjectName(QString::fromLatin1(name));
    connect(a, &QAction::triggered, this, slot);
    return a;
  };
  QMenu* conf = menu->addMenu(QStringLiteral("Конфигурация"));
  conf->setObjectName(QStringLiteral("mniConfig"));
  mniWrite = act(conf, "mniWrite", "Записать", &TwndJADs::mniWriteClick);
  mniRead = act(conf, "mniRead", "Считать", &TwndJADs::mniReadClick);
  QMenu* opt = menu->addMenu(QStringLiteral("Настройки"));
  opt->setObjectName(QStringLiteral("mniOptions"));
  mniPollOptions = act(opt, "mniPollOptions", "Параметры опроса", &TwndJADs::mniPollOptionsClick);

  auto* split = new QSplitter(this);
  auto* left = new QGroupBox(QStringLiteral(" Список абонентов"), split);
  auto* ll = new QVBoxLayout(left);
  tvPlaces = new QTreeWidget(left);
  tvPlaces->setObjectName(QStringLiteral("tvPlaces"));
  tvPlaces->setHeaderHidden(true);
  // Several numbers can be dragged at once; keepSiblingSelection holds such a selection to one
  // parent.
  tvPlaces->setSelectionMode(QAbstractItemView::ExtendedSelection);
  tvPlaces->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tvPlaces->setDragEnabled(true);
  tvPlaces->setDragDropMode(QAbstractItemView::DragOnly);
  ll->addWidget(tvPlaces);
  btnReread = new QPushButton(QStringLiteral("Обновить списк блоков"), left);
  btnReread->setObjectName(QStringLiteral("btnReread"));
  ll->addWidget(btnReread);

  auto* right = new QGroupBox(QStringLiteral(" Конфигурация "), split);
  auto* rl = new QVBoxLayout(right);
  auto* row = new QHBoxLayout;
  edtemName = new QLineEdit(QStringLiteral("Группа"), right);
  edtemName->setObjectName(QStringLiteral("edtemName"));
  // Room for a whole name: the field is never squeezed behind the buttons.
  edtemName->setMinimumWidth(edtemName->fontMetrics().horizontalAdvance(QStringLiteral("Ш").repeated(12)) + 12);
  row->addWidget(edtemName);
  auto button = [&](QPushButton*& b, const char* name, const char* text, const char* hint, void (TwndJADs::*slot)()) {
    b = new QPushButton(QString::fromUtf8(text), right);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(QString::fromUtf8(hint));
    connect(b, &QPushButton::clicked, this, slot);
    row->addWidget(b);
  };
  button(btnAdd, "btnAdd", "+", "Добавить пункт", &TwndJADs::btnAddClick);
  button(btnDel, "btnDel", "−", "Удалить пункт/блок", &TwndJADs::btnDelClick);
  button(btn1, "btn1", "…", "Редактировать пункт/блок", &TwndJADs::btn1Click);
  button(btn2, "btn2", "↓", "Переместить вниз", &TwndJADs::btn2Click);
  button(btn3, "btn3", "↑", "Переместить вверх", &TwndJADs::btn3Click);
  rl->addLayout(row);
  // Has to be made after tvPlaces, whose pointer it keeps to recognise drags that come from the
  // list.
  tvLine = new JaDsLineTree(this, tvPlaces, right);
  tvLine->setObjectName(QStringLiteral("tvLine"));
  tvLine->setHeaderHidden(true);
  // With no edit triggers, a group name is opened for editing only by btn1Click, which turns the
  // first group away.
  tvLine->setEditTriggers(QAbstractItemView::NoEditTriggers);
  rl->addWidget(tvLine);
  split->addWidget(left);
  split->addWidget(right);
  split->setChildrenCollapsible(false);
  split->setStretchFactor(0, 1);
  split->setStretchFactor(1, 1);
  lay->addWidget(split, 1);

  connect(btnReread, &QPushButton::clicked, this, &TwndJADs::btnRereadClick);
  connect(tvPlaces, &QTreeWidget::itemSelectionChanged, this, &TwndJADs::keepSiblingSelection);
  // btn1Click works on the current item, so the clicked one is made current first.
  connect(tvLine, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
    tvLine->setCurrentItem(item);
    btn1Click();
  });

  // Both dialogs are made once and kept with the window. Poll options that were entered, or read
  // from the device, therefore remain until mniWriteClick uses them.
  m_options = new Tfrm_JA_DS_Option_Poll(this);
  m_tapName = new TwndJDDSTapName(this);
}

TwndJADs::~TwndJADs() = default;

void TwndJADs::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  FormShow();
}

void TwndJADs::FormShow() {
  if (!m_engine.nodes().empty()) {
    JaDsListRenew();
    JaDsMarkTree();
  } else {
    tvPlaces->clear();
  }
  // The configuration outlives closing and reopening the window. Only an empty tree is given the
  // operator's group, and the counters are started along with it.
  if (tvLine->topLevelItemCount() == 0) {
    addGroup(QString::fromUtf8(kJaDsOperator));
    m_groups = 1;
    m_subscribers = 0;
  }
}

// The editable flag is what lets btn1Click open an editor on the name. The group counter is left
// to the callers, which must raise or reset it themselves.
QTreeWidgetItem* TwndJADs::addGroup(const QString& name) {
  auto* item = new QTreeWidgetItem(tvLine, QStringList(name));
  item->setFlags(item->flags() | Qt::ItemIsEditable);
  return item;
}

// Stores the state next to its picture, so that JaDsItemRedraw can make the icon again from the
// stored number. An item that never had a state reads as 0 and gets no icon.
void TwndJADs::setState(QTreeWidgetItem* item, int state) {
  item->setData(0, kJaDsStateRole, state);
  item->setIcon(0, jaDsStateIcon(state));
}

void TwndJADs::JaDsItemRedraw(QTreeWidgetItem* item) {
  setState(item, item->data(0, kJaDsStateRole).toInt());
  for (int i = 0; i < item->childCount(); ++i) JaDsItemRedraw(item->child(i));
}

// The nodes in list order, their sets in record order; each node record keeps its item's place in the tree.
void TwndJADs::JaDsListRenew() {
  tvPlaces->setUpdatesEnabled(false);
  tvPlaces->clear();
  std::int32_t index = 0;
  for (auto& np : m_engine.nodes()) {
    engine::DsNode& n = *np;
    // The index counts rows as if every branch were open: a first node with three sets gets 0, its
    // sets take 1 to 3, and the next node gets 4.
    n.record.tree_index = index++;
    auto* node = new QTreeWidgetItem(tvPlaces, QStringList(platform::u(windows::dsRoutingNodeText(n))));
    // The count comes from the node's data, so it is capped to keep the loop within the
    // kDsPhonesMax records.
    const std::size_t count = std::min<std::size_t>(n.phone_count, engine::kDsPhonesMax);
    for (std::size_t i = 0; i < count; ++i, ++index) {
      const engine::DsPhoneRecord& r = n.phones[i];
      auto* phone = new QTreeWidgetItem(node, QStringList(fromCp(engine::ds_bcd_to_number(r.number()))));
      // The bytes are copied into the item and so do not depend on the node, which a new scan
      // replaces.
      phone->setData(0, kJaDsRecordRole,
                     QByteArray(reinterpret_cast<const char*>(r.bytes.data()), qsizetype(r.bytes.size())));
    }
  }
  tvPlaces->setUpdatesEnabled(true);
  jaDsFitTree(tvPlaces, btnReread->sizeHint().width());
  setWindowTitle(QString::fromUtf8(kJaDsCaption));
}

// Every subscriber is looked up among the list's numbers in tree order. A list number keeps its mark only while a
// subscriber has it, so an edited or deleted subscriber leaves no stale mark behind.
void TwndJADs::JaDsMarkTree() {
  for (int n = 0; n < tvPlaces->topLevelItemCount(); ++n) {
    QTreeWidgetItem* node = tvPlaces->topLevelItem(n);
    for (int i = 0; i < node->childCount(); ++i) setState(node->child(i), 0);
  }
  for (int g = 0; g < tvLine->topLevelItemCount(); ++g) {
    QTreeWidgetItem* group = tvLine->topLevelItem(g);
    for (int s = 0; s < group->childCount(); ++s) {
      QTreeWidgetItem* sub = group->child(s);
      const QString key = jaDsNumberPart(sub->text(0));
      QTreeWidgetItem* match = nullptr;
      // Both loops stop at the first hit, so a number held by two nodes is marked under the
      // earlier one only. The comparison is exact, on the whole text of the list item.
      for (int n = 0; n < tvPlaces->topLevelItemCount() && !match; ++n) {
        QTreeWidgetItem* node = tvPlaces->topLevelItem(n);
        for (int i = 0; i < node->childCount() && !match; ++i)
          if (node->child(i)->text(0) == key) match = node->child(i);
      }
      if (match) {
        setState(sub, kJaDsFound);
        setState(match, kJaDsFound);
      } else {
        setState(sub, kJaDsNotFound);
        // Opens the group so that the red mark of a number not found is not hidden in a closed
        // branch.
        group->setExpanded(true);
      }
    }
  }
  // Measured after the marks are set, because their icons add to the width.
  jaDsFitTree(tvLine, 0);
}

// A new scan and the sets' read, each under the progress window; the engine's retries and time unit stay as
// last set. The scan replaces the node list, so the routing window's views are made anew as well.
void TwndJADs::btnRereadClick() {
  // Each step runs only if the one before it worked: start, scan, a scan result of 0, then the
  // read of the sets. Once the start has succeeded, dsnet_stop is reached whichever later step
  // failed.
  if (m_engine.dsnet_start() == 0) {
    if (m_engine.dsnet_start_scan() == engine::kDsStarted) {
      ShowDsOperationProgress(m_engine, this);
      if (m_engine.dsnet_result() == 0) {
        const int rc = m_engine.dsnet_start_read_phones();
        if (rc != engine::kDsStarted)
          inform(this, QMessageBox::Critical, QStringLiteral("Ошибка"), fromCp(common::GetNodeRequestErrorText(rc)));
        else
          ShowDsOperationProgress(m_engine, this);
      }
    }
    m_engine.dsnet_stop();
  }
  // Rebuilt whatever the outcome, since the node list may have changed even when a later step
  // failed.
  JaDsListRenew();
  JaDsMarkTree();
  // The routing window's selection went with the old nodes.
  DsSelectedNode() = nullptr;
  DsSelectedPhone() = -1;
  if (TwndDsRouting* w = routingWindow ? routingWindow() : nullptr) DsRoutingRenewAll(*w, 1);
}

void TwndJADs::btnAddClick() {
  // The operator's group is counted too, so a limit of 10 leaves room for nine others.
  if (m_groups >= std::uint32_t(kJaDsMaxGroups)) {
    inform(this, QMessageBox::Warning, QStringLiteral("Внимание"), QStringLiteral("Максимальное количество групп 10"));
    return;
  }
  addGroup(edtemName->text());
  ++m_groups;
}

void TwndJADs::btnDelClick() {
  QTreeWidgetItem* item = tvLine->currentItem();
  // The first group itself stays, but a subscriber inside it can be deleted, which frees the group
  // for a new drop.
  if (!item || item == tvLine->topLevelItem(0)) return;
  // The counters are corrected before the delete, while the children can still be counted:
  // removing a group of five takes 5 from the subscribers and 1 from the groups.
  if (item->parent()) {
    --m_subscribers;
  } else {
    m_subscribers -= std::uint32_t(item->childCount());
    --m_groups;
  }
  // Deleting an item takes it out of the tree along with its children.
  delete item;
  JaDsMarkTree();
  tvLine->viewport()->update();
}

void TwndJADs::btn1Click() {
  QTreeWidgetItem* item = tvLine->currentItem();
  if (!item || item == tvLine->topLevelItem(0)) return;
  // A group is renamed in place. The call returns while the editor is still open, and group names
  // play no part in the matching, so the marks are left alone.
  if (!item->parent()) {
    tvLine->editItem(item);
    return;
  }
  // The text travels both ways through the dialog's field. The result of runModal is not looked
  // at, so whatever the field holds afterwards becomes the subscriber's text.
  m_tapName->text = item->text(0);
  m_tapName->setNumberLabel(QStringLiteral("номер:"));
  runModal(*m_tapName);
  item->setText(0, m_tapName->text);
  JaDsMarkTree();
}

void TwndJADs::moveSelected(int step) {
  QTreeWidgetItem* item = tvLine->currentItem();
  if (!item) return;
  QTreeWidgetItem* parent = item->parent();
  const int at = parent ? parent->indexOfChild(item) : tvLine->indexOfTopLevelItem(item);
  const int count = parent ? parent->childCount() : tvLine->topLevelItemCount();
  // An item moves only among its siblings; a step past either end does nothing, and a subscriber
  // does not pass into the next group.
  const int to = at + step;
  if (to < 0 || to >= count) return;
  // An item taken out of the tree loses its expanded state, so the state is noted here and
  // restored after the insertion.
  const bool expanded = item->isExpanded();
  if (parent) {
    // The item is removed first, and the target index applies to the shortened list: moving a down
    // in a, b, c leaves b, c, and inserting at 1 gives b, a, c.
    parent->insertChild(to, parent->takeChild(at));
  } else {
    tvLine->insertTopLevelItem(to, tvLine->takeTopLevelItem(at));
  }
  item->setExpanded(expanded);
  tvLine->setCurrentItem(item);
  JaDsItemRedraw(item);
  JaDsMarkTree();
  tvLine->viewport()->update();
}

void TwndJADs::btn2Click() { moveSelected(1); }
void TwndJADs::btn3Click() { moveSelected(-1); }

// The list selects siblings only: items under another parent than the current item's leave the selection.
void TwndJADs::keepSiblingSelection() {
  QTreeWidgetItem* current = tvPlaces->currentItem();
  if (!current) return;
  const QTreeWidgetItem* parent = current->parent();
  // Deselecting would emit itemSelectionChanged again and re-enter this slot, so the tree's
  // signals are held back until the loop ends.
  const QSignalBlocker block(tvPlaces);
  for (QTreeWidgetItem* i : tvPlaces->selectedItems())
    if (i->parent() != parent) i->setSelected(false);
}

// A drop is accepted on a group, not on a subscriber or on empty space. The first group takes one
// only while it has no subscribers.
bool TwndJADs::tvLineDragOver(const QTreeWidgetItem* target) const {
  if (!target || target->parent()) return false;
  if (target == tvLine->topLevelItem(0) && target->childCount() > 0) return false;
  const QList<QTreeWidgetItem*> sel = tvPlaces->selectedItems();
  // Nodes themselves cannot be dropped, only numbers. Testing one item is enough, because
  // keepSiblingSelection leaves the selection under a single parent.
  return !sel.isEmpty() && sel.last()->parent() != nullptr;
}

// The whole drop or nothing: the last selected number is added first.
void TwndJADs::tvLineDragDrop(QTreeWidgetItem* target) {
  if (!target) return;
  const QList<QTreeWidgetItem*> sel = tvPlaces->selectedItems();
  // With 250 subscribers and six numbers dragged the sum is 256, over the limit of 255, so none of
  // the six is added.
  if (std::uint32_t(sel.size()) + m_subscribers > std::uint32_t(kJaDsMaxSubscribers)) {
    inform(this, QMessageBox::Warning, QStringLiteral("Внимание"),
           QStringLiteral("Максимальное количество абонентов в профиле 255"));
    return;
  }
  m_subscribers += std::uint32_t(sel.size());
  for (auto it = sel.rbegin(); it != sel.rend(); ++it) {
    auto* sub = new QTreeWidgetItem(target, QStringList((*it)->text(0)));
    sub->setData(0, kJaDsRecordRole, (*it)->data(0, kJaDsRecordRole));
  }
  target->setExpanded(true);
  JaDsMarkTree();
}

// Order matters: groups and subscribers go out as they stand in the tree, with the operator's
// group expected first. Each subscriber's text is passed whole, including any name before the
// number.
std::vector<engine::JaDsGroup> TwndJADs::configGroups() const {
  std::vector<engine::JaDsGroup> groups;
  for (int g = 0; g < tvLine->topLevelItemCount(); ++g) {
    const QTreeWidgetItem* item = tvLine->topLevelItem(g);
    engine::JaDsGroup group{toCp(item->text(0)), {}};
    for (int s = 0; s < item->childCount(); ++s) group.subscribers.push_back(toCp(item->child(s)->text(0)));
    groups.push_back(std::move(group));
  }
  return groups;
}

void TwndJADs::mniWriteClick() {
  if (!app::CheckAccessLevel(app::kAccessAdmin)) return;
  // The operator's number is the first group's subscriber, so an empty first group stops the write
  // before anything is built.
  const QTreeWidgetItem* first = tvLine->topLevelItem(0);
  if (!first || first->childCount() == 0) {
    inform(this, QMessageBox::Critical, QStringLiteral("Ошибка !"), QStringLiteral("Не задан номер оператора !"));
    return;
  }
  // This is the same shared set that mniReadClick fills, so a build and a read overwrite each
  // other's content.
  JaDispatcherSet& set = jaDispatcherSet();
  if (engine::JaDsBuildConfig(configGroups(), m_engine.nodes(), m_engine.gate(), m_options->options(),
                              engine::dsNumDigits(), set) != 0) {
    inform(this, QMessageBox::Critical, QStringLiteral("Ошибка !"), QStringLiteral("Конфигурация не создана !"));
    return;
  }
  if (ask(this, QStringLiteral("Вы действительно хотите записать новую конфигурацию ?"),
          QStringLiteral("Предупреждение"))) {
    const int r = jaDispatcherWrite(set);
    if (r == 1)
      inform(this, QMessageBox::Warning, QStringLiteral("Успешно !"), QStringLiteral("Загрузка конфигурации выполнена"));
    else if (r == 3)
      inform(this, QMessageBox::Critical, QStringLiteral("Ошибка"), QString::fromUtf8(kJaDsSilent));
  }
  // The route buffer lives from the build to the end of its write.
  set.buffer.clear();
  // clear() alone would keep the memory reserved. A declined question passes through here too, so
  // the buffer is dropped without a write as well.
  set.buffer.shrink_to_fit();
}

// The tree is replaced only by an image read whole; a failed read leaves it as it was.
void TwndJADs::mniReadClick() {
  JaDispatcherSet& set = jaDispatcherSet();
  switch (jaDispatcherRead(set)) {
    case 1: {
      const engine::JaDsReadBack back =
          engine::jaDsParseConfig(set, toCp(QString::fromUtf8(kJaDsOperator)), engine::dsNumDigits());
      m_options->setOptions(back.options);
      // From here the tree and both counters are built again together, so that the limit checks
      // match what was read.
      tvLine->clear();
      addGroup(QString::fromUtf8(kJaDsOperator));
      m_groups = 1;
      // Starts at 1 because group 0 is the operator's, already added under its fixed name.
      // m_groups steps along with g, so three groups read leave it at 3.
      for (std::size_t g = 1; g < back.groups.size(); ++g, ++m_groups) addGroup(fromCp(back.groups[g].name));
      m_subscribers = 0;
      // Starts at 0 this time, so the operator's number returns to the first group. Group g of the
      // data lands in top-level item g, which relies on the groups having been added in the same
      // order.
      for (std::size_t g = 0; g < back.groups.size(); ++g)
        for (const std::string& text : back.groups[g].subscribers) {
          // The parent item owns the new one. Subscribers read back carry text only, without the
          // telephone-set record that a dropped number brings along.
          new QTreeWidgetItem(tvLine->topLevelItem(int(g)), QStringList(fromCp(text)));
          ++m_subscribers;
        }
      JaDsMarkTree();
      break;
    }
    case 16:
      inform(this, QMessageBox::Warning, QStringLiteral("Внимание"), QStringLiteral(" Конфигурация отсутствует ! "));
      break;
    case 32:
      inform(this, QMessageBox::Critical, QStringLiteral("Ошибка"), QStringLiteral(" Сбой при чтении конфигурации ! "));
      break;
    case 3: inform(this, QMessageBox::Critical, QStringLiteral("Ошибка"), QString::fromUtf8(kJaDsSilent)); break;
    default: break;
  }
}

void TwndJADs::mniPollOptionsClick() { runModal(*m_options); }

TwndJADs& jaDsWindow() {
  // The window is made at the first call and reused afterwards. A QPointer turns null when its
  // object is destroyed, so a later call makes a new window instead of returning a dangling
  // reference.
  static QPointer<TwndJADs> w;
  if (!w) w = new TwndJADs(engine::dsnet());
  return *w;
}

}  // namespace dispatch
