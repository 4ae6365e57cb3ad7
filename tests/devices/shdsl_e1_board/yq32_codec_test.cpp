// ЯЧ-32 codecs without a window: the poll schedule, the state and statistics replies, the configuration
// container (round trip, big-endian positions, damaged directories) and the cache file.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/ByteReader.h"
#include "common/crc16.h"
#include "common/file_util.h"
#include "devices/shdsl_e1_board/yq32_cache_file.h"
#include "devices/shdsl_e1_board/yq32_container.h"
#include "devices/shdsl_e1_board/yq32_poll.h"
#include "devices/shdsl_e1_board/yq32_stat_codec.h"
#include "devices/shdsl_e1_board/yq32_state_codec.h"

using namespace devices::yq32;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Runs a fresh poll and collects the pair index of each request. The identity reply comes first
// because the poll asks for no page data until it is connected. A request with another code is
// recorded as -1 and spoils the comparison, and a tick without requests adds nothing.
std::vector<int> pairsAsked(std::uint8_t blocked, int ticks) {
  Yq32Poll p;
  p.identityReply(blocked);
  std::vector<int> out;
  for (int i = 0; i < ticks; ++i)
    for (const auto& q : p.timer2Tick()) out.push_back(q.at(0) == 0x10 ? q.at(1) : -1);
  return out;
}

TEST(Yq32Poll, PairOrderSkipsBlockedPairs) {
  EXPECT_EQ(pairsAsked(0x00, 9), (std::vector<int>{7, 6, 5, 4, 3, 2, 1, 0, 7}));
  // Bit n of the mask blocks pair index n, so 0x81 takes out 0 and 7. Six pairs remain, and the
  // seventh tick shows the wrap back to 6.
  EXPECT_EQ(pairsAsked(0x81, 7), (std::vector<int>{6, 5, 4, 3, 2, 1, 6}));  // pairs 1 and 8 blocked
  EXPECT_TRUE(pairsAsked(0xFF, 5).empty());                                 // all eight blocked: nothing
}

TEST(Yq32Poll, PagesAndTheLostLink) {
  Yq32Poll p;
  EXPECT_TRUE(p.timer2Tick().empty());  // connecting: no page requests
  // The identity and date requests go out even while connecting; the identity reply is what makes
  // the connection.
  auto t1 = p.timer1Tick();
  EXPECT_EQ(t1.requests, (std::vector<Request>{{0x01}, {0x61, 0x00}}));
  p.identityReply(0);
  p.setPage(Page::ExtE1);
  EXPECT_EQ(p.timer2Tick(), (std::vector<Request>{{0x40, 0}}));
  EXPECT_EQ(p.timer2Tick(), (std::vector<Request>{{0x41, 0}}));
  EXPECT_EQ(p.timer2Tick(), (std::vector<Request>{{0x40, 0}}));
  p.setPage(Page::IntE1);
  EXPECT_EQ(p.timer2Tick(), (std::vector<Request>{{0x44, 0}}));
  p.setPage(Page::Ethernet);
  EXPECT_TRUE(p.timer2Tick().empty());
  p.setPage(Page::ExtE1);
  // The last request on this page was 0x40, so a kept alternation would give 0x41 here.
  EXPECT_EQ(p.timer2Tick(), (std::vector<Request>{{0x40, 0}}));  // a page switch starts again
  // The silence count has run since the identity reply above. Only the first timer advances it;
  // the page requests in between do not.
  for (int i = 0; i < 11; ++i) EXPECT_FALSE(p.timer1Tick().lost) << i;
  EXPECT_TRUE(p.connected());
  EXPECT_TRUE(p.timer1Tick().lost);  // the twelfth silent tick
  EXPECT_FALSE(p.connected());
  p.identityReply(0);
  EXPECT_TRUE(p.connected());
  p.answered();
  // Eleven silent ticks leave the link one tick from loss. The answer clears the count, so the
  // next tick is the first again and not the twelfth.
  for (int i = 0; i < 11; ++i) p.timer1Tick();
  p.answered();  // an answer in between keeps the link
  EXPECT_FALSE(p.timer1Tick().lost);
}

TEST(Yq32State, RepliesShorterThanTheirLayoutAreDropped) {
  // One byte short of the 15 that are accepted below. The filler 1 also puts the right reply code
  // in byte 0, so the length alone causes the refusal.
  EXPECT_FALSE(decodeIdentity(Bytes(14, 1)));
  EXPECT_FALSE(decodePairState(Bytes(41, 0)));
  EXPECT_FALSE(decodeExtE1(Bytes(45, 0)));
  EXPECT_FALSE(decodeIntE1(Bytes(11, 0)));
  EXPECT_FALSE(decodeDate(Bytes(9, 0)));
  Bytes id(15, 0);
  id[0] = 1;
  common::storeU16Le(&id[1], 0x0102);
  id[10] = 0x81;
  id[13] = 0x80;
  // 0x05 is binary 101, which gives images 1, 0, 1 for the first three pages. The grey Ethernet
  // image comes from the byte before it.
  id[14] = 0x05;
  const auto i = decodeIdentity(id);
  ASSERT_TRUE(i);
  EXPECT_EQ(i->hardware, 0x0102);
  EXPECT_EQ(i->blockedPairs, 0x81);
  EXPECT_EQ(pageImage(*i, 0), 1);
  EXPECT_EQ(pageImage(*i, 1), 0);
  EXPECT_EQ(pageImage(*i, 2), 1);
  EXPECT_EQ(pageImage(*i, 3), 3);  // byte 12 bit 7: grey Ethernet
  EXPECT_STREQ(lineStateText(9), "Uknown");
  // The year travels low byte first: 0xEA, 0x07 is 0x07EA = 2026. Month 12 and day 15 follow with
  // a byte between them that the text does not show; the time is padded to two digits.
  Bytes date{0x61, 0, 0xEA, 0x07, 12, 0, 15, 9, 5, 7};
  EXPECT_EQ(dateText(*decodeDate(date)), " 15.12.2026 09:05:07");
}

TEST(Yq32State, ExternalStreamTexts) {
  ExtE1State s;
  s.config = 0x03;  // counting bit 0 wins over CRC-4 reception
  s.errors = 42;
  s.elapsed = 100;
  auto t = extE1Texts(s);
  EXPECT_EQ(t.code, "42");
  // The joined string is empty only if each of the three texts is.
  EXPECT_EQ(t.bbe + t.fas + t.bber, "");
  EXPECT_EQ(t.crcRx, "Вкл");
  s.config = 0x80 | 0x08 | 0x10;  // blocked: no G.826 values, but code, CRC-4 and loop
  s.alarms = 0x08;
  // The errors and elapsed time from the first half are still set, so the empty values below come
  // from the blocking and not from missing data.
  t = extE1Texts(s);
  EXPECT_TRUE(t.blocked);
  EXPECT_EQ(t.es + t.ses + t.as + t.uas, "");
  EXPECT_EQ(t.lineCode, "HDB3");
  EXPECT_TRUE(t.loop);
  EXPECT_TRUE(t.alarmLit[3]);  // LOS
}

TEST(Yq32Stat, MemoryCausesAndGrids) {
  Bytes sys(18, 0);
  sys[0] = 0x15;
  common::storeU16Le(&sys[2], 32);
  common::storeU16Le(&sys[4], 1001);
  common::storeU16Le(&sys[6], 600);
  common::storeU16Le(&sys[8], 500);
  // Block size 32, 1001 blocks, 600 free, 500 free at the lowest. One block is left out of the
  // total: 1000 * 32 = 32000. Used is (1000 - 600) * 32 = 12800 or 40 %, and the peak is (1000 -
  // 500) * 32 = 16000 or 50 %.
  const auto m = memoryFigures(*decodeSystem(sys));
  EXPECT_EQ(m.total, 32000u);
  EXPECT_EQ(m.free, 19200u);
  EXPECT_EQ(m.used, 12800u);
  EXPECT_EQ(m.maxUsed, 16000u);
  EXPECT_EQ(m.usedPercent, 40);
  EXPECT_EQ(m.maxPercent, 50);
  EXPECT_FALSE(memoryFigures(SystemStats{}).maxPercent);
  EXPECT_STREQ(resetCauseText(0xC), "watchdog reset");
  EXPECT_STREQ(resetCauseText(0x300), "JTAG hard reset");
  EXPECT_STREQ(resetCauseText(0), "uknown");
  EXPECT_EQ(hdlcGridRow(4, 4)->row, 4);
  EXPECT_EQ(hdlcGridRow(4, 7)->row, 1);
  EXPECT_FALSE(hdlcGridRow(2, 2));
  Bytes hdlc(66, 0);
  hdlc[0] = 0x11;
  hdlc[1] = 29;
  EXPECT_FALSE(decodeHdlc(hdlc));  // above 28
  Bytes eth(62, 0);
  eth[0] = 0x42;
  eth[1] = 7;
  EXPECT_FALSE(decodeEth(eth));    // above 6
  // Mask 0x7 sets bits 0 to 2. Two stations have no clear bit and give XX; of four stations only
  // index 3 is clear, and it is named.
  EXPECT_EQ(devices::stationsText(2, 0x7), "XX");
  EXPECT_EQ(devices::stationsText(4, 0x7), "3");
  Yq32StatPoll p;
  std::vector<int> ds;
  // The index climbs by four and wraps after 28, the highest one the decoder takes, so six calls
  // are needed to see the wrap.
  for (int i = 0; i < 6; ++i) ds.push_back(p.next(StatPage::HdlcDs)[1]);
  EXPECT_EQ(ds, (std::vector<int>{12, 16, 20, 24, 28, 12}));
  EXPECT_EQ(resetPackets(StatPage::HdlcDsl).size(), 6u);
  EXPECT_EQ(resetPackets(StatPage::HdlcDs).size(), 15u);
}

ConfigImage sampleImage() {
  ConfigImage img;
  // The step 7 is odd, so a value repeats only after 256 bytes. Neighbouring bytes always differ,
  // which makes a missing or extra byte swap visible.
  for (std::size_t i = 0; i < img.size(); ++i) img[i] = std::uint8_t(i * 7 + 3);
  return img;
}

TEST(Yq32Container, RoundTripAndBigEndianPositions) {
  const ConfigImage img = sampleImage();
  const Bytes c = encodeContainer(img);
  // One count byte and 29 directory entries of 14 bytes make 407; the image adds 26598 bytes. An
  // entry holds a 16-bit id, then offset, length and CRC as 32-bit values.
  ASSERT_EQ(c.size(), 27005u);
  EXPECT_EQ(c[0], 29);
  // Entry 0: id 2 at 407, 27 bytes; entry 28: id 30 after every other section.
  EXPECT_EQ(common::loadU16Be(&c[1]), 2);
  EXPECT_EQ(common::loadU32Be(&c[3]), 407u);
  EXPECT_EQ(common::loadU32Be(&c[7]), 27u);
  EXPECT_EQ(common::loadU16Be(&c[1 + 28 * 14]), 30);
  EXPECT_EQ(common::loadU32Be(&c[1 + 28 * 14 + 2]), 407u + 21436u);
  // The CRC covers the section as it lies in the container, after the byte reversal. Taken over
  // the image bytes it would not match.
  EXPECT_EQ(common::loadU32Be(&c[11]), Crc16Update(0xFFFF, &c[407], 27));
  // Pair record 0: the word at 1 travels high byte first.
  EXPECT_EQ(c[407 + 1], img[2]);
  EXPECT_EQ(c[407 + 2], img[1]);
  EXPECT_EQ(c[407 + 0], img[0]);
  // E1 section 0 (at image 216, container 407 + 216): the u32 at 22 and the first word at 26 reversed.
  const std::size_t e = 407 + 216;
  EXPECT_EQ(c[e + 22], img[216 + 25]);
  EXPECT_EQ(c[e + 25], img[216 + 22]);
  EXPECT_EQ(c[e + 26], img[216 + 27]);
  EXPECT_EQ(c[e + 21], img[216 + 21]);
  // Phone block: only the word at 0.
  EXPECT_EQ(c[407 + 21436], img[21436 + 1]);
  EXPECT_EQ(c[407 + 21436 + 2], img[21436 + 2]);
  ConfigImage back{};
  std::string error;
  ASSERT_TRUE(decodeContainer(c, back, &error)) << error;
  EXPECT_EQ(back, img);
}

TEST(Yq32Container, DamagedDirectoriesAreRefusedAndTheImageKept) {
  const Bytes good = encodeContainer(sampleImage());
  // Each damage breaks one check and leaves the rest intact. For instance, the last section is
  // 5162 bytes long, so moving it to 27005 - 5000 = 22005 makes it end at 27167, past the
  // container.
  struct Case {
    const char* why;
    std::function<void(Bytes&)> damage;
  } cases[] = {
      {"more than 32 entries", [](Bytes& c) { c[0] = 33; }},
      {"a section of the wrong length", [](Bytes& c) { common::storeU32Be(&c[1 + 5 * 14 + 6], 1060); }},
      {"a section beyond the container", [](Bytes& c) { common::storeU32Be(&c[1 + 28 * 14 + 2], 27005 - 5000); }},
      {"a section CRC that differs", [](Bytes& c) { c[407 + 3000] ^= 0x55; }},
      {"a cut directory", [](Bytes& c) { c.resize(100); }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.why);
    // A fresh copy for each case, otherwise the damages would add up and hide which check refused.
    Bytes c = good;
    k.damage(c);
    ConfigImage img{};
    // A marker in the target: decoding must not write to the image before the whole container has
    // passed.
    img[5] = 0xAB;
    std::string error;
    EXPECT_FALSE(decodeContainer(c, img, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(img[5], 0xAB);
  }
  // An entry of an unknown id is skipped, whatever it says.
  Bytes c = good;
  // Only the id changes; offset, length and CRC still fit. The container is accepted although the
  // first pair record is then not loaded, and the error argument may be left out.
  common::storeU16Be(&c[1], 77);
  ConfigImage img{};
  EXPECT_TRUE(decodeContainer(c, img));
}

TEST(Yq32Container, DefaultImage) {
  ConfigImage img;
  // Filled with ones first, so that the zeros and defaults checked below can only come from the
  // clearing.
  img.fill(0xFF);
  clearConfigImage(img);
  EXPECT_EQ(img[1], 0x20);
  EXPECT_EQ(img[27 + 1], 0x20);
  EXPECT_EQ(img[216 + 20], 1);
  EXPECT_EQ(img[216 + 21], 0x08);
  EXPECT_EQ(img[21436], 0);
}

TEST(Yq32CacheFile, RoundTripShortAndForeignFiles) {
  // The process id in the name keeps test runs at the same time out of each other's directory.
  const auto dir = std::filesystem::temp_directory_path() / ("yq32_cache_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = cacheFilePath(dir.string(), 17);
  EXPECT_EQ(std::filesystem::path(path).filename(), "17.cfg");
  EXPECT_FALSE(readCacheFile(path, 100));
  const Bytes buf(300, 0x5A);
  ASSERT_TRUE(writeCacheFile(path, buf));
  // The file is 6 bytes longer than the data it carries.
  EXPECT_EQ(std::filesystem::file_size(path), 306u);
  EXPECT_EQ(*readCacheFile(path, 300), buf);
  EXPECT_EQ(readCacheFile(path, 400)->size(), 300u);  // a short file gives what it has
  // Same length as the valid file, so it is the content and not the size that gets it refused.
  Bytes foreign(306, 0);
  ASSERT_TRUE(common::writeFileAtomic(path, foreign));
  EXPECT_FALSE(readCacheFile(path, 300));
  std::filesystem::remove_all(dir);
}

}  // namespace
