/*
 * Checks the number, phone record and frame codecs against literal bytes, then the device rule and
 * the node list searches. A helper builds expected numbers as raw BCD bytes, and whole numbers are
 * compared, so a digit in a wrong nibble fails even when its text would look right. The frame
 * tests build bytes, parse the same bytes back, and then shorten or alter them to see them
 * refused. No network or engine object is involved.
 */
#include <gtest/gtest.h>

#include "dispatch/engine/ds_console_frame.h"
#include "dispatch/engine/ds_frame.h"
#include "dispatch/engine/ds_node.h"

namespace {

using namespace dispatch::engine;

// The list is written from the first byte on, and bytes it doesn't reach stay zero. The index
// isn't checked, so a list must not be longer than the number.
phone_number_t dsCodecBcd(std::initializer_list<int> bytes) {
  phone_number_t n{};
  std::size_t i = 0;
  for (int b : bytes) n[i++] = std::uint8_t(b);
  return n;
}

struct DsNumberCase {
  int n;
  const char* text;
  phone_number_t bcd;
  const char* back;
};

// The last N of the twelve nibbles form the field, and the text fills it from the left with zeros
// behind it. For N=5 the field starts at the low nibble of byte 3, so "123" gives 01 23 00 and
// reads back as "12300", not "00123".
TEST(DsNumberCodec, PlacementTable) {
  const DsNumberCase cases[] = {
      {5, "123", dsCodecBcd({0, 0, 0, 0x01, 0x23, 0}), "12300"},           // short text: left-aligned in N
      {5, "12345", dsCodecBcd({0, 0, 0, 0x01, 0x23, 0x45}), "12345"},
      {4, "Петров 4512", dsCodecBcd({0, 0, 0, 0, 0x45, 0x12}), "4512"},     // the text after the first blank
      {4, "12345678", dsCodecBcd({0, 0, 0, 0, 0x12, 0x34}), "1234"},       // the first N digits
      {2, "97", dsCodecBcd({0, 0, 0, 0, 0, 0x97}), "97"},
      {2, "9", dsCodecBcd({0, 0, 0, 0, 0, 0x90}), "90"},
      {11, "12345678901", dsCodecBcd({0x01, 0x23, 0x45, 0x67, 0x89, 0x01}), "12345678901"},
      {11, "1", dsCodecBcd({0x01, 0, 0, 0, 0, 0}), "10000000000"},
  };
  for (const auto& c : cases) {
    phone_number_t out;
    // The junk fill shows that the encoder must write all the bytes itself, including the zeros
    // before the field.
    out.fill(0xEE);
    ds_number_to_bcd(c.text, out, c.n);
    EXPECT_EQ(out, c.bcd) << c.text << " N=" << c.n;
    EXPECT_EQ(ds_bcd_digits_text(out, c.n), c.back) << c.text;
  }
}

TEST(DsNumberCodec, DigitCountIsHeldTo2To11) {
  // A count above 12 would place the digits before the number's first byte.
  setDsNumDigits(40);
  EXPECT_EQ(dsNumDigits(), 11);
  setDsNumDigits(0);
  EXPECT_EQ(dsNumDigits(), 2);
  // The explicit count wins over this setting: 200 is cut to the twelve nibbles that exist, not to
  // 5 or 11. The zero count further down gives an empty text instead of being raised to 2.
  setDsNumDigits(5);
  phone_number_t out{};
  ds_number_to_bcd("123456789012345", out, 200);
  EXPECT_EQ(out, dsCodecBcd({0x12, 0x34, 0x56, 0x78, 0x90, 0x12}));
  EXPECT_EQ(ds_bcd_digits_text(out, 99), "123456789012");
  EXPECT_EQ(ds_bcd_digits_text(out, 0), "");
}

TEST(DsNumberCodec, EqualityAndRightAlignedText) {
  // Zero means equal here. With 5 digits only the low nibble of byte 3 and the two bytes after it
  // count, so 0x91 matches 0x01. 0x02 differs in the fifth digit from the right, which a count of
  // 4 leaves out.
  EXPECT_EQ(ds_number_equal(dsCodecBcd({0, 0, 0, 0x91, 0x23, 0x45}), dsCodecBcd({0, 0, 0, 0x01, 0x23, 0x45}), 5), 0);
  EXPECT_EQ(ds_number_equal(dsCodecBcd({0, 0, 0, 0x02, 0x23, 0x45}), dsCodecBcd({0, 0, 0, 0x01, 0x23, 0x45}), 5), 1);
  EXPECT_EQ(ds_number_equal(dsCodecBcd({0, 0, 0, 0x02, 0x23, 0x45}), dsCodecBcd({0, 0, 0, 0x01, 0x23, 0x45}), 4), 0);
  phone_number_t out = dsCodecBcd({9, 9, 9, 9, 9, 9});
  // A bad character among the digits returns 0 and must leave the caller's number as it was. The
  // text "0" returns 1, so an all-zero number can be told from a refusal.
  EXPECT_EQ(ds_number_from_text("12a4", out), 0);
  EXPECT_EQ(out, dsCodecBcd({9, 9, 9, 9, 9, 9}));
  EXPECT_EQ(ds_number_from_text("0", out), 1);
  EXPECT_EQ(out, phone_number_t{});
  // The last twelve characters are taken, so the first '1' is dropped along with the 'x' and the
  // number starts at 2.
  EXPECT_EQ(ds_number_from_text("x1234567890123", out), 12);  // the 'x' lies beyond the 12 digits
  EXPECT_EQ(out, dsCodecBcd({0x23, 0x45, 0x67, 0x89, 0x01, 0x23}));
  // A nibble above 9 is written as its value.
  EXPECT_EQ(ds_bcd_digits_text(dsCodecBcd({0, 0, 0, 0, 0, 0xA1}), 2), "101");
}

TEST(DsPhoneWireCodec, MovesBytes13To21) {
  std::array<std::uint8_t, kDsPhoneWireSize> wire{};
  // Values that follow the index show which wire byte a record byte came from, for example 0x44
  // from byte 20.
  for (std::size_t i = 0; i < wire.size(); ++i) wire[i] = std::uint8_t(0x30 + i);
  wire[2] = 0x04;  // direct call to a channel
  wire[19] = 0x43;
  DsPhoneRecord rec;
  rec.bytes.fill(0xEE);
  ds_phone_from_wire(wire, rec);
  EXPECT_EQ(rec.bytes[13], 0x43);
  for (int i = 14; i <= 18; ++i) EXPECT_EQ(rec.bytes[std::size_t(i)], wire[std::size_t(i)]);
  EXPECT_EQ(rec.bytes[19], wire[20]);
  EXPECT_EQ(rec.bytes[20], wire[21]);
  // Wire byte 21 lands in record bytes 20 and 21, because byte 19 of the wire moved to 13 and
  // pulled byte 20 down to 19.
  EXPECT_EQ(rec.bytes[21], wire[21]);
  for (std::size_t i = 22; i < kDsPhoneRecordSize; ++i) EXPECT_EQ(rec.bytes[i], 0) << i;
  std::array<std::uint8_t, kDsPhoneWireSize> back{};
  ds_phone_to_wire(rec, back);
  EXPECT_EQ(back[19], 0x43);
  EXPECT_EQ(back[20], wire[20]);
  EXPECT_EQ(back[21], wire[21]);
  // Without bit 2 byte 13 is the wire's own byte 13.
  wire[2] = 0;
  ds_phone_from_wire(wire, rec);
  EXPECT_EQ(rec.bytes[13], wire[13]);
}

TEST(DsFrameCodec, HeaderBytesAndLimits) {
  DsFrameFields f;
  f.requestId = 0x1234;
  f.session = 0xA1B2C3D4;
  f.timeoutTotal = 40;
  f.target = 7;
  f.command = 81;
  const std::uint8_t route[] = {2, 3};
  const std::uint8_t payload[] = {0, 9, 13};
  const auto frame = buildDsFrame(f, route, payload);
  // Multi-byte fields are little-endian: the magic at 16, the request id at 18 and the session at
  // 20. Byte 28 holds the command and byte 29 the route length. The route starts at 32 with the
  // payload right behind it. No field gives the payload length, so the parser takes what is left
  // after the route.
  const std::vector<std::uint8_t> expect = {0x15, 0,    0,    0x15, 0x02, 0x15, 0x00, 3,    0, 0, 0, 0, 0, 0, 0, 0,
                                            0x78, 0x55, 0x34, 0x12, 0xD4, 0xC3, 0xB2, 0xA1, 40, 0, 7, 0, 81, 2, 0, 0,
                                            2,    3,    0,    9,    13};
  EXPECT_EQ(frame, expect);
  const auto v = parseDsFrame(frame);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->route.size(), 2u);
  EXPECT_EQ(std::vector<std::uint8_t>(v->payload.begin(), v->payload.end()), std::vector<std::uint8_t>({0, 9, 13}));

  const std::vector<std::uint8_t> longRoute(64, 1), tooLong(65, 1), bigPayload(255, 0), tooBig(256, 0);
  // The sum is 32 header bytes, 64 route bytes and 255 payload bytes. One byte more in either part
  // gives an empty vector, which callers must check for before sending.
  EXPECT_EQ(buildDsFrame(f, longRoute, bigPayload).size(), 351u);  // the longest frame
  EXPECT_TRUE(buildDsFrame(f, tooLong, {}).empty());
  EXPECT_TRUE(buildDsFrame(f, {}, tooBig).empty());

  const auto ka = buildDsKeepAlive(5, 0x10002, 40);
  ASSERT_EQ(ka.size(), 32u);
  EXPECT_EQ(ka[7], 0xFF);
  EXPECT_EQ(ka[16], 0x77);
  EXPECT_EQ(ka[17], 0x55);
  EXPECT_EQ(ka[26], 0xFF);
  EXPECT_EQ(ka[27], 0xFF);
  EXPECT_EQ(ka[28], 16);
  EXPECT_EQ(ka[29], 0);
}

TEST(DsFrameCodec, RepliesCutShortAreRefused) {
  const std::uint8_t route[] = {1, 2, 3};
  const auto frame = buildDsFrame(DsFrameFields{}, route, {});
  // The payload is empty, so each cut falls in the header or the route. Lengths 32 to 34 have a
  // full header but lack route bytes that byte 29 announces.
  for (std::size_t n = 0; n < frame.size(); ++n)
    EXPECT_FALSE(parseDsFrame(std::span(frame.data(), n))) << n;
  auto bad = frame;
  bad[29] = 65;
  // Growing the frame to 97 bytes supplies all 65 route bytes, so the refusal comes from the limit
  // of 64 and not from a short buffer.
  bad.resize(32 + 65);
  EXPECT_FALSE(parseDsFrame(bad));
}

TEST(DsFrameCodec, ResultMap) {
  // Statuses 241 to 244 run on as 4 to 7, but 245 gives 9. The value 8 is the fallback, taken by
  // statuses on both sides of that range.
  const std::pair<int, int> cases[] = {{241, 4}, {242, 5}, {243, 6}, {244, 7}, {245, 9}, {0, 8}, {17, 8}, {246, 8}};
  for (const auto& [status, result] : cases) EXPECT_EQ(dsnet_error_from_reply(std::uint8_t(status)), result) << status;
}

TEST(DsConsoleFrameCodec, LengthBigEndian) {
  const phone_number_t number = dsCodecBcd({0, 0, 0, 0x01, 0x23, 0x45});
  auto f = buildDsConsoleFrame(number, 9, {});
  EXPECT_EQ(f, std::vector<std::uint8_t>({0x28, 0xFF, 0, 0, 0, 0, 0x01, 0x23, 0x45, 9, 0, 0}));
  const std::vector<std::uint8_t> payload(200, 0x5A);
  f = buildDsConsoleFrame(number, 3, payload);
  // Twelve header bytes come before the 200 payload bytes. Their length stands high byte first at
  // 10 and 11, the reverse of the order in the other frame format.
  ASSERT_EQ(f.size(), 212u);
  EXPECT_EQ(f[10], 0x00);
  EXPECT_EQ(f[11], 0xC8);
  const auto v = parseDsConsoleFrame(f);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->payload.size(), 200u);
  // With one byte gone the header still announces 200 while 199 remain, so the parser must compare
  // the two.
  f.pop_back();
  EXPECT_FALSE(parseDsConsoleFrame(f));
}

// The rows sit on both sides of each limit: type 17 at hardware 36 passes with software 5 and
// fails with 4. High software doesn't make up for low hardware, as type 29 with 1 and 999 shows.
TEST(DsNodeRules, DeviceSupportsDs) {
  struct Case {
    std::uint16_t type, hw, sw;
    bool ok;
  } cases[] = {{17, 35, 9, false}, {17, 36, 5, true}, {17, 36, 4, false}, {35, 0, 0, true},
               {29, 2, 261, true}, {29, 1, 999, false}, {29, 2, 260, false}, {16, 4, 1794, true},
               {16, 4, 1793, false}, {16, 3, 2000, false}, {2, 99, 9999, false}};
  for (const auto& c : cases) {
    common::DeviceRecord r;
    r.type_code = c.type;
    r.hw_version = c.hw;
    r.sw_version = c.sw;
    EXPECT_EQ(ds_device_supports_ds(r), c.ok) << c.type << " " << c.hw << " " << c.sw;
  }
}

TEST(DsNodeRules, ListSearches) {
  DsNodeList list;
  for (int i = 1; i <= 3; ++i) {
    auto n = std::make_unique<DsNode>();
    n->record.node_id = std::uint16_t(i == 3 ? 3 : i);
    n->record.link_index = std::uint16_t(i);
    n->phone_count = 1;
    phone_number_t num;
    ds_number_to_bcd(std::to_string(10100 + i), num, 5);
    n->phones[0].setNumber(num);
    list.push_back(std::move(n));
  }
  EXPECT_EQ(dsnet_find_node(list, 3)->record.link_index, 3);
  // The third argument narrows the search to one link index; node 3 sits on link 3, so asking for
  // link 2 finds nothing.
  EXPECT_EQ(dsnet_find_node(list, 3, 2), nullptr);
  EXPECT_NE(dsnet_find_node(list, 2, 2), nullptr);
  // Starting at 9 proves that the search writes the phone's position, which is 0 here. A return of
  // 0 means that no node has the number.
  std::uint8_t index = 9;
  phone_number_t num;
  ds_number_to_bcd("10102", num, 5);
  EXPECT_EQ(dsnet_find_phone(list, num, &index), 2);
  EXPECT_EQ(index, 0);
  ds_number_to_bcd("10109", num, 5);
  EXPECT_EQ(dsnet_find_phone(list, num), 0);
  // The list owns its nodes through unique_ptr, so a pointer to a removed node must not be used
  // afterwards.
  EXPECT_TRUE(dsnet_remove_node(list, list.back().get()));
  EXPECT_EQ(list.size(), 2u);
  EXPECT_FALSE(dsnet_remove_node(list, nullptr));
}

}  // namespace
