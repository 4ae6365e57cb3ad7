// Offscreen: the users step of start-up, the login, and the users page.
#include "app/users/users_ui.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include "app/users/access_level.h"
#include "app/users/TwndLogin.h"
#include "app/users/TwndUsers.h"
#include "app/users/UsersPage.h"
#include "app/users/users_db.h"
#include "app/users/users_ui_common.h"
#include "common/file_util.h"

using namespace app;

namespace {

// Runs `act` on the next modal dialog of type T once it is shown (polled from the event loop).
template <typename T>
void whenModal(std::function<void(T*)> act) {
  // Call this before the code that opens the dialog: that code blocks in the dialog's own event
  // loop, and the timer ticks are delivered there. The timer has no parent; the callback frees it
  // once a modal widget of type T is active. Modal widgets of another type are passed over and
  // polling goes on.
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget())) {
      // Stopped before `act` runs, because `act` may enter another event loop, where a further
      // tick would run it a second time. The timer is emitting its own signal here, so it is
      // released with deleteLater and not deleted at once.
      timer->stop();
      timer->deleteLater();
      act(w);
    }
  });
  timer->start(5);
}

// Both password fields get the same text, since the dialog refuses a pair that differs. The name
// is left alone: in the first-start dialog it is preset and disabled.
void fillAdmin(TwndUsers* d, const QString& pw) {
  d->ePasswd->setText(pw);
  d->eConfPasswd->setText(pw);
  d->btnAddUser->click();
}

class UsersUiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    prog = dir.path().toStdString();
    ini = prog + "/linkoscope.ini";
    dmi = prog + "/dmi";
    // The two BIOS files must exist before start-up runs, as the machine IV is built from this
    // directory. A test that rewrites bios_version thereby acts as another computer.
    common::makeDirs(dmi);
    common::writeFileAtomic(dmi + "/bios_version", std::string("V1.0\n"));
    common::writeFileAtomic(dmi + "/bios_date", std::string("01/01/2020\n"));
    UsersMessageSink sink;
    // Messages are recorded as "caption|text" and no box is shown, so nothing waits for a user and
    // the tests can compare the exact wording.
    sink.message = [this](QMessageBox::Icon, const QString& caption, const QString& text) {
      messages.push_back(caption + "|" + text);
    };
    // Each question is answered yes, so a deletion or a change of user goes on without a dialog to
    // handle.
    sink.question = [](const QString&, const QString&) { return true; };
    SetUsersMessageSink(sink);
    // The current user is global to the process, so it is cleared here and again in TearDown to
    // keep one test's login out of the next.
    SetCurrentUser("", 0);
  }
  // The sink's message handler holds `this`, so it has to be removed before the fixture is
  // destroyed.
  void TearDown() override {
    SetUsersMessageSink({});
    SetCurrentUser("", 0);
  }
  // Arms the handler first, then runs start-up, which blocks in the dialog until the handler has
  // clicked. Tag 3 marks the first-start mode of TwndUsers, as Tag 2 marks editing. The result is
  // that of start-up: true when the password was accepted.
  bool firstStartWith(const QString& pw) {
    whenModal<TwndUsers>([pw](TwndUsers* d) {
      EXPECT_EQ(d->Tag, 3);
      EXPECT_EQ(d->eLogin->text(), QStringLiteral("administrator"));
      EXPECT_FALSE(d->eLogin->isEnabled());
      fillAdmin(d, pw);
    });
    return RunUsersStartup(nullptr, prog, ini, dmi);
  }
  // Gives LoginUser's own result: 1 for a login, -12 for a wrong password, 0 for a cancelled
  // dialog. The name needs at least 4 characters, or the dialog stays open and the call does not
  // return.
  int loginAs(const QString& name, const QString& pw) {
    whenModal<TwndLogin>([name, pw](TwndLogin* d) {
      d->Login->setText(name);
      d->Password->setText(pw);
      d->OKBtn->click();
    });
    return LoginUser(nullptr);
  }
  std::string asidePath;  // the last one counted
  // Counts the names in the users folder that begin with the prefix and a dot. For "users.sdi" the
  // live file itself does not count, while a name such as "users.sdi.1" does. A folder that cannot
  // be opened gives 0. Each match overwrites asidePath.
  int countAside(const std::string& prefix) {
    int n = 0;
    DIR* d = ::opendir((prog + "/users").c_str());
    while (dirent* e = d ? ::readdir(d) : nullptr)
      if (std::string(e->d_name).rfind(prefix + ".", 0) == 0) {
        ++n;
        asidePath = prog + "/users/" + e->d_name;
      }
    if (d) ::closedir(d);
    return n;
  }

  QTemporaryDir dir;
  std::string prog, ini, dmi;
  std::vector<QString> messages;
};

}  // namespace

TEST_F(UsersUiTest, FirstStartConfirmGivesAdministratorThenVisitor) {
  ASSERT_TRUE(firstStartWith("rootpw1"));
  EXPECT_EQ(CurrentUserName, "administrator");
  EXPECT_EQ(CurrentAccessLevel, kAccessAdmin);
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages[0], QStringLiteral("Внимание|Первый запуск программы\nНеобходимо задать пароль администратора"));
  std::vector<ListedUser> l;
  // The administrator exists by now but is not in this list: it has a record of its own, read
  // through ReadAdminRecord.
  ASSERT_TRUE(usersDb().ListUsers(l));
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0].name, "guest");

  // Second start: no question, the visitor with level 0.
  messages.clear();
  // No handler is armed, so a dialog opened by mistake would block the test here.
  ASSERT_TRUE(RunUsersStartup(nullptr, prog, ini, dmi));
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(CurrentUserName, "guest");
  EXPECT_EQ(CurrentAccessLevel, kAccessGuest);

  // The administrator logs in with the right password only.
  EXPECT_EQ(loginAs("administrator", "rootpw"), -12);
  EXPECT_EQ(CurrentAccessLevel, kAccessGuest) << "a failed login keeps the previous user";
  EXPECT_EQ(loginAs("administrator", "rootpw1"), 1);
  EXPECT_EQ(CurrentAccessLevel, kAccessAdmin);
}

TEST_F(UsersUiTest, FirstStartCancelEndsTheProgram) {
  whenModal<TwndUsers>([](TwndUsers* d) { d->btnClose->click(); });
  EXPECT_FALSE(RunUsersStartup(nullptr, prog, ini, dmi));
  // Cancelling leaves no administrator record behind.
  EXPECT_EQ(usersDb().ReadAdminRecord(), AdminRecordState::Missing);
}

// Settings give the visitor account; a settings key changes the cipher key.
TEST_F(UsersUiTest, SettingsFromTheFile) {
  ASSERT_TRUE(common::writeFileAtomic(ini, std::string("[Users]\r\nVisitorName=visit\r\nVisitorPassword=abcde\r\n"
                                                       "Key=zz\r\n")));
  common::IniFile f(ini);
  f.reload();
  UsersSettings s = ReadUsersSettings(f);
  EXPECT_EQ(s.visitorName, "visit");
  EXPECT_EQ(s.visitorPassword, "abcde");
  EXPECT_EQ(s.key, DefaultUsersSettings().key) << "a malformed key takes the default";
  ASSERT_TRUE(firstStartWith("rootpw1"));
  // A second start is needed to see the visitor, because the first one ends with the administrator
  // as current user.
  ASSERT_TRUE(RunUsersStartup(nullptr, prog, ini, dmi));
  EXPECT_EQ(CurrentUserName, "visit");
  EXPECT_EQ(loginAs("visit", "abcde"), 1);
}

TEST_F(UsersUiTest, LoginWithUsersFileAccounts) {
  ASSERT_TRUE(firstStartWith("rootpw1"));
  ASSERT_EQ(usersDb().AddUser("operator1", "op-pass", 1), 1);
  // Added straight to the database, past the dialog's length check. The account and its password
  // are therefore valid, and the refusal further down can only come from the length of the name.
  ASSERT_EQ(usersDb().AddUser("abc", "short", 1), 1);
  EXPECT_EQ(loginAs("operator1", "op-pass"), 1);
  EXPECT_EQ(CurrentUserName, "operator1");
  EXPECT_EQ(CurrentAccessLevel, kAccessOperator);
  EXPECT_EQ(loginAs("operator1", "wrong-pass"), -12);
  EXPECT_EQ(CurrentUserName, "operator1");

  // A name shorter than 4 characters is refused by the dialog itself, which stays open.
  messages.clear();
  whenModal<TwndLogin>([this](TwndLogin* d) {
    d->Login->setText("abc");
    d->Password->setText("short");
    d->OKBtn->click();
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(messages.back(), QStringLiteral("Error|Неверное имя пользователя или пароль"));
    // The refused click returned with the dialog still open, so the handler has to close it or
    // LoginUser would never return.
    d->CancelBtn->click();
  });
  EXPECT_EQ(LoginUser(nullptr), 0);
}

// An administrator record that cannot be read keeps the users files aside and runs the first start.
TEST_F(UsersUiTest, AdminRecordLossKeepsUsersFilesAside) {
  ASSERT_TRUE(firstStartWith("rootpw1"));
  ASSERT_EQ(usersDb().AddUser("operator1", "op-pass", 1), 1);
  // Another computer: the BIOS strings differ, so neither the record nor the files can be read.
  common::writeFileAtomic(dmi + "/bios_version", std::string("V2.0\n"));
  messages.clear();
  ASSERT_TRUE(firstStartWith("rootpw2"));
  EXPECT_EQ(CurrentAccessLevel, kAccessAdmin);
  EXPECT_EQ(countAside("users.sdi"), 1);
  EXPECT_EQ(countAside("users.sav"), 1);
  // The text is searched for with a trailing dot, so it must name the kept copy and not just the
  // live users.sdi.
  bool told = false;
  for (auto& m : messages) told = told || m.contains(QStringLiteral("users.sdi."));
  EXPECT_TRUE(told);
  // With the first computer's strings, the kept file still holds the account.
  EXPECT_EQ(countAside("users.sdi"), 1);
  // The count was repeated just above to point asidePath back at the users.sdi copy, after
  // counting users.sav had moved it. The old BIOS string must be back before BuildMachineIv reads
  // the directory.
  common::writeFileAtomic(dmi + "/bios_version", std::string("V1.0\n"));
  QTemporaryDir other;
  UsersDbConfig c;
  c.folder = other.path().toStdString();
  c.key = DefaultUsersSettings().key;
  c.iv = BuildMachineIv(dmi);
  // A second database object in its own folder opens the copy under the normal file name, leaving
  // the one behind usersDb() untouched.
  UsersDb old;
  old.configure(c);
  ASSERT_TRUE(common::writeFileAtomic(old.sdiPath(), *common::readWholeFile(asidePath)));
  app::UserSlot slot = 0;
  EXPECT_EQ(old.FindUserByName("operator1", slot), 1);
}

TEST_F(UsersUiTest, UsersPageAddAndGate) {
  ASSERT_TRUE(firstStartWith("rootpw1"));
  UsersPage page;
  page.RefreshUserList();
  ASSERT_EQ(page.UserList->count(), 1);
  EXPECT_EQ(page.lCur_user->text(), QStringLiteral("administrator : Администратор"));

  // One handler makes all three attempts: a refused click returns with the dialog open, and the
  // third is accepted and closes it.
  whenModal<TwndUsers>([](TwndUsers* d) {
    EXPECT_EQ(d->btnAddUser->text(), QStringLiteral("Создать"));
    d->eLogin->setText("newop");
    d->ePasswd->setText("pw");
    d->eConfPasswd->setText("pw");
    d->cbAccess->setCurrentIndex(1);
    d->btnAddUser->click();  // refused: too short, stays open
    EXPECT_TRUE(d->isVisible());
    // Four characters is the shortest password accepted, so only the difference between the fields
    // is left to refuse.
    d->ePasswd->setText("pass");
    d->eConfPasswd->setText("pasz");
    d->btnAddUser->click();  // refused: differs
    d->eConfPasswd->setText("pass");
    d->btnAddUser->click();
  });
  // Clearing after whenModal loses nothing, since the handler first runs inside the click below.
  messages.clear();
  page.btnAddUser->click();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], QStringLiteral("Warning|Длина пароля должна быть не менее 4 символов"));
  EXPECT_EQ(messages[1], QStringLiteral("Warning|Введенные пароли не совпадают"));
  ASSERT_EQ(page.UserList->count(), 2);
  EXPECT_EQ(page.UserList->item(1)->text(), QStringLiteral("newop"));

  // An operator may not change accounts: the gate refuses and nothing else happens.
  std::vector<QString> refused;
  SetAccessRefusalPresenter([&](const QString& t) { refused.push_back(t); });
  SetCurrentUser("newop", kAccessOperator);
  page.UserList->setCurrentRow(1);
  // The sink would answer yes to a deletion, so the row survives only if the gate stops the action
  // before that.
  page.btnDelUser->click();
  // The presenter refers to the local `refused`, so it is taken out before that vector goes out of
  // scope.
  SetAccessRefusalPresenter({});
  ASSERT_EQ(refused.size(), 1u);
  page.RefreshUserList();
  EXPECT_EQ(page.UserList->count(), 2);
}

// Edit (mode 2): the name and level come filled in; a rename onto another account is refused with its text;
// delete asks first.
TEST_F(UsersUiTest, UsersPageEditAndDelete) {
  ASSERT_TRUE(firstStartWith("rootpw1"));
  ASSERT_EQ(usersDb().AddUser("first", "pass1", 1), 1);
  ASSERT_EQ(usersDb().AddUser("second", "pass2", 0), 1);
  UsersPage page;
  page.RefreshUserList();
  // The rows are the visitor at 0, "first" at 1 and "second" at 2.
  ASSERT_EQ(page.UserList->count(), 3);
  page.UserList->setCurrentRow(1);
  EXPECT_EQ(page.lName->text(), QStringLiteral("first"));
  EXPECT_EQ(page.lAccess->text(), QStringLiteral("Оператор"));

  whenModal<TwndUsers>([](TwndUsers* d) {
    EXPECT_EQ(d->Tag, 2);
    EXPECT_EQ(d->eLogin->text(), QStringLiteral("first"));
    EXPECT_EQ(d->cbAccess->currentIndex(), 1);
    EXPECT_TRUE(d->ePasswd->text().isEmpty());
    d->eLogin->setText("second");
    d->ePasswd->setText("newpass");
    d->eConfPasswd->setText("newpass");
    d->btnAddUser->click();
  });
  messages.clear();
  page.btnEditUser->click();
  // The refused rename is reported once and the edit dialog is closed by then: the handler clicked
  // only once, yet the button's click returned.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], QStringLiteral("Error|Пользователь уже существует"));

  page.UserList->setCurrentRow(1);
  whenModal<TwndUsers>([](TwndUsers* d) {
    d->cbAccess->setCurrentIndex(2);
    d->ePasswd->setText("newpass");
    d->eConfPasswd->setText("newpass");
    d->btnAddUser->click();
  });
  page.btnEditUser->click();
  // Starts at a value other than the expected 2, so the check below shows that the login filled it
  // in.
  std::uint16_t level = 0;
  EXPECT_EQ(usersDb().CheckUserLogin("first", "newpass", level), 1);
  EXPECT_EQ(level, 2);

  page.UserList->setCurrentRow(2);
  page.btnDelUser->click();  // the sink answers OK
  ASSERT_EQ(page.UserList->count(), 2);
  EXPECT_EQ(page.UserList->item(1)->text(), QStringLiteral("first"));
}

// "Сменить пользователя": asks, closes the other shown windows (not the main window or the event log),
// logs in; a wrong password shows its text and keeps the previous user.
TEST_F(UsersUiTest, ChangeUserClosesOtherWindows) {
  ASSERT_TRUE(firstStartWith("rootpw1"));
  ASSERT_EQ(usersDb().AddUser("operator1", "op-pass", 1), 1);
  // eventLog and device are both plain widgets told apart by object name, which lets one stay open
  // and the other close.
  QWidget main, eventLog, device;
  main.setObjectName("MainForm");
  eventLog.setObjectName("wndEventLog");
  device.setObjectName("frmDevice");
  main.show();
  eventLog.show();
  device.show();
  whenModal<TwndLogin>([](TwndLogin* d) {
    d->Login->setText("operator1");
    d->Password->setText("op-pass");
    d->OKBtn->click();
  });
  EXPECT_TRUE(ChangeUser(&main));
  EXPECT_EQ(CurrentUserName, "operator1");
  EXPECT_TRUE(main.isVisible());
  EXPECT_TRUE(eventLog.isVisible());
  EXPECT_FALSE(device.isVisible());

  whenModal<TwndLogin>([](TwndLogin* d) {
    d->Login->setText("operator1");
    d->Password->setText("bad-pass");
    d->OKBtn->click();
  });
  messages.clear();
  EXPECT_FALSE(ChangeUser(&main));
  EXPECT_EQ(CurrentUserName, "operator1");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], QStringLiteral("Error|Неверное имя пользователя или пароль"));
}
