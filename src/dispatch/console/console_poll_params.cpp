/*
 * Holds the table of poll settings and checks the texts typed for them. A row number ties
 * everything together: it indexes both the array of edit texts and PollParams, whose slot leads to
 * the value in ConsoleOptions. Texts are read through ConsoleReadInt, and the functions differ
 * mainly in what they do with an unreadable one. ApplyPollRows is the only one that writes to the
 * options; the others just return the text or number to show.
 */
#include "dispatch/console/console_poll_params.h"

#include <algorithm>
#include <charconv>

namespace dispatch::console {

const std::array<PollParam, kPollRows>& PollParams() {
  static const std::array<PollParam, kPollRows> k{{
      {"edt2", kPollVisibleMs, 10, 250, 9999, 10},
      {"edt5", kPollHiddenMs, 10, 1000, 9999, 10},
      {"edt3", kPollTimeoutSec, 1, 10, 600, 1},
      {"edt4", kPollRetries, 2, 3, 100, 1},
      {"edt6", kPollConfMs, 10, 200, 9999, 10},
      {"edt7", kPollConfTimeoutSec, 1, 10, 600, 1},
      {"edt8", kPollConfRetries, 2, 4, 100, 1},
      {"edt9", kPollOperatorMs, 10, 500, 1000, 10},
      {"edt10", kPollOperatorTimeoutSec, 1, 10, 600, 1},
      {"edt11", kPollOperatorRetries, 2, 5, 100, 1},
  }};
  return k;
}

// The plus sign is skipped by hand because std::from_chars does not accept one, while it does take
// a minus. Text left over ("12a"), a leading space or a value beyond 32 bits gives nullopt.
std::optional<std::int32_t> ConsoleReadInt(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::size_t skip = text[0] == '+' ? 1 : 0;
  std::int32_t v = 0;
  const char* first = text.data() + skip;
  const char* last = text.data() + text.size();
  if (first == last) return std::nullopt;
  const auto r = std::from_chars(first, last, v);
  if (r.ec != std::errc() || r.ptr != last) return std::nullopt;
  return v;
}

const char* PollCheckMessage(PollCheck c) {
  switch (c) {
    case PollCheck::Invalid: return " Введен недопустимый символ! \n Установлено текущее значение. ";
    case PollCheck::TooBig: return " Введено слишком большое число. \n Установлено максимально возможное значение. ";
    case PollCheck::TooSmall:
      return " Введено слишком маленькое число. \n Установлено минимально возможное значение. ";
    case PollCheck::Ok: break;
  }
  return "";
}

PollApplyResult ApplyPollRows(const std::array<std::string, kPollRows>& texts, ConsoleOptions& o) {
  const auto& rows = PollParams();
  for (int r = 0; r < kPollRows; ++r) {
    const auto& p = rows[std::size_t(r)];
    // Unreadable text becomes 0, which can stand for "invalid" because every row's minimum is at
    // least 1. A number too long for 32 bits is therefore reported as Invalid, not TooBig. For
    // edt2, "5" is TooSmall and yields "10".
    const std::int32_t v = ConsoleReadInt(texts[std::size_t(r)]).value_or(0);
    PollApplyResult res;
    res.row = r;
    if (v == 0) {
      res.check = PollCheck::Invalid;
      res.text = std::to_string(o.poll(p.slot));
    } else if (v > p.max) {
      res.check = PollCheck::TooBig;
      res.text = std::to_string(p.max);
    } else if (v < p.min) {
      res.check = PollCheck::TooSmall;
      res.text = std::to_string(p.min);
    } else {
      continue;
    }
    return res;
  }
  // Storing waits for a second loop so that a bad later row cannot leave earlier ones already
  // changed.
  for (int r = 0; r < kPollRows; ++r) {
    const auto& p = rows[std::size_t(r)];
    o.setPoll(p.slot, ConsoleReadInt(texts[std::size_t(r)]).value_or(p.def));
  }
  return {};
}

std::optional<std::string> PollEditChanged(int row, std::string_view text, const ConsoleOptions& o) {
  if (row < 0 || row >= kPollRows) return std::nullopt;
  const auto v = ConsoleReadInt(text);
  // A non-zero number is kept here even when out of bounds, so a value can be typed digit by
  // digit; the bounds are checked by PollEditsExit.
  if (v && *v != 0) return std::nullopt;
  return std::to_string(o.poll(PollParams()[std::size_t(row)].slot));
}

PollApplyResult PollEditsExit(const std::array<std::string, kPollRows>& texts) {
  const auto& rows = PollParams();
  for (int r = 0; r < kPollRows; ++r) {
    const auto& p = rows[std::size_t(r)];
    // Unreadable text counts as the default, which lies within the bounds, so it is never reported
    // here. A "0" is read as a number and comes back as TooSmall.
    const std::int32_t v = ConsoleReadInt(texts[std::size_t(r)]).value_or(p.def);
    PollApplyResult res;
    res.row = r;
    if (v > p.max) {
      res.check = PollCheck::TooBig;
      res.text = std::to_string(p.max);
      return res;
    }
    if (v < p.min) {
      res.check = PollCheck::TooSmall;
      res.text = std::to_string(p.min);
      return res;
    }
  }
  return {};
}

std::string PollStep(int row, std::string_view text, bool plus) {
  if (row < 0 || row >= kPollRows) return std::string(text);
  const auto& p = PollParams()[std::size_t(row)];
  // The sum is formed in 64 bits because the text may hold a value near the 32-bit limit. For
  // edt2, "9995" plus 10 is 10005 and is held to 9999.
  const std::int64_t v = ConsoleReadInt(text).value_or(p.def);
  const std::int64_t s = plus ? v + p.step : v - p.step;
  return std::to_string(std::clamp<std::int64_t>(s, p.min, p.max));
}

// The offsets are the ones ConsoleOptions::flag takes; PollSubscribers reads the first two on its
// steps.
const std::array<ConsoleOptionBox, 4>& ConsoleOptionBoxes() {
  static const std::array<ConsoleOptionBox, 4> k{{
      {"chkViewStatusPhone", "Отображать иконкой опрашиваемый телефон", ConsoleOptions::kShowPollIcon},
      {"chkViewConfPhone", "Отмечать телефоны участвующие в конференциях", ConsoleOptions::kMarkConfPhones},
      {"chkAdv_Tree", "Показывать расширенное состояние телефонов в главном окне", ConsoleOptions::kExtendedStates},
      {"chkPhoneDownEn", "Разрешить исходящий вызов с опущенной трубкой", ConsoleOptions::kCallOnHook},
  }};
  return k;
}

std::optional<std::int32_t> ConsoleCountStep(std::string_view text, std::int32_t lo, std::int32_t hi, bool plus) {
  const auto v = ConsoleReadInt(text);
  if (!v) return std::nullopt;
  // Only the bound in the direction of the step is tested, so with lo 1 and hi 10 a "15" still
  // steps down to 14. The test also keeps the addition from overflowing.
  if (plus) return *v < hi ? std::optional<std::int32_t>(*v + 1) : std::nullopt;
  return *v > lo ? std::optional<std::int32_t>(*v - 1) : std::nullopt;
}

}  // namespace dispatch::console
