// The option pages' conversions: poll interval limits, seconds to ticks, the node-protocol cuts and refusals,
// the notification values, and the step buttons.
#include <gtest/gtest.h>

#include "app/main/Settings.h"
#include "netui/settings_apply.h"

namespace {

using netui::OptionTexts;
using netui::convertOptionTexts;

// The texts are given by position, so a reordered field in OptionTexts would silently shift them.
// All eight convert without a refusal, which lets each test change only the field it is about.
OptionTexts defaults() { return {"200", "60", "30", "40", "3", "10", "10", "250"}; }

TEST(SettingsApply, PollIntervalLimits) {
  struct Case {
    const char* typed;
    std::uint32_t interval;
    const char* why;
  } cases[] = {
      {"0", 1, "below 1 becomes 1"},       {"5000", 5000, "5000 itself stays"},
      {"5001", 10000, "above 5000 becomes 10000"}, {"-1", 10000, "unsigned: a negative entry is above 5000"},
      {"abc", 1, "not a number counts as 0"},
  };
  for (const auto& c : cases) {
    OptionTexts t = defaults();
    t.timerState = c.typed;
    const auto r = convertOptionTexts(t);
    // Out-of-range or unreadable intervals are corrected, not refused, so every row must still
    // convert.
    ASSERT_TRUE(r.ok) << c.why;
    EXPECT_EQ(r.values.timerState, c.interval) << c.why;
  }
}

// Ticks are seconds * 1000 / interval in ms: with the 200 ms default, 60 s gives 60000 / 200 = 300
// and 30 s gives 150.
TEST(SettingsApply, SecondsBecomeTicksOfTheNewInterval) {
  auto r = convertOptionTexts(defaults());
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.values.time1, 300u);
  EXPECT_EQ(r.values.time2, 150u);

  OptionTexts t = defaults();
  // The divisor is the interval after its own correction: "0" becomes 1, so 60 s is 60000 / 1
  // ticks. Dividing by the typed 0 would fail, and the old 200 would give 300.
  t.timerState = "0";  // interval 1 ms
  r = convertOptionTexts(t);
  EXPECT_EQ(r.values.time1, 60000u);

  t = defaults();
  // The limits apply to the seconds, before the division: 1 s gives 5 ticks and 600 s gives 3000.
  t.time1 = "0";    // held to 1 s
  t.time2 = "700";  // held to 600 s
  r = convertOptionTexts(t);
  EXPECT_EQ(r.values.time1, 1000u / 200u);
  EXPECT_EQ(r.values.time2, 600000u / 200u);
}

TEST(SettingsApply, NodeProtocolCutsAndRefusals) {
  OptionTexts t = defaults();
  t.keepAlive = "70000";  // 16-bit cut: 4464, time unit 4464/20 = 223
  t.replyNum = "20";
  auto r = convertOptionTexts(t);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.values.keepAlive, 4464);

  // The time unit is keepAlive / replyNum in whole numbers: 2 / 3 is 0 and 1200 / 3 is 400, both
  // refused, while 223 above passes.
  struct Case {
    const char* keepAlive;
    const char* reply;
    const char* field;
  } refused[] = {
      {"40", "300", "Количество повторов"},          // 300 cut to 8 bits is 44, outside 1..20
      {"40", "0", "Количество повторов"},
      {"40", "256", "Количество повторов"},          // cut to 0
      {"2", "3", "Время удержания сеанса (с)"},      // time unit 0
      {"1200", "3", "Время удержания сеанса (с)"},   // time unit 400
  };
  for (const auto& c : refused) {
    t = defaults();
    t.keepAlive = c.keepAlive;
    t.replyNum = c.reply;
    r = convertOptionTexts(t);
    EXPECT_FALSE(r.ok) << c.keepAlive << "/" << c.reply;
    EXPECT_EQ(r.field, c.field);
    EXPECT_NE(r.message.find(c.field), std::string::npos);
  }
  t = defaults();
  // Unlike the poll interval, where text counts as 0, these two fields take their defaults, and 40
  // / 3 = 13 is an accepted time unit.
  t.keepAlive = "x";  // falls back to 40
  t.replyNum = "y";   // falls back to 3
  r = convertOptionTexts(t);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.values.keepAlive, 40);
  EXPECT_EQ(r.values.replyNum, 3);
}

TEST(SettingsApply, NotificationValues) {
  OptionTexts t = defaults();
  // The same cut to 44 is accepted here, since this field has no 1..20 check as the repeat count
  // does.
  t.soundRetry = "300";  // 8 bits: 44
  t.blinkMs = "25";      // 2 ticks of 10 ms
  t.tipTime = "z";       // 10
  auto r = convertOptionTexts(t);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.values.soundRetry, 44);
  EXPECT_EQ(r.values.blinkRetry, 2);
  EXPECT_EQ(r.values.tipTimeout, 10u);
  // 3 / 10 would give 0 ticks, so the value is raised to one tick.
  t.blinkMs = "3";  // at least 10 ms
  EXPECT_EQ(convertOptionTexts(t).values.blinkRetry, 1);

  // The way back multiplies ticks by 10 ms, so a typed 25, stored as 2, is shown as 20.
  app::Settings s;
  s.blinkRetry = 2;
  EXPECT_EQ(netui::optionTextsFrom(s).blinkMs, "20");  // shown rounded down to the tEvents interval
  s.knetKeepAliveTime = 0xFFFF;
  EXPECT_EQ(netui::optionTextsFrom(s).keepAlive, "-1");  // shown as a signed 16-bit number
  EXPECT_EQ(netui::optionTextsFrom(s).time1, "60");
}

TEST(SettingsApply, StepButtons) {
  using netui::StepField;
  using netui::stepField;
  // The buttons keep limits of their own: the poll interval stops at 1000 although 5000 can be
  // typed, and the repeat count does not step below 3. The blink time steps past 5000.
  struct Case {
    StepField f;
    const char* text;
    bool up;
    const char* result;
  } cases[] = {
      {StepField::TimerState, "10", false, "1"},  {StepField::TimerState, "1", false, "1"},
      {StepField::TimerState, "1000", true, "1000"}, {StepField::TimerState, "x", true, "2"},
      {StepField::Time, "600", true, "600"},      {StepField::Time, "1", false, "1"},
      {StepField::KeepAlive, "1200", true, "1200"}, {StepField::KeepAlive, "20", false, "20"},
      {StepField::ReplyNum, "20", true, "20"},    {StepField::ReplyNum, "3", false, "3"},
      {StepField::SoundRetry, "x", true, "11"},   {StepField::SoundRetry, "x", false, "5"},
      {StepField::SoundRetry, "999", true, "999"}, {StepField::TipTime, "30", true, "30"},
      {StepField::TipTime, "10", false, "10"},    {StepField::BlinkMs, "x", false, "10"},
      {StepField::BlinkMs, "5000", true, "5010"},
  };
  for (const auto& c : cases) EXPECT_EQ(stepField(c.f, c.text, c.up), c.result) << c.text << " " << c.up;
}

}  // namespace
