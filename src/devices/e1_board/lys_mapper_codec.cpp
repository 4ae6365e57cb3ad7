/*
 * Converts one mapper of a board image to its payload and back, one code byte per timeslot. Small
 * fixed codes mark blocked and Ethernet cells, a position code marks a loop or a cross-connection,
 * and bit 7 serves conference, data and coded cells. The 4xE1 pair appends group flags behind the
 * cells. Signalling has no code of its own: it is written as 0, which reads back as blocked, so
 * the settings block has to be applied after the mappers are decoded.
 */
#include "devices/e1_board/lys_mapper_codec.h"

namespace devices::lys {

// The high byte is masked off, so 0x0109 counts as variant 9.
bool isGroupVariant(std::uint16_t variantCode) {
  const unsigned v = variantCode & 0xFF;
  return v >= 9 && v <= 11;
}

std::size_t mapperLength4(std::size_t m, std::uint16_t variantCode) {
  return isGroupVariant(variantCode) && m < 3 ? kGroupMapperBytes : kMapperBytes;
}

namespace {

bool ikm(std::size_t m) { return m == 1 || m == 2; }

// Byte 5 of mapper 2 gives 5 * 4 + 2 = 22. Position 0 is written as 0, and both decoders start at
// 1 and never read it.
std::uint8_t loopCode(std::size_t pos, std::size_t m) { return pos == 0 ? 0 : std::uint8_t(pos * 4 + m); }

}  // namespace

std::vector<std::uint8_t> encodeMapper4(const LysImage& image, const GroupFlags& groups, std::size_t m,
                                        std::uint16_t variantCode) {
  const bool group = isGroupVariant(variantCode);
  std::vector<std::uint8_t> out(mapperLength4(m, variantCode), 0);
  for (std::size_t t = 0; t < kCells; ++t) {
    const LysCell& c = image.at(m, t);
    std::uint8_t b = 0;
    switch (c.kind) {
      case kLoop: b = loopCode(t, m); break;
      case kCross: b = std::uint8_t(peerSlot(c) * 4 + peerMapper(c)); break;
      // A group board sends c.arg itself, so arg 4 becomes 135. Other boards send the cell's own
      // position with bit 7 set and ignore arg: cell 5 of mapper 1 becomes 149.
      case kConference: b = group ? std::uint8_t(c.arg + 131) : std::uint8_t(t * 4 + m + 128); break;
      case kEthernet1: b = 1; break;
      case kEthernet2: b = 2; break;
      case kDataMaster: b = 129; break;
      case kDataSlave: b = 128; break;
      default: b = 0; break;
    }
    out[t] = b;
  }
  // The length already combines both conditions, group variant and m < 3, so the groups index
  // stays at or below 29. Three flags share a byte with the first in bit 2: 1, 0, 1 gives 5.
  if (out.size() == kGroupMapperBytes)
    for (std::size_t g = 0; g < 10; ++g) {
      const auto& f = groups[10 * m + g];
      for (std::size_t j = 0; j < 4; ++j)
        out[kMapperBytes + 4 * g + j] =
            std::uint8_t((f[3 * j] ? 4 : 0) | (f[3 * j + 1] ? 2 : 0) | (f[3 * j + 2] ? 1 : 0));
    }
  return out;
}

bool decodeMapper4(LysImage& image, GroupFlags& groups, std::size_t m, std::uint16_t variantCode,
                   std::span<const std::uint8_t> payload) {
  if (m >= kMappers) return false;
  const std::size_t need = mapperLength4(m, variantCode);
  if (payload.size() < need) return false;
  if (need == kGroupMapperBytes)
    for (std::size_t g = 0; g < 10; ++g) {
      auto& f = groups[10 * m + g];
      for (std::size_t j = 0; j < 4; ++j) {
        const std::uint8_t b = payload[kMapperBytes + 4 * g + j];
        f[3 * j] = (b >> 2) & 1;
        f[3 * j + 1] = (b >> 1) & 1;
        f[3 * j + 2] = b & 1;
      }
    }
  for (std::size_t t = 1; t < kCells; ++t) {
    LysCell& c = image.at(m, t);
    const std::uint8_t b = payload[t];
    // The cell's own position is tested before the peer split, otherwise a loop would decode as a
    // cross-connection to itself. With t at least 1 it is 4 or more and cannot meet codes 0 to 2.
    if (b == t * 4 + m) c.kind = kLoop;
    else if (b == 128) c.kind = kDataSlave;
    else if (b == 129) c.kind = kDataMaster;
    else if (b >= 130) {
      c.kind = kConference;
      c.arg = std::uint8_t(b - 131);
    } else if (b == 0) c.kind = kBlocked;
    else if (b == 1) c.kind = kEthernet1;
    else if (b == 2) c.kind = kEthernet2;
    else {
      c.kind = kCross;
      // Byte 23 is mapper 3, slot 5.
      c.arg = peerArg(b % 4, b / 4);
    }
  }
  return true;
}

std::vector<std::uint8_t> encodeMapper2(const LysImage& image, const CodingFlags& coding, std::size_t m) {
  std::vector<std::uint8_t> out(kMapperBytes, 0);
  const std::size_t cells = ikm(m) ? kCodingChannels : kCells;
  for (std::size_t c = 0; c < cells; ++c) {
    const std::size_t p = ikm(m) ? 2 * c : c;
    const LysCell& cell = image.at(m, c);
    std::uint8_t b = 0;
    switch (cell.kind) {
      case kLoop: b = loopCode(p, m); break;
      case kCross: {
        const std::size_t pm = peerMapper(cell), ps = peerSlot(cell);
        // A peer on mapper 1 or 2 is addressed by byte position, twice its channel: channel 5 of
        // mapper 1 is 41, while slot 5 of mapper 3 is 23.
        b = std::uint8_t(ikm(pm) ? ps * 8 + pm : ps * 4 + pm);
        if (ikm(m) && coding[m - 1][c]) b = std::uint8_t(b | 0x80);
        break;
      }
      case kConference: b = std::uint8_t(p * 4 + m + 128); break;
      case kEthernet1: b = 1; break;
      case kEthernet2: b = 2; break;
      default: b = 0; break;
    }
    out[p] = b;
  }
  return out;
}

bool decodeMapper2(LysImage& image, CodingFlags& coding, std::size_t m, std::span<const std::uint8_t> payload) {
  if (m >= kMappers || payload.size() < kMapperBytes) return false;
  const bool onIkm = ikm(m);
  for (std::size_t n = 1; n < kMapperBytes; ++n) {
    if (onIkm && n % 2) continue;
    const std::size_t c = onIkm ? n / 2 : n;
    LysCell& cell = image.at(m, c);
    const std::uint8_t b = payload[n];
    // A loop and a conference timeslot carry the byte position, as the encoder writes them.
    if (b == n * 4 + m) cell.kind = kLoop;
    else if (b == n * 4 + m + 128) cell.kind = kConference;
    else if (b == 0) cell.kind = kBlocked;
    else if (b == 1) cell.kind = kEthernet1;
    else if (b == 2) cell.kind = kEthernet2;
    else {
      const std::uint8_t code = onIkm ? std::uint8_t(b & 0x7F) : b;
      const std::size_t q = code % 4;
      cell.kind = kCross;
      // The low two bits pick the divisor: 169 without bit 7 is 41, hence mapper 1, channel 41 / 8
      // = 5.
      cell.arg = peerArg(q, (q == 1 || q == 2) ? code / 8 : code / 4);
      // Other kinds leave the coding flag as it was.
      if (onIkm) coding[m - 1][c] = (b & 0x80) ? 1 : 0;
    }
  }
  return true;
}

}  // namespace devices::lys
