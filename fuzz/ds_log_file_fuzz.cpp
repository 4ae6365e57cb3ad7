// A DS log file as fetched from a device, listed as the log viewer lists it: whatever the head claims, the
// listing stays inside the file; a trace file's records are listed again as the node's own trace.
#include <cstddef>
#include <cstdint>

#include "dispatch/engine/ds_log_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dispatch::engine;
  DsLines out;
  DsStatView view;
  if (DsLogFileShow(out, std::span<const std::uint8_t>(data, size), view) != 0) return 0;
  if (const auto h = DsLogReadHeader(std::span<const std::uint8_t>(data, size)); h && size > 90) {
    DsNode node;
    node.events.assign(data + 90, data + size);
    node.event_size = h->record_size;
    node.event_count = h->record_size ? std::uint32_t(node.events.size() / h->record_size) + 1 : 7;
    DsStatRender(out, view, node, h->number_len);
  }
  return 0;
}
