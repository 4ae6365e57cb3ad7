// The SOCKS5 host page.
#include "netui/Socks5HostsPage.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/users/access_level.h"
#include "common/cp1251.h"
#include "net/net_system.h"
#include "net/socks5.h"
#include "netui/Tw_ed_socks5_host.h"
#include "netui/TwndConnections.h"
#include "platform/qt_text.h"

namespace netui {

namespace {
using platform::fromCp;


const QString kDefaultTitle = QStringLiteral("Линкоскоп");

}  // namespace

// The table, the host dialog and the boxes are held by reference and must outlive the page. The
// tree is filled separately, by FillSocks5HostTree().
Socks5HostsPage::Socks5HostsPage(net::ConnectionTable& table, Tw_ed_socks5_host& hostDialog,
                                 ConnectionsDialogs& boxes, QWidget* parent)
    : QWidget(parent), m_table(table), m_hostDialog(hostDialog), m_boxes(boxes) {
  setObjectName(QStringLiteral("Socks5HostsPage"));
  TreeSocks5 = new QTreeWidget(this);
  TreeSocks5->setObjectName(QStringLiteral("TreeSocks5"));
  TreeSocks5->setHeaderHidden(true);
  TreeSocks5->setIndentation(27);
  // Leaves the double click to the edit dialog alone, with no in-place editing of the node text.
  TreeSocks5->setEditTriggers(QAbstractItemView::NoEditTriggers);
  QFont f = TreeSocks5->font();
  f.setPixelSize(13);
  TreeSocks5->setFont(f);
  // The tree has the keyboard focus when Insert or Delete is pressed, so its events are caught
  // here and handled in eventFilter().
  TreeSocks5->installEventFilter(this);
  Button1 = new QPushButton(QStringLiteral("Добавить"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button2 = new QPushButton(QStringLiteral("Удалить"), this);
  Button2->setObjectName(QStringLiteral("Button2"));
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->addWidget(TreeSocks5, 1);
  auto* bar = new QHBoxLayout;
  bar->addWidget(Button1);
  bar->addWidget(Button2);
  bar->addStretch(1);
  lay->addLayout(bar);
  connect(Button1, &QPushButton::clicked, this, &Socks5HostsPage::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &Socks5HostsPage::Button2Click);
  // The signal's arguments are dropped; TreeSocks5DblClick() asks the tree for its current item.
  connect(TreeSocks5, &QTreeWidget::itemDoubleClicked, this, [this] { TreeSocks5DblClick(); });
}

// Insert and Delete are consumed here, so the tree does not see them; other events pass on to the
// base class.
bool Socks5HostsPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == TreeSocks5 && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Insert) {
      Button1Click();
      return true;
    }
    if (key == Qt::Key_Delete) {
      Button2Click();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Rebuilds the whole tree: one root for each SOCKS5 connection whose server is known, and below it
// the hosts of that server. Items and selection from before do not survive.
void Socks5HostsPage::FillSocks5HostTree() {
  TreeSocks5->clear();
  // Covers both the connection records and the server lookups until the function returns.
  net::ConnectionLock lock;
  const auto hosts = net::Socks5Hosts();
  for (int i = 0; i < m_table.count; ++i) {
    const net::ConnectionRecord& r = m_table.records[std::size_t(i)];
    if (r.kind != net::kLinkSocks5) continue;
    const auto block = net::Socks5GetServer(r.linkName);
    if (!block) continue;
    auto* root = new QTreeWidgetItem(TreeSocks5);
    root->setText(0, QString::asprintf(" [ %d.%d.%d.%d : %d ]", block->proxy[0], block->proxy[1], block->proxy[2],
                                       block->proxy[3], int(block->port))
                         .prepend(fromCp(r.text)));
    root->setData(0, kLinkRole, QString::fromStdString(r.linkName));
    for (const auto& [index, h] : hosts) {
      if (h.proxy != block->proxy || h.port != block->port) continue;
      auto* child = new QTreeWidgetItem(root);
      child->setText(0, fromCp(h.name));
      // Editing and deleting find the host again by this table index.
      child->setData(0, kHostRole, index);
    }
  }
  TreeSocks5->expandAll();
}

// Gives the server node for itself or for a host below it, and null for null.
QTreeWidgetItem* Socks5HostsPage::rootOf(QTreeWidgetItem* item) const {
  while (item && item->parent()) item = item->parent();
  return item;
}

// Writes the table after each change. On a failure the user sees the reason, and the tree is not
// rolled back.
void Socks5HostsPage::saveHosts() {
  std::string err;
  if (!net::Socks5SaveHosts(&err))
    m_boxes.error(kDefaultTitle, QStringLiteral("Не удалось записать таблицу хостов SOCKS5: %1").arg(QString::fromStdString(err)));
}

// The selection only decides which server gets the host, so a server node or one of its hosts will
// do.
void Socks5HostsPage::Button1Click() {
  if (!app::CheckAccessLevel(app::kAccessAdmin)) return;
  QTreeWidgetItem* selected = TreeSocks5->currentItem();
  if (!selected) return;
  // The dialog is shared with editing, so the fields still hold the last host and must be emptied.
  m_hostDialog.host_name->clear();
  m_hostDialog.host_ip->clear();
  m_hostDialog.setWindowTitle(QStringLiteral("Создание хоста SOCKS5:"));
  if (m_boxes.exec(m_hostDialog) != QDialog::Accepted) return;
  QTreeWidgetItem* root = rootOf(selected);
  // The server is looked up after the dialog closes, so the host gets the proxy address and port
  // valid at that moment, or is not added if the server is gone.
  const auto block = net::Socks5GetServer(root->data(0, kLinkRole).toString().toStdString());
  if (!block) return;
  net::socks5_host_t h;
  h.name = common::utf8ToCp1251(m_hostDialog.host_name->text().toStdString());
  h.deviceIp = m_hostDialog.address;
  // Proxy and port are what ties the host to this server: FillSocks5HostTree() compares exactly
  // these two.
  h.proxy = block->proxy;
  h.port = block->port;
  const int index = net::Socks5AddHost(h);
  // -1 reports a duplicate and -2 a full table. In both cases no node is created and nothing is
  // written.
  if (index == -1) return m_boxes.error(kDefaultTitle, QStringLiteral("Хост с такими параметрами уже существует !"));
  if (index == -2) return m_boxes.error(kDefaultTitle, QStringLiteral("Не хватает места в таблице хостов !"));
  auto* child = new QTreeWidgetItem(root);
  child->setText(0, m_hostDialog.host_name->text());
  child->setData(0, kHostRole, index);
  root->setExpanded(true);
  saveHosts();
}

void Socks5HostsPage::TreeSocks5DblClick() {
  if (!app::CheckAccessLevel(app::kAccessAdmin)) return;
  QTreeWidgetItem* node = TreeSocks5->currentItem();
  // Server nodes have no parent and are not edited here.
  if (!node || !node->parent()) return;
  const int index = node->data(0, kHostRole).toInt();
  const auto old = net::Socks5GetHost(index);
  if (!old) return;
  // The name is taken from the node, the address from the table entry.
  m_hostDialog.host_name->setText(node->text(0));
  m_hostDialog.host_ip->setText(
      QString::asprintf("%d.%d.%d.%d", old->deviceIp[0], old->deviceIp[1], old->deviceIp[2], old->deviceIp[3]));
  m_hostDialog.setWindowTitle(QStringLiteral("Редактирование хоста SOCKS5:"));
  if (m_boxes.exec(m_hostDialog) != QDialog::Accepted) return;
  net::socks5_host_t h;
  h.deviceIp = m_hostDialog.address;
  // The server stays the same, so editing cannot move a host to another proxy.
  h.proxy = old->proxy;
  h.port = old->port;
  const int same = net::Socks5FindHost(h);
  // Finding the edited entry itself is no conflict: when entry 3 is edited, a match at 3 goes on
  // and a match at 5 is refused. The name is not yet set at the lookup, which goes by the
  // addresses and port.
  if (same >= 0 && same != index)
    return m_boxes.error(kDefaultTitle, QStringLiteral("Хост с такими параметрами уже существует !"));
  // Flags are not edited in the dialog and have to be copied, since the whole entry is replaced.
  h.flags = old->flags;
  // The table keeps names in Windows-1251, while the node shows the typed text as it is.
  h.name = common::utf8ToCp1251(m_hostDialog.host_name->text().toStdString());
  node->setText(0, m_hostDialog.host_name->text());
  net::Socks5ReplaceHost(index, h);
  saveHosts();
}

void Socks5HostsPage::Button2Click() {
  if (!app::CheckAccessLevel(app::kAccessAdmin)) return;
  QTreeWidgetItem* node = TreeSocks5->currentItem();
  if (!node || !node->parent()) return;  // a server node is not deleted here
  // The node supplies the index, so it is deleted only after the table entry is removed and the
  // table written.
  net::Socks5DeleteHost(node->data(0, kHostRole).toInt());
  saveHosts();
  delete node;
}

}  // namespace netui
