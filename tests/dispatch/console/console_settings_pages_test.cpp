// The rules of the poll parameter page and the journal settings page: the apply with its first refused row, the
// edit checks, the step buttons and their bounds.
#include <gtest/gtest.h>

#include "dispatch/console/console_log_settings.h"
#include "dispatch/console/console_poll_params.h"

namespace {

using namespace dispatch::console;

ConsoleOptions pollOptionsInForce() {
  ConsoleOptions o;
  o.applyShowDefaults();
  return o;
}

// The texts go in page order and the values in slot order; PollParams links them, row 1 reading
// slot 3. Taking the row number as the slot would misplace rows 1 to 3.
std::array<std::string, kPollRows> pollTextsOf(const ConsoleOptions& o) {
  std::array<std::string, kPollRows> t;
  for (int r = 0; r < kPollRows; ++r) t[std::size_t(r)] = std::to_string(o.poll(PollParams()[std::size_t(r)].slot));
  return t;
}

TEST(ConsolePollPage, TheFirstRefusedRowStopsTheApplyAndNothingIsStored) {
  struct Case {
    const char* what;
    int row;
    const char* text;
    PollCheck check;
    const char* shown;  // what the edit shows after the refusal
  };
  // Row 1 edits the hidden-phones interval (1000 in force), row 7 the operator's interval.
  const std::vector<Case> cases = {
      {"a letter", 1, "1x0", PollCheck::Invalid, "1000"},
      {"zero, even where the minimum would allow less", 2, "0", PollCheck::Invalid, "10"},
      {"empty", 3, "", PollCheck::Invalid, "3"},
      {"above the maximum", 0, "10000", PollCheck::TooBig, "9999"},
      {"the operator interval above 1000", 7, "1010", PollCheck::TooBig, "1000"},
      {"below the minimum", 3, "1", PollCheck::TooSmall, "2"},
      {"a pasted negative", 5, "-5", PollCheck::TooSmall, "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ConsoleOptions o = pollOptionsInForce();
    const ConsoleOptions before = o;
    auto texts = pollTextsOf(o);
    texts[0] = "300";  // a valid change before the refused row is not stored either
    if (c.row != 0) texts[std::size_t(c.row)] = c.text;
    else texts[0] = c.text;
    // The cases break rows 0 to 7, so a result of 9 would mean the rows were not taken in order.
    texts[9] = "0";    // a later refusal is not reached
    const auto r = ApplyPollRows(texts, o);
    EXPECT_EQ(r.row, c.row);
    EXPECT_EQ(r.check, c.check);
    EXPECT_EQ(r.text, c.shown);
    EXPECT_EQ(o.bytes, before.bytes);
    EXPECT_NE(std::string(PollCheckMessage(r.check)).find("Введен"), std::string::npos);
  }
  // All valid: each row stores its own slot (row 1 the fourth value, rows 2 and 3 the second and third).
  ConsoleOptions o = pollOptionsInForce();
  // Each row has its own limits: 1010 is accepted here in row 1, though row 7 stops at 1000.
  const std::array<std::string, kPollRows> texts = {"260", "1010", "11", "4", "210", "12", "5", "510", "13", "6"};
  const auto r = ApplyPollRows(texts, o);
  ASSERT_EQ(r.row, -1);
  const std::int32_t want[kPollSlots] = {260, 11, 4, 1010, 210, 12, 5, 510, 13, 6};
  for (int s = 0; s < kPollSlots; ++s) EXPECT_EQ(o.poll(s), want[s]) << s;
}

TEST(ConsolePollPage, StepsChangesAndExitsHoldTheBounds) {
  struct Step {
    int row;
    const char* text;
    bool plus;
    const char* after;
  };
  // A step that would pass a bound stops on it: 9995 up gives 9999 in row 0, and 2 down stays 2 in
  // row 3.
  const std::vector<Step> steps = {
      {0, "9995", true, "9999"}, {0, "12", false, "10"},  {0, "abc", true, "260"},  // the default when unreadable
      {7, "995", true, "1000"},  {3, "2", false, "2"},    {2, "599", true, "600"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(std::string(s.text) + (s.plus ? " +" : " -"));
    EXPECT_EQ(PollStep(s.row, s.text, s.plus), s.after);
  }
  const ConsoleOptions o = pollOptionsInForce();
  // A returned text replaces what was typed, and nullopt leaves the edit alone. The range has to
  // wait for the exit because a number still being typed can be too small until its last digit is
  // in.
  EXPECT_EQ(PollEditChanged(1, "1q", o), std::optional<std::string>("1000"));
  EXPECT_EQ(PollEditChanged(1, "0", o), std::optional<std::string>("1000"));
  EXPECT_EQ(PollEditChanged(1, "20000", o), std::nullopt);  // out of range is left to the exit
  auto texts = pollTextsOf(o);
  texts[4] = "5";
  texts[6] = "1000";
  // The first row out of range is reported with the text to put in its place: the 5 of row 4
  // becomes its minimum, 10.
  const auto r = PollEditsExit(texts);
  EXPECT_EQ(r.row, 4);
  EXPECT_EQ(r.text, "10");
  EXPECT_EQ(PollEditsExit(pollTextsOf(o)).row, -1);
}

TEST(ConsoleJournalSettings, ApplyRefusesZeroNonNumbersAndNegativesAndStepsStopAtTheirBounds) {
  struct Case {
    const char* what;
    std::array<std::string, kLogLimits> texts;  // rows, file count, file size
    int refused;
  };
  const std::vector<Case> cases = {
      {"rows 0", {"0", "5", "50"}, kLogLimitRows},
      {"letters in the file count", {"500", "x", "50"}, kLogLimitFileCount},
      {"a pasted negative size", {"500", "5", "-1"}, kLogLimitFileSize},
      {"an empty rows edit", {"", "5", "50"}, kLogLimitRows},
      {"20000 rows, the typed value is not bounded", {"20000", "5", "50"}, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ConsoleOptions o;
    o.applyShowDefaults();
    const ConsoleOptions before = o;
    // The result is the index of the refused edit, or -1 once all three are stored. When the size
    // is refused, the valid 500 and 5 before it are not stored either, so the edits can be filled
    // again from the options.
    EXPECT_EQ(ApplyLogLimits(c.texts, o), c.refused);
    if (c.refused >= 0) {
      EXPECT_EQ(o.bytes, before.bytes);
      EXPECT_EQ(LogLimitTexts(o), LogLimitTexts(before));
    } else {
      EXPECT_EQ(o.u32(ConsoleOptions::kLogRows), 20000u);
      EXPECT_EQ(o.u32(ConsoleOptions::kLogFileCount), 5u);
      EXPECT_EQ(o.u32(ConsoleOptions::kLogFileSizeMb), 50u);
    }
  }
  EXPECT_EQ(LogLimitDefaults(), (std::array<std::string, kLogLimits>{"300", "3", "100"}));

  struct Step {
    const char* text;
    std::int32_t lo, hi;
    bool plus;
    std::optional<std::int32_t> after;
  };
  // Here nullopt means no step is made, because the text is unreadable or already at the bound.
  // With a lower bound of 5, 6 goes down to 5 and 5 goes no further. PollStep differs: at a bound
  // it returns the bound's text.
  const std::vector<Step> steps = {
      {"9999", 1, 9999, true, std::nullopt}, {"9998", 1, 9999, true, 9999}, {"1", 1, 999, false, std::nullopt},
      {"2", 1, 999, false, 1},               {"64", kNameCharsMin, kNameCharsMax, true, std::nullopt},
      {"8", kNameCharsMin, kNameCharsMax, false, std::nullopt},             {"", 1, 999, true, std::nullopt},
      {"abc", 1, 999, false, std::nullopt},  {"0", 0, 255, false, std::nullopt}, {"6", 5, 255, false, 5},
      {"5", 5, 255, false, std::nullopt},    {"254", 0, 255, true, 255},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(std::string(s.text) + (s.plus ? " +" : " -"));
    EXPECT_EQ(ConsoleCountStep(s.text, s.lo, s.hi, s.plus), s.after);
  }
  EXPECT_TRUE(LogLimitKeyAccepted(U'7'));
  EXPECT_TRUE(LogLimitKeyAccepted(U'\b'));
  // This stops a minus at the keyboard, but pasted text brings no such key, so ApplyLogLimits has
  // to refuse negatives by itself.
  EXPECT_FALSE(LogLimitKeyAccepted(U'-'));
  EXPECT_FALSE(LogLimitKeyAccepted(U'a'));
}

}  // namespace
