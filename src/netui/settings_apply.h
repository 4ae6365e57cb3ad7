// The option pages' apply as plain arithmetic: the typed texts of the timer, node-protocol and notification
// fields become the running values (limits, unit conversions, cuts to their widths), or a refusal naming the
// field. Also the step buttons of those fields and what the fields show when the window is shown.
#pragma once

#include <cstdint>
#include <string>

namespace app {
struct Settings;
}

namespace netui {

// The interval of the main window's tEvents timer (the blink period's unit).
inline constexpr int kEventsTimerMs = 10;

struct OptionTexts {
  std::string timerState;  // eTimerState, ms
  std::string time1;       // eTime1, s
  std::string time2;       // eTime2, s
  std::string keepAlive;   // Edit3, s
  std::string replyNum;    // Edit4
  std::string soundRetry;  // edtSoundRetry, s
  std::string tipTime;     // edtTipTime, s
  std::string blinkMs;     // edtBlinkRetry, ms
};

struct OptionValues {
  std::uint32_t timerState = 0;  // the poll interval after its limits
  std::uint32_t time1 = 0;       // ticks
  std::uint32_t time2 = 0;       // ticks
  std::uint16_t keepAlive = 0;
  std::uint8_t replyNum = 0;
  std::uint8_t soundRetry = 0;
  std::uint32_t tipTimeout = 0;
  std::uint16_t blinkRetry = 0;  // tEvents ticks
};

struct OptionApply {
  bool ok = false;
  OptionValues values;
  std::string field;    // UTF-8 label of the refused field
  std::string message;  // UTF-8 text for the operator
};

// The conversions of the apply. Refused: a repeat count outside 1..20 after its 8-bit cut, and a session hold
// time whose time unit (hold time / repeat count) lies outside 1..255; nothing is taken then.
OptionApply convertOptionTexts(const OptionTexts& texts, int eventsTimerMs = kEventsTimerMs);

// A field read as a decimal number, or `fallback` when it is not one.
std::int64_t fieldNumber(const std::string& text, std::int64_t fallback);

// What the fields show when the window is shown.
OptionTexts optionTextsFrom(const app::Settings& s, int eventsTimerMs = kEventsTimerMs);

// The step buttons: the field's new text.
enum class StepField { TimerState, Time, KeepAlive, ReplyNum, SoundRetry, TipTime, BlinkMs };
std::string stepField(StepField field, const std::string& text, bool up);

}  // namespace netui
