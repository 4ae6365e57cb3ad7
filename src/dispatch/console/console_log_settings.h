// The journal settings page: its three limits (rows shown, file size, file count) with their defaults and step
// bounds, the apply that refuses non-numbers, 0 and negative values, and the key filter of its edits.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "dispatch/console/console_files.h"

namespace dispatch::console {

// The edits in the order the apply checks them: rows, file count, file size.
enum LogLimit : int { kLogLimitRows = 0, kLogLimitFileCount, kLogLimitFileSize, kLogLimits };

struct LogLimitField {
  const char* edit;        // objectName of the edit
  const char* plus;        // step buttons
  const char* minus;
  std::size_t offset;      // u32 of the options block
  std::int32_t def, lo, hi;
};
const std::array<LogLimitField, kLogLimits>& LogLimitFields();
// The name-character pair of the interface page.
inline constexpr std::int32_t kNameCharsMin = 8, kNameCharsMax = 64;

// The values in force as the edits show them.
std::array<std::string, kLogLimits> LogLimitTexts(const ConsoleOptions& o);
std::array<std::string, kLogLimits> LogLimitDefaults();

// The apply: the first edit (in check order) holding no decimal number, 0 or a negative number is refused (its
// index, and nothing is stored); -1 when all three were stored.
int ApplyLogLimits(const std::array<std::string, kLogLimits>& texts, ConsoleOptions& o);
// The warning of a refused edit (UTF-8), caption "Предупреждение".
const char* LogLimitRefusedText();

// The edits take decimal digits and backspace only.
bool LogLimitKeyAccepted(char32_t c);

}  // namespace dispatch::console
