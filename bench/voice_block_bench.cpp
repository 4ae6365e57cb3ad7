// The voice block's full configuration read plus write against the simulated main board: the wall time of one
// round and the passes used against the fewest possible, ceil(parts ÷ 3) per exchange.
#include <benchmark/benchmark.h>

#include <deque>

#include "devices/voice_block/voice_exchange.h"
#include "sim/models/voice_block_board.h"

namespace {

using namespace devices::voice;

// Each pass builds a new image, board and exchange, so nothing carries over between iterations. A
// request goes through the send hook to the board, whose replies wait in inbox until run hands
// them to HandleReply; the timer is called by hand, so no real waiting enters the figure.
void BM_VoiceReadWrite(benchmark::State& state) {
  const std::uint16_t fw = std::uint16_t(state.range(0));
  double passes = 0, fewest = 0;
  for (auto _ : state) {
    VoiceImage img;
    net::sim::SimVoiceBoard board(fw);
    std::deque<net::sim::SimVoiceReply> inbox;
    int parts = 0;
    VoiceExchangeHooks hooks;
    hooks.send = [&](std::uint16_t port, const std::vector<std::uint8_t>& p) {
      // Requests to port 0x140F reach the board but stay out of the part count.
      if (port != 0x140F) ++parts;
      for (auto& r : board.request(port, p)) inbox.push_back(std::move(r));
    };
    VoiceExchange ex(img, hooks);
    ex.firmware = fw;
    ex.dsEnabled = true;
    auto run = [&] {
      // The cap of 1000 turns ends a run that never becomes idle.
      for (int i = 0; i < 1000 && (ex.busy() || !inbox.empty()); ++i) {
        while (!inbox.empty()) {
          const net::sim::SimVoiceReply r = std::move(inbox.front());
          inbox.pop_front();
          ex.HandleReply(r.port, r.payload.data(), r.payload.size());
        }
        if (ex.busy() && ex.timer1On) ex.Timer1Timer();
      }
    };
    ex.StartConfigRead();
    run();
    const int readParts = parts;
    parts = 0;
    ex.StartConfigWrite();
    run();
    passes += ex.passes;
    // Adding 2 rounds the division up: 7 parts give 9 / 3 = 3. Read and write are rounded
    // separately.
    fewest += (readParts + 2) / 3 + (parts + 2) / 3;
    benchmark::DoNotOptimize(img.mapper);
  }
  // kAvgIterations divides the totals by the iteration count.
  state.counters["passes"] = benchmark::Counter(passes, benchmark::Counter::kAvgIterations);
  state.counters["fewest_passes"] = benchmark::Counter(fewest, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_VoiceReadWrite)->Arg(1037)->Arg(1039)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
