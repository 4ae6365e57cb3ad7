// Cost of status handling on the receive thread: one status reply through DeviceStatusUpdate (decoder
// included), and one tEvents detail step over a table of 1000 devices.
#include <benchmark/benchmark.h>

#include "app/alarms/device_status.h"

namespace {

void setUp(app::DeviceTables& t, std::uint16_t type) {
  t.allocate(1000);
  for (std::uint16_t i = 1; i <= 1000; ++i) {
    t.DeviceTable[i].node_id = i;
    t.DeviceTable[i].type_code = type;
    t.DeviceTable[i].state = 1;
  }
  app::DeviceStatusModule& m = app::deviceStatusModule();
  m.reset();
  m.tables = &t;
  m.hooks.journal = [](const common::DeviceRecord*, std::string_view) {};
  m.hooks.send = [](const common::Addr4&, std::uint16_t, std::span<const std::uint8_t>) {};
  m.hooks.settings = [] { return app::StatusSettings{}; };
}

// Alternating alarm replies of a 16-stream family (type 29): every reply changes the counter and bits.
void BM_StatusReplyType29(benchmark::State& state) {
  app::DeviceTables t;
  setUp(t, 29);
  std::vector<std::uint8_t> a(22, 0x00), b(22, 0xF0);
  a[0] = 0x81;
  b[0] = 0x82;
  bool flip = false;
  for (auto _ : state) {
    std::lock_guard<std::mutex> lock(t.PollLock);
    app::DeviceStatusUpdate(7, std::span<const std::uint8_t>(flip ? a : b));
    flip = !flip;
  }
  app::deviceStatusModule().reset();
}
BENCHMARK(BM_StatusReplyType29);

// One tEvents step with every device waiting for a detail answer (the wait pass walks the whole table).
void BM_DetailStep1000(benchmark::State& state) {
  app::DeviceTables t;
  setUp(t, 7);
  for (std::uint16_t i = 1; i <= 1000; ++i) t.PollTable[i].detail_state = app::kDetailWaiting;
  for (auto _ : state) {
    app::AlarmDetailEventsStep();
    for (std::uint16_t i = 1; i <= 1000; i += 97) t.PollTable[i].detail_wait = 0;
  }
  app::deviceStatusModule().reset();
}
BENCHMARK(BM_DetailStep1000);

}  // namespace

BENCHMARK_MAIN();
