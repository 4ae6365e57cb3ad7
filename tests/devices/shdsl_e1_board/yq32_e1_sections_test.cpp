// The ЯЧ-32 E1 cross-connect model without a window: decoding the sections and the telephone-set block, the
// grid texts, encoding back, the channel actions, stream pairing and the table export.
#include <gtest/gtest.h>

#include "common/ByteReader.h"
#include "common/cp1251.h"
#include "devices/shdsl_e1_board/yq32_e1_sections.h"

using namespace devices::yq32;

namespace {

struct Fixture {
  std::array<E1SectionBytes, kE1Streams> sec{};
  PhoneBlockBytes block{};
  std::uint8_t* cell(int s, int t) { return sec[std::size_t(s - 1)].data() + 26 + 16 * t; }
  void word(int s, int t, int w, std::uint16_t v) { common::storeU16Le(cell(s, t) + 2 * w, v); }
  void phone(int i, int s, int t, int e1s = 0, int e1t = 0) {
    std::uint8_t* r = block.data() + 2 + 43 * i;
    r[0] = std::uint8_t(s);
    r[1] = std::uint8_t(t);
    if (e1s) {
      r[2] = 0x40;
      r[21] = std::uint8_t(e1s);
      r[22] = std::uint8_t(e1t);
    }
  }
};

// Stream 3 with one of each kind of cell; stream 18 its partner.
Fixture smallFixture() {
  Fixture f;
  auto& s3 = f.sec[2];
  const std::string label = common::utf8ToCp1251("Поток номер три, длинный");  // longer than 20 bytes
  std::copy_n(label.begin(), 20, s3.begin());
  s3[21] = 0x08 | 0x20 | 0x02;  // HDB3, looped, CRC-4 in
  f.word(3, 1, 0, 0x0010);
  f.word(3, 1, 1, sourceWord(18, 1));
  f.word(18, 1, 0, 0x0010);
  f.word(18, 1, 1, sourceWord(3, 1));
  f.word(3, 2, 0, 0x0002);  // conference 2 member
  f.word(3, 3, 0, 0x8000);  // loop
  s3[570] = 16;             // ВСК
  common::storeU32Le(s3.data() + 573, 1u << 4);  // DS
  f.word(3, 6, 0, 0x0100);  // reserve
  f.word(3, 9, 0, 0x0010);
  f.word(3, 9, 1, 0x8000 | 5);  // a source that is not a timeslot of this board
  f.sec[17][571] = 3;           // stream 18 synchronised from stream 3
  common::storeU16Le(f.block.data(), 3);
  f.phone(0, 3, 7, 3, 5);  // the set on 3/7 is reached over 3/5
  f.phone(1, 0, 0);        // ends the list
  f.phone(2, 3, 8);
  common::storeU32Le(s3.data() + 577, 1u << 5);
  return f;
}

TEST(Yq32E1Model, DecodeTextsAndPhoneList) {
  Fixture f = smallFixture();
  Yq32E1Model m;
  m.decode(f.sec, f.block);
  const char* want[] = {"  X", "18/1", " 2 K", "Шлейф", "  ДС", "   Д", " Рез", " ТЕЛ", "", ""};
  for (int t = 0; t < 10; ++t) EXPECT_EQ(m.cellText(3, t), want[t]) << t;
  EXPECT_EQ(m.cellText(3, 16), " ВСК");
  EXPECT_EQ(m.cellText(18, 1), " 3/1");
  EXPECT_EQ(m.phoneCount, 1);  // the list ends at the record with stream 0
  EXPECT_FALSE(m.slot(3, 8).used);
  EXPECT_TRUE(m.conferencesInUse().test(2));
  EXPECT_TRUE(m.stream(3).loop);
  EXPECT_TRUE(m.stream(3).crcIn);
  EXPECT_FALSE(m.stream(3).ami);
  EXPECT_TRUE(m.stream(1).ami);
  // The label stays within its 20 bytes in the hint.
  EXPECT_NE(m.headerHint(3).find("\n[Поток номер три, дли]\n"), std::string::npos);
  EXPECT_NE(m.headerHint(18).find("Синхр.: 3E1\n"), std::string::npos);
  EXPECT_EQ(m.cellHint(3, 5), "3Е1  5КИ\n[]");

  // A declared count above 120 places at most 120.
  Fixture big;
  common::storeU16Le(big.block.data(), 500);
  for (int i = 0; i < 120; ++i) big.phone(i, 1 + i / 31, 1 + i % 31);
  Yq32E1Model m2;
  m2.decode(big.sec, big.block);
  EXPECT_EQ(m2.phoneCount, 120);
}

TEST(Yq32E1Model, EncodeWritesCountsFlagsAndPackedSets) {
  Fixture f = smallFixture();
  Yq32E1Model m;
  m.decode(f.sec, f.block);
  std::array<E1SectionBytes, kE1Streams> out{};
  PhoneBlockBytes block{};
  m.encode(out, block);
  const auto& s3 = out[2];
  // TS0, 1, 2, 3, 4 (DS), 5 (set over E1), 6, 7, 16: nine cells with text (the foreign source shows none).
  EXPECT_EQ(s3[20], 9);
  EXPECT_EQ(common::loadU32Le(s3.data() + 22), 0x100FFu);
  EXPECT_EQ(s3[21], 0x02 | 0x08 | 0x10 | 0x20);
  EXPECT_EQ(out[0][20], 1);  // TS0 only
  EXPECT_EQ(out[0][21], 0x00);  // AMI, nothing else
  EXPECT_EQ(common::loadU16Le(block.data()), 1);
  EXPECT_EQ(block[2], 3);
  EXPECT_EQ(block[3], 7);
  EXPECT_EQ(common::loadU16Le(s3.data() + 26 + 16 * 9 + 2), 0x8005);
  // Decoding what was encoded gives the same texts.
  Yq32E1Model back;
  back.decode(out, block);
  for (int t = 0; t < 32; ++t) EXPECT_EQ(back.cellText(3, t), m.cellText(3, t));
}

TEST(Yq32E1Model, ChannelActions) {
  Fixture f = smallFixture();
  Yq32E1Model m;
  m.decode(f.sec, f.block);
  // Connecting 3/1 elsewhere frees its old partner.
  ASSERT_TRUE(m.connect(3, 1, 5, 10));
  EXPECT_EQ(m.cellText(18, 1), "");
  EXPECT_EQ(m.cellText(5, 10), " 3/1");
  EXPECT_FALSE(m.connect(3, 2, 5, 11));  // a conference member
  EXPECT_FALSE(m.connect(3, 4, 5, 11));  // DS reserved
  // Disabling the telephone set's channel frees the E1 timeslot it used.
  m.disableChannel(3, 7);
  EXPECT_EQ(m.phoneCount, 0);
  EXPECT_EQ(m.cellText(3, 5), "");
  // Loop, reserve and ВСК toggle.
  m.toggleLoop(5, 10);
  EXPECT_EQ(m.cellText(5, 10), "Шлейф");
  EXPECT_EQ(m.cellText(3, 1), "");
  m.toggleLoop(5, 10);
  EXPECT_EQ(m.cellText(5, 10), "");
  m.toggleReserve(5, 10);
  EXPECT_EQ(m.cellText(5, 10), " Рез");
  m.toggleVsk(3, 16);
  EXPECT_EQ(m.cellText(3, 16), "");
  m.toggleDs(5, 12);
  EXPECT_EQ(m.cellText(5, 12), "  ДС");
  // A telephone set on a free slot, reached over 6/3; moved to 6/4.
  dispatch::engine::DsPhoneRecord rec;
  rec.bytes[2] = 0x40;
  rec.bytes[21] = 6;
  rec.bytes[22] = 3;
  ASSERT_TRUE(m.setPhone(4, 9, rec));
  EXPECT_EQ(m.cellText(4, 9), " ТЕЛ");
  EXPECT_EQ(m.cellText(6, 3), "   Д");
  rec.bytes[22] = 4;
  ASSERT_TRUE(m.setPhone(4, 9, rec));
  EXPECT_EQ(m.phoneCount, 1);
  EXPECT_EQ(m.cellText(6, 3), "");
  EXPECT_EQ(m.cellText(6, 4), "   Д");
  EXPECT_EQ(m.freeForPhone(4) & (1u << 9), 0u);
}

TEST(Yq32E1Model, PairingConnectsWholeStreamsAndDissolves) {
  Yq32E1Model m;
  m.stream(3).sync = 5;
  m.stream(5).paired = 18;  // 18 was paired with 5
  m.stream(18).paired = 5;
  m.pairStreams(3, 18, 1);
  for (int t = 1; t < 32; ++t) {
    ASSERT_EQ(m.cellText(3, t), t < 10 ? "18/" + std::to_string(t) : "18/" + std::to_string(t));
    ASSERT_EQ(m.cellText(18, t), " 3/" + std::to_string(t));
  }
  EXPECT_EQ(m.stream(3).paired, 18);
  EXPECT_EQ(m.stream(18).paired, 3);
  EXPECT_EQ(m.stream(3).pairMode, 1);
  EXPECT_EQ(m.stream(3).sync, 0);
  EXPECT_EQ(m.stream(5).paired, 0);
  m.bypassOff(3);
  EXPECT_EQ(m.stream(18).paired, 0);
  EXPECT_EQ(m.stream(3).pairMode, 1);  // the mode stays
  EXPECT_EQ(m.cellText(3, 7), "18/7");  // the connections stay
  m.pairStreams(3, 3, 0);               // never with itself
  EXPECT_EQ(m.stream(3).paired, 0);
}

TEST(Yq32E1Model, ExportTables) {
  Fixture f = smallFixture();
  Yq32E1Model m;
  m.decode(f.sec, f.block);
  m.stream(20).sync = 17;
  m.toggleBlock(19);
  const std::string text = common::cp1251ToUtf8(m.exportTables(common::utf8ToCp1251("Плата"), {10, 0, 200, 255}));
  std::vector<std::string> lines;
  for (std::size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(text.substr(at, nl - at));
  ASSERT_GE(lines.size(), 50u);
  EXPECT_EQ(lines[0], "ЯЧ-32[Плата], адрес: [10.0.200.255]");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "Таблица конфигурации потоков Е1:");
  EXPECT_EQ(lines[3], std::string(148, '-'));
  auto starts = [&](std::size_t i, const std::string& p) { return lines[i].rfind(p, 0) == 0; };
  auto ends = [&](std::size_t i, const std::string& p) {
    return lines[i].size() >= p.size() && lines[i].compare(lines[i].size() - p.size(), p.size(), p) == 0;
  };
  EXPECT_TRUE(starts(4, "       |  1 E1|  2 E1|")) << lines[4];
  EXPECT_TRUE(starts(6, " Шлейф |      |      | вкл  |")) << lines[6];
  EXPECT_TRUE(starts(7, " CRC4 I|      |      | вкл  |")) << lines[7];
  EXPECT_TRUE(starts(9, " Код   | AMI  | AMI  | HDB3 |")) << lines[9];
  EXPECT_TRUE(ends(10, " 3 Е1 | внутр| 17Е1 |")) << lines[10];
  EXPECT_TRUE(ends(11, " вкл  |      |")) << lines[11];
  EXPECT_EQ(lines[12], std::string(148, '-'));
  EXPECT_EQ(lines[14], "Таблица коммутации потоков Е1:");
  EXPECT_EQ(lines[15], std::string(144, '-'));
  EXPECT_TRUE(starts(16, "   |  1 E1|")) << lines[16];
  EXPECT_TRUE(starts(18, "  0|     X|")) << lines[18];
  EXPECT_TRUE(starts(19, "  1|      |      |  18/1|")) << lines[19];
  EXPECT_TRUE(starts(20, "  2|      |      |   2 K|")) << lines[20];
  EXPECT_EQ(lines.back(), std::string(144, '-'));
  EXPECT_EQ(lines.size(), 18u + 32u + 1u);
}

}  // namespace
