/*
 * Checks how the console's settings and subscriber trees are stored on disk and searched in
 * memory. The settings tests save and load through a scratch folder and look at fixed byte offsets
 * as well as the fields read back. The tree tests build file bytes in memory with consoleTreeItem,
 * or save a real tree, and then decode them into a ConsoleTree and an ExtLines list. An external
 * subscriber's word ties those two together, as its second byte is an index into
 * ExtLines::numbers. The last test needs no file and works on trees built by append.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "common/ByteReader.h"
#include "common/file_util.h"
#include "dispatch/console/console_files.h"
#include "dispatch/console/console_tree_bytes.h"

namespace {

using namespace dispatch::console;
namespace fs = std::filesystem;

class ConsoleFilesDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test processes running at the same time out of each other's
    // folder. Tests of one process share the path, and an earlier run that died may have left it
    // behind, so it is wiped before it is created.
    dir = (fs::temp_directory_path() / ("console_files_" + std::to_string(::getpid()))).string();
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string dir;
};

TEST_F(ConsoleFilesDir, IniMissingWrongMagicAndForcedStates) {
  DsControlIni ini;
  // A value other than the default, set beforehand, so that the zero expected below proves the
  // failed load cleared the structure rather than left it alone.
  ini.operatorNumberSet = 1;
  EXPECT_EQ(LoadDsControlIni(dir + "/none.ini", ini), -1);
  EXPECT_EQ(ini.operatorNumberSet, 0);
  for (std::size_t i = 0; i < kDsOptionsSize; ++i)
    EXPECT_EQ(ini.options.bytes[i], i == ConsoleOptions::kExtendedStates ? 0xFF : 0) << i;

  // The size is that of a full settings file, so the -2 comes from the first bytes: a good file
  // starts 4D DA 8A DA, this one 4C 00 00 00.
  std::vector<std::uint8_t> bad(871, 0);
  bad[0] = 0x4C;
  ASSERT_TRUE(common::writeFileAtomic(dir + "/bad.ini", bad));
  ini.operatorNumberSet = 1;
  EXPECT_EQ(LoadDsControlIni(dir + "/bad.ini", ini), -2);
  EXPECT_EQ(ini.operatorNumberSet, 0);
  EXPECT_EQ(ini.options.bytes[ConsoleOptions::kExtendedStates], 0xFF);

  DsControlIni w;
  w.gatewayIndex = 7;
  w.gatewayType = 0x23;
  w.gatewayAddress = {10, 20, 3, 6};
  std::copy_n("IB2-KB5", 7, w.gatewayName.begin());
  w.operatorNumber = {0, 0, 0, 0x01, 0x01, 0x01};
  w.operatorNumberSet = 1;
  w.options.setPoll(kPollOperatorMs, 500);
  // Cleared on purpose: the saved file must still hold 0xFF there, so saving forces this byte
  // whatever the caller put in it.
  w.options.bytes[ConsoleOptions::kExtendedStates] = 0;
  w.options.setU16(ConsoleOptions::kTreeFormat, kDsTreeFormat);
  const std::string path = dir + "/DSControl.ini";
  ASSERT_EQ(SaveDsControlIni(path, w), 1);
  const auto bytes = common::readWholeFile(path).value();
  // The offsets below fix the layout that existing files rely on: type at 6, address from 8, name
  // from 12, the operator number ending at 81, its flag at 82 and the options from 83. Within the
  // options, the poll value is a little-endian 32-bit number at 206 + 28 and the tree format a
  // 16-bit one at 780. Moving an option breaks these checks even if saving and loading still agree
  // with each other.
  ASSERT_EQ(bytes.size(), 871u);
  EXPECT_EQ((std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 4)), (std::vector<std::uint8_t>{0x4D, 0xDA, 0x8A, 0xDA}));
  EXPECT_EQ(bytes[6], 0x23);
  EXPECT_EQ(bytes[8], 10);
  EXPECT_EQ(bytes[12], 'I');
  EXPECT_EQ(bytes[81], 0x01);
  EXPECT_EQ(bytes[82], 1);
  EXPECT_EQ(bytes[83 + 5], 0xFF);
  EXPECT_EQ(common::loadU32Le(bytes.data() + 83 + 206 + 28), 500u);
  EXPECT_EQ(common::loadU16Le(bytes.data() + 83 + 780), 0x0102);

  // A cut file keeps what it holds and leaves the tail cleared.
  ASSERT_TRUE(common::writeFileAtomic(dir + "/cut.ini", std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 80)));
  DsControlIni r;
  // The 80 bytes kept end inside the operator number, before its flag at 82. The load still
  // succeeds with 1: the address from bytes 8 to 11 survives, the flag reads 0, and the extended
  // states are forced to 0xFF although no option byte was read.
  EXPECT_EQ(LoadDsControlIni(dir + "/cut.ini", r), 1);
  EXPECT_EQ(r.gatewayAddress, w.gatewayAddress);
  EXPECT_EQ(r.operatorNumberSet, 0);
  EXPECT_EQ(r.options.bytes[ConsoleOptions::kExtendedStates], 0xFF);

  // No folder: the save fails and leaves nothing behind.
  EXPECT_EQ(SaveDsControlIni(dir + "/DSControl/DSControl.ini", w), -1);
  EXPECT_FALSE(fs::exists(dir + "/DSControl"));
}

TEST_F(ConsoleFilesDir, ShowDefaults) {
  ConsoleOptions o;
  o.bytes[ConsoleOptions::kConfPendingIndex] = 0;
  // A pending count of 5 beside index 0 must not survive: it is expected to be 0 once the defaults
  // are applied.
  o.setU32(ConsoleOptions::kConfPendingCount, 5);
  // Poll slot 0 is still 0 here, which is what lets the whole table of poll defaults be filled in.
  // With 100 in that slot, as further down, a zero timeout stays zero.
  o.applyShowDefaults();
  const int polls[] = {250, 10, 3, 1000, 200, 10, 4, 500, 10, 5};
  for (int s = 0; s < kPollSlots; ++s) EXPECT_EQ(o.poll(s), polls[s]);
  EXPECT_EQ(o.bytes[ConsoleOptions::kCallPanelCloseSec], 10);
  EXPECT_EQ(o.bytes[ConsoleOptions::kNameChars], 8);
  EXPECT_EQ(o.u32(ConsoleOptions::kLogFileSizeMb), 100u);
  EXPECT_EQ(o.u32(ConsoleOptions::kLogFileCount), 3u);
  EXPECT_EQ(o.u32(ConsoleOptions::kLogRows), 300u);
  EXPECT_EQ(o.u32(ConsoleOptions::kConfPendingCount), 0u);
  // Poll slot 0 set: the other slots keep what they hold.
  ConsoleOptions k;
  k.setPoll(0, 100);
  k.applyShowDefaults();
  EXPECT_EQ(k.poll(0), 100);
  EXPECT_EQ(k.poll(kPollTimeoutSec), 0);
}

TEST(ConsoleTreeFileRead, LevelsPicturesAndExternalLines) {
  // The numbers after each text are the level, the subscriber flag and the word. The word's low
  // byte is the kind, here 5 or 4 for an external line, and the next byte is an index.
  std::vector<std::uint8_t> f;
  consoleTreeItem(f, "A", 0, 0);
  consoleTreeItem(f, "B #20201", 1, 1, 5);
  consoleTreeItem(f, "C", 1, 0);
  consoleTreeItem(f, "D #1", 2, 1, 5 | (1 << 8) | (3u << 24));
  consoleTreeItem(f, "E", 0, 0);
  consoleTreeItem(f, "M #2", 1, 1, 5 | 0x10);
  consoleTreeItem(f, "X1 #8123", 1, 1, 4 | (0 << 8), "30302");
  consoleTreeItem(f, "X2 #8124", 1, 1, 4 | (1 << 8), "30302");
  consoleTreeItem(f, "Deep", 4, 0);  // a jump of three levels is one
  consoleTreeItem(f, "Back", 1, 0);
  f.resize(f.size() + 50, 0);  // a cut item at the end is dropped

  ConsoleTree t;
  ExtLines ext;
  EXPECT_EQ(DecodeDsTreeFile(f, {&t, &ext, true, false}, kPicGroup, kDsTreeFormat), 10);
  struct Row { int level, parent, image, state; std::uint32_t word; };
  // Parents are item indexes. "Deep" is stored at level 4 right after an item of level 1, so it
  // becomes level 2 under item 7, and "Back" returns to item 4. Groups get word 2 from the group
  // picture. A bare word 5 gives picture 4, while 5 with a further bit set, such as 0x15, gives
  // 16.
  const Row want[] = {
      {0, -1, 11, 2, 2}, {1, 0, 4, 1, 5}, {1, 0, 11, 2, 2}, {2, 2, 16, 1, 5 | (1 << 8) | (3u << 24)},
      {0, -1, 11, 2, 2}, {1, 4, 16, 1, 0x15}, {1, 4, 16, 1, 4}, {1, 4, 16, 1, 4 | (1 << 8)},
      {2, 7, 11, 2, 2}, {1, 4, 11, 2, 2},
  };
  ASSERT_EQ(t.count(), 10);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(t.at(i).level, want[i].level) << i;
    EXPECT_EQ(t.at(i).parent, want[i].parent) << i;
    EXPECT_EQ(t.at(i).image, want[i].image) << i;
    EXPECT_EQ(t.at(i).stateIndex, want[i].state) << i;
    EXPECT_EQ(t.at(i).word, want[i].word) << i;
  }
  // Both external items keep an entry of their own, so the indexes 0 and 1 in their words stay
  // valid, while the repeated number makes a single line.
  EXPECT_EQ(ext.numbers, (std::vector<std::string>{"30302", "30302"}));
  ASSERT_EQ(ext.lines.size(), 1u);
  EXPECT_EQ(ext.lines[0].number, "30302");

  // The configuration's group tree: its first item is the quick-call list.
  ConsoleTree cfg;
  // The same bytes decode without an ExtLines list, even though they contain external items. Item
  // 4 is also at the top level but keeps the group picture, so the special treatment ends with the
  // first item.
  DecodeDsTreeFile(f, {&cfg, nullptr, false, true}, kPicGroup, kDsTreeFormat);
  EXPECT_EQ(cfg.at(0).image, kPicQuickCalls);
  EXPECT_EQ(cfg.at(0).stateIndex, 0);
  EXPECT_EQ(cfg.at(4).image, kPicGroup);
}

TEST(ConsoleTreeFileRead, GroupWordsMigrationAndNames) {
  struct Case { std::uint16_t format; std::uint32_t stored, read; };
  // In formats 0x0000 and 0x0101 the subscriber kinds 2 and 3 are read as 4 and 5; from 0x0102 on
  // they stay. The stored 2 | (4 << 8) becomes plain 4 because the number "777" lands at index 0
  // of an empty list, replacing the old index 4.
  const Case cases[] = {
      {0x0102, 3, 3}, {0x0101, 3, 5}, {0x0000, 2 | (4 << 8), 4},  // an external subscriber then points to the number it added
      // Only the earlier subscriber kinds move: a word of kind 5 in an old file stays (its number bytes, not
      // read, make a cut item that is dropped).
      {0x0000, 5 | (1 << 8), 5 | (1 << 8)}, {0x0200, 3, 3},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> f;
    consoleTreeItem(f, "S", 0, 1, c.stored, "777");
    ConsoleTree t;
    ExtLines ext;
    DecodeDsTreeFile(f, {&t, &ext, false, false}, kPicConference, c.format);
    ASSERT_EQ(t.count(), 1);
    EXPECT_EQ(t.at(0).word, c.read) << c.format << " " << c.stored;
  }
  // Group items get their word from the picture the caller passes, for example 34 gives 1. Format
  // 0 is used here, yet the words 2 and 3 are not moved up, so the migration must stay limited to
  // subscribers.
  const std::pair<int, std::uint32_t> groups[] = {{11, 2}, {34, 1}, {35, 0}, {13, 3}};
  for (auto [pic, word] : groups) {
    std::vector<std::uint8_t> f;
    consoleTreeItem(f, std::string(92, 'N'), 0, 0);  // no terminator: cut at 91
    ConsoleTree t;
    DecodeDsTreeFile(f, {&t, nullptr, false, false}, pic, 0);
    EXPECT_EQ(t.at(0).word, word);
    EXPECT_EQ(t.at(0).image, pic);
    EXPECT_EQ(t.at(0).text.size(), 91u);
  }
}

TEST_F(ConsoleFilesDir, SaveRenumbersExternalsAndReadsBack) {
  ConsoleTree t;
  // The level 0 and parent -1 in each node are placeholders: append works out both from its first
  // argument, which is why "Y #2" is saved with level 2.
  const int g = t.append(-1, {"Группа", 0, -1, 2, 11, 0});
  t.append(g, {"X #1", 0, -1, 4 | (3 << 8), 16, 0});
  const int sub = t.append(g, {"Sub", 0, -1, 2, 11, 0});
  t.append(sub, {"Y #2", 0, -1, 4 | (1 << 8), 16, 0});
  t.append(sub, {"P #20201", 0, -1, 5 | (2 << 8), 16, 0});
  // The words refer to entries 3 and 1. Saving writes those numbers in tree order and renumbers
  // the words to 0 and 1, and the unused "n0" and "n2" are not read back.
  const std::vector<std::string> numbers = {"n0", "n1", "n2", "12345678901"};
  const std::string path = dir + "/DSGroupTV.dat";
  ASSERT_TRUE(SaveDsTreeFile(t, path, numbers));
  const auto bytes = common::readWholeFile(path).value();
  // A group takes 100 bytes, a telephone 104 with its word, and an external subscriber 115 with
  // the word and an 11-byte number. The second item therefore starts at 100, with its word at 200
  // and its number at 204.
  ASSERT_EQ(bytes.size(), 100u + 115 + 100 + 115 + 104);
  EXPECT_EQ(common::loadU32Le(bytes.data() + 200), 4u);
  // Eleven digits fill the field and leave no room for a terminator, so the text is taken by its
  // length; the shorter "n1" can be read up to its zero.
  EXPECT_EQ(std::string(bytes.begin() + 204, bytes.begin() + 215), "12345678901");
  EXPECT_EQ(common::loadU32Le(bytes.data() + 315 + 100), 4u | (1 << 8));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()) + 419), "n1");
  EXPECT_EQ(common::loadU32Le(bytes.data() + 315 + 92), 2u);

  ConsoleTree r;
  ExtLines ext;
  EXPECT_EQ(LoadDsTreeFile(path, {&r, &ext, false, false}, kPicGroup, kDsTreeFormat), 1);
  ASSERT_EQ(r.count(), 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(r.at(i).text, t.at(i).text);
    EXPECT_EQ(r.at(i).parent, t.at(i).parent);
  }
  EXPECT_EQ(ext.numbers, (std::vector<std::string>{"12345678901", "n1"}));
  EXPECT_EQ(ext.numbers[r.at(3).lineIndex()], "n1");
  EXPECT_EQ(LoadDsTreeFile(dir + "/none.dat", {&r, &ext, false, false}, kPicGroup, 0), -1);
  EXPECT_FALSE(SaveDsTreeFile(t, dir + "/missing/DSGroupTV.dat", numbers));
}

TEST(ConsoleTreeSearch, SplitFindAndPropagate) {
  struct SplitCase { const char* text; const char* name; const char* number; };
  // The first '#' divides the text, so "a #1#2" gives the number "1#2". With nothing in front of
  // it, as in "#123", the name is the whole text.
  const SplitCase splits[] = {{"Иванов #20201", "Иванов", "20201"}, {"NoNumber", "NoNumber", ""},
                              {"#123", "#123", "123"}, {"a #1#2", "a", "1#2"}};
  for (const auto& c : splits) {
    const auto s = SplitSubscriberText(c.text);
    EXPECT_EQ(s.name, c.name) << c.text;
    EXPECT_EQ(s.number, c.number) << c.text;
  }
  ConsoleTree t;
  const int root = t.append(-1, {"R", 0, -1, 2, 11, 2});
  const int g = t.append(root, {"G", 0, -1, 2, 11, 2});
  t.append(g, {"A #103", 0, -1, 5, 16, 7});
  t.append(g, {"B #10", 0, -1, 5, 16, 8});
  const int conf = t.append(-1, {"C", 0, -1, 3, 13, 2});
  t.append(conf, {"B #10", 0, -1, 5, 16, 1});
  // A number also matches one that begins with it: "10" finds "A #103" at item 2 first, and
  // starting from item 3 finds "B #10". "1030" is longer than any number here and finds nothing.
  // The search by text needs the whole text, so "B #1" fails.
  EXPECT_EQ(FindSubscriberNode(t, "10"), 2);
  EXPECT_EQ(FindSubscriberNode(t, "10", 3), 3);
  EXPECT_EQ(FindSubscriberNode(t, "104"), -1);
  EXPECT_EQ(FindSubscriberNode(t, "1030"), -1);
  EXPECT_EQ(FindNodeByText(t, "B #10"), 3);
  EXPECT_EQ(FindNodeByText(t, "B #1"), -1);

  // The last argument is the item that changed, and its groups are updated upwards. Value 4 for
  // item 3 gives state 9 to both G and the root above it. Value 7 for item 5 marks its conference
  // as lost and leaves the separate root's picture alone.
  PropagateGroupState(t, 3, 2);
  EXPECT_EQ(t.at(g).stateIndex, 7);
  PropagateGroupState(t, 4, 3);
  EXPECT_EQ(t.at(g).stateIndex, 9);
  EXPECT_EQ(t.at(root).stateIndex, 9);
  PropagateGroupState(t, 7, 5);
  EXPECT_EQ(t.at(conf).image, kPicConferenceLost);
  EXPECT_EQ(t.at(root).image, kPicGroup);
}

}  // namespace
