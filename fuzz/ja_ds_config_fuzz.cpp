// A dispatcher console image as the polling controller returns it: header, group and subscriber records and
// the route buffer, read back into groups and texts, and the result built again over a small network.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "dispatch/engine/ja_ds_config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dispatch::engine;
  dispatch::JaDispatcherSet set;
  if (!jaDsSetFromBytes(std::span<const std::uint8_t>(data, size), set)) return 0;
  if (set.bufferDataBytes() > int(set.buffer.size())) std::abort();
  const int digits = size > 0 ? data[0] : 5;
  const JaDsReadBack back = jaDsParseConfig(set, "op", digits);
  if (back.groups.empty() || back.groups.size() > 10) std::abort();
  std::size_t total = 0;
  for (const auto& g : back.groups) total += g.subscribers.size();
  if (total > 255) std::abort();

  DsNodeList nodes;
  auto n = std::make_unique<DsNode>();
  n->phone_count = std::uint8_t(set.header[1] % 4);
  for (std::size_t k = 0; k < n->phone_count; ++k) n->phones[k].setNumber(
      {set.subscribers[k][0], set.subscribers[k][1], set.subscribers[k][2], set.subscribers[k][3],
       set.subscribers[k][4], set.subscribers[k][5]});
  n->record.route_len = set.header[2];  // may claim more than the route holds
  nodes.push_back(std::move(n));
  dispatch::JaDispatcherSet again;
  if (JaDsBuildConfig(back.groups, nodes, common::DeviceRecord{}, back.options, std::clamp(digits, 2, 11), again) != 0)
    std::abort();
  if (again.groupCount() != int(back.groups.size()) || again.subscriberCount() != int(total)) std::abort();
  return 0;
}
