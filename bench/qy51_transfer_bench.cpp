// The ЧЮ-51 configuration read against an immediate peer (the simulated block's answers) over a full map (every
// cell a conference member with 15 sources, so about 176 map requests), without and with fast mode: the
// requests and the real time per read (the cache file written and read as the editor does); and FillConfigGrid over that map.
#include <benchmark/benchmark.h>

#include <deque>
#include <filesystem>
#include <memory>

#include "common/ByteReader.h"
#include "devices/e1_block/qy51_files.h"
#include "devices/e1_block/qy51_grid.h"
#include "devices/e1_block/qy51_transfer.h"
#include "sim/models/e1_block_config.h"

using namespace devices::qy51;

namespace {

using Bytes = std::vector<std::uint8_t>;

net::sim::SimQy51Config fullMap() {
  net::sim::SimQy51Config c = net::sim::SimQy51SampleConfig();
  for (std::size_t i = 0; i < 512; ++i) {
    std::uint8_t* cell = &c.map[i * 32];
    common::storeU16Be(cell, std::uint16_t(0x00F0 | (1 + i % 15)));
    for (int w = 1; w < 16; ++w) common::storeU16Be(cell + 2 * w, std::uint16_t((i + std::size_t(w)) % 512));
  }
  return c;
}

void BM_Qy51Read(benchmark::State& state) {
  const bool fast = state.range(0) != 0;
  auto cfg = fullMap();
  auto img = std::make_unique<Qy51ConfigImage>();
  std::deque<Bytes> replies;
  const std::string cache = (std::filesystem::temp_directory_path() / "qy51_transfer_bench.cfg").string();
  std::uint64_t requests = 0, mapRequests = 0, runs = 0;
  Qy51Reader reader(*img, [&](std::span<const std::uint8_t> q) {
    ++requests;
    if (q[1] == '2') ++mapRequests;
    Bytes r;
    if (net::sim::SimQy51Answer(cfg, 0x0109, false, q, r) && !r.empty()) replies.push_back(std::move(r));
  });
  // A first read fills the cache that fast mode compares with.
  auto once = [&] {
    beginDeviceRead(*img, fast, cache, {1, 1, 2, 3}, Name64{});
    reader.start(0x0109, fast);
    while (reader.running()) {
      if (replies.empty()) reader.tick();
      while (!replies.empty()) {
        Bytes r = std::move(replies.front());
        replies.pop_front();
        reader.handleReply(r);
      }
    }
    endDeviceRead(*img, cache, {1, 1, 2, 3}, Name64{});
  };
  once();
  requests = mapRequests = 0;
  for (auto _ : state) {
    once();
    if (reader.result() != kResultDone) state.SkipWithError("read failed");
    ++runs;
  }
  std::filesystem::remove(cache);
  state.counters["requests"] = double(requests) / double(runs);
  state.counters["map_requests"] = double(mapRequests) / double(runs);
}
BENCHMARK(BM_Qy51Read)->Arg(0)->Arg(1)->ArgName("fast")->Unit(benchmark::kMicrosecond);

void BM_Qy51FillConfigGrid(benchmark::State& state) {
  auto cfg = fullMap();
  auto img = std::make_unique<Qy51ConfigImage>();
  for (std::size_t i = 0; i < 512; ++i) img->map[i] = cellFromBe(&cfg.map[i * 32]);
  for (auto _ : state) benchmark::DoNotOptimize(fillConfigGrid(*img, 4));
}
BENCHMARK(BM_Qy51FillConfigGrid)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
