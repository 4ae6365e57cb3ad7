// What a routing-table write sends: the pre-planning copy of the scan result and the address and table flags
// that the write command sets from the planned nodes against that copy. Plain list code, no window.
#pragma once

#include "common/NodeList.h"

namespace net {

// Frees `copies` and fills it with a copy of every node of `results` in the same order, with `next`, `plan_work`
// and `plan_aux` zero. False when memory ran out (the list is then empty).
bool CopyForReference(const common::NodeList* results, common::NodeList* copies);

// write_address, write_tables and write_name to 0 on every node; `state` and `mark` stay.
void ClearRouteWriteFlags(common::NodeList* results);

// First pass, node by node beside its copy: bit 0 of write_address for a changed net_address or a nonzero
// has_bus; write_tables 7 for a node with tables whose reported CRC is not that of its planned tables, or
// whenever smart loading is off.
void MarkAddressAndTableWrites(common::NodeList* results, const common::NodeList* copies, bool smartLoading);

// Second pass: a node whose device already holds the planned tables gets no table write (smart loading on);
// smart loading off writes all three; otherwise, when the device holds the copy's tables, only the tables that
// differ from the copy's, else all three.
void MarkChangedRouteTables(common::NodeList* results, const common::NodeList* copies, bool smartLoading);

}  // namespace net
