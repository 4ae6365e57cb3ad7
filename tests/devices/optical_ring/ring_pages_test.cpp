// The SFP information lines and the statistics window's pages of the ring terminal, without a window.
#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <vector>

#include "common/ByteReader.h"
#include "devices/optical_ring/ring_stats_pages.h"
#include "devices/optical_ring/sfp_lines.h"

using namespace devices::ring;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds the smallest reply the decoder accepts: full length, all zero but the command byte, the
// port, a non-zero connector code and a few identification bytes. Each test then overwrites only
// the bytes it checks, so the offsets used below are offsets into the whole reply.
Bytes sfpReply(std::uint8_t port = 1) {
  Bytes r(kSfpReplyLen, 0);
  r[1] = 0x61;
  r[2] = port;
  r[3] = 7;
  r[4] = 1;
  r[5] = 12;
  r[6] = 20;
  return r;
}

TEST(RingSfpLines, IdentificationLines) {
  auto r = sfpReply();
  // 0x22 comes out as the hex digits "22", not as decimal 34. Encoding code 5 yields no line at
  // all, which is why four lines are expected here. The bit rate byte counts hundreds of Mbit/s,
  // so 25 reads 2500.
  r[3] = 0x22;
  r[4] = 5;
  r[5] = 25;
  // With both transceiver bytes set the line comes from byte 8. Once byte 8 is cleared below, byte
  // 7 alone decides it and the text changes to OC 48.
  r[8] = 0x12;
  r[7] = 0x01;
  auto info = decodeSfpInfo(r);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->panelHeight, 90);
  EXPECT_EQ(info->lines, (std::vector<std::string>{"Connector - 22", "BR - 2500 Mbits/s", "Length - 20 km",
                                                  "Transceiver codes - OC 3, single mode inter. reach"}));
  r[8] = 0;
  EXPECT_EQ(decodeSfpInfo(r)->lines.back(), "Transceiver codes - OC 48 short reach");
  r[3] = 0;  // no module: empty memo, height kept
  info = decodeSfpInfo(r);
  EXPECT_TRUE(info->lines.empty());
  EXPECT_EQ(info->panelHeight, 0);
  // The terminal has two optical ports, so 0 and 3 are the nearest values outside the range. A
  // reply one byte short is refused as a whole rather than decoded in part.
  for (std::uint8_t port : {0, 3}) EXPECT_FALSE(decodeSfpInfo(sfpReply(port))) << int(port);
  const Bytes full = sfpReply();
  EXPECT_FALSE(decodeSfpInfo(Bytes(full.begin(), full.end() - 1)));
}

// The temperature is a signed 16-bit value in 1/256 degree. 0xFF80 is -128, hence -0.50: the sign
// has to survive although the whole part is zero. 0x1900 is 6400, hence +25.00, and only that case
// carries a plus sign.
TEST(RingSfpLines, DiagnosticsTemperaturePowerAndCalibration) {
  struct Case {
    std::uint8_t t0, t1;
    const char* line;
  } temps[] = {{0xFF, 0x80, "Температура, 'C:    -0.50"},
               {0x00, 0x80, "Температура, 'C:     0.50"},
               {0x19, 0x00, "Температура, 'C:    +25.00"}};
  for (const auto& c : temps) {
    auto r = sfpReply();
    r[9] = 0x40;
    r[10] = c.t0;
    r[11] = c.t1;
    // Raw units differ per field: 33000 x 100 uV is 3.30 V, 3000 x 2 uA is 6 mA, and 10000 x 0.1
    // uW is 1 mW, which is 0 dBm. The Rx power stays zero and has no logarithm, so its line shows
    // a dash.
    common::storeU16Be(&r[12], 33000);
    common::storeU16Be(&r[14], 3000);
    common::storeU16Be(&r[16], 10000);
    auto info = decodeSfpInfo(r);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->panelHeight, 175);
    ASSERT_EQ(info->lines.size(), 10u);
    EXPECT_EQ(info->lines[4], " ");
    EXPECT_EQ(info->lines[5], c.line);
    EXPECT_EQ(info->lines[6], "Напряжение, В:        3.30");
    EXPECT_EQ(info->lines[7], "Ток смещения TX, мА:  6");
    EXPECT_EQ(info->lines[8], "Оптическая мощность TX, дБм(мВт): 0.0(1.0000)");
    EXPECT_EQ(info->lines[9], "Оптическая мощность RX, дБм(мВт): - (0)");
  }
  // External calibration: Rx polynomial 2x + 0, Tx slope 0.5, voltage offset -3000; a Tx raw 0 stays "- (0)",
  // and a calibrated power of 0 or less shows the raw-zero line.
  auto r = sfpReply();
  // Bit 0x40 announces diagnostics, as in the cases above; the added 0x10 makes the decoder apply
  // the calibration constants that follow in the reply.
  r[9] = 0x50;
  common::storeU16Be(&r[12], 33000);
  common::storeU16Be(&r[18], 5000);
  // Five floats start at byte 20, highest power first, so offset 12 is the linear term. Rx raw
  // 5000 x 2 gives 10000, that is 1.0000 mW.
  common::storeU32Be(&r[20 + 12], std::bit_cast<std::uint32_t>(2.0f));
  // Slopes are fixed point with 8 fraction bits: 0x0080 is 0.5 and, at byte 52, 0x0100 is 1.0.
  r[44] = 0;
  r[45] = 0x80;
  r[48] = 1;
  r[52] = 1;
  // The offset is signed and stored as two's complement. 33000 x 1.0 - 3000 = 30000, which reads
  // 3.00 V.
  common::storeU16Be(&r[54], std::uint16_t(-3000));
  auto info = decodeSfpInfo(r);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->lines[6], "Напряжение, В:        3.00");
  EXPECT_EQ(info->lines[8], "Оптическая мощность TX, дБм(мВт): - (0)");
  EXPECT_EQ(info->lines[9], "Оптическая мощность RX, дБм(мВт): 0.0(1.0000)");
  // Now the raw Tx power is not zero, but 100 x 0 - 200 = -200. The check for a printable power
  // must therefore follow the calibration, not precede it.
  common::storeU16Be(&r[16], 100);
  r[44] = 0;
  r[45] = 0;
  common::storeU16Be(&r[46], std::uint16_t(-200));
  EXPECT_EQ(decodeSfpInfo(r)->lines[8], "Оптическая мощность TX, дБм(мВт): - (0)");
}

// Puts the versions where the page decoder looks for them: hardware in bytes 12 and 13, software
// as a big-endian word in 14 and 15 (0x010C reads 1.12), EPLD 2.0.7 in bytes 30 to 32.
RingIdent ringIdentOf(std::uint8_t hwMajor, std::uint8_t hwMinor, std::uint16_t software) {
  RingIdent id;
  id.raw[12] = hwMajor;
  id.raw[13] = hwMinor;
  id.raw[14] = std::uint8_t(software >> 8);
  id.raw[15] = std::uint8_t(software);
  id.raw[30] = 2;
  id.raw[31] = 0;
  id.raw[32] = 7;
  return id;
}

// Looking up an absent label with [] yields an empty string and adds the key. Size checks must
// therefore come before lookups, and a label's absence has to be tested with count().
std::map<std::string, std::string> ringLabelsOf(const RingStatsUpdate& u) {
  return {u.labels.begin(), u.labels.end()};
}

// After the two header bytes come 4-byte counters: 50 bytes hold 12 of them, 66 bytes hold 16.
// Hardware 1.1 takes the long layout just as 3.0 does, so the choice is not a plain "older than"
// comparison.
TEST(RingStatsPages, HdlcLayoutFollowsTheHardwareVersion) {
  struct Case {
    std::uint8_t major, minor;
    std::size_t len;
  } cases[] = {{2, 0, 50}, {3, 0, 66}, {1, 1, 66}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.major) * 10 + c.minor);
    const RingIdent id = ringIdentOf(c.major, c.minor, 0x010C);
    Bytes r(c.len, 0);
    r[1] = 0x11;
    // Each counter holds its own byte offset, so the number shown under a label tells which bytes
    // it was read from.
    for (std::size_t i = 2; i + 4 <= c.len; i += 4) common::storeU32Be(&r[i], std::uint32_t(i));
    EXPECT_FALSE(decodeRingStats(Bytes(r.begin(), r.end() - 1), id));
    auto u = decodeRingStats(r, id);
    ASSERT_TRUE(u);
    EXPECT_TRUE(u->showLabels);
    auto L = ringLabelsOf(*u);
    if (c.len == 50) {
      EXPECT_EQ(L.size(), 12u);
      EXPECT_EQ(L["lbl_Good_Rx2"], "6");
      EXPECT_EQ(L["lbl_No_Tx2"], "46");
      EXPECT_FALSE(L.count("lbl_No_Buf_Rx"));
    } else {
      EXPECT_EQ(L.size(), 16u);
      EXPECT_EQ(L["lbl_No_Buf_Rx"], "14");
      EXPECT_EQ(L["lbl_Good_Rx2"], "34");
      EXPECT_EQ(L["lbl_No_Tx2"], "62");
    }
    // Command 0x14 carries the same layout for channels 3 and 4; only the label suffixes change.
    r[1] = 0x14;
    L = ringLabelsOf(*decodeRingStats(r, id));
    EXPECT_EQ(L["lbl_Good_Rx3"], "2");
    EXPECT_EQ(L["lbl_Good_Tx4"], c.len == 50 ? "30" : "54");
  }
}

TEST(RingStatsPages, Rs485EthernetAndRing) {
  const RingIdent id = ringIdentOf(3, 0, 0x010C);
  struct Case {
    std::uint8_t state;
    std::uint32_t mask;
    const char* name;
    const char* stations;
  } cases[] = {{2, 0x80000003, "Арбитраж (Fight)", "XX"},
               {4, 0x80000003, "Ведущая станция (Master)", "3"},
               {5, 0x1, "", "1"}};
  // State 2 shows "XX" whatever the mask holds. 0x80000003 has bits 0, 1 and 31 set and shows 3.
  // State 5 has no name, yet its station figure is still shown.
  for (const auto& c : cases) {
    Bytes r(29, 0);
    r[1] = 0x12;
    r[2] = c.state;
    r[3] = 7;
    common::storeU32Be(&r[9], 1234);
    common::storeU32Be(&r[17], c.mask);
    auto L = ringLabelsOf(*decodeRingStats(r, id));
    EXPECT_EQ(L["lb_State"], c.name);
    EXPECT_EQ(L["lb_Stations"], c.stations);
    EXPECT_EQ(L["lb_ID"], "7");
    EXPECT_EQ(L["lb_SendCnt_RS"], "1234");
  }
  Bytes eth(14, 0);
  eth[1] = 0x10;
  // The largest 32-bit value must print unsigned; read as signed it would be -1.
  common::storeU32Be(&eth[10], 4294967295u);
  EXPECT_EQ(ringLabelsOf(*decodeRingStats(eth, id))["lb_BadCnt"], "4294967295");

  // 73 columns need ten bytes per row, so row 1 takes bytes 8 to 17 and row 2 bytes 18 to 27. 0x81
  // marks the first and last column of its byte, 1 and 8.
  Bytes ring(28, 0);
  ring[1] = 0x62;
  ring[3] = 9;
  ring[8] = 0x81;
  ring[27] = 0xFF;  // row 2's last byte: bits beyond column 73 fall away
  auto u = decodeRingStats(ring, id);
  ASSERT_TRUE(u);
  EXPECT_EQ(ringLabelsOf(*u)["lbl_Gpriority"], "9");
  ASSERT_EQ(u->reserveRows.size(), 2u);
  const auto& row1 = u->reserveRows[0].second;
  for (int col = 1; col <= 73; ++col) EXPECT_EQ(row1[std::size_t(col - 1)], col == 1 || col == 8 ? "A" : "") << col;
  EXPECT_EQ(u->reserveRows[1].second[72], "A");
  EXPECT_EQ(u->reserveRows[1].second[71], "");
}

TEST(RingStatsPages, SystemPageGaugeVersionsAndDate) {
  Bytes r(52, 0);
  r[1] = 0x13;
  common::storeU32Be(&r[6], 3000000000u);  // in use
  common::storeU32Be(&r[14], 4000000000u);
  // Bytes 46 to 51 are day, month, year, hour, minute and second as plain binary, padded to two
  // digits when shown.
  r[46] = 14;
  r[47] = 10;
  r[48] = 13;
  r[49] = 8;
  r[50] = 5;
  r[51] = 9;
  auto u = decodeRingStats(r, ringIdentOf(3, 0, 0x010C));
  ASSERT_TRUE(u);
  EXPECT_EQ(u->gauge, 75);  // in-use x 100 needs 64 bits
  auto L = ringLabelsOf(*u);
  EXPECT_EQ(L["lbl_free_heap"], "1000000000");
  EXPECT_EQ(L["lblDateTime"], "14.10.13 08:05:09");
  EXPECT_EQ(L["lbl_hard_ver"], "3.0");
  EXPECT_EQ(L["lbl_soft_ver"], "1.12");
  EXPECT_EQ(L["lbl_epld_ver"], "2.0.7");
  // at() throws for a missing name, so a control left out of the update fails the test instead of
  // passing as hidden.
  const std::map<std::string, bool> vis(u->visibility.begin(), u->visibility.end());
  EXPECT_TRUE(vis.at("lblDateTime"));
  EXPECT_TRUE(vis.at("lbl_epld_ver"));

  // Hardware 2.0: no date, 46 bytes are enough; software 1.05: no EPLD.
  Bytes old(46, 0);
  old[1] = 0x13;
  common::storeU32Be(&old[6], 5);
  u = decodeRingStats(old, ringIdentOf(2, 0, 0x0105));
  ASSERT_TRUE(u);
  L = ringLabelsOf(*u);
  EXPECT_FALSE(L.count("lblDateTime"));
  const std::map<std::string, bool> vis2(u->visibility.begin(), u->visibility.end());
  EXPECT_FALSE(vis2.at("btn_setDateTime"));
  EXPECT_FALSE(vis2.at("Label26"));
  EXPECT_FALSE(decodeRingStats(old, ringIdentOf(3, 0, 0x010C)));  // the date bytes missing
  // Software 1.04 is refused even with a full reply, while 1.05 above is accepted.
  EXPECT_FALSE(decodeRingStats(r, ringIdentOf(3, 0, 0x0104)));     // old software: nothing
}

// A heap used past its size shows nothing free and a full gauge; no heap shows nothing free and an empty one.
TEST(RingStatsPages, SystemPageHeapFiguresOfAHostileTerminal) {
  const struct {
    std::uint32_t inUse, size;
    const char* free;
    int gauge;
  } cases[] = {{300, 200, "0", 100}, {0xFFFFFFFFu, 1, "0", 100}, {5, 0, "0", 0}, {200, 200, "0", 100},
               {1, 3, "2", 33}};
  // In the second case 1 - 0xFFFFFFFF would wrap to 2 in 32 bits. Size 0 must not be divided by,
  // 200 of 200 is the exact limit, and 100 / 3 is cut to 33.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.inUse);
    Bytes r(52, 0);
    r[1] = 0x13;
    common::storeU32Be(&r[6], c.inUse);
    common::storeU32Be(&r[14], c.size);
    const auto u = decodeRingStats(r, ringIdentOf(3, 0, 0x010C));
    ASSERT_TRUE(u);
    EXPECT_EQ(ringLabelsOf(*u)["lbl_free_heap"], c.free);
    EXPECT_EQ(u->gauge, c.gauge);
  }
}

TEST(RingStatsPages, ResetButtonsSendEachRequestThreeTimes) {
  const auto hdlc = ringResetRequests(RingStatsReset::Hdlc);
  ASSERT_EQ(hdlc.size(), 6u);
  // The three 0x19 requests all go before the first 0x1A; they are not interleaved.
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(hdlc[i], (Bytes{1, std::uint8_t(i < 3 ? 0x19 : 0x1A), 0, 0}));
  EXPECT_EQ(ringResetRequests(RingStatsReset::Rs485), std::vector<Bytes>(3, Bytes{1, 0x1B, 0, 0}));
}

}  // namespace
