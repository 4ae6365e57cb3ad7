// Number texts with a decimal point whatever the C library's locale: formatting, scanning and reading under the
// Russian locale give what they give under "C", while the library's own snprintf there writes a comma.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/c_numbers.h"
#include "common/device_names.h"
#include "support/comma_locale.h"

namespace {

TEST(CNumbers, FormatScanAndReadKeepThePointUnderACommaLocale) {
  const std::string levelUnderC = common::LevelCodeToDbText(0, 40);
  testsupport::CommaLocale comma;
  LINKO_REQUIRE_COMMA_LOCALE(comma);
  char plain[32];
  std::snprintf(plain, sizeof plain, "%.1f", 14.5);
  ASSERT_EQ(std::string(plain), "14,5");  // the locale really writes a comma

  struct Case {
    std::string got, want;
  } cases[] = {
      {common::formatC("%.1f", 14.5), "14.5"},
      {common::formatC("%6.1f дБ", -51.6), " -51.6 дБ"},
      {common::formatC("%1.1E", 0.08), "8.0E-02"},
      {common::formatC("[%6.2f%%]", 0.0), "[  0.00%]"},
      {common::formatC("%11.3f", 2048000.0), "2048000.000"},
      {common::formatC("%s=%d", "n", 7), "n=7"},
      {common::formatC("%s", std::string(600, 'x').c_str()), std::string(600, 'x')},  // past the small buffer
      {common::LevelCodeToDbText(0, 40), levelUnderC},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);

  float f = 0;
  ASSERT_EQ(common::scanC("14.5", "%f", &f), 1);
  EXPECT_EQ(f, 14.5f);
  char* end = nullptr;
  const char* text = "36.50 В";
  EXPECT_EQ(common::strtodC(text, &end), 36.5);
  EXPECT_EQ(end, text + 5);
  EXPECT_EQ(common::strtofC("-0.25", nullptr), -0.25f);
}

// The process setting the program makes right after its application object.
TEST(CNumbers, TheProcessSettingGivesThePointToPlainConversions) {
  testsupport::CommaLocale comma;
  LINKO_REQUIRE_COMMA_LOCALE(comma);
  common::UseCNumbers();
  char plain[32];
  std::snprintf(plain, sizeof plain, "%.1f", 14.5);
  EXPECT_EQ(std::string(plain), "14.5");
}

}  // namespace
