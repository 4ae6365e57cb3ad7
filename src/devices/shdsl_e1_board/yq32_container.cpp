// ЯЧ-32 configuration container codec.
#include "devices/shdsl_e1_board/yq32_container.h"

#include <algorithm>
#include <cstring>

#include "common/ByteReader.h"
#include "common/crc16.h"

namespace devices::yq32 {

namespace {
// Offsets count from the start of a section. {26, 2, 256} covers the 32 timeslots of 8 words,
// bytes 26 to 537. A multi-byte field missing here would go out in memory order, so a new one must
// be entered.
constexpr WireField kPairFields[] = {{1, 2, 1}, {3, 2, 1}};
constexpr WireField kE1Fields[] = {{22, 4, 1}, {26, 2, 256}, {573, 4, 1}, {577, 4, 1}};
constexpr WireField kPhoneFields[] = {{0, 2, 1}};

void swapAt(std::uint8_t* p, std::size_t width) { std::reverse(p, p + width); }
}  // namespace

// Maps ids 2 to 9 to the pair records, 10 to 29 to the E1 sections and 30 to the phone block. Id
// 12, for instance, is the third E1 section at 216 + 2 * 1061 = 2338.
bool sectionPlace(std::uint16_t id, SectionPlace& out) {
  if (id >= 2 && id <= 9) out = {kPairBase + (id - 2u) * kPairRecordSize, kPairRecordSize};
  else if (id >= 10 && id <= 29) out = {kE1Base + (id - 10u) * kE1SectionSize, kE1SectionSize};
  else if (id == 30) out = {kPhoneBase, kPhoneBlockSize};
  else return false;
  return true;
}

std::span<const WireField> wireFields(std::uint16_t id) {
  if (id >= 2 && id <= 9) return kPairFields;
  if (id >= 10 && id <= 29) return kE1Fields;
  if (id == 30) return kPhoneFields;
  return {};
}

void swapImageFields(ConfigImage& image) {
  for (std::uint16_t id = 2; id <= 30; ++id) {
    SectionPlace place;
    // The result can be ignored because every id from 2 to 30 has a place.
    sectionPlace(id, place);
    for (const WireField& f : wireFields(id))
      for (std::size_t k = 0; k < f.count; ++k) swapAt(&image[place.offset + f.offset + k * f.width], f.width);
  }
}

void clearConfigImage(ConfigImage& image) {
  image.fill(0);
  for (std::size_t r = 0; r < 8; ++r) image[kPairBase + r * kPairRecordSize + 1] |= 0x20;
  for (std::size_t s = 0; s < 20; ++s) {
    // The E1 model reads a set 0x08 as HDB3 and a clear one as AMI, so a plain zero image would
    // mean AMI.
    image[kE1Base + s * kE1SectionSize + 21] |= 0x08;
    image[kE1Base + s * kE1SectionSize + 20] = 1;
  }
}

std::vector<std::uint8_t> encodeContainer(const ConfigImage& image) {
  // The swap is done on a copy, since the caller's image has to stay in memory order.
  ConfigImage wire = image;
  swapImageFields(wire);
  std::vector<std::uint8_t> out(kContainerSize, 0);
  out[0] = std::uint8_t(kSectionCount);
  std::size_t at = kContainerHead;
  for (std::uint16_t id = 2; id <= 30; ++id) {
    SectionPlace place;
    sectionPlace(id, place);
    std::memcpy(&out[at], &wire[place.offset], place.length);
    // The checksum covers the bytes as sent, after the swap, and decodeContainer computes it over
    // the same form with the same start value.
    const std::uint16_t crc = Crc16Update(0xFFFF, &wire[place.offset], place.length);
    // Entries stand in id order after the count byte. Id 10 has its entry at 1 + 8 * 14 = 113 and
    // its section at 407 + 216 = 623.
    std::uint8_t* e = &out[1 + (id - 2u) * kEntrySize];
    common::storeU16Be(e, id);
    common::storeU32Be(e + 2, std::uint32_t(at));
    common::storeU32Be(e + 6, std::uint32_t(place.length));
    common::storeU32Be(e + 10, crc);
    at += place.length;
  }
  return out;
}

bool decodeContainer(std::span<const std::uint8_t> c, ConfigImage& image, std::string* error) {
  auto fail = [&](const char* text) {
    if (error) *error = text;
    return false;
  };
  if (c.empty()) return fail("Конфигурация платы пуста");
  // A count of 0 passes all the tests and leaves the image as it was.
  const std::size_t n = c[0];
  if (n > kMaxEntries) return fail("Ошибка в каталоге конфигурации: слишком много разделов");
  if (c.size() < 1 + n * kEntrySize) return fail("Ошибка в каталоге конфигурации: каталог неполон");
  std::vector<SectionEntry> entries;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* e = &c[1 + i * kEntrySize];
    SectionEntry s{common::loadU16Be(e), common::loadU32Be(e + 2), common::loadU32Be(e + 6), common::loadU32Be(e + 10)};
    SectionPlace place;
    if (!sectionPlace(s.id, place)) continue;  // other ids are skipped
    if (s.length != place.length) return fail("Ошибка в каталоге конфигурации: неверная длина раздела");
    // The sum is made in 64 bits. In 32 bits a large offset plus the length could wrap round to a
    // small number and pass.
    if (std::uint64_t(s.offset) + s.length > c.size())
      return fail("Ошибка в каталоге конфигурации: раздел вне конфигурации");
    if (s.crc != Crc16Update(0xFFFF, &c[s.offset], s.length))
      return fail("Ошибка контрольной суммы раздела конфигурации");
    entries.push_back(s);
  }
  // Every section checked: only now does anything reach the image.
  ConfigImage wire = image;
  // The present image is brought to wire order first, so that sections the container lacks return
  // unchanged from the swap back. Without this step their multi-byte fields would end up reversed.
  swapImageFields(wire);
  // Sections are copied in directory order, so the last entry wins when an id occurs twice.
  for (const SectionEntry& s : entries) {
    SectionPlace place;
    sectionPlace(s.id, place);
    std::memcpy(&wire[place.offset], &c[s.offset], s.length);
  }
  swapImageFields(wire);
  image = wire;
  return true;
}

}  // namespace devices::yq32
