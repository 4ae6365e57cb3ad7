/*
 * Handles the three journal limits through one table that ties the names of an edit and its step
 * buttons to an options offset, a default and bounds. Showing, defaulting and applying walk the
 * table by the same index, so text i always belongs to row i.
 */
#include "dispatch/console/console_log_settings.h"

#include "dispatch/console/console_poll_params.h"

namespace dispatch::console {

const std::array<LogLimitField, kLogLimits>& LogLimitFields() {
  static const std::array<LogLimitField, kLogLimits> k{{
      {"edtLogRowCnt", "btnLogRCp", "btnLogRCm", ConsoleOptions::kLogRows, 300, 1, 9999},
      {"edtLogFileCnt", "btnLogFCp", "btnLogFCm", ConsoleOptions::kLogFileCount, 3, 1, 999},
      {"edtLogFileSize", "btnLogFSp", "btnLogFSm", ConsoleOptions::kLogFileSizeMb, 100, 1, 999},
  }};
  return k;
}

std::array<std::string, kLogLimits> LogLimitTexts(const ConsoleOptions& o) {
  std::array<std::string, kLogLimits> out;
  for (int i = 0; i < kLogLimits; ++i) out[std::size_t(i)] = std::to_string(o.u32(LogLimitFields()[std::size_t(i)].offset));
  return out;
}

std::array<std::string, kLogLimits> LogLimitDefaults() {
  std::array<std::string, kLogLimits> out;
  for (int i = 0; i < kLogLimits; ++i) out[std::size_t(i)] = std::to_string(LogLimitFields()[std::size_t(i)].def);
  return out;
}

// Parsing and storing are separate passes, so a bad later text cannot leave earlier limits
// changed: "500", "0", "100" returns 1 and the options keep all their old values.
int ApplyLogLimits(const std::array<std::string, kLogLimits>& texts, ConsoleOptions& o) {
  std::array<std::int32_t, kLogLimits> v{};
  for (int i = 0; i < kLogLimits; ++i) {
    const auto n = ConsoleReadInt(texts[std::size_t(i)]);
    // A pasted negative value is refused as 0 is: the limits are counts and sizes of at least 1.
    if (!n || *n <= 0) return i;
    v[std::size_t(i)] = *n;
  }
  for (int i = 0; i < kLogLimits; ++i) o.setU32(LogLimitFields()[std::size_t(i)].offset, std::uint32_t(v[std::size_t(i)]));
  return -1;
}

const char* LogLimitRefusedText() { return " Введен недопустимый символ! \n Установлено текущее значение. "; }

// Backspace arrives as a character too and must pass, or typed digits could not be deleted.
bool LogLimitKeyAccepted(char32_t c) { return (c >= U'0' && c <= U'9') || c == U'\b'; }

}  // namespace dispatch::console
