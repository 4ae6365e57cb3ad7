/*
 * Works out which nodes need an address or table write by comparing each planned node with its
 * copy from before planning. The copies are paired with the nodes by position alone, so neither
 * list may be reordered or shortened between copying and marking. The second pass overwrites the
 * table flags of the first but leaves the address flags as they are.
 */
#include "net/route_writes.h"

#include <new>

#include "net/node_protocol.h"

namespace net {

using common::DeviceRecord;

bool CopyForReference(const common::NodeList* results, common::NodeList* copies) {
  common::NodeListFree(copies);
  try {
    for (const DeviceRecord* r = results->first; r; r = r->next) {
      auto* c = new DeviceRecord(*r);
      // The copied link still points into the source list, so it is cut before appending.
      c->next = nullptr;
      c->plan_aux = 0;
      common::NodeListAppend(copies, c);
    }
  } catch (const std::bad_alloc&) {
    common::NodeListFree(copies);
    return false;
  }
  return true;
}

void ClearRouteWriteFlags(common::NodeList* results) {
  for (DeviceRecord* r = results->first; r; r = r->next) {
    r->write_address = 0;
    r->write_tables = 0;
    r->write_name = 0;
  }
}

void MarkAddressAndTableWrites(common::NodeList* results, const common::NodeList* copies, bool smartLoading) {
  const DeviceRecord* c = copies->first;
  for (DeviceRecord* r = results->first; r; r = r->next, c = c ? c->next : nullptr) {
    const std::uint16_t crc = NodeTablesCrc(r);
    if ((c && r->net_address != c->net_address) || r->has_bus != 0) r->write_address |= 1;
    if (r->table_width != 0 && (r->tables_crc != crc || !smartLoading)) r->write_tables = 7;
  }
}

void MarkChangedRouteTables(common::NodeList* results, const common::NodeList* copies, bool smartLoading) {
  const DeviceRecord* c = copies->first;
  for (DeviceRecord* r = results->first; r; r = r->next, c = c ? c->next : nullptr) {
    if (r->table_width == 0) continue;
    if (!smartLoading) {
      r->write_tables = 7;
      continue;
    }
    if (r->tables_crc == NodeTablesCrc(r)) {
      r->write_tables = 0;
      continue;
    }
    // Only when the device reports the CRC of the old tables can comparing old with new tell which
    // tables it lacks.
    if (c && NodeTablesCrc(c) == r->tables_crc) {
      std::uint8_t bits = 0;
      // Tables 0 and 2 differing gives 1 | 4 = 5.
      for (std::size_t t = 0; t < 3; ++t)
        if (r->tables[t] != c->tables[t]) bits = std::uint8_t(bits | (1u << t));
      r->write_tables = bits;
    } else {
      r->write_tables = 7;
    }
  }
}

}  // namespace net
