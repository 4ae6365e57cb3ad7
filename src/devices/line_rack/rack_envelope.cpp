// Rack envelope requests and the reply header.
#include "devices/line_rack/rack_envelope.h"

namespace devices::rack {

// Builds zero-filled requests and reads reply headers; the two number slots in opposite
// directions, so slot 2 goes out as index 1 and comes back as 126, since 128 - 126 = 2.
std::vector<std::uint8_t> rackRequest(int slot, std::uint8_t command, std::size_t length) {
  std::vector<std::uint8_t> b(length < 4 ? 4 : length, 0);
  b[1] = 0x80;
  b[2] = std::uint8_t((slot - 1) & 0x7F);
  b[3] = command;
  return b;
}

std::optional<RackReply> parseRackReply(std::span<const std::uint8_t> d) {
  if (d.size() < 4 || d[0] != 0x00 || d[1] != 0x80) return std::nullopt;
  RackReply r;
  r.slot = 128 - (d[2] & 0x7F);
  r.pairB = (d[2] & kPairBBit) != 0;
  r.code = d[3];
  return r;
}

}  // namespace devices::rack
