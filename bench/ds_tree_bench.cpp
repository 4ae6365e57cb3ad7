// The DS tree's comparison and files: merging and marking a rescan of 255 nodes against the 255 before it
// (every node looked for in the other list), the profile's ds_tree.cfg of 255 nodes (2.9 MB) written and read
// back, and the statistics read of a node with 255 port items next to the gate, reported as items and wall time
// against the goal of items × 10 ms / 4 (four requests in flight, each answered after one poll).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <unistd.h>

#include "dispatch/engine/ds_tree_files.h"
#include "dispatch/engine/dsnet.h"
#include "ds_bench_ports.h"

namespace {

using namespace dispatch::engine;

// A chain of `count` nodes, each with two telephone sets; `shift` moves the addresses (other devices).
DsNodeList dsTreeBenchList(int count, int shift) {
  DsNodeList list;
  for (int i = 1; i <= count; ++i) {
    auto n = std::make_unique<DsNode>();
    n->record.node_id = std::uint16_t(i);
    n->record.type_code = 35;
    n->ds_header = {10, 40, std::uint8_t(i / 250), std::uint8_t((i + shift) % 250 + 1), 35};
    n->phone_count = 2;
    if (i > 1) {
      n->record.peer_node[1] = std::uint16_t(i - 1);
      n->record.peer_port[1] = 2;
    }
    if (i < count) {
      n->record.peer_node[2] = std::uint16_t(i + 1);
      n->record.peer_port[2] = 1;
    }
    n->ports[0] = {1, 0x3};
    n->ports[1] = {2, 0x3};
    n->ds_header[16] = 2;
    list.push_back(std::move(n));
  }
  return list;
}

void BM_DsTreeMergeAndMark(benchmark::State& state) {
  const DsNodeList before = dsTreeBenchList(255, 0);
  std::size_t missing = 0, fresh = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The rescan found the chain up to node 200 and other devices in place of nodes 101 to 150: 55 nodes
    // vanished behind the last one found (kept as missing), 50 are new and so is all that lies behind them.
    DsNodeList current = dsTreeBenchList(200, 0), saved;
    for (int i = 101; i <= 150; ++i) current[std::size_t(i - 1)]->ds_header[2] = 9;
    dsnet_copy_nodes(saved, before);
    state.ResumeTiming();
    DsMergeSavedTree(current, saved);
    DsMarkNewNodes(current, saved);
    state.PauseTiming();
    missing = fresh = 0;
    for (const auto& n : current) {
      missing += (n->display_flags & kDsFlagMissing) != 0;
      fresh += (n->display_flags & kDsFlagNew) != 0;
    }
    state.ResumeTiming();
  }
  state.counters["nodes"] = 255;
  state.counters["missing"] = double(missing);
  state.counters["new"] = double(fresh);
}
BENCHMARK(BM_DsTreeMergeAndMark)->Unit(benchmark::kMillisecond);

void BM_DsTreeFileRoundTrip(benchmark::State& state) {
  const DsNodeList list = dsTreeBenchList(255, 0);
  const std::string path =
      (std::filesystem::temp_directory_path() / ("ds_tree_bench_" + std::to_string(::getpid()) + ".cfg")).string();
  std::size_t bytes = 0;
  for (auto _ : state) {
    DsNodeList back;
    if (dsnet_save_tree(path, list) != 0 || dsnet_load_tree(path, back) != 0 || back.size() != list.size())
      state.SkipWithError("round trip failed");
    bytes = std::filesystem::file_size(path);
  }
  std::filesystem::remove(path);
  state.counters["bytes"] = double(bytes);
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes) * 2);
}
BENCHMARK(BM_DsTreeFileRoundTrip)->Unit(benchmark::kMillisecond);

void BM_DsStatsPortItems(benchmark::State& state) {
  std::size_t items = 0;
  double wallMs = 0;
  for (auto _ : state) {
    dsbench::DsBenchLink link;
    net::sim::DsSimNode gate;
    gate.name = "N0";
    gate.address = {10, 30, 0, 1};
    gate.type = 35;
    gate.version = 0x0314;
    gate.gate = true;
    gate.ports.push_back({1, 0x3, "N1", 1});
    link.net.add(gate);
    net::sim::DsSimNode node = gate;
    node.name = "N1";
    node.address = {10, 30, 0, 2};
    node.gate = false;
    node.arrival = 1;
    node.ports = {{1, 0x3, "N0", 1}};
    link.net.add(node);
    common::DeviceRecord g;
    g.type_code = 35;
    g.net_address = {10, 30, 0, 1};
    DsNet engine(link.ports());
    engine.dsnet_set_retries(3);
    engine.setGate(g);
    engine.dsnet_scan();
    if (engine.dsnet_result() != 0 || engine.nodes().size() != 2) {
      state.SkipWithError("scan failed");
      break;
    }
    // Port items of the node: 255 ports, of which only the first is linked (the scan saw that one).
    for (int p = 2; p <= 255; ++p) link.net.find("N1")->ports.push_back({std::uint8_t(p), 0x1, "", 0});
    DsNode& n1 = *engine.nodes()[1];
    for (auto& n : engine.nodes()) n->stats_request = 0;
    n1.stats_request = 1u << 5;
    const auto t0 = std::chrono::steady_clock::now();
    engine.dsnet_read_stats();
    wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    items = n1.port_item_count;
    if (engine.dsnet_result() != 0) state.SkipWithError("statistics read failed");
  }
  state.counters["items"] = double(items);
  state.counters["wall_ms"] = wallMs;
  state.counters["goal_ms"] = double(items) * 10.0 / 4.0;
}
BENCHMARK(BM_DsStatsPortItems)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
