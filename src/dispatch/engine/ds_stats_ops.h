// The statistics reads of the dispatcher network: telephone-set states (command 54), statistics groups
// (command 55), event records (command 59) and the pending DS command (command 58). The reply readers are plain
// code over a node, so the operations and the fuzz target share them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "dispatch/engine/ds_node.h"

namespace dispatch::engine {

inline constexpr std::size_t kDsStateRecordSize = 51, kDsStateMain = 31, kDsStateExtra = 20;
inline constexpr std::uint16_t kDsStateExtraFrom = 0x0305;
inline constexpr std::uint16_t kDsStatsClearBit = 0x0800;
inline constexpr std::uint16_t kDsStatsGroupBits = 0x07FF;
inline constexpr std::size_t kDsStatsGroups = 11, kDsStatsItemsMax = 255;
inline constexpr std::uint32_t kDsCommandExtraMs = 10000;
inline constexpr std::size_t kDsEventRequestSize = 16, kDsEventReplyHead = 7, kDsEventRecordFixed = 24;

// ---- command 54 -----------------------------------------------------------------------------------------

std::array<std::uint8_t, 4> dsStateRequest(std::uint8_t index, bool flag);
// Stores set `index` of a status-70 reply into `state_records`; false when the reply is cut short (it is asked
// again). A reply without data (flag bit 0 clear) stores nothing and counts.
bool dsStateStore(DsNode& node, std::size_t index, std::span<const std::uint8_t> payload);

// ---- command 55 -----------------------------------------------------------------------------------------

// Item size of a group (0 for a group past 10).
std::size_t dsStatsItemSize(std::uint8_t group);
// The lowest group asked for and not read yet, or nothing.
std::optional<std::uint8_t> dsStatsNextGroup(std::uint16_t request, std::uint16_t done);
// Stores one item at its place; false when it has none (a record past 200, an item past 255).
bool dsStatsStoreItem(DsNode& node, std::uint8_t group, std::size_t index, std::span<const std::uint8_t> item);
// The item state, byte 0 of a status-71 reply.
enum : std::uint8_t {
  kDsStatsItemNone = 0,   // no item: the group is finished
  kDsStatsItemMore = 1,   // an item follows and more come
  kDsStatsItemLast = 2,
};
// A status-71 reply for the item `index` of `group`: nothing when it is cut short or echoes another index (it
// is ignored), else whether the group goes on (kDsStatsItemMore) after the item was stored.
struct DsStatsReplyStep {
  bool stored = false, more = false;
};
std::optional<DsStatsReplyStep> dsStatsReply(DsNode& node, std::uint8_t group, std::size_t index,
                                             std::span<const std::uint8_t> payload);
// A finished group's item count into its counter (groups 0, 5 and 7).
void dsStatsGroupDone(DsNode& node, std::uint8_t group, std::size_t items);

// ---- command 59 -----------------------------------------------------------------------------------------

std::array<std::uint8_t, kDsEventRequestSize> dsEventsRequest(const DsNode& node, std::uint8_t mode,
                                                              std::uint16_t step,
                                                              const std::array<std::uint8_t, 3>& cursor);
struct DsEventsReply {
  std::uint16_t count = 0;  // records announced (the first reply: the total)
  std::array<std::uint8_t, 3> cursor{};
  std::uint8_t size = 0;
  std::span<const std::uint8_t> records;  // what the reply carries after the head
};
// Nothing when the head is cut short.
std::optional<DsEventsReply> dsEventsReplyParse(std::span<const std::uint8_t> payload);
// Stores the records of a reply after `stored` records, held to `limit` records, to the space left and to what
// the reply carries; the number stored. Mode 0 records go to `records` (at most 200), the others to `events`
// (its buffer of limit × size bytes, made on the first records).
std::size_t dsEventsStore(DsNode& node, std::uint8_t mode, const DsEventsReply& reply, std::size_t stored,
                          std::size_t limit);

}  // namespace dispatch::engine
