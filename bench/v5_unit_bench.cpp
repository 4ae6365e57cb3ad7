// The V5 unit's exchange: the timeslot page (60 reads) against the simulated unit, one request in flight and
// the next released by each reply, timed against 60 round trips of the same reads sent one by one; and the
// same 60 reads against a unit that never answers, counted in request steps (each given up after 50 ticks of
// 100 ms). Counters: "sim_ms" simulated milliseconds per page, "steps" request steps, "sim_s_silent" the
// simulated seconds the silent unit costs.
#include <benchmark/benchmark.h>

#include <vector>

#include "devices/v5_unit/v5_exchange.h"
#include "devices/v5_unit/v5_texts.h"
#include "tests/support/sim_fixture.h"

namespace {

using namespace devices::v5;

const char* kV5BenchIni = R"(MAC 02-00-00-00-00-01 IP 192.168.77.1 GATEWAY 192.168.77.254 NETMASK 255.255.255.0
DEVICE host ID 0x2 HARD 0x3 SOFT 0x11
  PORT ETHERNET 02-00-00-00-00-10 192.168.77.10 192.168.77.254 255.255.255.0 SIM
  PORT 64 v5
DEVICE v5 ID 0xC HARD 0x100 SOFT 0x100
  PORT 1 host
)";
const simtest::Ip4 kV5BenchUnit{1, 1, 2, 2};

struct V5BenchNet {
  simtest::SimProgram net;
  V5BenchNet() {
    net.start(kV5BenchIni, [](net::sim::SimConfig& c) { c.devices[1].nodeAddr = kV5BenchUnit; });
    net.helloAndAsk();
    net.tick(5);
    net.received.clear();
  }
};

void BM_V5TimeslotPageThroughTheExchange(benchmark::State& state) {
  V5BenchNet b;
  W305Exchange ex([&](const common::Addr4& to, std::span<const std::uint8_t> q) {
    b.net.send(to, kW305Port, q);
    return std::uint32_t(q.size());
  });
  std::uint64_t simMs = 0, pages = 0;
  for (auto _ : state) {
    ex.reset();
    for (const auto& q : v5PageReads(2, -1, false)) ex.put(q);
    ex.step(kV5BenchUnit);
    const std::uint32_t start = b.net.sim.clock();
    int answered = 0;
    while (answered < 60 && b.net.sim.clock() - start < 60000) {
      b.net.tick();
      auto replies = std::move(b.net.received);
      b.net.received.clear();
      for (auto& r : replies)
        if (ex.accept(kV5BenchUnit, r.src.data(), r.payload.data(), r.payload.size())) {
          ++answered;
          ex.replyDone(kV5BenchUnit);
        }
    }
    simMs += b.net.sim.clock() - start;
    ++pages;
  }
  state.counters["sim_ms"] = double(simMs) / double(pages ? pages : 1);
}
BENCHMARK(BM_V5TimeslotPageThroughTheExchange)->Unit(benchmark::kMillisecond);

// The same 60 reads as separate round trips, each waited for before the next.
void BM_V5SixtyRoundTrips(benchmark::State& state) {
  V5BenchNet b;
  const auto reads = v5PageReads(2, -1, false);
  for (auto _ : state)
    for (const auto& q : reads) benchmark::DoNotOptimize(b.net.request(kV5BenchUnit, kW305Port, q));
}
BENCHMARK(BM_V5SixtyRoundTrips)->Unit(benchmark::kMillisecond);

void BM_V5TimeslotPageSilentUnit(benchmark::State& state) {
  W305Exchange ex([](const common::Addr4&, std::span<const std::uint8_t> q) { return std::uint32_t(q.size()); });
  std::uint64_t steps = 0, pages = 0;
  for (auto _ : state) {
    ex.reset();
    for (const auto& q : v5PageReads(2, -1, false)) ex.put(q);
    std::uint64_t n = 0;
    while (!ex.state().idle || !ex.ring()->empty()) {
      ex.step(kV5BenchUnit);
      ++n;
    }
    steps += n;
    ++pages;
  }
  state.counters["steps"] = double(steps) / double(pages ? pages : 1);
  state.counters["sim_s_silent"] = double(steps) * 0.1 / double(pages ? pages : 1);
}
BENCHMARK(BM_V5TimeslotPageSilentUnit);

}  // namespace

BENCHMARK_MAIN();
