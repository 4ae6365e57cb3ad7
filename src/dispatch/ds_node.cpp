/*
 * Keeps the one process-wide DsCurrent, whose node is null until a caller sets it, and fills and
 * frees a node's choice lists.
 */
#include "dispatch/ds_node.h"

namespace dispatch {

DsCurrent& dsCurrent() {
  static DsCurrent c;
  return c;
}

void SetPhoneAddE1Item(DsNode& node, std::uint8_t stream, const std::string& text, std::uint32_t freeMask) {
  node.e1Items.push_back({stream, text, freeMask});
}
void SetPhoneClearStreamItems(DsNode& node) { node.streamItems.clear(); node.streamItems.shrink_to_fit(); }
void SetPhoneClearE1Items(DsNode& node) { node.e1Items.clear(); node.e1Items.shrink_to_fit(); }

}  // namespace dispatch
