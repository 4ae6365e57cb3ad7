// The line path kit's answers as the КЮ board sends them, for the tests that feed an exchange.
#pragma once

#include <cstdint>
#include <vector>

namespace kittest {

// A kit answer from chain position `pos` (line B with `lineB`): far-end position byte and check byte
// added, 7E and 7D escaped.
inline std::vector<std::uint8_t> boardAnswer(std::uint8_t pos, bool lineB, const std::vector<std::uint8_t>& body) {
  std::vector<std::uint8_t> r{std::uint8_t((lineB ? 0x80 : 0) | (127 - pos))};
  r.insert(r.end(), body.begin(), body.end());
  std::uint8_t x = 0;
  for (auto b : r) x ^= b;
  r.push_back(x);
  std::vector<std::uint8_t> e;
  for (auto b : r) {
    if (b == 0x7E || b == 0x7D) {
      e.push_back(0x7D);
      e.push_back(b == 0x7E ? 0x5E : 0x5D);
    } else {
      e.push_back(b);
    }
  }
  return e;
}

}  // namespace kittest
