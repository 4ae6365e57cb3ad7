// The channel block's block list by software version.
#include "devices/channel_block/yw_blocks.h"

#include <initializer_list>

#include "common/ByteReader.h"

namespace devices::yw {

// Picks the configuration blocks for a software version and sums their sizes. YwBuildBlockList()
// tests the ranges from 2.00 up, then the exact 1.x minors, and make() stores the chosen kinds in
// the given order. The array starts zeroed, so its unused tail ends the list for count() and
// has(). The flat form is one variant byte, 32 kinds and the total at offset 33.
std::array<std::uint8_t, kYwBlockListBytes> YwBlockList::bytes() const {
  std::array<std::uint8_t, kYwBlockListBytes> b{};
  b[0] = variant;
  for (std::size_t i = 0; i < kYwMaxBlocks; ++i) b[1 + i] = kinds[i];
  common::storeU32Le(&b[33], total);
  return b;
}

std::size_t YwBlockList::count() const {
  std::size_t n = 0;
  while (n < kYwMaxBlocks && kinds[n]) ++n;
  return n;
}

bool YwBlockList::has(unsigned kind) const {
  for (std::size_t i = 0; i < count(); ++i)
    if (kinds[i] == kind) return true;
  return false;
}

namespace {
YwBlockList make(YwVariant variant, std::initializer_list<std::uint8_t> kinds) {
  YwBlockList l;
  l.variant = std::uint8_t(variant);
  std::size_t i = 0;
  for (std::uint8_t k : kinds) {
    l.kinds[i++] = k;
    // For version 1.16 this adds up 2813 + 23 + 4 + 5466 = 8306 bytes.
    l.total += std::uint32_t(ywBlockSize(k));
  }
  return l;
}
}  // namespace

YwBlockList YwBuildBlockList(std::uint16_t v) {
  using V = YwVariant;
  // The higher range is tested first, since 2.11 also passes the test for 2.00.
  if (v >= ywVersion(2, 11)) return make(V::E1, {1, 2, 4, 5, 6, 9, 10, 8, 11, 12, 13, 14});
  if (v >= ywVersion(2, 0)) return make(V::E1, {1, 2, 4, 5, 6, 3, 8});
  if (ywMajor(v) == 1) {
    switch (ywMinor(v)) {
      case 3: case 12: case 19: return make(V::E1, {1});
      case 10: case 11: return make(V::E1, {1, 2});
      case 13: return make(V::E1, {1, 3});
      case 14: return make(V::E1, {1, 2, 7});
      case 15: return make(V::E1, {1, 3, 7});
      case 16: case 20: return make(V::Dsl, {1, 2, 4, 8});
      case 17: case 22: case 23: return make(V::E1, {1, 2, 8});
      case 18: case 21: return make(V::E1, {1, 3, 8});
      default: break;
    }
  }
  return make(V::Unknown, {1});
}

}  // namespace devices::yw
