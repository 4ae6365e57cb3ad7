// CRC-16 check values and Adler-32.
#include "common/crc16.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

std::uint16_t crcOf(std::string_view s, std::uint16_t init) {
  // The start value is passed in and the result comes back as the bare register, so one call's
  // result can start the next.
  return Crc16Update(init, reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

TEST(Crc16, CheckValues) {
  EXPECT_EQ(crcOf("123456789", 0xFFFF), 0x6F91);  // CRC-16/MCRF4XX
  EXPECT_EQ(crcOf("123456789", 0), 0x2189);       // CRC-16/KERMIT
  EXPECT_EQ(crcOf("abc", 0xFFFF), 0x61DA);
  // With no bytes the start value comes back unchanged.
  EXPECT_EQ(crcOf("", 0x1234), 0x1234);
}

TEST(Crc16, ByteStepAndChunksAgree) {
  std::string_view s = "123456789";
  std::uint16_t c = 0xFFFF;
  for (char ch : s) c = Crc16UpdateByte(c, static_cast<std::uint8_t>(ch));
  EXPECT_EQ(c, 0x6F91);
  // The inner call covers "1234" and its result starts the outer one over "56789".
  EXPECT_EQ(crcOf(s.substr(4), crcOf(s.substr(0, 4), 0xFFFF)), 0x6F91);
}

TEST(Adler32, KnownValue) {
  std::string_view s = "Wikipedia";
  EXPECT_EQ(common::Adler32({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}), 0x11E60398u);
  // Adler-32 starts its low sum at 1 and its high sum at 0, hence 1 for no data.
  EXPECT_EQ(common::Adler32({}), 1u);
}

}  // namespace

namespace {

TEST(Crc32Ieee, CheckValueAndChaining) {
  std::string_view s = "123456789";
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  EXPECT_EQ(common::Crc32({p, s.size()}), 0xCBF43926u);
  // Chaining takes the finished CRC of the first 4 bytes, so the update itself must undo the final
  // inversion.
  EXPECT_EQ(common::Crc32Update(common::Crc32({p, 4}), {p + 4, s.size() - 4}), 0xCBF43926u);
  EXPECT_EQ(common::Crc32({}), 0u);
}

}  // namespace
