// Key store file and the BIOS identification behind the users files' initialisation vector.
#include "platform/KeyStore.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QTemporaryDir>

#include "app/users/users_db.h"
#include "common/crypto.h"
#include "common/file_util.h"

namespace {
void put(const std::string& path, const std::string& text) { ASSERT_TRUE(common::writeFileAtomic(path, text)); }
std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }
}  // namespace

// Exactly: version without its line end, two zero bytes, date without its line end.
TEST(BiosIdentity, FixtureDmiFolder) {
  QTemporaryDir dir;
  const std::string d = dir.path().toStdString();
  put(d + "/bios_version", "1.2.3\n");
  put(d + "/bios_date", "03/15/2019\r\n");
  std::vector<std::uint8_t> want = bytes("1.2.3");
  want.push_back(0);
  want.push_back(0);
  for (char c : std::string("03/15/2019")) want.push_back(std::uint8_t(c));
  EXPECT_EQ(platform::BiosIdentityBytes(d), want);
  EXPECT_EQ(app::BuildMachineIv(d), common::Md5Buffer(want));

  // Missing files give a fixed text, so the value stays the same run after run.
  QTemporaryDir empty;
  std::vector<std::uint8_t> fixed = bytes("unknown");
  fixed.push_back(0);
  fixed.push_back(0);
  for (char c : std::string("unknown")) fixed.push_back(std::uint8_t(c));
  EXPECT_EQ(platform::BiosIdentityBytes(empty.path().toStdString()), fixed);
}

TEST(KeyStore, WriteReadEraseAndMode) {
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString() + "/users";
  platform::KeyStore ks(folder);
  std::vector<std::uint8_t> out;
  EXPECT_EQ(ks.read("Data", out), platform::KeyStore::Status::Missing);
  ASSERT_TRUE(ks.write("Data", std::vector<std::uint8_t>(80, 7)));
  ASSERT_TRUE(ks.write("Other", bytes("xyz")));
  ASSERT_TRUE(ks.write("Data", std::vector<std::uint8_t>(80, 9)));
  EXPECT_EQ(ks.read("Data", out), platform::KeyStore::Status::Ok);
  EXPECT_EQ(out, std::vector<std::uint8_t>(80, 9));
  struct stat st{};
  ASSERT_EQ(::stat(ks.filePath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_TRUE(ks.erase("Data"));
  EXPECT_EQ(ks.read("Data", out), platform::KeyStore::Status::Missing);
  EXPECT_EQ(ks.read("Other", out), platform::KeyStore::Status::Ok);
}

// A truncated or foreign file is reported as damaged, and a write does not silently replace it.
TEST(KeyStore, DamagedFile) {
  QTemporaryDir dir;
  platform::KeyStore ks(dir.path().toStdString());
  ASSERT_TRUE(ks.write("Data", std::vector<std::uint8_t>(80, 1)));
  auto whole = *common::readWholeFile(ks.filePath());
  for (std::size_t cut : {std::size_t(0), std::size_t(3), std::size_t(9), whole.size() - 1}) {
    ASSERT_TRUE(common::writeFileAtomic(ks.filePath(), std::span(whole.data(), cut)));
    std::vector<std::uint8_t> out;
    EXPECT_EQ(ks.read("Data", out), platform::KeyStore::Status::Damaged) << "cut at " << cut;
    EXPECT_FALSE(ks.write("Data", std::vector<std::uint8_t>(80, 2))) << "cut at " << cut;
  }
}
