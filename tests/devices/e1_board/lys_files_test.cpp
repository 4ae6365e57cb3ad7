// The ".lyt" and ".ly62" files: exact sizes, the magic per variant, a refused file changes nothing, and what
// is saved opens back equal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "common/file_util.h"
#include "devices/e1_board/lys_files.h"

using namespace devices::lys;

namespace {

// Saves random board models to disk or to byte vectors, reads them into a second model and
// compares the fields the format carries. The refusal cases load into an already filled model and
// compare it with a copy taken before. The fixture gives every test a fresh temporary directory
// and deletes it with its contents afterwards.
struct FilesFixture : ::testing::Test {
  std::string dir;
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/lys_files_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  // A fixed seed makes the model reproducible, and tests use different seeds for source and target
  // so that a changed target can be noticed.
  static LysBoardModel randomModel(unsigned seed) {
    std::mt19937 rng(seed);
    LysBoardModel m;
    std::array<std::uint8_t, kImageBytes> img{};
    for (auto& b : img) b = std::uint8_t(rng());
    m.image.load(img);
    // Group and coding entries are flags, so only the lowest random bit is kept; image and
    // settings bytes take the full range.
    for (auto& g : m.groups)
      for (auto& f : g) f = rng() & 1;
    for (auto& c : m.coding)
      for (auto& f : c) f = rng() & 1;
    for (auto& b : m.settings4) b = std::uint8_t(rng());
    for (auto& b : m.settings2) b = std::uint8_t(rng());
    return m;
  }
};

TEST_F(FilesFixture, LytRoundTripAndMagic) {
  const LysBoardModel m = randomModel(1);
  for (std::uint16_t variant : {22, 10}) {
    const std::string path = dir + "/a.lyt";
    ASSERT_TRUE(saveLyt(path, m, variant));
    const auto bytes = common::readWholeFile(path);
    ASSERT_TRUE(bytes);
    ASSERT_EQ(bytes->size(), kLytSize);
    // The magic is stored low byte first: variant 10 gives 0x44 then 0x33.
    EXPECT_EQ((*bytes)[0] | ((*bytes)[1] << 8), variant == 10 ? 0x3344 : 0x5577);
    EXPECT_EQ((*bytes)[883], m.settings4[7]);
    LysBoardModel back;
    ASSERT_EQ(loadLyt(path, variant, back), LysFileResult::Ok);
    EXPECT_EQ(back.image, m.image);
    EXPECT_EQ(back.settings4, m.settings4);
    EXPECT_EQ(back.groups, m.groups);
    // The other family of boards refuses it and keeps its configuration.
    LysBoardModel other = randomModel(2);
    const LysBoardModel before = other;
    // A file saved for variant 10 is tried with 22, and one saved for 22 is tried with 9, which
    // reports the same family as 10 would.
    EXPECT_EQ(loadLyt(path, variant == 10 ? 22 : 9, other),
              variant == 10 ? LysFileResult::NotForLysT : LysFileResult::NotForT74);
    EXPECT_EQ(other.image, before.image);
  }
}

TEST_F(FilesFixture, ExactSizesOnly) {
  const LysBoardModel m = randomModel(3);
  auto lyt = encodeLyt(m, 22);
  auto ly62 = encodeLy62(m);
  ASSERT_EQ(ly62.size(), kLy62Size);
  struct Case {
    std::vector<std::uint8_t> bytes;
    bool lyt, ok;
  };
  // Takes the vector by value, so the original stays intact. Cutting or zero padding leaves the
  // leading bytes valid, which means the length alone must cause the refusal.
  auto sized = [](std::vector<std::uint8_t> v, std::size_t n) {
    v.resize(n, 0);
    return v;
  };
  const Case cases[] = {
      {sized(ly62, 499), false, false}, {sized(ly62, 550), false, false}, {ly62, false, true},
      {sized(ly62, 552), false, false}, {sized(ly62, 601), false, false}, {lyt, false, false},
      {sized(lyt, 883), true, false},   {lyt, true, true},                {sized(lyt, 885), true, false},
      {sized(lyt, 3), true, false},
  };
  for (const Case& c : cases) {
    // Seed 4 differs from the source's seed 3, so a partly loaded file would show up in the
    // comparison below.
    LysBoardModel into = randomModel(4);
    const LysBoardModel before = into;
    const auto r = c.lyt ? decodeLyt(c.bytes, 22, into) : decodeLy62(c.bytes, into);
    EXPECT_EQ(r == LysFileResult::Ok, c.ok) << c.bytes.size();
    if (!c.ok) {
      EXPECT_EQ(r, LysFileResult::ReadError) << c.bytes.size();
      EXPECT_EQ(into.image, before.image);
      EXPECT_EQ(into.settings2, before.settings2);
    } else {
      EXPECT_EQ(into.image, m.image);
    }
  }
  // The temporary model lives until the end of the full expression, long enough for the call to
  // write into it.
  EXPECT_EQ(loadLy62(dir + "/missing.ly62", *std::make_unique<LysBoardModel>()), LysFileResult::ReadError);
}

// This format carries settings2 and the coding flags, where the .lyt test compares settings4 and
// the groups.
TEST_F(FilesFixture, Ly62RoundTrip) {
  const LysBoardModel m = randomModel(5);
  const std::string path = dir + "/b.ly62";
  ASSERT_TRUE(saveLy62(path, m));
  LysBoardModel back;
  ASSERT_EQ(loadLy62(path, back), LysFileResult::Ok);
  EXPECT_EQ(back.image, m.image);
  EXPECT_EQ(back.settings2, m.settings2);
  EXPECT_EQ(back.coding, m.coding);
  std::string err;
  EXPECT_FALSE(saveLy62(dir + "/no/such/dir/c.ly62", m, &err));
}

}  // namespace
