// The channel block's poll cycle, reply routing and reply decoders (with a corpus of short replies).
#include <gtest/gtest.h>

#include "devices/channel_block/yw_blocks.h"
#include "devices/channel_block/yw_protocol.h"

namespace {

using namespace devices::yw;
using Reqs = std::vector<Bytes>;

// Checks the polling side without a network: a fresh cycle is stepped by tick() and the requests
// it returns are compared byte for byte, reply codes are routed by version, and hand-built byte
// arrays are decoded. The cycle keeps its position and its count of unanswered ticks in the
// object, so a test or table row that depends on them starts with a new one. Versions are passed
// in on each call, because the request list, the route and the byte order of some replies follow
// them.
TEST(YwPollCycle, AllOptionalWindowsHiddenSkipsTheirStepsWithinTheTick) {
  YwPollCycle c;
  YwPollVisibility hidden;
  std::vector<Reqs> got;
  // Twelve ticks make two rounds of six. 0x01 goes out with 0x1F in the first round but with 0x06
  // in the second, so one round alone would not pin the order down.
  for (int i = 0; i < 12; ++i) got.push_back(c.tick(hidden, ywVersion(1, 16), 150).requests);
  const std::vector<Reqs> want = {
      {{0x02}}, {{0x05}, {0x07}}, {{0x03}}, {{0x06}}, {{0x01}, {0x1F}}, {},  // step 13 sends nothing
      {{0x02}}, {{0x05}, {0x07}}, {{0x03}}, {{0x01}, {0x06}}, {{0x1F}}, {},
  };
  EXPECT_EQ(got, want);
}

TEST(YwPollCycle, EveryStepWhenEveryWindowIsShown) {
  YwPollCycle c;
  // The values follow the field order of YwPollVisibility, so moving a field there changes which
  // windows this test shows.
  YwPollVisibility v{true, true, false, true, true, 1, true};
  Reqs flat;
  // Flattening drops the tick boundaries: only the order of the 16 requests counts here, and 0x01
  // is due twice in it.
  for (int i = 0; i < 14; ++i)
    for (auto& r : c.tick(v, ywVersion(1, 10), 150).requests) flat.push_back(r);
  const Reqs want = {{0x02}, {0x05}, {0x03}, {0x06}, {0x01}, {0x0F, 1}, {0x0F, 2}, {0x0A}, {0x10}, {0x0C},
                     {0x11}, {0x01}, {0x08, 1}, {0x08, 4}, {0x0E}, {0x1F}};
  EXPECT_EQ(flat, want);
}

TEST(YwPollCycle, ModuleRequestBySoftware) {
  // The edges are 1.11, where the two-byte 0x04 request appears, and 1.13, where 0x07 replaces it.
  // 2.11 shows that the whole version is compared, since its minor part alone would select 0x04.
  struct Row { std::uint16_t sw; Reqs step1; } rows[] = {
      {ywVersion(1, 10), {{0x05}}}, {ywVersion(1, 11), {{0x05}, {0x04, 0x04}}},
      {ywVersion(1, 12), {{0x05}, {0x04, 0x04}}}, {ywVersion(1, 13), {{0x05}, {0x07}}}, {ywVersion(2, 11), {{0x05}, {0x07}}}};
  for (const auto& r : rows) {
    YwPollCycle c;
    // The first tick sends 0x02 and is not checked; the version-dependent request belongs to the
    // second.
    c.tick({}, r.sw, 150);
    EXPECT_EQ(c.tick({}, r.sw, 150).requests, r.step1) << std::hex << r.sw;
  }
}

TEST(YwPollCycle, SilentOnlyAfterMoreThanTime2Ticks) {
  YwPollCycle c;
  c.onReply();
  // With a limit of 5 the count may reach 5 without silence. Only the sixth unanswered tick
  // exceeds it, and that tick also clears answered().
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(c.tick({}, 0x0110, 5).silent);
  EXPECT_EQ(c.noReplyTicks(), 5);
  EXPECT_TRUE(c.answered());
  EXPECT_TRUE(c.tick({}, 0x0110, 5).silent);
  EXPECT_FALSE(c.answered());
  c.onReply();
  EXPECT_TRUE(c.answered());
  EXPECT_FALSE(c.tick({}, 0x0110, 5).silent);
}

TEST(YwRoute, ByCodeAndVersion) {
  const auto hw3 = ywVersion(3, 0), hw4 = ywVersion(4, 0);
  EXPECT_EQ(ywRouteReply(0x0B, hw4, 0x0200), YwRoute::Ignore);
  EXPECT_EQ(ywRouteReply(0x0B, hw3, 0x0200), YwRoute::OldStat);
  EXPECT_EQ(ywRouteReply(0x0A, hw4, 0x0200), YwRoute::SysStat);
  EXPECT_EQ(ywRouteReply(0x10, hw3, 0x0200), YwRoute::OldStat);
  // The meaning of 0x41 turns on the software version: below 1.3 it belongs to the older transfer,
  // from 1.3 on to another reply.
  EXPECT_EQ(ywRouteReply(0x41, hw3, ywVersion(1, 2)), YwRoute::Load);
  EXPECT_EQ(ywRouteReply(0x41, hw3, ywVersion(1, 3)), YwRoute::RxTxCfg);
  EXPECT_EQ(ywRouteReply(0x60, hw3, 0x0110), YwRoute::Term);
  EXPECT_EQ(ywRouteReply(0x77, hw3, 0x0110), YwRoute::Activation);
  EXPECT_EQ(ywRouteReply(0xF0, hw3, 0x0110), YwRoute::Log);
  EXPECT_EQ(ywRouteReply(0x04, hw3, 0x0110), YwRoute::ModuleBytes);
  EXPECT_EQ(ywRouteReply(0x09, hw3, 0x0110), YwRoute::Ignore);
  EXPECT_EQ(ywRouteReply(0x1F, hw3, 0x0110), YwRoute::Main);
}

TEST(YwDecode, FieldsAndByteOrderByHardware) {
  const Bytes id = {0x01, 0x00, 0x10, 0x00, 0x04, 0x0B, 0x02, 0x12, 0x40};
  auto i = decodeIdentity(id);
  ASSERT_TRUE(i);
  EXPECT_EQ(i->type, 16);
  EXPECT_EQ(i->hardware, 0x0400);
  EXPECT_EQ(i->software, 0x020B);
  EXPECT_EQ(i->options, 0x40);
  const Bytes st = {0x02, 0x05, 0x41, 0, 0, 0, 0, 0x12, 0x34, 0x11, 0, 0, 0};
  // The same two bytes 12 34 are read low byte first below hardware 4.00 and high byte first from
  // 4.00 on.
  EXPECT_EQ(decodeState(st, 0x0300)->configCrc, 0x3412);
  EXPECT_EQ(decodeState(st, 0x0400)->configCrc, 0x1234);
  EXPECT_EQ(decodeState(st, 0x0400)->inputAlarms, 0x05);
  const Bytes line = {0x05, 0, 0, 0, 1, 2, 0, 0, 0, 0x0F};
  // Bytes 0 0 0 1 give 1 when read high byte first, and 0x01000000 when read low byte first.
  EXPECT_EQ(decodeLine(line, 0x0400)->errors1, 1u);
  EXPECT_EQ(decodeLine(line, 0x0300)->errors1, 0x01000000u);
  EXPECT_EQ(decodeLine(line, 0x0300)->errors2, 2u);
  Bytes e1(45, 0);
  e1[0] = 0x06;
  e1[44] = 0x10;
  EXPECT_FALSE(decodeE1(e1)->lofA);
  EXPECT_TRUE(decodeE1(e1)->lofB);
  const Bytes clk = {0x1F, 0x07, 0xEA, 12, 0, 15, 10, 20, 30};
  auto k = decodeClock(clk);
  EXPECT_EQ(k->year, 2026u);
  EXPECT_EQ(k->day, 15u);
  EXPECT_EQ(k->second, 30u);
  // Climate: raw 6390 is 23.9 degrees.
  const Bytes cl = {0x03, 0xF6, 0x18, 0xB0, 0x04};
  EXPECT_NEAR(decodeClimate(cl)->temperature, 23.9f, 0.01f);
}

TEST(YwDecode, MemoryArithmeticAndHdlcRecords) {
  const Bytes mem = {0x0A, 64, 0, 101, 0, 40, 0, 10, 0};  // 101 blocks, one is not counted
  auto m = decodeMemory(mem);
  // The counts are in blocks of 64 bytes: 40 free make 2560, so 6400 - 2560 = 3840 are used, which
  // is 60 percent. The fewest ever free was 10, so the peak is 6400 - 640 = 5760.
  EXPECT_EQ(m->total, 6400u);
  EXPECT_EQ(m->free, 2560u);
  EXPECT_EQ(m->used, 3840u);
  EXPECT_EQ(m->peakUsed, 5760u);
  EXPECT_EQ(m->usedPercent, 60u);
  // With a count of 0 there is no block to leave out and the total cannot serve as a divisor, so
  // the percentage must come out as 0.
  const Bytes none = {0x0A, 64, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(decodeMemory(none)->usedPercent, 0u);
  // Two blocks (one counted) of 256 bytes, 255 free and a fewest free of 256: all of it free, nothing used, no
  // peak.
  const Bytes hostile = {0x0A, 0x00, 0x01, 0x02, 0x00, 0xFF, 0x00, 0x00, 0x01};
  m = decodeMemory(hostile);
  EXPECT_EQ(m->total, 256u);
  // Free is limited to the total: 255 * 256 = 65280 would exceed it, and used would drop below
  // zero.
  EXPECT_EQ(m->free, 256u);
  EXPECT_EQ(m->used, 0u);
  EXPECT_EQ(m->peakUsed, 0u);
  EXPECT_EQ(m->usedPercent, 0u);
  EXPECT_EQ(m->peakPercent, 0u);
  // The header gives the first index, 3, and the record count, 2; each record takes 16 bytes.
  Bytes h = {0x10, 3, 2};
  h.resize(3 + 32, 0);
  h[3] = 0x01;
  h[4] = 0x02;
  const auto recs = decodeHdlcRecords(h);
  ASSERT_EQ(recs.size(), 1u);  // index 4 is dropped
  EXPECT_EQ(recs[0].index, 3);
  EXPECT_EQ(recs[0].counters[0], 0x0102);
  h.resize(3 + 20);  // the second record does not fit: read no further than the datagram
  EXPECT_EQ(decodeHdlcRecords(h).size(), 1u);
}

TEST(YwDecode, ShortAndForeignRepliesAreDropped) {
  // Each reply cut at every length below its minimum decodes to nothing, and so does a wrong code.
  for (std::uint8_t code : {0x01, 0x02, 0x03, 0x05, 0x06, 0x07, 0x08, 0x0A, 0x0E, 0x0F, 0x11, 0x1F, 0x75}) {
    const std::size_t min = ywMinReplyLength(code);
    // A minimum of 0 would skip the inner loop and let the code pass untested.
    ASSERT_GT(min, 0u);
    for (std::size_t n = 0; n < min; ++n) {
      Bytes b(n, 0x5A);
      if (n) b[0] = code;
      const Payload p(b);
      EXPECT_FALSE(decodeIdentity(p) || decodeState(p, 0x400) || decodeClimate(p) || decodeLine(p, 0) ||
                   decodeE1(p) || decodeModules(p) || decodeEthPorts(p) || decodeClock(p) || decodeChecksums(p) ||
                   decodeMemory(p) || decodeSysValues(p) || decodeEthStat(p) || decodeDebug(p) ||
                   decodeModuleStat(p))
          << "code " << int(code) << " length " << n;
    }
  }
  Bytes eth(46, 0);
  eth[0] = 0x0F;
  eth[1] = 1;  // part 1 needs 68 bytes
  EXPECT_FALSE(decodeEthStat(eth));
  // The same 46 bytes suffice for part 2, so the length needed depends on byte 1, and part 3 is
  // refused whatever the code in byte 0.
  eth[1] = 2;
  EXPECT_TRUE(decodeEthStat(eth));
  eth[1] = 3;
  EXPECT_FALSE(decodeEthStat(eth));
}

}  // namespace
