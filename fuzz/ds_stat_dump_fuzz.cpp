// stat.dss as "Открыть" reads it: whatever loads is listed in every view of the packet statistics window,
// as the telephone-set and route table texts, and written back: the written file reads back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "dispatch/engine/ds_stat_dump.h"
#include "dispatch/engine/ds_stat_render.h"
#include "dispatch/engine/ds_stats_ops.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dispatch::engine;
  DsNodeList list;
  if (decodeDsStatDump(std::span<const std::uint8_t>(data, size), list) != DsStatLoad::Ok) return 0;
  for (const auto& n : list) {
    DsLines out;
    for (int mode = 0; mode <= 7; ++mode)
      DsStatRender(out, {mode == 2, mode >= 3, mode}, *n, dsNumDigits());
    DsRouteTableList(out, *n, 3);
    for (std::size_t s = 0; s + kDsStateRecordSize <= n->state_records.size(); s += kDsStateRecordSize) {
      (void)DsLineStateText(n->state_records.data() + s + 5);
      (void)DsLineStateText(n->state_records.data() + s + 18);
    }
  }
  const auto dump = encodeDsStatDump(list, 1, 0);
  DsNodeList back;
  if (decodeDsStatDump(dump, back) != DsStatLoad::Ok || encodeDsStatDump(back, 1, 0) != dump) std::abort();
  return 0;
}
