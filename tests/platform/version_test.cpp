// Version text and the program folder rule.
#include <gtest/gtest.h>

#include "linko_version.h"
#include "platform/program_folder.h"
#include "platform/version.h"

namespace {

TEST(Version, Formats) {
  // The minor number is padded to two digits, so 7 becomes "07" while 12 stays as it is.
  EXPECT_EQ(platform::formatVersion(3, 7), "3.07");
  EXPECT_EQ(platform::formatVersion(1, 12), "1.12");
  // Of four numbers only the first two are used: 3 and 7 give "3.07".
  EXPECT_EQ(platform::shortVersion("3.7.0.1"), "3.07");
  EXPECT_EQ(platform::shortVersion("3.7"), "3.7");  // not four numbers: as stored
  EXPECT_EQ(platform::shortVersion(""), "");
  platform::ReadVersionInfo();
  EXPECT_EQ(platform::VersionText(), platform::formatVersion(LINKO_VERSION_MAJOR, LINKO_VERSION_MINOR));
  const std::string& date = platform::ProductDateText();
  // Only the shape is checked, ten characters with dots at positions 2 and 5, since the date
  // itself varies.
  ASSERT_EQ(date.size(), 10u);
  EXPECT_EQ(date[2], '.');
  EXPECT_EQ(date[5], '.');
}

TEST(ProgramFolder, RuleAndPaths) {
  // The flag decides: true keeps the first folder, false takes the second.
  EXPECT_EQ(platform::chooseProgramFolder("/opt/l", true, "/home/u/.local/share/linkoscope"), "/opt/l");
  EXPECT_EQ(platform::chooseProgramFolder("/opt/l", false, "/home/u/.local/share/linkoscope"),
            "/home/u/.local/share/linkoscope");
  // The settings name follows the executable's: folder and `.exe` go, `.ini` is added.
  EXPECT_EQ(platform::settingsFileNameFor("/opt/l/linkoscope"), "linkoscope.ini");
  EXPECT_EQ(platform::settingsFileNameFor("/opt/l/Linko.exe"), "Linko.ini");
  // The trailing slash is dropped, so the paths built below have single separators.
  platform::setProgramFolderForTests("/tmp/pf/");
  EXPECT_EQ(platform::programFolder(), "/tmp/pf");
  EXPECT_EQ(platform::settingsFilePath(), "/tmp/pf/linkoscope.ini");
  EXPECT_EQ(platform::profilesFolder(), "/tmp/pf/Profiles");
  EXPECT_EQ(platform::usersFolder(), "/tmp/pf/users");
  EXPECT_EQ(platform::errorLogPath(), "/tmp/pf/Error.log");
}

}  // namespace
