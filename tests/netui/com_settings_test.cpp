// The COM side of the settings window offscreen: the COM candidate and its block, editing the link from the
// connection list (level 2, the name kept equal in record and block), the COM host page and deleting the link
// with every COM host.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTreeWidget>
#include <filesystem>

#include "app/profile/device_table.h"
#include "app/users/access_level.h"
#include "common/cp1251.h"
#include "net/comm_link.h"
#include "netui/CommHostsPage.h"
#include "netui/TfrmCommEditHost.h"
#include "netui/Tfrm_comm_tune.h"
#include "netui/TwndConnections.h"
#include "netui/com_settings.h"
#include "platform/program_folder.h"

namespace {

namespace fs = std::filesystem;

// Each test gets a fresh window on its own connection table, with message boxes recorded and
// dialogs answered by code. The connection records live in the fixture, while blocks, hosts and
// port settings sit behind the net::Comm functions for the whole process, so both sides have to be
// reset between tests.
struct ComSettings : ::testing::Test {
  fs::path dir;
  net::ConnectionTable table;
  net::ConfiguredRemoteHosts hosts;
  app::DeviceTables devices;
  std::unique_ptr<netui::TwndConnections> w;
  netui::ComSettingsDialogs d;
  std::vector<QString> infos, errors;
  // The window's exec hook calls through this member, so a test can swap the answer at any time
  // after SetUp. The default cancels any dialog a test did not plan for.
  std::function<int(QDialog&)> exec = [](QDialog&) { return int(QDialog::Rejected); };

  void SetUp() override {
    // The process id keeps test processes running side by side apart, and remove_all clears what
    // an aborted run with the same id left behind.
    dir = fs::temp_directory_path() / ("linko_com_settings_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    platform::setProgramFolderForTests(dir.string());
    net::CommSetProfileFolder(dir.string());
    net::CommClearHosts();
    app::SetCurrentUser("admin", app::kAccessAdmin);
    w = std::make_unique<netui::TwndConnections>(table, hosts, devices);
    d = netui::installComSettings(*w, table);
    w->dialogs().information = [this](const QString&, const QString& t) { infos.push_back(t); };
    w->dialogs().error = [this](const QString&, const QString& t) { errors.push_back(t); };
    // Every question is answered yes, so LinkDelClick goes through without a box.
    w->dialogs().confirm = [](const QString&, const QString&) { return true; };
    w->dialogs().exec = [this](QDialog& dlg) { return exec(dlg); };
    // Stands in for the port dialog and sets the port name alone. The other serial settings keep
    // the values they came with, which is why a later test sees "9600; 8-Нет-1" after the name.
    d.link->setupPort = [](platform::SerialSettings& s) {
      s.port = "Simulate/modem0";
      return true;
    };
    w->show();
  }
  void TearDown() override {
    // The window goes first, while the tables and the COM state it works on still exist.
    w.reset();
    app::SetCurrentUser("", 0);
    net::CommClearHosts();
    net::CommRemoveBlock(net::CommLinkName());
    net::CommSetPortSettings({});
    net::CommSetProfileFolder("");
    fs::remove_all(dir);
  }
  // Answers the link editor: a name and a password (the port set up when it is not).
  void answerLink(const QString& name, const QString& password) {
    // The name and password are captured by value because this runs later, when the window opens
    // the editor, long after answerLink has returned.
    exec = [this, name, password](QDialog& dlg) {
      if (&dlg != d.link) return int(QDialog::Rejected);
      d.link->show();  // the editor's show handler puts a held password into its edits
      // The edits are filled after the show; the other way round, the held password would
      // overwrite the one typed here.
      d.link->edtConnName->setText(name);
      d.link->edtPwd1->setText(password);
      d.link->edtPwd2->setText(password);
      // An empty label means no port is set up yet. On a later edit the label is filled, and the
      // port is left alone.
      if (d.link->lblModemSettings->text().isEmpty()) d.link->btnModemTuneClick();
      d.link->btnOKClick();
      d.link->hide();
      return d.link->result();
    };
  }
  // Takes the COM link from the offered candidates, as a user would. It needs exactly one COM
  // candidate, so it works only while the table holds no COM link.
  void addLink(const QString& name, const QString& password) {
    answerLink(name, password);
    std::vector<net::ConnectionRecord> chosen;
    for (const auto& c : w->linkCandidatesNow())
      if (c.kind == net::kLinkCom) chosen.push_back(c);
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(common::cp1251ToUtf8(chosen[0].text), "Коммутируемое соединение");
    w->addLinks(chosen);
  }
  // Sets all three edits each time, because the same host editor serves every add and edit and
  // could still hold earlier text.
  void answerHost(const QString& label, const QString& dial, const QString& ip) {
    exec = [this, label, dial, ip](QDialog& dlg) {
      if (&dlg != d.host) return int(QDialog::Rejected);
      d.host->edtLabel->setText(label);
      d.host->edtDialString->setText(dial);
      d.host->edtIPAddr->setText(ip);
      d.host->btnOKClick();
      return d.host->result();
    };
  }
  QTreeWidget* tree() const { return d.page->treeComm; }
};

TEST_F(ComSettings, AddingTheLinkStoresItsBlockAndTheCandidateGoes) {
  addLink("Модемная линия", "1234");
  // A failed ASSERT inside addLink leaves only addLink, so the test checks for itself that a
  // record exists before reading it.
  ASSERT_EQ(table.count, 1);
  const net::ConnectionRecord& r = table.records[0];
  EXPECT_EQ(r.kind, net::kLinkCom);
  EXPECT_EQ(common::cp1251ToUtf8(r.text), "Модемная линия");
  // The typed name goes into text, while linkName keeps its fixed value and remains the key under
  // which the block is looked up.
  EXPECT_EQ(common::cp1251ToUtf8(r.linkName), "Коммутируемое соединение: ");
  const auto block = net::CommGetBlock(r.linkName);
  ASSERT_TRUE(block);
  EXPECT_EQ(block->name, r.text);
  // answerLink does not touch the poll and hold times, so 5 and 10 are the editor's defaults.
  EXPECT_EQ(block->pollMinutes, 5u);
  EXPECT_EQ(block->holdMinutes, 10u);
  EXPECT_NE(std::string(reinterpret_cast<const char*>(block->password.data()), 4), "1234") << "kept encrypted";
  EXPECT_EQ(net::CommDecryptPassword(block->password), "1234");
  EXPECT_EQ(net::CommPortSettings().port, "Simulate/modem0");
  ASSERT_TRUE(fs::exists(dir / "comm_con.sav"));
  // The mask keeps all nine permission bits, so the file must be exactly 0600; one extra group or
  // other bit fails the test.
  EXPECT_EQ(fs::status(dir / "comm_con.sav").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(fs::exists(dir / "comm_com_ports.ini"));
  EXPECT_TRUE(d.link->edtConnName->text().isEmpty()) << "reset after an OK";
  for (const auto& c : w->linkCandidatesNow()) EXPECT_NE(c.kind, net::kLinkCom) << "one COM link at most";

  // The stored block is found again by the record's text.
  net::CommRemoveBlock(r.linkName);
  ASSERT_TRUE(net::CommLoadConnections(std::span<const net::ConnectionRecord>(table.records.data(), 1)));
  EXPECT_EQ(net::CommGetBlock(r.linkName), block);
}

TEST_F(ComSettings, EditingNeedsLevel2AndKeepsALongNameInRecordAndBlock) {
  addLink("Линия", "1234");
  ASSERT_EQ(table.count, 1);
  w->statTimerTimer();
  // The double-click handler takes no position, so the row has to be made current first.
  w->sgConList->setCurrentCell(0, 1);

  app::SetCurrentUser("oper", app::kAccessOperator);
  QString refused;
  // The presenter holds a reference to a local. Only EXPECTs stand between here and its reset, so
  // no early return can leave it pointing at a dead string.
  app::SetAccessRefusalPresenter([&](const QString& t) { refused = t; });
  bool shown = false;
  exec = [&](QDialog&) {
    shown = true;
    return int(QDialog::Rejected);
  };
  w->sgConListDblClick();
  EXPECT_FALSE(shown) << "the editor (with the group password) needs level 2";
  EXPECT_FALSE(refused.isEmpty());
  app::SetAccessRefusalPresenter({});
  app::SetCurrentUser("admin", app::kAccessAdmin);

  // The editor comes filled from the block; a 150-character name stays whole in both places.
  QString seenName, seenPassword, seenPort;
  // These letters take 150 bytes in CP1251 but 300 in UTF-8, so a length limit applied to the
  // wrong form would show up.
  const QString longName = QString(150, QChar(0x0416));  // Cyrillic: one byte each in the files
  exec = [&](QDialog& dlg) {
    if (&dlg != d.link) return int(QDialog::Rejected);
    d.link->show();
    seenName = d.link->edtConnName->text();
    seenPassword = d.link->edtPwd1->text();
    seenPort = d.link->lblModemSettings->text();
    d.link->edtConnName->setText(longName);
    d.link->edtPwd1->setText("5678");
    d.link->edtPwd2->setText("5678");
    // One click raises the poll time from the default 5 to the 6 expected below.
    d.link->btnPollPlusClick();
    d.link->btnOKClick();
    d.link->hide();
    return d.link->result();
  };
  w->sgConListDblClick();
  EXPECT_EQ(seenName, "Линия");
  EXPECT_EQ(seenPassword, "1234");
  EXPECT_EQ(seenPort, "Simulate/modem0 (9600; 8-Нет-1)");
  const net::ConnectionRecord& r = table.records[0];
  EXPECT_EQ(QString::fromStdString(common::cp1251ToUtf8(r.text)), longName);
  const auto block = net::CommGetBlock(r.linkName);
  ASSERT_TRUE(block);
  EXPECT_EQ(block->name, r.text);
  EXPECT_EQ(block->pollMinutes, 6u);
  EXPECT_EQ(net::CommDecryptPassword(block->password), "5678");
  // The grid shows the new name without the test calling the timer handler again.
  EXPECT_EQ(w->sgConList->item(0, 1)->text(), longName);
  net::CommRemoveBlock(r.linkName);
  ASSERT_TRUE(net::CommLoadConnections(std::span<const net::ConnectionRecord>(table.records.data(), 1)));
  EXPECT_TRUE(net::CommHasBlock(r.linkName)) << "the next load finds the block by the record's text";
}

TEST_F(ComSettings, HostPageAddsEditsDeletesAndDeletingTheLinkTakesEveryHost) {
  // With no COM link the node is refused: a message appears and the connection page stays current.
  w->tvOptionsMouseDown(w->node(5));
  ASSERT_FALSE(infos.empty());
  EXPECT_EQ(infos.back(), "Не найдено ни одного коммутируемого подключения.\nПожалуйста, добавьте коммутируемое подключение.");
  EXPECT_EQ(w->currentPage(), w->pnlCon);

  addLink("Линия", "1234");
  w->tvOptionsMouseDown(w->node(5));
  EXPECT_EQ(w->currentPage(), w->pnlCOMM);
  ASSERT_EQ(tree()->topLevelItemCount(), 1);
  QTreeWidgetItem* root = tree()->topLevelItem(0);
  EXPECT_EQ(root->text(0), "Линия [ Simulate/modem0 ]");

  tree()->setCurrentItem(root);
  // The answer must be in place before the click, since the handler runs the editor before it
  // returns.
  answerHost("ЦТ-73", "ATDP5551", "10.20.250.1");
  d.page->btnAddCommHostClick();
  EXPECT_EQ(d.host->windowTitle(), "Создание хоста COMM:");
  ASSERT_EQ(root->childCount(), 1);
  EXPECT_EQ(root->child(0)->text(0), "ЦТ-73 [10.20.250.1 --- Номер: ATDP5551]");
  EXPECT_TRUE(fs::exists(dir / "comm_hosts.sav"));
  // With a host node current, the new host still goes under the connection node, as the child
  // count shows.
  tree()->setCurrentItem(root->child(0));
  answerHost("Второй", "ATDP5552", "10.20.251.1");
  QKeyEvent insert(QEvent::KeyPress, Qt::Key_Insert, Qt::NoModifier);
  QApplication::sendEvent(tree(), &insert);
  ASSERT_EQ(root->childCount(), 2);
  // Only the label differs from the first host, and the add is still refused, so the label does
  // not make a host distinct.
  answerHost("Копия", "ATDP5551", "10.20.250.1");
  d.page->btnAddCommHostClick();
  EXPECT_EQ(infos.back(), "Хост с такими параметрами уже существует !");
  EXPECT_EQ(net::CommHostCount(), 2);

  // Editing into a copy of the other host is refused; an edit of itself is not a copy.
  tree()->setCurrentItem(root->child(1));
  answerHost("Второй", "ATDP5551", "10.20.250.1");
  d.page->treeCommDblClick();
  EXPECT_EQ(d.host->windowTitle(), "Редактирование хоста СОММ:");
  EXPECT_EQ(infos.back(), "Хост с такими параметрами уже существует");
  // infos.back() would still show the earlier refusal, so the count is what proves that no new box
  // appeared.
  const std::size_t boxCount = infos.size();
  answerHost("Второй ЦТ", "ATDP5552", "10.20.251.1");
  d.page->treeCommDblClick();
  EXPECT_EQ(infos.size(), boxCount);
  EXPECT_EQ(root->child(1)->text(0), "Второй ЦТ [10.20.251.1 --- Номер: ATDP5552]");
  // The item carries the host's index in the COM host table, which lets the test check the stored
  // record and not just the displayed text.
  const int index = root->child(1)->data(0, Qt::UserRole + 1).toInt();
  EXPECT_EQ(common::cp1251ToUtf8(net::CommGetHost(index)->label), "Второй ЦТ");
  EXPECT_TRUE(net::CommGetHost(index)->used());

  // Delete on the connection node does nothing; on a host it removes it.
  tree()->setCurrentItem(root);
  QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
  QApplication::sendEvent(tree(), &del);
  EXPECT_EQ(net::CommHostCount(), 2);
  tree()->setCurrentItem(root->child(0));
  QApplication::sendEvent(tree(), &del);
  EXPECT_EQ(net::CommHostCount(), 1);
  EXPECT_EQ(root->childCount(), 1);

  // Deleting the COM link deletes every COM host and its block.
  w->sgConList->setCurrentCell(0, 0);
  w->LinkDelClick();
  EXPECT_EQ(table.count, 0);
  EXPECT_EQ(net::CommHostCount(), 0);
  // The record is already deleted, so the key comes from CommLinkName.
  EXPECT_FALSE(net::CommHasBlock(net::CommLinkName()));
  // Memory is cleared before the load, so a host still left in the file would raise the count
  // again.
  net::CommClearHosts();
  ASSERT_TRUE(net::CommLoadHosts());
  EXPECT_EQ(net::CommHostCount(), 0) << "the emptied table is written";
}

}  // namespace
