// The option pages' conversions and step buttons.
#include "netui/settings_apply.h"

#include <algorithm>

#include "app/main/Settings.h"
#include "common/IniFile.h"

namespace netui {

// Option values pass through here as text in both directions: settings become field texts, step
// buttons turn one text into the next, and the texts become typed values or a message naming the
// faulty field. Nothing is stored in the settings here. All the parsing goes through this
// function, so text that gives no number takes the caller's fallback.
std::int64_t fieldNumber(const std::string& text, std::int64_t fallback) {
  const auto v = common::parseIniInteger(text);
  return v ? *v : fallback;
}

OptionApply convertOptionTexts(const OptionTexts& t, int eventsTimerMs) {
  OptionApply r;
  OptionValues& v = r.values;
  // The interval is unsigned: a negative entry counts as above 5000.
  std::uint32_t interval = static_cast<std::uint32_t>(fieldNumber(t.timerState, 0));
  if (interval < 1) interval = 1;
  if (interval > 5000) interval = 10000;
  v.timerState = interval;
  auto ticks = [interval](const std::string& text) {
    const std::int64_t s = std::clamp<std::int64_t>(fieldNumber(text, 0), 1, 600);
    // Seconds become timer ticks: 30 s at an interval of 250 ms gives 30 * 1000 / 250 = 120. The
    // interval is at least 1 by now, so the division is defined.
    return static_cast<std::uint32_t>(std::uint32_t(s) * 1000u / interval);
  };
  v.time1 = ticks(t.time1);
  v.time2 = ticks(t.time2);

  v.keepAlive = static_cast<std::uint16_t>(fieldNumber(t.keepAlive, 40));
  v.replyNum = static_cast<std::uint8_t>(fieldNumber(t.replyNum, 3));
  // Must stay ahead of the division below, which a zero count would break. This return, like the
  // next one, leaves r.ok unset.
  if (v.replyNum < 1 || v.replyNum > 20) {
    r.field = "Количество повторов";
    r.message = "Поле \"Количество повторов\": допустимы значения от 1 до 20.\nИзменения не применены.";
    return r;
  }
  // Whole seconds per repeat: 40 / 3 gives 13 and passes, 10 / 20 gives 0 and is refused.
  const int unit = int(v.keepAlive) / int(v.replyNum);
  if (unit < 1 || unit > 255) {
    r.field = "Время удержания сеанса (с)";
    r.message =
        "Поле \"Время удержания сеанса (с)\": время удержания, делённое на количество повторов, должно быть "
        "от 1 до 255 с.\nИзменения не применены.";
    return r;
  }

  v.soundRetry = static_cast<std::uint8_t>(fieldNumber(t.soundRetry, 10));
  v.tipTimeout = static_cast<std::uint32_t>(fieldNumber(t.tipTime, 10));
  const std::int64_t blink = std::max<std::int64_t>(fieldNumber(t.blinkMs, 10), 10);
  // The blink time is kept in events-timer periods: 500 ms with a 100 ms timer is 5. The floor of
  // 1 guards against a zero timer.
  v.blinkRetry = static_cast<std::uint16_t>(blink / std::max(1, eventsTimerMs));
  r.ok = true;
  return r;
}

OptionTexts optionTextsFrom(const app::Settings& s, int eventsTimerMs) {
  OptionTexts t;
  const std::uint32_t interval = static_cast<std::uint32_t>(s.timerState);
  t.timerState = std::to_string(interval);
  // Ticks back to seconds, the reverse of convertOptionTexts: 250 * 120 / 1000 = 30.
  t.time1 = std::to_string(std::uint32_t(interval * s.time1 / 1000u));
  t.time2 = std::to_string(std::uint32_t(interval * s.time2 / 1000u));
  t.keepAlive = std::to_string(std::int16_t(s.knetKeepAliveTime));
  t.replyNum = std::to_string(s.knetReplyNum);
  t.soundRetry = std::to_string(s.soundRetry);
  t.tipTime = std::to_string(s.toolTipTimeout);
  t.blinkMs = std::to_string(std::uint32_t(s.blinkRetry) * std::uint32_t(eventsTimerMs));
  return t;
}

std::string stepField(StepField field, const std::string& text, bool up) {
  std::int64_t v = 0;
  switch (field) {
    case StepField::TimerState:
      v = fieldNumber(text, 1);
      if (up) {
        v = std::min<std::int64_t>(v + 1, 1000);
      } else {
        v -= 1;
        // Stepping down from 11 gives 10, and from 10 goes straight to 1.
        if (v < 10) v = 1;
      }
      break;
    case StepField::Time:
      v = fieldNumber(text, 1);
      v = up ? std::min<std::int64_t>(v + 1, 600) : std::max<std::int64_t>(v - 1, 1);
      break;
    case StepField::KeepAlive:
      v = fieldNumber(text, 40);
      // The limits only stop the step and don't pull a typed value into range: 1500 stays 1500 on
      // up and becomes 1499 on down.
      if (up && v < 1200) ++v;
      if (!up && v > 20) --v;
      break;
    case StepField::ReplyNum:
      v = fieldNumber(text, 3);
      if (up && v < 20) ++v;
      if (!up && v > 3) --v;
      break;
    case StepField::SoundRetry:
      v = fieldNumber(text, up ? 10 : 1);
      v = up ? std::min<std::int64_t>(v + 1, 999) : std::max<std::int64_t>(v - 1, 5);
      break;
    case StepField::TipTime:
      v = fieldNumber(text, 10);
      v = up ? std::min<std::int64_t>(v + 1, 30) : std::max<std::int64_t>(v - 1, 10);
      break;
    case StepField::BlinkMs:
      // The fallback depends on direction: unreadable text gives 20 on up, while down computes 11
      // - 10 = 1 and is raised to 10.
      v = fieldNumber(text, up ? 10 : 11);
      v = up ? v + 10 : std::max<std::int64_t>(v - 10, 10);
      break;
  }
  return std::to_string(v);
}

}  // namespace netui
