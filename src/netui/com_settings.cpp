// The settings window's COM hooks.
#include "netui/com_settings.h"

#include <QLayout>
#include <QLineEdit>

#include "app/users/access_level.h"
#include "common/cp1251.h"
#include "net/comm_link.h"
#include "net/net_system.h"
#include "netui/CommHostsPage.h"
#include "netui/Tfrm_comm_tune.h"
#include "netui/TfrmCommEditHost.h"
#include "netui/TwndConnections.h"
#include "platform/qt_text.h"

namespace netui {

namespace {
using platform::fromCp;
using platform::toCp;


// Plugs the handling of COM links into the settings window's hooks. A link consists of a
// connection record and a COM block found by the record's link name, and the hooks change both in
// memory before saving. A failed save is reported in a box, and the change in memory stays. The
// removal, details and block hooks act on COM records themselves and pass other kinds to the
// handler that was set before, so handlers for other kinds must be installed first to be kept.
void comWipe(std::string& s) {
  std::fill(s.begin(), s.end(), '\0');
  s.clear();
}

void saveConnections(TwndConnections& w, const net::ConnectionTable& t, const net::ConnectionRecord* appended) {
  // Only the first count records are in use; the rest of the array is not saved.
  std::vector<net::ConnectionRecord> records(t.records.begin(), t.records.begin() + t.count);
  if (appended) records.push_back(*appended);  // the window appends it when the hook returns
  std::string err;
  if (!net::CommSaveConnections(records, &err))
    w.dialogs().error(w.windowTitle(), QStringLiteral("Не удалось записать таблицу коммутируемых подключений: %1")
                                           .arg(QString::fromStdString(err)));
}

// The block from the dialog's fields; the connection name as the record's text takes it (at most 255 bytes),
// so that the load, which matches the two, finds the block again.
net::CommBlock blockFrom(Tfrm_comm_tune& dlg, std::string& nameCp) {
  nameCp = toCp(dlg.connectionName).substr(0, net::kCommNameMax);
  net::CommBlock b;
  b.name = nameCp;
  // Cut after the conversion, so the limit counts Windows-1251 bytes.
  b.initString = toCp(dlg.initString).substr(0, net::kCommInitMax);
  b.pollMinutes = dlg.pollMinutes;
  b.holdMinutes = dlg.holdMinutes;
  // The block gets only the encrypted form; this clear copy is overwritten as soon as it has
  // served.
  std::string password = toCp(dlg.password);
  b.password = net::CommEncryptPassword(password);
  comWipe(password);
  return b;
}

}  // namespace

ComSettingsDialogs installComSettings(TwndConnections& w, net::ConnectionTable& table) {
  ComSettingsDialogs d;
  d.link = new Tfrm_comm_tune(&w);
  d.host = new TfrmCommEditHost(&w);
  // The page takes a reference to the host editor, so the editor has to be made before it.
  d.page = new CommHostsPage(table, *d.host, w.dialogs(), w.pnlCOMM);
  if (QLayout* l = w.pnlCOMM->layout()) l->addWidget(d.page);
  ConnectionsHooks& h = w.hooks();
  Tfrm_comm_tune* dlg = d.link;

  // Returning false means the user cancelled, and the candidate is then untouched. The hooks hold
  // the window and the table by reference, so both must outlive them.
  h.addCom = [&w, &table, dlg](net::ConnectionRecord& candidate) {
    dlg->CommTuneResetFields();
    const bool ok = w.dialogs().exec(*dlg) == QDialog::Accepted;
    // Empties the dialog on every way out, including cancel, so the typed password does not stay
    // in its fields. It works at scope end because blockFrom still has to read them.
    struct Reset {
      Tfrm_comm_tune* d;
      ~Reset() { d->CommTuneResetFields(); }
    } reset{dlg};
    if (!ok) return false;
    std::string name;
    const net::CommBlock block = blockFrom(*dlg, name);
    candidate.text = name;
    candidate.linkName = net::CommLinkName();
    net::CommSetPortSettings(dlg->ComPort);
    net::CommSetBlock(candidate.linkName, block);
    saveConnections(w, table, &candidate);
    return true;
  };

  h.fillComPage = [page = d.page](QWidget*) { page->FillCommHostTree(); };

  // The earlier handler is copied out before the hook is replaced; calling through the hook itself
  // would recurse without end.
  auto removed = h.connectionRemoved;
  h.connectionRemoved = [&w, &table, removed](const net::ConnectionRecord& r) {
    if (r.kind != net::kLinkCom) {
      if (removed) removed(r);
      return;
    }
    for (const auto& [index, host] : net::CommUsedHosts()) net::CommDeleteHost(index);
    net::CommRemoveBlock(r.linkName);
    saveConnections(w, table, nullptr);
    std::string err;
    // The two tables are saved independently: a failure of the first is reported and the hosts are
    // still written.
    if (!net::CommSaveHosts(&err))
      w.dialogs().error(w.windowTitle(), QStringLiteral("Не удалось записать таблицу коммутируемых хостов: %1")
                                             .arg(QString::fromStdString(err)));
  };

  auto details = h.showKindDetails;
  h.showKindDetails = [&w, &table, dlg, details](net::ConnectionRecord& r) {
    if (r.kind != net::kLinkCom) {
      if (details) details(r);
      return;
    }
    const auto block = net::CommGetBlock(r.linkName);
    // Without a block there is nothing to edit, so the dialog is not opened.
    if (!block) return;
    // The editor shows the group password: administrators only, as for adding the link.
    if (!app::CheckAccessLevel(app::kAccessAdmin)) return;
    std::string clear = net::CommDecryptPassword(block->password);
    QString password = fromCp(clear);
    comWipe(clear);
    dlg->fillFrom(fromCp(block->name), net::CommPortSettings(), fromCp(block->initString), int(block->pollMinutes),
                  int(block->holdMinutes), password);
    // Overwritten before the modal wait. If the dialog shares the string's data, fill() detaches
    // first and the dialog keeps its text.
    password.fill(QChar(0));
    const bool ok = w.dialogs().exec(*dlg) == QDialog::Accepted;
    struct Reset {
      Tfrm_comm_tune* d;
      ~Reset() { d->CommTuneResetFields(); }
    } reset{dlg};
    if (!ok) return;
    std::string name;
    const net::CommBlock edited = blockFrom(*dlg, name);
    {
      // The record and its block change under one lock, so another holder of the lock never sees
      // the new name with the old block. The lock ends before the save, which may open an error
      // box and wait for the user.
      net::ConnectionLock lock;
      r.text = name;
      r.linkName = net::CommLinkName();
      net::CommSetPortSettings(dlg->ComPort);
      net::CommSetBlock(r.linkName, edited);
    }
    saveConnections(w, table, nullptr);
    w.statTimerTimer();
  };

  auto hasBlock = h.hasKindBlock;
  h.hasKindBlock = [hasBlock](const net::ConnectionRecord& r) {
    if (r.kind == net::kLinkCom) return net::CommHasBlock(r.linkName);
    // Without an earlier handler, a record of another kind counts as having no block.
    return hasBlock ? hasBlock(r) : false;
  };
  return d;
}

}  // namespace netui
