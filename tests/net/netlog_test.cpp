// Network log: the line format and the rotation of netlog.000 to .002.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "net/netlog.h"

using namespace net;

namespace {

// Binary mode keeps line endings untranslated, so the text can be compared byte for byte.
std::string readAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::size_t lineCount(const std::string& s) { return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n')); }

class NetLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = std::filesystem::temp_directory_path() / ("h4_netlog_" + std::to_string(::getpid()));
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir);
    // A fixed clock makes whole lines comparable. Months count from 0, so 2 is March and the stamp
    // reads 05.03.2026; tm_isdst of -1 leaves daylight saving to mktime.
    m_log.setClock([] {
      std::tm tm{};
      tm.tm_year = 2026 - 1900;
      tm.tm_mon = 2;
      tm.tm_mday = 5;
      tm.tm_hour = 7;
      tm.tm_min = 8;
      tm.tm_sec = 9;
      tm.tm_isdst = -1;
      return std::mktime(&tm);
    });
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }
  std::filesystem::path file(const char* name) { return m_dir / "Net_logs" / name; }

  std::filesystem::path m_dir;
  NetLog m_log;
};

TEST_F(NetLogTest, WritesDatedLinesAndRotatesAtOpen) {
  m_log.open(m_dir.string());
  m_log.write("ARP record added: MAC 02:00:00:00:00:02 IP 10.0.0.2");
  m_log.close();
  EXPECT_EQ(readAll(file("netlog.000")),
            "05.03.2026 07:08:09 Network system started\n"
            "05.03.2026 07:08:09 ARP record added: MAC 02:00:00:00:00:02 IP 10.0.0.2\n"
            "05.03.2026 07:08:09 Network system done\n");
  m_log.open(m_dir.string());
  m_log.close();
  m_log.open(m_dir.string());
  // Line counts identify the sessions: the first wrote three lines, the second a start and an end,
  // the third so far its start. The fourth open pushes the three-line file out.
  EXPECT_EQ(lineCount(readAll(file("netlog.000"))), 1u);
  EXPECT_EQ(lineCount(readAll(file("netlog.001"))), 2u);
  EXPECT_EQ(lineCount(readAll(file("netlog.002"))), 3u);
  m_log.open(m_dir.string());
  EXPECT_EQ(lineCount(readAll(file("netlog.002"))), 2u) << "the oldest file is dropped";
  m_log.close();
}

TEST_F(NetLogTest, The10001stLineStartsANewFile) {
  m_log.open(m_dir.string());  // line 1
  for (int i = 2; i <= 10000; ++i) m_log.write("line " + std::to_string(i));
  // Rotation follows the 10000th line at once, but the new file is created by the next write,
  // without a start line.
  EXPECT_EQ(m_log.lineCount(), 0u);
  EXPECT_FALSE(std::filesystem::exists(file("netlog.000")));
  EXPECT_EQ(lineCount(readAll(file("netlog.001"))), 10000u);
  m_log.write("line 10001");
  EXPECT_EQ(readAll(file("netlog.000")), "05.03.2026 07:08:09 line 10001\n");
}

TEST_F(NetLogTest, ALineThatCannotBeWrittenIsStillCounted) {
  m_log.open(m_dir.string());
  std::filesystem::remove_all(m_dir / "Net_logs");
  m_log.write("lost");
  // The count goes from 1 to 2 although the line is lost.
  EXPECT_EQ(m_log.lineCount(), 2u);
  NetLog stopped;
  stopped.write("no folder: nothing happens");
  EXPECT_EQ(stopped.lineCount(), 0u);
}

}  // namespace
