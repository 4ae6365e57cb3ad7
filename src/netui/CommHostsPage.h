// The settings window's "Коммутируемое соединение" page: the COM connection (the COM link with its block) and
// below it every COM host with its label, address and dial string; add, edit and delete at level 2, Insert and
// Delete keys as the buttons. Every change is written to comm_hosts.sav at once.
#pragma once

#include <QWidget>

#include "net/ConnectionRecord.h"

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace net {
struct CommHost;
}

namespace netui {

struct ConnectionsDialogs;
class TfrmCommEditHost;

// "%s [%d.%d.%d.%d --- Номер: %s]" of a host.
QString commHostNodeText(const net::CommHost& h);

class CommHostsPage : public QWidget {
  Q_OBJECT
 public:
  CommHostsPage(net::ConnectionTable& table, TfrmCommEditHost& hostDialog, ConnectionsDialogs& boxes,
                QWidget* parent = nullptr);

  void FillCommHostTree();
  void btnAddCommHostClick();  // also Insert
  void treeCommDblClick();     // edit
  void btnDelCommHostClick();  // also Delete

  QTreeWidget* treeComm = nullptr;
  QPushButton *btnAddCommHost = nullptr, *btnDelCommHost = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void saveHosts();

  net::ConnectionTable& m_table;
  TfrmCommEditHost& m_hostDialog;
  ConnectionsDialogs& m_boxes;
};

}  // namespace netui
