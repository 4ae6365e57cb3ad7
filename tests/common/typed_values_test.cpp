// The readers of typed values: one table over the texts an operator may type into a decimal, a bounded whole
// number and an address field, read the same under the operators' Russian locale as under "C".
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "common/typed_values.h"
#include "support/comma_locale.h"

namespace {

using Ip4 = std::array<std::uint8_t, 4>;

TEST(TypedValues, EachKindTakesItsTextsAndRefusesTheRest) {
  // The guard lives until the end of the test, so all the tables below run under it.
  testsupport::CommaLocale comma;  // the readers owe nothing to the C library's separator
  struct Decimal {
    const char* text;
    std::optional<double> want;  // in -100..100
  } decimals[] = {
      {"14,5", 14.5},  {"14.5", 14.5},     {" 14,5 ", 14.5},  {"\t-0,25\n", -0.25}, {",5", 0.5},
      {"3.", 3.0},     {"+7", 7.0},        {"100", 100.0},    {"14,5x", {}},        {"", {}},
      {"   ", {}},     {"nan", {}},        {"inf", {}},       {"-inf", {}},         {"1e400", {}},
      {"1e2", {}},     {"14,5,1", {}},     {"14.5.1", {}},    {"1 4", {}},          {"-", {}},
      {",", {}},       {"100.01", {}},     {"-100,5", {}},    {"0x10", {}},         {"--1", {}},
  };
  // The bounds are inclusive: "100" is taken and "100.01" refused. Exponents are refused whatever
  // their value, so "1e2" fails although it equals 100. The accepted values are exact in binary,
  // which allows a plain equality check.
  for (const Decimal& c : decimals) EXPECT_EQ(common::readTypedDecimal(c.text, -100, 100), c.want) << c.text;
  // A one with 39 zeros fits a double but exceeds the largest float, about 3.4e38, so the float
  // reader needs a range check of its own.
  EXPECT_EQ(common::readTypedFloat("1" + std::string(39, '0')), std::nullopt);  // past the float's range
  EXPECT_EQ(common::readTypedFloat("-12,5"), -12.5);

  // Some texts would pass if they were narrowed before the range check: 4294967306 is 2^32 + 10
  // and would wrap to 10, inside 1 to 6553. A leading plus is refused here, unlike in decimals.
  // The last two rows show that the extremes of long long can still be read.
  struct Whole {
    const char* text;
    long long low, high;
    std::optional<long long> want;
  } wholes[] = {
      {"10", 1, 6553, 10},       {" 10 ", 1, 6553, 10},       {"6553", 1, 6553, 6553}, {"6554", 1, 6553, {}},
      {"0", 1, 6553, {}},        {"4294967306", 1, 6553, {}}, {"-1", 0, 255, {}},      {"+5", 0, 255, {}},
      {"10ms", 1, 6553, {}},     {"1.5", 1, 6553, {}},        {"", 0, 255, {}},        {"-40", -40, 120, -40},
      {"-41", -40, 120, {}},     {"-0", -40, 120, 0},         {"99999999999999999999", 0, 255, {}},
      {"9223372036854775807", 0, std::numeric_limits<long long>::max(), std::numeric_limits<long long>::max()},
      {"-9223372036854775808", std::numeric_limits<long long>::min(), 0, std::numeric_limits<long long>::min()},
  };
  for (const Whole& c : wholes) EXPECT_EQ(common::readTypedWhole(c.text, c.low, c.high), c.want) << c.text;

  struct Part {
    const char* text;
    std::optional<std::uint8_t> want;
  } parts[] = {{"0", 0}, {"255", 255}, {"256", {}}, {"300", {}}, {"-1", {}}, {"4294967297", {}}, {" 1", {}}, {"", {}}};
  // A part takes no blanks, unlike the whole-number reader, and 4294967297 must not wrap to 1.
  for (const Part& c : parts) EXPECT_EQ(common::readAddressPart(c.text), c.want) << c.text;

  struct Address {
    const char* text;
    std::optional<Ip4> want;
  } addresses[] = {
      {" 10.20.3.6 ", Ip4{10, 20, 3, 6}},
      {"192.168.1.255", Ip4{192, 168, 1, 255}},
      {"300.1.2.3", {}},
      {"-1.1.2.3", {}},
      {"256.0.0.1", {}},
      {"4294967297.168.1.1", {}},
      {"255.255.255.4294967551", {}},
      {"10.20.3", {}},
      {"10.20.3.6.7", {}},
      {"10.20..6", {}},
      {"10. 20.3.6", {}},
      {"10.20.3.6x", {}},
      {"", {}},
  };
  // Blanks are dropped only around the whole address, so "10. 20.3.6" is refused. In the row
  // ending 4294967551, which is 2^32 + 255, the last part would wrap to a valid 255.
  for (const Address& c : addresses) EXPECT_EQ(common::readTypedIp4(c.text), c.want) << c.text;
}

}  // namespace
