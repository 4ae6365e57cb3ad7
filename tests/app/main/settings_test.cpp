// The settings file: every key's default, a file as the Windows program writes it, what a close writes,
// the node-protocol timing and its clamps.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "app/main/Settings.h"
#include "common/IniFile.h"
#include "common/cp1251.h"
#include "common/file_util.h"
#include "devices/site_controller/zt_volt_archive.h"
#include "platform/program_folder.h"
#include "sim/models/site_controller_sensors.h"
#include "support/comma_locale.h"

namespace {

using app::Settings;

// Builds an in-memory file with no path behind it. The test literals are UTF-8, but loadFromBytes
// takes the bytes as they lie on disk in cp1251, so the text is converted first; without that step
// the Cyrillic paths below would not compare equal after loading.
common::IniFile iniFrom(const std::string& utf8Text) {
  common::IniFile ini;
  ini.loadFromBytes(common::utf8ToCp1251(utf8Text));
  return ini;
}

TEST(Settings, EmptyFileGivesEveryDefault) {
  Settings s;
  // These three fields are given non-default values before the load, so the checks below show that
  // an absent key resets its field rather than leaving the old value in place.
  s.timerState = 1;
  s.activeProfilePath = "x";
  s.eventColorTable[0].background = 5;
  app::LoadIniSettings(iniFrom(""), s);
  const Settings d;
  EXPECT_EQ(s.mainForm, (app::WindowPlacement{100, 100, 250, 300}));
  EXPECT_EQ(s.activeProfilePath, "");
  EXPECT_EQ(s.eventLog, (app::WindowPlacement{200, 200, 250, 300}));
  EXPECT_FALSE(s.mainFormSaved);  // the first start: no placement saved
  EXPECT_FALSE(s.eventLogSaved);
  EXPECT_TRUE(s.eventLogVisible);
  EXPECT_EQ(s.eventColorTable, app::kDefaultEventColors);
  EXPECT_EQ(s.eventColorTable[int(app::EventColorKind::Off)].background, 0x80000011u);
  EXPECT_EQ(s.eventColorTable[int(app::EventColorKind::Offline)].text, 0xFFFFFFu);
  EXPECT_EQ(s.fastAlarmEnabled, 1);
  EXPECT_EQ(s.eventLogColumns, (std::array<std::int32_t, 5>{16, 25, 30, 60, 100}));
  EXPECT_EQ(s.timerState, 200);
  EXPECT_EQ(s.time1, 300u);
  EXPECT_EQ(s.time2, 150u);
  EXPECT_EQ(s.knetKeepAliveTime, 40);
  EXPECT_EQ(s.knetReplyNum, 3);
  EXPECT_EQ(s.knetSmartRoutesLoading, 1);
  EXPECT_EQ(s.knetFixId, 0);
  EXPECT_EQ(s.knetUseNat, 0);
  EXPECT_EQ(s.deviceAutoProg, 0u);
  EXPECT_EQ(s.soundRetry, 10);
  EXPECT_TRUE(s.toolTipEnabled);
  EXPECT_EQ(s.toolTipTimeout, 10u);
  EXPECT_EQ(s.blinkEnabled, 1);
  EXPECT_EQ(s.blinkRetry, 25);
  EXPECT_FALSE(s.runMinimize);
  EXPECT_FALSE(s.minToTray);
  EXPECT_FALSE(s.runSevCopy);
  EXPECT_EQ(s.ackEnabled, 0);
  EXPECT_EQ(s.ackSoundEnabled, 0);
  EXPECT_EQ(s.ackSoundPath, "");
  EXPECT_EQ(s.gezForm, (app::WindowPlacement{300, 500, 289, 350}));
  EXPECT_EQ(s.jx42Form, (app::WindowPlacement{200, 450, 360, 620}));
  EXPECT_EQ(s.yq47MainForm, (app::WindowPlacement{100, 450, 360, 715}));
  EXPECT_TRUE(s.ywConfigAutoRead);
  // Integer division: 40 / 3 = 13, with the remainder dropped.
  EXPECT_EQ(app::knetTimeUnit(s), 13);
  EXPECT_EQ(app::knetRetryCount(s), 3);
  (void)d;
}

// A file as the Windows program leaves it: CRLF, mixed case, hex, negative colours, junk values.
TEST(Settings, WindowsFileIsReadAsWritten) {
  // Each odd value covers one parsing rule: section and key names match in any case, "$320" and
  // "0x1F4" are both hex (800 and 500), and text that is no number, such as "abc", falls back to
  // the default of that key alone.
  const std::string text =
      "[mainform]\r\nTOP=12\r\nleft=-5\r\nWidth=$320\r\nHeight=abc\r\nCaption=/data/Профили/Сеть 1/DevTree.dtr\r\n"
      "[EventLog]\r\nVisible=0\r\nFastAlarmEnabled=0\r\n"
      "[EventLog_Colors]\r\nbgColorOff=-2147483631\r\ntextColorWork=0xFF\r\n"
      "[Timers]\r\nTimerState=0x1F4\r\nTime1=77\r\nTIME2=\r\n"
      "[Knet_settings]\r\nKnet_keep_alive_time=1200\r\nKnet_reply_num=3\r\nKnet_Use_Nat=257\r\n"
      "[GeneralOptions]\r\nRunSevCopy=1\r\nRunMinimize=2\r\n"
      "[Acknowledgement]\r\nSoundPath=C:\\Звук\\ack.wav\r\n"
      "[YW-61]\r\nConfigAutoRead=0\r\n"
      "[JX42_FORM]\r\nHeight=700\r\n";
  Settings s;
  app::LoadIniSettings(iniFrom(text), s);
  // The order is top, left, width, height. Height=abc gives the default 300, while the three
  // readable values beside it are still taken.
  EXPECT_EQ(s.mainForm, (app::WindowPlacement{12, -5, 0x320, 300}));
  EXPECT_TRUE(s.mainFormSaved);
  EXPECT_FALSE(s.eventLogSaved) << "a section with other keys holds no placement";
  EXPECT_EQ(s.activeProfilePath, "/data/Профили/Сеть 1/DevTree.dtr");
  EXPECT_FALSE(s.eventLogVisible);
  EXPECT_EQ(s.fastAlarmEnabled, 0);
  EXPECT_EQ(s.eventColorTable[int(app::EventColorKind::Off)].background, 0x80000011u);
  EXPECT_EQ(s.eventColorTable[int(app::EventColorKind::Work)].text, 0xFFu);
  EXPECT_EQ(s.timerState, 500);
  EXPECT_EQ(s.time1, 77u);   // "Time1" is the key TIME1
  EXPECT_EQ(s.time2, 150u);  // empty value: the default
  EXPECT_EQ(s.knetKeepAliveTime, 1200);
  EXPECT_EQ(s.knetUseNat, 1);  // the 8-bit field keeps the low bits
  EXPECT_TRUE(s.runSevCopy);
  // The file holds RunMinimize=2, so a flag is true for a nonzero value other than 1 as well.
  EXPECT_TRUE(s.runMinimize);
  EXPECT_EQ(s.ackSoundPath, "C:\\Звук\\ack.wav");
  EXPECT_FALSE(s.ywConfigAutoRead);
  EXPECT_EQ(s.jx42Form.height, 700);
  // Only Height is in the section; the missing Width gets its own default, so a placement may be
  // partly stored.
  EXPECT_EQ(s.jx42Form.width, 360);
  // 1200 / 3 = 400 does not fit the 8-bit unit: held to 255.
  EXPECT_EQ(app::knetTimeUnit(s), 255);
}

// A stored 0 must stay distinct from a missing key, which would give 200.
TEST(Settings, TimerStateZeroIsTakenUnchanged) {
  Settings s;
  app::LoadIniSettings(iniFrom("[Timers]\r\nTimerState=0\r\n"), s);
  EXPECT_EQ(s.timerState, 0);
}

TEST(Settings, ReplyNumIsHeldToOneToTwentyAfterTheEightBitCut) {
  // The order of the two steps decides the result: the value is first cut to 8 bits, then held to
  // 1..20. For 259 the cut leaves 259 - 256 = 3, which is in range; clamping first would give 20
  // instead.
  struct Case {
    const char* value;
    int replies;
    int unit;  // with keep-alive 40
  };
  const Case cases[] = {
      {"0", 1, 40},     // would divide by zero
      {"256", 1, 40},   // 8-bit cut gives 0
      {"259", 3, 13},   // 8-bit cut gives 3
      {"21", 20, 2},
      {"-1", 20, 2},    // 0xFF after the cut
      {"3", 3, 13},
      {"junk", 3, 13},  // the default
  };
  for (const auto& c : cases) {
    Settings s;
    // The keep-alive key is left out, so its default of 40 applies and each expected unit is 40
    // divided by the held reply count, for example 40 / 20 = 2.
    app::LoadIniSettings(iniFrom(std::string("[Knet_settings]\r\nKnet_reply_num=") + c.value + "\r\n"), s);
    EXPECT_EQ(s.knetReplyNum, c.replies) << c.value;
    EXPECT_EQ(app::knetTimeUnit(s), c.unit) << c.value;
  }
  Settings s;
  // Set directly on the struct, past the loader, so the lower bound of 1 has to come from
  // knetTimeUnit itself.
  s.knetKeepAliveTime = 0;
  EXPECT_EQ(app::knetTimeUnit(s), 1);  // never a unit of 0
}

TEST(Settings, CloseWritesOnlyItsKeysAndKeepsOtherWriters) {
  QTemporaryDir dir;
  const std::string path = dir.path().toStdString() + "/linkoscope.ini";
  // GEZ_Form mixes a key written at close (Top) with one that is not (PortNum), so saving has to
  // replace single keys and not whole sections.
  const std::string before =
      "; comment\r\n[GEZ_Form]\r\nPortNum=4\r\nTop=1\r\n[Timers]\r\nTimerState=300\r\n[ZT73_Log]\r\nFolder=C:\\x\r\n";
  ASSERT_TRUE(common::writeFileAtomic(path, common::utf8ToCp1251(before)));
  Settings s;
  s.timerState = 999;  // an option: not written at close
  s.mainForm = {1, 2, 3, 4};
  s.activeProfilePath = "/p/Сеть/DevTree.dtr";
  s.eventLogVisible = false;
  s.gezForm.top = 42;
  s.eventColorTable[int(app::EventColorKind::Off)].background = 0x80000011u;
  common::IniFile ini(path);
  // Saving only queues the changes in ini; the file is written by commit.
  app::SaveIniSettings(s, ini);
  std::string err;
  ASSERT_TRUE(ini.commit(&err)) << err;

  // A second object re-reads the file, so the checks see what reached the disk and not the state
  // held by ini.
  common::IniFile back(path);
  ASSERT_TRUE(back.reload());
  EXPECT_EQ(back.readInteger("Timers", "TimerState", 0), 300);
  EXPECT_EQ(back.readInteger("GEZ_Form", "PortNum", 0), 4);
  EXPECT_EQ(back.readInteger("GEZ_Form", "Top", 0), 42);
  EXPECT_EQ(back.readString("ZT73_Log", "Folder", ""), "C:\\x");
  EXPECT_FALSE(back.hasSection("EventLog_Colors"));
  EXPECT_EQ(back.readString("MainForm", "Caption", ""), "/p/Сеть/DevTree.dtr");
  // Compares the raw stored text, which tells a written "0" from a key that is absent.
  EXPECT_EQ(back.value("EventLog", "Visible"), std::optional<std::string>("0"));

  Settings r;
  app::LoadIniSettings(back, r);
  EXPECT_EQ(r.mainForm, s.mainForm);
  EXPECT_EQ(r.activeProfilePath, s.activeProfilePath);
  EXPECT_EQ(r.timerState, 300);
}

TEST(Settings, OptionsRoundTripWithNegativeColours) {
  Settings s;
  s.eventColorTable[int(app::EventColorKind::Off)].background = 0x80000011u;
  s.eventColorTable[int(app::EventColorKind::On)].text = 0x00123456u;
  s.time1 = 42;
  s.knetUseNat = 1;
  s.ackSoundPath = "звук.wav";
  common::IniFile ini;
  app::SaveIniOptions(s, ini);
  // applyPending merges the queued changes into the given file text, here an empty one, and
  // returns the result without touching the disk.
  const std::string text = ini.applyPending("");
  // Colours are stored as signed decimals: 0x80000011 is 2147483665, and less 2^32 that is
  // -2147483631.
  EXPECT_NE(text.find("bgColorOff=-2147483631\r\n"), std::string::npos);
  EXPECT_NE(text.find("Time1=42\r\n"), std::string::npos);
  common::IniFile back;
  // The text is already in the file's encoding, so it is loaded without the conversion iniFrom
  // makes.
  back.loadFromBytes(text);
  Settings r;
  app::LoadIniSettings(back, r);
  EXPECT_EQ(r.eventColorTable, s.eventColorTable);
  EXPECT_EQ(r.time1, 42u);
  EXPECT_EQ(r.knetUseNat, 1);
  EXPECT_EQ(r.ackSoundPath, "звук.wav");
}

TEST(Settings, FailedWriteIsReportedWithTheFileName) {
  QTemporaryDir dir;
  // The folder does not exist, so the write has to fail. This SaveIniSettings overload takes no
  // file and finds it through the program folder.
  platform::setProgramFolderForTests(dir.path().toStdString() + "/no/such/folder");
  std::string err;
  EXPECT_FALSE(app::SaveIniSettings(&err));
  EXPECT_NE(err.find("Unable to write to "), std::string::npos) << err;
  EXPECT_NE(err.find("linkoscope.ini"), std::string::npos) << err;
}

TEST(Settings, LoaderHandsTheNodeTimingOver) {
  QTemporaryDir dir;
  platform::setProgramFolderForTests(dir.path().toStdString());
  ASSERT_TRUE(common::writeFileAtomic(platform::settingsFilePath(),
                                      std::string("[Knet_settings]\r\nKnet_keep_alive_time=60\r\nKnet_reply_num=4\r\n")));
  // The sink passes unsigned bytes, so -1 can remain only if it was never called.
  int retry = -1, unit = -1;
  app::setNodeTimingSink([&](std::uint8_t r, std::uint8_t u) {
    retry = r;
    unit = u;
  });
  app::LoadIniSettings();
  // The sink holds references to the two locals, so it is removed before they go out of scope.
  app::setNodeTimingSink({});
  EXPECT_EQ(retry, 4);
  // 60 / 4 = 15.
  EXPECT_EQ(unit, 15);
  EXPECT_FALSE(app::IsSeveralCopiesAllowed(platform::settingsFilePath()));
  // LoadIniSettings without arguments fills the shared settings object; it is put back to defaults
  // so the values do not leak into other tests.
  app::settings() = Settings{};
}

}  // namespace

namespace {

// Under the operators' Russian locale (decimal comma) the settings file and an exported text are written byte
// for byte as under "C".
TEST(Settings, FileAndExportedTextAreTheSameUnderTheRussianLocale) {
  QTemporaryDir dir;
  Settings s;
  s.mainForm = {-12, 40, 1024, 768};
  s.timerState = 300;
  s.activeProfilePath = "/p/Сеть/DevTree.dtr";
  s.eventColorTable[int(app::EventColorKind::Off)].background = 0x80000011u;
  // Queues both groups of keys in one IniFile, commits once and returns the raw bytes. EXPECT is
  // used because ASSERT needs a function returning void; an unreadable file gives an empty string.
  auto write = [&](const std::string& name) {
    const std::string path = dir.path().toStdString() + "/" + name;
    common::IniFile ini(path);
    app::SaveIniSettings(s, ini);
    app::SaveIniOptions(s, ini);
    std::string err;
    EXPECT_TRUE(ini.commit(&err)) << err;
    const auto bytes = common::readWholeFile(path);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
  };
  const std::vector<devices::zt::ZtArchiveSample> samples{{net::sim::kSimArchiveStart + 3723, 60.5f},
                                                          {net::sim::kSimArchiveStart + 3783, 59.25f}};
  // Both reference texts must be made before CommaLocale is constructed, since the comma locale is
  // in force from there on.
  const std::string iniUnderC = write("c.ini");
  const std::string textUnderC = devices::zt::archiveText(samples, "Ввод 60В");
  testsupport::CommaLocale comma;
  LINKO_REQUIRE_COMMA_LOCALE(comma);
  // A new file name makes this write start from nothing, as the first did, instead of merging into
  // c.ini.
  EXPECT_EQ(write("ru.ini"), iniUnderC);
  EXPECT_EQ(devices::zt::archiveText(samples, "Ввод 60В"), textUnderC);
  // Equality alone would also hold if both texts had a comma, so the decimal point is checked on
  // its own: 60.5 is written as 60.50.
  EXPECT_NE(textUnderC.find("60.50"), std::string::npos);
}

}  // namespace
