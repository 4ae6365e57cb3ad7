// The HV-04 settings packet and the write's checks: a reply shown and written back unchanged gives the same
// packet, every failing field stops the write with its own text, and short or foreign replies are dropped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/cp1251.h"
#include "devices/converter/hv_settings.h"

using namespace devices::hv;

namespace {

// Builds a valid settings reply that the other tests copy and alter. Multi-byte numbers are
// big-endian, and the bytes left at zero after the label terminate it.
std::vector<std::uint8_t> hvSampleReply() {
  std::vector<std::uint8_t> p(kHvReplySize, 0);
  p[0] = 1;
  p[1] = 2;
  // 0x0001C200 is 115200, most significant byte first.
  p[2] = 0x00, p[3] = 0x01, p[4] = 0xC2, p[5] = 0x00;  // 115200
  p[6] = 7;
  p[7] = 1;
  p[8] = 0;  // parity: anything but 4 is on
  const std::uint8_t server[] = {10, 0, 0, 200}, ip[] = {192, 168, 1, 5}, mask[] = {255, 255, 255, 0},
                     gw[] = {192, 168, 1, 254}, mac[] = {0x00, 0x11, 0x22, 0xAA, 0xBB, 0xCC};
  std::copy(std::begin(server), std::end(server), &p[9]);
  p[13] = 0x13, p[14] = 0x88;  // 5000
  std::copy(std::begin(mac), std::end(mac), &p[15]);
  std::copy(std::begin(ip), std::end(ip), &p[21]);
  std::copy(std::begin(mask), std::end(mask), &p[25]);
  std::copy(std::begin(gw), std::end(gw), &p[29]);
  p[33] = 0x00, p[34] = 0x50;  // 80
  p[35] = 1;
  // The label travels as Windows-1251, one byte per character here, so its 12 characters take
  // offsets 36 to 47 of a field that runs to the end of the reply.
  const std::string label = common::utf8ToCp1251("Узел связи 3");
  std::copy(label.begin(), label.end(), &p[36]);
  return p;
}

TEST(HvSettingsCodec, ReplyShownThenWrittenBackSendsTheSameValues) {
  const auto reply = hvSampleReply();
  const HvReply r = HvParseReply(reply);
  ASSERT_TRUE(std::holds_alternative<HvSettings>(r));
  const HvForm f = HvShowSettings(std::get<HvSettings>(r));
  EXPECT_EQ(f.speed, "115200");
  // The form holds list positions, not the raw bytes: data bits 7 is position 2.
  EXPECT_EQ(f.dataBitsIndex, 2);
  EXPECT_EQ(f.stopBitsIndex, 1);
  EXPECT_TRUE(f.parity);
  // Shown addresses and numbers carry a leading space. The form goes to HvCheckForm below just as
  // shown, so the field parsers have to accept that space.
  EXPECT_EQ(f.serverIp, " 10.0.0.200");
  EXPECT_EQ(f.serverPort, " 5000");
  EXPECT_EQ(f.mac, " 00:11:22:AA:BB:CC");
  EXPECT_EQ(f.gateway, " 192.168.1.254");
  EXPECT_EQ(f.port, " 80");
  EXPECT_TRUE(f.dhcp);
  EXPECT_EQ(f.label, "Узел связи 3");
  const HvChecked c = HvCheckForm(f);
  // GoogleTest evaluates the streamed text only when the assertion fails, so std::get does not
  // throw while the variant holds settings.
  ASSERT_TRUE(std::holds_alternative<HvSettings>(c)) << std::get<std::string>(c);
  const auto w = HvBuildWritePacket(std::get<HvSettings>(c));
  ASSERT_EQ(w.size(), kHvWriteSize);
  EXPECT_EQ(w[0], 1);
  // The second byte tells the packets apart: 2 in the settings reply, 1 in the write. The
  // comparison with the reply therefore starts at offset 2.
  EXPECT_EQ(w[1], 1);
  // The form keeps parity only as on or off, so the reply's 0 comes back as 3. That is why offset
  // 8 is left out of the comparison.
  EXPECT_EQ(w[8], 3);  // parity on is written as 3
  // Everything else as the reply had it, and five zeros behind.
  for (std::size_t i = 2; i < kHvReplySize; ++i)
    if (i != 8) EXPECT_EQ(w[i], reply[i]) << "offset " << i;
  for (std::size_t i = kHvReplySize; i < kHvWriteSize; ++i) EXPECT_EQ(w[i], 0);
}

TEST(HvSettingsCodec, OutOfRangeChoicesAndParityOff) {
  // Unknown data-bit and stop-bit values do not reject the reply. They leave the choice empty at
  // -1, which HvCheckForm then refuses until the operator picks one.
  auto reply = hvSampleReply();
  reply[6] = 9;
  reply[7] = 3;
  reply[8] = 4;
  reply[35] = 0;
  const HvForm f = HvShowSettings(*HvParseSettings(reply));
  EXPECT_EQ(f.dataBitsIndex, -1);
  EXPECT_EQ(f.stopBitsIndex, -1);
  EXPECT_FALSE(f.parity);
  EXPECT_FALSE(f.dhcp);
}

TEST(HvSettingsCodec, RepliesTakenOrDropped) {
  auto reply = hvSampleReply();
  EXPECT_TRUE(std::holds_alternative<HvSettings>(HvParseReply(reply)));
  // A settings reply one byte short of its layout is dropped; the confirmation needs two bytes only.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(
      HvParseReply(std::span<const std::uint8_t>(reply.data(), kHvReplySize - 1))));
  // A confirmation is exactly the pair 1, 1 at the start: a zero first byte, an unknown second
  // byte or a lone byte gives monostate.
  const std::vector<std::uint8_t> confirm{1, 1}, zero{0, 1}, other{1, 3}, one{1};
  EXPECT_TRUE(std::holds_alternative<HvConfirmed>(HvParseReply(confirm)));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(HvParseReply(zero)));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(HvParseReply(other)));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(HvParseReply(one)));
  // A label filling all 51 bytes without a NUL ends at the field's end.
  std::fill(reply.begin() + 36, reply.end(), std::uint8_t('x'));
  // Offset 36 plus 51 bytes is the whole 87-byte reply, so reading on for a NUL would leave the
  // buffer.
  EXPECT_EQ(HvParseSettings(reply)->label, std::string(51, 'x'));
}

TEST(HvSettingsCodec, EachFailingFieldStopsTheWriteWithItsText) {
  const HvForm good = HvShowSettings(*HvParseSettings(hvSampleReply()));
  struct Case {
    // A plain function pointer is enough because the lambdas capture nothing.
    void (*spoil)(HvForm&);
    const char* text;
  };
  const Case cases[] = {
      {[](HvForm& f) { f.speed = ""; }, "Не выбрана скорость работы USART !"},
      {[](HvForm& f) { f.speed = "96OO"; }, "Не выбрана скорость работы USART !"},
      {[](HvForm& f) { f.dataBitsIndex = -1; }, "Не выбрано количество бит данных!"},
      {[](HvForm& f) { f.stopBitsIndex = -1; }, "Не выбрано количество стоповых битов!"},
      {[](HvForm& f) { f.serverIp = "10.0.0"; }, "Неправильно задан IP адрес !"},
      {[](HvForm& f) { f.serverIp = "10.0.0.256"; }, "Неправильно задан IP адрес !"},
      {[](HvForm& f) { f.serverPort = ""; }, "Не указан порт сервера !"},
      {[](HvForm& f) { f.serverPort = "65536"; }, "Не указан порт сервера !"},
      {[](HvForm& f) { f.serverPort = "50a"; }, "Не указан порт сервера !"},
      {[](HvForm& f) { f.mac = "00-11-22-AA-BB-CC"; }, "Неправильно задан MAC адрес !"},
      {[](HvForm& f) { f.mac = "00:11:22:AA:BB"; }, "Неправильно задан MAC адрес !"},
      {[](HvForm& f) { f.mac = "0:11:22:AA:BB:CC"; }, "Неправильно задан MAC адрес !"},
      {[](HvForm& f) { f.ip = "192.168.1.300"; }, "Неправильно задан собственный IP адрес !"},
      {[](HvForm& f) { f.mask = "255.255.255.0.1"; }, "Неправильно задана маска подсети !"},
      {[](HvForm& f) { f.gateway = "x"; }, "Неправильно задан Gateway !"},
      {[](HvForm& f) { f.port = " "; }, "Не указан порт платы !"},
      {[](HvForm& f) { f.port = "70000"; }, "Не указан порт платы !"},
      {[](HvForm& f) { f.label = ""; }, "Не задана метка платы!"},
      // Two faults: the earlier field's text wins.
      {[](HvForm& f) { f.mac = ""; f.serverIp = ""; }, "Неправильно задан IP адрес !"},
  };
  for (const Case& c : cases) {
    // Each case spoils a new copy, so one fault cannot hide behind the fault of an earlier case.
    HvForm f = good;
    c.spoil(f);
    const HvChecked r = HvCheckForm(f);
    ASSERT_TRUE(std::holds_alternative<std::string>(r)) << c.text;
    EXPECT_EQ(std::get<std::string>(r), c.text);
  }
}

TEST(HvSettingsCodec, FieldFormsAccepted) {
  EXPECT_EQ(HvParseMac("00:11:22:AA:BB:CC"), (std::array<std::uint8_t, 6>{0, 0x11, 0x22, 0xAA, 0xBB, 0xCC}));
  // Hex digits may be in either case, but each group needs two of them: the failing cases above
  // refuse "0:11:22:AA:BB:CC".
  EXPECT_EQ(HvParseMac(" 0a:0B:ff:00:01:02"), (std::array<std::uint8_t, 6>{0x0A, 0x0B, 0xFF, 0, 1, 2}));
  // Spaces are accepted before an octet inside the address too, not only at its start.
  EXPECT_EQ(HvParseIp(" 1. 2.3.255"), (std::array<std::uint8_t, 4>{1, 2, 3, 255}));
  // The limit is inclusive: 65535 passes here, while 65536 is refused as a server port above.
  EXPECT_EQ(HvParseNumber(" 65535", 0xFFFF), 65535u);
  EXPECT_EQ(HvParseNumber("4294967295", 0xFFFFFFFFu), 4294967295u);
  // This is 2^32, which a 32-bit accumulator would wrap to 0 and accept, so overflow has to be
  // noticed while parsing.
  EXPECT_FALSE(HvParseNumber("4294967296", 0xFFFFFFFFu));
  EXPECT_FALSE(HvParseNumber("-1", 0xFFFF));
}

TEST(HvSettingsCodec, LongLabelCutToFiftyAndTerminated) {
  HvForm f = HvShowSettings(*HvParseSettings(hvSampleReply()));
  f.label = std::string(30, 'a') + std::string(30, 'b');
  // The label is now 61 bytes of UTF-8 but 60 characters. Cut to 50 bytes after conversion it is
  // "Ж", 29 of 'a' and 20 of 'b'; a cut made on the UTF-8 text would keep one character less.
  f.label.replace(0, 1, "Ж");  // a two-byte UTF-8 character is one Windows-1251 byte
  const auto s = std::get<HvSettings>(HvCheckForm(f));
  ASSERT_EQ(s.label.size(), 50u);
  const auto w = HvBuildWritePacket(s);
  EXPECT_EQ(w[36], 0xC6);  // "Ж"
  EXPECT_EQ(w[36 + 49], 'b');
  // The field has 51 bytes, so 50 characters leave the last one, offset 86, for the terminating
  // NUL.
  EXPECT_EQ(w[36 + 50], 0);
  // HvParseSettings reads a write packet as well: it checks neither the second byte nor for an
  // exact length, and the label sits at the same offset in both layouts.
  EXPECT_EQ(HvParseSettings(w)->label, s.label);
}

}  // namespace
