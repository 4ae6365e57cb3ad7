// The device file system's listing records, the names a save refuses and the ".." path rule.
#include <gtest/gtest.h>

#include "net/fftp_listing.h"

namespace {

using namespace net;
using Bytes = std::vector<std::uint8_t>;

Bytes records(std::initializer_list<ListingRecord> rs) {
  Bytes out;
  for (const auto& r : rs) AppendListingRecord(out, r);
  return out;
}

TEST(FftpListing, AFolderRecordIsNameLengthPlusTen) {
  const Bytes b = records({{0x4B000000, 0, true, "abc"}});
  EXPECT_EQ(b, (Bytes{0x4B, 0, 0, 0, 0, 0, 0, 0, 1, 'a', 'b', 'c', 0}));
  auto p = ParseListingBlock(b);
  ASSERT_EQ(p.records.size(), 1u);
  EXPECT_TRUE(p.records[0].folder);
  EXPECT_EQ(p.records[0].name, "abc");
  EXPECT_EQ(p.taken, 13u);
}

// A listing read in blocks: each block takes its whole records and leaves a cut one to be asked for again.
TEST(FftpListing, RecordsSplitAcrossBlocksAreTakenWhole) {
  const Bytes all = records({{1, 10, false, "one.txt"}, {2, 2000, false, "second-file.bin"}, {3, 0, true, "dir"},
                             {4, 7, false, "z"}});
  for (std::size_t block : {11u, 20u, 26u, 33u, 86u}) {
    SCOPED_TRACE(block);
    std::vector<std::string> names;
    std::size_t offset = 0;
    bool stuck = false;
    while (offset < all.size()) {
      const std::size_t n = std::min(block, all.size() - offset);
      auto p = ParseListingBlock(std::span(all).subspan(offset, n));
      for (const auto& r : p.records) names.push_back(r.name);
      if (p.stuck) {
        stuck = true;
        break;
      }
      offset += p.taken;
    }
    // A record longer than the block (17 bytes for "one.txt", 25 for "second-file.bin") stops the listing
    // instead of asking for it again and again.
    if (block < 17) {
      EXPECT_TRUE(stuck);
      EXPECT_TRUE(names.empty());
    } else if (block < 25) {
      EXPECT_TRUE(stuck);
      EXPECT_EQ(names, (std::vector<std::string>{"one.txt"}));
    } else {
      EXPECT_FALSE(stuck);
      EXPECT_EQ(names, (std::vector<std::string>{"one.txt", "second-file.bin", "dir", "z"}));
    }
  }
  EXPECT_FALSE(ParseListingBlock({}).stuck);
}

TEST(FftpListing, NamesThatWouldLeaveTheChosenFolderAreRefused) {
  struct Case {
    const char* name;
    bool refused;
  } cases[] = {
      {"", true},          {".", true},         {"..", true},       {"a/b", true},      {"a\\b", true},
      {"a\x01z", true},    {"tab\there", true}, {"del\x7f", true},  {"...", false},     {"file.txt", false},
      {".hidden", false},  {"\xCF\xF0\xE8\xEC\xE5\xF0.txt", false},  // Cyrillic in Windows-1251
  };
  for (const auto& c : cases) EXPECT_EQ(ListedNameProblem(c.name).has_value(), c.refused) << c.name;
}

TEST(FftpListing, ParentStepFollowsTheDotDotRule) {
  auto s = ListingParentStep("\\a\\b\\");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->path, "\\");
  EXPECT_EQ(s->name, "a");  // lists "\a\*.*" and ends at "\a\"
  s = ListingParentStep("\\a\\");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->path, "");
  EXPECT_EQ(s->name, "");  // lists \*.* and ends at the top
  s = ListingParentStep("\\a\\b\\c\\");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->path, "\\a\\");
  EXPECT_EQ(s->name, "b");
  EXPECT_FALSE(ListingParentStep("\\"));
  EXPECT_FALSE(ListingParentStep(""));
}

}  // namespace
