// Settings file: reading a file as the Windows program writes it, and writing keys back in place.
#include "common/IniFile.h"
#include "common/cp1251.h"
#include "common/file_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

// The text is spelled in Windows-1251 bytes with CRLF line ends, as on disk. It mixes decimal, $
// and 0x numbers, a value that is no number, a comment and a section the tests do not write to.
const char* kFixture =
    "[MainForm]\r\n"
    "Caption=\xCF\xF0\xEE\xF4\xE8\xEB\xFC 1\r\n"   // "Профиль 1"
    "Left=120\r\n"
    "TOP=-5\r\n"
    "Width=abc\r\n"
    "\r\n"
    "[EventLog_Colors]\r\n"
    "Work_Bg=-16777211\r\n"
    "Alarm_Bg=$FF\r\n"
    "Warn_Bg=0x10\r\n"
    "; a comment kept as it is\r\n"
    "[Other]\r\n"
    "Foreign=kept\r\n";

// Each test works in its own directory, named after the process id and the test, so parallel runs
// do not touch each other's file. SetUp puts the fixture there and TearDown removes the whole
// directory.
class IniFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("ini_test_" + std::to_string(::getpid()) + "_" +
                                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    path = (dir / "linkoscope.ini").string();
    ASSERT_TRUE(common::writeFileAtomic(path, std::string(kFixture)));
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  // Returns the raw bytes, undecoded, so that encoding and line ends can be checked too. An
  // unreadable file gives an empty string.
  std::string readBack() {
    auto b = common::readWholeFile(path);
    return b ? std::string(b->begin(), b->end()) : std::string();
  }
  std::filesystem::path dir;
  std::string path;
};

TEST_F(IniFileTest, ReadsValuesWithoutCase) {
  common::IniFile ini(path);
  // Values come back as UTF-8 although the file holds Windows-1251.
  EXPECT_EQ(ini.readString("mainform", "caption", ""), "Профиль 1");
  EXPECT_EQ(ini.readInteger("MAINFORM", "left", 0), 120);
  EXPECT_EQ(ini.readInteger("MainForm", "Top", 0), -5);
  EXPECT_EQ(ini.readInteger("MainForm", "Width", 77), 77);     // not a number
  EXPECT_EQ(ini.readInteger("MainForm", "Height", 33), 33);    // missing
  EXPECT_EQ(ini.readInteger("EventLog_Colors", "Work_Bg", 0), -16777211);
  EXPECT_EQ(ini.readInteger("EventLog_Colors", "Alarm_Bg", 0), 255);
  EXPECT_EQ(ini.readInteger("EventLog_Colors", "Warn_Bg", 0), 16);
  EXPECT_TRUE(ini.readBool("MainForm", "Left", false));
  EXPECT_FALSE(ini.readBool("MainForm", "Missing", false));
}

TEST_F(IniFileTest, IntegerParsing) {
  // Decimal numbers must fit a signed 32-bit value, so 2147483648 is refused. Hexadecimal ones
  // give the 32-bit pattern, so $FFFFFFFF is -1, and $100000000 needs a 33rd bit.
  struct Case { const char* text; std::optional<std::int32_t> v; } cases[] = {
      {"0", 0}, {" 42 ", 42}, {"-1", -1}, {"$FFFFFFFF", -1}, {"0x7fffffff", 0x7fffffff},
      {"2147483648", std::nullopt}, {"-2147483648", INT32_MIN}, {"12a", std::nullopt}, {"", std::nullopt},
      {"0x", std::nullopt}, {"$100000000", std::nullopt}};
  for (auto& c : cases) EXPECT_EQ(common::parseIniInteger(c.text), c.v) << c.text;
}

TEST_F(IniFileTest, WriteKeepsOtherLinesAndAnotherWritersKeys) {
  common::IniFile ini(path);
  // Another program changes the file after we read it.
  std::string changed = std::string(kFixture) + "[Late]\r\nAdded=1\r\n";
  ASSERT_TRUE(common::writeFileAtomic(path, changed));
  // The key is matched without case, and the line keeps the file's spelling "Left".
  ini.writeInteger("MainForm", "left", 300);
  ini.writeString("MainForm", "NewKey", "Новое");
  ini.writeBool("Brand", "Flag", true);
  ASSERT_TRUE(ini.commit());
  std::string text = readBack();
  EXPECT_NE(text.find("Left=300\r\n"), std::string::npos);
  EXPECT_EQ(text.find("Left=120"), std::string::npos);
  // A new key goes after the last key of its section, before the blank line that separates it from
  // the next one.
  EXPECT_NE(text.find("TOP=-5\r\nWidth=abc\r\nNewKey=\xCD\xEE\xE2\xEE\xE5\r\n\r\n[EventLog_Colors]"), std::string::npos);
  EXPECT_NE(text.find("; a comment kept as it is\r\n"), std::string::npos);
  EXPECT_NE(text.find("[Late]\r\nAdded=1\r\n"), std::string::npos);
  EXPECT_NE(text.find("[Brand]\r\nFlag=1\r\n"), std::string::npos);
  EXPECT_EQ(ini.readInteger("MainForm", "Left", 0), 300);
  // The object had not seen this key when it was opened; commit merges into the file's current
  // content and takes that over.
  EXPECT_EQ(ini.readInteger("Late", "Added", 0), 1);
}

TEST_F(IniFileTest, FailedWriteLeavesFileAndReports) {
  // Opening a missing file is no error; only commit reports that the directory does not exist.
  common::IniFile ini((dir / "no_such_dir" / "x.ini").string());
  ini.writeInteger("A", "B", 1);
  std::string err;
  EXPECT_FALSE(ini.commit(&err));
  EXPECT_FALSE(err.empty());
}

}  // namespace
