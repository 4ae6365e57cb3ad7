// The 24-byte summary record that closes a configuration write: the CRC-16 of each written image, the PC's
// local time, the chained CRC-16 and the mask of files the pre-check found unchanged.
#pragma once

#include <array>
#include <cstdint>

#include "devices/tdm_gateway/gw_model.h"

namespace devices::gw {

inline constexpr std::size_t kSummarySize = 24;
// Bits of the unchanged mask.
inline constexpr std::uint16_t kUnchangedFile1 = 1u << 0, kUnchangedFile5 = 1u << 1, kUnchangedFile4 = 1u << 2,
                               kUnchangedFile2 = 1u << 3, kUnchangedFile3 = 1u << 4;

struct GwLocalTime {
  std::uint16_t year = 0;
  std::uint8_t month = 1;    // 1..12
  std::uint8_t weekday = 0;  // 0 = Sunday
  std::uint8_t day = 1;
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::uint8_t second = 0;
};
GwLocalTime gwNow();

// CRC-16 (from 0xFFFF) of a file's image as the summary counts it; `blockImage` takes file 3's converted
// working form (the block protocol) instead of its wire image.
std::uint16_t gwImageCrc(const GwWire& wire, int file, bool blockImage = false);
std::array<std::uint8_t, kSummarySize> gwBuildSummary(const GwWire& wire, const GwLocalTime& t,
                                                      std::uint16_t unchangedMask, bool blockImage = false);

}  // namespace devices::gw
