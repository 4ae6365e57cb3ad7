// The ЖХ-42 codec: the offset byte's parity and complement, the offset reply's sign, k across and beyond
// ±512 Hz, the state's AS/US rules, and the tuning dialog's parsers with their caret positions.
#include <gtest/gtest.h>

#include <vector>

#include "devices/clock_board/jx42_codec.h"

using namespace devices::jx42;

namespace {

TEST(Jx42Codec, OffsetBytesOnTheWire) {
  struct Case {
    int offset;
    std::uint8_t b4, b5;
  };
  // The low seven bits are the offset in two's complement and bit 7 makes the number of ones odd:
  // 63 is 0x3F with six ones, so it goes out as 0xBF, while 1 already has one and stays 0x01. The
  // second byte brings the sum to 0 modulo 256, as in 0xBF + 0x41.
  const Case cases[] = {{-64, 0x40, 0xC0}, {-1, 0x7F, 0x81}, {0, 0x80, 0x80}, {1, 0x01, 0xFF}, {63, 0xBF, 0x41}};
  for (const Case& c : cases) {
    const auto r = jxOffsetRequest({0, 0, 0, 0}, c.offset);
    EXPECT_EQ(r[4], c.b4) << c.offset;
    EXPECT_EQ(r[5], c.b5) << c.offset;
    // The board's reply carries the byte back: the sign comes from bit 6, whatever bit 7 is.
    const std::vector<std::uint8_t> reply{1, 0, 0, 0, r[4]};
    const auto back = jxParseOffsetReply(reply);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->applied);
    EXPECT_EQ(back->offset, c.offset);
  }
  // The four guard bytes lead the request in the order given, ahead of the offset pair.
  const auto w = jxOffsetRequest({0xA5, 0x5A, 0x12, 0x34}, 5);
  EXPECT_EQ(std::vector<std::uint8_t>(w.begin(), w.begin() + 4), (std::vector<std::uint8_t>{0xA5, 0x5A, 0x12, 0x34}));
  // Without the fifth byte there is no offset to read, so the reply is refused whole.
  EXPECT_FALSE(jxParseOffsetReply(std::vector<std::uint8_t>{0, 0, 0, 0}));
}

TEST(Jx42Codec, OffsetFromE1Frequency) {
  struct Case {
    double f;
    int k;
  };
  // Inside ±512 Hz k is −Δf/4 Hz; beyond it the step no longer wraps (2,049,000 Hz once gave +6) but clamps.
  const Case cases[] = {{2048000, 0},  {2048004, -1},  {2047996, 1},   {2048252, -63}, {2048256, -64},
                        {2049000, -64}, {2047000, 63}, {2048600, -64}, {2047400, 63},  {1e12, -64},
                        {0, 63}};
  // For 2,048,252 Hz the error is +252, and -252/4 gives -63. At 2,048,600 Hz the quotient would
  // be -150 and is held at -64; a frequency of 0 ends at the other limit, +63.
  for (const Case& c : cases) EXPECT_EQ(jxComputeFrequencyOffset(c.f).offset, c.k) << c.f;
  const auto t = jxComputeFrequencyOffset(2048000);
  EXPECT_DOUBLE_EQ(t.g1, 32768000.0);
  EXPECT_DOUBLE_EQ(t.e1, 2048000.0);
  EXPECT_EQ(jxG1Note(t.g1), "Частота генератора G1, Гц: 32768000.000");
  EXPECT_EQ(jxFrequencyText(t.e1), "2048000.000");
  // The e1 returned is the frequency expected once k is applied, not the one entered. One step is
  // 1/524288 of the frequency, about 3.906 Hz, so k = -1 brings 2,048,004 Hz to roughly
  // 2,048,000.09 Hz and not exactly to nominal.
  const auto minus = jxComputeFrequencyOffset(2048004);
  EXPECT_NEAR(minus.e1, 2048004.0 * 524288 / 524289, 1e-6);
}

TEST(Jx42Codec, DialogTexts) {
  // The unknown marker must show as an empty box, so that it can't be mistaken for a real offset
  // of 0.
  EXPECT_EQ(jxOffsetText(kJxOffsetUnknown), "");
  EXPECT_EQ(jxOffsetText(0), "0");
  EXPECT_EQ(jxOffsetText(5), "+5");
  EXPECT_EQ(jxOffsetText(-64), "-64");
  EXPECT_EQ(jxOffsetNote(-3), "Смещение частоты стыка E1, ед.: -3");
  // 64 is one past the highest offset, and a value outside the range gives no note at all.
  EXPECT_EQ(jxOffsetNote(64), "");
  EXPECT_EQ(jxFrequencyText(0), "");
  EXPECT_EQ(jxG1Note(0), "");
}

TEST(Jx42Codec, StateRulesAndShortReplies) {
  std::vector<std::uint8_t> r(29, 0);
  // The counters are four bytes each, high byte first, so a small value sits in the last byte of
  // its field: observation in 0-3, AS in 7-10, US in 11-14.
  r[3] = 100;             // observation 100 s
  r[6] = 0x80;            // keep polling
  r[10] = 150;            // AS 150 > observation
  r[14] = 7;              // US 7
  r[23] = 0x80, r[26] = 9;  // CRC-4 on, 9 errors
  r[27] = 0x40;
  r[28] = 0x81;
  auto s = jxParseState(r);
  ASSERT_TRUE(s);
  // AS can't exceed the observation time: 150 is cut to 100, and as that fills the whole period,
  // US drops from 7 to 0.
  EXPECT_EQ(s->as, 100u);
  EXPECT_EQ(s->us, 0u);
  EXPECT_TRUE(s->keepPolling);
  EXPECT_TRUE(s->crc4);
  EXPECT_EQ(s->errors, 9u);  // bit 31 never shows
  EXPECT_STREQ(jxErrorsLabel(s->crc4), "Количество фоновых ошибок (BBE):");
  EXPECT_STREQ(jxBoardStateText(jxBoardState(s->boardState)), "ПРЕДАВАРИЯ");
  EXPECT_STREQ(jxBoardStateText(jxBoardState(0xC0)), "АВАРИЯ");
  // The low six bits do not affect the state, so 0x3F with all of them set still reads as working.
  EXPECT_STREQ(jxBoardStateText(jxBoardState(0x3F)), "РАБОЧЕЕ");
  r[10] = 50;
  r[14] = 120;  // US beyond the observation time
  r[23] = 0;
  s = jxParseState(r);
  // The opposite case: US of 120 is cut to the 100 s observed and takes the whole period, so the
  // 50 s of AS are dropped.
  EXPECT_EQ(s->as, 0u);
  EXPECT_EQ(s->us, 100u);
  EXPECT_STREQ(jxErrorsLabel(s->crc4), "Количество FAS за время AS:");
  EXPECT_FALSE(jxParseState(std::span(r.data(), 28)));
  // The version travels low byte first, so 0x10, 0x01 reads as 0x0110; all six bytes are required
  // even though the checks use only the type and version.
  const std::vector<std::uint8_t> id{0x00, 0x03, 0x10, 0x01, 2, 0};
  EXPECT_EQ(jxParseIdent(id)->type, 3);
  EXPECT_EQ(jxParseIdent(id)->version, 0x0110);
  EXPECT_FALSE(jxParseIdent(std::span(id.data(), 5)));
}

TEST(Jx42Codec, FrequencyParser) {
  struct Case {
    const char* text;
    double value;  // 0: refused
    const char* error;
    int caret;
  };
  const char* range = "Число должно быть в диапазоне 2047000...2049000";
  // Blanks around the number are ignored and a comma serves as the decimal point. Carets are
  // zero-based positions in the text as typed. In "2 048 000" the gap itself is passed over and
  // the fault is the next digit, at position 2. A range error puts the caret at 0, and an empty
  // text counts as out of range.
  const Case cases[] = {{"2047000", 2047000, "", 0},
                        {"  2049000  ", 2049000, "", 0},
                        {"2048000,5", 2048000.5, "", 0},
                        {"2048000.5", 2048000.5, "", 0},
                        {"2 048 000", 0, "Ошибка в числе", 2},
                        {"2048x00", 0, "Ошибка в числе", 4},
                        {"-2048000", 0, "Ошибка в числе", 0},
                        {"2049000.001", 0, range, 0},
                        {"", 0, range, 0}};
  for (const Case& c : cases) {
    const auto r = jxParseE1Frequency(c.text);
    // Zero can mark a refusal in the table because it lies outside the accepted range and so is
    // never a valid result.
    if (c.value != 0) {
      ASSERT_TRUE(std::holds_alternative<double>(r)) << c.text;
      EXPECT_DOUBLE_EQ(std::get<double>(r), c.value);
    } else {
      ASSERT_TRUE(std::holds_alternative<JxEntryError>(r)) << c.text;
      EXPECT_EQ(std::get<JxEntryError>(r).text, c.error) << c.text;
      EXPECT_EQ(std::get<JxEntryError>(r).caret, c.caret) << c.text;
    }
  }
}

TEST(Jx42Codec, OffsetParser) {
  struct Case {
    const char* text;
    bool ok;
    int value;
    const char* error;
    int caret;
  };
  const char* range = "Число должно быть в диапазоне -64...+63";
  // Unlike the frequency, an empty offset is accepted and means 0. A number too long for an int
  // must end as a range error and not wrap into the permitted interval. In "+ 5" the sign alone is
  // not a number, and the fault is reported at the digit after the blank.
  const Case cases[] = {{"+63", true, 63, "", 0},      {" -64 ", true, -64, "", 0},   {"", true, 0, "", 0},
                        {"64", false, 0, range, 0},    {"-65", false, 0, range, 0},   {"99999999999", false, 0, range, 0},
                        {"1-", false, 0, "Ошибка в числе", 1}, {"+ 5", false, 0, "Ошибка в числе", 2}};
  for (const Case& c : cases) {
    const auto r = jxParseOffset(c.text);
    if (c.ok) {
      ASSERT_TRUE(std::holds_alternative<int>(r)) << c.text;
      EXPECT_EQ(std::get<int>(r), c.value);
    } else {
      ASSERT_TRUE(std::holds_alternative<JxEntryError>(r)) << c.text;
      EXPECT_EQ(std::get<JxEntryError>(r).text, c.error) << c.text;
      EXPECT_EQ(std::get<JxEntryError>(r).caret, c.caret) << c.text;
    }
  }
}

}  // namespace
