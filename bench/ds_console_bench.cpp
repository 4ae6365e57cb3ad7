// The operator console's 10 ms step: one Timer1 tick over a tree of 1000 items (groups of nine telephones, every
// poll step walking the tree for duplicates and the group states), and one journal event with 300 rows held.
// Either must stay well inside the 10 ms tick.
#include <benchmark/benchmark.h>

#include <string>

#include "dispatch/console/console_engine.h"

namespace {

using namespace dispatch::console;

ConsoleEngine consoleBenchEngine() {
  ConsoleEngine e;
  e.s.ini.gatewayAddress = {10, 20, 3, 6};
  e.s.ini.operatorNumber = {0, 0, 0, 1, 1, 1};
  e.s.ini.operatorNumberSet = 1;
  e.s.ini.options.applyShowDefaults();
  // Every tick polls the hidden range.
  e.s.ini.options.setPoll(kPollHiddenMs, 10);
  int number = 20000;
  while (e.s.tree.count() < 1000) {
    const int g = e.s.tree.append(-1, {"Группа", 0, -1, kNodeGroup, kPicGroup, 2});
    for (int i = 0; i < 9 && e.s.tree.count() < 1000; ++i)
      e.s.tree.append(g, {"T #" + std::to_string(number++), 0, -1, kNodePhone | (1 << 8), kPicIdle, 1});
  }
  e.s.AllocPollStates();
  e.s.extra = {1, 9, 1};
  e.s.visible = {10, 10, 10};
  e.s.hidden = {10, e.s.tree.count() - 10, 10};
  e.s.ini.options.setPoll(kPollRetries, 1 << 20);  // nothing turns unavailable while measured
  e.send = [](const phone_number_t&, std::uint8_t, const ConsolePayload&) {};
  return e;
}

void BM_ConsoleTimer1Tick(benchmark::State& state) {
  ConsoleEngine e = consoleBenchEngine();
  for (auto _ : state) e.Timer1Timer();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConsoleTimer1Tick)->Unit(benchmark::kMicrosecond);

void BM_ConsoleJournalEvent300Rows(benchmark::State& state) {
  ConsoleJournal j;  // no files: the row list alone
  j.setLimits(300, 100, 3);
  for (int i = 0; i < 300; ++i) j.AddJournalEvent("0", 22);
  for (auto _ : state) j.AddJournalEvent("Имя #20201", 23);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConsoleJournalEvent300Rows)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
