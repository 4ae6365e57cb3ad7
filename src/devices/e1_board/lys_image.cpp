/*
 * Converts the cross-connect image to and from its flat byte order and fills in the default
 * wiring; bytes() and load() must walk the cells in the same order.
 */
#include "devices/e1_board/lys_image.h"

namespace devices::lys {

std::array<std::uint8_t, kImageBytes> LysImage::bytes() const {
  std::array<std::uint8_t, kImageBytes> b{};
  std::size_t i = 0;
  for (const auto& mapper : cell)
    for (const LysCell& c : mapper) {
      b[i++] = c.kind;
      b[i++] = c.arg;
      b[i++] = c.b2;
      b[i++] = c.b3;
    }
  return b;
}

void LysImage::load(std::span<const std::uint8_t, kImageBytes> b) {
  std::size_t i = 0;
  for (auto& mapper : cell)
    for (LysCell& c : mapper) {
      c.kind = b[i++];
      c.arg = b[i++];
      c.b2 = b[i++];
      c.b3 = b[i++];
    }
}

// Skips the receiver itself: k = 4 gives receiver 1, j = 1, so source 2.
std::size_t confSource(std::size_t k) {
  const std::size_t receiver = k / 3, j = k % 3;
  return j < receiver ? j : j + 1;
}

void applyDefaultTemplate(LysImage& image) {
  for (std::size_t m = 0; m < kMappers; ++m)
    for (std::size_t t = 1; t < kCells; ++t) {
      LysCell& c = image.at(m, t);
      c.kind = t == 16 ? kSignalling : kCross;
      // The pairing is mutual: stream 1 points to 3, and 3 to (3 + 2) % 4 = 1.
      c.arg = peerArg((m + 2) % 4, t);
      c.b2 = c.b3 = 1;
    }
}

}  // namespace devices::lys
