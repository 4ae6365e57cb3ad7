// raw_tree.dat: whole records only, texts within their fields, every record placed below a record before it.
#include <cstddef>
#include <cstdint>

#include "netui/scan_result_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const netui::RawTreeRead r = netui::parseRawTree(std::span<const std::uint8_t>(data, size));
  if (r.records.size() * 388 + 4 > size && !r.records.empty()) __builtin_trap();
  std::vector<std::string> problems;
  const std::vector<int> parents = netui::restoreRawTreeParents(r.records, &problems);
  for (std::size_t i = 0; i < parents.size(); ++i) {
    if (parents[i] >= int(i)) __builtin_trap();
    if (r.records[i].text.size() > 128 || r.records[i].link.size() > 255) __builtin_trap();
  }
  return 0;
}
