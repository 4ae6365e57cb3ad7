// The channel block's configuration blocks, names, checksum and templates.
#include "devices/channel_block/yw_config.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/ByteReader.h"
#include "common/cp1251.h"
#include "common/crc16.h"

namespace devices::yw {

namespace {
// Exposes one channel block's settings as numbered byte blocks, reads names and texts out of the
// image, fills the set from a template and converts it to and from a flat cache form. The
// template, the cache writer and the cache reader reach the separate arrays through block(kind),
// whose spans alias the set, so they must not outlive it. Software 1.03 is the dividing line:
// below it the cache form is the image alone, and from it on the block list decides which blocks
// take part and in which order.
template <std::size_t N>
std::span<std::uint8_t> sp(std::array<std::uint8_t, N>& a) {
  return a;
}
// A field with no NUL yields all n bytes, so the scan stays inside the field even when the text
// fills it.
std::string ywFieldText(const std::uint8_t* p, std::size_t n) {
  std::size_t len = 0;
  while (len < n && p[len]) ++len;
  return std::string(reinterpret_cast<const char*>(p), len);
}
// Clears the field first so no tail of a longer old text remains, then copies at most n - 1 bytes
// to keep a closing NUL: a 21-byte name holds 20 characters. n must be at least 1, because n - 1
// would wrap at 0.
void ywPutText(std::uint8_t* p, std::size_t n, const std::string& cp1251) {
  std::memset(p, 0, n);
  std::memcpy(p, cp1251.data(), std::min(cp1251.size(), n - 1));
}
}  // namespace

// Runs of kinds index their array from the first kind of the run, so kind 10 is serial[1]. Only
// dslUnits[0] has a kind; the other two records cannot be reached here and so do not enter the
// cache form.
std::span<std::uint8_t> YwConfigSet::block(unsigned kind) {
  switch (kind) {
    case 1: return sp(image);
    case 2: return sp(dslUnits[0]);
    case 3: return sp(rs232);
    case 4: case 5: case 6: return sp(levels[kind - 4]);
    case 7: return sp(phoneWire);
    case 8: return sp(phoneTable);
    case 9: case 10: case 11: return sp(serial[kind - 9]);
    case 12: case 13: case 14: return sp(dualSerial[kind - 12]);
    default: return {};
  }
}

std::span<const std::uint8_t> YwConfigSet::block(unsigned kind) const {
  // Reuses the switch above. The cast is sound because the non-const overload changes nothing
  // itself, and the result turns into a span of const bytes.
  return const_cast<YwConfigSet*>(this)->block(kind);
}

void YwConfigSet::clearForLoad() {
  image.fill(0);
  phoneWire.fill(0);
  phoneTable.fill(0);
  dslUnits[0].fill(0);
  for (auto& l : levels) l.fill(0);
  rs232.fill(0);
  for (auto& s : serial) s.fill(0);
  for (auto& s : dualSerial) s.fill(0);
}

void YwConfigSet::clampPhoneCount() {
  // Byte 0 is the entry count. 127 entries of 43 bytes take 5461 of the block's 5466 bytes, so a
  // stored count of 200 would lead a reader past the array.
  if (phoneTable[0] > kYwPhoneTableEntries) phoneTable[0] = std::uint8_t(kYwPhoneTableEntries);
}

std::string YwConfigSet::inputName(int i) const {
  if (i < 0 || i >= int(img::kInputCount)) return {};
  // Record i starts at 2363 + 90 * i, so the name of input 2 starts at byte 2543 and its alarm
  // text at 2567.
  return ywFieldText(&image[img::kInputs + std::size_t(i) * img::kInputSize + img::kInName], img::kInNameSize);
}
bool YwConfigSet::inputEnabled(int i) const {
  if (i < 0 || i >= int(img::kInputCount)) return false;
  return image[img::kInputs + std::size_t(i) * img::kInputSize + img::kInFlags] & 0x80;
}
std::string YwConfigSet::inputAlarmText(int i) const {
  if (i < 0 || i >= int(img::kInputCount)) return {};
  return ywFieldText(&image[img::kInputs + std::size_t(i) * img::kInputSize + img::kInAlarm], img::kInTextSize);
}
std::string YwConfigSet::inputNormText(int i) const {
  if (i < 0 || i >= int(img::kInputCount)) return {};
  return ywFieldText(&image[img::kInputs + std::size_t(i) * img::kInputSize + img::kInNorm], img::kInTextSize);
}

std::uint8_t YwConfigSet::moduleType(int position, std::uint16_t sw) const {
  if (position < 0 || position > 2) return 0;
  // In the older layout bytes 3..5 are also the kinds of ports 3..5, so there setModuleType
  // changes what YwPortName returns for those ports.
  return image[(sw >= ywVersion(1, 3) ? img::kModuleTypes : img::kOldModuleTypes) + std::size_t(position)];
}
void YwConfigSet::setModuleType(int position, std::uint16_t sw, std::uint8_t type) {
  if (position < 0 || position > 2) return;
  image[(sw >= ywVersion(1, 3) ? img::kModuleTypes : img::kOldModuleTypes) + std::size_t(position)] = type;
}

std::string YwModuleTypeName(unsigned type) {
  static const char* const kNames[kYwModuleTypeCount] = {
      "Нет модуля", "ЯЮ",     "QT",  "Э16", "Q41", "ЯЮ-5", "ЯЮ + усилитель", "ЯЮ-5 + усилитель",
      "ЯЮ упр.",    "ЯЮ упр. + усилитель", "ЩК", "Q52", "Q52 + резисторы", "Q73"};
  return type < kYwModuleTypeCount ? kNames[type] : "???";
}

std::string YwPortName(const YwConfigSet& cfg, std::uint16_t sw, unsigned port) {
  // There are eight kind bytes; index 8 would already read the first sync source.
  if (port > 7) return "???";
  if (sw >= ywVersion(1, 3)) {
    static const char* const kKinds[20] = {"E1 - B",        "E1 - A",           "Сл. связь - ЯШ-61",
                                           "Модуль ЯЮ",     "Модуль ЧТ",        "Э16, пара А",
                                           "Э16, пара В",   "Сл. связь, DSL A", "Сл. связь, DSL B",
                                           "Модуль Q41",    "???",              "???",
                                           "Модуль ЯЮ-5",   "Модуль ЯЮ + усилитель", "Модуль ЯЮ-5 + усилитель",
                                           "Модуль ЯЮ",     "Модуль ЯЮ + усилитель", "Модуль ЩК",
                                           "Модуль Q52",    "Модуль Q73"};
    const unsigned k = cfg.image[img::kPortKinds + port];
    return k < 20 ? kKinds[k] : "???";
  }
  switch (port) {
    case 0: return "E1 - B";
    case 1: return "E1 - A";
    case 2: return "Сл. связь - ЯШ-61";
    case 3: case 4: case 5: {
      const unsigned k = cfg.image[img::kPortKinds + port];
      return k == 1 ? "ЯШ-062" : k == 2 ? "ЯШ-063" : "???";
    }
    case 6: return "Сл. связь - A";
    case 7: return "Сл. связь - B";
    default: return "???";
  }
}

unsigned YwTimeslotOf(const YwConfigSet& cfg, std::uint8_t address) {
  // The 8-bit address cannot leave the 256-entry table. The mask drops the top three bits: an
  // entry of 0x30 gives timeslot 16.
  return cfg.image[img::kTimeslots + address] & 0x1F;
}

std::uint16_t YwConfigCrc(const YwConfigSet& cfg, std::uint16_t sw) {
  if (sw >= ywVersion(1, 3)) return 0;
  return common::Crc16Update(0xFFFF, cfg.image.data(), cfg.image.size());
}

void YwApplyTemplate(YwConfigSet& cfg, YwTemplate t, const YwBlockList& list, std::uint16_t sw) {
  const bool u13 = t == YwTemplate::U13;
  auto& im = cfg.image;
  // Port kinds and module types stay; the rest of the main block starts from zero.
  std::array<std::uint8_t, 8> kinds;
  // These must be saved before the wipe below. The older layout's module types, bytes 3..5, lie
  // within the eight bytes and so survive too.
  std::copy_n(&im[0], 8, kinds.begin());
  std::array<std::uint8_t, 3> modules;
  std::copy_n(&im[img::kModuleTypes], 3, modules.begin());
  std::fill_n(&im[img::kMain], img::kMainSize, std::uint8_t(0));
  std::copy(kinds.begin(), kinds.end(), &im[0]);
  std::copy(modules.begin(), modules.end(), &im[img::kModuleTypes]);

  // Port 0 gets source 2 and port 1 source 1 in both templates; ports 2..7 get 1 in U13 and 0 in
  // X17.
  im[img::kSyncSources] = 2;
  for (std::size_t p = 1; p < 8; ++p) im[img::kSyncSources + p] = u13 || p == 1 ? 1 : 0;
  // The editor model reads bit 1 as pair B and bits 2..4 as the E1 A, E1 B and LVDS locks, so U13
  // selects pair B alone and X17 adds the three locks.
  im[16] = u13 ? 0x02 : 0x1E;
  im[18] = 0x20;
  im[20] = 0x20;
  // Bytes 21 and 22 hold the cell that carries timeslot 16 in each of the first two runs of 32.
  // They match the table written below, where cell 16 of each run has that number.
  im[21] = 16;
  im[22] = 16;
  common::storeU16Le(&im[25], 1);
  im[28] = 0x20;
  for (std::size_t i = 37; i <= 40; ++i) im[i] = 1;
  common::storeU16Le(&im[img::kLogPerDay], 8192);

  std::fill_n(&im[img::kMapper], img::kMapperSize, std::uint8_t(0));
  // Numbers each run of 32 cells from 0 to 31, so address 40 gets timeslot 8.
  for (std::size_t a = 0; a < img::kTimeslotsSize; ++a) im[img::kTimeslots + a] = std::uint8_t(a & 0x1F);
  if (u13)
    for (unsigned c = 1; c < 32; ++c) {
      // Cells 0 and 16 stay zero. The others are cross-linked between the first two runs: cell 5
      // names cell 37 and cell 37 names cell 5.
      if (c == 16) continue;
      std::uint8_t* e0 = &im[img::kMapper + c * 8];
      std::uint8_t* e1 = &im[img::kMapper + (32 + c) * 8];
      e0[0] = std::uint8_t(32 + c);
      e0[5] = 1;
      e1[0] = std::uint8_t(c);
      e1[5] = 1;
    }

  for (int i = 1; i <= 5; ++i) {
    std::uint8_t* r = &im[img::kInputs + std::size_t(i - 1) * img::kInputSize];
    char b[48];
    std::snprintf(b, sizeof b, "Вход %d", i);
    ywPutText(r + img::kInName, img::kInNameSize, common::utf8ToCp1251(b));
    std::snprintf(b, sizeof b, "Вход %d - Авария", i);
    ywPutText(r + img::kInAlarm, img::kInTextSize, common::utf8ToCp1251(b));
    std::snprintf(b, sizeof b, "Вход %d - Норма", i);
    ywPutText(r + img::kInNorm, img::kInTextSize, common::utf8ToCp1251(b));
    // The input records are not wiped above, so the OR keeps the other seven flag bits as they
    // were.
    r[img::kInFlags] |= 0x80;
  }

  if (sw < ywVersion(1, 3)) return;
  const bool dsl = list.variant == std::uint8_t(YwVariant::Dsl);
  for (std::size_t i = 0; i < list.count(); ++i) {
    const unsigned kind = list.kinds[i];
    auto b = cfg.block(kind);
    if (kind == kYwBlockDslUnit) {
      // Clears the bytes that the DSL branch builds up with OR, so that byte 18, for one, ends as
      // exactly 3. Bytes named neither here nor in the chosen branch keep their old value.
      for (std::size_t k : {0, 1, 2, 4, 5, 9, 18}) b[k] = 0;
      if (dsl) {
        b[18] |= 1;
        b[8] = 0;
        b[9] |= 1;
        b[1] |= 0x20;
        b[0] |= 3;
        b[4] |= 2;
        b[6] = 8;
        b[13] = 8;
        b[20] = 0;
        b[18] |= 2;
        b[9] |= 2;
      } else if (u13) {
        b[0] = 3;
        b[3] = 3;
        for (std::size_t k : {8, 10, 13, 19, 20}) b[k] = 0;
        b[6] = 3;
        b[9] = 3;
        b[18] = 3;
      } else {
        b[0] = 2;
        for (std::size_t k : {3, 6, 8, 10, 13, 19, 20}) b[k] = 0;
        b[9] = 3;
        b[18] = 3;
      }
    } else if (kind == kYwBlockRs232) {
      b[0] = 1;
      b[1] = 23;
    } else if (kind >= kYwBlockLevels && kind <= kYwBlockLevels + 2) {
      const std::uint8_t lv[4] = {26, 59, 26, 59};
      std::copy(lv, lv + 4, b.begin());
    } else if (kind >= kYwBlockPhoneWires) {
      std::fill(b.begin(), b.end(), std::uint8_t(0));
    }
  }
}

std::vector<std::uint8_t> YwCacheBytes(const YwConfigSet& cfg, const YwBlockList& list, std::uint16_t sw) {
  if (sw < ywVersion(1, 3)) return std::vector<std::uint8_t>(cfg.image.begin(), cfg.image.end());
  std::vector<std::uint8_t> out;
  out.reserve(list.total);
  // A zero kind ends the list.
  for (std::size_t i = 0; i < kYwMaxBlocks && list.kinds[i]; ++i) {
    auto b = cfg.block(list.kinds[i]);
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

bool YwSetFromCacheBytes(YwConfigSet& cfg, const YwBlockList& list, std::uint16_t sw,
                         std::span<const std::uint8_t> bytes) {
  if (sw < ywVersion(1, 3)) {
    if (bytes.size() < img::kSize) return false;
    std::copy_n(bytes.begin(), img::kSize, cfg.image.begin());
    return true;
  }
  std::size_t need = 0;
  for (std::uint8_t k : list.kinds) need += ywBlockSize(k);
  // All sizes are checked before the first write, so a short input leaves cfg unchanged; surplus
  // bytes are ignored. The check relies on ywBlockSize(k) agreeing with the size of block(k),
  // which the copy uses.
  if (bytes.size() < need) return false;
  std::size_t at = 0;
  for (std::uint8_t k : list.kinds) {
    auto b = cfg.block(k);
    std::copy_n(bytes.begin() + std::ptrdiff_t(at), b.size(), b.begin());
    at += b.size();
  }
  // The count byte has just come from stored data, so it must be limited before the table is used.
  cfg.clampPhoneCount();
  return true;
}

}  // namespace devices::yw
