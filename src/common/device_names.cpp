// Model name tables and shared conversions.
#include "common/device_names.h"

#include <cmath>
#include <cstdio>

#include "common/c_numbers.h"
#include "common/cp1251.h"

namespace common {

namespace {

// Turns the numeric codes of a device record into Windows-1251 texts and converts a few raw
// readings. GetDeviceModelName splits the version words into bytes, chooses by type code and hands
// the types with many variants to helper functions. The Cyrillic literals are taken as UTF-8 and
// go through cp before they are returned. A code without an entry gives a placeholder or a general
// text, not an error.
std::string cp(const char* utf8) { return utf8ToCp1251(utf8); }

const char* type7Name(std::uint8_t v, std::uint8_t major) {
  switch (v) {
    case 61: return "КЮ-84";
    case 62: return "КЮ-83";
    case 63: return "КЮ-85";
    case 64: return major < 4 ? "KY-86" : "KY-88";
    case 65: return major < 4 ? "KY-87" : "KY-89";
    case 70:
      if (major < 4) return "Блок КЮ87";
      if (major <= 6) return "Блок КЮ89";
      return "Блок КЮ???";
    case 71:
      if (major < 4) return "Блок КЮ86";
      // Major 11 has a name here but falls to the placeholder for variant 70 above.
      if (major <= 6 || major == 11) return "Блок КЮ88";
      return "Блок КЮ???";
    default: return "KY-???";
  }
}

// Several variants share a text, such as 1 and 38 or 35 and 69, so the variant cannot be recovered
// from the name.
const char* type8Name(std::uint8_t v) {
  switch (v) {
    case 1: return "ЛЮС-Т";
    case 2: return "ЛЮС-Т 1xEth";
    case 3: return "ЛЮС-Т 2xEth";
    case 4: return "ЛЮС-Т V.35 1";
    case 5: return "ЛЮС-Т V.35 2";
    case 7: return "ЧЮ-39";
    case 8: return "ЧЮ-38";
    case 9: return "ЛЮС-Т74";
    case 10: return "ЛЮС-Т74-1xEth";
    case 11: return "ЛЮС-Т74-2xEth";
    case 32: return "ЛЮС-Т-1xEth-V";
    case 33: return "ЛЮС-Т-2xEth-V";
    case 34: return "ЧЮ-43";
    case 35: return "ЧЮ-45";
    case 36: return "ЧЮ-46";
    case 37: return "ЧЮ-47";
    case 38: return "ЛЮС-Т";
    case 39: return "ЛЮС-Т-1xEth";
    case 40: return "ЛЮС-Т-2xEth";
    case 41: return "ЛЮС-62";
    case 48: return "ЛЮС-62-1xEth";
    case 49: return "ЛЮС-62-2xEth";
    case 67: return "ЧЮ-40";
    case 69: return "ЧЮ-45";
    case 70: return "ЧЮ-46";
    case 71: return "ЧЮ-47";
    case 72: return "ЧЮ-48";
    case 73: return "ЧЮ-49";
    case 80: return "ЧЮ-50";
    default: return "ЛЮС-Т ???";
  }
}

const char* type14Name(std::uint8_t v, std::uint8_t hi) {
  switch (v) {
    case 1: return "ЯЧ-28";
    case 2:
      // The sub-variant matters for variant 2 alone; outside 1 to 4 it gives the plain name.
      switch (hi) {
        case 1: return "ЯЧ-29М";
        case 2: return "ЯЧ-33";
        case 3: return "ЯЧ-29М-01";
        case 4: return "ЯЧ-31М";
        default: return "ЯЧ-29";
      }
    case 3: return "ЯЧ-30";
    case 4: return "ЯЧ-31";
    default: return "ЯЧ-???";
  }
}

}  // namespace

std::string GetDeviceModelName(const DeviceRecord& r) {
  // The low byte is the variant and the high byte the sub-variant: 0x0302 gives v = 2 and hi = 3,
  // which for type 14 means "ЯЧ-29М-01".
  const std::uint8_t v = std::uint8_t(r.hw_version & 0xFF);
  const std::uint8_t hi = std::uint8_t(r.hw_version >> 8);
  const std::uint8_t swMajor = std::uint8_t(r.sw_version & 0xFF);
  const char* t = "???";
  switch (r.type_code) {
    case 1: t = "ЩЮ-007"; break;
    // Both bounds belong to the middle name: 0x4F gives "ЯХ-24", 0x50 and 0x60 give "ЯХ-25", 0x61
    // gives "ЯХ-32".
    case 2: t = v < 0x50 ? "ЯХ-24" : (v <= 0x60 ? "ЯХ-25" : "ЯХ-32"); break;
    case 3: t = "ЖХ-42"; break;
    case 4: t = "ЗГ-72"; break;
    case 5: t = "ЧЮ-38/-39/-40"; break;
    case 6: t = "ЧЮ-41/-42"; break;
    case 7: t = type7Name(v, swMajor); break;
    case 8: t = type8Name(v); break;
    case 9: t = "ЛЮС-62"; break;
    case 11: t = v < 0x40 ? "ФНУ-83C" : (v <= 0x7F ? "ФНУ-83 ???" : "ФНУ-83В"); break;
    case 12: t = "W305"; break;
    case 13: t = "ЯА-09"; break;
    case 14: t = type14Name(v, hi); break;
    // The whole version word has to match, not just the major: 0x1001 is 1.16 and 0x1401 is 1.20,
    // and versions between or after them get the other name.
    case 16: t = (r.sw_version == 0x1001 || r.sw_version == 0x1401) ? "ЯШ-62" : "ЯШ-61"; break;
    case 17: t = "ЖХ-44 (Ф57)"; break;
    // Returns at once because this text is already Windows-1251; a second pass through cp would
    // read its Cyrillic bytes as broken UTF-8.
    case 18: return ZtModelName(r.sw_version, r.hw_version, 1);
    case 19: t = v == 1 ? "ЯУ-19" : (v == 2 ? "ЯУ-20" : "ЯУ-???"); break;
    case 20: t = "УШ-36"; break;
    case 21: t = "ЗГ-77"; break;
    case 23: t = "ЮД-55"; break;
    case 25: t = (v == 1 || v == 3) ? "ЯУ-21" : ((v == 2 || v == 4) ? "ЯУ-22" : "ЯУ-???"); break;
    case 26: t = v == 1 ? "ЖХ-45" : (v == 2 ? "ЖХ-46" : (v == 3 ? "ЖХ-47" : "ЖХ-???")); break;
    case 27: t = v == 2 ? "ЮД-56" : (v == 3 ? "ЮД-57" : "ЮД-???"); break;
    case 28: t = "HV-04"; break;
    case 29: t = (v >= 1 && v <= 4) ? "ЧЮ-51" : "ЧЮ-???"; break;
    case 30: t = v == 7 ? "ЗГ-78" : (v == 9 ? "ЗГ-80" : "ЗГ-???"); break;
    case 34: t = "ЗГ-79"; break;
    case 35: t = (v == 1 || v == 2) ? "ЯЧ-32" : "ЯЧ-???"; break;
    case 36: t = "ХН-45"; break;
    case 37: t = "ЦТ-74"; break;
    case 38: t = "ХН-47"; break;
    case 39: t = "ЯИ-08"; break;
    default: break;
  }
  return cp(t);
}

std::string GetDeviceDisplayName(const DeviceRecord& rec) {
  return GetDeviceModelName(rec) + " [" + rec.nameText() + "]";
}

std::string GetPolledBlockKindName(const DeviceRecord& rec) {
  if (rec.has_blocks == 0) return cp("Блок???");
  switch (rec.block_kind) {
    case 1: return cp("Ф43АЕ");
    case 2: return cp("БЯЗ14/28");
    case 3: return cp("БЯЗ14/28-1U");
    case 17: return cp("ФНУ-83М");
    default: return cp("Блок???");
  }
}

std::string GetInterfaceKindName(std::uint8_t kind) {
  switch (kind) {
    case 1: return "HDLC";
    case 2: return "RS232C - Master";
    case 3: return "RS232C - Slave";
    case 4: return "RS232C - PPP";
    case 5: return "RS485";
    case 6: return "Ethernet";
    case 7: return "HDLC JU";
    default: return cp("Неизвестен");
  }
}

bool HasPolledBlocks(std::uint16_t typeCode) { return typeCode == 1 || typeCode == 2 || typeCode == 11; }

std::string GetNodeRequestErrorText(std::int32_t code) {
  const char* t;
  switch (code) {
    case 1: t = "Прервано пользователем"; break;
    case 2: t = "Отсутствует память"; break;
    case 3: t = "Внутренняя ошибка"; break;
    case 4: t = "Предыдущий сеанс не завершен"; break;
    case 5: t = "Транзит через устройство без ID"; break;
    case 6: t = "Неверный маршрут"; break;
    case 7: t = "Неправильный тип запроса"; break;
    case 8: t = "Неопознанный тип ответа"; break;
    case 9: t = "Ошибка в параметрах вызова"; break;
    case 10: t = "Устройство не отвечает"; break;
    case 11: t = "Слишком длинный маршрут"; break;
    case 12: t = "Предыдущая операция не завершена"; break;
    case 16: t = "Неверно задан сетевой адрес"; break;
    case 25: t = "Произошла замена сканируемого устройства"; break;
    // Codes 13 to 15 and 17 to 24 end here too, as do 0 and negative values.
    default: t = "Неопознанная ошибка"; break;
  }
  return cp(t);
}

// The bytes are compared separately because the major sits in the low one: 0x0103 (3.1) is later
// than 0x0502 (2.5) although the plain number is smaller. Equal versions answer 0.
int ZtIsFirmwareBelow(std::uint16_t a, std::uint16_t b) {
  const unsigned aMaj = a & 0xFF, bMaj = b & 0xFF, aMin = a >> 8, bMin = b >> 8;
  if (aMaj != bMaj) return aMaj > bMaj ? 1 : 0;
  return aMin > bMin ? 1 : 0;
}

std::string ZtModelName(std::uint16_t swVersion, std::uint16_t subtype, std::uint8_t form) {
  // Takes a version later than 2.20 (0x1402) whose minor is odd, 0x0100 being the lowest bit of
  // the minor. So 0x1502 (2.21) gives "Блок", while 0x1602 (2.22) and 0x1402 itself give "Плата".
  const bool block = ZtIsFirmwareBelow(swVersion, 0x1402) != 0 && (swVersion & 0x0100) != 0;
  const std::string kind = cp(block ? "Блок" : "Плата");
  const std::string model = cp(subtype == 0x0102 ? "ЦТ-73-1" : (subtype == 0x0202 ? "ЦТ-73-2" : "ЦТ-73"));
  if (form == 2) return kind;
  if (form == 3) return model;
  return kind + " " + model;
}

int HasDot(const char* name) {
  if (!name) return 0;
  for (const char* p = name; *p; ++p)
    if (*p == '.') return 1;
  return 0;
}

void ConvertHumidityTemperature(float* humidity, float* temperature) {
  // The humidity result depends on the temperature, so with either pointer null neither value is
  // touched. Both are overwritten with the results, so a pair must be converted only once.
  if (!humidity || !temperature) return;
  const float h = *humidity;
  // The raw value counts hundredths of a degree from -40: 6500 gives 25.0.
  const float t = *temperature * 0.01f - 40.0f;
  // Humidity before the temperature correction: raw 1000 gives -4 + 40.5 - 2.8 = 33.7.
  const float rhLin = -4.0f + 0.0405f * h - 2.8e-6f * h * h;
  // Needs the converted t. The correction is zero at 25 degrees; at 35 degrees raw 1000 gains 10 *
  // 0.09 = 0.9 and ends at 34.6.
  float rh = (t - 25.0f) * (0.01f + 0.00008f * h) + rhLin;
  if (rh > 100.0f) rh = 100.0f;
  // Raw 0 at 25 degrees works out at -4 and is lifted to 0.1.
  if (rh < 0.1f) rh = 0.1f;
  *temperature = t;
  *humidity = rh;
}

std::string LevelCodeToDbText(int direction, std::int32_t code) {
  // The offset of 120 keeps the logarithm finite at code 0. The code must not be negative: -1
  // already puts x below zero, where log10 gives NaN.
  const double x = double(code) * 200000.0 / 256.0 + 120.0;
  // The text rises with the code for direction 0 and falls for any other: code 0 gives -51.6 or
  // 44.7, code 256 gives 12.8 or -19.7.
  const double db = direction == 0 ? 20.0 * std::log10(x) - 93.126 - 0.1 : 86.425 - 20.0 * std::log10(x) - 0.1;
  // The number is plain ASCII and needs no conversion; only the unit goes through cp.
  return formatC("%6.1f", double(float(db))) + cp(" дБ");
}

}  // namespace common
