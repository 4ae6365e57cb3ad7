// The scan result files: raw_tree.dat records field by field, its faults reported by file and record with what is
// whole still loaded, the rebuild of the tree shape, the all-or-nothing save and the configuration's checks.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "common/file_util.h"
#include "netui/scan_result_files.h"

using namespace netui;
namespace fs = std::filesystem;

namespace {

// Takes level and id before the link, which has a default, while the struct itself has the link
// second.
RawTreeRecord rec(std::string text, std::uint16_t level, std::uint16_t id, std::string link = "Link 1") {
  return {std::move(text), std::move(link), level, id};
}

// A file is a 4-byte count followed by records of 388 bytes: 128 of text, 256 of link name, 2 of
// level and 2 of node id.
TEST(RawTreeFile, RecordsAtTheirOffsets) {
  const std::vector<std::uint8_t> b = encodeRawTree({rec("abc", 0, 0x0102), rec("d", 1, 7, "")});
  ASSERT_EQ(b.size(), 4 + 2 * 388u);
  EXPECT_EQ(b[0], 2);
  EXPECT_EQ(b[4], 'a');
  EXPECT_EQ(b[4 + 3], 0);
  EXPECT_EQ(b[4 + 128], 'L');
  EXPECT_EQ(b[4 + 384], 0);
  // Low byte first: id 0x0102 is stored as 02 01.
  EXPECT_EQ(b[4 + 386], 0x02);
  EXPECT_EQ(b[4 + 387], 0x01);
  // The level of the second record, at 4 + 388 + 384 = 776.
  EXPECT_EQ(b[4 + 388 + 384], 1);
  const RawTreeRead r = parseRawTree(b);
  EXPECT_TRUE(r.problems.empty());
  ASSERT_EQ(r.records.size(), 2u);
  EXPECT_EQ(r.records[0].text, "abc");
  EXPECT_EQ(r.records[0].link, "Link 1");
  EXPECT_EQ(r.records[0].nodeId, 0x0102);
  EXPECT_EQ(r.records[1].level, 1);
}

// A text that fills its field has no end mark, so the reader must stop at 128 bytes by itself;
// otherwise it would run on into "eth0". Of the 200 characters 128 survive, and this is not
// reported as a fault.
TEST(RawTreeFile, TextOf128BytesHasNoZeroAndStopsBeforeTheLink) {
  const std::string longText(200, 'X');
  const std::vector<std::uint8_t> b = encodeRawTree({rec(longText, 0, 1, "eth0")});
  EXPECT_EQ(b[4 + 127], 'X');
  EXPECT_EQ(b[4 + 128], 'e');
  const RawTreeRead r = parseRawTree(b);
  ASSERT_EQ(r.records.size(), 1u);
  EXPECT_EQ(r.records[0].text, std::string(128, 'X'));
  EXPECT_EQ(r.records[0].link, "eth0");
  EXPECT_TRUE(r.problems.empty());
}

TEST(RawTreeFile, FaultsAreReportedAndWholeRecordsLoad) {
  std::vector<std::uint8_t> b = encodeRawTree({rec("a", 0, 1), rec("b", 1, 2), rec("c", 1, 3)});
  b[0] = 9;  // says nine records
  RawTreeRead r = parseRawTree(b, "raw_tree.dat");
  // The count is not trusted over the data: three whole records are there, so three load, with one
  // problem for the difference.
  EXPECT_EQ(r.records.size(), 3u);
  ASSERT_EQ(r.problems.size(), 1u);
  EXPECT_NE(r.problems[0].find("raw_tree.dat"), std::string::npos);

  // 4 + 3 * 388 = 1168 bytes become 1068. The second record ends at 780, so the third keeps only
  // 288 of its 388 bytes and is dropped.
  b.resize(b.size() - 100);  // the last record cut short
  // The count is right again, which leaves the cut record as the only fault.
  b[0] = 3;
  r = parseRawTree(b);
  EXPECT_EQ(r.records.size(), 2u);
  EXPECT_EQ(r.problems.size(), 1u);

  std::vector<std::uint8_t> noZero = encodeRawTree({rec("a", 0, 1)});
  std::fill(noZero.begin() + 4 + 128, noZero.begin() + 4 + 384, 'L');  // link name without its zero
  r = parseRawTree(noZero);
  ASSERT_EQ(r.records.size(), 1u);
  // Unlike the text, a link name must end in a zero. Without one, 255 of its 256 bytes are kept
  // and the record still loads, with a problem that numbers records from 1.
  EXPECT_EQ(r.records[0].link.size(), 255u);
  ASSERT_EQ(r.problems.size(), 1u);
  EXPECT_NE(r.problems[0].find("запись 1"), std::string::npos);

  // Two bytes cannot hold the 4-byte count, which is flagged apart from the list of problems.
  EXPECT_TRUE(parseRawTree(std::vector<std::uint8_t>{1, 0}).tooShort);
}

TEST(RawTreeFile, ShapeRebuiltAndDeeperRecordsSkipped) {
  // 0 A, 1 B, 2 C, 1 D, 3 E (too deep: skipped), 0 F, 1 G
  const std::vector<RawTreeRecord> recs{rec("A", 0, 1), rec("B", 1, 2), rec("C", 2, 3), rec("D", 1, 4),
                                        rec("E", 3, 5), rec("F", 0, 6), rec("G", 1, 7)};
  std::vector<std::string> problems;
  const std::vector<int> parents = restoreRawTreeParents(recs, &problems);
  // Entries are indexes into recs: D goes back to A at 0, and G belongs to F at 5. -1 marks a top
  // record. E has level 3 right after D at level 1, where 2 is the deepest allowed.
  EXPECT_EQ(parents, (std::vector<int>{-1, 0, 1, 0, kSkipped, -1, 5}));
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("запись 5"), std::string::npos);
  // A first record below the top is skipped too.
  EXPECT_EQ(restoreRawTreeParents({rec("x", 1, 1), rec("y", 0, 2)}, nullptr), (std::vector<int>{kSkipped, -1}));
}

// When an id occurs twice the later entry counts, and an id that is not in the table gives an
// empty link.
TEST(RawTreeFile, RootLinkLastEntryWins) {
  const std::vector<RootLinkEntry> t{{1, "a"}, {2, "b"}, {1, "c"}};
  EXPECT_EQ(rootLinkFor(t, 1), "c");
  EXPECT_EQ(rootLinkFor(t, 2), "b");
  EXPECT_EQ(rootLinkFor(t, 3), "");
}

class ResultFolder : public ::testing::Test {
 protected:
  std::string dir = (fs::temp_directory_path() / ("linko_srf_" + std::to_string(::getpid()))).string();
  void SetUp() override {
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  // Write permission comes back first, because a test that stops early may leave the folder
  // read-only and its files could not be removed.
  void TearDown() override {
    ::chmod(dir.c_str(), 0755);
    fs::remove_all(dir);
  }
  // A missing file reads as empty, so the two cases look the same to a caller.
  std::vector<std::uint8_t> file(const char* name) {
    return common::readWholeFile(common::joinPath(dir, name)).value_or(std::vector<std::uint8_t>{});
  }
};

TEST_F(ResultFolder, AllThreeWrittenOrNone) {
  ScanResultImages img;
  common::DeviceRecord d;
  d.node_id = 5;
  img.confNodes = encodeConfNodes({&d});
  EXPECT_EQ(img.confNodes.size(), 4 + 4838u);
  EXPECT_EQ(img.confNodes[0], 0xEF);
  EXPECT_EQ(img.confNodes[1], 0x7C);
  img.devTree = "Folder\r\n\tDevice\r\n";
  img.rawTree = encodeRawTree({rec("Device", 0, 5)});
  std::string error;
  ASSERT_TRUE(writeScanResultFiles(dir, img, &error)) << error;
  // The bytes on disk after the good save are the reference for both failed saves below.
  const auto oldConf = file(kConfNodesFile), oldTree = file(kDevTreeFile), oldRaw = file(kRawTreeFile);
  EXPECT_EQ(oldRaw, img.rawTree);

  // The third file cannot be written (its temporary name is taken by a folder): nothing is replaced.
  const std::string blocker = common::joinPath(dir, std::string(kRawTreeFile) + ".tmp~");
  fs::create_directory(blocker);
  // All three images differ from the saved ones, so replacing even one file would show in the
  // comparisons.
  ScanResultImages other = img;
  other.devTree = "Other\r\n";
  other.confNodes = encodeConfNodes({});
  other.rawTree = encodeRawTree({rec("X", 0, 9), rec("Y", 1, 10)});
  EXPECT_FALSE(writeScanResultFiles(dir, other, &error));
  EXPECT_NE(error.find(kRawTreeFile), std::string::npos);
  EXPECT_EQ(file(kConfNodesFile), oldConf);
  EXPECT_EQ(file(kDevTreeFile), oldTree);
  EXPECT_EQ(file(kRawTreeFile), oldRaw);
  // With the blocker gone, the next failure can only come from the folder's permissions, and the
  // final count sees just the result files.
  fs::remove(blocker);
  if (::geteuid() != 0) {  // root writes into a read-only folder
    ::chmod(dir.c_str(), 0555);
    EXPECT_FALSE(writeScanResultFiles(dir, other, &error));
    EXPECT_EQ(file(kConfNodesFile), oldConf);
    EXPECT_EQ(file(kRawTreeFile), oldRaw);
    ::chmod(dir.c_str(), 0755);
  }
  // The three entries are the result files themselves; a temporary left by either failed save
  // would raise the count.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 3);  // no temporaries left
}

// The second list holds one node id per line, and 0 marks a folder. A device may not come first,
// and a blank text is refused for a folder but accepted for a device, as the last two checks show
// with ids 0 and 7.
TEST(ConfigLines, DeviceFirstAndEmptyFoldersRefused) {
  using L = app::DevTreeLine;
  EXPECT_EQ(checkConfigLines({L{0, "Folder"}, L{1, "Dev"}}, {0, 5}), "");
  EXPECT_NE(checkConfigLines({L{0, "Dev"}, L{0, "Folder"}}, {5, 0}), "");
  EXPECT_NE(checkConfigLines({L{0, "Folder"}, L{1, "  "}}, {0, 0}), "");
  EXPECT_EQ(checkConfigLines({L{0, "Folder"}, L{1, ""}}, {0, 7}), "");  // a device's text is its own
}

}  // namespace
