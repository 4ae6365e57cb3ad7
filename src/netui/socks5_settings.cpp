// The settings window's SOCKS5 hooks.
#include "netui/socks5_settings.h"

#include <QLayout>
#include <QLineEdit>

#include "common/cp1251.h"
#include "net/net_system.h"
#include "net/socks5.h"
#include "netui/Socks5HostsPage.h"
#include "netui/TdlgAdapterInfo.h"
#include "netui/Tfrm_socks5_tune.h"
#include "netui/Tw_ed_socks5_host.h"
#include "netui/TwndConnections.h"
#include "platform/qt_text.h"

namespace netui {

namespace {
using platform::toCp;


// Plugs SOCKS5 into the settings window by filling its hooks for adding, removing, showing and
// checking connections. The connection table holds the records, while address, port and
// credentials sit in server blocks of the net layer, found by a record's link name. The hooks for
// removal, details and the block check wrap whatever handler was there before and pass it the
// other kinds, so they must be installed after the handlers they should keep. Saving works on a
// copy of the table's used part; a failed save is shown to the operator but undoes nothing in
// memory.
std::vector<net::ConnectionRecord> recordsOf(const net::ConnectionTable& t) {
  return std::vector<net::ConnectionRecord>(t.records.begin(), t.records.begin() + t.count);
}

void saveServers(TwndConnections& w, std::vector<net::ConnectionRecord> records) {
  std::string err;
  if (!net::Socks5SaveServers(records, &err))
    w.dialogs().error(w.windowTitle(),
                      QStringLiteral("Не удалось записать таблицу серверов SOCKS5: %1").arg(QString::fromStdString(err)));
}

}  // namespace

// Address and port come from the server block, while the name and the active state come from the
// record.
std::vector<std::pair<QString, QString>> socks5DetailsRows(const net::ConnectionRecord& rec) {
  const auto block = net::Socks5GetServer(rec.linkName);
  if (!block) return {};
  const QString ip = QString::asprintf("%d.%d.%d.%d", block->proxy[0], block->proxy[1], block->proxy[2], block->proxy[3]);
  return {
      {QStringLiteral("Имя соединения SOCKS5: "), QString::fromStdString(common::cp1251ToUtf8(rec.text))},
      {QStringLiteral("IP адрес сервера: "),
       ip + (rec.state == net::kStateOpen ? QStringLiteral(" (соединение активно)") : QStringLiteral(" (соединение неактивно)"))},
      {QStringLiteral("Порт:"), QString::asprintf(" %d", int(block->port))},
  };
}

Socks5SettingsDialogs installSocks5Settings(TwndConnections& w, net::ConnectionTable& table) {
  Socks5SettingsDialogs d;
  d.server = new Tfrm_socks5_tune(&w);
  d.host = new Tw_ed_socks5_host(&w);
  auto* page = new Socks5HostsPage(table, *d.host, w.dialogs(), w.pnlSOCKS5);
  if (QLayout* l = w.pnlSOCKS5->layout()) {
    l->addWidget(page);
  }
  ConnectionsHooks& h = w.hooks();
  Tfrm_socks5_tune* dlg = d.server;

  h.addSocks5 = [&w, &table, dlg](net::ConnectionRecord& candidate) {
    dlg->Socks5TuneResetFields();
    const bool ok = w.dialogs().exec(*dlg) == QDialog::Accepted;
    // Clears the dialog again on each return below, cancel and duplicate included. The fields are
    // therefore read straight from the dialog up to the end of the hook.
    struct Reset {
      Tfrm_socks5_tune* d;
      ~Reset() { d->Socks5TuneResetFields(); }
    } reset{dlg};
    if (!ok) return false;
    {
      net::ConnectionLock lock;
      for (int i = 0; i < table.count; ++i) {
        const net::ConnectionRecord& r = table.records[std::size_t(i)];
        if (r.kind != net::kLinkSocks5) continue;
        const auto b = net::Socks5GetServer(r.linkName);
        // Address and port alone make a duplicate; another connection name or user does not make
        // it a different server.
        if (b && b->proxy == dlg->server && b->port == dlg->port) {
          w.dialogs().error(dlg->windowTitle(), QStringLiteral("Соединение с такими параметрами уже существует!"));
          return false;
        }
      }
    }
    candidate.text = toCp(dlg->connectionName);
    candidate.linkName = net::Socks5LinkName(dlg->server, dlg->port);
    net::Socks5SetRecordServer(candidate, dlg->server, dlg->port);
    std::string user = toCp(dlg->user), password = toCp(dlg->password);
    net::Socks5SetServer(candidate.linkName, net::MakeSocks5Server(user, password, dlg->server, dlg->port));
    std::fill(user.begin(), user.end(), '\0');
    std::fill(password.begin(), password.end(), '\0');
    // The candidate is not in the table yet, so it is added to the copy; otherwise the written
    // file would lack the new server.
    auto records = recordsOf(table);
    records.push_back(candidate);  // the window appends it when this returns
    saveServers(w, std::move(records));
    return true;
  };

  h.fillSocks5Page = [page](QWidget*) { page->FillSocks5HostTree(); };

  // The earlier handler is copied out before the hook is overwritten and may be empty, hence the
  // test before it is called.
  auto removed = h.connectionRemoved;
  h.connectionRemoved = [&w, &table, removed](const net::ConnectionRecord& r) {
    if (r.kind != net::kLinkSocks5) {
      if (removed) removed(r);
      return;
    }
    net::Ip4 proxy;
    std::uint16_t port;
    // The record's own address is the fallback and the block's wins when there is one. Both are
    // settled before the block is removed below, because the server's hosts are matched by this
    // address and port.
    Socks5RecordServer(r, proxy, port);
    if (const auto b = net::Socks5GetServer(r.linkName)) {
      proxy = b->proxy;
      port = b->port;
    }
    for (const auto& [index, host] : net::Socks5Hosts())
      if (host.proxy == proxy && host.port == port) net::Socks5DeleteHost(index);
    net::Socks5RemoveServer(r.linkName);
    saveServers(w, recordsOf(table));
    std::string err;
    if (!net::Socks5SaveHosts(&err))
      w.dialogs().error(w.windowTitle(), QStringLiteral("Не удалось записать таблицу хостов SOCKS5: %1")
                                             .arg(QString::fromStdString(err)));
  };

  auto details = h.showKindDetails;
  h.showKindDetails = [&w, details](net::ConnectionRecord& r) {
    if (r.kind != net::kLinkSocks5) {
      if (details) details(r);
      return;
    }
    const auto rows = socks5DetailsRows(r);
    // Without a server block there are no rows, and the dialog stays closed instead of showing the
    // previous ones.
    if (rows.empty()) return;
    w.adapterInfoDialog()->setRows(rows);
    w.dialogs().exec(*w.adapterInfoDialog());
  };

  auto hasBlock = h.hasKindBlock;
  h.hasKindBlock = [hasBlock](const net::ConnectionRecord& r) {
    if (r.kind == net::kLinkSocks5) return net::Socks5HasServer(r.linkName);
    // With no earlier handler, a connection of another kind counts as having no block.
    return hasBlock ? hasBlock(r) : false;
  };
  return d;
}

}  // namespace netui
