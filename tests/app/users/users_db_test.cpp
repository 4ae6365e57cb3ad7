// Users file slots, damage handling and the administrator record, in a temporary folder.
#include "app/users/users_db.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <QTemporaryDir>

#include "app/users/access_level.h"
#include "common/crc16.h"
#include "common/crypto.h"
#include "common/file_util.h"

using namespace app;

namespace {

class UsersDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = dir.path().toStdString() + "/users";
    db.configure(config());
    db.notify = [this](const std::string& t) { notices.push_back(t); };
  }
  UsersDbConfig config(std::uint8_t keyByte = 0x11) const {
    UsersDbConfig c;
    c.folder = folder;
    c.key.fill(keyByte);
    for (int i = 0; i < 16; ++i) c.iv[i] = std::uint8_t(i * 3);
    c.visitorName = "guest";
    c.visitorPassword = "enter";
    return c;
  }
  std::vector<std::string> names() {
    std::vector<ListedUser> l;
    EXPECT_TRUE(db.ListUsers(l));
    std::vector<std::string> out;
    for (auto& u : l) out.push_back(u.name);
    return out;
  }
  // Files in the users folder whose name starts with `prefix`, other than the exact name.
  std::vector<std::string> asideFiles(const std::string& prefix) {
    std::vector<std::string> out;
    DIR* d = ::opendir(folder.c_str());
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n.rfind(prefix + ".", 0) == 0) out.push_back(folder + "/" + n);
    }
    ::closedir(d);
    return out;
  }
  std::vector<std::uint8_t> file(const std::string& p) { return common::readWholeFile(p).value_or(std::vector<std::uint8_t>{}); }

  QTemporaryDir dir;
  std::string folder;
  UsersDb db;
  std::vector<std::string> notices;
};

}  // namespace

TEST_F(UsersDbTest, NewFileHoldsOnlyTheVisitor) {
  ASSERT_EQ(db.OpenUsersDb(), 1);
  auto bytes = file(db.sdiPath());
  EXPECT_EQ(bytes.size(), kUsersHeaderSize + kUserBlockSize);
  EXPECT_EQ(file(db.savPath()), bytes) << "backup is a byte-for-byte copy";
  UserRecord r;
  ASSERT_EQ(db.ReadUserRecord(0, r), 1);
  EXPECT_EQ(r.flags, 1);
  EXPECT_EQ(r.level, 0);
  EXPECT_EQ(r.name, "guest");
  EXPECT_EQ(r.password, "enter");
  EXPECT_EQ(db.ReadUserRecord(1, r), 0) << "end of the slots";
  // Neither name nor password is readable in the file.
  std::string text(bytes.begin(), bytes.end());
  EXPECT_EQ(text.find("guest"), std::string::npos);
  EXPECT_EQ(text.find("enter"), std::string::npos);
  struct stat st{};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  for (auto p : {db.sdiPath(), db.savPath()}) {
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << p;
  }
  EXPECT_TRUE(notices.empty());
}

TEST_F(UsersDbTest, RecordLayout) {
  UserRecord r;
  r.flags = 1;
  r.level = 32;
  r.slot = 5;
  r.name = "ivan";
  r.password = "secret";
  auto b = EncodeUserRecord(r);
  EXPECT_EQ(common::loadU16Le(&b[0]), 1);
  EXPECT_EQ(common::loadU16Le(&b[2]), 32);
  EXPECT_EQ(common::loadU16Le(&b[4]), 5);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[6])), "ivan");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[38])), "secret");
  EXPECT_EQ(b[70], 0);
  EXPECT_EQ(common::loadU16Le(&b[72]), Crc16Update(0xFFFF, b.data(), 72));
  b[40] ^= 1;
  EXPECT_FALSE(DecodeUserRecord(b)) << "CRC covers the password";
  b[40] ^= 1;
  b[77] ^= 1;
  EXPECT_TRUE(DecodeUserRecord(b)) << "padding is not covered";
  auto h = UsersHeaderPlain();
  EXPECT_EQ(common::loadU32Le(&h[0]), kUsersMagic);
  EXPECT_EQ(common::loadU16Le(&h[6]), Crc16Update(0xFFFF, h.data(), 6));
}

TEST_F(UsersDbTest, AddFindChangeDeleteReuse) {
  ASSERT_EQ(db.OpenUsersDb(), 1);
  ASSERT_EQ(db.AddUser("oper", "pass1", 1), 1);
  ASSERT_EQ(db.AddUser("admin2", "pass2", 2), 1);
  ASSERT_EQ(db.AddUser("viewer", "pass3", 0), 1);
  EXPECT_EQ(db.AddUser("oper", "other", 0), -11);
  EXPECT_EQ(names(), (std::vector<std::string>{"guest", "oper", "admin2", "viewer"}));

  app::UserSlot slot = 99;
  ASSERT_EQ(db.FindUserByName("admin2", slot), 1);
  EXPECT_EQ(slot, 2);
  EXPECT_EQ(db.FindUserByName("nobody", slot), 0);
  std::uint16_t level = 0;
  EXPECT_EQ(db.CheckUserLogin("admin2", "pass2", level), 1);
  EXPECT_EQ(level, 2);
  EXPECT_EQ(db.CheckUserLogin("admin2", "pass", level), -12);
  EXPECT_EQ(db.CheckUserLogin("nobody", "pass2", level), -12);

  // Delete slot 2 of 4: the next account takes slot 2 and the file does not grow.
  const auto size = file(db.sdiPath()).size();
  ASSERT_EQ(db.DeleteUser("admin2"), 1);
  EXPECT_EQ(db.DeleteUser("admin2"), -10);
  UserRecord r;
  ASSERT_EQ(db.ReadUserRecord(2, r), 1);
  EXPECT_EQ(r.flags, 0);
  EXPECT_EQ(r.slot, 2);
  EXPECT_TRUE(r.name.empty());
  ASSERT_EQ(db.FindFreeUserSlot(slot), 1);
  EXPECT_EQ(slot, 2);
  ASSERT_EQ(db.AddUser("newbie", "pass4", 1), 1);
  ASSERT_EQ(db.FindUserByName("newbie", slot), 1);
  EXPECT_EQ(slot, 2);
  EXPECT_EQ(file(db.sdiPath()).size(), size);
  EXPECT_EQ(file(db.savPath()), file(db.sdiPath()));

  // Change: new password and level kept; a rename onto another account is refused.
  ASSERT_EQ(db.FindUserByName("oper", slot), 1);
  ASSERT_EQ(db.UpdateUser(slot, "oper", "newpass", 2), 1);
  EXPECT_EQ(db.CheckUserLogin("oper", "newpass", level), 1);
  EXPECT_EQ(level, 2);
  EXPECT_EQ(db.UpdateUser(slot, "viewer", "newpass", 2), -11);
  ASSERT_EQ(db.UpdateUser(slot, "boss", "newpass", 1), 1);
  EXPECT_EQ(names(), (std::vector<std::string>{"guest", "boss", "newbie", "viewer"}));

  // A deleted account cannot log in even with an empty password.
  ASSERT_EQ(db.DeleteUser("viewer"), 1);
  EXPECT_EQ(db.CheckUserLogin("", "", level), -12);
}

// A slot whose CRC fails is passed over by the listing and the searches (one message naming it), never
// reused as free, and a login to it gives a read error.
TEST_F(UsersDbTest, BadCrcSlotIsPassedOver) {
  ASSERT_EQ(db.OpenUsersDb(), 1);
  ASSERT_EQ(db.AddUser("first", "pass1", 1), 1);
  ASSERT_EQ(db.AddUser("second", "pass2", 1), 1);
  ASSERT_EQ(db.AddUser("third", "pass3", 1), 1);
  ASSERT_EQ(db.DeleteUser("third"), 1);  // slot 3 free
  // Damage slot 1 ("first") in its last cipher block (bytes 64..79): the name still decrypts, the CRC fails.
  auto bytes = file(db.sdiPath());
  bytes[kUsersHeaderSize + kUserBlockSize + 70] ^= 0x40;
  ASSERT_TRUE(common::writeFileAtomic(db.sdiPath(), bytes));

  UserRecord r;
  EXPECT_EQ(db.ReadUserRecord(1, r), -9);
  EXPECT_EQ(names(), (std::vector<std::string>{"guest", "second"}));
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find("1"), std::string::npos);
  app::UserSlot slot = 0;
  std::uint16_t level = 0;
  EXPECT_EQ(db.FindUserByName("second", slot), 1);
  EXPECT_EQ(slot, 2);
  EXPECT_EQ(db.CheckUserLogin("first", "pass1", level), -9);
  EXPECT_EQ(db.AddUser("first", "pass1", 1), -1) << "its own name is not taken twice";
  ASSERT_EQ(db.FindFreeUserSlot(slot), 1);
  EXPECT_EQ(slot, 3) << "the damaged slot is not free";
  ASSERT_EQ(db.AddUser("fourth", "pass4", 0), 1);
  ASSERT_EQ(db.FindUserByName("fourth", slot), 1);
  EXPECT_EQ(slot, 3);
  EXPECT_EQ(notices.size(), 1u) << "reported once";
}

TEST_F(UsersDbTest, RestoreFromBackupAndHeaderFailureKeepsFilesAside) {
  ASSERT_EQ(db.OpenUsersDb(), 1);
  ASSERT_EQ(db.AddUser("keeper", "pass1", 1), 1);
  const auto good = file(db.sdiPath());

  // users.sdi gone: the backup takes its place.
  ASSERT_EQ(std::remove(db.sdiPath().c_str()), 0);
  ASSERT_EQ(db.OpenUsersDb(), 1);
  EXPECT_EQ(file(db.sdiPath()), good);
  EXPECT_EQ(file(db.savPath()), good);

  // users.sdi with a broken header: moved aside, the backup restores it, one message.
  auto broken = good;
  broken[3] ^= 0xFF;
  ASSERT_TRUE(common::writeFileAtomic(db.sdiPath(), broken));
  notices.clear();
  ASSERT_EQ(db.OpenUsersDb(), 1);
  EXPECT_EQ(file(db.sdiPath()), good);
  auto aside = asideFiles("users.sdi");
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(file(aside[0]), broken);
  EXPECT_EQ(notices.size(), 1u);

  // A file of another key (another computer): both it and its backup fail, both are kept, and a new file
  // with only the visitor is made.
  db.configure(config(0x22));
  notices.clear();
  ASSERT_EQ(db.OpenUsersDb(), 1);
  EXPECT_EQ(names(), (std::vector<std::string>{"guest"}));
  EXPECT_EQ(asideFiles("users.sdi").size(), 3u);
  EXPECT_EQ(notices.size(), 1u) << "said once";
  bool kept = false;
  for (auto& p : asideFiles("users.sdi")) kept = kept || file(p) == good;
  EXPECT_TRUE(kept);
}

// A file that cannot be created gives -3 at once, without looping.
TEST_F(UsersDbTest, CannotCreateGivesMinus3) {
  ASSERT_TRUE(common::writeFileAtomic(dir.path().toStdString() + "/blocker", std::string("x")));
  UsersDbConfig c = config();
  c.folder = dir.path().toStdString() + "/blocker/users";  // a file stands where the folder should be
  db.configure(c);
  EXPECT_EQ(db.OpenUsersDb(), -3);
}

TEST_F(UsersDbTest, AdminRecord) {
  EXPECT_EQ(db.ReadAdminRecord(), AdminRecordState::Missing);
  ASSERT_TRUE(db.WriteAdminRecord("topsecret"));
  UsersDb other;
  other.configure(config());
  EXPECT_EQ(other.ReadAdminRecord(), AdminRecordState::Ok);
  EXPECT_TRUE(other.IsAdminPassword("topsecret"));
  EXPECT_FALSE(other.IsAdminPassword("topsecre"));
  EXPECT_FALSE(other.IsAdminPassword("topsecretx"));
  // Read with another key (another computer) the name is not "administrator": unreadable.
  other.configure(config(0x33));
  EXPECT_EQ(other.ReadAdminRecord(), AdminRecordState::Unreadable);
  EXPECT_FALSE(other.IsAdminPassword("topsecret"));
  auto ks = common::readWholeFile(folder + "/keystore.dat");
  ASSERT_TRUE(ks);
  std::string text(ks->begin(), ks->end());
  EXPECT_EQ(text.find("topsecret"), std::string::npos);
}

TEST(AccessGate, RefusalTextPerLevelPair) {
  std::vector<QString> shown;
  SetAccessRefusalPresenter([&](const QString& t) { shown.push_back(t); });
  struct Case { std::uint16_t current; int required; bool pass; const char* cur; const char* req; };
  const Case cases[] = {
      {0, 1, false, "Гость", "Оператор"},        {0, 2, false, "Гость", "Администратор"},
      {1, 1, true, "", ""},                      {1, 2, false, "Оператор", "Администратор"},
      {2, 1, true, "", ""},                      {2, 2, true, "", ""},
      {32, 2, true, "", ""},                     {32, 1, true, "", ""},
  };
  for (const Case& c : cases) {
    shown.clear();
    SetCurrentUser("someone", c.current);
    EXPECT_EQ(CheckAccessLevel(c.required), c.pass) << c.current << " vs " << c.required;
    if (c.pass) {
      EXPECT_TRUE(shown.empty());
    } else {
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0], QStringLiteral("Для данной операции необходим уровень доступа ") + QString::fromUtf8(c.req) +
                              QStringLiteral("\nВаш уровень доступа: ") + QString::fromUtf8(c.cur));
    }
  }
  EXPECT_EQ(AccessLevelName(32), QStringLiteral("Производство"));
  EXPECT_EQ(AccessLevelName(7), QStringLiteral("Гость"));
  SetAccessRefusalPresenter({});
  SetCurrentUser("", 0);
}

namespace {

// A users file of `slotCount` slots, every one an account "u<n>" in use, sealed with the fixture's key.
std::vector<std::uint8_t> fullUsersFile(const UsersDbConfig& c, std::size_t slotCount) {
  std::vector<std::uint8_t> out;
  auto h = UsersHeaderPlain();
  common::AesCbcEncryptWith(c.key, c.iv, h.data(), h.size());
  out.insert(out.end(), h.begin(), h.end());
  for (std::size_t n = 0; n < slotCount; ++n) {
    UserRecord r;
    r.flags = 1;
    r.level = 1;
    r.slot = static_cast<std::uint16_t>(n);
    r.name = "u" + std::to_string(n);
    r.password = "p";
    auto b = EncodeUserRecord(r);
    common::AesCbcEncryptWith(c.key, c.iv, b.data(), b.size());
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

}  // namespace

TEST_F(UsersDbTest, SlotNumbersBeyondSixteenBitsAreNeitherTruncatedNorMisread) {
  ASSERT_EQ(db.OpenUsersDb(), 1);
  // Full table of 65536 slots: adding says there is no free slot, and slot 0 stays as it was.
  auto full = fullUsersFile(config(), kMaxUserSlots);
  ASSERT_TRUE(common::writeFileAtomic(db.sdiPath(), full));
  EXPECT_EQ(db.AddUser("newbie", "x", 1), -14);
  EXPECT_EQ(UsersDbErrorText(-14), "Нет свободной записи для нового пользователя");
  EXPECT_EQ(file(db.sdiPath()), full);
  // The last addressable slot is found by its own number.
  UserSlot slot = 0;
  ASSERT_EQ(db.FindUserByName("u65535", slot), 1);
  EXPECT_EQ(slot, 65535u);
  ASSERT_EQ(db.DeleteUser("u65535"), 1);
  std::vector<ListedUser> l;
  ASSERT_TRUE(db.ListUsers(l));
  EXPECT_EQ(l.size(), kMaxUserSlots - 1);
  EXPECT_EQ(l.front().name, "u0") << "slot 0 untouched";

  // One slot more than a record can name (a copied file of about 5.2 MB): refused with a message, never
  // changed, so deleting one account cannot delete another.
  auto over = fullUsersFile(config(), kMaxUserSlots + 1);
  ASSERT_TRUE(common::writeFileAtomic(db.sdiPath(), over));
  notices.clear();
  EXPECT_FALSE(db.ListUsers(l));
  EXPECT_EQ(db.FindUserByName("u65536", slot), -1);
  EXPECT_EQ(db.DeleteUser("u65536"), -9);
  EXPECT_EQ(db.AddUser("newbie", "x", 1), -1);
  EXPECT_EQ(file(db.sdiPath()), over);
  ASSERT_EQ(notices.size(), 1u) << "reported once";
  EXPECT_NE(notices[0].find("65537"), std::string::npos);
}
