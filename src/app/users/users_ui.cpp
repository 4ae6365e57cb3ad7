// Users start-up, login and the change of user.
#include "app/users/users_ui.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QVBoxLayout>

#include "app/users/access_level.h"
#include "app/users/TwndLogin.h"
#include "app/users/TwndUsers.h"
#include "app/users/UsersPage.h"
#include "app/users/users_db.h"
#include "app/users/users_ui_common.h"
#include "common/file_util.h"
#include "platform/KeyStore.h"
#include "platform/program_folder.h"
#include "platform/qt_text.h"

namespace app {

namespace {

// Carries the users step of start-up, the login and the change of user, all working on the one
// database that usersDb() returns. Start-up runs in a fixed order: ConfigureUsers passes the
// settings and keys on, LoadAdminRecord reads or creates the administrator record, OpenUsersDb
// opens the file, and only then is a current user set. LoginUser and ChangeUser rely on that
// configured database. Login and open results travel as numbers, 1 for success, and
// UsersDbErrorText turns the failure codes into text.
constexpr const char* kSection = "Users";
constexpr const char* kDefaultKeyHex = "5b1e9c47d2a8036fe4c1b97a28d05f3e9a7c61b4e2d8f03a5c9e17b64d2a0f8c";
constexpr const char* kDefaultCredentialIvHex = "c3f06270f92e390e8c08c65181f3b7d6";

// Spaces are dropped, then exactly 2 * N digits of either case are required. The bytes gather in a
// local array and reach `out` only at the end, so a malformed text leaves `out` as it was;
// ReadUsersSettings keeps its defaults that way. "3f" gives 3 * 16 + 15 = 63.
template <std::size_t N>
bool parseHex(const std::string& text, std::array<std::uint8_t, N>& out) {
  std::string t;
  for (char c : text)
    if (c != ' ') t += c;
  if (t.size() != 2 * N) return false;
  auto nib = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::array<std::uint8_t, N> v{};
  for (std::size_t i = 0; i < N; ++i) {
    int hi = nib(t[2 * i]), lo = nib(t[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    v[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  out = v;
  return true;
}

// A visitor name or password: 4 to 31 characters, else the default.
std::string accountText(const common::IniFile& ini, const char* key, const std::string& def) {
  std::string v = ini.readString(kSection, key, def);
  // The size counts bytes, not letters. A text of 3 or 32 bytes is replaced by the default as a
  // whole, not padded or cut.
  return v.size() >= 4 && v.size() <= 31 ? v : def;
}


// Also installed as UsersDb::notify, which hands over only a text, so the box has no owner window.
void showNotice(const std::string& text) {
  UsersMessage(nullptr, QMessageBox::Warning, QStringLiteral("Линкоскоп"), platform::u(text));
}

}  // namespace

UsersSettings DefaultUsersSettings() {
  UsersSettings s;
  // The constants need exactly two digits per byte, 64 for the key and 32 for the vector; with
  // another length parseHex would leave the field zero-filled.
  parseHex(kDefaultKeyHex, s.key);
  parseHex(kDefaultCredentialIvHex, s.credentialIv);
  s.visitorName = "guest";
  s.visitorPassword = "enter";
  return s;
}

UsersSettings ReadUsersSettings(const common::IniFile& ini) {
  // Starting from the defaults lets each value fail by itself: a malformed Key keeps the default
  // key while a good CredentialIv is still taken.
  UsersSettings s = DefaultUsersSettings();
  if (auto v = ini.value(kSection, "Key")) parseHex(*v, s.key);
  if (auto v = ini.value(kSection, "CredentialIv")) parseHex(*v, s.credentialIv);
  s.visitorName = accountText(ini, "VisitorName", s.visitorName);
  s.visitorPassword = accountText(ini, "VisitorPassword", s.visitorPassword);
  return s;
}

void ConfigureUsers(const std::string& programFolder, const std::string& settingsPath, const std::string& dmiFolder) {
  common::IniFile ini(settingsPath);
  ini.reload();
  UsersSettings s = ReadUsersSettings(ini);
  UsersDbConfig cfg;
  cfg.folder = common::joinPath(programFolder, "users");
  cfg.key = s.key;
  cfg.iv = BuildMachineIv(dmiFolder);
  cfg.visitorName = s.visitorName;
  cfg.visitorPassword = s.visitorPassword;
  // The users file and the stored credentials share one key but have separate vectors; the users
  // vector comes from the machine, the credentials' one from the settings.
  common::CipherKeys keys;
  keys.key = s.key;
  keys.usersIv = cfg.iv;
  keys.credentialIv = s.credentialIv;
  common::SetCipherKeys(keys);
  // Wiped only after the key has been copied to `cfg` and handed to SetCipherKeys; any earlier and
  // zeros would be passed on.
  common::SecureZero(keys.key.data(), keys.key.size());
  common::SecureZero(s.key.data(), s.key.size());
  UsersDb& db = usersDb();
  db.configure(std::move(cfg));
  // Set before the record is read and the file opened, so that messages from those steps already
  // reach the operator.
  db.notify = showNotice;
}

int LoadAdminRecord(QWidget* /*parent*/) {
  UsersDb& db = usersDb();
  AdminRecordState st = db.ReadAdminRecord();
  if (st == AdminRecordState::Ok) return 0;
  std::vector<std::string> moved;
  if (st == AdminRecordState::Unreadable) {
    // Written on another computer, with another key, or damaged: the users files are kept aside (they may
    // be readable again with the right key) and the first start follows.
    moved = db.MoveUsersFilesAside();
    // If the record cannot be erased, the key store itself is moved away. An empty path means that
    // nothing was moved, so it is not listed.
    if (!db.EraseAdminRecord()) {
      std::string aside = db.MoveKeyStoreAside();
      if (!aside.empty()) moved.push_back(aside);
    }
    std::string text = "Запись администратора не читается на этом компьютере.";
    if (!moved.empty()) {
      text += "\nПрежние файлы сохранены как:";
      // Lists the bare file name: in "users/a.sav" the last slash is at 5 and substr(6) gives
      // "a.sav". Without a slash npos + 1 wraps to 0 and the whole text stays.
      for (auto& m : moved) text += "\n" + m.substr(m.find_last_of('/') + 1);
    }
    showNotice(text);
  }
  UsersMessage(nullptr, QMessageBox::Warning, QStringLiteral("Внимание"),
               QStringLiteral("Первый запуск программы\nНеобходимо задать пароль администратора"));
  TwndUsers dlg;
  dlg.Tag = 3;
  if (dlg.exec() != QDialog::Accepted) return -1;
  std::string password = dlg.ePasswd->text().toStdString();
  dlg.ePasswd->clear();
  dlg.eConfPasswd->clear();
  std::string err;
  bool ok = db.WriteAdminRecord(password, &err);
  // Wiped before `ok` is examined, so the failure path clears the copy too.
  common::SecureZero(password.data(), password.size());
  if (!ok) {
    UsersMessage(nullptr, QMessageBox::Critical, QStringLiteral("Error"),
                 QStringLiteral("Ошибка записи учетной записи администратора: ") + platform::u(err));
    return -1;
  }
  // A new administrator starts with a new users file; older files are kept aside, not deleted.
  std::vector<std::string> older = db.MoveUsersFilesAside();
  // This move follows a successful write of the record, so cancelling the dialog with no record
  // present leaves the old users files in place.
  if (!older.empty()) {
    std::string text = "Прежние файлы пользователей сохранены как:";
    for (auto& m : older) text += "\n" + m.substr(m.find_last_of('/') + 1);
    showNotice(text);
  }
  return 1;
}

int OpenUsersDb() { return usersDb().OpenUsersDb(); }

bool RunUsersStartup(QWidget* parent, const std::string& programFolder, const std::string& settingsPath,
                     const std::string& dmiFolder) {
  ConfigureUsers(programFolder, settingsPath, dmiFolder);
  int created = LoadAdminRecord(parent);
  // No message is needed here: the operator cancelled, or LoadAdminRecord has already shown the
  // write error.
  if (created < 0) return false;
  int rc = OpenUsersDb();
  // Compared with 1 and not with "below zero", because OpenUsersDb reports a file it cannot read
  // as 0.
  if (rc != 1) {
    UsersMessage(parent, QMessageBox::Critical, QStringLiteral("Error"), platform::u(UsersDbErrorText(rc)));
    return false;
  }
  if (created == 1)
    SetCurrentUser(kAdministratorName, kAccessAdmin);
  else
    SetCurrentUser(usersDb().config().visitorName, kAccessGuest);
  return true;
}

bool RunUsersStartup(QWidget* parent) {
  return RunUsersStartup(parent, platform::programFolder(), platform::settingsFilePath());
}

int LoginUser(QWidget* parent) {
  TwndLogin dlg(parent);
  if (dlg.exec() != QDialog::Accepted) return 0;
  std::string name = dlg.Login->text().toStdString();
  std::string password = dlg.Password->text().toStdString();
  dlg.Password->clear();
  UsersDb& db = usersDb();
  int rc;
  std::uint16_t level = 0;
  // The administrator is checked against the key store record, not the users file. With a wrong
  // password the same name goes on to CheckUserLogin, which then supplies the result code.
  if (name == kAdministratorName && db.IsAdminPassword(password)) {
    level = kAccessAdmin;
    rc = 1;
  } else {
    rc = db.CheckUserLogin(name, password, level);
  }
  common::SecureZero(password.data(), password.size());
  if (rc == 1) SetCurrentUser(name, level);
  return rc;
}

bool ChangeUser(QWidget* mainForm) {
  if (!UsersQuestion(mainForm, QStringLiteral("Линкоскоп"), QStringLiteral("Вы действительно хотите сменить пользователя?")))
    return false;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->isVisible() || w == mainForm) continue;
    const QString n = w->objectName();
    if (n == QStringLiteral("MainForm") || n == QStringLiteral("wndEventLog")) continue;
    // Closed before the login dialog opens, so these windows stay closed even when the login is
    // cancelled or fails.
    w->close();
  }
  int rc = LoginUser(mainForm);
  // 0 is a cancelled dialog and passes silently; a code such as -12 shows its text. Both return
  // false.
  if (rc < 0) UsersMessage(mainForm, QMessageBox::Critical, QStringLiteral("Error"), platform::u(UsersDbErrorText(rc)));
  return rc == 1;
}

void ShowUsersSettingsWindow(QWidget* parent) {
  QDialog dlg(parent);
  dlg.setObjectName(QStringLiteral("frmSettings"));
  dlg.setWindowTitle(QStringLiteral("Настройка"));
  // Owned by `dlg` as its parent and destroyed with it on return, so it is not deleted here.
  auto* page = new UsersPage(&dlg);
  auto* lay = new QVBoxLayout(&dlg);
  lay->addWidget(page);
  page->RefreshUserList();
  dlg.exec();
}

}  // namespace app
