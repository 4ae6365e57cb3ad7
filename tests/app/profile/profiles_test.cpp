// Profiles: paths from DevTree.dtr, the parent folder name, the name checks, pr_info.txt and the folders
// of a new profile.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "app/profile/profiles.h"
#include "common/cp1251.h"
#include "common/file_util.h"

namespace {

// derivePaths takes the path of the tree file, cuts it at the last separator and joins the folder
// left, /data/Profiles/Net1, with a fixed name for each path. The test compares strings only and
// looks nothing up on disk.
TEST(Profiles, PathsFollowTheTreeFilesFolder) {
  app::ProfileState p;
  p.derivePaths("/data/Profiles/Net1/DevTree.dtr");
  EXPECT_EQ(p.ProfileDevCfgDir, "/data/Profiles/Net1/DevCfg");
  EXPECT_EQ(p.ConfNodesPath, "/data/Profiles/Net1/conf_nodes.cfg");
  EXPECT_EQ(p.ConfNodesConDescPath, "/data/Profiles/Net1/conf_nodes_con_desc.cfg");
  EXPECT_EQ(p.RawTreePath, "/data/Profiles/Net1/raw_tree.dat");
  EXPECT_EQ(p.ConnectPath, "/data/Profiles/Net1/connect.dat");
  EXPECT_EQ(p.RHostPath, "/data/Profiles/Net1/rhost.dat");
  EXPECT_EQ(p.RoutesLogPath, "/data/Profiles/Net1/knet_routes_log.txt");
  EXPECT_EQ(p.SoundPath, "/data/Profiles/Net1/sound.cfg");
  EXPECT_EQ(p.AlarmMaskPath, "/data/Profiles/Net1/alarm_mask.cfg");
  EXPECT_EQ(p.ProfileEventLogDir, "/data/Profiles/Net1/Event_logs");
  EXPECT_EQ(p.profileFolder(), "/data/Profiles/Net1");
  // Checks one path that was handed in and one that was derived from it, as both kinds have to be
  // emptied when a profile is closed.
  p.clearPaths();
  EXPECT_TRUE(p.DevTreePath.empty());
  EXPECT_TRUE(p.ConnectPath.empty());
}

// The name is what stands between the last two separators, and both the slash and the backslash
// count as one. With a single separator it runs from the start of the string, so
// "Net1/DevTree.dtr" still gives Net1; with none there is no folder and the result is empty.
TEST(Profiles, ParentFolderName) {
  EXPECT_EQ(app::GetParentFolderName("/x/Profiles/Net1/DevTree.dtr"), "Net1");
  EXPECT_EQ(app::GetParentFolderName("C:\\KERVA\\Profiles\\Net1\\DevTree.dtr"), "Net1");
  EXPECT_EQ(app::GetParentFolderName("abc"), "");
  EXPECT_EQ(app::GetParentFolderName("Net1/DevTree.dtr"), "Net1");
}

TEST(Profiles, NameChecks) {
  QTemporaryDir dir;
  const std::string root = dir.path().toStdString();
  ASSERT_TRUE(common::makeDirs(root + "/Есть"));
  // The tree file is what makes a name taken: this folder holds one and is refused below, the next
  // has none.
  ASSERT_TRUE(common::writeFileAtomic(root + "/Есть/DevTree.dtr", std::string("A\r\n")));
  ASSERT_TRUE(common::makeDirs(root + "/Пустая"));  // a folder without a tree is accepted
  struct Case {
    const char* name;
    const char* message;  // nullptr: accepted
  };
  // Dots are judged by position: "." alone and any ".." are refused, while the single dot inside
  // Net.v2 passes. Control characters have to be found by code point, not by byte: the second
  // letter "т" of "Сеть" is the bytes D1 82, and 82 taken alone would look like a C1 control.
  const Case cases[] = {
      {"", app::kMsgNameEmpty},
      {"   \t ", app::kMsgNameEmpty},
      {"Есть", app::kMsgNameExists},
      {"  Есть  ", app::kMsgNameExists},  // trimmed first
      {"a/b", app::kMsgNameBadChars},
      {"a\\b", app::kMsgNameBadChars},
      {"..", app::kMsgNameBadChars},
      {"x..y", app::kMsgNameBadChars},
      {".", app::kMsgNameBadChars},
      {"a\nb", app::kMsgNameBadChars},
      {"a\x7f", app::kMsgNameBadChars},
      {"a\xc2\x85", app::kMsgNameBadChars},     // U+0085, a C1 control
      {"网络", app::kMsgNameNotCp1251},
      {"Сеть 1", nullptr},
      {"Пустая", nullptr},
      {"Net.v2", nullptr},
  };
  for (const auto& c : cases) {
    const std::string msg = app::checkProfileName(c.name, root);
    if (c.message)
      EXPECT_EQ(msg, c.message) << c.name;
    else
      EXPECT_EQ(msg, "") << c.name;
  }
}

TEST(Profiles, NewProfileMakesItsFoldersAndPrInfo) {
  QTemporaryDir dir;
  // The Profiles folder does not exist yet, so createProfile has to make the root as well as the
  // folders below it.
  const std::string root = dir.path().toStdString() + "/Profiles";
  app::ProfileState p;
  std::string err;
  // The spaces around the name are trimmed before it is used, so the folder, ProfileName and
  // pr_info.txt agree on "Сеть 1".
  ASSERT_TRUE(app::createProfile(root, " Сеть 1 ", p, &err)) << err;
  const std::string folder = root + "/Сеть 1";
  EXPECT_EQ(p.ProfileName, "Сеть 1");
  EXPECT_EQ(p.DevTreePath, folder + "/DevTree.dtr");
  EXPECT_EQ(p.PrInfoPath, folder + "/pr_info.txt");
  EXPECT_TRUE(common::dirExists(folder + "/DevCfg/DSControl"));
  EXPECT_TRUE(common::dirExists(folder + "/Event_logs"));
  // Only the path of the tree is set. Since a folder without a tree passes the name check, the
  // same name is still accepted until a tree is written there.
  EXPECT_FALSE(common::fileExists(p.DevTreePath));
  const auto bytes = common::readWholeFile(p.PrInfoPath);
  ASSERT_TRUE(bytes);
  // The name alone, Windows-1251, no line end.
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), common::utf8ToCp1251("Сеть 1"));
}

TEST(Profiles, NewProfileReportsAFolderItCannotMake) {
  QTemporaryDir dir;
  // A plain file in place of the root makes the folder step fail whatever rights the test runs
  // with.
  const std::string blocker = dir.path().toStdString() + "/file";
  ASSERT_TRUE(common::writeFileAtomic(blocker, std::string("x")));
  app::ProfileState p;
  std::string err;
  EXPECT_FALSE(app::createProfile(blocker, "A", p, &err));
  EXPECT_FALSE(err.empty());
}

// The dash has one space on each side when there is no profile, and two when a profile name
// follows.
TEST(Profiles, Captions) {
  EXPECT_EQ(app::captionNoProfile("1.00"), "Линкоскоп v1.00 - нет профиля");
  EXPECT_EQ(app::captionUnconfigured("1.00", "A"), "Линкоскоп v1.00  -  A (не настроен)");
  EXPECT_EQ(app::captionProfile("3.07", "A"), "Линкоскоп v3.07  -  A");
}

}  // namespace
