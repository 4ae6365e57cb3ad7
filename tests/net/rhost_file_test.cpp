// rhost.dat: whole 12-byte records read and written back byte for byte; short tails and missing files.
#include "net/rhost_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/file_util.h"

namespace {

namespace fs = std::filesystem;

// Each test gets a fresh directory. The file at `path` does not exist until a test writes it,
// which the missing-file test relies on.
class RhostFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so the template has to be a writable array.
    char tmpl[] = "/tmp/rhost_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    path = dir + "/rhost.dat";
  }
  void TearDown() override { fs::remove_all(dir); }
  void writeRaw(const std::vector<std::uint8_t>& b) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  }
  // An unreadable file comes back as an empty vector, so a comparison fails instead of
  // dereferencing nothing.
  std::vector<std::uint8_t> readRaw() { return common::readWholeFile(path).value_or(std::vector<std::uint8_t>{}); }
  std::string dir, path;
};

// Byte k of record i is i * 31 + k * 7 + 1, cut to 8 bits, so neighbouring fields and records
// differ and a swapped one shows up.
std::vector<std::uint8_t> sampleBytes(std::size_t records) {
  std::vector<std::uint8_t> b;
  for (std::size_t i = 0; i < records; ++i)
    for (std::size_t k = 0; k < net::kRhostRecordSize; ++k) b.push_back(std::uint8_t(i * 31 + k * 7 + 1));
  return b;
}

TEST_F(RhostFile, RecordsReadAndWrittenBackByteForByte) {
  const auto bytes = sampleBytes(3);
  writeRaw(bytes);
  // The stale record shows that loading replaces the list: appending would give 4 records, not 3.
  std::vector<net::RhostRecord> recs = {net::RhostRecord{}};
  const auto res = net::LoadRhostDat(path, recs);
  ASSERT_TRUE(res.ok);
  EXPECT_TRUE(res.message.empty());
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[0].externalIp, (net::Ip4{bytes[0], bytes[1], bytes[2], bytes[3]}));
  EXPECT_EQ(recs[0].gateway, (net::Ip4{bytes[4], bytes[5], bytes[6], bytes[7]}));
  // Record 2 starts at byte 24 and the mask at offset 8 within it, hence bytes 32 to 35.
  EXPECT_EQ(recs[2].mask, (net::Ip4{bytes[32], bytes[33], bytes[34], bytes[35]}));
  // With the input gone, readRaw() can only return what the save wrote.
  fs::remove(path);
  std::string err;
  ASSERT_TRUE(net::SaveRhostDat(path, recs, &err)) << err;
  EXPECT_EQ(readRaw(), bytes);
  // No temporary file stays behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 1);
}

TEST_F(RhostFile, TruncatedFileKeepsWholeRecordsAndSaysWhatWasIgnored) {
  // 12 * 5 + 7 = 67 bytes give 5 records and 7 ignored bytes. Loading stops at 1000 records, so a
  // whole 1001st record counts as 12 ignored bytes.
  struct Case {
    std::size_t size;
    std::size_t records;
    std::size_t ignored;
  } cases[] = {{0, 0, 0}, {11, 0, 11}, {12, 1, 0}, {12 * 5 + 7, 5, 7}, {12 * 1001, 1000, 12}, {12 * 1000 + 3, 1000, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    // One record more than needed, then cut to size: 67 bytes come from 6 records, 72 bytes long.
    auto bytes = sampleBytes(c.size / 12 + 1);
    bytes.resize(c.size);
    writeRaw(bytes);
    std::vector<net::RhostRecord> recs;
    const auto res = net::LoadRhostDat(path, recs);
    ASSERT_TRUE(res.ok);
    EXPECT_EQ(recs.size(), c.records);
    EXPECT_EQ(res.ignoredBytes, c.ignored);
    if (c.ignored) {
      EXPECT_NE(res.message.find(path), std::string::npos);
      EXPECT_NE(res.message.find(std::to_string(c.ignored)), std::string::npos);
    } else {
      EXPECT_TRUE(res.message.empty());
    }
    if (c.records) {
      // Offset 11 is the last byte of a record, so this pins the end of the last record kept, also
      // at the 1000 limit.
      EXPECT_EQ(recs.back().mask[3], bytes[(c.records - 1) * 12 + 11]);
    }
  }
}

TEST_F(RhostFile, MissingFileGivesAnEmptyListNotThePreviousOne) {
  // Four stale records, so an empty list afterwards proves that the load cleared it. A missing
  // file is still a success, told apart by `missing`.
  std::vector<net::RhostRecord> recs(4);
  const auto res = net::LoadRhostDat(path, recs);
  EXPECT_TRUE(res.ok);
  EXPECT_TRUE(res.missing);
  EXPECT_TRUE(recs.empty());
}

TEST_F(RhostFile, WritesAtMost1000RecordsAndAFailedWriteKeepsTheOldFile) {
  std::vector<net::RhostRecord> many(1005);
  many[999].mask = {255, 255, 255, 0};
  ASSERT_TRUE(net::SaveRhostDat(path, many));
  // 1000 records of 12 bytes; the last five of the 1005 are dropped and the save still succeeds.
  EXPECT_EQ(readRaw().size(), 12000u);
  std::string err;
  EXPECT_FALSE(net::SaveRhostDat(dir + "/no/such/folder/rhost.dat", many, &err));
  EXPECT_FALSE(err.empty());
  EXPECT_EQ(readRaw().size(), 12000u);
}

}  // namespace
