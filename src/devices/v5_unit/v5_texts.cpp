/*
 * Turns register values of the V5 unit into Russian label texts, colours and visibility for named
 * controls, and lists the reads that fetch those values page by page. A configuration reply is
 * matched to its register, its value is stored in the caller's register image, and the labels are
 * then worded from it. The same wording code also yields bare captions when no value is known, so
 * both forms stay alike. A V5CONF or LCHCTL reply brings further changes, because those registers
 * decide which other groups apply.
 */
#include "devices/v5_unit/v5_texts.h"

#include <cstdio>

#include "common/c_numbers.h"

namespace devices::v5 {

namespace {

using C = V5Update::Colour;

V5Update v5Text(std::string name, std::string text) { return v5TextUpdate(std::move(name), std::move(text)); }
V5Update v5Colour(std::string name, C c) { return v5ColourUpdate(std::move(name), c); }
V5Update v5Shown(std::string name, bool shown) { return v5ShowUpdate(std::move(name), shown); }

// The mask keeps the index inside the table, so higher bits, such as the path bit used by
// v5PathTs, may stay in the argument.
const char* v5TimeslotText(std::uint32_t v) {
  static const char* const k[] = {"не назначен", "КИ15", "КИ16", "КИ31"};
  return k[v & 3];
}
// Bit 2 chooses the path and the low two bits the timeslot: 6 reads "Е1Б КИ16" and 1 reads "Е1А
// КИ15".
std::string v5PathTs(std::uint32_t v) { return std::string(v & 4 ? "Е1Б " : "Е1А ") + v5TimeslotText(v); }
const char* v5OnOff(bool on) { return on ? "включен" : "выключен"; }

// No value gives an empty string, which leaves the caption ending at its " = ".
std::string v5Number(std::optional<std::uint32_t> v) { return v ? std::to_string(*v) : std::string(); }

}  // namespace

V5Update v5TextUpdate(std::string name, std::string text) {
  V5Update u;
  u.name = std::move(name);
  u.text = std::move(text);
  return u;
}
V5Update v5ColourUpdate(std::string name, V5Update::Colour colour) {
  V5Update u;
  u.name = std::move(name);
  u.colour = colour;
  return u;
}
V5Update v5ShowUpdate(std::string name, bool visible, std::optional<bool> enabled) {
  V5Update u;
  u.name = std::move(name);
  u.visible = visible;
  u.enabled = enabled;
  return u;
}

// One unit is 96 ms, so a value of 10 reads 0.96 с.
std::string v5LftimeText(std::uint32_t value) {
  return "Время фильтра LINK-протокола = " + common::formatC("%1.2f с", value * 96 * 0.001);
}

// Control names come from the register and, for port registers, from k.port; the place plays no
// part. A key without a definition gives an empty list, so callers may pass a failed lookup
// straight in.
V5Updates v5RegisterLabels(const V5RegisterKey& k, std::optional<std::uint32_t> value, std::uint8_t v5conf) {
  V5Updates out;
  if (!k.def) return out;
  const bool v51 = v5conf & 0x08;
  const bool has = value.has_value();
  // The 0 is only a placeholder: each text below tests has first, so a missing value is not worded
  // as zero.
  const std::uint32_t v = value.value_or(0);
  auto bit = [&](int b, const char* set, const char* clear) { return has ? std::string(v >> b & 1 ? set : clear) : ""; };
  switch (k.def->reg) {
    case V5Reg::E1MODE:
      out.push_back(v5Text("lb1_1", "Режим Е1 : " + bit(3, "ведущий", "ведомый")));
      out.push_back(v5Text("lb1_2", "CRC E1A : " + bit(1, "включен", "выключен")));
      out.push_back(v5Text("lb1_3", "CRC E1Б : " + bit(0, "включен", "выключен")));
      break;
    case V5Reg::V5CONF:
      out.push_back(v5Text("lb2_1", "Интерфейс : " + bit(3, "V5.1", "V5.2")));
      out.push_back(v5Text("lb2_2", "Включение блока : " + bit(2, "транзитное", "концевое")));
      out.push_back(v5Text("lb2_3", "Тракт Е1Б : " + bit(1, "не используется", "используется")));
      out.push_back(v5Text("lb2_4", "Идентификация интерфейсов : " + bit(0, "отключена", "включена")));
      break;
    case V5Reg::T0LCH:
      // The V5.1 caption already names path Е1А, so only the timeslot is added. In V5.2 the value
      // names the path too: 6 reads "КИ16" in the first form and "Е1Б КИ16" in the second.
      if (v51) out.push_back(v5Text("lb3_1", "Логический С-канал для PSTN V5.1 Е1А : " + (has ? std::string(v5TimeslotText(v)) : "")));
      else out.push_back(v5Text("lb3_1", "Логический С-канал для PSTN : " + (has ? v5PathTs(v) : "")));
      break;
    case V5Reg::T1LCH:
      out.push_back(v5Text("lb4_1", "Логический С-канал для PSTN V5.1 Е1Б : " + (has ? std::string(v5TimeslotText(v)) : "")));
      break;
    case V5Reg::LCHCTL: {
      // Bits 3 to 0 stand for 15A, 31A, 15B and 31B, the same order that v5LchctlIdentifiers uses.
      // The label numbers do not follow the bit order.
      auto on = [&](int b) { return has ? std::string(v5OnOff(v >> b & 1)) : ""; };
      out.push_back(v5Text("lb5_1", "Логический С-канал в КИ15 Е1А : " + on(3)));
      out.push_back(v5Text("lb5_3", "Логический С-канал в КИ31 Е1А : " + on(2)));
      out.push_back(v5Text("lb5_2", "Логический С-канал в КИ15 Е1Б : " + on(1)));
      out.push_back(v5Text("lb5_4", "Логический С-канал в КИ31 Е1Б : " + on(0)));
      break;
    }
    case V5Reg::LETYPE:
      out.push_back(v5Text("lb6_1", "Работа с АТС семейства Si2000 : " + bit(0, "включена", "выключена")));
      break;
    case V5Reg::LFTIME:
      out.push_back(v5Text("lb7_1", has ? v5LftimeText(v) : "Время фильтра LINK-протокола = "));
      break;
    case V5Reg::INT0:
      out.push_back(v5Text("lb8_1", std::string(v51 ? "Идентификатор интерфейса V5.1 Е1А = " : "Идентификатор интерфейса V5.2 = ") + v5Number(value)));
      break;
    case V5Reg::INT1:
      out.push_back(v5Text("lb9_1", "Идентификатор интерфейса V5.1 Е1Б = " + v5Number(value)));
      break;
    case V5Reg::VAR0:
      out.push_back(v5Text("lb10_1", std::string(v51 ? "Вариант настроек интерфейса V5.1 Е1А = " : "Вариант настроек интерфейса V5.2 = ") + v5Number(value)));
      break;
    case V5Reg::VAR1:
      out.push_back(v5Text("lb11_1", "Вариант настроек интерфейса V5.1 Е1Б = " + v5Number(value)));
      break;
    case V5Reg::LCH16: case V5Reg::LCH15A: case V5Reg::LCH31A: case V5Reg::LCH15B: case V5Reg::LCH31B: {
      static const char* const names[] = {"КИ16", "КИ15 Е1А", "КИ31 Е1А", "КИ15 Е1Б", "КИ31 Е1Б"};
      // Relies on these five registers being numbered 8 to 12 in the order of names; another
      // number would index outside the table. Number 10 gives i = 2, so label lb14_1 for КИ31 Е1А.
      const int i = k.def->number - 8;
      out.push_back(v5Text("lb" + std::to_string(12 + i) + "_1",
                           std::string("Идентификатор логического С-канала ") + names[i] + " = " + v5Number(value)));
      break;
    }
    case V5Reg::LINK0: out.push_back(v5Text("lb17_1", "Идентификатор тракта Е1А = " + v5Number(value))); break;
    case V5Reg::LINK1: out.push_back(v5Text("lb18_1", "Идентификатор тракта Е1Б = " + v5Number(value))); break;
    case V5Reg::Timeslot: case V5Reg::BoardType: break;
    case V5Reg::T03ACT: case V5Reg::T47ACT: {
      const int first = k.def->reg == V5Reg::T03ACT ? 0 : 4;
      const std::string lb = k.def->reg == V5Reg::T03ACT ? "lb19_" : "lb20_";
      // The lowest port of the four has the highest bit: a T47ACT value of 8 gives 48В to port 4
      // and 32В to ports 5, 6 and 7.
      for (int i = 0; i < 4; ++i)
        out.push_back(v5Text(lb + std::to_string(i + 1), "Режим питания порта " + std::to_string(first + i) + " = " +
                                                             bit(3 - i, "48В", "32В")));
      break;
    }
    case V5Reg::TPORT:
      out.push_back(v5Text("lb" + std::to_string(21 + k.port) + "_1",
                           "Логический адрес (L3-адрес) порта " + std::to_string(k.port) + " = " + v5Number(value)));
      break;
    case V5Reg::IMODE: {
      static const char* const modes[] = {"активация U, S/T во время вызова", "постоянная активация U, S/T",
                                          "активация U, когда порт разблокирован", "постоянная активация U"};
      const std::string lb = k.port == 0 ? "lb29_" : "lb34_";
      out.push_back(v5Text(lb + "1", "Режим активации : " + (has ? std::string(modes[(v >> 2) & 3]) : "")));
      // Bits 2 and 3 hold the activation mode and bits 0 and 1 the quality threshold. A value of 6
      // means mode 1, permanent activation of U and S/T, with threshold 2, whose exponent is -5.
      const std::uint32_t q = v & 3;
      std::string th = "Порог для показания качества : ";
      if (has) th += q == 0 ? "отключен" : "К       для NEBE или FEBE более 10";
      out.push_back(v5Text(lb + "2", th));
      // The "ош" and the exponent are controls of their own, beside the main text with its run of
      // spaces after "К". With no value or a threshold of 0 the first is hidden and the second is
      // a single space.
      V5Update sub = v5Shown(lb + "2_1", has && q != 0);
      sub.text = "ош";
      out.push_back(sub);
      static const char* const exps[] = {" ", "-4", "-5", "-6"};
      out.push_back(v5Text(lb + "2_2", has ? exps[q] : " "));
      break;
    }
    case V5Reg::IPORT:
      out.push_back(v5Text(k.port == 0 ? "lb30_1" : "lb35_1",
                           "Логический адрес (L3-адрес) порта " + std::to_string(k.port) + " = " + v5Number(value)));
      break;
    case V5Reg::DSLCH: case V5Reg::DPLCH: case V5Reg::DFLCH: {
      const int kind = k.def->reg == V5Reg::DSLCH ? 0 : k.def->reg == V5Reg::DPLCH ? 1 : 2;
      static const char* const texts[] = {"Логический С-канал для сигнализации для PSTN порта ",
                                          "Логический С-канал для данных р-типа для PSTN порта ",
                                          "Логический С-канал для данных f-типа для PSTN порта "};
      // Port 0 fills lb31 to lb33 and the other port lb36 to lb38, in the order signalling, p-type
      // data, f-type data.
      const int label = (k.port == 0 ? 31 : 36) + kind;
      out.push_back(v5Text("lb" + std::to_string(label) + "_1",
                           texts[kind] + std::to_string(k.port) + " : " + (has ? v5PathTs(v) : "")));
      break;
    }
  }
  return out;
}

// Covers the same registers as pages 0 and 1 of v5PageReads, so a register added there needs
// adding here too. The zero v5conf selects the V5.2 wording wherever there are two.
V5Updates v5ConfigBareLabels() {
  V5Updates out;
  for (std::uint8_t n : {4, 15, 12, 13, 14, 11, 2}) {
    auto u = v5RegisterLabels(v5FindRegister(0x80, n), std::nullopt, 0);
    out.insert(out.end(), u.begin(), u.end());
  }
  for (std::uint8_t n : {4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 15}) {
    auto u = v5RegisterLabels(v5FindRegister(0x90, n), std::nullopt, 0);
    out.insert(out.end(), u.begin(), u.end());
  }
  return out;
}

// Objects 0x00 and 0x10 are place 0 as a PSTN and as an ISDN board. One place is enough, as the
// label names are the same for each place.
V5Updates v5BoardBareLabels() {
  V5Updates out;
  for (std::uint8_t n : {2, 3, 8, 9, 10, 11, 12, 13, 14, 15}) {
    auto u = v5RegisterLabels(v5FindRegister(0x00, n), std::nullopt, 0);
    out.insert(out.end(), u.begin(), u.end());
  }
  for (std::uint8_t n : {2, 3, 8, 9, 10, 11, 12, 13, 14, 15}) {
    auto u = v5RegisterLabels(v5FindRegister(0x10, n), std::nullopt, 0);
    out.insert(out.end(), u.begin(), u.end());
  }
  return out;
}

// Bit 3 means V5.1, bit 2 transit connection and bit 1 that path Е1Б is unused. For c = 0x04
// gbLINK1 and gbT1LCH stay normal with their notes shown, while gbINT1, gbVAR1, gbLCHCTL and
// gbLCH16 are greyed.
V5Updates v5ConfGreying(std::uint8_t c) {
  V5Updates out;
  const bool b3 = c & 8, b2 = c & 4, b1 = c & 2;
  if (b3) {
    for (const char* g : {"gbLFTIME", "gbLINK0", "gbLINK1"}) out.push_back(v5Colour(g, C::Greyed));
    out.push_back(v5Shown("lbLINK1_note", false));
  } else {
    out.push_back(v5Colour("gbLFTIME", C::Normal));
    out.push_back(v5Colour("gbLINK0", C::Normal));
    out.push_back(v5Colour("gbLINK1", b1 ? C::Greyed : C::Normal));
    out.push_back(v5Shown("lbLINK1_note", !b1 && b2));
  }
  // Leaves out bit 0, the interface identification switch, which has no effect on greying. The
  // value 0x08 is then V5.1, terminating, with path Е1Б in use.
  const std::uint8_t path = c & 0x0E;
  if (path == 0x08) {
    for (const char* g : {"gbINT1", "gbVAR1", "gbT1LCH"}) out.push_back(v5Colour(g, C::Normal));
    out.push_back(v5Shown("lbT1LCH_note", false));
  } else {
    out.push_back(v5Colour("gbINT1", C::Greyed));
    out.push_back(v5Colour("gbVAR1", C::Greyed));
    out.push_back(v5Colour("gbT1LCH", b2 ? C::Normal : C::Greyed));
    out.push_back(v5Shown("lbT1LCH_note", b2));
    const C lch = path == 0 ? C::Normal : C::Greyed;
    out.push_back(v5Colour("gbLCHCTL", lch));
    out.push_back(v5Colour("gbLCH16", lch));
  }
  // The Е1Б captions depend on transit and path use alone, so V5.1 and V5.2 are treated alike
  // here.
  const C e1b = !b2 && !b1 ? C::Normal : C::Greyed;
  out.push_back(v5Colour("lbKI_E1B", e1b));
  out.push_back(v5Colour("lbL1TS", e1b));
  return out;
}

// A group that is on gets the LikeLchctl marker instead of Normal, because the state of gbLCHCTL
// is not known here; the code that applies the changes has to resolve it.
V5Updates v5LchctlIdentifiers(std::uint8_t lchctl) {
  V5Updates out;
  out.push_back(v5Colour("gbLCH15A", lchctl & 8 ? C::LikeLchctl : C::Greyed));
  out.push_back(v5Colour("gbLCH31A", lchctl & 4 ? C::LikeLchctl : C::Greyed));
  out.push_back(v5Colour("gbLCH15B", lchctl & 2 ? C::LikeLchctl : C::Greyed));
  out.push_back(v5Colour("gbLCH31B", lchctl & 1 ? C::LikeLchctl : C::Greyed));
  return out;
}

const char* v5ChannelLabel(int channel) {
  static const char* const k[] = {"0/0.B1", "1/0.B2", "2/-", "3/-", "4/1.B1", "5/1.B2", "6/-", "7/-"};
  return k[channel & 7];
}

// The undefined test comes first, because a value of 256 or more may also have bit 7 set. A leased
// 0x93 splits into board 3 and channel 1, labelled "1/0.B2".
V5TimeslotCell v5TimeslotCell(std::uint16_t value) {
  V5TimeslotCell c;
  if (value >= kV5Undefined) return c;
  if (value & 0x80) {
    c.icon = 4;
    c.board = value & 15;
    c.channel = (value >> 4) & 7;
    c.lines = {"Плата", std::to_string(c.board), "Канал", v5ChannelLabel(c.channel)};
    return c;
  }
  // Bit 7 is clear here, so the icon is 0 to 3 and cannot clash with 4 (leased) or 5 (undefined);
  // 0x60 gives 3.
  c.icon = value >> 5;
  return c;
}

// Each early return comes before the store, so a reply that cannot be decoded leaves the image as
// it was and decoded false.
V5ConfigReply v5DecodeConfigReply(V5RegisterImage& image, std::span<const std::uint8_t> reply,
                                  std::span<const std::uint8_t> pending) {
  V5ConfigReply r;
  if (reply.size() < 2) return r;
  r.key = v5FindRegister(reply[0], reply[1] & 0x0F);
  if (!r.key.def) return r;
  const std::optional<std::uint32_t> v = v5ReplyValue(*r.key.def, reply, pending);
  if (!v) return r;
  r.decoded = true;
  r.value = *v;
  // Stored before the labels are made, since their wording reads v5conf from this same image.
  v5StoreRegister(image, r.key, *v);
  r.updates = v5RegisterLabels(r.key, *v, image.v5conf);
  if (r.key.def->reg == V5Reg::V5CONF) {
    const std::uint8_t c = std::uint8_t(*v);
    // The temporary vector lives until the loop ends, so its elements can be moved out.
    for (auto& u : v5ConfGreying(c)) r.updates.push_back(std::move(u));
    // The V5.1/V5.2 texts of T0LCH, INT0 and VAR0 start bare.
    for (std::uint8_t n : {12}) {
      // Uses the new value c for the wording and drops any number shown so far; the register's own
      // next reply fills it in again.
      auto u = v5RegisterLabels(v5FindRegister(0x80, n), std::nullopt, c);
      r.updates.insert(r.updates.end(), u.begin(), u.end());
    }
    for (std::uint8_t n : {4, 6}) {
      auto u = v5RegisterLabels(v5FindRegister(0x90, n), std::nullopt, c);
      r.updates.insert(r.updates.end(), u.begin(), u.end());
    }
  } else if (r.key.def->reg == V5Reg::LCHCTL) {
    for (auto& u : v5LchctlIdentifiers(std::uint8_t(*v))) r.updates.push_back(std::move(u));
  }
  return r;
}

// Each read is an object byte and 0x10 plus the register number; v5DecodeConfigReply takes that
// number back from the low nibble.
std::vector<std::vector<std::uint8_t>> v5PageReads(int page, int place, bool isdn) {
  std::vector<std::vector<std::uint8_t>> out;
  auto read = [&](std::uint8_t object, std::uint8_t n) { out.push_back({object, std::uint8_t(0x10 + n)}); };
  switch (page) {
    case 0:
      for (std::uint8_t n : {4, 15, 12, 13, 14, 11, 2}) read(0x80, n);
      break;
    case 1:
      // Register 13 is left out of this run, as it is in v5ConfigBareLabels.
      for (std::uint8_t n = 4; n <= 12; ++n) read(0x90, n);
      read(0x90, 14);
      read(0x90, 15);
      break;
    case 2:
      // Four rows of fifteen make 60 reads. Numbering starts at 1, so timeslot 0 is not asked for.
      for (std::uint8_t row : {0x40, 0x50, 0x60, 0x70})
        for (std::uint8_t n = 1; n <= 15; ++n) read(row, n);
      break;
    case 3: {
      // Without this check a place of -1 would turn into a read of some other object: 0x0F for
      // ISDN, or 0xFF for PSTN.
      if (place < 0 || place > 15) break;
      const std::uint8_t object = std::uint8_t((isdn ? 0x10 : 0x00) + place);
      read(object, 2);
      read(object, 3);
      for (std::uint8_t n = 8; n <= 15; ++n) read(object, n);
      break;
    }
    default: break;
  }
  return out;
}

}  // namespace devices::v5
