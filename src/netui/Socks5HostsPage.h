// The settings window's "SOCKS 5" page: a tree of the SOCKS5 servers (the SOCKS5 connections with their server
// blocks) and below each the hosts reached through it; add, edit and delete at level 2, Insert and Delete keys
// as the buttons. Every change is written to socks5_hosts.sav at once.
#pragma once

#include <QWidget>

#include "net/ConnectionRecord.h"

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace netui {

struct ConnectionsDialogs;
class Tw_ed_socks5_host;

class Socks5HostsPage : public QWidget {
  Q_OBJECT
 public:
  Socks5HostsPage(net::ConnectionTable& table, Tw_ed_socks5_host& hostDialog, ConnectionsDialogs& boxes,
                  QWidget* parent = nullptr);

  void FillSocks5HostTree();
  void Button1Click();        // add (also Insert)
  void TreeSocks5DblClick();  // edit
  void Button2Click();        // delete (also Delete)

  QTreeWidget* TreeSocks5 = nullptr;
  QPushButton *Button1 = nullptr, *Button2 = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QTreeWidgetItem* rootOf(QTreeWidgetItem* item) const;
  void saveHosts();

  net::ConnectionTable& m_table;
  Tw_ed_socks5_host& m_hostDialog;
  ConnectionsDialogs& m_boxes;
};

}  // namespace netui
