// The ЯЧ-32 configuration rules without a window: the pair group rules (naming, shared streams, the split and
// "+", line codes in both rule sets, independent pairs, the records built), the summary texts, the channel
// recalculation and mask copy, the ".yq2" file and the clock request.
#include <gtest/gtest.h>

#include "common/ByteReader.h"
#include "devices/shdsl_e1_board/yq32_config_image.h"
#include "devices/shdsl_e1_board/yq32_pair_rules.h"

using namespace devices::yq32;

namespace {

PairRecord lt(int channels, std::uint16_t extraFlags = 0, std::uint16_t sources = 0) {
  PairRecord r;
  r.channels = std::uint8_t(channels);
  r.flags = std::uint16_t(kPairLt | 0x02 | extraFlags);
  r.sources = sources;
  return r;
}

TEST(Yq32PairRules, GroupTagNamesLinesAndStreams) {
  Yq32PairRules m;
  m.load(5, PairRecord{}, PairRecord{}, {1, 1, 1, 1});
  EXPECT_EQ(m.pairNumber(0), 3);
  EXPECT_EQ(m.pairNumber(1), 4);
  EXPECT_EQ(m.firstStream(), 5);
  EXPECT_EQ(firstSectionOfTag(5), 4);
  EXPECT_EQ(firstSectionOfTag(groupTagOf(0)), 12);
  // A fresh NT pair takes its rate from the LT and is stored so.
  const auto recs = m.build();
  EXPECT_EQ(recs[0].channels, 0);
  EXPECT_EQ(recs[0].flags, 0);
  EXPECT_EQ(recs[1].sources, 0);
}

TEST(Yq32PairRules, SharedStreamSplitAndPlus) {
  Yq32PairRules m;
  // Compatibility off, linked pairs, both LT; line 2 already carries stream 1 (7 channels).
  m.load(7, lt(30, kPairCompatOff), lt(30, kPairCompatOff, 0x01), {7, 1, 4, 4});
  EXPECT_EQ(m.line(1).count[0], 0);  // the loaded count (0 in the record)
  m.clickSource(1, 0, false);
  m.clickSource(1, 0, true);
  EXPECT_EQ(m.line(1).count[0], 7);
  m.clickSource(0, 0, true);
  EXPECT_EQ(m.line(0).count[0], 3);
  EXPECT_EQ(m.line(1).count[0], 4);
  EXPECT_TRUE(m.plusVisible(0));
  for (int i = 0; i < 3; ++i) m.plus(0, 0);
  EXPECT_EQ(m.line(0).count[0], 6);
  EXPECT_EQ(m.line(1).count[0], 1);
  EXPECT_TRUE(m.line(1).e1[0]);
  m.plus(0, 0);
  EXPECT_EQ(m.line(0).count[0], 7);
  EXPECT_EQ(m.line(1).count[0], 0);
  EXPECT_FALSE(m.line(1).e1[0]);
  // A 1-channel stream: line 1 takes it from line 2.
  m.clickSource(1, 1, true);
  EXPECT_EQ(m.line(1).count[1], 1);
  m.clickSource(0, 1, true);
  EXPECT_FALSE(m.line(1).e1[1]);
  EXPECT_EQ(m.line(0).count[1], 1);
  // Unchecking gives the channels back to the other line.
  m.clickSource(1, 0, true);
  EXPECT_EQ(m.line(1).count[0], 3);
  EXPECT_EQ(m.line(0).count[0], 4);
  m.clickSource(0, 0, false);
  EXPECT_EQ(m.line(1).count[0], 7);
  // Ethernet gets the rest of the rate; the records carry it all.
  m.setEth(1, true);
  EXPECT_EQ(m.line(1).ethChannels, 30 - 7);
  const auto recs = m.build();
  EXPECT_EQ(recs[1].sources, 0x11);
  EXPECT_EQ(recs[1].e1Channels[0], 7);
  EXPECT_EQ(recs[1].ethChannels, 23);
  EXPECT_EQ(recs[1].flags & kPairCompatOff, kPairCompatOff);
  EXPECT_EQ(recs[0].sources, 0x02);
}

TEST(Yq32PairRules, NormalLineCodeThresholds) {
  Yq32PairRules m;
  m.load(7, lt(40, kPairCompatOff | kPairUnlinkedRate), lt(40, kPairCompatOff | kPairUnlinkedRate), {1, 1, 1, 1});
  EXPECT_TRUE(m.line(0).pam[0]);
  m.setSpeed(0, 119);
  EXPECT_TRUE(m.line(0).pam[0]);
  m.setSpeed(0, 120);
  EXPECT_FALSE(m.line(0).pam[0]);
  EXPECT_FALSE(m.line(0).pamEnabled[0]);
  EXPECT_TRUE(m.line(0).pam[1]);
  EXPECT_TRUE(m.line(1).pam[0]);  // the other line keeps its own code (rates set independently)
  EXPECT_EQ(m.maximum(), 127);
  m.setSpeed(0, 200);
  EXPECT_EQ(m.line(0).speed, 127);
  // Choosing a code unchecks the others of the line.
  m.clickPam(1, 3, true);
  EXPECT_EQ(m.line(1).pam, (std::array<bool, 4>{false, false, false, true}));
}

TEST(Yq32PairRules, CompatibilityLineCodesAndLimits) {
  struct Case {
    int n;
    bool pam16Enabled, pam32Enabled, pam32Checked;
  };
  for (const Case c : {Case{40, true, true, false}, Case{60, false, false, true}, Case{10, false, false, false}}) {
    Yq32PairRules m;
    m.load(3, lt(c.n, 0, 0x0F), lt(c.n), {8, 8, 8, 8});
    SCOPED_TRACE(c.n);
    EXPECT_EQ(m.line(0).pamEnabled[0], c.pam16Enabled);
    EXPECT_EQ(m.line(0).pamEnabled[1], c.pam32Enabled);
    EXPECT_EQ(m.line(0).pam[1], c.pam32Checked);
    EXPECT_FALSE(m.line(0).pamVisible[2]);
    EXPECT_FALSE(m.line(0).pamVisible[3]);
    if (c.n == 10) EXPECT_EQ(m.line(0).pam, (std::array<bool, 4>{}));
    // Streams 3 and 4 are not carried with compatibility on.
    EXPECT_FALSE(m.line(0).e1[2]);
    EXPECT_FALSE(m.line(0).e1Enabled[3]);
  }
  Yq32PairRules m;
  m.load(7, lt(100, kPairCompatOff), lt(100, kPairCompatOff), {1, 1, 1, 1});
  m.setCompatibility(true);
  EXPECT_EQ(m.line(0).speed, 88);
  EXPECT_EQ(m.line(1).speed, 88);
}

TEST(Yq32PairRules, IndependentPairsKeepOneLtAndBlocking) {
  Yq32PairRules m;
  PairRecord nt;
  nt.flags = kPairCompatOff | kPairIndependent | kPairUnlinkedRate;
  PairRecord lt2 = lt(20, kPairCompatOff | kPairIndependent | kPairUnlinkedRate);
  m.load(1, lt2, nt, {4, 4, 4, 4});
  EXPECT_TRUE(m.unlink());
  m.clickNt(0);  // both would be NT: line 2 becomes LT
  EXPECT_FALSE(m.line(0).lt);
  EXPECT_TRUE(m.line(1).lt);
  EXPECT_TRUE(m.line(1).blockEnabled);
  m.setBlock(1, true);
  auto recs = m.build();
  EXPECT_EQ(recs[1].flags & kPairBlocked, kPairBlocked);
  EXPECT_EQ(recs[0].flags & kPairIndependent, kPairIndependent);
  // Linked again: line 1 takes line 2's mode, line 2's blocking goes.
  m.setIndependent(false);
  EXPECT_TRUE(m.line(0).lt);
  EXPECT_FALSE(m.line(1).block);
  // Linked, unlinked rates off: both rates follow.
  m.setUnlink(false);
  m.setSpeed(0, 50);
  EXPECT_EQ(m.line(1).speed, 50);
}

TEST(Yq32PairRules, LinkedRatesEndAtLineTwoAfterLoad) {
  Yq32PairRules m;
  m.load(7, lt(20), lt(10), {1, 1, 1, 1});
  EXPECT_EQ(m.line(0).speed, 10);
  EXPECT_EQ(m.line(1).speed, 10);
}

PairRecord rec(const ConfigImage& img, int r) { return pairRecord(img, r); }
void setSection(ConfigImage& img, int s, int channels, std::uint32_t mask = 0) {
  img[kE1Base + std::size_t(s) * kE1SectionSize + 20] = std::uint8_t(channels);
  common::storeU32Le(img.data() + kE1Base + std::size_t(s) * kE1SectionSize + 22, mask);
}

TEST(Yq32ConfigImage, SummaryTexts) {
  ConfigImage img{};
  auto s = pairSummary(rec(img, 0));
  EXPECT_EQ(s.mode, "Режим: NT");
  EXPECT_EQ(s.channels, "Количество каналов: определяется LT");
  EXPECT_EQ(s.lineCode, "Линейный код:");
  EXPECT_EQ(s.compatibility, "Совместимость  с ЯЧ-29(2Е1Eth): Вкл");
  EXPECT_TRUE(s.linked);
  PairRecord p = lt(12, kPairCompatOff | kPairBlocked | 0x04 | kPairIndependent);
  s = pairSummary(p);
  EXPECT_EQ(s.mode, "Режим: LT");
  EXPECT_EQ(s.channels, "Количество каналов: 12 (768Кбит/с)");
  EXPECT_EQ(s.lineCode, "Линейный код: TCPAM-16");
  EXPECT_EQ(s.compatibility, "Совместимость  с ЯЧ-29(2Е1Eth): Выкл");
  EXPECT_TRUE(s.blocked);
  EXPECT_FALSE(s.linked);
  setEthernetLocked(img, true);
  EXPECT_EQ(img[26], 0x02);
  EXPECT_TRUE(ethernetLocked(img));
}

TEST(Yq32ConfigImage, RecalculationTable) {
  struct Case {
    const char* what;
    int aCount, bCount, total;
    int wantA, wantB;
    bool aKeeps, bKeeps;
  };
  const Case cases[] = {
      {"cut 8 to 5", 4, 4, 5, 2, 3, true, true},
      {"0 and 1", 0, 1, 1, 0, 1, false, true},
      {"nothing split yet: A gets one", 0, 0, 6, 1, 5, true, true},
      {"nothing on A", 0, 3, 5, 1, 4, true, true},
      {"nothing split, one channel", 0, 0, 1, 0, 1, false, true},
      {"grown from 1 on A", 1, 0, 9, 8, 1, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ConfigImage img{};
    // Group tag 7 (records 7 and 6) shares stream 1 (section 0).
    PairRecord a = lt(30, 0, 0x01), b = lt(30, 0, 0x01);
    a.e1Channels[0] = std::uint8_t(c.aCount);
    b.e1Channels[0] = std::uint8_t(c.bCount);
    setPairRecord(img, 7, a);
    setPairRecord(img, 6, b);
    setSection(img, 0, c.total, 0x1FE);
    recalculatePairChannels(img);
    copyTimeslotMasks(img);
    EXPECT_EQ(rec(img, 7).e1Channels[0], c.wantA);
    EXPECT_EQ(rec(img, 6).e1Channels[0], c.wantB);
    EXPECT_EQ((rec(img, 7).sources & 1) != 0, c.aKeeps);
    EXPECT_EQ((rec(img, 6).sources & 1) != 0, c.bKeeps);
    EXPECT_EQ(rec(img, 6).masks[0], c.bKeeps ? 0x1FEu : 0u);
  }
  for (auto [n, eth] : {std::pair{20, 8}, std::pair{10, 0}}) {
    ConfigImage img{};
    setPairRecord(img, 3, lt(n, kPairIndependent, 0x13));  // streams 9, 10 and Ethernet
    setSection(img, 8, 8);
    setSection(img, 9, 4);
    recalculatePairChannels(img);
    EXPECT_EQ(rec(img, 3).ethChannels, eth) << n;
    EXPECT_EQ(rec(img, 3).e1Channels[1], 4);
  }
  // An NT record keeps its masks; an LT one loses the masks of streams it does not carry.
  ConfigImage img{};
  PairRecord nt;
  nt.masks[0] = 7;
  setPairRecord(img, 1, nt);
  PairRecord a = lt(10);
  a.masks[2] = 9;
  setPairRecord(img, 0, a);
  copyTimeslotMasks(img);
  EXPECT_EQ(rec(img, 1).masks[0], 7u);
  EXPECT_EQ(rec(img, 0).masks[2], 0u);
}

// Every shared-stream split with T up to 32 and A + B up to 63 where T / (s / a) in doubles truncates below
// the exact T * a / s: the board's split, which a read-modify-write must leave as it is.
TEST(Yq32ConfigImage, SplitByDoubleRatio) {
  struct Case {
    int total, aCount, bCount, wantA;
  };
  const Case cases[] = {
      {18, 7, 2, 13},   {9, 14, 4, 6},    {9, 21, 6, 6},    {9, 28, 8, 6},    {9, 35, 10, 6},   {9, 42, 12, 6},
      {9, 49, 14, 6},   {18, 21, 6, 13},  {18, 14, 22, 6},  {18, 28, 8, 13},  {18, 35, 10, 13}, {18, 21, 33, 6},
      {18, 42, 12, 13}, {18, 49, 14, 13}, {21, 38, 4, 18},  {21, 57, 6, 18},  {23, 30, 16, 14}, {23, 42, 4, 20},
      {25, 22, 28, 10}, {25, 44, 6, 21},  {27, 26, 28, 12}, {27, 46, 8, 22},  {27, 52, 2, 25},  {28, 50, 6, 24},
      {29, 14, 44, 6},  {29, 28, 30, 13}, {29, 54, 4, 26},  {29, 56, 2, 27},  {30, 58, 2, 28},  {31, 30, 32, 14},
      {31, 60, 2, 29},
      // Where the exact quotient and the double agree.
      {5, 4, 4, 2},     {12, 3, 3, 6},    {32, 1, 62, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "T " << c.total << ", a " << c.aCount << ", b " << c.bCount);
    ConfigImage img{};
    PairRecord a = lt(63, 0, 0x01), b = lt(63, 0, 0x01);
    a.e1Channels[0] = std::uint8_t(c.aCount);
    b.e1Channels[0] = std::uint8_t(c.bCount);
    setPairRecord(img, 7, a);
    setPairRecord(img, 6, b);
    setSection(img, 0, c.total, 0x1FE);
    recalculatePairChannels(img);
    EXPECT_EQ(rec(img, 7).e1Channels[0], c.wantA);
    EXPECT_EQ(rec(img, 6).e1Channels[0], c.total - c.wantA);
  }
}

TEST(Yq32ConfigImage, Yq2FileChecksBeforeItCommits) {
  ConfigImage img{};
  img[100] = 0x5A;
  const auto f = encodeYq2(img);
  EXPECT_EQ(f.size(), 26606u);
  EXPECT_EQ(common::loadU32Le(f.data()), 0x12735FACu);
  EXPECT_EQ(common::loadU32Le(f.data() + 4), 1u);
  ConfigImage back{};
  std::vector<std::uint8_t> file(f.begin(), f.end());
  common::storeU32Le(file.data() + 4, 77);  // any version is taken
  ASSERT_TRUE(decodeYq2(file, back));
  EXPECT_EQ(back, img);
  ConfigImage kept{};
  kept[5] = 1;
  std::string err;
  file[0] ^= 1;
  EXPECT_FALSE(decodeYq2(file, kept, &err));
  EXPECT_EQ(err, " Неверный формат файла ");
  file[0] ^= 1;
  file.pop_back();
  EXPECT_FALSE(decodeYq2(file, kept, &err));
  EXPECT_EQ(err, " Ошибка чтения файла ");
  file.push_back(0);
  file.push_back(0);
  EXPECT_FALSE(decodeYq2(file, kept, &err));
  EXPECT_EQ(err, " Неверный размер файла: 26607 байт вместо 26606 ");  // read whole: not a read error
  EXPECT_FALSE(decodeYq2(std::span<const std::uint8_t>(file.data(), 3), kept, &err));
  EXPECT_EQ(kept[5], 1);
  EXPECT_EQ(kept[100], 0);
}

TEST(Yq32ConfigImage, ClockRequest) {
  using A = std::array<std::uint8_t, 10>;
  EXPECT_EQ(clockRequest(2024, 3, 5, 14, 7, 9), (A{0x60, 0x01, 0xE8, 0x07, 0x03, 0x03, 0x05, 0x0E, 0x07, 0x09}));
  // A leap day (Thursday) and a Sunday.
  EXPECT_EQ(clockRequest(2024, 2, 29, 23, 59, 58), (A{0x60, 0x01, 0xE8, 0x07, 0x02, 0x05, 0x1D, 0x17, 0x3B, 0x3A}));
  EXPECT_EQ(clockRequest(2026, 12, 13, 0, 0, 0)[5], 1);
}

}  // namespace
