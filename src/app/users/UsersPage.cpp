// The users page: every change first passes the administrator gate.
#include "app/users/UsersPage.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/users/access_level.h"
#include "app/users/TwndUsers.h"
#include "app/users/users_db.h"
#include "app/users/users_ui_common.h"

namespace {
// Shows the accounts of the users file and lets an administrator add, edit and delete them or
// change the administrator password. Each change handler passes CheckAccessLevel first, then takes
// its input from the shared TwndUsers dialog or a question box, calls usersDb() and shows the
// returned code as text. RefreshUserList rebuilds the list from the file after a change to the
// accounts. Rows hold only names, so a handler that needs a record looks its slot up again by
// name.
QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s8(const QString& s) { return s.toStdString(); }
void errorBox(QWidget* w, const QString& text) { app::UsersMessage(w, QMessageBox::Critical, QStringLiteral("Error"), text); }
}  // namespace

UsersPage::UsersPage(QWidget* parent) : QWidget(parent), m_dialog(std::make_unique<TwndUsers>()) {
  setObjectName(QStringLiteral("pnlUsers"));
  UserList = new QListWidget(this);
  UserList->setObjectName(QStringLiteral("UserList"));
  lName = new QLabel(this);
  lName->setObjectName(QStringLiteral("lName"));
  lAccess = new QLabel(this);
  lAccess->setObjectName(QStringLiteral("lAccess"));
  lCur_user = new QLabel(this);
  lCur_user->setObjectName(QStringLiteral("lCur_user"));
  // Object name, text and hint arrive as UTF-8 literals; the page becomes the parent and so owns
  // the button.
  auto button = [this](const char* name, const char* text, const char* hint) {
    auto* b = new QPushButton(QString::fromUtf8(text), this);
    b->setObjectName(QString::fromUtf8(name));
    b->setToolTip(QString::fromUtf8(hint));
    return b;
  };
  btnAddUser = button("btnAddUser", "Добавить", "Добавить пользователя");
  btnEditUser = button("btnEditUser", "Редактировать", "Редактировать данные пользователя");
  btnDelUser = button("btnDelUser", "Удалить", "Удалить пользователя");
  ChangeAdmin = button("ChangeAdmin", "Изменить пароль администратора",
                       "Изменение пароля учетной записи \"administrator\"");

  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel(QStringLiteral("Список пользователей"), this), 0, 0);
  grid->addWidget(UserList, 1, 0, 6, 1);
  grid->addWidget(new QLabel(QStringLiteral("Имя пользователя:"), this), 1, 1);
  grid->addWidget(lName, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("Уровень доступа:"), this), 2, 1);
  grid->addWidget(lAccess, 2, 2);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(btnAddUser);
  buttons->addWidget(btnEditUser);
  buttons->addWidget(btnDelUser);
  buttons->addWidget(ChangeAdmin);
  buttons->addStretch();
  grid->addLayout(buttons, 3, 1, 4, 2);
  auto* cur = new QHBoxLayout;
  cur->addWidget(new QLabel(QStringLiteral("Текущий пользователь: "), this));
  cur->addWidget(lCur_user, 1);
  grid->addLayout(cur, 7, 0, 1, 3);

  // The click and the row change both lead here, so moving through the list with the keyboard
  // updates the labels too. The lambdas drop the signal arguments because the handler reads the
  // current item itself.
  connect(UserList, &QListWidget::itemClicked, this, [this] { UserListClick(); });
  connect(UserList, &QListWidget::currentRowChanged, this, [this] { UserListClick(); });
  connect(UserList, &QListWidget::itemDoubleClicked, this, [this] { btnEditUserClick(); });
  connect(btnAddUser, &QPushButton::clicked, this, &UsersPage::btnAddUserClick);
  connect(btnEditUser, &QPushButton::clicked, this, &UsersPage::btnEditUserClick);
  connect(btnDelUser, &QPushButton::clicked, this, &UsersPage::btnDelUserClick);
  connect(ChangeAdmin, &QPushButton::clicked, this, &UsersPage::ChangeAdminClick);
}

UsersPage::~UsersPage() = default;

// An empty string stands for "no current row"; the callers test for it and do nothing.
QString UsersPage::selectedName() const {
  QListWidgetItem* it = UserList->currentItem();
  return it ? it->text() : QString();
}

void UsersPage::RefreshUserList() {
  app::UsersDb& db = app::usersDb();
  std::vector<app::ListedUser> users;
  // OpenUsersDb comes first because it can restore the file from its backup or create a new one
  // before ListUsers reads it. On failure the old rows stay on screen.
  if (db.OpenUsersDb() != 1 || !db.ListUsers(users)) {
    errorBox(this, QStringLiteral("Ошибка открытия файла БД"));
    return;
  }
  // clear() can change the current row, which would run UserListClick, and a file read, in the
  // middle of the rebuild.
  UserList->blockSignals(true);
  UserList->clear();
  for (const auto& u : users) UserList->addItem(q(u.name));
  UserList->blockSignals(false);
  // The rebuilt list starts without the old selection, so the details of the account shown before
  // are dropped.
  lName->clear();
  lAccess->clear();
  lCur_user->setText(q(app::CurrentUserName) + QStringLiteral(" : ") + app::AccessLevelName(app::CurrentAccessLevel));
}

void UsersPage::UserListClick() {
  const QString name = selectedName();
  if (name.isEmpty()) return;
  // Emptied before the lookup, so a damaged or vanished record leaves blank labels instead of the
  // details of the previous row.
  lName->clear();
  lAccess->clear();
  app::UsersDb& db = app::usersDb();
  app::UserSlot slot = 0;
  app::UserRecord r;
  if (db.FindUserByName(s8(name), slot) == 1 && db.ReadUserRecord(slot, r) == 1) {
    lAccess->setText(app::AccessLevelName(r.level));
    lName->setText(q(r.name));
  }
}

void UsersPage::btnAddUserClick() {
  // The gate shows its own refusal, so the handler just leaves. It stands before the dialog so
  // that nothing can be typed without the right level.
  if (!app::CheckAccessLevel(app::kAccessAdmin)) return;
  TwndUsers& d = *m_dialog;
  d.eLogin->clear();
  d.ePasswd->clear();
  d.eConfPasswd->clear();
  d.cbAccess->setCurrentIndex(app::kAccessGuest);
  // Must precede exec(): showing the dialog runs FormShow, which picks its mode from Tag.
  d.Tag = 1;
  if (d.exec() != QDialog::Accepted) return;
  std::string password = s8(d.ePasswd->text());
  // The combo index is used directly as the level: item 0 is a guest, 1 an operator, 2 an
  // administrator.
  int rc = app::usersDb().AddUser(s8(d.eLogin->text()), password, static_cast<std::uint8_t>(d.cbAccess->currentIndex()));
  // The local copy is wiped and both fields are emptied before the result is looked at, so success
  // and failure leave the same state.
  common::SecureZero(password.data(), password.size());
  d.ePasswd->clear();
  d.eConfPasswd->clear();
  if (rc == 1)
    RefreshUserList();
  else
    errorBox(this, q(app::UsersDbErrorText(rc)));
}

void UsersPage::btnEditUserClick() {
  if (!app::CheckAccessLevel(app::kAccessAdmin)) return;
  const QString name = selectedName();
  if (name.isEmpty()) return;
  app::UsersDb& db = app::usersDb();
  app::UserSlot slot = 0;
  int rc = db.FindUserByName(s8(name), slot);
  // The lookup returns -1 for any read trouble, but the text for -1 speaks of an absent file, so
  // the read error text of -9 is shown instead.
  if (rc < 0) return errorBox(this, q(app::UsersDbErrorText(-9)));
  if (rc == 0) return errorBox(this, QStringLiteral("Пользователь не найден"));
  app::UserRecord r;
  rc = db.ReadUserRecord(slot, r);
  // Only name and level go into the dialog, so the stored password is wiped at once, before the
  // result is even tested.
  common::SecureZero(r.password.data(), r.password.size());
  if (rc < 0) return errorBox(this, q(app::UsersDbErrorText(rc)));
  if (rc == 0) return;
  TwndUsers& d = *m_dialog;
  d.eLogin->setText(q(r.name));
  // Level 32 has no item and is shown as item 2. If 2 is still chosen on return, 32 is written
  // back; if 1 was chosen, 1 is written.
  d.cbAccess->setCurrentIndex(r.level <= app::kAccessAdmin ? r.level : app::kAccessAdmin);
  d.Tag = 2;
  if (d.exec() != QDialog::Accepted) return;
  std::string password = s8(d.ePasswd->text());
  // A level the dialog cannot show (production) stays as it was unless the operator picked another item.
  std::uint16_t level = static_cast<std::uint16_t>(d.cbAccess->currentIndex());
  if (r.level > app::kAccessAdmin && level == app::kAccessAdmin) level = r.level;
  // The slot found before the dialog opened identifies the account, so the name itself may be
  // changed.
  rc = db.UpdateUser(slot, s8(d.eLogin->text()), password, level);
  common::SecureZero(password.data(), password.size());
  d.ePasswd->clear();
  d.eConfPasswd->clear();
  // Codes -7 and -8 get wording of their own here; the other failures use the common table.
  if (rc == -7) errorBox(this, QStringLiteral("Ошибка открытия базы пользователей!"));
  else if (rc == -8) errorBox(this, QStringLiteral("Ошибка записи в базу пользователей!"));
  else if (rc != 1) errorBox(this, q(app::UsersDbErrorText(rc)));
  // Runs after a failed update as well, so the list shows what the file now holds.
  RefreshUserList();
}

void UsersPage::btnDelUserClick() {
  if (!app::CheckAccessLevel(app::kAccessAdmin)) return;
  const QString name = selectedName();
  if (name.isEmpty()) return;
  // Asked only after the gate and the selection test, so the question always refers to a selected
  // row.
  if (!app::UsersQuestion(this, QString(), QStringLiteral("Удалить указанного пользователя?"))) return;
  int rc = app::usersDb().DeleteUser(s8(name));
  if (rc == 1) RefreshUserList();
  else if (rc < 0) errorBox(this, q(app::UsersDbErrorText(rc)));
}

void UsersPage::ChangeAdminClick() {
  if (!app::CheckAccessLevel(app::kAccessAdmin)) return;
  app::UsersDb& db = app::usersDb();
  // The record is read before the dialog opens, because only a readable one can be changed here; a
  // missing one ends the handler without a message.
  app::AdminRecordState st = db.ReadAdminRecord();
  if (st == app::AdminRecordState::Missing) return;
  if (st == app::AdminRecordState::Unreadable) {
    // The record cannot be read on this computer: removed, so the next start asks for a new password.
    db.EraseAdminRecord();
    return;
  }
  TwndUsers& d = *m_dialog;
  // FormShow handles 3 in its default branch and locks name and level. Only the password is read
  // back below.
  d.Tag = 3;
  if (d.exec() != QDialog::Accepted) return;
  std::string password = s8(d.ePasswd->text());
  std::string err;
  // WriteAdminRecord sets name and level itself. The record lies outside the users file, so the
  // list needs no refresh.
  bool ok = db.WriteAdminRecord(password, &err);
  common::SecureZero(password.data(), password.size());
  d.ePasswd->clear();
  d.eConfPasswd->clear();
  if (!ok) errorBox(this, QStringLiteral("Ошибка записи в базу пользователей!"));
}
