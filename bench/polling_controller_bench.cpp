// The polling controller's block list of a full device table (6400 devices: concentrators with 63 blocks each)
// at growing sizes, whose time must grow with the table (node ids resolve through an index), and the day view's
// rows of a day of 10000 records.
#include <benchmark/benchmark.h>

#include <vector>

#include "devices/polling_controller/ja_journal.h"
#include "devices/polling_controller/ja_profile.h"

namespace {

std::vector<common::DeviceRecord> jbTable(std::size_t n) {
  std::vector<common::DeviceRecord> t(n);
  for (std::size_t i = 0; i < n; ++i) {
    t[i].node_id = std::uint16_t(i + 1);
    t[i].net_address = {10, std::uint8_t(i >> 16), std::uint8_t(i >> 8), std::uint8_t(i)};
    t[i].setName("BLOCK");
    t[i].type_code = i % 64 == 0 ? 2 : 16;
    t[i].has_blocks = t[i].type_code == 2;
    t[i].block_kind = 3;
  }
  for (std::size_t i = 0; i < n; i += 64)
    for (std::size_t k = 1; k < 64 && i + k < n; ++k) t[i].peer_node[63 + k] = std::uint16_t(i + k + 1);
  return t;
}

void BM_JaBlockList(benchmark::State& state) {
  const auto table = jbTable(std::size_t(state.range(0)));
  for (auto _ : state) {
    devices::ja::PolledBlockProfile p;
    devices::ja::buildBlockList(p, table);
    benchmark::DoNotOptimize(p.listBlocks.data());
  }
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_JaBlockList)->Arg(800)->Arg(1600)->Arg(3200)->Arg(6400)->Complexity(benchmark::oN);

void BM_JaDayRows(benchmark::State& state) {
  std::vector<devices::ja::JaEventRecord> day(devices::ja::kJaDayRecords);
  for (std::size_t i = 0; i < day.size(); ++i) {
    day[i][3] = std::uint8_t(0x80 | (i % 24));
    day[i][27] = std::uint8_t(i % 140);
  }
  for (auto _ : state) {
    std::uint32_t fresh = 0;
    auto rows = devices::ja::jaDayRows(day, &fresh);
    benchmark::DoNotOptimize(rows.data());
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(day.size()));
}
BENCHMARK(BM_JaDayRows);

}  // namespace
BENCHMARK_MAIN();
