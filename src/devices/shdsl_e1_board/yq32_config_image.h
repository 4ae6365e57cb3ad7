// What the ЯЧ-32 configuration window does with the board's configuration image, without the window: the pair
// summary texts, the channel recalculation that makes every LT line's split agree with the E1 sections, the
// timeslot mask copy, the ".yq2" file (magic 0x12735FAC, version 1, the 26598-byte image: 26606 bytes) and the
// board clock request (0x60 0x01, year, month, weekday with 1 = Sunday, day, hours, minutes, seconds).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "devices/shdsl_e1_board/yq32_container.h"
#include "devices/shdsl_e1_board/yq32_pair_rules.h"

namespace devices::yq32 {

inline constexpr std::uint32_t kYq2Magic = 0x12735FAC;
inline constexpr std::size_t kYq2Size = 8 + kImageSize;  // 26606
inline constexpr std::uint8_t kEthLockBit = 0x02;        // record 0, byte 26

PairRecord pairRecord(const ConfigImage& img, int r);
void setPairRecord(ConfigImage& img, int r, const PairRecord& rec);
// Channel count (byte 20) and timeslot mask (byte 22) of E1 section s (0..19).
int sectionChannels(const ConfigImage& img, int s);
std::uint32_t sectionMask(const ConfigImage& img, int s);

// The summary of one record (UTF-8 texts of the configuration window's labels).
struct PairSummary {
  std::string mode, channels, lineCode, compatibility;
  bool blocked = false;
  bool linked = false;  // the link check box between the group's two pairs
};
PairSummary pairSummary(const PairRecord& r);
bool ethernetLocked(const ConfigImage& img);
void setEthernetLocked(ConfigImage& img, bool locked);

// Makes every LT line's channel split agree with the channel counts of its group's E1 sections.
void recalculatePairChannels(ConfigImage& img);
// Every LT line's timeslot masks from its group's sections (0 for a stream it does not carry).
void copyTimeslotMasks(ConfigImage& img);

// The ".yq2" file of an image.
std::array<std::uint8_t, kYq2Size> encodeYq2(const ConfigImage& img);
// Reads a ".yq2" file into `img` only when it is exactly 26606 bytes with the magic (any version); otherwise
// `img` stays as it was and `error` gets the failure's caption (" Ошибка чтения файла " for a short file,
// " Неверный размер файла: N байт вместо 26606 " for a longer one, " Неверный формат файла " for another magic).
bool decodeYq2(std::span<const std::uint8_t> file, ConfigImage& img, std::string* error = nullptr);

// The clock request for a civil date and time (day of the week computed from the date).
std::array<std::uint8_t, 10> clockRequest(int year, int month, int day, int hours, int minutes, int seconds);

}  // namespace devices::yq32
