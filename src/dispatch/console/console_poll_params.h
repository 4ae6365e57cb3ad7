// The poll parameter page's rows (edit, value slot, bounds, default, step), the checks of its edits and of its
// apply with their messages, the plus/minus and reset rules, the four option bytes of the options page, and the
// close-timer step rules of the interface page.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dispatch/console/console_files.h"

namespace dispatch::console {

struct PollParam {
  const char* edit;  // objectName of the row's edit box
  int slot;          // the poll value it edits
  std::int32_t min, def, max, step;
};
inline constexpr int kPollRows = 10;
// The rows in their fixed order (which is not the order on the page).
const std::array<PollParam, kPollRows>& PollParams();

// A decimal integer (an optional sign, digits, nothing else, within i32); nullopt for anything else.
std::optional<std::int32_t> ConsoleReadInt(std::string_view text);

enum class PollCheck : std::uint8_t { Ok, Invalid, TooBig, TooSmall };
// The warning of a refused row (UTF-8), caption "Предупреждение".
const char* PollCheckMessage(PollCheck c);

struct PollApplyResult {
  PollCheck check = PollCheck::Ok;
  int row = -1;       // the first refused row
  std::string text;   // what that row's edit shows afterwards
};
// The apply: rows 0..9 in order; the first refused row stops it and nothing is stored. All valid: every row's
// value is stored in the options block.
PollApplyResult ApplyPollRows(const std::array<std::string, kPollRows>& texts, ConsoleOptions& o);

// edtChange: text that is not a non-zero integer is replaced by the row's value in force (nullopt: keep it).
std::optional<std::string> PollEditChanged(int row, std::string_view text, const ConsoleOptions& o);
// edtExit: the first row (in order) whose value lies outside its bounds, with the bound it gets; row -1 when none.
PollApplyResult PollEditsExit(const std::array<std::string, kPollRows>& texts);
// Plus or minus on a row: its value (its default when unreadable) by one step, held to the bounds.
std::string PollStep(int row, std::string_view text, bool plus);

// The options page's check boxes and their option bytes.
struct ConsoleOptionBox {
  const char* name;
  const char* caption;
  std::size_t offset;
};
const std::array<ConsoleOptionBox, 4>& ConsoleOptionBoxes();

// The step buttons of the counted edits: one more below `hi` (plus), one less above `lo` (minus); nullopt when
// the edit holds no number or the bound is reached (the edit stays as it is).
std::optional<std::int32_t> ConsoleCountStep(std::string_view text, std::int32_t lo, std::int32_t hi, bool plus);

}  // namespace dispatch::console
