// The line path kit's two timers: draining a ring of 48 full-length kit answers (the 400 ms answer timer)
// and one poll tick over 128 devices on line A and 128 on line B with every info window open (the 1000 ms
// request timer). `period_share` is the time of one run as a share of its timer's period.
#include <benchmark/benchmark.h>

#include <vector>

#include "devices/line_kit/kit_exchange.h"

namespace {

using namespace devices::kit;
const common::Addr4 kBenchBoard{10, 20, 2, 8};

std::vector<std::uint8_t> benchAnswer(std::uint8_t address, std::vector<std::uint8_t> body) {
  std::vector<std::uint8_t> r{std::uint8_t((address & 0x80) | (127 - (address & 0x7F)))};
  r.insert(r.end(), body.begin(), body.end());
  std::uint8_t x = 0;
  for (auto b : r) x ^= b;
  r.push_back(x);
  return r;
}

KitExchange benchExchange() {
  return KitExchange([](const common::Addr4&, std::uint16_t, std::span<const std::uint8_t> d) {
    return std::uint32_t(d.size());
  });
}

// Line A: a two-pair head and 127 single-pair modems; line B: 127 more behind the head.
void benchChain(KitExchange& ex) {
  ex.setup(kBenchBoard, {});
  ex.setAccepting(true);
  const auto add = [&ex](std::uint8_t address, std::uint8_t type) {
    const auto a = benchAnswer(address, {0x81, type, 3, 0x80, 10, 20, 9, std::uint8_t(address)});
    ex.rxPut(kKitPort, kBenchBoard, a.size(), a.data());
    ex.DispatchAnswers();
  };
  add(0, 0x36);
  for (std::uint8_t p = 1; p < 128; ++p) {
    add(p, 0x35);
    add(std::uint8_t(p | 0x80), 0x35);
  }
  ex.chain()->forEach([](TDevice& d) { d.InfoOpen = true; });
}

void BM_LineKitRingDrain(benchmark::State& state) {
  KitExchange ex = benchExchange();
  benchChain(ex);
  std::vector<std::uint8_t> block(75, 0);
  block[0] = 0x84;
  block[1] = 0x40;
  const auto full = benchAnswer(1, block);  // 77 bytes: the longest kit answer
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < 48; ++i) ex.rxPut(kKitPort, kBenchBoard, full.size(), full.data());
    state.ResumeTiming();
    ex.DispatchAnswers();
  }
  state.counters["period_share"] = benchmark::Counter(0.4, benchmark::Counter::kIsIterationInvariantRate |
                                                               benchmark::Counter::kInvert);
}
BENCHMARK(BM_LineKitRingDrain);

void BM_LineKitPollTick(benchmark::State& state) {
  KitExchange ex = benchExchange();
  benchChain(ex);
  for (auto _ : state) ex.chain()->RunPollTick();
  state.counters["period_share"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate |
                                                               benchmark::Counter::kInvert);
}
BENCHMARK(BM_LineKitPollTick);

}  // namespace
BENCHMARK_MAIN();
