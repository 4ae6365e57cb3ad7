// Value texts, bands, colours, layout and captions of the site controller's main window.
#include "devices/site_controller/zt_value_format.h"

#include <cstdarg>
#include <cstdio>

#include "common/c_numbers.h"
#include "common/cp1251.h"
#include "common/device_names.h"

namespace devices::zt {

namespace {

std::string fmt(const char* f, ...) {
  va_list ap;
  va_start(ap, f);
  std::string out = common::vformatC(f, ap);
  va_end(ap);
  return out;
}

// Ranged texts: above `hi` the high text, below `lo` the low one, else the value in `format`.
std::string ranged(float v, float hi, const char* above, float lo, const char* below, const char* format) {
  // Both tests are strict, so a value equal to a limit is still printed: with hi 1000, 1000 gives
  // the number and 1000.5 the high text.
  if (v > hi) return above;
  if (v < lo) return below;
  return fmt(format, double(v));
}

// The model name is compared in CP1251, so the UTF-8 literal is converted first; the result picks
// between block and board wording in the captions.
bool isBlock(std::uint16_t firmware, std::uint16_t model) {
  return common::ZtModelName(firmware, model, 2) == common::utf8ToCp1251("Блок");
}
std::string modelOnly(std::uint16_t firmware, std::uint16_t model) {
  return common::cp1251ToUtf8(common::ZtModelName(firmware, model, 3));
}

const char* const kBroken = "Обрыв";

}  // namespace

std::uint32_t shadeRgb(ZtShade s) {
  // The palette values are 0x00BBGGRR; widgets take 0xRRGGBB.
  switch (s) {
    case ZtShade::Normal: return 0;
    case ZtShade::Alarm: return 0xFF0000;     // clRed
    case ZtShade::Warning: return 0xD7D700;   // 0x00D7D7
    case ZtShade::Disarmed: return 0xA6CAF0;  // 0xF0CAA6
  }
  return 0;
}

std::string formatAnalogValue(std::size_t input, float v, std::uint16_t model) {
  if (input <= 15) return ranged(v, 1000, " > 1000 Ом", 10, " < 10 Ом", "%3.2f Ом");
  if (input == 16 || input == 17) {
    if (model == kModelZt73_2) return ranged(v, 36, " > 36 В", 18, " < 18 В", "%3.2f В");
    return ranged(v, 72, " > 72 В", 32, " < 32 В", "%3.2f В");
  }
  if (input <= 20) return ranged(v, 250, " > 250 В", 150, " < 150 В", "%3.2f В");
  if (input == 21) {
    // Has to come before the range test, which would turn -200 into the text for below -40.
    if (v <= -200) return kBroken;
    // The upper text and the value end in the Cyrillic С, the lower one in the Latin C.
    return ranged(v, 123.8f, " > 123.8 С", -40, " < -40 C", "%2.1f С");
  }
  if (input == 22) {
    if (v <= -200) return kBroken;
    return ranged(v, 100, " > 100 %", 0, " < 0 %", "%2.1f %%");
  }
  if (input == 23) {
    if (v <= -200) return kBroken;
    return fmt("%2.2f C", double(v));
  }
  return {};
}

namespace {
// Looks at the low four bits only, and bits 2 and 3 outrank bits 0 and 1: 0x05 is Alarm, 0x02
// Warning, 0x80 Normal.
ZtShade modeZeroShade(std::uint8_t flags) {
  if ((flags & 0x0F) == 0) return ZtShade::Normal;
  if (flags & 0x0C) return ZtShade::Alarm;
  return ZtShade::Warning;
}
}  // namespace

ZtAnalogView analogView(std::size_t input, const ZtAnalogParam& p, const ZtValueRecord& rec, std::uint16_t model) {
  ZtAnalogView out;
  const float v = rec.value;
  const std::uint8_t mode = p.lineMode();
  if (mode == 0) {
    // The 2000 test goes first, as formatAnalogValue() would show a resistance of 2500 merely as
    // above 1000.
    out.text = v > 2000.0f ? std::string(kBroken) : formatAnalogValue(input, v, model);
    out.state = modeZeroShade(rec.flags);
  } else if (mode == 1 || mode == 2) {
    const std::string alarm = common::cp1251ToUtf8(p.alarmText());
    const bool open = mode == 1;
    auto set = [&](std::string t, ZtShade s) {
      out.text = std::move(t);
      out.state = s;
    };
    // The tests are separate, not a chain: with amin <= rmin < rmax <= amax one of them holds, and
    // where bands overlap the last match wins. For limits 100, 200, 400 and 500, a value of 450 is
    // the alarm in mode 1 and the norm in mode 2, 150 is the reverse, and 300 is a malfunction in
    // both. A NaN matches none and leaves text and state unset.
    if (v > p.amax) set("Обрыв линии связи", ZtShade::Alarm);
    if (p.rmax <= v && v <= p.amax) open ? set(alarm, ZtShade::Alarm) : set("Норма", ZtShade::Normal);
    if (p.rmin < v && v < p.rmax) set("Неисправность", ZtShade::Alarm);
    if (p.amin <= v && v <= p.rmin) open ? set("Норма", ZtShade::Normal) : set(alarm, ZtShade::Alarm);
    if (v < p.amin) set("Короткое замыкание линии связи", ZtShade::Alarm);
  }
  // Runs after the mode's own choice and overrides it, so the shade agrees with the broken text
  // that formatAnalogValue() gives at the same threshold.
  if ((input == 21 || input == 22) && v <= -200.0f) out.state = ZtShade::Alarm;
  // The whole text must match, so the longer line-break text of the bands does not count; text is
  // tested first because line modes above 2 leave it unset.
  out.broken = out.text && *out.text == kBroken;
  return out;
}

ZtAnalogView temperatureView(const ZtValueRecord& rec) {
  ZtAnalogView out;
  // Input 23 ignores the model, so 0 is passed. At -200 and below the text becomes the broken one,
  // while the shade still follows the flags.
  out.text = rec.value > 2000.0f ? std::string(kBroken) : formatAnalogValue(23, rec.value, 0);
  out.state = modeZeroShade(rec.flags);
  out.broken = *out.text == kBroken;
  return out;
}

ZtDiscreteView discreteView(std::uint8_t stateByte) {
  ZtDiscreteView out;
  // Only the low two bits count: 0x81 reads as 1 and gives a bold Alarm.
  switch (stateByte & 3) {
    case 0: out.state = ZtShade::Normal; break;
    case 1:
      out.state = ZtShade::Alarm;
      out.bold = true;
      break;
    default: break;
  }
  return out;
}

ZtFramePos framePosition(std::size_t k, std::size_t n) {
  // Rounding up gives the left column the odd frame, and it fills before the right one. For n = 5,
  // frames 0 to 2 stand at left 2 and tops 15, 45, 75, frames 3 and 4 at left 282 and tops 15, 45.
  const std::size_t left = (n + 1) / 2;
  if (k < left) return {2, int(15 + k * kFrameHeight)};
  return {kFrameWidth + 2, int(15 + (k - left) * kFrameHeight)};
}

// Five frames need three rows, 3 * 30 + 18 = 108; an empty group takes no height, not even the 18.
int groupHeight(std::size_t n) { return n == 0 ? 0 : int((n + 1) / 2) * kFrameHeight + 18; }

std::string analogInputName(std::size_t input, bool model24V) {
  // The bracketed numbers start from 1 within each kind of meter: input 17 is DC meter [2] and
  // input 18 is AC meter [1].
  if (input <= 15) return fmt("Измеритель сопротивления [%d]", int(input + 1));
  if (input <= 17)
    return fmt(model24V ? "Измеритель напряжения постоянного тока 24В [%d]"
                        : "Измеритель напряжения постоянного тока 60В [%d]",
               int(input - 15));
  if (input <= 20) return fmt("Измеритель напряжения переменного тока 220В [%d]", int(input - 17));
  if (input == 21) return "Датчик температуры";
  if (input == 22) return "Датчик влажности";
  return {};
}

std::string analogHint(const ZtAnalogParam& p) {
  return fmt("Номер входа: %s\n                  Верхняя аварийная граница: %3.1f\n                  Верхняя "
             "регламентная граница: %3.1f\n                  Нижняя регламентная граница: %3.1f\n          "
             "        Нижняя аварийная граница: %3.1f",
             analogInputName(p.input).c_str(), double(p.amax), double(p.rmax), double(p.rmin), double(p.amin));
}

std::string clockDateText(const ZtClock& c) { return fmt("%02d.%02d.%04d", c.day, c.month, c.year); }
std::string clockTimeText(const ZtClock& c) { return fmt("%02d:%02d:%02d", c.hour, c.minute, c.second); }
std::string boardTemperatureText(const ZtClock& c) {
  if (!c.hasTemperature) return {};
  // The stored temperature counts quarter degrees: 90 becomes 22.5, padded to eight characters.
  return fmt("%8.1f C", double(c.temperature) * 0.25);
}

// An absent key gives an empty text even with an owner, and the key bytes appear, in array order,
// only when the owner is empty.
std::string keyText(const ZtKey& k, const std::string& owner) {
  if (!k.present) return {};
  if (!owner.empty()) return "Владелец ключа: " + owner;
  const auto& b = k.key;
  return fmt("Владелец ключа неизвестен, ключ: %02X %02X %02X %02X %02X %02X %02X %02X", b[0], b[1], b[2], b[3],
             b[4], b[5], b[6], b[7]);
}

std::string connectingCaption(std::uint16_t firmware, std::uint16_t model) {
  return std::string(isBlock(firmware, model) ? "Установление связи с блоком " : "Установление связи с платой ") +
         modelOnly(firmware, model) + " ...";
}

std::string modelTitle(std::uint16_t firmware, std::uint16_t model) {
  return common::cp1251ToUtf8(common::ZtModelName(firmware, model, 1));
}

std::string connectedCaption(std::uint16_t firmware, std::uint16_t model, const std::string& deviceName,
                             const std::array<std::uint8_t, 4>& a) {
  return modelTitle(firmware, model) + " [" + deviceName + "], адрес: [" +
         fmt("%d.%d.%d.%d", a[0], a[1], a[2], a[3]) + "]";
}

std::string noConfigStripText(std::uint16_t firmware, std::uint16_t model) {
  return std::string(isBlock(firmware, model) ? "Конфигурация в блоке " : "Конфигурация в плате ") +
         modelOnly(firmware, model) + " отсутствует";
}

std::string mismatchStripText(std::uint16_t firmware, std::uint16_t model) {
  return isBlock(firmware, model) ? "Текущая конфигурация не совпадает с конфигурацией блока"
                                  : "Текущая конфигурация не совпадает с конфигурацией платы";
}

std::string configOfferText(std::uint16_t firmware, std::uint16_t model) {
  // Looked up once, because both the opening and the ending of the sentence depend on it.
  const bool block = isBlock(firmware, model);
  return std::string(block ? "Конфигурация в блоке " : "Конфигурация в плате ") + modelOnly(firmware, model) +
         (block ? " отсутствует. Загрузите конфигурацию в блок!" : " отсутствует. Загрузите конфигурацию в плату!");
}

bool firmwareAbove(std::uint16_t firmware, std::uint16_t reference) {
  return common::ZtIsFirmwareBelow(firmware, reference) != 0;
}

}  // namespace devices::zt
