// BuildRouteTables on generated networks of 50, 200 and 1000 nodes: sites of ten devices (an interface board
// on one shared Ethernet segment, three boards behind it on HDLC_JU links with one more behind each, and an
// RS-485 bus of three), 25 sites per trunk, every board a trunk router. Timed without the chain log (its size
// is reported from one run with it); counters: result chains, their cells, the chain log's bytes and the peak
// resident memory of a run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "common/NodeList.h"
#include "net/route_planner.h"

namespace {

void link(common::DeviceRecord* a, std::uint8_t pa, common::DeviceRecord* b, std::uint8_t pb, std::uint8_t type) {
  auto addPort = [](common::DeviceRecord* r, std::uint8_t p, std::uint8_t t) {
    for (auto& pair : r->ports)
      if (pair.port == 0) {
        pair = {p, t};
        ++r->port_count;
        return;
      }
  };
  addPort(a, pa, type);
  addPort(b, pb, type);
  a->peer_node[pa] = b->node_id;
  a->peer_port[pa] = pb;
  b->peer_node[pb] = a->node_id;
  b->peer_port[pb] = pa;
}

void makeNetwork(common::NodeList* list, int nodes) {
  std::uint16_t id = 0;
  auto add = [&](common::Addr4 a) {
    auto* r = new common::DeviceRecord;
    r->node_id = ++id;
    r->address = r->reported_address = a;
    r->type_code = 2;
    r->table_width = 8;
    r->setName("dev" + std::to_string(id));
    common::NodeListAppend(list, r);
    return r;
  };
  for (int s = 0; s < nodes / 10; ++s) {
    const auto trunk = std::uint8_t(2 + s / 25);
    const auto block = std::uint8_t(2 + (s % 25) * 10);
    common::DeviceRecord* board = add({1, trunk, block, 1});
    board->eth_segment = 1;
    for (int k = 0; k < 3; ++k) {
      common::DeviceRecord* near = add({1, 1, std::uint8_t(block + 1 + 2 * k), 1});
      link(board, std::uint8_t(10 + k), near, 1, 7);
      common::DeviceRecord* far = add({1, 1, std::uint8_t(block + 2 + 2 * k), 1});
      link(near, 2, far, 1, 7);
    }
    common::DeviceRecord* bus[3] = {board, add({1, 1, std::uint8_t(block + 7), 1}),
                                    add({1, 1, std::uint8_t(block + 8), 1})};
    link(bus[0], 128, bus[1], 128, 5);
    link(bus[0], 129, bus[2], 128, 5);
    link(bus[1], 129, bus[2], 129, 5);
    add({1, trunk, std::uint8_t(block + 9), 1});  // a board of its own, on the segment
    list->last->eth_segment = 1;
  }
}

long peakKb() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}
void resetPeak() {
  if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

void BM_BuildRouteTables(benchmark::State& state) {
  const int nodes = int(state.range(0));
  const std::string dir =
      (std::filesystem::temp_directory_path() / ("linko_planbench_" + std::to_string(::getpid()))).string();
  std::filesystem::create_directories(dir);
  net::RoutePlanOptions o;
  o.logFolder = dir;
  o.chainLog = false;
  net::RoutePlanResult r;
  long peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    common::NodeListOwner list;
    makeNetwork(list.get(), nodes);
    resetPeak();
    state.ResumeTiming();
    r = net::PlanRouteTables(*list.get(), o);
    state.PauseTiming();
    peak = std::max(peak, peakKb());
    state.ResumeTiming();
  }
  if (r.code != 0) state.SkipWithError(("plan failed with " + std::to_string(r.code)).c_str());
  // One run with the chain log for its size.
  {
    common::NodeListOwner list;
    makeNetwork(list.get(), nodes);
    o.chainLog = true;
    r = net::PlanRouteTables(*list.get(), o);
  }
  state.counters["chains"] = double(r.chains);
  state.counters["cells"] = double(r.cells);
  state.counters["chain_log_MB"] = double(r.chainLogBytes) / 1e6;
  state.counters["peak_MB"] = double(peak) / 1024.0;
  state.counters["findings"] = double(r.routeFindings);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_BuildRouteTables)->Arg(50)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
