/*
 * Translates between the editor's control values and the packed settings block of each board
 * family. Static tables tie a flag to a byte and bit, and one pair of helpers walks them in either
 * direction. The synchronisation source, the use of timeslot 16 and the ИКМ-15 line codes do not
 * fit an on/off row, so they are handled beside the tables. Encoding clears the block first,
 * places those whole-byte values and then ORs the table bits on top, so that order has to stay.
 */
#include "devices/e1_board/lys_settings_codec.h"

#include <vector>

namespace devices::lys {

bool hasLineCodeBits(std::uint8_t v) {
  return v == 20 || v == 21 || v == 22 || v == 24 || (v >= 35 && v <= 37) || (v >= 69 && v <= 73) || v == 80;
}
bool hasDataConference(std::uint8_t v) { return (v >= 69 && v <= 73) || v == 80; }

namespace {

// Condition under which a table row is valid. LineCodes, V35Two and V35One accept disjoint
// identity codes, which lets their rows reuse the same bit for different flags.
enum class When : std::uint8_t { Always, LineCodes, DataConf, V35Two, V35One };

// One flag's place in the block: byte index, bit number from 0 as the lowest, and the boards that
// have it.
struct Bit {
  std::uint8_t byte, bit;
  Flag flag;
  When when;
};

bool applies(When w, std::uint8_t id) {
  switch (w) {
    case When::Always: return true;
    case When::LineCodes: return hasLineCodeBits(id);
    case When::DataConf: return hasDataConference(id);
    case When::V35Two: return id == 5;
    case When::V35One: return id == 43;
  }
  return false;
}

// 4xE1: every bit of the block that mirrors one check box or combo box.
const std::vector<Bit>& bits4() {
  // Built once on the first call and shared afterwards. The Flag(fConf0 + k) arithmetic needs each
  // numbered run of flags to stay consecutive in the enum.
  static const std::vector<Bit> t = [] {
    std::vector<Bit> v;
    for (std::uint8_t k = 0; k < 6; ++k) {
      v.push_back({0, k, Flag(fConf0 + k), When::Always});
      v.push_back({1, k, Flag(fConf6 + k), When::Always});
    }
    for (std::uint8_t n = 0; n < 4; ++n) {
      v.push_back({2, n, Flag(fCrc1 + n), When::Always});
      // Bits 3 to 6 of byte 3 are line codes here but V.35 inversions for identity code 5, whose
      // line codes sit in bytes 5 and 6 instead. A new row must not overlap another one valid for
      // the same identity code.
      v.push_back({3, std::uint8_t(3 + n), Flag(fAmi1 + n), When::LineCodes});
      v.push_back({4, std::uint8_t(2 + n), Flag(fLoop1 + n), When::Always});
      v.push_back({7, n, Flag(fMon1 + n), When::V35Two});
    }
    v.push_back({4, 0, fEth1, When::Always});
    v.push_back({4, 1, fEth2, When::Always});
    v.push_back({5, 7, fNineBit, When::DataConf});
    // Two V.35 ports (identity code 5).
    const Flag b3[] = {fInvD1, fInvD2, fInvRxc1, fInvRxc2, fInvTxc1};
    for (std::uint8_t i = 0; i < 5; ++i) v.push_back({3, std::uint8_t(3 + i), b3[i], When::V35Two});
    v.push_back({4, 6, fInvTxc2, When::V35Two});
    const Flag p1[] = {fInvCts1, fInvDsr1, fInvDcd1, fOnCts1, fOnDsr1, fOnDcd1};
    const Flag p2[] = {fInvCts2, fInvDsr2, fInvDcd2, fOnCts2, fOnDsr2, fOnDcd2};
    for (std::uint8_t i = 0; i < 6; ++i) {
      v.push_back({5, i, p1[i], When::V35Two});
      v.push_back({6, i, p2[i], When::V35Two});
    }
    v.push_back({5, 6, fAmi1, When::V35Two});
    v.push_back({5, 7, fAmi2, When::V35Two});
    v.push_back({6, 6, fAmi3, When::V35Two});
    v.push_back({6, 7, fAmi4, When::V35Two});
    // One V.35 port (identity code 43).
    const Flag o5[] = {fInvTxc1, fInvRxc1, fInvD1};
    for (std::uint8_t i = 0; i < 3; ++i) v.push_back({5, i, o5[i], When::V35One});
    const Flag o6[] = {fInvCts1, fOnCts1, fInvDsr1, fOnDsr1, fInvDcd1, fOnDcd1};
    for (std::uint8_t i = 0; i < 6; ++i) v.push_back({6, i, o6[i], When::V35One});
    return v;
  }();
  return t;
}

// 2xE1: the same for the 7-byte block (the ИКМ-15 line codes are three-valued and handled apart).
const std::vector<Bit>& bits2() {
  static const std::vector<Bit> t = [] {
    std::vector<Bit> v;
    for (std::uint8_t k = 0; k < 6; ++k) {
      v.push_back({0, k, Flag(fConf0 + k), When::Always});
      v.push_back({1, k, Flag(fConf6 + k), When::Always});
    }
    for (std::uint8_t n = 0; n < 4; ++n) {
      v.push_back({2, n, Flag(fCrc1 + n), When::Always});
      v.push_back({4, std::uint8_t(2 + n), Flag(fLoop1 + n), When::Always});
    }
    // Bits 4 and 5 between these two belong to the ИКМ-15 AMI codes, which encodeSettings2 and
    // applySettings2 handle.
    v.push_back({3, 3, fAmi1, When::Always});
    v.push_back({3, 6, fAmi4, When::Always});
    v.push_back({4, 0, fEth1, When::Always});
    v.push_back({4, 1, fEth2, When::Always});
    const Flag b6[] = {fOff6131, fOff6132, fOff1k1, fOff1k2, fScr1, fScr2};
    for (std::uint8_t i = 0; i < 6; ++i) v.push_back({6, i, b6[i], When::Always});
    return v;
  }();
  return t;
}

// Only sets bits and never clears one, so the caller has to zero the target bits beforehand.
void collect(const std::vector<Bit>& table, const LysControls& c, std::uint8_t id, std::span<std::uint8_t> block) {
  for (const Bit& b : table)
    if (applies(b.when, id) && c.flag[b.flag]) block[b.byte] = std::uint8_t(block[b.byte] | (1u << b.bit));
}

// Writes false as well as true for each row that applies; flags of rows that do not apply keep
// their values.
void spread(const std::vector<Bit>& table, std::span<const std::uint8_t> block, std::uint8_t id, LysControls& c) {
  for (const Bit& b : table)
    if (applies(b.when, id)) c.flag[b.flag] = (block[b.byte] >> b.bit) & 1;
}

// The sense is inverted: a set bit means cell 16 is not signalling. With mapper 1 signalling and
// mappers 0, 2 and 3 not, the result is 0xD0.
std::uint8_t ts16Bits(const LysImage& image) {
  std::uint8_t v = 0;
  for (std::size_t m = 0; m < kMappers; ++m)
    if (image.at(m, 16).kind != kSignalling) v = std::uint8_t(v | (0x10u << m));
  return v;
}

// A set bit leaves the cell alone, because its kind comes from the mapper payload.
void applyTs16(std::uint8_t byte2, LysImage& image) {
  for (std::size_t m = 0; m < kMappers; ++m)
    if (!(byte2 & (0x10u << m))) image.at(m, 16).kind = kSignalling;
}

void applySync(std::uint8_t byte3, LysControls& c) {
  // The field can hold 0 to 7; 6 and 7 name no source and leave the current selection in place.
  const int s = byte3 & 7;
  if (s <= 5) c.sync = s;
}

}  // namespace

void encodeSettings4(const LysControls& c, const LysImage& image, std::uint8_t id,
                     std::array<std::uint8_t, kSettings4>& block) {
  // Taken before the fill. For identity code 5 the low four bits are rebuilt from the fMon flags,
  // so just the upper half survives; for other codes the whole byte does.
  const std::uint8_t keep7 = id == 5 ? std::uint8_t(block[7] & 0xF0) : block[7];
  block.fill(0);
  block[7] = keep7;
  // Plain assignment, so it must precede collect, which adds the CRC bits to the same byte.
  block[2] = ts16Bits(image);
  if (c.sync >= 0 && c.sync <= 5) block[3] = std::uint8_t(c.sync);
  collect(bits4(), c, id, block);
}

void applySettings4(std::span<const std::uint8_t, kSettings4> block, std::uint8_t id, LysControls& c,
                    LysImage& image) {
  spread(bits4(), block, id, c);
  applySync(block[3], c);
  applyTs16(block[2], image);
}

void encodeSettings2(const LysControls& c, const LysImage& image, std::array<std::uint8_t, kSettings2>& block) {
  // Saved before the fill, to be put back when no source from 0 to 5 is selected.
  const std::uint8_t old3 = block[3];
  block.fill(0);
  block[2] = ts16Bits(image);
  if (c.sync >= 0 && c.sync <= 5) block[3] = std::uint8_t(c.sync);
  else block[3] = old3;
  // Each bits2 row applies always, so the identity code passed here has no effect.
  collect(bits2(), c, 0, block);
  for (std::size_t i = 0; i < 2; ++i) {
    // AMI goes to byte 3 bits 4 and 5, OMC to byte 4 bits 6 and 7; HDB3 is the absence of both.
    if (c.ikmCode[i] == IkmCode::Ami) block[3] = std::uint8_t(block[3] | (0x10u << i));
    if (c.ikmCode[i] == IkmCode::Omc) block[4] = std::uint8_t(block[4] | (0x40u << i));
  }
}

void applySettings2(std::span<const std::uint8_t, kSettings2> block, LysControls& c, LysImage& image) {
  spread(bits2(), block, 0, c);
  applySync(block[3], c);
  for (std::size_t i = 0; i < 2; ++i) {
    c.ikmCode[i] = (block[4] & (0x40u << i)) ? IkmCode::Omc : IkmCode::Hdb3;
    // Runs last, so AMI wins if a block has both bits set for one stream.
    if (block[3] & (0x10u << i)) c.ikmCode[i] = IkmCode::Ami;
  }
  applyTs16(block[2], image);
}

}  // namespace devices::lys
