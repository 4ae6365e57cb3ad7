// Status payloads for the alarm and status tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace testsupport {

// A status payload of `size` bytes, zero but for the given (byte, value) pairs.
inline std::vector<std::uint8_t> payload(std::size_t size,
                                         std::initializer_list<std::pair<std::size_t, std::uint8_t>> set = {}) {
  std::vector<std::uint8_t> b(size, 0);
  for (auto [i, v] : set) b.at(i) = v;
  return b;
}

}  // namespace testsupport
