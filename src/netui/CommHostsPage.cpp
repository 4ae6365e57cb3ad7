// The COM host page.
#include "netui/CommHostsPage.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/users/access_level.h"
#include "common/cp1251.h"
#include "net/comm_link.h"
#include "net/net_system.h"
#include "netui/TfrmCommEditHost.h"
#include "netui/TwndConnections.h"
#include "platform/qt_text.h"

namespace netui {

namespace {
using platform::fromCp;
using platform::toCp;


QString addressText(const net::Ip4& a) { return QString::asprintf("%d.%d.%d.%d", a[0], a[1], a[2], a[3]); }

// Climbs from a host node to its connection node; a connection node is returned as it is, and null
// stays null.
QTreeWidgetItem* rootOf(QTreeWidgetItem* item) {
  while (item && item->parent()) item = item->parent();
  return item;
}

}  // namespace

QString commHostNodeText(const net::CommHost& h) {
  // The three texts go into one arg() call, which replaces all markers in a single pass. With
  // chained calls a "%2" inside a label would be taken for a marker.
  return QStringLiteral("%1 [%2 --- Номер: %3]").arg(fromCp(h.label), addressText(h.address), fromCp(h.dial));
}

// Keeps references only, so the table, the host dialog and the boxes must outlive the page. The
// tree starts empty until FillCommHostTree() is called.
CommHostsPage::CommHostsPage(net::ConnectionTable& table, TfrmCommEditHost& hostDialog, ConnectionsDialogs& boxes,
                             QWidget* parent)
    : QWidget(parent), m_table(table), m_hostDialog(hostDialog), m_boxes(boxes) {
  setObjectName(QStringLiteral("CommHostsPage"));
  treeComm = new QTreeWidget(this);
  treeComm->setObjectName(QStringLiteral("treeComm"));
  treeComm->setHeaderHidden(true);
  treeComm->setIndentation(27);
  // Without this a double click could open an in-place editor as well as the host dialog.
  treeComm->setEditTriggers(QAbstractItemView::NoEditTriggers);
  QFont f = treeComm->font();
  f.setPixelSize(13);
  treeComm->setFont(f);
  // Key presses go to the focused tree and not to the page, so the page has to watch the tree for
  // Insert and Delete.
  treeComm->installEventFilter(this);
  btnAddCommHost = new QPushButton(QStringLiteral("Добавить номер"), this);
  btnAddCommHost->setObjectName(QStringLiteral("btnAddCommHost"));
  btnDelCommHost = new QPushButton(QStringLiteral("Удалить номер"), this);
  btnDelCommHost->setObjectName(QStringLiteral("btnDelCommHost"));
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->addWidget(treeComm, 1);
  auto* bar = new QHBoxLayout;
  bar->addWidget(btnAddCommHost);
  bar->addWidget(btnDelCommHost);
  bar->addStretch(1);
  lay->addLayout(bar);
  connect(btnAddCommHost, &QPushButton::clicked, this, &CommHostsPage::btnAddCommHostClick);
  connect(btnDelCommHost, &QPushButton::clicked, this, &CommHostsPage::btnDelCommHostClick);
  // The lambda drops the item and column of the signal; the handler works on the current item.
  connect(treeComm, &QTreeWidget::itemDoubleClicked, this, [this] { treeCommDblClick(); });
}

// Returning true keeps the tree from also handling the two keys; everything else goes the usual
// way.
bool CommHostsPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == treeComm && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Insert) {
      btnAddCommHostClick();
      return true;
    }
    if (key == Qt::Key_Delete) {
      btnDelCommHostClick();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Rebuilds the tree from scratch, so the selection and the old item pointers are lost. The host
// list is read once and repeated under each COM connection that has a block.
void CommHostsPage::FillCommHostTree() {
  treeComm->clear();
  // Held to the end of the function, over the reading of the hosts, the port and the connection
  // records.
  net::ConnectionLock lock;
  const auto hosts = net::CommUsedHosts();
  const QString port = QString::fromStdString(net::CommPortSettings().port);
  for (int i = 0; i < m_table.count; ++i) {
    const net::ConnectionRecord& r = m_table.records[std::size_t(i)];
    if (r.kind != net::kLinkCom || !net::CommHasBlock(r.linkName)) continue;
    auto* root = new QTreeWidgetItem(treeComm);
    root->setText(0, QStringLiteral("%1 [ %2 ]").arg(fromCp(r.text), port));
    root->setData(0, kLinkRole, QByteArray::fromStdString(r.linkName));  // Windows-1251 bytes
    for (const auto& [index, h] : hosts) {
      auto* child = new QTreeWidgetItem(root);
      child->setText(0, commHostNodeText(h));
      // The index in the host table is the node's only tie to its host; editing and deleting start
      // from it.
      child->setData(0, kHostRole, index);
    }
  }
  treeComm->expandAll();
}

// A failed write is only reported: the tree keeps the change.
void CommHostsPage::saveHosts() {
  std::string err;
  if (!net::CommSaveHosts(&err))
    m_boxes.error(QStringLiteral("Линкоскоп"),
                  QStringLiteral("Не удалось записать таблицу коммутируемых хостов: %1").arg(QString::fromStdString(err)));
}

// Works from a connection node or from any host below it. Only a confirmed dialog and a successful
// CommAddHost lead to a new node and a write of the table.
void CommHostsPage::btnAddCommHostClick() {
  if (!app::CheckAccessLevel(app::kAccessAdmin)) return;
  QTreeWidgetItem* selected = treeComm->currentItem();
  if (!selected) return;
  // The dialog object is reused, so empty values are passed to clear what the last use left.
  m_hostDialog.prepare(QStringLiteral("Создание хоста COMM:"), QString(), QString(), QString());
  if (m_boxes.exec(m_hostDialog) != QDialog::Accepted) return;
  QTreeWidgetItem* root = rootOf(selected);
  // Checked after the dialog closes: if the link has no block by then, nothing is added. The bytes
  // stored in the node give back the link name without a text conversion.
  if (!net::CommHasBlock(root->data(0, kLinkRole).toByteArray().toStdString())) return;
  net::CommHost h;
  h.label = toCp(m_hostDialog.edtLabel->text());
  h.dial = toCp(m_hostDialog.edtDialString->text());
  h.address = m_hostDialog.address;
  const int index = net::CommAddHost(h);
  const QString caption = m_hostDialog.windowTitle();
  // Negative results are failures, -1 for a duplicate and -2 for a full table; otherwise the value
  // is the index that the new node keeps.
  if (index == -1) return m_boxes.information(caption, QStringLiteral("Хост с такими параметрами уже существует !"));
  if (index == -2) return m_boxes.information(caption, QStringLiteral("Не хватает места в таблице хостов !"));
  auto* child = new QTreeWidgetItem(root);
  child->setText(0, commHostNodeText(h));
  child->setData(0, kHostRole, index);
  root->setExpanded(true);
  saveHosts();
}

void CommHostsPage::treeCommDblClick() {
  if (!app::CheckAccessLevel(app::kAccessAdmin)) return;
  QTreeWidgetItem* node = treeComm->currentItem();
  // Only host nodes have a parent, so a double click on a connection node opens no dialog.
  if (!node || !node->parent()) return;
  const int index = node->data(0, kHostRole).toInt();
  const auto old = net::CommGetHost(index);
  // The index may point to an entry that is no longer in use; then there is nothing to edit.
  if (!old || !old->used()) return;
  m_hostDialog.prepare(QStringLiteral("Редактирование хоста СОММ:"), fromCp(old->label), fromCp(old->dial),
                       addressText(old->address));
  if (m_boxes.exec(m_hostDialog) != QDialog::Accepted) return;
  net::CommHost h;
  h.label = toCp(m_hostDialog.edtLabel->text());
  h.dial = toCp(m_hostDialog.edtDialString->text());
  h.address = m_hostDialog.address;
  // The entry itself does not count as its own duplicate.
  if (net::CommFindHostExcept(h, index) >= 0)
    return m_boxes.information(m_hostDialog.windowTitle(), QStringLiteral("Хост с такими параметрами уже существует"));
  // The dialog has no part in the flags, so they are carried over; otherwise replacing the entry
  // would reset them.
  h.flags = old->flags;
  node->setText(0, commHostNodeText(h));
  net::CommReplaceHost(index, h);
  saveHosts();
}

void CommHostsPage::btnDelCommHostClick() {
  if (!app::CheckAccessLevel(app::kAccessAdmin)) return;
  QTreeWidgetItem* node = treeComm->currentItem();
  if (!node || !node->parent()) return;  // the connection node is not deleted here
  // The index is read from the node, so the node itself has to be deleted last.
  net::CommDeleteHost(node->data(0, kHostRole).toInt());
  saveHosts();
  // Deleting the item also takes it out of the tree.
  delete node;
}

}  // namespace netui
