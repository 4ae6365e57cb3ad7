// ds_tree.cfg as read from the profile: whatever loads writes back to the same image.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "dispatch/engine/ds_tree_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dispatch::engine;
  DsNodeList list;
  if (decodeDsTree(std::span<const std::uint8_t>(data, size), list) != 0) return 0;
  for (const auto& n : list) (void)DsNodeFindSame(list, *n);
  (void)encodeDsTree(list);
  return 0;
}
