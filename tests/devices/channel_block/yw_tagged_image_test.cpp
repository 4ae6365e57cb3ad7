// The tagged configuration image: directory layout, sections both ways and refused images.
#include <gtest/gtest.h>

#include "common/ByteReader.h"
#include "devices/channel_block/yw_tagged_image.h"

namespace {

using namespace devices::yw;

YwTaggedImage codec(std::uint16_t sw, std::uint16_t hw = 0x0400) {
  YwTaggedImage t;
  t.setSoftware(sw);
  t.setHardware(hw);
  return t;
}

// A configuration with something in every field the image carries.
YwConfigSet sample() {
  YwConfigSet c;
  auto& m = c.image;
  for (std::size_t i = 0; i < 16; ++i) m[i] = std::uint8_t(i + 1);
  m[16] = 0x9F;  // pairs, E1 A/B and LVDS locked, CRC4 on all
  m[17] = 0x15;
  m[18] = 0xA7;
  m[19] = 0x2A;
  m[20] = 0x83;
  m[21] = 0x90;
  m[22] = 0x11;
  m[23] = 0x3F;
  m[25] = 0x25;
  for (std::size_t i = 27; i <= 36; ++i) m[i] = std::uint8_t(0x40 + i);
  m[37] = 10, m[38] = 0, m[39] = 3, m[40] = 7;
  common::storeU16Le(&m[41], 4000);
  m[43] = 3;  // the DSL unit in module slot 1
  m[47] = 0x06;
  m[48] = 0x05;
  m[49] = 0x03;
  for (std::size_t i = img::kMapper; i < img::kSize; ++i) m[i] = std::uint8_t(i * 7);
  auto& r = c.dslUnits[0];
  r[0] = 0x0D;                          // line B LT, line A LT (2.07), independent pairs
  common::storeU16Le(&r[1], 0x0053);    // streams 1 and 2, Ethernet, TC-PAM16
  r[3] = 40;
  common::storeU16Le(&r[4], 0x00A4);    // stream 3, locked, TC-PAM32
  r[6] = 20;
  r[7] = 0x05, r[8] = 0x57, r[9] = 0x04, r[18] = 0x07;
  r[10] = 12, r[11] = 0, r[12] = 8, r[14] = 0, r[15] = 9;
  r[19] = 6;
  return c;
}

TEST(YwTaggedImage, GoldenVectorForSoftware207WithTheDslUnit) {
  YwConfigSet c;
  c.image[img::kModuleTypes] = 3;
  auto t = codec(0x0207);
  const auto out = t.serialize(c);
  ASSERT_EQ(out.size(), 3065u);
  ASSERT_EQ(out[0], 9);
  const std::uint16_t tags[] = {256, 257, 258, 259, 264, 265, 3, 260, 262};
  const std::uint32_t offsets[] = {127, 205, 2253, 2509, 2959, 2993, 2993, 3031, 3048};
  const std::uint32_t lengths[] = {78, 2048, 256, 450, 34, 0, 38, 17, 17};
  for (std::size_t i = 0; i < 9; ++i) {
    const std::uint8_t* e = &out[1 + 14 * i];
    EXPECT_EQ(common::loadU16Be(e), tags[i]) << i;
    EXPECT_EQ(common::loadU32Be(e + 2), offsets[i]) << i;
    EXPECT_EQ(common::loadU32Be(e + 6), lengths[i]) << i;
    EXPECT_EQ(common::loadU32Be(e + 10), 0u) << i;
  }
  EXPECT_EQ(out[127 + 1], 3);  // main section: the module type of slot 1
}

TEST(YwTaggedImage, EntryCountsByVersionAndUnitBlocksInOrder) {
  YwConfigSet none;
  auto a = codec(0x0200);
  a.buildDirectory(none);
  EXPECT_EQ(a.directory().size(), 6u);
  auto b = codec(0x0201);
  b.buildDirectory(none);
  EXPECT_EQ(b.directory().size(), 8u);

  // Two level-block units at positions 0 and 2 carry blocks 4 and 5, and come back into them.
  YwConfigSet c;
  c.image[img::kModuleTypes] = 5;
  c.image[img::kModuleTypes + 2] = 9;
  c.levels[0] = {1, 2, 3, 4};
  c.levels[1] = {5, 6, 7, 8};
  c.levels[2] = {9, 9, 9, 9};  // no third unit: not carried
  auto t = codec(0x0207);
  const auto out = t.serialize(c);
  ASSERT_EQ(out[0], 10);
  const std::uint8_t* e5 = &out[1 + 14 * 6];
  const std::uint8_t* e9 = &out[1 + 14 * 7];
  EXPECT_EQ(common::loadU16Be(e5), 5);
  EXPECT_EQ(common::loadU16Be(e9), 9);
  EXPECT_EQ(std::vector<int>(&out[common::loadU32Be(e5 + 2)], &out[common::loadU32Be(e5 + 2)] + 4),
            (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(std::vector<int>(&out[common::loadU32Be(e9 + 2)], &out[common::loadU32Be(e9 + 2)] + 4),
            (std::vector<int>{5, 6, 7, 8}));
  YwConfigSet back;
  back.levels[2] = {1, 1, 1, 1};
  ASSERT_TRUE(t.unpack(out, back));
  EXPECT_EQ(back.levels[0], c.levels[0]);
  EXPECT_EQ(back.levels[1], c.levels[1]);
  EXPECT_EQ(back.levels[2], (std::array<std::uint8_t, 4>{}));  // the store is cleared on every read
}

TEST(YwTaggedImage, RoundTripCarriesEveryField) {
  for (std::uint16_t sw : {0x0206, 0x0207}) {
    YwConfigSet c = sample();
    if (sw < 0x0207) c.dslUnits[0][0] = 0x01;  // one LT bit for both lines
    c.phoneTable[0] = 2;
    for (std::size_t i = 5; i < 5 + 2 * 43; ++i) c.phoneTable[i] = std::uint8_t(i);
    auto t = codec(sw);
    const auto out = t.serialize(c);
    YwConfigSet back;
    back.image.fill(0xEE);
    ASSERT_TRUE(t.unpack(out, back)) << sw;
    // What the image does not carry reads back as 0; the rest is unchanged.
    YwConfigSet want = c;
    want.image[16] &= 0x9F;
    want.image[18] &= 0xAF;
    want.image[20] &= 0xAF;
    for (std::size_t i : {24, 26, 42 + 4, 50, 51, 52, 53, 54, 55, 56, 57, 58}) want.image[i] = 0;
    want.image[46] = 0;
    EXPECT_EQ(back.image, want.image) << sw;
    EXPECT_EQ(back.phoneTable, c.phoneTable) << sw;
    auto r = c.dslUnits[0];
    r[21] = 0;       // travels only inside the DSL section
    r[9] &= 0x07;    // flags of a stream neither line carries are lost
    r[7] &= 0x07;
    r[8] &= 0x77;
    r[18] &= 0x07;
    r[12 + 1] = 0;   // line B's counts only for its stream 3
    r[11] = 0;
    EXPECT_EQ(back.dslUnits[0], r) << sw;
  }
}

TEST(YwTaggedImage, DamagedImagesAreRefusedAndChangeNothing) {
  YwConfigSet c = sample();
  auto t = codec(0x0207);
  const auto good = t.serialize(c);
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> damage;
  } cases[] = {
      {"empty", [](auto& b) { b.clear(); }},
      {"33 entries", [](auto& b) { b[0] = 33; }},
      {"directory cut", [](auto& b) { b.resize(20); }},
      {"beyond the end", [](auto& b) { common::storeU32Be(&b[1 + 2], std::uint32_t(b.size() - 10)); }},
      {"offset overflow", [](auto& b) { common::storeU32Be(&b[1 + 2], 0xFFFFFFF0u); }},
      {"over capacity", [](auto& b) { common::storeU32Be(&b[1 + 6], 79); }},
  };
  for (const auto& k : cases) {
    auto bad = good;
    k.damage(bad);
    YwConfigSet into = sample();
    into.image[5] = 0x77;
    const YwConfigSet before = into;
    std::string why;
    EXPECT_FALSE(t.unpack(bad, into, &why)) << k.what;
    EXPECT_FALSE(why.empty()) << k.what;
    EXPECT_TRUE(into == before) << k.what;
  }
  // A phone count of 128 or more stores no entries.
  auto big = good;
  const std::uint32_t at = common::loadU32Be(&big[1 + 14 * 4 + 2]);
  common::storeU16Be(&big[at], 200);
  YwConfigSet into;
  ASSERT_TRUE(t.unpack(big, into));
  EXPECT_EQ(into.phoneTable[0], 0);
}

}  // namespace
