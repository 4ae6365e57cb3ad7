// ds_tree.cfg as read from the profile, and the same bytes as a .dsc file opened over a small network:
// whatever loads writes back, reads back to what writes the same bytes, compares with itself and draws; a .dsc
// image never reads past its end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "dispatch/engine/ds_tree_files.h"

namespace {

// Two scanned nodes with one and two telephone sets.
dispatch::engine::DsNodeList dsTreeFuzzNetwork() {
  using namespace dispatch::engine;
  DsNodeList net;
  for (std::uint16_t id : {1, 2}) {
    auto n = std::make_unique<DsNode>();
    n->record.node_id = id;
    n->ds_header[4] = 35;
    n->phone_count = std::uint8_t(id);
    net.push_back(std::move(n));
  }
  return net;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dispatch::engine;
  const std::span<const std::uint8_t> image(data, size);
  DsNodeList net = dsTreeFuzzNetwork();
  if (applyDsc(image, net) == DscLoad::Ok) {
    const auto dsc = encodeDsc(net);
    DsNodeList again = dsTreeFuzzNetwork();
    if (applyDsc(dsc, again) != DscLoad::Ok || encodeDsc(again) != dsc) std::abort();
  }
  DsNodeList list;
  if (decodeDsTree(image, list) != 0) return 0;
  const auto tree = encodeDsTree(list);
  DsNodeList back;
  if (decodeDsTree(tree, back) != 0 || encodeDsTree(back) != tree) std::abort();
  for (const auto& n : list) (void)DsNodeFindSame(list, *n);
  // The loaded tree as the tree before a rescan of itself with its first node gone.
  DsNodeList saved;
  dsnet_copy_nodes(saved, list);
  if (!list.empty()) list.erase(list.begin());
  DsMergeSavedTree(list, saved);
  DsMarkNewNodes(list, saved);
  (void)DsDotText(&saved, list);
  dsnet_clear_marks(list);
  for (const auto& n : list)
    if (n->display_flags & kDsFlagMissing) {
      DsRemoveMissingBranch(list, n.get());
      break;
    }
  return 0;
}
