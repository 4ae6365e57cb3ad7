// The summary record of a gateway configuration write.
#include "devices/tdm_gateway/gw_summary.h"

#include <ctime>

#include "common/ByteReader.h"
#include "common/crc16.h"

namespace devices::gw {

// Stamps a configuration write with the local time and packs the six images' CRCs, that time and
// the caller's mask into one fixed record, 16-bit values high byte first. gwImageCrc and
// gwBuildSummary start from the same seed and pick the image the same way, so their CRCs agree
// when blockImage is equal.
GwLocalTime gwNow() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  GwLocalTime t;
  t.year = std::uint16_t(tm.tm_year + 1900);
  t.month = std::uint8_t(tm.tm_mon + 1);
  t.weekday = std::uint8_t(tm.tm_wday);
  t.day = std::uint8_t(tm.tm_mday);
  t.hour = std::uint8_t(tm.tm_hour);
  t.minute = std::uint8_t(tm.tm_min);
  t.second = std::uint8_t(tm.tm_sec);
  return t;
}

std::uint16_t gwImageCrc(const GwWire& wire, int file, bool blockImage) {
  return Crc16Update(0xFFFF, blockImage ? wire.blockFile(file) : wire.file(file));
}

std::array<std::uint8_t, kSummarySize> gwBuildSummary(const GwWire& wire, const GwLocalTime& t,
                                                      std::uint16_t unchangedMask, bool blockImage) {
  std::array<std::uint8_t, kSummarySize> s{};
  // Slot order of the CRCs, not the bit order of the mask: file 4 has i = 1 and lands in bytes 2
  // and 3.
  static constexpr int kOrder[6] = {1, 4, 2, 3, 5, 6};
  std::uint16_t chained = 0xFFFF;
  for (int i = 0; i < 6; ++i) {
    const auto img = blockImage ? wire.blockFile(kOrder[i]) : wire.file(kOrder[i]);
    common::storeU16Be(&s[2 * i], Crc16Update(0xFFFF, img));
    // Carries on from the previous image, so the result depends on kOrder.
    chained = Crc16Update(chained, img);
  }
  common::storeU16Be(&s[12], t.year);
  s[14] = t.month;
  s[15] = t.weekday;
  s[16] = t.day;
  s[17] = t.hour;
  s[18] = t.minute;
  s[19] = t.second;
  common::storeU16Be(&s[20], chained);
  common::storeU16Be(&s[22], unchangedMask);
  return s;
}

}  // namespace devices::gw
