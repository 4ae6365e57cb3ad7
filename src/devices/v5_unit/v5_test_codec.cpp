/*
 * Builds the byte requests of the V5 unit's test window and turns the replies into lists of
 * changes to named controls; no window is touched here. The high nibble of the first byte tells
 * board type (0), PSTN (2) and ISDN (3) traffic apart and the low nibble carries the place, in the
 * requests and in the decoder alike. A decoded board type or port restart asks for the reset
 * changes ahead of its own updates. Nothing is remembered between calls, so acknowledgements that
 * show what was asked are worded from the pending request passed in.
 */
#include "devices/v5_unit/v5_test_codec.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "common/c_numbers.h"

namespace devices::v5 {

namespace {

using C = V5Update::Colour;

V5Update v5tText(std::string name, std::string text) { return v5TextUpdate(std::move(name), std::move(text)); }
V5Update v5tShow(std::string name, bool visible, std::optional<bool> enabled = std::nullopt) {
  return v5ShowUpdate(std::move(name), visible, enabled);
}
// Built by hand because v5ShowUpdate always sets a visibility; here visible stays empty, so the
// change touches the enabled state alone.
V5Update v5tEnable(std::string name, bool enabled) {
  V5Update u;
  u.name = std::move(name);
  u.enabled = enabled;
  return u;
}
// An empty text or visible leaves that property out of the change, while the colour is always set:
// green for true, red for false.
V5Update v5tLit(std::string name, std::optional<std::string> text, bool green, std::optional<bool> visible = {}) {
  V5Update u;
  u.name = std::move(name);
  u.text = std::move(text);
  u.colour = green ? C::Green : C::Red;
  u.visible = visible;
  return u;
}

// Ordered from bit 7 (ACT) down to bit 0 (NIB) of the M4 byte, which the decoder walks with the
// same index; the labels below must keep this order.
const char* const kV5M4Names[8] = {"ACT = ", "PS1 = ", "PS2 = ", "NTM = ", "CSO = ", "M46 = ", "SAI = ", "NIB = "};
const char* const kV5M4Labels[8] = {"lbACT", "lbPS1", "lbPS2", "lbNTM", "lbCSO", "lbM46", "lbSAI", "lbNIB"};

}  // namespace

// The position is the measurement index sent in a request and read back from the reply, so labels
// and buttons must stay in step. The decoder also picks the unit and scale by this position.
const char* const kV5MeasureLabels[8] = {"lbResistanceRa0", "lbResistanceRb0", "lbCapacitanceCa0", "lbCapacitanceCb0",
                                         "lbCapacitanceCab", "lbVoltageUab",    "lbSupplyIab",      "lbVoltageUdc"};
const char* const kV5MeasureButtons[8] = {"btnGetResistanceRa0", "btnGetResistanceRb0", "btnGetCapacitanceCa0",
                                          "btnGetCapacitanceCb0", "btnGetCapacitanceCab", "btnGetVoltageUab",
                                          "btnGetSupplyIab",      "btnGetVoltageUdc"};

std::vector<std::uint8_t> v5BoardTypeQuery(int place) { return {std::uint8_t(place & 0x0F), 0x17}; }

// Place and port are masked, not checked: place 3 with port 5 gives 0x23 0x1D, and port 8 would
// wrap to port 0.
std::vector<std::uint8_t> v5PstnStateRequest(int place, int port) {
  return {std::uint8_t(0x20 + (place & 0x0F)), std::uint8_t(0x18 + (port & 7))};
}

std::vector<std::uint8_t> v5PstnMeasureRequest(int place, int port, int index) {
  return {std::uint8_t(0x20 + (place & 0x0F)), std::uint8_t(0x28 + (port & 7)), std::uint8_t(index & 0x0F)};
}

// Bit 3 of the second byte is the port: code 0x13 goes out as 0x13 for port 0 and as 0x1B for port
// 1. The code itself must have bit 3 clear, since the reply decoder masks that bit away before
// matching.
std::optional<std::vector<std::uint8_t>> v5IsdnRequest(int place, int port, std::uint8_t code,
                                                       std::initializer_list<std::uint8_t> args) {
  if (port != 0 && port != 1) return std::nullopt;
  std::vector<std::uint8_t> r{std::uint8_t(0x30 + (place & 0x0F)), std::uint8_t(port * 8 + code)};
  r.insert(r.end(), args.begin(), args.end());
  return r;
}

// Puts the captions back to their bare prefixes and disables the eight measuring buttons; a later
// port state reply enables them again as the state allows.
V5Updates v5ResetTestView() {
  V5Updates out;
  out.push_back(v5tText("lbPortState", ""));
  out.push_back(v5tShow("lbPortBlockedByATS", false));
  for (int i = 0; i < 8; ++i) {
    out.push_back(v5tText(kV5MeasureLabels[i], ""));
    out.push_back(v5tEnable(kV5MeasureButtons[i], false));
  }
  for (int i = 0; i < 8; ++i) out.push_back(v5tText(kV5M4Labels[i], kV5M4Names[i]));
  out.push_back(v5tText("lbActivateState", "Состояние активации = "));
  out.push_back(v5tText("lbBlockedMode", "Режим = "));
  out.push_back(v5tShow("lbPotrBlockedByATS", false));
  out.push_back(v5tShow("lbPortBlockedByW305", false));
  out.push_back(v5tText("pnEOC_Channel", "EOC-канал = "));
  out.push_back(v5tText("pnCRC12_NEBE", "CRC-12 - NEBE = "));
  out.push_back(v5tText("pnCRC12_FEBE", "CRC-12 - FEBE = "));
  out.push_back(v5tText("pnCRC12_BERC", "CRC-12 - BERC = "));
  return out;
}

// Types 1, 2 and 3 get columns and a group; another value keeps zero columns and both flags false.
// Types 2 and 3 differ in the caption alone.
V5BoardView v5TestBoardView(int place, int type, int port) {
  V5BoardView v;
  v.caption = " Плата " + std::to_string(place);
  if (type == 1) {
    v.caption += ". Тип платы ЧТ-36. Порт " + std::to_string(port) + " ";
    v.columns = 8;
    v.columnWidth = 24;
    v.pstn = true;
  } else if (type == 2 || type == 3) {
    v.caption += std::string(type == 2 ? ". Тип платы КЧ-65. Порт " : ". Тип платы КЧ-64. Порт ") +
                 std::to_string(port) + " ";
    v.columns = 2;
    v.columnWidth = 99;
    v.isdn = true;
  } else {
    v.caption += ". Тип платы не назначен";
  }
  return v;
}

// In each branch the length checks come before the first update is added, so a reply that is too
// short or unknown returns with decoded false and an empty list.
V5TestReply v5DecodeTestReply(std::span<const std::uint8_t> q, std::span<const std::uint8_t> pending, int port) {
  (void)port;
  V5TestReply r;
  if (q.size() < 2) return r;
  const int cls = q[0] >> 4;
  if (cls == 0 && (q[1] == 0x17 || q[1] == 0x1F)) {
    if (q.size() < 3) return r;
    r.decoded = true;
    r.boardPlace = q[0] & 0x0F;
    r.boardType = q[2] & 0x0F;
    r.resetView = true;
    return r;
  }
  if (cls == 2 && (q[1] & 0xF8) == 0x18) {
    if (q.size() < 3) return r;
    const int s = q[2] & 0x0F;
    r.decoded = true;
    r.updates.push_back(v5tShow("lbPortBlockedByATS", true, !(s & 8)));
    r.updates.push_back(v5tText("lbPortState", "AN" + std::to_string(s & 7)));
    r.updates.push_back(v5tEnable("btnGetSupplyIab", true));
    // States 0, 1 and 6 open the first six buttons and close the Udc one, state 5 does the
    // reverse, and 2, 3, 4 and 7 leave those seven as they were. For q[2] = 0x05 the label reads
    // AN5, with only supply current and Udc enabled.
    const int a = s & 7;
    if (a == 5 || a == 0 || a == 1 || a == 6) {
      const bool six = a != 5;
      for (int i : {0, 1, 2, 3, 4, 5}) r.updates.push_back(v5tEnable(kV5MeasureButtons[i], six));
      r.updates.push_back(v5tEnable("btnGetVoltageUdc", !six));
    }
    return r;
  }
  if (cls == 2 && (q[1] & 0xF8) == 0x28) {
    if (q.size() < 3) return r;
    const int index = q[2] & 0x0F;
    // A restart acknowledgement carries no measurement, so it must be handled before the range and
    // length check below, which would drop it.
    if (index == 15) {
      r.decoded = true;
      r.resetView = true;
      r.updates.push_back(v5tText("lbPortState", "Произведён перезапуск порта"));
      return r;
    }
    if (index > 7 || q.size() < 5) return r;
    // The value is little-endian: bytes 0xD2 0x04 make 1234, shown as 1.234 МОм for index 0 or
    // 12.34 В for index 5.
    const unsigned raw = unsigned(q[3]) | unsigned(q[4]) << 8;
    const std::string b = index <= 1   ? common::formatC("%6.3f МОм", raw * 0.001)
                          : index <= 4 ? common::formatC("%6.3f мкФ", raw * 0.001)
                          : index == 6 ? common::formatC("%6.2f мА", raw * 0.01)
                                       : common::formatC("%6.2f В", raw * 0.01);
    r.decoded = true;
    r.updates.push_back(v5tText(kV5MeasureLabels[index], b));
    return r;
  }
  if (cls != 3) return r;
  // Clears the port bit, so 0x13 and 0x1B reach the same case.
  const std::uint8_t op = q[1] & 0xF7;
  auto needs = [&](std::size_t n) { return q.size() >= n; };
  switch (op) {
    case 0x12: {
      if (!needs(3)) return r;
      // The first label takes bit 7: 0x81 gives ACT = 1 and NIB = 1, with 0 in the other six.
      for (int i = 0; i < 8; ++i)
        r.updates.push_back(v5tText(kV5M4Labels[i], kV5M4Names[i] + std::to_string((q[2] >> (7 - i)) & 1)));
      break;
    }
    case 0x13: {
      if (!needs(3)) return r;
      const std::uint8_t b = q[2];
      const char* act = "не готов к активации";
      // The high nibble is the activation state; the low one holds two flags above a two-bit mode.
      // For 0xB6 activation is in progress, the mode is the LP1 test, and of the two blocking
      // labels only the W305 one is enabled.
      switch (b >> 4) {
        case 0xA: act = "готов к активации"; break;
        case 0xB: act = "идет активация"; break;
        case 0xC: act = "активирован U"; break;
        case 0xD: act = "активированы U и S/T"; break;
        default: break;
      }
      static const char* const modes[] = {"cброс тестового режима, деактивация U и S/T",
                                          "запрос блокирования, активация U и S/T",
                                          "запрос блокирования, тестовый завотрот LP1",
                                          "блокирование, тест SSP - один импульс за 1,5 мс"};
      r.updates.push_back(v5tText("lbActivateState", std::string("Состояние активации = ") + act));
      r.updates.push_back(v5tText("lbBlockedMode", std::string("Режим = ") + modes[b & 3]));
      r.updates.push_back(v5tShow("lbPotrBlockedByATS", true, bool(b & 8)));
      r.updates.push_back(v5tShow("lbPortBlockedByW305", true, bool(b & 4)));
      break;
    }
    case 0x23:
      r.updates.push_back(v5tText("lbActivateState", "Выполняется изменение состояния"));
      r.updates.push_back(v5tText("lbBlockedMode", ""));
      break;
    case 0x14: {
      if (!needs(4)) return r;
      char b[64];
      std::snprintf(b, sizeof b, "%s0x%02X", "EOC-канал = ", q[2]);
      std::string t = b;
      t += q[3] & 1 ? ", сообщение для" : ", данные для";
      // The address sits in bits 1 to 3, so it reads as an even number: q[3] = 0x05 is a message
      // (bit 0 set) with a = 4, which is regenerator 2.
      const int a = q[3] & 0x0E;
      if (a == 0) t += " NT устройства";
      else if (a == 0x0E) t += " всех устройств";
      else t += ", регенератора №" + std::to_string(a / 2);
      r.updates.push_back(v5tText("pnEOC_Channel", t));
      break;
    }
    case 0x44:
      r.updates.push_back(v5tText("pnEOC_Channel", "Запись в EOC-канал передатчика произведена"));
      break;
    case 0x15: case 0x16: case 0x17: {
      if (!needs(3)) return r;
      static const char* const panels[] = {"pnCRC12_NEBE", "pnCRC12_FEBE", "pnCRC12_BERC"};
      static const char* const texts[] = {"CRC-12 - NEBE = ", "CRC-12 - FEBE = ", "CRC-12 - BERC = "};
      const int i = op - 0x15;
      r.updates.push_back(v5tText(panels[i], texts[i] + std::to_string(q[2])));
      break;
    }
    case 0x25: {
      const int v = pending.size() >= 3 ? pending[2] & 0x0F : -1;
      const char* t = v == 0    ? "Генерация ошибок CRC-12 - NEBE выключена"
                      : v == 15 ? "Генерация ошибок CRC-12 - NEBE включена"
                                : "Генерация ошибок CRC-12 - NEBE ???";
      r.updates.push_back(v5tText("pnCRC12_NEBE", t));
      break;
    }
    case 0x26:
      r.updates.push_back(v5tText("pnCRC12_FEBE", "Одиночное извещение CRC-12 - FEBE сгенерировано"));
      break;
    case 0x27: {
      if (pending.size() < 3) return r;
      static const char* const t[] = {"Счетчик BERC отключен", "Счетчик BERC подключен к B1",
                                      "Счетчик BERC подключен к B2", "Счетчик BERC подключен к B1+B2+D"};
      r.updates.push_back(v5tText("pnCRC12_BERC", t[pending[2] & 3]));
      r.updates.push_back(v5tText("lbActivateState", "Выполняется изменение состояния"));
      r.updates.push_back(v5tText("lbBlockedMode", ""));
      break;
    }
    default:
      return r;
  }
  r.decoded = true;
  return r;
}

V5Updates v5StateGroup(std::uint8_t b3, std::uint8_t b4) {
  V5Updates out;
  const bool v51 = b3 & 8, transit = b3 & 4, noE1B = b3 & 2;
  out.push_back(v5tText("lbInterface", v51 ? "Интерфейс : V5.1" : "Интерфейс : V5.2"));
  out.push_back(v5tText("lbConnectType", transit ? "Включение блока : транзитное" : "Включение блока : концевое"));
  out.push_back(v5tText("lbE1BUsed", noE1B ? "Тракт Е1Б : не используется" : "Тракт Е1Б : используется"));
  out.push_back(v5tLit("lbE1A", b3 & 0x10 ? "Е1А : работает" : "Е1А : заблокирован", b3 & 0x10));
  out.push_back(v5tLit("lbE1B", b3 & 0x20 ? "Е1Б : работает" : "Е1Б : заблокирован", b3 & 0x20));
  // Captions (null: hidden; "" keeps the label's state) of lbD2_7 .. lbD2_0.
  std::array<std::optional<const char*>, 8> caps{};  // index 7 - bit
  std::optional<bool> e1a, e1b;
  auto set = [&](int bit, const char* c) { caps[std::size_t(bit)] = c; };
  // Storing nullptr makes an optional that has a value, namely a null pointer. That differs from
  // an entry never assigned, and the last loop relies on telling the two apart.
  auto hide = [&](int bit) { caps[std::size_t(bit)] = nullptr; };
  if (v51) {
    e1a = false;
    hide(7); hide(3); hide(2);
    set(1, "CTLa ");
    set(0, "PSTNa");
    if (!noE1B) {
      e1b = true;
      set(6, "CTLb ");
      set(5, "PSTNb");
    } else {
      e1b = false;
      hide(6); hide(5);
    }
  } else {
    e1a = true;
    if (noE1B) {
      e1b = false;
      for (int b : {7, 6, 5, 4}) hide(b);
      set(3, "LINK "); set(2, "BCC  "); set(1, "CTL  "); set(0, "PSTN ");
    } else if (transit) {
      e1b = true;
      const char* t[8] = {"PSTNa", "CTLa ", "BCCa ", "LINKa", "PSTNb", "CTLb ", "BCCb ", "LINKb"};
      for (int b = 0; b < 8; ++b) set(b, t[b]);
    } else {
      e1b = true;
      hide(7); hide(6);
      set(5, "PROTb"); set(4, "PROTa");
      set(3, "LINK "); set(2, "BCC  "); set(1, "CTL  "); set(0, "PSTN ");
    }
  }
  // Visibility depends on the mode worked out above, so it is patched into the two path updates
  // already queued.
  for (auto& u : out) {
    if (u.name == "lbE1A" && e1a) u.visible = *e1a;
    if (u.name == "lbE1B" && e1b) u.visible = *e1b;
  }
  for (int b = 7; b >= 0; --b) {
    const std::string name = "lbD2_" + std::to_string(b);
    // A set bit lights its label green: b4 = 0x81 gives green for lbD2_7 and lbD2_0 and red for
    // the rest, hidden ones included.
    const bool lit = (b4 >> b) & 1;
    const auto& c = caps[std::size_t(b)];
    if (!c) out.push_back(v5tLit(name, std::nullopt, lit));
    else if (*c == nullptr) out.push_back(v5tLit(name, std::nullopt, lit, false));
    else out.push_back(v5tLit(name, std::string(*c), lit, true));
  }
  return out;
}

long long v5ParseNumber(const std::string& text) {
  std::string t = text;
  int base = 10;
  if (t.rfind("0x", 0) == 0 || t.rfind("0X", 0) == 0) {
    t = t.substr(2);
    base = 16;
  } else if (t.rfind("$", 0) == 0) {
    t = t.substr(1);
    base = 16;
  }
  // Catches empty input as well as a bare "0x" or "$".
  if (t.empty()) return -1;
  // Checked by hand because strtoll is more lenient: it would skip leading spaces and, in base 16,
  // accept a second "0x" after the one removed. A sign passes only in front of decimal digits, so
  // "$1F" gives 31 but "$-1F" is refused.
  for (std::size_t i = 0; i < t.size(); ++i) {
    // The cast matters for non-ASCII text: passing a negative char to isdigit or isxdigit is
    // undefined.
    const unsigned char ch = static_cast<unsigned char>(t[i]);
    const bool digit = base == 16 ? std::isxdigit(ch) != 0 : std::isdigit(ch) != 0;
    const bool sign = base == 10 && i == 0 && (ch == '-' || ch == '+') && t.size() > 1;
    if (!digit && !sign) return -1;
  }
  // strtoll reports overflow through errno and does not clear it on success, so an old error would
  // otherwise reject a good number.
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(t.c_str(), &end, base);
  if (errno != 0 || !end || *end != '\0') return -1;
  return v;
}

}  // namespace devices::v5
