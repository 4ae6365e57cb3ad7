// The address plan of the node network as plain code: the address check of one node, the reading of the
// address fields, the name length rule and the address and name changes that the device properties dialog
// makes to a block (its own board and the member boards on its ports 64 to 127).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/DeviceRecord.h"
#include "common/NodeList.h"

namespace netui {

// 0 when the node's address follows the rules; 16 a part missing, block below 2 or another listed node with the
// same address; 17 a zone above 1 with trunk 1. 0 also for no node.
std::uint8_t CheckNodeAddress(const common::NodeList* list, const common::DeviceRecord* node);

// An address field: its digits 0..255 (blanks around them); nothing for any other text, which the OK step
// refuses with its message.
std::optional<int> parseAddressField(const std::string& text);
// A spin button press: the field read (1 when not a number), one less but not below 1, or one more but not above
// 255.
int spinAddressField(const std::string& text, bool up);

// The longest name the device takes: (name_size - 6) modulo 256, at most 63.
int maxNameLength(const common::DeviceRecord& node);

// The new address of a block typed into the dialog. Fails with the operator's text and changes nothing; on
// success the node is zone.trunk.block.1 and every member on port p (64..127, peer_port not 0) is
// zone.trunk.block.(p - 62), each with bit 0 of write_address set. Marks are left cleared.
struct BlockAddressResult {
  bool ok = false;
  std::string error;  // UTF-8
};
BlockAddressResult applyBlockAddress(common::NodeList* list, common::DeviceRecord& node, std::optional<int> zone,
                                     std::optional<int> trunk, std::optional<int> block);

// The name (Windows-1251) into the node, cut to its own max, write_name set; with `allBoards` also into every
// member board of the block (cut to the member's max).
void applyBlockName(common::NodeList* list, common::DeviceRecord& node, const std::string& cp1251, bool allBoards);

}  // namespace netui
