// Gateway configuration files: the two forms and the conversions between them.
#include "devices/tdm_gateway/gw_model.h"

#include <algorithm>
#include <cstring>

#include "common/ByteReader.h"
#include "common/crc16.h"

namespace devices::gw {

using common::loadU16Be;
using common::loadU16Le;
using common::loadU32Be;
using common::loadU32Le;
using common::storeU16Be;
using common::storeU16Le;
using common::storeU32Be;
using common::storeU32Le;

// Converts a gateway configuration between its little-endian working form and the big-endian
// images exchanged with the device, and supplies per-type lookups, default settings and rate
// codes. gwToWire first updates file 3's header in the model, then copies the files, swaps their
// multi-byte fields and stamps CRC-32 values last, because a CRC covers the swapped bytes.
// gwFromWire undoes the swaps and does not look at the stamps, so a caller who needs them checked
// must do that beforehand.
GwFeatures gwFeaturesForType(std::uint16_t type) {
  switch (type) {
    case kTypeHN45: return {true, true, true};
    case kTypeHN47: return {false, true, true};
    case kTypeYI08: return {true, false, false};
    default: return {};
  }
}

const char* gwDesignation(std::uint16_t type) {
  switch (type) {
    case kTypeHN45: return "ХН-45";
    case kTypeHN47: return "ХН-47";
    case kTypeYI08: return "ЯИ-08";
    default: return "";
  }
}

std::size_t gwFileSize(int file) {
  switch (file) {
    case 1: return kFile1Size;
    case 2: return kFile2Size;
    case 3: return kFile3Size;
    case 4: return kFile4Size;
    case 5: return kFile5Size;
    case 6: return kFile6Size;
    default: return 0;
  }
}

namespace {

// One body serves GwModel and GwWire, const or not: the span's element type follows from
// f1.data(), so a const object yields read-only bytes. `block` matters only for file 3 of a
// GwWire, the type that has f3wire.
template <typename Files>
auto gwPickFile(Files& f, int n, bool block) -> decltype(std::span(f.f1.data(), std::size_t{})) {
  using Span = decltype(std::span(f.f1.data(), std::size_t{}));
  switch (n) {
    case 1: return Span(f.f1.data(), f.f1.size());
    case 2: return Span(f.f2.data(), f.f2.size());
    case 3:
      if constexpr (requires { f.f3wire; }) {
        auto& img = block ? f.f3converted : f.f3wire;
        return Span(img.data(), img.size());
      } else {
        return Span(f.f3.data(), f.f3.size());
      }
    case 4: return Span(f.f4.data(), f.f4.size());
    case 5: return Span(f.f5.data(), f.f5.size());
    case 6: return Span(f.f6.data(), f.f6.size());
    default: return Span();
  }
}

// Multi-byte fields of the switch body that change byte order: 24 words, one half word, the four priority
// half words; the byte at 98 and the priority table stay.
void gwSwapSwitchBody(std::uint8_t* body, bool toBig) {
  for (std::size_t off = 0; off < 96; off += 4) {
    if (toBig) storeU32Be(body + off, loadU32Le(body + off));
    else storeU32Le(body + off, loadU32Be(body + off));
  }
  for (std::size_t off : {std::size_t(96), std::size_t(115), std::size_t(117), std::size_t(119), std::size_t(121)}) {
    if (toBig) storeU16Be(body + off, loadU16Le(body + off));
    else storeU16Le(body + off, loadU16Be(body + off));
  }
}

void gwSwap32(std::uint8_t* p, bool toBig) {
  if (toBig) storeU32Be(p, loadU32Le(p));
  else storeU32Le(p, loadU32Be(p));
}
void gwSwap16(std::uint8_t* p, bool toBig) {
  if (toBig) storeU16Be(p, loadU16Le(p));
  else storeU16Le(p, loadU16Be(p));
}

// Converts the used link records and zeroes the free ones; `toBig` also fills in a missing packet size.
void gwConvertLinks(std::uint8_t* f1, bool toBig) {
  for (std::size_t i = 0; i < kLinkCount; ++i) {
    std::uint8_t* r = f1 + kLinksOffset + i * kLinkSize;
    // The state is a single byte, so it can be tested before any swap. Wiping a free record keeps
    // leftover bytes out of the image and its CRC.
    if (r[link::kState] == link::kStateFree) {
      std::memset(r, 0, kLinkSize);
      continue;
    }
    // Has to run before the swap, while the size is still little-endian. A used record of another
    // type keeps its zero.
    if (toBig && loadU16Le(r + link::kPacketSize) == 0) {
      if (r[link::kType] == link::kCes) storeU16Le(r + link::kPacketSize, 16);
      else if (r[link::kType] == link::kSatop) storeU16Le(r + link::kPacketSize, 965);
    }
    gwSwap16(r + link::kPacketSize, toBig);
    gwSwap32(r + link::kJbMax, toBig);
    gwSwap32(r + link::kJbLevel, toBig);
    gwSwap32(r + link::kTsMask, toBig);
    gwSwap16(r + link::kId, toBig);
  }
}

void gwConvertBundles(std::uint8_t* f4, bool toBig) {
  // The 16-bit field at offset 4 of each 16-byte port record: file offsets 10, 26, 42 and 58.
  for (std::size_t p = 0; p < kPortCount; ++p) gwSwap16(f4 + kPortsOffset + p * kPortSize + 4, toBig);
}

}  // namespace

std::span<std::uint8_t> GwModel::file(int n) { return gwPickFile(*this, n, false); }
std::span<const std::uint8_t> GwModel::file(int n) const { return gwPickFile(*this, n, false); }
std::span<std::uint8_t> GwWire::file(int n) { return gwPickFile(*this, n, false); }
std::span<const std::uint8_t> GwWire::file(int n) const { return gwPickFile(*this, n, false); }
std::span<std::uint8_t> GwWire::blockFile(int n) { return gwPickFile(*this, n, true); }
std::span<const std::uint8_t> GwWire::blockFile(int n) const { return gwPickFile(*this, n, true); }

std::uint32_t GwModel::swWord(std::size_t bodyOffset) const { return loadU32Le(&f3[kSwitchBody + bodyOffset]); }
void GwModel::setSwWord(std::size_t bodyOffset, std::uint32_t v) { storeU32Le(&f3[kSwitchBody + bodyOffset], v); }

void GwModel::setDefaults() {
  f2.fill(0);
  f3.fill(0);
  f4.fill(0);
  f5.fill(0);
  f6.fill(0);
  std::fill(f1.begin() + kLinksOffset, f1.end(), std::uint8_t(0));
  // Provisional header: gwToWire overwrites version and size by device type.
  storeU16Le(&f3[0], 3);
  storeU16Le(&f3[2], 135);
  storeU32Le(&f3[4], 0x060000FF);
  setSwWord(sw::kAutoNeg, 0xFFFFFFFF);
  setSwWord(sw::kSpeed, 0x000000FF);
  setSwWord(sw::kGspeed, 0x06000000);
  setSwWord(sw::kDuplex, 0x060000FF);
  setSwWord(sw::kFlow, 0x060000FF);
  // Code 31 with the kRateOn bit clear; gwRateFromCode turns it into (31 - 27) * 1048576 =
  // 4194304.
  for (std::size_t i = 0; i < 10; ++i) setSwWord(sw::kRate + 4 * i, 31);
  setSwWord(sw::kQos, 0x80000000);
  setSwWord(sw::kQos8021p, 0x07FFFFFF);
  storeU16Le(&f3[kSwitchBody + sw::kQosThreshold], 0xFA50);
  static constexpr std::uint8_t kTable[16] = {0x55, 0x55, 0x55, 0x55, 0, 0, 0, 0,
                                              0xFF, 0xFF, 0xFF, 0xFF, 0xAA, 0xAA, 0xAA, 0xAA};
  std::memcpy(&f3[kSwitchBody + sw::kPriorityTable], kTable, sizeof kTable);
  for (std::size_t i = 0; i < 4; ++i)
    storeU16Le(&f3[kSwitchBody + sw::kPriorityWords + 2 * i], std::uint16_t(1u << i));
}

// Zeroing the field first makes the result independent of an older stamp, so stamping twice gives
// the same bytes. An image too short for the field is left unchanged.
void gwStamp(std::span<std::uint8_t> image, std::size_t crcOffset) {
  if (crcOffset + 4 > image.size()) return;
  storeU32Be(image.data() + crcOffset, 0);
  storeU32Be(image.data() + crcOffset, common::Crc32(image));
}

bool gwStampValid(std::span<const std::uint8_t> image, std::size_t crcOffset) {
  if (crcOffset + 4 > image.size()) return false;
  // The field must be zeroed for the check but the input is const, hence a copy, sized for file 1,
  // the largest. A longer image counts as invalid.
  std::array<std::uint8_t, kFile1Size> copy{};
  if (image.size() > copy.size()) return false;
  std::memcpy(copy.data(), image.data(), image.size());
  storeU32Be(copy.data() + crcOffset, 0);
  return common::Crc32({copy.data(), image.size()}) == loadU32Be(image.data() + crcOffset);
}

std::size_t gwStampOffset(int file, std::span<const std::uint8_t> image) {
  switch (file) {
    case 1:
    case 4:
    case 5: return 0;
    case 3: {
      if (image.size() < kFile3Size) return kNoStamp;
      // The 123-byte body follows a 5-byte header below version 4 and an 8-byte one otherwise: 5 +
      // 123 = 128, 8 + 123 = 131. The version is read big-endian, so this needs the wire image,
      // not the working form.
      return loadU16Be(image.data()) < 4 ? 128 : 131;
    }
    default: return kNoStamp;
  }
}

namespace {

// The trailing CRC-32 of file 3's wire image covers the bytes before it.
void gwStampSwitch(std::span<std::uint8_t> image, std::size_t crcOffset) {
  storeU32Be(image.data() + crcOffset, common::Crc32(image.first(crcOffset)));
}

}  // namespace

GwWire gwToWire(GwModel& model, std::uint16_t deviceType) {
  const bool v3 = deviceType == kTypeHN45;
  // Done on the caller's model before f3 is copied below, so the model and both images of file 3
  // agree on version and size.
  storeU16Le(&model.f3[0], v3 ? 3 : 4);
  storeU16Le(&model.f3[2], v3 ? 132 : 135);
  model.setSwWord(sw::kCleared, 0);

  GwWire w;
  w.f2 = model.f2;
  w.f6 = model.f6;
  w.f5 = model.f5;
  gwSwap32(&w.f5[6], true);
  gwStamp(w.f5, 0);
  w.f1 = model.f1;
  gwConvertLinks(w.f1.data(), true);
  gwStamp(w.f1, 0);
  w.f4 = model.f4;
  gwConvertBundles(w.f4.data(), true);
  gwStamp(w.f4, 0);

  // File 3: the converted working form, then the wire layout of its version.
  auto& c = w.f3converted;
  // Once swapped, this copy supplies the body for both wire layouts below. Its mask at bytes 4 to
  // 7 stays unswapped and it gets no new CRC.
  c = model.f3;
  gwSwap16(&c[0], true);
  gwSwap16(&c[2], true);
  gwSwapSwitchBody(&c[kSwitchBody], true);
  auto& s = w.f3wire;
  s.fill(0);
  storeU16Be(&s[0], v3 ? 3 : 4);
  storeU16Be(&s[2], v3 ? 132 : 135);
  const std::uint32_t mask = loadU32Le(&model.f3[4]);
  if (v3) {
    // Version 3 has one byte for the mask, so the upper 24 bits are dropped: 0x060000FF goes out
    // as 0xFF and reads back as 0x000000FF.
    s[4] = std::uint8_t(mask);
    std::memcpy(&s[5], &c[kSwitchBody], kSwitchBodySize);
    gwStampSwitch(s, 128);
  } else {
    storeU32Be(&s[4], mask);
    std::memcpy(&s[8], &c[kSwitchBody], kSwitchBodySize);
    gwStampSwitch(s, 131);
  }
  return w;
}

GwModel gwFromWire(const GwWire& w, bool fromBlockImage) {
  GwModel m;
  m.f2 = w.f2;
  m.f6 = w.f6;
  m.f5 = w.f5;
  gwSwap32(&m.f5[6], false);
  m.f1 = w.f1;
  gwConvertLinks(m.f1.data(), false);
  m.f4 = w.f4;
  gwConvertBundles(m.f4.data(), false);

  if (fromBlockImage) {
    m.f3 = w.f3converted;
    gwSwap16(&m.f3[0], false);
    gwSwap16(&m.f3[2], false);
  } else {
    const auto& s = w.f3wire;
    const std::uint16_t version = loadU16Be(&s[0]);
    storeU16Le(&m.f3[0], version);
    storeU16Le(&m.f3[2], loadU16Be(&s[2]));
    const std::size_t body = version < 4 ? 5 : 8;
    storeU32Le(&m.f3[4], version < 4 ? s[4] : loadU32Be(&s[4]));
    // 127 bytes are the 123-byte body plus the 4-byte CRC behind it, which lands in the spare
    // bytes 131 to 134 of the working form.
    std::memcpy(&m.f3[kSwitchBody], &s[body], 127);
  }
  // Both sources carry the body big-endian, so one swap serves them; it ends before the spare
  // bytes.
  gwSwapSwitchBody(&m.f3[kSwitchBody], false);
  return m;
}

// Three ranges with growing steps: code 1 gives 65 * 1024 = 66560 because 8192 / 125 truncates,
// code 29 gives 2 * 1048576 = 2097152, and code 240 gives 125 * 8388608 = 1048576000, which still
// fits 32 bits.
std::uint32_t gwRateFromCode(std::uint32_t code) {
  if (code == 0 || code > 240) return 0;
  if (code <= 28) return ((code * 8192) / 125) * 1024;
  if (code <= 127) return (code - 27) * 1048576u;
  return (code - 115) * 8388608u;
}

// Inverts gwRateFromCode for codes 1 to 240, with limits in units of 1024. Code 28 yields 1835
// units, which is past the first limit of 1792 and becomes 1835 / 1024 + 27 = 28. Fewer than 64
// units or more than 1024000 give 0.
std::uint8_t gwCodeFromRate(std::uint32_t rate) {
  const std::uint64_t k = rate / 1024;
  if (k < 1792) return std::uint8_t((k * 128000) / 8192000);
  if (k < 102400) return std::uint8_t(k / 1024 + 27);
  if (k <= 1024000) return std::uint8_t(k / 8192 + 115);
  return 0;
}

}  // namespace devices::gw
