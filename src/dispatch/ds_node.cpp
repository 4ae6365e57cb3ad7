#include "dispatch/ds_node.h"

namespace dispatch {

void DsPhoneRecord::setE1(std::uint8_t stream, std::uint8_t timeslot) {
  if (stream == 0) {
    bytes[2] = std::uint8_t(bytes[2] & ~0x40);
    bytes[21] = bytes[22] = 0;
    return;
  }
  bytes[2] = std::uint8_t(bytes[2] | 0x40);
  bytes[21] = stream;
  bytes[22] = timeslot;
}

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
