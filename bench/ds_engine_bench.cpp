// The dispatcher engine: a scan plus the telephone-set read of simulated networks of 10 and 50 nodes whose gate
// answers at once (each reply is there after one 10 ms poll of the engine), reported as requests and wall time
// against the goal of 1.5 × requests × 10 ms; and the number and telephone-set conversions per second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

#include "dispatch/engine/dsnet.h"
#include "ds_bench_ports.h"
#include "sim/models/ds_network.h"

namespace {

using namespace dispatch::engine;

// A binary tree of `count` nodes behind the gate "N0", three telephone sets each.
net::sim::DsSimNetwork dsBenchNetwork(int count) {
  net::sim::DsSimNetwork net;
  for (int i = 0; i < count; ++i) {
    net::sim::DsSimNode n;
    n.name = "N" + std::to_string(i);
    n.address = {10, 30, std::uint8_t(i / 250), std::uint8_t(i % 250 + 1)};
    n.type = 35;
    n.version = 0x0310;
    n.gate = i == 0;
    n.arrival = i == 0 ? 0 : 1;
    if (i > 0) n.ports.push_back({1, 0x3, "N" + std::to_string((i - 1) / 2), std::uint8_t(2 + (i - 1) % 2)});
    for (int c = 2 * i + 1; c <= 2 * i + 2 && c < count; ++c)
      n.ports.push_back({std::uint8_t(2 + (c - 1) % 2), 0x3, "N" + std::to_string(c), 1});
    for (int k = 0; k < 3; ++k) {
      std::array<std::uint8_t, 43> r{};
      r[2] = 1;
      r[10] = std::uint8_t(k);
      n.phones.push_back(r);
    }
    net.add(std::move(n));
  }
  return net;
}

void BM_DsScanAndReadPhones(benchmark::State& state) {
  const int count = int(state.range(0));
  std::size_t requests = 0;
  double wallMs = 0;
  for (auto _ : state) {
    dsbench::DsBenchLink link;
    link.net = dsBenchNetwork(count);
    common::DeviceRecord gate;
    gate.type_code = 35;
    gate.net_address = {10, 30, 0, 1};
    DsEnginePorts p = link.ports();
    DsNet engine(p);
    engine.dsnet_set_retries(3);
    engine.setGate(gate);
    const auto t0 = std::chrono::steady_clock::now();
    engine.dsnet_scan();
    engine.dsnet_read_phones();
    wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    requests = link.requests;
    if (engine.dsnet_result() != 0 || engine.nodes().size() != std::size_t(count)) state.SkipWithError("scan failed");
  }
  state.counters["requests"] = double(requests);
  state.counters["wall_ms"] = wallMs;
  state.counters["goal_ms"] = 1.5 * double(requests) * 10.0;
}
BENCHMARK(BM_DsScanAndReadPhones)->Arg(10)->Arg(50)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_DsNumberConversions(benchmark::State& state) {
  phone_number_t n{};
  std::string text;
  std::int64_t items = 0;
  for (auto _ : state) {
    ds_number_to_bcd("Диспетчер 10101", n, 5);
    text = ds_bcd_digits_text(n, 5);
    benchmark::DoNotOptimize(text);
    items += 2;
  }
  state.SetItemsProcessed(items);
}
BENCHMARK(BM_DsNumberConversions);

void BM_DsPhoneCodec(benchmark::State& state) {
  std::array<std::uint8_t, kDsPhoneWireSize> wire{};
  wire[2] = 0x04;
  DsPhoneRecord rec;
  std::int64_t items = 0;
  for (auto _ : state) {
    ds_phone_from_wire(wire, rec);
    ds_phone_to_wire(rec, wire);
    benchmark::DoNotOptimize(wire);
    items += 2;
  }
  state.SetItemsProcessed(items);
}
BENCHMARK(BM_DsPhoneCodec);

}  // namespace
BENCHMARK_MAIN();
