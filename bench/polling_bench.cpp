// Cost of one poll tick and one re-poll walk over 1000 devices, and journal pushes from four threads.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>
#include <vector>

#include "app/journal/event_journal.h"
#include "app/session/PollEngine.h"

namespace {

// Times a 1000-device poll ring through both timer entry points of one engine, and the event
// journal under four concurrent writers. The constructor links the ring, installs hooks that
// answer with constants or count sends, and runs one warm-up pass, so the timed loops start from
// that state. The journal benchmark uses the shared journal instead, with its own pushing and
// draining threads.
struct Ring1000 {
  app::DeviceTables tables;
  std::unique_ptr<app::PollEngine> engine;
  std::uint64_t sends = 0;
  Ring1000() {
    const int n = 1000;
    tables.allocate(n);
    for (int i = 1; i <= n; ++i) {
      auto* d = tables.device(i);
      d->tree_index = i;
      // Closes the circle over 1-based indexes: device 999 points to 1000, and 1000 % 1000 + 1
      // leads back to 1.
      d->poll_next = std::uint32_t(i % n + 1);
      d->net_address = {1, 1, std::uint8_t(i >> 8), std::uint8_t(i)};
      d->state = 6;
    }
    tables.PollCursor = tables.FirstPollIndex = 1;
    app::PollHooks h;
    // The hook captures this, so the struct must stay at its address while the engine can call it.
    h.send = [this](const app::Addr4&, std::uint16_t, std::span<const std::uint8_t>) { ++sends; };
    h.nowSeconds = [] { return 1u; };
    h.viaComLink = [](int) { return false; };
    h.pingWatches = [](int) { return false; };
    h.lossOfLink = [](int) {};
    h.settings = [] { return app::PollSettings{}; };
    engine = std::make_unique<app::PollEngine>(tables, h);
    // Every device visited and silent: the worst case for both walks.
    for (int i = 0; i < n; ++i) engine->TimerStateTimer(true);
  }
};

void BM_TimerStateTick1000(benchmark::State& state) {
  Ring1000 r;
  for (auto _ : state) r.engine->TimerStateTimer(true);
  benchmark::DoNotOptimize(r.sends);
}
BENCHMARK(BM_TimerStateTick1000);

void BM_TimerPollWalk1000(benchmark::State& state) {
  Ring1000 r;
  for (auto _ : state) r.engine->TimerPollTimer(true);
  benchmark::DoNotOptimize(r.sends);
}
BENCHMARK(BM_TimerPollWalk1000);

// Four threads push while this thread drains, as tEvents would (only faster); counts stored pushes.
void BM_JournalPushFourThreads(benchmark::State& state) {
  app::eventJournal().hooks.now = [] { return 1u; };
  common::DeviceRecord dev;
  dev.setName("bench");
  for (auto _ : state) {
    app::eventJournal().ring.reset();
    std::atomic<bool> stop{false};
    std::atomic<std::int64_t> stored{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&] {
        std::int64_t n = 0;
        for (int i = 0; i < 20000; ++i)
          if (app::EventJournalPush(&dev, "Связь с устройством восстановлена")) ++n;
        stored.fetch_add(n);
      });
    std::thread drain([&] {
      while (!stop.load()) app::EventJournalPop();
    });
    for (auto& th : threads) th.join();
    // Set only after the pushers are joined, so draining continues as long as anything is being
    // pushed.
    stop = true;
    drain.join();
    state.counters["stored"] = benchmark::Counter(double(stored.load()), benchmark::Counter::kAvgIterations);
  }
  // Counts attempts, 80000 per iteration, whether or not the journal stored them.
  state.SetItemsProcessed(state.iterations() * 4 * 20000);
}
// Wall time is needed because the pushes run in other threads, whose CPU time the main thread's
// clock misses.
BENCHMARK(BM_JournalPushFourThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
