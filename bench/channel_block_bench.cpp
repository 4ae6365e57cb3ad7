// The channel block's event log (a whole file of 65535 records taken in, clamped and sorted by time of day)
// and the .cfg file of the largest set (8341 bytes of blocks) written and read back.
#include <benchmark/benchmark.h>

#include <vector>

#include "common/ByteReader.h"
#include "devices/channel_block/yw_config_file.h"
#include "devices/channel_block/yw_log_codec.h"

using namespace devices::yw;

namespace {

void BM_LogReadAndSort(benchmark::State& state) {
  const unsigned n = unsigned(state.range(0));
  // The replies of a block that answers every part at once.
  std::vector<std::vector<std::uint8_t>> parts;
  for (unsigned start = 0; start < n; start += kYwLogRecordsPerPart) {
    const unsigned count = std::min(kYwLogRecordsPerPart, n - start);
    std::vector<std::uint8_t> p(6 + count * 5);
    p[0] = 0xF0;
    p[1] = 4;
    common::storeU16Le(&p[2], std::uint16_t(start));
    common::storeU16Le(&p[4], std::uint16_t(count));
    for (unsigned i = 0; i < count; ++i) {
      const unsigned t = ((start + i) * 7919u) % 86400u;
      p[6 + i * 5] = std::uint8_t(t / 3600);
      p[7 + i * 5] = std::uint8_t(t / 60 % 60);
      p[8 + i * 5] = std::uint8_t(t % 60);
      p[9 + i * 5] = std::uint8_t(1 + (start + i) % 39);
    }
    parts.push_back(std::move(p));
  }
  std::vector<std::uint8_t> count = {0xF0, 3, 0, 0};
  common::storeU16Le(&count[2], std::uint16_t(n));
  for (auto _ : state) {
    YwLogReader r;
    r.start(YwLogOp::Records, "LOG");
    r.onReply(count);
    for (const auto& p : parts) r.onReply(p);
    auto recs = r.records();
    ywSortLogRecords(recs);
    benchmark::DoNotOptimize(recs.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_LogReadAndSort)->Arg(1000)->Arg(65535)->Unit(benchmark::kMillisecond);

void BM_CfgEncodeDecode(benchmark::State& state) {
  const auto v = ywVersion(2, 11);
  const auto list = YwBuildBlockList(v);
  YwConfigSet cfg, back;
  for (std::size_t i = 0; i < cfg.image.size(); ++i) cfg.image[i] = std::uint8_t(i);
  for (auto _ : state) {
    const auto file = YwEncodeConfigFile(cfg, list, v, 0x1234);
    const auto r = YwDecodeConfigFile(file, back, list, v, nullptr);
    benchmark::DoNotOptimize(r.status);
  }
  state.SetBytesProcessed(state.iterations() * (12 + list.total));
}
BENCHMARK(BM_CfgEncodeDecode);

}  // namespace

BENCHMARK_MAIN();
