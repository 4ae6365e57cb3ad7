// The conference settings page's model: the member grid over measured widths, the microphone and static
// microphone switches with the six-static limit, "Включить все"/"Выключить все" and the file written back.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "common/file_util.h"
#include "dispatch/console/console_conf_config.h"
#include "dispatch/console/console_tree_bytes.h"

namespace {

using namespace dispatch::console;
namespace fs = std::filesystem;

// Names measure 150, numbers 50 (a number is all digits).
int confFit(const std::string& t) {
  return t.find_first_not_of("0123456789") == std::string::npos ? 50 : 150;
}

struct ConfConfigRig {
  std::string dir;
  ConfConfigPage p;
  ConsoleOptions o;
  ConfConfigRig() {
    dir = (fs::temp_directory_path() / ("console_conf_config_" + std::to_string(::getpid()))).string();
    fs::remove_all(dir);
    common::makeDirs(DsControlFolder(dir));
    o.setU16(ConsoleOptions::kTreeFormat, kDsTreeFormat);
  }
  ~ConfConfigRig() { fs::remove_all(dir); }
  // A conference of `n` members, and a second one of two, written to DSConferencTV.dat.
  void write(int n, std::uint32_t word = kNodePhone | (1 << 8)) {
    ConsoleTree t;
    const int c = t.append(-1, {"Conf", 0, -1, kNodeConference, kPicConference, 0});
    for (int i = 0; i < n; ++i) t.append(c, {"M" + std::to_string(i) + " #" + std::to_string(20001 + i), 0, -1, word, 0, 0});
    const int d = t.append(-1, {"Other", 0, -1, kNodeConference, kPicConference, 0});
    t.append(d, {"X #30301", 0, -1, kNodePhone | (3 << 8) | kWordMicOn | kWordStaticMic, 0, 0});
    t.append(d, {"Y #30302", 0, -1, kNodePhone | (3 << 8), 0, 0});
    ASSERT_TRUE(SaveDsTreeFile(t, DsTreeFilePath(dir, DsTreeFile::Conferences), {}));
  }
  // The member node's word of block m.
  std::uint32_t word(int m) const {
    const int k = p.grid.cols() / kBlockColumns;
    return p.tree.at(std::stoi(p.grid.at((m % k) * kBlockColumns + 2, m / k).text)).word;
  }
  int click(int m, int column) {
    const int k = p.grid.cols() / kBlockColumns;
    return ConfConfigMouseDown(p, (m % k) * kBlockColumns + column, m / k, true, true);
  }
};

TEST(ConsoleConfConfig, GridLayoutAndNarrowGrid) {
  ConfConfigRig r;
  r.write(10);
  OpenConfConfig(r.p, r.dir, r.o, 1000, confFit);
  ASSERT_EQ(r.p.conferences, (std::vector<int>{0, 11}));
  EXPECT_EQ(r.p.memberCount, 10);
  // W1 150, W2 50 + 10: B = 302, three blocks a row, rows of 3, 3, 3 and 1.
  EXPECT_EQ(r.p.grid.cols(), 18);
  EXPECT_EQ(r.p.grid.rows(), 4);
  EXPECT_EQ(std::vector<int>(r.p.grid.widths.begin(), r.p.grid.widths.begin() + 6),
            (std::vector<int>{150, 60, 40, 40, 8, 4}));
  EXPECT_EQ(r.p.grid.at(0, 3), (GridCell{" M9 ", CellWord(1, kPicIdle)}));
  EXPECT_EQ(r.p.grid.at(1, 3), (GridCell{"20010", CellWord(2, 0)}));
  EXPECT_EQ(r.p.grid.at(2, 3), (GridCell{"10", CellWord(3, 1)}));
  EXPECT_EQ(r.p.grid.at(3, 3), (GridCell{" ", CellWord(4, 0)}));
  EXPECT_EQ(r.p.grid.at(6, 3), GridCell{});  // no member there
  // A grid narrower than one block: one block a row.
  ShowConfConfigConference(r.p, 0, 200, confFit);
  EXPECT_EQ(r.p.grid.cols(), 6);
  EXPECT_EQ(r.p.grid.rows(), 10);
  // The second conference shows its words.
  ShowConfConfigConference(r.p, 1, 1000, confFit);
  EXPECT_EQ(r.p.grid.cols(), 12);
  EXPECT_EQ(r.p.grid.at(2, 0), (GridCell{"12", CellWord(3, 7)}));
  EXPECT_EQ(r.p.grid.at(3, 0).word, CellWord(4, 1));
  EXPECT_EQ(r.p.grid.at(9, 0).word, CellWord(4, 0));
  // A name click marks the block's first five cells and names the member.
  r.click(1, 0);
  EXPECT_EQ(r.p.nameUser, "  Y  #30302");
  for (int c = 6; c < 11; ++c) EXPECT_TRUE(r.p.grid.at(c, 0).word & kCellMarked);
  EXPECT_FALSE(r.p.grid.at(11, 0).word & kCellMarked);
  EXPECT_FALSE(r.p.grid.at(0, 0).word & kCellMarked);
  // No conference in the file: an empty grid of one row and two columns.
  fs::remove(DsTreeFilePath(r.dir, DsTreeFile::Conferences));
  OpenConfConfig(r.p, r.dir, r.o, 1000, confFit);
  EXPECT_TRUE(r.p.conferences.empty());
  EXPECT_EQ(r.p.grid.cols(), 2);
  EXPECT_EQ(r.p.grid.rows(), 1);
  EXPECT_EQ(r.p.memberCount, -1);
}

TEST(ConsoleConfConfig, SwitchesAndTheSixStaticLimit) {
  ConfConfigRig r;
  r.write(8);
  OpenConfConfig(r.p, r.dir, r.o, 2000, confFit);
  for (int m = 0; m < 6; ++m) EXPECT_EQ(r.click(m, 3), 0);
  for (int m = 0; m < 6; ++m) EXPECT_EQ(r.word(m) & kWordMicBits, kWordMicOn | kWordStaticMic) << m;
  EXPECT_EQ(CellValue(r.p.grid.at(2, 0).word), 7);
  // The seventh is refused: cell and word unchanged.
  EXPECT_EQ(r.click(6, 3), 11);
  EXPECT_EQ(CellValue(r.p.grid.at(6 * 6 + 3, 0).word), 0);
  EXPECT_EQ(r.word(6) & kWordMicBits, 0u);
  // Static off keeps the microphone; then another member may take the static place.
  r.click(0, 3);
  EXPECT_EQ(r.word(0) & kWordMicBits, kWordMicOn);
  EXPECT_EQ(CellValue(r.p.grid.at(2, 0).word), 7);
  EXPECT_EQ(r.click(6, 3), 0);
  // Microphone off clears the static microphone as well; on again sets bit 4 alone.
  r.click(1, 2);
  EXPECT_EQ(r.word(1) & kWordMicBits, 0u);
  EXPECT_EQ(CellValue(r.p.grid.at(9, 0).word), 0);
  r.click(1, 2);
  EXPECT_EQ(r.word(1) & kWordMicBits, kWordMicOn);
  // Kind bits and the node id stay.
  EXPECT_EQ(r.word(1) & ~kWordMicBits, kNodePhone | (1u << 8));
}

TEST(ConsoleConfConfig, AllOnAndApplyStoreBitFourOnly) {
  ConfConfigRig r;
  r.write(4, kNodePhone | (1 << 8) | kWordStaticMic | 0xC0);
  OpenConfConfig(r.p, r.dir, r.o, 2000, confFit);
  EXPECT_EQ(r.p.grid.at(3, 0).word, CellWord(4, 1));
  SetAllConfMicrophones(r.p, true, 2000, confFit);
  // The grid is built again from the words: static cells show off.
  for (int m = 0; m < 4; ++m) {
    EXPECT_EQ(CellValue(r.p.grid.at(m * 6 + 2, 0).word), 7);
    EXPECT_EQ(CellValue(r.p.grid.at(m * 6 + 3, 0).word), 0);
  }
  ASSERT_TRUE(SaveConfConfig(r.p, r.dir));
  ConfConfigPage back;
  OpenConfConfig(back, r.dir, r.o, 2000, confFit);
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(back.tree.at(i).word, kNodePhone | (1u << 8) | kWordMicOn) << i;
  // The other conference is written back unchanged.
  EXPECT_EQ(back.tree.at(6).word & kWordMicBits, kWordMicOn | kWordStaticMic);
  SetAllConfMicrophones(r.p, false, 2000, confFit);
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(r.p.tree.at(i).word & kWordMicBits, 0u);
  // A folder that cannot take the file: false, nothing half-written.
  EXPECT_FALSE(SaveConfConfig(r.p, r.dir + "/missing"));
}

// A conference file holding an external subscriber (kind 4, its 11-byte number after the word) reads whole and
// "Применить" writes it back byte for byte.
TEST(ConsoleConfConfig, AnExternalSubscriberKeepsTheFileWholeThroughApply) {
  ConfConfigRig r;
  std::vector<std::uint8_t> bytes;
  consoleTreeItem(bytes, "Conf", 0, 0);
  consoleTreeItem(bytes, "A #20001", 1, 1, kNodePhone | (1 << 8));
  consoleTreeItem(bytes, "City #8123", 1, 1, kNodeExternal, "30302");
  consoleTreeItem(bytes, "B #20002", 1, 1, kNodePhone | (1 << 8) | kWordMicOn);
  consoleTreeItem(bytes, "Other", 0, 0);
  consoleTreeItem(bytes, "C #20003", 1, 1, kNodePhone | (2 << 8));
  const std::string path = DsTreeFilePath(r.dir, DsTreeFile::Conferences);
  ASSERT_TRUE(common::writeFileAtomic(path, bytes));
  OpenConfConfig(r.p, r.dir, r.o, 2000, confFit);
  ASSERT_EQ(r.p.tree.count(), 6);
  EXPECT_EQ(r.p.conferences, (std::vector<int>{0, 4}));
  EXPECT_EQ(r.p.tree.at(3).word, kNodePhone | (1u << 8) | kWordMicOn);
  ASSERT_TRUE(SaveConfConfig(r.p, r.dir));
  EXPECT_EQ(common::readWholeFile(path).value(), bytes);
  ConfConfigPage back;
  OpenConfConfig(back, r.dir, r.o, 2000, confFit);
  ASSERT_EQ(back.tree.count(), 6);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(back.tree.at(i).text, r.p.tree.at(i).text) << i;
    EXPECT_EQ(back.tree.at(i).word, r.p.tree.at(i).word) << i;
  }
  EXPECT_EQ(back.extNumbers, std::vector<std::string>{"30302"});
}

}  // namespace
