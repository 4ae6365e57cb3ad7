// Site controller sensors and keys: decoding a full voltage archive (259,200 samples in frames of 30) and
// building the chart's series from it (goal: under 200 ms, memory under 20 MB: the samples take 2 MB and
// the series about 3 MB), and a round trip of a key user base file of 50 users.
#include <benchmark/benchmark.h>

#include "common/ByteReader.h"
#include "devices/site_controller/zt_key_users.h"
#include "devices/site_controller/zt_volt_archive.h"

namespace {

using namespace devices::zt;

std::vector<std::vector<std::uint8_t>> archiveFrames() {
  std::vector<std::vector<std::uint8_t>> frames;
  std::uint32_t t = 1795564800;
  for (std::size_t f = 0; f < kArchiveCapacity / 30; ++f) {
    std::vector<std::uint8_t> fr{0, 'V', 3, 0, 0, 0x80 | 30};
    for (int k = 0; k < 30; ++k, t += 10) {
      std::uint8_t b[4];
      common::storeU32Le(b, t);
      fr.insert(fr.end(), b, b + 4);
      fr.insert(fr.end(), {std::uint8_t(55 + (t / 600) % 20), std::uint8_t(t % 100)});
    }
    frames.push_back(std::move(fr));
  }
  return frames;
}

void BM_ArchiveDecodeAndBuild259200(benchmark::State& state) {
  const auto frames = archiveFrames();
  const ZtMeterLimits m{"V_60_1", 10, 56, 72, 58, 70, 15};
  for (auto _ : state) {
    std::vector<ZtArchiveSample> samples;
    samples.reserve(kArchiveCapacity);
    for (const auto& f : frames) appendSamples(samples, *decodeSampleFrame(f));
    const ZtVoltChart c = buildVoltChart(samples, m);
    benchmark::DoNotOptimize(c.series[3].data());
  }
  state.counters["samples"] = double(kArchiveCapacity);
  state.counters["series_bytes"] = double(kArchiveCapacity * sizeof(ZtChartPoint));
}
BENCHMARK(BM_ArchiveDecodeAndBuild259200)->Unit(benchmark::kMillisecond);

void BM_KeyFileRoundTrip50(benchmark::State& state) {
  ZtKeyUserList l;
  for (int i = 0; i < 50; ++i) {
    ZtKeyUserRecord r;
    r.setName("user " + std::to_string(i));
    r.key = {1, std::uint8_t(i), 2, 3, 4, 5, 6, 7};
    l.add(r);
  }
  for (auto _ : state) {
    const auto bytes = encodeUserBaseFile(l);
    const ZtKeyFileResult r = decodeKeyFile(bytes);
    benchmark::DoNotOptimize(r.list.count);
  }
}
BENCHMARK(BM_KeyFileRoundTrip50);

}  // namespace

BENCHMARK_MAIN();
