// Configuration image of a line path kit device.
#include "devices/line_kit/kit_image.h"

#include <algorithm>
#include <cstdio>

#include "common/file_util.h"

namespace devices::kit {

// Keeps a device's register image: edited in a working copy, committed to the device's form, cut
// into read and write requests, and stored in files. Registers 0-255 are the mapper, whose linked
// entries point at each other; 383 and 384 hold mode bits, and 385 is the check byte over 0-384.
// CommitWorkImage is the step between the two copies: it tidies the mapper, copies the marked
// registers, shifts channel numbering where the kind needs it and computes the check byte last.
const std::array<std::uint8_t, 102> kKitLtTemplate = {
    0x65, 0x01, 0x65, 0x80, 0x02, 0x0A, 0x0A, 0x0B, 0x0B, 0x0B, 0x0B, 0x0C, 0x0C, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x01, 0x33, 0x01, 0x00, 0x10, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x08, 0x00, 0x01, 0x00, 0x00, 0x00, 0x03, 0x3C, 0x0C, 0x03, 0x3C, 0x0C, 0x01, 0x1F, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x3F, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};

const std::array<std::uint8_t, 102> kKitNtTemplate = {
    0x65, 0x01, 0x65, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x01, 0x33, 0x01, 0x00, 0x30, 0x3F,
    0x3F, 0x3F, 0x3F, 0x3F, 0x03, 0x02, 0x00, 0x00, 0x30, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x03, 0x02, 0x00,
    0x00, 0x30, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x03, 0x01, 0x00, 0x08, 0x00, 0x00, 0x30, 0x3F, 0x3F, 0x3F,
    0x3F, 0x3F, 0x03, 0x01, 0x00, 0x00, 0x00, 0x03, 0x3C, 0x0C, 0x03, 0x3C, 0x0C, 0x01, 0x1F, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x3F, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};

KitImageKind kitImageKind(std::uint8_t kind) {
  KitImageKind k;
  k.kind = kind;
  // From 0x40 up the kind is a regenerator, and the pair and E1 bits below are not looked at.
  k.regenerator = kind >= 0x40;
  k.twoPair = !k.regenerator && (kind & 0x04);
  k.secondE1 = !k.regenerator && (kind & 0x08);
  return k;
}

void ResetWorkImage(KitImage& w, const KitImageKind& k) {
  // What is not set below keeps 0xFF: the whole image of a regenerator, otherwise 358-383 and 385
  // onwards. The check byte is left to CommitWorkImage.
  w.fill(0xFF);
  if (k.regenerator) return;
  for (std::size_t i = 0; i < 256; ++i) w[i] = kMapFree;
  for (std::size_t i = 0; i < kKitLtTemplate.size(); ++i) w[256 + i] = kKitLtTemplate[i];
  w[384] = 0xB7;
}

std::uint8_t ImageCheckByte(const KitImage& image) {
  std::uint8_t x = 0;
  for (std::size_t i = 0; i < 385; ++i) x ^= image[i];
  return x;
}

bool ImageValid(const KitImage& image) { return (ImageCheckByte(image) ^ image[385]) == 0; }

namespace {

// The same XOR turns an index into a code and back: entry 0 has code 192, entry 64 code 128, entry
// 128 code 64. Entries 0 and 64 are linked when w[0] is 128 and w[64] is 192.
constexpr std::uint8_t kitCodeOf(std::size_t index) { return std::uint8_t(index ^ 0xC0); }
constexpr std::size_t kitIndexOf(std::uint8_t code) { return std::size_t(code ^ 0xC0); }

// The entry the value points at answers with the entry's own code.
bool kitAnswered(const KitImage& w, std::size_t i) { return w[kitIndexOf(w[i])] == kitCodeOf(i); }

void kitFreeBoth(KitImage& w, std::size_t i) {
  // The partner goes first, because its index is read from w[i].
  w[kitIndexOf(w[i])] = kMapFree;
  w[i] = kMapFree;
}

}  // namespace

void ValidateMapper(KitImage& w, const KitImageKind& k) {
  for (std::size_t i = 0; i < 256; ++i) {
    const std::uint8_t v = w[i];
    if (v == kMapFree) continue;
    if (i < 64) {
      // Values 128-191 reach entries 64-127 and values 64-127 reach entries 128-191; a kind with a
      // second E1 port may use just the former here.
      const bool dsl = k.secondE1 ? (v >= 128 && v <= 191) : (v >= 64 && v <= 191);
      if (!dsl || !kitAnswered(w, i)) kitFreeBoth(w, i);
    } else if ((i >= 64 && i <= 99) || (i >= 128 && i <= 163)) {
      // A channel entry may not point at another channel entry. It is freed alone, so the entry it
      // names keeps its own link.
      if (v >= 64 && v <= 191) w[i] = kMapFree;
      else if (v < 64) {
        if (!kitAnswered(w, i)) kitFreeBoth(w, i);
      } else if (!kitAnswered(w, i) && w[kitIndexOf(v)] != kMapFree) {
        // A value of 192 or more points at entries 0-63. It stays if that entry is free, and the
        // pair is freed if that entry belongs to another link.
        kitFreeBoth(w, i);
      }
    } else if (i < 192) {
      w[i] = kMapFree;
    } else if ((i & 1) || v < 64 || (v >= 100 && v <= 127) || v >= 164) {
      // Up here only even entries may be linked, and only to the 36 channels of each block: values
      // 64-99 reach entries 128-163, values 128-163 reach entries 64-99.
      w[i] = kMapFree;
    } else if (!kitAnswered(w, i)) {
      kitFreeBoth(w, i);
    }
  }
}

void ShiftMapper(KitImage& m, KitShift direction) {
  const auto bumpOthers = [&m](int by) {
    for (std::size_t i = 0; i < 256; ++i)
      if ((i < 64 || i >= 192) && m[i] != kMapFree) m[i] = std::uint8_t(m[i] + by);
  };
  if (direction == KitShift::Commit) {
    for (std::size_t base : {std::size_t(64), std::size_t(128)}) {
      // Copied from the top down, so that no entry is overwritten before it has moved; the load
      // direction runs upwards for the same reason.
      for (std::size_t c = 36; c-- > 0;) m[base + c + 1] = m[base + c];
      m[base] = kMapFree;
    }
    bumpOthers(1);
  } else {
    for (std::size_t base : {std::size_t(64), std::size_t(128)}) {
      for (std::size_t c = 0; c < 36; ++c) m[base + c] = m[base + c + 1];
      m[base + 36] = kMapFree;
    }
    bumpOthers(-1);
  }
}

namespace {

// Whether the device's image holds the mapper in its own numbering (line B in use on a kind that shifts it);
// a commit shifts it that way and an opened file is shifted back by the same rule.
bool kitMapperShifted(const KitImage& m, const KitImageKind& k) {
  const bool lineB = m[384] & 0x02;
  if (k.secondE1) return lineB && !(m[383] & 0x04);
  return k.twoPair && lineB;
}

}  // namespace

void CommitWorkImage(KitImage& work, KitImage& config, KitRegisterMap& done, const KitImageKind& k, bool validate,
                     KitCommitForm form) {
  if (k.regenerator) {
    // A regenerator has just this one register to commit, and gets no mapper work or check byte.
    if (RegisterMarked(done, 384)) config[384] = work[384];
    done = {};
    return;
  }
  if (validate) ValidateMapper(work, k);
  // Changed before the copy, so that config receives the adjusted value when 384 is marked.
  work[384] = std::uint8_t((work[384] | 0x01) & ~0x40);
  for (std::size_t r = 0; r < kImageSize; ++r)
    if (RegisterMarked(done, r)) config[r] = work[r];
  done = {};
  const bool singlePair = !k.twoPair && !k.secondE1;
  const bool shift = kitMapperShifted(work, k) || (!k.secondE1 && form == KitCommitForm::MapperDump);
  // The shift works on config in place and expects registers 0-255 to have just been refilled from
  // the unshifted working copy, which itself stays unshifted.
  if (shift) ShiftMapper(config, KitShift::Commit);
  if (singlePair) work[384] = std::uint8_t(work[384] & ~0x02);
  // Last, since the check byte must cover the shifted mapper.
  config[385] = ImageCheckByte(config);
}

void SetRateBits(KitImage& m, int n) {
  m[288] = std::uint8_t(m[288] & ~0x30);
  for (std::size_t b = 289; b <= 293; ++b) m[b] = std::uint8_t(m[b] & ~0x3F);
  m[294] = std::uint8_t(m[294] & ~0x03);
  // One bit stands for the channel count: n = 12 gives 13, so byte 288 + 2 and bit 1. The ends are
  // n = 3 at bit 4 of 288 and n = 36 at bit 1 of 294; other counts set no bit.
  if (n >= 3 && n <= 36) m[288 + std::size_t((n + 1) / 6)] |= std::uint8_t(1u << ((n + 1) % 6));
  for (std::size_t i = 0; i < 7; ++i) m[298 + i] = m[288 + i];
}

int RateChannels(const KitImage& m) {
  for (int k = 6; k >= 0; --k) {
    const std::uint8_t bits = m[288 + std::size_t(k)] & 0x3F;
    if (!bits) continue;
    int b = 5;
    while (!(bits & (1u << b))) --b;
    // Inverse of SetRateBits, taking the highest bit set: bit 1 of byte 290 gives 6 * 2 + 1 - 1 =
    // 12.
    return 6 * k + b - 1;
  }
  return 0;
}

int PortMode(const KitImage& m, std::uint8_t kind) {
  if (kind & 0x08) return (m[383] & 0x04) ? 0 : 1;
  const bool eth = kind & 0x11, e1 = kind & 0x02;
  if (eth && !e1) return 2;
  if (e1 && !eth) return 1;
  // The kind does not settle it, so the image's use bits decide; both set or both clear gives 0.
  const bool e1Used = m[384] & 0x04, ethUsed = m[383] & 0x80;
  if (e1Used && !ethUsed) return 1;
  if (ethUsed && !e1Used) return 2;
  return 0;
}

int NumberEthernetSlots(KitImage& w, int channels) {
  std::size_t i = 0;
  int slotsA = 0;
  for (std::size_t base : {std::size_t(128), std::size_t(64)}) {
    for (std::size_t c = 0; c < 36 && i < 64; ++c) {
      // Entries already holding 192 or more are numbered anew, block 128 before block 64. If 128,
      // 129 and 64 qualify, they get slots 0, 1 and 2, and w[0] to w[2] become 64, 65 and 128. The
      // result is 3 with bit 1 of register 384 set, else 2.
      if (w[base + c] < 192 || int(c) >= channels) continue;
      w[base + c] = std::uint8_t(192 + i);
      w[i] = kitCodeOf(base + c);
      ++i;
    }
    if (base == 128) slotsA = int(i);
  }
  // Slots past the last one used are freed, so that no old link stays behind.
  for (std::size_t j = i; j < 64; ++j) w[j] = kMapFree;
  const int rate = (w[384] & 0x02) ? int(i) : slotsA;
  w[383] = std::uint8_t((w[383] & 0x80) | (rate & 0x7F));
  return rate;
}

void MarkRegisters(KitRegisterMap& map, std::size_t first, std::size_t count) {
  // Register 70 is bit 6 of word 2; registers past the image are skipped.
  for (std::size_t r = first; r < first + count && r < kImageSize; ++r) map[r / 32] |= 1u << (r % 32);
}

bool RegisterMarked(const KitRegisterMap& map, std::size_t r) {
  return r < kImageSize && (map[r / 32] >> (r % 32)) & 1u;
}

void ClearRegisters(KitRegisterMap& map, std::size_t first, std::size_t count) {
  for (std::size_t r = first; r < first + count && r < kImageSize; ++r) map[r / 32] &= ~(1u << (r % 32));
}

std::optional<KitBlock> NextPendingBlock(const KitRegisterMap& pending) {
  std::size_t r = 0;
  while (r < kImageSize && !RegisterMarked(pending, r)) ++r;
  if (r == kImageSize) return std::nullopt;
  std::size_t n = 0;
  while (n < kBlockMax && RegisterMarked(pending, r + n)) ++n;
  // The block stays marked: until the caller clears its registers, the next call returns it again.
  return KitBlock{std::uint16_t(r), std::uint8_t(n)};
}

std::vector<std::uint8_t> DirectReadRequest(const KitBlock& b) {
  // The register number goes low byte first: register 300 is sent as 2C 01.
  return {0x01, std::uint8_t(b.first), std::uint8_t(b.first >> 8), b.count};
}

std::vector<std::uint8_t> DirectWriteRequest(const KitBlock& b, const KitImage& config) {
  // The datagram has a fixed size; places beyond the block's values stay zero.
  std::vector<std::uint8_t> d(kWriteDatagram, 0);
  d[0] = 0x02;
  d[1] = std::uint8_t(b.first);
  d[2] = std::uint8_t(b.first >> 8);
  d[3] = b.count;
  for (std::size_t i = 0; i < b.count && i < kBlockMax && b.first + i < kImageSize; ++i)
    d[4 + i] = config[b.first + i];
  return d;
}

GezResult SaveGezFile(const std::string& path, const KitImage& image) {
  // Written to a temporary file that then takes the name, in the normal mode: a file already there (even a
  // read-only one an older save left) is replaced, and the next save, or any other program, can write it again.
  if (!common::writeFileAtomic(path, std::span<const std::uint8_t>(image.data(), image.size()), nullptr, 0644))
    return GezResult::CannotCreate;
  return GezResult::Ok;
}

GezResult ParseGezBytes(std::span<const std::uint8_t> bytes, KitImage& image) {
  // A longer file is accepted and its extra bytes ignored; a short one leaves the image untouched.
  if (bytes.size() < kImageSize) return GezResult::ShortRead;
  std::copy(bytes.begin(), bytes.begin() + kImageSize, image.begin());
  return GezResult::Ok;
}

GezResult LoadGezFile(const std::string& path, KitImage& image) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return GezResult::CannotOpen;
  std::vector<std::uint8_t> buf(kImageSize);
  const std::size_t got = std::fread(buf.data(), 1, buf.size(), f);
  std::fclose(f);
  buf.resize(got);
  return ParseGezBytes(buf, image);
}

bool LoadConfigImage(const KitImage& file, KitImage& work, KitImage& config, KitRegisterMap& done,
                     const KitImageKind& k) {
  // A file whose check byte disagrees is refused before it touches the device's copies: the operator's
  // working copy and the device's image stay as they were.
  if (!ImageValid(file)) return false;
  config = file;
  work = file;
  // With everything marked, the commit below refills config from the working copy, so the mapper
  // is shifted once and not on top of the file's own shift.
  MarkRegisters(done, 0, kImageSize);
  // Shifted back only when the save shifts it again: a file of a kind whose mapper is not shifted (one pair, or
  // a second E1 port with register 383 bit 2 set) opens and saves as it is.
  if (kitMapperShifted(work, k)) ShiftMapper(work, KitShift::Load);
  CommitWorkImage(work, config, done, k, true);
  return true;
}

bool WriteMapperDump(const std::string& path, const KitImage& image) {
  return common::writeFileAtomic(path, std::span<const std::uint8_t>(image.data(), 256));
}

}  // namespace devices::kit
