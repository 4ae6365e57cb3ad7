// The route-table builder: the five entry kinds, the shortest paths between the nodes of the dispatcher network
// (breadth-first from every node, the first path to reach a node kept) and the fixed order of a node's table.
#pragma once

#include <array>
#include <cstdint>

#include "dispatch/engine/ds_frame.h"
#include "dispatch/engine/ds_node.h"
#include "dispatch/engine/ds_settings.h"

namespace dispatch::engine {

using dsnet_route_entry_t = std::array<std::uint8_t, kDsRouteEntrySize>;

// Kind 0: a telephone set, reached through `port` (255: on this node) on node `ownerId`.
dsnet_route_entry_t dsRoutePhoneEntry(const DsPhoneRecord& set, std::uint8_t port, std::uint16_t ownerId);
// Kind 3: a node, reached through `port` (255: this node).
dsnet_route_entry_t dsRouteNodeEntry(std::uint16_t nodeId, std::uint8_t port);
// Kind 1: a multi-call number.
dsnet_route_entry_t dsRouteMultiCallEntry(const ds_multicall_cfg_t& m);
// Kind 2: control code `index` (0..6) of the settings.
dsnet_route_entry_t dsRouteCodeEntry(const DsSettings& s, std::size_t index);
// Kind 4: quick-dial entry `index` (0..9).
dsnet_route_entry_t dsRouteQuickDialEntry(const DsSettings& s, std::size_t index);

// Builds the route list of every node from the links found by the scan, the telephone sets and the settings
// (with their multi-call list). 0 done; 3 a node id of 1..n is missing or a link names an unknown node (every
// route list is then empty).
std::uint16_t dsnet_build_routes(DsNodeList& nodes, const DsSettings& settings);

}  // namespace dispatch::engine
