// The voice block's report texts: identification, error counters with ESR and time, RAM, DTMF, statistics
// pages, the trace reader and short replies.
#include <gtest/gtest.h>

#include "devices/voice_block/voice_stats.h"

namespace {

using namespace devices::voice;

TEST(VoiceStatsTexts, IdentificationCaption) {
  EXPECT_EQ(IdentificationCaption({20, 4, 1, 5}, "Узел", {10, 0, 3, 17}),
            "Конфигурирование платы ЖХ-44 [Узел], адрес: [10.0.3.17], версия 4.15");
  EXPECT_EQ(IdentificationCaption({21, 4, 1, 5}, "Узел", {10, 0, 3, 17}), "Тип платы не опознан");
}

TEST(VoiceStatsTexts, ErrorCountersLampsTimeAndEsr) {
  std::vector<std::uint8_t> r(64, 0);
  r[1] = 1;        // CRC of stream 2
  r[4] = 0x81;     // LOS stream 1, LOF stream 4
  r[7] = 2;        // far-end frame alarm of stream 3
  r[9] = 0x24;     // far-end multiframe of stream 3, multiframe loss of stream 2
  r[10] = 8;       // slip of stream 4
  r[11] = 5;       // ES stream 1
  r[15] = 1;       // ES stream 2
  r[43] = 10;      // US stream 1
  r[51] = 70;      // US stream 3 = T
  r[59] = 10;
  r[60] = 1;       // T = 70 s
  r[63] = 1;
  const auto e = DecodeE1Errors(r.data(), r.size());
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->crc[1]);
  EXPECT_FALSE(e->crc[0]);
  EXPECT_TRUE(e->los[0]);
  EXPECT_TRUE(e->lof[3]);
  EXPECT_TRUE(e->frameFar[2]);
  EXPECT_FALSE(e->crcFar[2]);
  EXPECT_TRUE(e->multiFrameFar[2]);
  EXPECT_TRUE(e->multiFrameLoss[1]);
  EXPECT_TRUE(e->slip[3]);
  EXPECT_EQ(e->seconds, 70u);
  EXPECT_EQ(e->timeText, "0д 0 : 1 : 10          ");
  EXPECT_EQ(e->esr[0], "8E-2");   // 5 / 60
  EXPECT_EQ(e->esr[1], "1E-2");   // 1 / 70
  EXPECT_FALSE(e->esr[2]);        // T equals US: the label keeps its text
  EXPECT_EQ(e->esr[3], "0E+0");
  EXPECT_TRUE(e->restart);
  EXPECT_FALSE(DecodeE1Errors(r.data(), 63));
  r[62] = 2;
  r[61] = 5;
  EXPECT_EQ(DecodeE1Errors(r.data(), r.size())->timeText, "2д 5 : 1 : 10          ");
}

TEST(VoiceStatsTexts, InterfaceCountersAndRam) {
  std::vector<std::uint8_t> rs(20, 0);
  rs[0] = 4;
  rs[1] = 3;
  rs[2] = 5;
  rs[4] = 0x10;
  rs[16] = 0x0E;
  const auto a = DecodeRs485Stat(rs.data(), rs.size());
  ASSERT_TRUE(a);
  EXPECT_EQ(a->received, 16u);
  EXPECT_EQ(a->stateText, "Ведущая станция (Master)");
  EXPECT_EQ(a->stationsText, "3");
  rs[0] = 2;
  EXPECT_EQ(DecodeRs485Stat(rs.data(), rs.size())->stationsText, "XX");
  EXPECT_FALSE(DecodeRs485Stat(rs.data(), 19));
  std::vector<std::uint8_t> ppp(14, 0);
  ppp[0] = 9;
  ppp[6] = 7;
  EXPECT_EQ(DecodePppStat(ppp.data(), ppp.size())->stateText, "Активно");
  EXPECT_EQ(DecodePppStat(ppp.data(), ppp.size())->sent, 7u);
  ppp[0] = 8;
  EXPECT_EQ(DecodePppStat(ppp.data(), ppp.size())->stateText, "Закрыто");
  EXPECT_EQ(DecodeEthStat(ppp.data(), ppp.size())->sent, 7u);
  EXPECT_FALSE(DecodeEthStat(ppp.data(), 13));

  std::vector<std::uint8_t> ram{0, 0, 16, 0, 101, 0, 50, 0, 25, 0};
  const auto r = DecodeRamStat(ram.data(), ram.size());
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)[1], 100);
  const auto lines = SystemPageLines(nullptr, 0, 1037, *r);
  const std::vector<std::string> want{"Програмная версия: 4.13", "Версия ПЛИС: ?.?.?", "", "ОЗУ:",
                                      "  всего:      1600", "  свободно:    800 (50.0%)",
                                      "  занято:      800 (50.0%)", "  максимум:   1200 (75.0%)", ""};
  EXPECT_EQ(lines, want);
  ram[4] = 0;
  EXPECT_EQ((*DecodeRamStat(ram.data(), ram.size()))[1], 0);
  // No blocks: a total of 1, no division by zero.
  const auto none = SystemPageLines(nullptr, 0, 1037, {16, 0, 0, 0});
  EXPECT_EQ(none[4], "  всего:         1");
  // More free blocks than blocks and a fewest free above them: all of it free, nothing used, no peak.
  const std::uint8_t hostile[] = {0x01, 0x38, 0x00, 0x01, 0x03, 0x00, 0xFF, 0x00, 0x00, 0x01};
  const auto h = SystemPageLines(nullptr, 0, 1037, *DecodeRamStat(hostile, sizeof hostile));
  EXPECT_EQ(std::vector<std::string>(h.begin() + 4, h.begin() + 8),
            (std::vector<std::string>{"  всего:       512", "  свободно:    512 (100.0%)", "  занято:        0 (0.0%)",
                                      "  максимум:      0 (0.0%)"}));
  const std::uint8_t sys[13] = {0, 0, 0, 0, 4, 15, 1, 2, 0x0E, 0x94, 0x01, 0x9E, 3};
  const auto l38 = SystemPageLines(sys, sizeof sys, 1038, *r);
  EXPECT_EQ(l38[0], "Програмная версия: 4.15");
  EXPECT_EQ(l38[1], "Версия ПЛИС: 1.2.3");
  EXPECT_EQ(l38[2], "Загрузчик: есть");
}

TEST(VoiceStatsTexts, DtmfHdlcChecksumAndRadio) {
  std::vector<std::uint8_t> d(67, 0);
  d[0] = 0xF6;
  d[1] = 0x7F;
  d[2] = 0x80;
  d[3] = 0xFF;
  d[52] = 0xAB;
  d[60] = 9;
  d[65] = 2;
  d[66] = 1;
  const auto r = DecodeDtmf(d.data(), d.size());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->levels, (std::array<int, 3>{-10, 127, -128}));
  EXPECT_EQ(r->version, "1.2");
  ASSERT_EQ(r->lines.size(), 13u);
  EXPECT_EQ(r->lines[0], "enable: -1");
  EXPECT_EQ(r->lines[1], "status: ab");
  EXPECT_EQ(r->lines[12], "reload_stop: 9");
  EXPECT_FALSE(DecodeDtmf(d.data(), 66));

  std::array<std::uint8_t, 64> page{};
  page[8 * 7] = 5;
  page[8 * 7 + 6] = 2;
  const auto h = HdlcPageLines(page);
  ASSERT_EQ(h.size(), 24u);
  EXPECT_EQ(h[21], "HDLC порт 7:");
  EXPECT_EQ(h[22], "  принято  хороших: 5, плохих: 0");
  EXPECT_EQ(h[23], "  передано хороших: 0, плохих: 2");

  const std::uint8_t sum[4] = {0x00, 0x3A, 0x5C, 0x7E};
  EXPECT_EQ(DecodeChecksum(sum, 4), "3A5C7E");
  EXPECT_FALSE(DecodeChecksum(sum, 3));
  const std::uint8_t rt[2] = {0, 3};
  EXPECT_FALSE(DecodeRadioPath(rt, 2)->received);
  EXPECT_TRUE(DecodeRadioPath(rt, 2)->sent);
}

TEST(VoiceStatsTexts, TraceReaderBoundsCodesAndStops) {
  // Next index 7 after index 4, two records (one with an unknown code), then a record counted past the packet.
  const std::uint8_t a[] = {7, 0, 3, 1, 10, 0x10, 200, 1, 2, 5};
  const TraceStep s = DecodeTraceReply(a, sizeof a, 4);
  ASSERT_EQ(s.lines.size(), 2u);
  EXPECT_EQ(s.lines[0], "   4: TRACE_START 10(0xa) 16(0x10)");
  EXPECT_EQ(s.lines[1], "   5: ? 1(0x1) 2(0x2)");
  EXPECT_EQ(s.next, 7);
  // An index that does not move on ends the reading.
  const std::uint8_t b[] = {4, 0, 1, 28, 0, 0};
  EXPECT_FALSE(DecodeTraceReply(b, sizeof b, 4).next);
  EXPECT_EQ(DecodeTraceReply(b, sizeof b, 4).lines[0], "   4: TRACE_DS_ST_RTBL 0(0x0) 0(0x0)");
  const std::uint8_t c[] = {9, 0, 0};
  EXPECT_FALSE(DecodeTraceReply(c, sizeof c, 4).next);
  EXPECT_TRUE(DecodeTraceReply(c, 2, 4).lines.empty());
}

}  // namespace
