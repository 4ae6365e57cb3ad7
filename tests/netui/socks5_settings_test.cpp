// The SOCKS5 side of the settings window offscreen: the server dialog's checks, the host dialog, adding a
// SOCKS5 link (its encrypted block, the duplicate server), the SOCKS5 host page, deleting a server with its
// hosts, and the details rows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>
#include <filesystem>

#include "app/profile/device_table.h"
#include "app/users/access_level.h"
#include "common/cp1251.h"
#include "common/crypto.h"
#include "net/socks5.h"
#include "netui/Socks5HostsPage.h"
#include "netui/Tfrm_socks5_tune.h"
#include "netui/Tw_ed_socks5_host.h"
#include "netui/TwndConnections.h"
#include "netui/socks5_settings.h"
#include "platform/program_folder.h"

namespace {

namespace fs = std::filesystem;
using netui::Tfrm_socks5_tune;
using netui::Tw_ed_socks5_host;

// Raw texts in the order name, address, port, user, password, confirmation. The brace lists in the
// tests rely on this order, and numbers stay text so that bad input such as "x" can be typed.
struct TuneInput {
  QString name, ip, port, user, pwd1, pwd2;
};

// Sets all six edits, so nothing from an earlier case stays in the dialog and affects the next
// check.
void fill(Tfrm_socks5_tune& d, const TuneInput& in) {
  d.ed_con_name->setText(in.name);
  d.ed_ip->setText(in.ip);
  d.ed_port->setText(in.port);
  d.ed_user->setText(in.user);
  d.ed_pwd1->setText(in.pwd1);
  d.ed_pwd2->setText(in.pwd2);
}

// One dialog serves every case. Each case fills the edits, presses OK and looks at the last box
// shown and the focused edit, so the case with several messages is judged by the one that finally
// stopped it.
TEST(Socks5TuneDialog, ChecksInOrderWithTheirTextsAndFocus) {
  Tfrm_socks5_tune d;
  d.show();
  std::vector<QString> boxes;
  bool answer = false;
  d.error = [&](const QString& t) { boxes.push_back(t); };
  // The return value is the user's answer: true lets the checks go on, false stops at the
  // questioned field. It reads `answer` by reference, so each case can set its own.
  d.warning = [&](const QString& t) {
    boxes.push_back(t);
    return answer;
  };
  EXPECT_EQ(d.ed_port->text(), "1080");
  EXPECT_EQ(d.ed_pwd1->echoMode(), QLineEdit::Password);
  struct Case {
    TuneInput in;
    bool answer;
    const char* text;
    // A pointer to a data member names the edit expected to take the focus; it is resolved later
    // on the one dialog as d.*c.field.
    QLineEdit* Tfrm_socks5_tune::*field;
  } cases[] = {
      {{"", "10.0.0.1", "1080", "u", "p", "p"}, false, "Необходимо ввести название подключения !", &Tfrm_socks5_tune::ed_con_name},
      {{"n", "10.0.0.256", "1080", "u", "p", "p"}, false, "Неправильно задан IP адрес !", &Tfrm_socks5_tune::ed_ip},
      {{"n", "10.0.0", "1080", "u", "p", "p"}, false, "Неправильно задан IP адрес !", &Tfrm_socks5_tune::ed_ip},
      {{"n", "10.0.0.1", "x", "u", "p", "p"}, false, "Неправильно задан порт !", &Tfrm_socks5_tune::ed_port},
      {{"n", "10.0.0.1", "70000", "u", "p", "p"}, false, "Неправильно задан порт !", &Tfrm_socks5_tune::ed_port},
      {{"n", "10.0.0.1", "1080", "", "p", "p"}, false, "Не задано имя пользователя, продолжить ?", &Tfrm_socks5_tune::ed_user},
      {{"n", "10.0.0.1", "1080", "u", "", ""}, false, "Не задан пароль, продолжить ?", &Tfrm_socks5_tune::ed_pwd1},
      {{"n", "10.0.0.1", "1080", "u", "p", "q"}, false, "Пароль не совпадает с подтверждением !", &Tfrm_socks5_tune::ed_pwd1},
      {{"n", "10.0.0.1", "1080", "", "", "x"}, true, "Пароль не совпадает с подтверждением !", &Tfrm_socks5_tune::ed_pwd1},
  };
  for (const Case& c : cases) {
    boxes.clear();
    // With true, a question does not end the checks. The last case leaves user and password empty
    // but the confirmation "x", so after the questions the mismatch is still an error.
    answer = c.answer;
    fill(d, c.in);
    d.Button2Click();
    ASSERT_FALSE(boxes.empty()) << c.text;
    EXPECT_EQ(boxes.back(), QString::fromUtf8(c.text));
    // Zero is also the value a dialog starts with, so this shows that no earlier case accepted it.
    EXPECT_EQ(d.result(), 0) << "the dialog stays open";
    EXPECT_EQ(d.focusWidget(), d.*c.field) << c.text;
  }
  boxes.clear();
  answer = true;
  // Two empty passwords match each other, so only the two questions about user and password appear
  // and no mismatch error follows.
  fill(d, {"Сервер", "192.168.1.2", "1081", "", "", ""});
  d.Button2Click();
  EXPECT_EQ(boxes.size(), 2u) << "both warnings answered OK";
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_EQ(d.connectionName, "Сервер");
  EXPECT_EQ(d.server, (net::Ip4{192, 168, 1, 2}));
  EXPECT_EQ(d.port, 1081);
  // The reset brings the port back to its default 1080 instead of clearing it, and drops the
  // stored password along with the edits.
  d.Socks5TuneResetFields();
  EXPECT_TRUE(d.ed_con_name->text().isEmpty());
  EXPECT_EQ(d.ed_port->text(), "1080");
  EXPECT_TRUE(d.password.isEmpty());
}

TEST(Socks5HostDialog, NameAndAddressChecked) {
  Tw_ed_socks5_host d;
  d.show();
  std::vector<QString> boxes;
  d.error = [&](const QString& t) { boxes.push_back(t); };
  // The address is valid and the name is still empty, so the name check alone can refuse this
  // press.
  d.host_ip->setText("10.0.0.5");
  d.OkClick();
  EXPECT_EQ(boxes.back(), "Необходимо ввести наименование хоста !");
  EXPECT_EQ(d.focusWidget(), d.host_name);
  d.host_name->setText("gw");
  // 300 is above the largest address part, 255; the name is now filled, so the address check is
  // reached and takes the focus.
  d.host_ip->setText("10.0.300.5");
  d.OkClick();
  EXPECT_EQ(boxes.back(), "Неправильно задан IP адрес !");
  EXPECT_EQ(d.focusWidget(), d.host_ip);
  d.host_ip->setText("10.0.0.5");
  d.OkClick();
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_EQ(d.address, (net::Ip4{10, 0, 0, 5}));
  EXPECT_EQ(d.host_name->maxLength(), 80);
}

// Builds the settings window over its own tables and replaces its message boxes and modal runs
// with callbacks, so the tests run without a user. The window is given the tables above it, so
// they must outlive it.
struct Socks5Settings : ::testing::Test {
  fs::path dir;
  net::ConnectionTable table;
  net::ConfiguredRemoteHosts hosts;
  app::DeviceTables devices;
  std::unique_ptr<netui::TwndConnections> w;
  netui::Socks5SettingsDialogs d;
  std::vector<QString> infos, errors;
  // The default answer cancels any dialog. The window's hook calls this member at run time, so a
  // test can change the answer after the window is built.
  std::function<int(QDialog&)> exec = [](QDialog&) { return int(QDialog::Rejected); };

  void SetUp() override {
    // The process id keeps parallel test runs apart, and a folder left by an earlier run with the
    // same id is removed first.
    dir = fs::temp_directory_path() / ("linko_socks5_settings_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    platform::setProgramFolderForTests(dir.string());
    net::Socks5SetFolder(dir.string());
    // Hosts and servers are kept outside the fixture, so they are emptied before and after each
    // test; otherwise one test's servers would show up in the next.
    net::Socks5ClearHosts();
    net::Socks5ClearServers();
    app::SetCurrentUser("admin", app::kAccessAdmin);
    w = std::make_unique<netui::TwndConnections>(table, hosts, devices);
    d = netui::installSocks5Settings(*w, table);
    w->dialogs().information = [this](const QString&, const QString& t) { infos.push_back(t); };
    w->dialogs().error = [this](const QString&, const QString& t) { errors.push_back(t); };
    w->dialogs().confirm = [](const QString&, const QString&) { return true; };
    w->dialogs().exec = [this](QDialog& dlg) { return exec(dlg); };
    w->show();
  }
  void TearDown() override {
    // The window goes first, before the user and the SOCKS5 data it works with are reset.
    w.reset();
    app::SetCurrentUser("", 0);
    net::Socks5ClearHosts();
    net::Socks5ClearServers();
    net::Socks5SetFolder("");
    fs::remove_all(dir);
  }
  // Adds a SOCKS5 link as the link dialog does, answering the server dialog with `in`.
  void addServer(const TuneInput& in) {
    // The input is captured by value because the callback stays in `exec` after this helper
    // returns. Dialogs other than the server dialog are cancelled, and a failed check returns 0,
    // the same as a cancel.
    exec = [this, in](QDialog& dlg) {
      if (&dlg != d.server) return int(QDialog::Rejected);
      fill(*d.server, in);
      d.server->Button2Click();
      return d.server->result();
    };
    std::vector<net::ConnectionRecord> chosen;
    for (const auto& c : w->linkCandidatesNow())
      if (c.kind == net::kLinkSocks5) chosen.push_back(c);
    // A failed assertion leaves only this helper, not the calling test, so the tests check the
    // table count themselves.
    ASSERT_EQ(chosen.size(), 1u);
    w->addLinks(chosen);
  }
  // Answers the host dialog with a name and an address.
  void answerHost(const QString& name, const QString& ip) {
    // Opens nothing itself: it sets the answer for the next host dialog, and the answer stays in
    // force until another one replaces it.
    exec = [this, name, ip](QDialog& dlg) {
      if (&dlg != d.host) return int(QDialog::Rejected);
      d.host->host_name->setText(name);
      d.host->host_ip->setText(ip);
      d.host->OkClick();
      return d.host->result();
    };
  }
  netui::Socks5HostsPage* page() const { return w->pnlSOCKS5->findChild<netui::Socks5HostsPage*>(); }
  QTreeWidget* tree() const { return page()->TreeSocks5; }
};

TEST_F(Socks5Settings, AddingAServerEncryptsItsCredentialsAndRefusesADuplicate) {
  addServer({"Офис", "10.0.0.1", "1080", "oper", "secret", "secret"});
  ASSERT_EQ(table.count, 1);
  const net::ConnectionRecord& r = table.records[0];
  EXPECT_EQ(r.kind, net::kLinkSocks5);
  // The record keeps its text in CP1251, so it is converted before being compared with the UTF-8
  // literal.
  EXPECT_EQ(common::cp1251ToUtf8(r.text), "Офис");
  EXPECT_EQ(r.linkName, "SOCKS5 10.0.0.1 : 1080");
  // The address fills the first four bytes and the port the last two, low byte first: 1080 is
  // 0x0438, giving 0x38, 0x04.
  EXPECT_EQ(r.mac, (net::Mac{10, 0, 0, 1, 0x38, 0x04}));
  auto block = net::Socks5GetServer(r.linkName);
  ASSERT_TRUE(block);
  EXPECT_NE(std::string(reinterpret_cast<const char*>(block->user.data())), "oper");
  // Decryption works in place over the whole 256-byte field; the text is read from the same buffer
  // afterwards.
  common::Socks5DecryptBuffer(block->password.data(), 256);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block->password.data())), "secret");
  EXPECT_TRUE(fs::exists(dir / "socks5_srvs.sav"));
  EXPECT_TRUE(d.server->ed_con_name->text().isEmpty()) << "reset after an OK";

  // Name and credentials differ but address and port are the same, and that pair alone makes a
  // duplicate. The next call changes only the port and is accepted.
  addServer({"Копия", "10.0.0.1", "1080", "u", "p", "p"});
  EXPECT_EQ(table.count, 1);
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.back(), "Соединение с такими параметрами уже существует!");
  addServer({"Другой порт", "10.0.0.1", "1081", "u", "p", "p"});
  EXPECT_EQ(table.count, 2);

  const auto rows = netui::socks5DetailsRows(table.records[0]);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].second, "Офис");
  // The link is not running in this test, so the address row carries the inactive note.
  EXPECT_EQ(rows[1].second, "10.0.0.1 (соединение неактивно)");
  EXPECT_EQ(rows[2].second, " 1080");
}

TEST_F(Socks5Settings, HostPageAddsEditsDeletesAndDeletingAServerTakesItsHosts) {
  addServer({"A", "10.0.0.1", "1080", "u", "p", "p"});
  addServer({"B", "10.0.0.2", "1080", "u", "p", "p"});
  ASSERT_EQ(table.count, 2);
  w->tvOptionsMouseDown(w->node(4));
  EXPECT_EQ(w->currentPage(), w->pnlSOCKS5);
  ASSERT_EQ(tree()->topLevelItemCount(), 2);
  EXPECT_EQ(tree()->topLevelItem(0)->text(0), "A [ 10.0.0.1 : 1080 ]");

  QTreeWidgetItem* rootA = tree()->topLevelItem(0);
  tree()->setCurrentItem(rootA);
  answerHost("Шлюз 1", "10.5.0.1");
  page()->Button1Click();
  ASSERT_EQ(rootA->childCount(), 1);
  EXPECT_TRUE(fs::exists(dir / "socks5_hosts.sav"));
  tree()->setCurrentItem(rootA->child(0));  // a child's root takes the host
  answerHost("Шлюз 2", "10.5.0.2");
  // The Insert key must lead to the same add as the button. The selected item is a host, so the
  // new one goes beside it under server A.
  QKeyEvent insert(QEvent::KeyPress, Qt::Key_Insert, Qt::NoModifier);
  QApplication::sendEvent(tree(), &insert);
  ASSERT_EQ(rootA->childCount(), 2);
  // A new name does not help: within one server the address decides whether a host is a duplicate.
  answerHost("Копия", "10.5.0.1");
  page()->Button1Click();
  EXPECT_EQ(errors.back(), "Хост с такими параметрами уже существует !");
  EXPECT_EQ(rootA->childCount(), 2);
  tree()->setCurrentItem(tree()->topLevelItem(1));
  answerHost("Шлюз B", "10.5.0.1");  // the same device behind another server is another host
  page()->Button1Click();
  // Two hosts behind A and one behind B; the refused copy was not counted.
  EXPECT_EQ(net::Socks5HostCount(), 3);

  // Editing into a copy of another host of the same server is refused; without changes it is accepted.
  tree()->setCurrentItem(rootA->child(1));
  answerHost("Шлюз 2", "10.5.0.1");
  page()->TreeSocks5DblClick();
  EXPECT_EQ(errors.back(), "Хост с такими параметрами уже существует !");
  const std::size_t errorCount = errors.size();
  // The address stays its own, so the host being edited must not be counted as its own duplicate.
  // The error count is compared because `errors` still holds the earlier refusals.
  answerHost("Новое имя", "10.5.0.2");
  page()->TreeSocks5DblClick();
  EXPECT_EQ(errors.size(), errorCount);
  EXPECT_EQ(rootA->child(1)->text(0), "Новое имя");
  // The tree item carries the key of its host in Qt::UserRole + 1; reading the record through it
  // shows that the stored name changed, not only the label.
  EXPECT_EQ(common::cp1251ToUtf8(net::Socks5GetHost(rootA->child(1)->data(0, Qt::UserRole + 1).toInt())->name),
            "Новое имя");

  // Delete on a server node does nothing; on a host it removes it.
  tree()->setCurrentItem(rootA);
  QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
  QApplication::sendEvent(tree(), &del);
  EXPECT_EQ(net::Socks5HostCount(), 3);
  tree()->setCurrentItem(rootA->child(0));
  QApplication::sendEvent(tree(), &del);
  EXPECT_EQ(net::Socks5HostCount(), 2);
  EXPECT_EQ(rootA->childCount(), 1);

  // Deleting server A deletes its host only.
  w->sgConList->setCurrentCell(0, 0);
  w->LinkDelClick();
  ASSERT_EQ(table.count, 1);
  EXPECT_EQ(net::Socks5HostCount(), 1);
  EXPECT_FALSE(net::Socks5HasServer("SOCKS5 10.0.0.1 : 1080"));
  EXPECT_EQ(net::Socks5Hosts()[0].second.proxy, (net::Ip4{10, 0, 0, 2}));

  // Level 2 is needed to change hosts.
  app::SetCurrentUser("oper", app::kAccessOperator);
  // The refusal message is swallowed here and the presenter is cleared at the end, since it is set
  // outside the fixture and would otherwise stay for later tests.
  app::SetAccessRefusalPresenter([](const QString&) {});
  w->tvOptionsMouseDown(w->node(4));
  tree()->setCurrentItem(tree()->topLevelItem(0)->child(0));
  page()->Button2Click();
  EXPECT_EQ(net::Socks5HostCount(), 1);
  app::SetAccessRefusalPresenter({});
}

// The fixture starts with no servers, so choosing the SOCKS5 node gives a message and leaves the
// connections page in view.
TEST_F(Socks5Settings, PageNeedsAServerBlock) {
  w->tvOptionsMouseDown(w->node(4));
  ASSERT_FALSE(infos.empty());
  EXPECT_EQ(infos.back(), "Не найдено ни одного подключения SOCKS5.\nПожалуйста, добавьте подключение SOCKS5.");
  EXPECT_EQ(w->currentPage(), w->pnlCon);
}

}  // namespace
