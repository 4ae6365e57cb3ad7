// Windows-1251 table and conversions.
#include "common/cp1251.h"

#include <gtest/gtest.h>

namespace {

TEST(Cp1251, AllCodesRoundTrip) {
  // The counter is an int because an 8-bit one would wrap from 255 to 0 and the loop would not
  // end.
  for (int b = 0; b < 256; ++b) {
    std::string one(1, static_cast<char>(b));
    std::string u = common::cp1251ToUtf8(one);
    EXPECT_EQ(common::utf8ToCp1251(u), one) << "code " << b;
  }
}

TEST(Cp1251, KnownCodes) {
  // 0x98 has no character in Windows-1251 and maps to U+0098, which keeps the round trip complete.
  struct Case { std::uint8_t b; char32_t u; } cases[] = {
      {0x41, U'A'}, {0x80, 0x0402}, {0x88, 0x20AC}, {0x98, 0x0098}, {0xA8, 0x0401},
      {0xB9, 0x2116}, {0xC0, 0x0410}, {0xFF, 0x044F}, {0xB8, 0x0451}, {0x00, 0}};
  for (auto c : cases) {
    EXPECT_EQ(common::cp1251ToUnicode(c.b), c.u);
    EXPECT_EQ(common::unicodeToCp1251(c.u), c.b);
  }
}

TEST(Cp1251, Utf8Text) {
  // Nine letters take 18 bytes in UTF-8 and nine in Windows-1251.
  EXPECT_EQ(common::utf8ToCp1251("Линкоскоп"), "\xCB\xE8\xED\xEA\xEE\xF1\xEA\xEE\xEF");
  EXPECT_EQ(common::cp1251ToUtf8("\xCB\xE8\xED\xEA\xEE\xF1\xEA\xEE\xEF"), "Линкоскоп");
  EXPECT_EQ(common::utf8ToCp1251("a\xE4\xB8\xADz"), "a?z");  // CJK has no code
  EXPECT_EQ(common::utf8ToCp1251("a\xC3"), "a?");            // broken sequence
  EXPECT_TRUE(common::fitsCp1251("Профиль №1"));
  EXPECT_FALSE(common::fitsCp1251("\xE4\xB8\xAD"));
}

TEST(Cp1251, NoCaseCompare) {
  EXPECT_TRUE(common::cp1251EqualNoCase(common::utf8ToCp1251("MainForm"), common::utf8ToCp1251("mainform")));
  // Ё and ё are 0xA8 and 0xB8, 0x10 apart, while the other Russian pairs are 0x20 apart, as Л 0xCB
  // and л 0xEB, so one common offset cannot fold both.
  EXPECT_TRUE(common::cp1251EqualNoCase(common::utf8ToCp1251("Ёлка"), common::utf8ToCp1251("ёЛКА")));
  EXPECT_FALSE(common::cp1251EqualNoCase("abc", "abd"));
}

}  // namespace
