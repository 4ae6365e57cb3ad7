// Tagged configuration image: directory, sections and their translation to and from the program's blocks.
#include "devices/channel_block/yw_tagged_image.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "common/ByteReader.h"

namespace devices::yw {

namespace {

// Converts between the packed program blocks of a YwConfigSet and an image made of sections.
// Writing goes through serialize, which calls buildDirectory, fills the sections by tag and turns
// the directory's relative offsets into absolute ones. Reading goes through unpack, which
// validates the entries, gathers the sections in zeroed buffers and hands these to the take
// functions, the counterparts of the section builders. Both directions match unit sections to
// blocks by counting per class in directory order. The software and hardware versions must be set
// beforehand, since they decide which sections are written, their lengths and the meaning of some
// bits.
constexpr std::size_t kMainLen = 78, kPairLen = 17, kDslLen = 38, kPhoneHeaderLen = 34;
constexpr std::size_t kPhoneHead = 5;  // count and reserved bytes before the phone entries in block 8
constexpr std::uint16_t kTaggedSw201 = 0x0201, kTaggedSw207 = 0x0207, kTaggedHw400 = 0x0400;

enum class UnitClass { None, Dsl, Rs232, Serial, Level, DualSerial };

// Accepts a module type byte as well as a directory tag, because a unit section uses its module
// type as its tag. Types 4, 11 and 12 change class with the hardware: a 2-byte section below 4.00,
// a 3-byte one from 4.00.
UnitClass unitClass(unsigned tagOrType, std::uint16_t hw) {
  switch (tagOrType) {
    case 3: return UnitClass::Dsl;
    case 4: case 11: case 12: return hw < kTaggedHw400 ? UnitClass::Rs232 : UnitClass::Serial;
    case 5: case 7: case 8: case 9: case 10: return UnitClass::Level;
    case 13: return UnitClass::DualSerial;
    default: return UnitClass::None;
  }
}

std::size_t unitLength(UnitClass c) {
  switch (c) {
    case UnitClass::Dsl: return kDslLen;
    case UnitClass::Rs232: return 2;
    case UnitClass::Serial: return 3;
    case UnitClass::Level: return 4;
    case UnitClass::DualSerial: return 6;
    default: return 0;
  }
}

// The block a unit of a class takes, the k-th of its kind (the single RS-232C block serves every such unit).
template <typename Set, typename Byte = std::conditional_t<std::is_const_v<Set>, const std::uint8_t, std::uint8_t>>
std::span<Byte> unitBlock(Set& cfg, UnitClass c, std::size_t k) {
  switch (c) {
    case UnitClass::Rs232: return cfg.rs232;
    // From the fourth unit of a class on, the span is empty, so a reader copies nothing instead of
    // running past the three blocks.
    case UnitClass::Serial: return k < 3 ? std::span<Byte>(cfg.serial[k]) : std::span<Byte>();
    case UnitClass::Level: return k < 3 ? std::span<Byte>(cfg.levels[k]) : std::span<Byte>();
    case UnitClass::DualSerial: return k < 3 ? std::span<Byte>(cfg.dualSerial[k]) : std::span<Byte>();
    default: return {};
  }
}

// The enumerator value indexes the six-element `used` counters of serialize and unpack; a further
// class needs both arrays enlarged.
std::size_t classIndex(UnitClass c) { return std::size_t(c); }

bool taggedBit(unsigned v, unsigned b) { return (v >> b) & 1u; }

// --- sections from the configuration -----------------------------------------------------------------------------

std::vector<std::uint8_t> mainSection(const YwConfigSet& cfg) {
  const auto& m = cfg.image;
  std::vector<std::uint8_t> s(kMainLen, 0);
  std::copy_n(&m[43], 3, &s[1]);
  std::copy_n(&m[0], 8, &s[4]);
  std::copy_n(&m[8], 8, &s[12]);
  // Byte 16 is split over three places: bits 0-1 here, bits 2-4 in the word at 34, bit 7 in byte
  // 38. For 0x94 that gives 0, 0x0A and 0x80, which takeMain joins to 0x94 again. Bits 5 and 6 are
  // not carried.
  s[20] = m[16] & 0x03;
  s[21] = taggedBit(m[21], 7) ? 0x02 : 0x00;
  common::storeU16Be(&s[22], m[17]);
  s[24] = taggedBit(m[18], 7) ? 1 : 0;
  // Bit 7 has gone to byte 24; the mask passes bits 0-3 and 5, so bits 4 and 6 do not reach the
  // image.
  s[25] = m[18] & 0x2F;
  s[26] = m[21] & 0x7F;
  s[27] = taggedBit(m[22], 7) ? 0x02 : 0x00;
  common::storeU16Be(&s[28], m[19]);
  s[30] = taggedBit(m[20], 7) ? 1 : 0;
  s[31] = m[20] & 0x2F;
  s[32] = m[22] & 0x7F;
  s[33] = m[47];
  common::storeU32Be(&s[34], std::uint32_t((m[16] >> 2) & 0x07) << 1);
  s[38] = m[16] & 0x80;
  std::copy_n(&m[37], 4, &s[40]);
  // The configuration keeps this word little-endian and the image big-endian; takeMain swaps it
  // back.
  common::storeU16Be(&s[44], common::loadU16Le(&m[41]));
  common::storeU32Be(&s[46], m[48]);
  s[50] = m[49];
  return s;
}

std::vector<std::uint8_t> pairSection(const YwConfigSet& cfg, bool pairB) {
  const auto& m = cfg.image;
  // The codes of the two pairs are interleaved in the configuration: A takes bytes 27, 29, 31, 33
  // and 35, B takes 28 to 36 in the same steps.
  const std::size_t ab = pairB ? 25 : 23, codes = pairB ? 28 : 27;
  std::vector<std::uint8_t> s(kPairLen, 0);
  // Bits 5 and 4 each become the top bit of a byte of their own. For 0x35, s[1] is 0x80 and s[2]
  // is 0x85; takePair turns these into 0x35 again.
  s[1] = taggedBit(m[ab], 5) ? 0x80 : 0x00;
  s[2] = std::uint8_t((m[ab] & 0x0F) | (taggedBit(m[ab], 4) ? 0x80 : 0x00));
  for (std::size_t i = 0; i < 5; ++i) s[3 + 2 * i] = m[codes + 2 * i];
  s[12] = m[47];
  return s;
}

// One line of the DSL unit section (17 bytes from `at`).
void dslLine(std::vector<std::uint8_t>& s, std::size_t at, const std::uint8_t* r, bool lineB, bool lt) {
  // Each line has its own flag word and the byte after it, at 1-3 for A and 4-6 for B. The bits in
  // bytes 7, 8, 9 and 18 are shared by both lines.
  const unsigned flags = common::loadU16Le(&r[lineB ? 4 : 1]);
  s[at] = r[lineB ? 6 : 3];
  // Flag bits 6-9 move to bits 1-4 and flag bit 5 to bit 7, leaving bit 0 for `lt`. Flags 0x0165
  // without `lt` give 0x8A here and 0x05 in the next byte.
  s[at + 1] = std::uint8_t((lt ? 1 : 0) | (((flags >> 6) & 0x0F) << 1) | (taggedBit(flags, 5) ? 0x80 : 0));
  s[at + 2] = std::uint8_t((flags & 0x0F) | (taggedBit(flags, 4) ? 0x80 : 0));
  for (unsigned k = 0; k < 4; ++k) {
    // A source whose flag is clear leaves its two bytes zero, whatever the configuration still
    // holds for it.
    if (!taggedBit(flags, k)) continue;
    s[at + 3 + 2 * k] = r[10 + 2 * k + (lineB ? 1 : 0)];
    s[at + 4 + 2 * k] = std::uint8_t((taggedBit(r[7], k) ? 1 : 0) | (taggedBit(r[8], k) ? 2 : 0) | (taggedBit(r[8], 4 + k) ? 4 : 0) |
                                     (taggedBit(r[9], k) ? 8 : 0) | (taggedBit(r[18], k) ? 16 : 0));
  }
  if (taggedBit(flags, 4)) {
    s[at + 11] = r[lineB ? 20 : 19];
    s[at + 12] = r[21];
  }
}

std::vector<std::uint8_t> dslSection(const YwConfigSet& cfg, std::uint16_t sw) {
  const std::uint8_t* r = cfg.dslUnits[0].data();
  std::vector<std::uint8_t> s(kDslLen, 0);
  common::storeU32Be(&s[0], taggedBit(r[0], 3) ? 1u : 0u);
  // Below software 2.07 bit 0 of the unit's first byte serves both lines; from 2.07 line A has bit
  // 2 and line B keeps bit 0.
  dslLine(s, 4, r, false, sw < kTaggedSw207 ? taggedBit(r[0], 0) : taggedBit(r[0], 2));
  dslLine(s, 21, r, true, taggedBit(r[0], 0));
  return s;
}

// --- sections into the configuration -----------------------------------------------------------------------------

void takeMain(YwConfigSet& cfg, const std::uint8_t* s) {
  auto& m = cfg.image;
  std::copy_n(&s[4], 16, &m[0]);
  const std::uint32_t locks = common::loadU32Be(&s[34]);
  // The lock bits 1-3 return to bits 2-4. The other parts are ORed in unmasked, so bits set in
  // s[20] beyond the lowest two would also land in this byte.
  m[16] = std::uint8_t(s[20] | (taggedBit(locks, 1) ? 4 : 0) | (taggedBit(locks, 2) ? 8 : 0) | (taggedBit(locks, 3) ? 16 : 0) |
                       (taggedBit(s[38], 7) ? 128 : 0));
  // The service channel selectors travel as big-endian u16 values: the byte itself at 23 and 29.
  m[17] = std::uint8_t(common::loadU16Be(&s[22]));
  // Only the exact value 1 sets bit 7; another nonzero value counts as clear.
  m[18] = std::uint8_t((s[24] == 1 ? 128 : 0) | s[25]);
  m[19] = std::uint8_t(common::loadU16Be(&s[28]));
  m[20] = std::uint8_t((s[30] == 1 ? 128 : 0) | s[31]);
  m[21] = std::uint8_t((taggedBit(s[21], 1) ? 128 : 0) | s[26]);
  m[22] = std::uint8_t((taggedBit(s[27], 1) ? 128 : 0) | s[32]);
  std::copy_n(&s[1], 3, &m[43]);
  std::copy_n(&s[40], 4, &m[37]);
  common::storeU16Le(&m[41], common::loadU16Be(&s[44]));
  m[47] = s[33];
  m[48] = std::uint8_t(common::loadU32Be(&s[46]));
  m[49] = s[50];
}

void takePair(YwConfigSet& cfg, const std::uint8_t* s, bool pairB) {
  auto& m = cfg.image;
  const std::size_t ab = pairB ? 25 : 23, codes = pairB ? 28 : 27;
  // The source bit is accepted either in place (bit 4) or as bit 7. The 16-bit store also zeroes
  // the byte after `ab`.
  common::storeU16Le(&m[ab], std::uint16_t((taggedBit(s[1], 7) ? 0x20 : 0) | (s[2] & 0x1F) | (taggedBit(s[2], 7) ? 0x10 : 0)));
  for (std::size_t i = 0; i < 5; ++i) m[codes + 2 * i] = s[3 + 2 * i];
}

void takeDslLine(std::uint8_t* r, const std::uint8_t* s, std::size_t at, bool lineB) {
  const std::uint8_t mode = s[at + 1], src = s[at + 2];
  const unsigned flags = (taggedBit(mode, 7) ? 0x20u : 0u) | (unsigned((mode >> 1) & 0x0F) << 6) | (src & 0x1Fu) |
                         (taggedBit(src, 7) ? 0x10u : 0u);
  common::storeU16Le(&r[lineB ? 4 : 1], std::uint16_t(flags));
  r[lineB ? 6 : 3] = s[at];
  for (unsigned k = 0; k < 4; ++k) {
    r[10 + 2 * k + (lineB ? 1 : 0)] = s[at + 3 + 2 * k];
    if (!taggedBit(flags, k)) continue;
    const std::uint8_t f = s[at + 4 + 2 * k];
    // These bytes are shared by both lines, so bits are ORed in and never cleared. This relies on
    // unpack having zeroed the unit record first; otherwise old bits would survive.
    if (taggedBit(f, 0)) r[7] |= std::uint8_t(1u << k);
    if (taggedBit(f, 1)) r[8] |= std::uint8_t(1u << k);
    if (taggedBit(f, 2)) r[8] |= std::uint8_t(1u << (4 + k));
    if (taggedBit(f, 3)) r[9] |= std::uint8_t(1u << k);
    if (taggedBit(f, 4)) r[18] |= std::uint8_t(1u << k);
  }
  r[lineB ? 20 : 19] = s[at + 11];
}

void takeDsl(YwConfigSet& cfg, const std::uint8_t* s, std::uint16_t sw) {
  std::uint8_t* r = cfg.dslUnits[0].data();
  // Bytes 5 and 22 are the second bytes of the two 17-byte line records, which start at 4 and 21.
  const bool ltA = taggedBit(s[5], 0), ltB = taggedBit(s[22], 0);
  if (sw < kTaggedSw207) {
    // One bit stands for both lines on these versions.
    if (ltA || ltB) r[0] |= 0x01;
  } else {
    if (taggedBit(common::loadU32Be(&s[0]), 0)) r[0] |= 0x08;
    if (ltA) r[0] |= 0x04;
    if (ltB) r[0] |= 0x01;
  }
  takeDslLine(r, s, 4, false);
  takeDslLine(r, s, 21, true);
}

}  // namespace

std::size_t YwTaggedCapacity(std::uint16_t t, std::uint16_t hw) {
  switch (t) {
    case tag::kMain: return kMainLen;
    case tag::kMapper: return img::kMapperSize;
    case tag::kTimeslots: return img::kTimeslotsSize;
    case tag::kInputs: return img::kInputSize * img::kInputCount;
    case tag::kPairA: case tag::kPairAExtra: case tag::kPairB: case tag::kPairBExtra: return kPairLen;
    case tag::kPhoneHeader: return kPhoneHeaderLen;
    case tag::kPhoneEntries: return kYwPhoneTableEntries * kYwPhoneEntrySize;
    // Below 4.00 the capacity of tag 13 is 0, although unitClass knows the tag at every version;
    // unpack uses this to ignore such a section.
    case 13: return hw >= kTaggedHw400 ? 6 : 0;
    default: return unitLength(unitClass(t, hw));
  }
}

std::size_t YwTaggedImageBound() {
  // The count and 32 entries take 1 + 14 * 32 = 449 bytes; each section is then reckoned as a full
  // phone table.
  return 1 + kYwTaggedEntrySize * kYwTaggedMaxEntries + kYwTaggedMaxEntries * kYwPhoneTableEntries * kYwPhoneEntrySize;
}

void YwTaggedImage::buildDirectory(const YwConfigSet& cfg) {
  m_dir.clear();
  std::uint32_t at = 0;
  auto add = [&](std::uint16_t t, std::size_t len) {
    m_dir.push_back({t, at, std::uint32_t(len)});
    at += std::uint32_t(len);
  };
  add(tag::kMain, kMainLen);
  add(tag::kMapper, img::kMapperSize);
  add(tag::kTimeslots, img::kTimeslotsSize);
  add(tag::kInputs, img::kInputSize * img::kInputCount);
  if (m_sw >= kTaggedSw201) {
    add(tag::kPhoneHeader, kPhoneHeaderLen);
    // The count byte is clamped to the table size, so a larger value cannot make serialize read
    // past the table. A count of 0 still yields an entry, of length 0.
    add(tag::kPhoneEntries, std::min<std::size_t>(cfg.phoneTable[0], kYwPhoneTableEntries) * kYwPhoneEntrySize);
  }
  // Position order decides which block each unit gets. At hardware 4.00, types 5, 4, 7 give
  // levels[0], serial[0] and levels[1], with lengths 4, 3 and 4. An unknown type adds no entry.
  for (int pos = 0; pos < 3; ++pos) {
    const unsigned type = cfg.image[img::kModuleTypes + std::size_t(pos)];
    const UnitClass c = unitClass(type, m_hw);
    if (c != UnitClass::None) add(std::uint16_t(type), unitLength(c));
  }
  add(tag::kPairA, kPairLen);
  add(tag::kPairB, kPairLen);
}

std::size_t YwTaggedImage::size() const {
  std::size_t n = 1 + kYwTaggedEntrySize * m_dir.size();
  for (const auto& e : m_dir) n += e.length;
  return n;
}

std::vector<std::uint8_t> YwTaggedImage::serialize(const YwConfigSet& cfg) {
  buildDirectory(cfg);
  // Section offsets count from here. Software 2.01 with three known units makes 11 entries, so
  // `head` is 155 and the main section starts at byte 155.
  const std::size_t head = 1 + kYwTaggedEntrySize * m_dir.size();
  std::vector<std::uint8_t> out(size(), 0);
  std::array<std::size_t, 6> used{};
  out[0] = std::uint8_t(m_dir.size());
  for (std::size_t i = 0; i < m_dir.size(); ++i) {
    const auto& e = m_dir[i];
    // The pair sections come last and are never empty, so this index stays inside the buffer even
    // for a phone section of length 0.
    std::uint8_t* dst = &out[head + e.offset];
    std::vector<std::uint8_t> sec;
    switch (e.tag) {
      case tag::kMain: sec = mainSection(cfg); break;
      case tag::kMapper: sec.assign(&cfg.image[img::kMapper], &cfg.image[img::kMapper] + img::kMapperSize); break;
      case tag::kTimeslots:
        sec.assign(&cfg.image[img::kTimeslots], &cfg.image[img::kTimeslots] + img::kTimeslotsSize);
        break;
      case tag::kInputs:
        sec.assign(&cfg.image[img::kInputs], &cfg.image[img::kInputs] + img::kInputSize * img::kInputCount);
        break;
      case tag::kPairA: sec = pairSection(cfg, false); break;
      case tag::kPairB: sec = pairSection(cfg, true); break;
      case tag::kPhoneHeader:
        sec.assign(kPhoneHeaderLen, 0);
        common::storeU16Be(sec.data(), std::min<std::uint16_t>(cfg.phoneTable[0], kYwPhoneTableEntries));
        break;
      case tag::kPhoneEntries: sec.assign(&cfg.phoneTable[kPhoneHead], &cfg.phoneTable[kPhoneHead] + e.length); break;
      case tag::kDslUnit: sec = dslSection(cfg, m_sw); break;
      default: {
        const UnitClass c = unitClass(e.tag, m_hw);
        const auto b = unitBlock(cfg, c, used[classIndex(c)]++);
        sec.assign(b.begin(), b.end());
        break;
      }
    }
    std::copy_n(sec.begin(), std::min<std::size_t>(sec.size(), e.length), dst);
    std::uint8_t* d = &out[1 + kYwTaggedEntrySize * i];
    // The entry's last four bytes are reserved and keep the zero of the buffer's initial fill.
    common::storeU16Be(d, e.tag);
    common::storeU32Be(d + 2, std::uint32_t(head + e.offset));
    common::storeU32Be(d + 6, e.length);
  }
  return out;
}

bool YwTaggedImage::unpack(std::span<const std::uint8_t> image, YwConfigSet& cfg, std::string* error) {
  auto fail = [&](const char* why) {
    if (error) *error = why;
    return false;
  };
  if (image.empty()) return fail("Образ конфигурации пуст");
  const std::size_t n = image[0];
  if (n > kYwTaggedMaxEntries) return fail("Образ конфигурации: больше 32 разделов");
  if (image.size() < 1 + kYwTaggedEntrySize * n) return fail("Образ конфигурации: каталог обрезан");
  std::vector<YwTaggedImageEntry> dir;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* d = &image[1 + kYwTaggedEntrySize * i];
    YwTaggedImageEntry e{common::loadU16Be(d), common::loadU32Be(d + 2), common::loadU32Be(d + 6)};
    // The sum is taken in 64 bits: offset 0xFFFFFFF0 with length 0x20 would wrap to 0x10 in 32
    // bits and pass.
    if (std::uint64_t(e.offset) + e.length > image.size()) return fail("Образ конфигурации: раздел за концом образа");
    const std::size_t cap = YwTaggedCapacity(e.tag, m_hw);
    // Capacity 0 marks a tag that is not kept, so its section may have any length that fits the
    // image and is skipped later.
    if (cap && e.length > cap) return fail("Образ конфигурации: раздел длиннее допустимого");
    dir.push_back(e);
  }

  // Every section lands in a cleared store first; only a whole image replaces the configuration.
  YwConfigSet next = cfg;
  next.image.fill(0);
  next.phoneTable.fill(0);
  for (auto& r : next.dslUnits) r.fill(0);
  for (auto& b : next.levels) b.fill(0);
  next.rs232.fill(0);
  for (auto& b : next.serial) b.fill(0);
  for (auto& b : next.dualSerial) b.fill(0);

  // Zeroed buffers of full length let the take functions read fixed offsets even when a section is
  // short or absent; the lacking bytes count as 0.
  std::array<std::uint8_t, kMainLen> mainSec{};
  std::array<std::uint8_t, kPairLen> pairA{}, pairB{};
  std::array<std::uint8_t, kDslLen> dsl{};
  std::array<std::uint8_t, kPhoneHeaderLen> phoneHead{};
  std::vector<std::uint8_t> phones;
  std::array<std::size_t, 6> used{};
  for (const auto& e : dir) {
    const std::uint8_t* s = image.data() + e.offset;
    auto into = [&](std::span<std::uint8_t> dst) { std::copy_n(s, std::min<std::size_t>(e.length, dst.size()), dst.data()); };
    switch (e.tag) {
      case tag::kMain: into(mainSec); break;
      case tag::kMapper: into(std::span(next.image).subspan(img::kMapper, img::kMapperSize)); break;
      case tag::kTimeslots: into(std::span(next.image).subspan(img::kTimeslots, img::kTimeslotsSize)); break;
      case tag::kInputs: into(std::span(next.image).subspan(img::kInputs, img::kInputSize * img::kInputCount)); break;
      case tag::kPairA: into(pairA); break;
      case tag::kPairB: into(pairB); break;
      case tag::kPhoneHeader: into(phoneHead); break;
      case tag::kPhoneEntries: phones.assign(s, s + e.length); break;
      case tag::kDslUnit: into(dsl); break;
      default: {
        const UnitClass c = unitClass(e.tag, m_hw);
        // A skipped section must not advance the counter, or later units of its class would land
        // in the wrong block.
        if (c == UnitClass::None || !YwTaggedCapacity(e.tag, m_hw)) break;
        into(unitBlock(next, c, used[classIndex(c)]++));
        break;
      }
    }
  }
  takeMain(next, mainSec.data());
  takePair(next, pairA.data(), false);
  takePair(next, pairB.data(), true);
  const unsigned count = common::loadU16Be(phoneHead.data());
  // A count of 128 or more leaves the phone table empty but does not fail the image.
  if (count < 128) {
    // Only whole entries that arrived are counted: a header of 10 with data for 6 gives 6. Without
    // phone sections both values are 0.
    const std::size_t have = std::min<std::size_t>(count, phones.size() / kYwPhoneEntrySize);
    next.phoneTable[0] = std::uint8_t(std::min<std::size_t>(have, kYwPhoneTableEntries));
    std::copy_n(phones.begin(), next.phoneTable[0] * kYwPhoneEntrySize, &next.phoneTable[kPhoneHead]);
  }
  takeDsl(next, dsl.data(), m_sw);
  // This is the first write to the caller's configuration, after the last point of failure.
  cfg = next;
  if (error) error->clear();
  return true;
}

}  // namespace devices::yw
