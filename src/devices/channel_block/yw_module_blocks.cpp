// The module settings blocks.
#include "devices/channel_block/yw_module_blocks.h"

#include <charconv>

namespace devices::yw {

namespace {
// Translates module settings between their stored bytes and dialog list positions, and picks the
// dialog for a module slot. YwSerialToView() and YwSerialFromView() are used as a pair around an
// edit, and the writer rebuilds all three bytes from the view alone. YwChooseModuleDialog() only
// reads the configuration and the list of held blocks.
constexpr std::array<std::uint8_t, 5> kRs232Codes = {23, 11, 7, 5, 3};
constexpr std::array<const char*, 4> kSchemesAsync = {"Точка-точка", "Ведущий", "Ведомый", "Общая шина"};
constexpr std::array<const char*, 2> kSchemesTransparent = {"Точка-точка", "Ведущий"};
}  // namespace

std::optional<int> YwRs232RateIndex(std::uint8_t code) {
  for (std::size_t i = 0; i < kRs232Codes.size(); ++i)
    if (kRs232Codes[i] == code) return int(i);
  return std::nullopt;
}

std::uint8_t YwRs232RateCode(int index) {
  // Position 0 and any position outside the list both give 23, the first code in the table.
  return index >= 1 && index <= 4 ? kRs232Codes[std::size_t(index)] : std::uint8_t(23);
}

int YwClampLevelText(const std::string& text) {
  long long v = 0;
  const char* b = text.data();
  const char* e = b + text.size();
  while (b < e && *b == ' ') ++b;
  const auto r = std::from_chars(b, e, v);
  // The number does not fit in long long, so only its sign matters. Reading *b is valid, since
  // this error means digits were found.
  if (r.ec == std::errc::result_out_of_range) return *b == '-' ? 0 : 255;
  // The whole rest of the text must be a number: "12a" and "12 " give 0, while "300" goes on to
  // become 255.
  if (r.ec != std::errc() || r.ptr != e || v < 1) return 0;
  return v > 255 ? 255 : int(v);
}

YwSerialView YwSerialToView(std::span<const std::uint8_t, 3> b) {
  YwSerialView v;
  v.transparent = b[0] & 0x80;
  const int c = b[1] & 0x0F;
  // The list is rotated against the codes: 0..7 are positions 2..9, and 8 and 9 are positions 0
  // and 1.
  v.asyncRate = c <= 7 ? c + 2 : c - 8;
  if (v.asyncRate > 9) v.asyncRate = -1;  // codes 10..15 name no rate of the list
  v.syncRate = b[2] & 1;
  v.loop = b[0] & 1;
  v.nineBits = b[1] & 0x40;
  switch ((b[0] >> 2) & 3) {
    case 0: v.bias = 0; break;
    case 3: v.bias = 1; break;
    case 2: v.bias = 2; break;
    // Value 1 has no list position, so bias stays empty; writing the view back then stores 0 in
    // these bits.
    default: break;
  }
  v.scheme = (b[0] >> 4) & 3;
  return v;
}

// Only the current mode's rate is stored; the other mode's settings are dropped. Example:
// asynchronous, rate position 1, nine bits, scheme 2, loop and bias 1 give 0x2D, 0x49, 0x00.
void YwSerialFromView(const YwSerialView& v, std::span<std::uint8_t, 3> b) {
  b[0] = b[1] = b[2] = 0;
  if (!v.transparent) {
    if (v.nineBits) b[1] |= 0x40;
    if (v.asyncRate >= 0) b[1] |= std::uint8_t((v.asyncRate <= 1 ? v.asyncRate + 8 : v.asyncRate - 2) & 0x0F);
  } else {
    b[0] |= 0x80;
    if (v.syncRate == 1) b[2] |= 1;
  }
  b[0] |= std::uint8_t((v.scheme & 3) << 4);
  if (v.loop) b[0] |= 1;
  if (v.bias == 1) b[0] |= 0x0C;
  else if (v.bias == 2) b[0] |= 0x08;
}

// The span points at constant arrays with static storage, so the caller may keep it.
std::span<const char* const> YwSerialSchemes(bool transparent) {
  if (transparent) return kSchemesTransparent;
  return kSchemesAsync;
}

YwModuleChoice YwChooseModuleDialog(const YwConfigSet& cfg, const YwBlockList& list, int slot,
                                    std::uint16_t sw, std::uint16_t hw) {
  YwModuleChoice c;
  if (slot < 0 || slot > 2) return c;
  c.type = cfg.moduleType(slot, sw);
  // Counts modules of the family in lower slots, which gives the block index.
  const auto lower = [&](auto family) {
    int n = 0;
    for (int s = 0; s < slot; ++s)
      if (family(cfg.moduleType(s, sw))) ++n;
    return n;
  };
  const auto serial = [](std::uint8_t t) { return t == 4 || t == 11 || t == 12; };
  const auto voice = [](std::uint8_t t) { return t == 5 || t == 7 || t == 8 || t == 9 || t == 10; };
  const bool newHw = hw >= ywVersion(4, 0);
  switch (c.type) {
    case 0: case 1: case 2: case 6: c.dialog = YwModuleDialog::NoSettings; break;
    case 3:
      if (list.has(2)) c.dialog = YwModuleDialog::DslUnit;
      // The DSL block index is the slot itself, not a count of lower modules.
      c.index = slot;
      break;
    case 4: case 11: case 12:
      if (newHw) {
        c.dialog = YwModuleDialog::Serial;
        c.index = lower(serial);
      } else if (list.has(3)) {
        c.dialog = YwModuleDialog::Rs232;
      }
      break;
    case 13:
      if (newHw) {
        c.dialog = YwModuleDialog::DualSerial;
        c.index = lower([](std::uint8_t t) { return t == 13; });
      }
      break;
    case 5: case 7: case 8: case 9: case 10:
      if (newHw) {
        c.dialog = YwModuleDialog::Level;
        c.index = lower(voice);
      } else if (list.has(4) || list.has(5) || list.has(6)) {
        c.dialog = YwModuleDialog::Level;
        const std::uint8_t t = c.type;
        // Older hardware counts only modules of the same type, newer hardware all voice types.
        // With types 5, 4, 8 in the slots, slot 2 gets index 0 here but 1 on newer hardware.
        c.index = lower([t](std::uint8_t x) { return x == t; });
      }
      break;
    default: break;
  }
  // Three slots give at most indexes 0..2; a block array never is addressed beyond its end.
  if (c.index > 2) c.index = 2;
  return c;
}

}  // namespace devices::yw
