// The alarm mask of line path kit blocks (type code 7): the file alarm_mask.cfg (66 bytes per device: u16
// type code LE, 64 mask bytes; a set bit means "not blocked"), the eleven boxes of TwndAlarmMask and the
// state that "Ок" gives the device. Plain code over the device tables; no widget here.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/profile/device_table.h"

namespace app {

static_assert(kAlarmMaskEntrySize == 2 + kAlarmMaskBytes, "alarm_mask.cfg entry: u16 type code + 64 mask bytes");

// One check box of the window: caption (UTF-8), mask byte (covers alarm byte maskByte + 3) and bit.
struct AlarmMaskBox {
  const char* caption;
  std::uint8_t maskByte;
  std::uint8_t bit;
};
inline constexpr std::size_t kAlarmMaskBoxCount = 11;
std::span<const AlarmMaskBox, kAlarmMaskBoxCount> alarmMaskBoxes();

using AlarmMaskChecks = std::array<bool, kAlarmMaskBoxCount>;  // checked = blocked = bit clear

// The boxes as the window shows them for an entry.
AlarmMaskChecks alarmMaskChecksOf(const AlarmMaskEntry& entry);
// "Ок" on an entry: mask bytes 0..2 cleared, then the bit of every unchecked box set; the type field
// becomes the device's type code. Mask bytes 3..63 are left as they are.
void applyAlarmMaskChecks(AlarmMaskEntry& entry, std::uint16_t typeCode, const AlarmMaskChecks& checks);

// The device's state after "Ок": 3 when a mask bit that is set meets a set bit of the kept alarm bytes
// 3..5, else 1; nothing while the decoder has not run since the profile load (no kept bytes).
std::optional<std::uint8_t> maskedDeviceState(const AlarmMaskEntry& entry, const std::vector<std::uint8_t>& keptAlarmBytes);

// The file image of entries 1..N, field by field.
std::vector<std::uint8_t> encodeAlarmMaskFile(std::span<const AlarmMaskEntry> entries1Based);
// One entry from 66 bytes.
AlarmMaskEntry decodeAlarmMaskEntry(std::span<const std::uint8_t, kAlarmMaskEntrySize> bytes);

// Writes the whole table through a temporary file and a rename: a failed write keeps the old file and
// returns false with `error` (UTF-8).
bool SaveAlarmMaskFile(const std::string& path, const DeviceTables& tables, std::string* error);

struct AlarmMaskOkResult {
  bool found = false;                    // the index names a device of the table
  bool saved = false;                    // alarm_mask.cfg written
  std::string error;                     // UTF-8, when !saved
  std::optional<std::uint8_t> newState;  // the state set, or nothing (left alone)
};
// The whole of "Ок" for device `index`: under the poll-table lock the entry is updated and the state
// recomputed; the file is then written outside the lock.
AlarmMaskOkResult AlarmMaskOk(DeviceTables& tables, std::uint16_t index, const AlarmMaskChecks& checks,
                              const std::string& path);

}  // namespace app
