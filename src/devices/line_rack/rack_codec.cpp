// Rack unit information, labels, captions, hints and glyphs.
#include "devices/line_rack/rack_codec.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/cp1251.h"

namespace devices::rack {

// Turns a unit's raw replies into what a slot button shows. A status reply becomes a UnitInfo,
// which keeps the block as sent and is read by reply offsets; caption, hint and glyph are then
// worked out from it on demand, with no state kept here. The label is decoded separately and
// handed to the hint as UTF-8, together with the finished caption.
std::optional<UnitInfo> decodeUnitInfo(std::span<const std::uint8_t> reply) {
  if (reply.size() < kStatusReplySize) return std::nullopt;
  UnitInfo u;
  std::memcpy(u.raw.data(), reply.data() + 4, kUnitBlockSize);
  return u;
}

std::optional<std::string> decodeLabel(std::span<const std::uint8_t> reply) {
  if (reply.size() < kLabelReplySize) return std::nullopt;
  std::string s;
  // Stops at the first NUL or after 15 bytes, so a label that fills its field without a terminator
  // still ends.
  for (std::size_t i = 0; i < kLabelKept && reply[12 + i] != 0; ++i) s.push_back(char(reply[12 + i]));
  return common::cp1251ToUtf8(s);
}

namespace {

std::string modemCaption(const UnitInfo& u) {
  // Bit 0 of byte 20 chooses the [LT] or [NT] mark.
  const bool lt = (u.at(20) & 1) != 0;
  const std::uint8_t model = u.at(14), variant = u.at(15);
  const char* side = lt ? "[LT]" : "[NT]";
  auto with = [&](const char* head, const char* tail) { return std::string(head) + side + tail; };
  switch (model) {
    case 1: return with("ЯЧ-28  (2E1\\Eth)  ", "    ");
    case 2:
      switch (variant) {
        case 1: return with("ЯЧ-29М (4E1\\Eth)  ", "    ");
        case 2: return with("ЯЧ-33  (4E1\\Eth)  ", "    ");
        case 3: return with("ЯЧ-29М-01(4E1\\Eth) ", "   ");
        case 4: return lt ? "ЯЧ-31М (4E1)        [LT]   " : "ЯЧ-31М   (4E1)      [NT]   ";
        // Variant 0 and those above 4 are shown as the base model.
        default: return with("ЯЧ-29  (2E1\\Eth)  ", "    ");
      }
    case 3: return with("ЯЧ-30  (2E1)         ", "    ");
    case 4: return with("ЯЧ-31  (2E1)         ", "    ");
    default: return "Тип не определен !       ";
  }
}

}  // namespace

// The low byte is the model code and the high byte the variant, so 0x0302 is code 2, variant 3.
// The returned pointers are string literals and need no freeing.
const char* regen63ModelName(std::uint16_t hw) {
  switch (hw) {
    case 0x0102: return "ЖОЛ-63К";
    case 0x0202: return "ЖОЛ-63-01";
    case 0x0302: return "ЖОЛ-68-01";
    case 0x0402: return "ЖОЛ-68";
    case 0x0502: return "ЖОЛ-63-02";
    case 0x0602: return "ЖОЛ-68-02";
    default: return "ЖОЛ-63";
  }
}

namespace {

// The regenerator captions pad the model and " [NN]" with blanks to one width of 31 characters.
std::string regenCaption(const char* model, int slot) {
  char idx[16];
  // The number shown is one less than the slot: slot 2 gives " [01]". Clamping keeps it to two
  // digits.
  std::snprintf(idx, sizeof idx, " [%02d]", std::clamp(slot - 1, 0, 99));
  std::string s = std::string(model) + idx;
  // Width counted in characters: the Cyrillic letters take two UTF-8 bytes each.
  std::size_t chars = 0;
  // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx). "ЖОЛ-09 [01]" is 14 bytes
  // but 11 characters, so it gets 20 blanks.
  for (unsigned char c : s) chars += (c & 0xC0) != 0x80;
  if (chars < 31) s.append(31 - chars, ' ');
  return s;
}

}  // namespace

// The type picks the caption; slot matters only for the two regenerator types. A zeroed UnitInfo
// has type 0 and falls to the default text.
std::string slotCaption(const UnitInfo& u, int slot) {
  switch (u.type()) {
    case kTypeModem: return modemCaption(u);
    case kTypeRegen9: return regenCaption("ЖОЛ-09", slot);
    case kTypeRegen63: return regenCaption(regen63ModelName(u.hardware()), slot);
    case kTypeChannelUnit: return "ЯШ-61                             ";
    case kTypeBoard: return "ЯЧ-32  (4E1\\Eth)            ";
    default: return "Неизвестное устройство";
  }
}

std::string slotHint(const UnitInfo& u, const std::string& caption, const std::string& label) {
  auto n = [](unsigned v) { return std::to_string(v); };
  std::string h = "Устройство: " + caption + "\nМетка: " + label + "\nАппаратная версия: " + n(u.at(14)) + "." +
                  n(u.at(15)) + "\nВерсия ПО: " + n(u.at(16)) + "." + n(u.at(17)) + "\n";
  // 0x0208 is major 2, minor 8 in the form of version(). The FPGA byte holds two nibbles: 0x13
  // prints as "1.3".
  if (u.type() == kTypeRegen63 && u.version() >= 0x0208) {
    const auto d = u.dslVersion();
    h += "Версия ПЛИС: " + n(u.fpga() >> 4) + "." + n(u.fpga() & 0x0F) + "\nВерсия DSL: " + n(d[0]) + "." + n(d[1]) +
         "." + n(d[2]);
  }
  return h;
}

Glyph slotGlyph(const UnitInfo& u) {
  if (u.alarm()) return u.loopOn() ? Glyph::RedYellow : Glyph::Red;
  return u.loopOn() ? Glyph::Yellow : Glyph::Green;
}

std::string modemModelName(std::uint8_t modelCode, std::uint8_t variant) {
  // Just the low four bits select the model here, so 0x12 counts as model 2, whereas modemCaption
  // compares the whole byte.
  switch (modelCode & 0x0F) {
    case 1: return "ЯЧ-28 ";
    case 2:
      switch (variant) {
        case 1: return "ЯЧ-29М ";
        case 2: return "ЯЧ-33 ";
        case 3: return "ЯЧ-29М-01 ";
        case 4: return "ЯЧ-31М ";
        default: return "ЯЧ-29 ";
      }
    case 3: return "ЯЧ-30 ";
    case 4: return "ЯЧ-31 ";
    default: return "ЯЧ-??? ";
  }
}

}  // namespace devices::rack
