// The channel block's console: requests, replies, listing lines and the command line split.
#include <gtest/gtest.h>

#include <cstring>

#include "devices/channel_block/yw_term_codec.h"

namespace {

using namespace devices::yw;

// Lays out a directory entry the way FAT short names do: name in bytes 0-7 and extension in 8-10,
// both padded with blanks, the attribute in byte 11, the size low byte first from byte 28. The
// copies are not bounded, so a name may have at most 8 characters and an extension 3; only the low
// 16 bits of the size are stored.
YwTermEntry entry(const char* name, const char* ext, bool dir, std::uint32_t size) {
  YwTermEntry e{};
  std::memset(e.data(), ' ', 11);
  std::memcpy(e.data(), name, std::strlen(name));
  std::memcpy(e.data() + 8, ext, std::strlen(ext));
  e[11] = dir ? 0x10 : 0x20;
  e[28] = std::uint8_t(size);
  e[29] = std::uint8_t(size >> 8);
  return e;
}

// Directory names are raised to capitals while file names keep their case. Without an extension
// the dot gives way to a blank too, so the columns stay aligned.
TEST(YwTerm, ListingLines) {
  EXPECT_EQ(ywTermListingLine(entry("README", "TXT", false, 120)), "README  .TXT <120 bytes>");
  EXPECT_EQ(ywTermListingLine(entry("logs", "", true, 0)), "LOGS         <DIR>");
  EXPECT_EQ(ywTermListingLine(entry("a", "b", true, 0)), "A       .B   <DIR>");
  EXPECT_EQ(ywTermListingLine(entry("noext", "", false, 7)), "noext        <7 bytes>");
}

TEST(YwTerm, RequestForms) {
  const auto d = ywTermListFirst(0x0102, "*.*");
  ASSERT_EQ(d.size(), 44u);
  EXPECT_EQ(d[0], 0x60);
  EXPECT_EQ(d[1], 1);
  EXPECT_EQ(d[2], 0x02);
  EXPECT_EQ(d[3], 0x01);
  EXPECT_STREQ(reinterpret_cast<const char*>(&d[4]), "*.*");
  // The pattern field spans bytes 4 to 43, so 60 characters are cut to 39 and the entry still
  // starts at 44.
  const auto n = ywTermListNext(7, std::string(60, 'x'), entry("A", "", false, 1));
  ASSERT_EQ(n.size(), 86u);
  EXPECT_EQ(n[43], 0);  // the pattern keeps its terminating zero
  EXPECT_EQ(n[44], 'A');
  EXPECT_EQ(ywTermPathRequest(YwTermOp::MakeDir, 1, "DIR").size(), 84u);
  EXPECT_EQ(ywTermFormat(3).size(), 4u);
}

// The operation in byte 1 decides the length and the place of the result: operation 1 needs 46
// bytes with the result at 44, operation 3 needs 6 with it at 4.
TEST(YwTerm, RepliesNeedTheirLength) {
  std::vector<std::uint8_t> r(46, 0);
  r[0] = 0x60;
  r[1] = 1;
  r[44] = 1;
  auto p = ywTermParseReply(r);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->result, 1);
  r.pop_back();
  EXPECT_FALSE(ywTermParseReply(r));
  EXPECT_FALSE(ywTermParseReply(std::vector<std::uint8_t>{0x60, 3, 0, 0, 0}));
  EXPECT_EQ(ywTermParseReply(std::vector<std::uint8_t>{0x60, 3, 0, 0, 1, 0})->result, 1);
  EXPECT_FALSE(ywTermParseReply(std::vector<std::uint8_t>{0x61, 3, 0, 0, 1, 0}));
}

TEST(YwTerm, SplitIntoThreeWords) {
  EXPECT_EQ(ywTermSplit("  dir   a\\*.*  extra more"), (std::vector<std::string>{"dir", "a\\*.*", "extra"}));
  EXPECT_TRUE(ywTermSplit("   ").empty());
  // A word is cut to 79 characters and the rest of it is dropped, not carried into the next word.
  EXPECT_EQ(ywTermSplit("mkdir " + std::string(100, 'q'))[1].size(), 79u);
}

}  // namespace
