// The scan log: three generations, counters and panel texts, entries in order with their own line breaks, and a
// log that cannot be written, said once while the entries still reach the sink.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/cp1251.h"
#include "common/file_util.h"
#include "net/scan_log.h"

using namespace net;

namespace {

// Records what the log reports. The two panel strings hold only the latest text, while lines and
// problems grow, so their sizes show how often something was reported.
struct Sink final : ScanLogSink {
  std::vector<std::string> lines, problems;
  std::string errorPanel, warningPanel;
  int resets = 0;
  void scanLogReset(bool clear, const std::string& e, const std::string& w) override {
    ++resets;
    // Only a reset with clear set empties the list. rotate() asks for that, resetCounters() does
    // not, so the two can be told apart.
    if (clear) lines.clear();
    errorPanel = e;
    warningPanel = w;
  }
  void scanLogEntry(const std::string& t, int, const std::string& e, const std::string& w) override {
    lines.push_back(t);
    errorPanel = e;
    warningPanel = w;
  }
  void scanLogFileProblem(const std::string& t) override { problems.push_back(t); }
};

class ScanLogFiles : public ::testing::Test {
 protected:
  std::string dir;
  ScanLog log;
  Sink sink;
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folder.
    dir = (std::filesystem::temp_directory_path() / ("linko_scanlog_" + std::to_string(::getpid()))).string();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    log.setFolder(dir);
    log.setSink(&sink);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  // Generation 0 is the current file. A file that cannot be read gives "<missing>", so a
  // comparison fails with a readable text.
  std::string file(int g) {
    auto bytes = common::readWholeFile(log.path(g));
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<missing>");
  }
  // The files are in CP1251 while the sink gets UTF-8, so expected file texts are converted first.
  const std::string header = common::utf8ToCp1251(kScanLogHeader) + "\n";
};

TEST_F(ScanLogFiles, ThreeRotationsLeaveOnlyHeadersInTheOlderGenerations) {
  // Each rotation moves this entry one generation back, 0 to 1 to 2, and the third drops it.
  log.write("first", kScanLogPlain);
  log.rotate();
  log.rotate();
  log.rotate();
  EXPECT_EQ(file(0), header);
  EXPECT_EQ(file(1), header);
  EXPECT_EQ(file(2), header);
  log.write("kept", kScanLogPlain);
  log.rotate();
  EXPECT_EQ(file(1), header + "kept\n");
}

TEST_F(ScanLogFiles, CountersAndPanelsFollowTheKinds) {
  log.rotate();
  EXPECT_EQ(sink.errorPanel, " Ошибок сканирования: 0");
  EXPECT_EQ(sink.warningPanel, " Предупреждений: 0");
  log.write("e", kScanLogError);
  log.write("w", kScanLogWarning);
  log.write("p", kScanLogPlain);
  EXPECT_EQ(log.errors(), 1u);
  EXPECT_EQ(log.warnings(), 1u);
  EXPECT_EQ(sink.errorPanel, " Ошибок сканирования: 1");
  EXPECT_EQ(sink.warningPanel, " Предупреждений: 1");
  log.resetCounters();
  EXPECT_EQ(sink.errorPanel, " Ошибок сканирования: 0");
  EXPECT_EQ(sink.lines.size(), 3u);  // the reset command keeps the list
  log.rotate();
  EXPECT_TRUE(sink.lines.empty());
}

TEST_F(ScanLogFiles, AnEntryThatBeginsWithALineBreakShowsAnEmptyLine) {
  log.rotate();
  log.write("\nПоиск узлов локальной сети...", kScanLogPlain);
  // The leading break ends an empty line right after the header. The log adds only the closing
  // break.
  EXPECT_EQ(file(0), header + "\n" + common::utf8ToCp1251("Поиск узлов локальной сети...") + "\n");
  ASSERT_EQ(sink.lines.size(), 1u);
  EXPECT_EQ(sink.lines[0], "\nПоиск узлов локальной сети...");
}

TEST_F(ScanLogFiles, ALogThatCannotBeWrittenSaysSoOnceAndGoesOn) {
  // SetUp creates only dir, so the parent folders are absent and the file cannot be opened.
  log.setFolder(common::joinPath(dir, "no/such/folder"));
  log.rotate();
  log.write("one", kScanLogError);
  log.write("two", kScanLogPlain);
  // The rotation and both writes fail, yet there is one report.
  EXPECT_EQ(sink.problems.size(), 1u);
  EXPECT_EQ(sink.lines, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(log.errors(), 1u);
  log.rotate();  // a new generation may say it again
  EXPECT_EQ(sink.problems.size(), 2u);
}

}  // namespace
