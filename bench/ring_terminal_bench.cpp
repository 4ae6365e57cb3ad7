// The optical ring terminal's decoding: one poll cycle's replies (ports, four E1 groups, Ethernet, loopbacks,
// identification) taken into the state and turned into the window's view model. The window polls every
// 250 ms, about four replies a second, so the share of one core is the time per reply x 4 per second
// (reported as the counter "core_share_at_4_per_s").
#include <benchmark/benchmark.h>

#include <vector>

#include "common/ByteReader.h"
#include "devices/optical_ring/ring_codec.h"
#include "devices/optical_ring/ring_view.h"

namespace {

using namespace devices::ring;

std::vector<std::vector<std::uint8_t>> ringCycleReplies() {
  std::vector<std::vector<std::uint8_t>> out;
  std::vector<std::uint8_t> id(kIdentReplyLen, 0);
  id[1] = 0x60;
  id[2 + 12] = 3;
  id[2 + 14] = 1;
  id[2 + 15] = 12;
  id[2 + 17] = 2;
  id[2 + 18] = 4;
  id[2 + 19] = 2;
  id[2 + 22] = id[2 + 23] = 0xFF;
  id[2 + 24] = 0x0F;
  out.push_back(id);
  std::vector<std::uint8_t> ports(kPortsReplyLen, 0);
  ports[1] = 0x01;
  for (std::size_t p : {2u, 36u}) {
    ports[p] = 1;
    common::storeU32Be(&ports[p + 2], 17);
    common::storeU32Be(&ports[p + 10], 4711);
    common::storeU32Be(&ports[p + 30], 100000);
  }
  out.push_back(ports);
  for (std::uint8_t g = 2; g <= 5; ++g) {
    std::vector<std::uint8_t> r(kStreamsReplyLen, 0);
    r[1] = g;
    for (std::size_t i = 0; i < 4; ++i) {
      common::storeU32Be(&r[2 + 22 * i + 4], 12);
      common::storeU32Be(&r[2 + 22 * i + 16], 90061);
      r[2 + 22 * i + 20] = std::uint8_t(i);
      r[2 + 22 * i + 21] = i == 1 ? 0x1E : 0;
    }
    out.push_back(r);
  }
  out.push_back({1, 0x06, 48, 48, 1, 2});
  out.push_back({1, 0x20, 1, 0, 0, 0});
  return out;
}

void BM_RingCycleToView(benchmark::State& state) {
  const auto replies = ringCycleReplies();
  RingState s;
  std::int64_t n = 0;
  for (auto _ : state) {
    for (const auto& r : replies) {
      benchmark::DoNotOptimize(takeRingReply(s, r));
      RingView v = buildRingView(s, "ЯУ", {10, 20, 3, 2});  // the window redraws after each reply
      benchmark::DoNotOptimize(v);
      ++n;
    }
  }
  state.SetItemsProcessed(n);
  // Seconds per reply x 4 replies a second.
  state.counters["core_share_at_4_per_s"] =
      benchmark::Counter(double(n) / 4.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RingCycleToView);

}  // namespace
BENCHMARK_MAIN();
