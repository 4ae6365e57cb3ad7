// The ЯЧ-32 configuration read (27005 bytes) against an immediate fake board, with the 10 ms ticks counted:
// counter "wall_s" is the time the read takes at 10 ms a tick (ticks × 10 ms), without and with a current cache.
#include <benchmark/benchmark.h>


#include "devices/shdsl_e1_board/yq32_transfer.h"
#include "tools/lib/yq32_fake_board.h"

using namespace devices::yq32;

namespace {

using Bytes = std::vector<std::uint8_t>;

void BM_Yq32Read(benchmark::State& state) {
  const bool cached = state.range(0) != 0;
  ConfigImage img;
  for (std::size_t i = 0; i < img.size(); ++i) img[i] = std::uint8_t(i * 31);
  tools::Yq32FakeBoard board;
  board.container = encodeContainer(img);
  std::optional<Bytes> cache;
  if (cached) {
    cache = Bytes(kTransferHeader, 0);
    cache->insert(cache->end(), board.container.begin(), board.container.end());
  }
  std::uint64_t ticks = 0, requests = 0, runs = 0;
  for (auto _ : state) {
    Yq32Transfer t(Yq32Transfer::Hooks{[&](std::span<const std::uint8_t> q) { board.onRequest(q); },
                                       [&]() { return cache; }, {}});
    board.requests.clear();
    t.start(TransferMode::Read, 0x0102, 0x0105);
    while (t.running()) {
      t.tick();
      ++ticks;
      while (!board.replies.empty()) {
        Bytes r = std::move(board.replies.front());
        board.replies.pop_front();
        t.handleReply(r);
      }
    }
    if (t.result() != 1) state.SkipWithError("read failed");
    requests += board.requests.size();
    ++runs;
  }
  state.counters["ticks"] = double(ticks) / double(runs);
  state.counters["wall_s"] = double(ticks) / double(runs) * 0.010;
  state.counters["requests"] = double(requests) / double(runs);
}
BENCHMARK(BM_Yq32Read)->Arg(0)->Arg(1)->ArgName("cached")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
