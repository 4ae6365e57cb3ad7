// The node as the E1 cross-connect editors present a telephone set to the set-phone dialog: one set of a
// temporary node, its mode word and the flag the dialog leaves when the operator accepted the input.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "dispatch/engine/ds_node.h"

namespace dispatch {

// The 43-byte telephone-set record is the engine's own.
using engine::DsPhoneRecord;
using engine::kDsPhoneRecordSize;

// One choice of the dialog's E1 list: a stream, its text and the mask of its free timeslots (bit t = t free).
struct DsE1Item {
  std::uint8_t stream = 0;
  std::string text;
  std::uint32_t freeMask = 0;
};

// The dispatcher node record as a caller of the set-phone dialog fills it.
struct DsNode {
  std::uint16_t mode = 0;          // 0xFFFF from the E1 editors
  std::uint8_t count = 0;          // telephone sets of the node
  std::uint8_t accepted = 0;       // 1 after the dialog's OK took the input, 0 after cancel
  std::vector<DsPhoneRecord> sets;  // set 0 first
  // The dialog's choice lists: the first (streams of the node's own lines) and the E1 list.
  std::vector<std::string> streamItems;
  std::vector<DsE1Item> e1Items;
};

// The engine's current node and set index: the set-phone dialog edits sets[index] of this node.
struct DsCurrent {
  DsNode* node = nullptr;
  int index = 0;
};
DsCurrent& dsCurrent();

// Appends an E1 choice (the list is made on first use).
void SetPhoneAddE1Item(DsNode& node, std::uint8_t stream, const std::string& text, std::uint32_t freeMask);
// Free the first and the second choice list.
void SetPhoneClearStreamItems(DsNode& node);
void SetPhoneClearE1Items(DsNode& node);

}  // namespace dispatch
