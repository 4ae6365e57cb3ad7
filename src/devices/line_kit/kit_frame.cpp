// Kit channel frames and answer records.
#include "devices/line_kit/kit_frame.h"

namespace devices::kit {

// Builds outgoing frames and brings both kinds of answer into one record layout. The check byte is
// the XOR of the payload, so XORing an intact answer together with its check byte gives 0. Payload
// 01 0D becomes 03 01 0D 0C.
std::vector<std::uint8_t> buildKitFrame(std::span<const std::uint8_t> payload) {
  std::vector<std::uint8_t> f;
  f.reserve(payload.size() + 2);
  f.push_back(std::uint8_t(payload.size() + 1));
  std::uint8_t x = 0;
  for (std::uint8_t b : payload) {
    f.push_back(b);
    x ^= b;
  }
  f.push_back(x);
  return f;
}

KitUnescape unescapeKitAnswer(std::uint8_t* r, std::size_t& length) {
  std::size_t out = 0;
  for (std::size_t i = 0; i < length; ++i) {
    std::uint8_t b = r[i];
    if (b == 0x7D) {
      const bool known = i + 1 < length && (r[i + 1] == 0x5E || r[i + 1] == 0x5D);
      if (!known) return i == 0 ? KitUnescape::EscapeFirst : KitUnescape::EscapeMid;
      b = r[i + 1] == 0x5E ? 0x7E : 0x7D;
      ++i;
    }
    // out never runs ahead of i, so no unread byte is overwritten.
    r[out++] = b;
  }
  length = out;
  std::uint8_t x = 0;
  for (std::size_t i = 0; i < out; ++i) x ^= r[i];
  return x ? KitUnescape::BadCheck : KitUnescape::Ok;
}

bool directAnswerRecord(std::span<const std::uint8_t> d, KitRecord& record) {
  if (d.size() < kDirectAnswerMin || d.size() + 1 > record.size()) return false;
  record[0] = 0;
  for (std::size_t i = 0; i < d.size(); ++i) record[i + 1] = d[i];
  // Bit 7 is ignored: 0x01 and 0x81 both become 0x91, while other codes stay as received.
  const unsigned low = d[0] & 0x7F;
  if (low == 1) record[1] = 0x91;
  else if (low == 2) record[1] = 0x92;
  return true;
}

bool isSupportedKitDevice(std::uint8_t type, std::uint8_t version) {
  switch (type) {
    case 51: case 52: case 54: case 55: case 57: case 58: case 59:
      // These types depend on the version; those below pass with any.
      return version >= 3 && version <= 5;
    default:
      return (type >= 61 && type <= 67) || type == 70 || type == 71;
  }
}

}  // namespace devices::kit
