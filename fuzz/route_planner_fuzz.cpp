// The routing-table planner over a small result list built from the input (as a loaded or scanned list may hold
// it: any addresses, widths, route lengths, port types and links, dangling ones included), with its logs. A plan
// that succeeds leaves every packed table zero past its width.
// Input: node count, then per node id, address, type code, width, segment and route length, then links.
#include <cstdint>
#include <cstdlib>

#include "common/NodeList.h"
#include "net/route_planner.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  common::NodeListOwner list;
  const unsigned count = in.u8() % 9;
  std::vector<common::DeviceRecord*> nodes;
  for (unsigned i = 0; i < count; ++i) {
    auto* r = new common::DeviceRecord;
    r->node_id = std::uint16_t(in.u8() % 12);
    for (auto& b : r->address) b = std::uint8_t(in.u8() % 6);
    r->type_code = in.u8() % 20;
    r->table_width = in.u8() % 18;
    r->eth_segment = in.u8() % 3;
    r->route_len = in.u8() % 70;
    common::NodeListAppend(list.get(), r);
    nodes.push_back(r);
  }
  while (!nodes.empty() && in.left() >= 5) {
    common::DeviceRecord* r = nodes[in.u8() % nodes.size()];
    const std::uint8_t port = std::uint8_t(in.u8() % 255);
    r->peer_node[port] = std::uint16_t(in.u8() % 12);
    r->peer_port[port] = std::uint16_t(in.u8() % 256);
    const std::uint8_t type = in.u8() % 9;
    for (auto& pair : r->ports) {
      if (pair.port == 0) {
        pair = {port, type};
        break;
      }
    }
  }
  net::RoutePlanOptions o;
  o.logFolder = fuzz::freshFolder("planner");
  const net::RoutePlanResult result = net::PlanRouteTables(*list.get(), o);
  if (result.code == 0) {
    for (const common::DeviceRecord* r = list.get()->first; r; r = r->next) {
      const unsigned w = r->table_width;
      if (w == 0 || w == 16) continue;
      for (const auto& t : r->tables)
        for (std::size_t b = 32 * w; b < t.size(); ++b)
          if (t[b]) std::abort();
    }
  }
  return 0;
}
