// The gateway editor's texts: timeslot lists, typed switch rates, dotted addresses.
#include <gtest/gtest.h>

#include "devices/tdm_gateway/gw_parsers.h"

using namespace devices::gw;

namespace {

// Table-driven checks run each text through a gateway parser and, where a formatter exists, back
// again. Timeslot masks must survive the round trip exactly, while rates are rounded or capped on
// parsing, so their shown text may differ from the typed one. Refusals are reported through a
// valid flag or an empty optional.
TEST(GwTimeslotText, MaskToTextAndBack) {
  struct Case { std::uint32_t mask; const char* text; };
  for (const Case c : {Case{0, ""}, Case{1, "0"}, Case{0x3, "0-1"}, Case{0xFFFFFFFF, "0-31"},
                       Case{0xFFFEFFFE, "1-15,17-31"}, Case{0x80000015, "0,2,4,31"}}) {
    EXPECT_EQ(gwTimeslotText(c.mask), c.text);
    const auto p = gwParseTimeslots(c.text);
    EXPECT_TRUE(p.valid) << c.text;
    EXPECT_EQ(p.mask, c.mask) << c.text;
  }
}

TEST(GwTimeslotText, RefusedTexts) {
  struct Case { const char* text; std::uint32_t partial; };
  // A refused text still yields the bits of its good items: "1,,2" gives bits 1 and 2, 0x6. So
  // valid must be checked before the mask is used. A range has to rise, hence "5-5" fails.
  for (const Case c : {Case{"5-5", 0}, Case{"32", 0}, Case{"7-3", 0}, Case{"1,,2", 0x6}, Case{"1,", 0x2},
                       Case{"1-2-3", 0}, Case{"0-32", 0}, Case{"-4", 0}, Case{"3,40", 0x8}}) {
    const auto p = gwParseTimeslots(c.text);
    EXPECT_FALSE(p.valid) << c.text;
    EXPECT_EQ(p.mask, c.partial) << c.text;
  }
  // Spaces and the stray letter are skipped, leaving 1-3 and 5: 0x0E | 0x20 = 0x2E.
  const auto skipped = gwParseTimeslots("1 - 3, x5");
  EXPECT_TRUE(skipped.valid);
  EXPECT_EQ(skipped.mask, 0x2Eu);
}

TEST(GwRateText, TypedRatesGoThroughTheCode) {
  struct Case { const char* text; bool copper; std::uint32_t rate; const char* shown; };
  // 64K is 65536, which comes back as 65 units of 1024. The same 150M is capped at 100 on copper
  // and 144 otherwise.
  for (const Case c : {Case{"64K", true, 65 * 1024, "65 Кбит/c"}, Case{"64000", true, 0, "выкл."},
                       Case{"64 кбит", true, 65 * 1024, "65 Кбит/c"}, Case{"2M", true, 2 * 1048576, "2 Мбит/c"},
                       Case{"1.5M", true, 1572 * 1024, "1 Мбит/c"}, Case{"150M", true, 100 * 1048576, "100 Мбит/c"},
                       Case{"150М", false, 144 * 1048576, "144 Мбит/c"}, Case{"", true, 0, "выкл."},
                       Case{"выкл.", true, 0, "выкл."}}) {
    const auto r = gwParseRate(c.text, c.copper);
    EXPECT_EQ(r, c.rate) << c.text;
    EXPECT_EQ(gwRateEditText(r), c.shown) << c.text;
  }
  // The argument here is a rate code, not bits per second.
  EXPECT_EQ(gwRateDrawText(31), "4 Мбит/с");
  EXPECT_EQ(gwRateDrawText(1), "65 Кбит/с");
}

TEST(GwDottedAddress, OctetsAboveByteAreRefused) {
  struct Case { const char* text; bool ok; std::array<std::uint8_t, 4> addr; };
  // Outer spaces are accepted, but "0010" is refused even though its value fits an octet.
  for (const Case c : {Case{"10.0.0.1", true, {10, 0, 0, 1}}, Case{" 192.168.1.254 ", true, {192, 168, 1, 254}},
                       Case{"255.255.255.255", true, {255, 255, 255, 255}}, Case{"10.0.0.300", false, {}},
                       Case{"10.0.0", false, {}}, Case{"10.0.0.1.2", false, {}}, Case{"10..0.1", false, {}},
                       Case{"a.b.c.d", false, {}}, Case{"0010.0.0.1", false, {}}, Case{"", false, {}}}) {
    const auto a = gwParseDotted(c.text);
    EXPECT_EQ(a.has_value(), c.ok) << c.text;
    // The guard avoids dereferencing an empty optional; the line above already reports a mismatch.
    if (a && c.ok) EXPECT_EQ(*a, c.addr) << c.text;
  }
  const std::uint8_t a[4] = {10, 0, 9, 200};
  EXPECT_EQ(gwDottedText(a), "10.0.9.200");
}

}  // namespace
