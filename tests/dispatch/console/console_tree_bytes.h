// Tree file items as bytes, written field by field for the console's file tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common/ByteReader.h"

namespace dispatch::console {

// One 100-byte item, with its word (and number for kind 4) when it is a subscriber.
inline void consoleTreeItem(std::vector<std::uint8_t>& out, const std::string& name, int level, int sub,
                            std::uint32_t word = 0, const std::string& ext = {}) {
  std::vector<std::uint8_t> item(100, 0);
  std::copy_n(name.begin(), std::min<std::size_t>(name.size(), 92), item.begin());
  common::storeU32Le(item.data() + 92, std::uint32_t(level));
  common::storeU32Le(item.data() + 96, std::uint32_t(sub));
  out.insert(out.end(), item.begin(), item.end());
  if (sub != 1) return;
  std::uint8_t w[4];
  common::storeU32Le(w, word);
  out.insert(out.end(), w, w + 4);
  if ((word & 0x0F) == 4 || !ext.empty()) {
    std::vector<std::uint8_t> num(11, 0);
    std::copy_n(ext.begin(), std::min<std::size_t>(ext.size(), 11), num.begin());
    out.insert(out.end(), num.begin(), num.end());
  }
}

}  // namespace dispatch::console
