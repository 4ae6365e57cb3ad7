// The route-table builder over chains and rings of 50, 120 and 255 nodes (three telephone sets each; the work
// grows with n × (n + links) × path length), and a table write to 20 simulated nodes whose gate answers at
// once: frames sent and wall time against the goal of frames / 3 × 10 ms (three data frames in flight).
#include <benchmark/benchmark.h>

#include <chrono>

#include "dispatch/engine/ds_routes.h"
#include "ds_bench_ports.h"

namespace {

using namespace dispatch::engine;

// Both benchmarks time one stage of the route work. The first runs the table builder alone, giving
// it the same list and default settings on every pass. The second goes through DsNet, where the
// scan, the phone read and the route building must succeed in that order before the write, and
// just the write is timed. Node ids and names follow the index, and every link is entered at both
// of its ends.
DsNodeList dsRoutesBenchNodes(int count, bool ring) {
  DsNodeList list;
  for (int i = 0; i < count; ++i) {
    auto n = std::make_unique<DsNode>();
    n->record.node_id = std::uint16_t(i + 1);
    n->phone_count = 3;
    for (int k = 0; k < 3; ++k) {
      phone_number_t num;
      // The numbers run on without a gap, so no two sets share one: node 0 gets 100000 to 100002
      // and node 254 gets 100762 to 100764.
      ds_number_to_bcd(std::to_string(100000 + 3 * i + k), num, 6);
      n->phones[std::size_t(k)].setNumber(num);
    }
    list.push_back(std::move(n));
  }
  auto link = [&](int a, int b) {  // port 2 of a to port 1 of b
    list[std::size_t(a)]->record.peer_node[2] = std::uint16_t(b + 1);
    list[std::size_t(a)]->record.peer_port[2] = 1;
    list[std::size_t(b)]->record.peer_node[1] = std::uint16_t(a + 1);
    list[std::size_t(b)]->record.peer_port[1] = 2;
  };
  for (int i = 0; i + 1 < count; ++i) link(i, i + 1);
  // Closes the ring from the last node's port 2 to node 0's port 1, both unused until now. Two
  // nodes would be joined a second time, so they stay a chain.
  if (ring && count > 2) link(count - 1, 0);
  return list;
}

void BM_DsBuildRoutes(benchmark::State& state) {
  const int count = int(state.range(0));
  const bool ring = state.range(1) != 0;
  DsNodeList nodes = dsRoutesBenchNodes(count, ring);
  DsSettings s;
  DsSettingsDefaults(s);
  std::int64_t entries = 0;
  for (auto _ : state) {
    if (dsnet_build_routes(nodes, s) != kDsOk) state.SkipWithError("build failed");
    // Takes the first node's table as the size for all: with 50 nodes, its entries times 50.
    entries += std::int64_t(nodes.front()->routes.size()) * count;
  }
  state.SetItemsProcessed(entries);
  state.SetLabel(ring ? "ring" : "chain");
}
BENCHMARK(BM_DsBuildRoutes)->ArgsProduct({{50, 120, 255}, {0, 1}})->Unit(benchmark::kMillisecond);

void BM_DsWriteRouteTables(benchmark::State& state) {
  const int count = int(state.range(0));
  std::size_t frames = 0;
  double wallMs = 0;
  for (auto _ : state) {
    dsbench::DsBenchLink link;
    for (int i = 0; i < count; ++i) {
      net::sim::DsSimNode n;
      n.name = "N" + std::to_string(i);
      n.address = {10, 31, 0, std::uint8_t(i + 1)};
      n.type = 35;
      n.version = 0x0314;
      n.gate = i == 0;
      n.arrival = i == 0 ? 0 : 1;
      // Port 1 leads back and port 2 onward, so N0 lacks the first and the last node lacks the
      // second.
      if (i > 0) n.ports.push_back({1, 0x3, "N" + std::to_string(i - 1), 2});
      if (i + 1 < count) n.ports.push_back({2, 0x3, "N" + std::to_string(i + 1), 1});
      for (int k = 0; k < 3; ++k) {
        std::array<std::uint8_t, 43> r{};
        r[2] = 1;
        r[9] = std::uint8_t(i);
        r[10] = std::uint8_t(k);
        n.phones.push_back(r);
      }
      link.net.add(std::move(n));
    }
    common::DeviceRecord gate;
    gate.type_code = 35;
    gate.net_address = {10, 31, 0, 1};
    DsNet engine(link.ports());
    engine.dsnet_set_retries(3);
    engine.setGate(gate);
    engine.dsnet_scan();
    engine.dsnet_read_phones();
    DsSettings s;
    DsSettingsDefaults(s);
    if (engine.dsnet_result() != kDsOk || dsnet_build_routes(engine.nodes(), s) != kDsOk) {
      state.SkipWithError("scan or build failed");
      break;
    }
    for (auto& n : engine.nodes()) n->write_routes = 1;
    // The link has already counted the requests of the scan and the phone read, so they are
    // subtracted.
    const std::size_t before = link.requests;
    const auto t0 = std::chrono::steady_clock::now();
    engine.dsnet_write_routes();
    wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    frames = link.requests - before;
    if (engine.dsnet_result() != kDsOk) state.SkipWithError("write failed");
  }
  state.counters["frames"] = double(frames);
  state.counters["wall_ms"] = wallMs;
  // For example, 30 frames give 30 / 3 × 10 = 100 ms.
  state.counters["goal_ms"] = double(frames) / 3.0 * 10.0;
}
BENCHMARK(BM_DsWriteRouteTables)->Arg(20)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
