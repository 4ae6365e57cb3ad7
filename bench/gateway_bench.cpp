// The gateway configuration write over the simulated file transfer: the six file jobs of a ХН-45 (2661 bytes)
// and the command job 11 with the apply question answered at once, against the simulated gateway's file
// service and its apply check; the counters give the datagrams the engine sent and the simulated seconds per
// write. And one tick of the clock-recovery graph with 8 traces: the requests and one reply taken per trace.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "common/ByteReader.h"
#include "common/file_util.h"
#include "devices/tdm_gateway/gw_engine_transfer.h"
#include "devices/tdm_gateway/gw_state_codec.h"
#include "devices/tdm_gateway/gw_stats.h"
#include "tests/support/sim_fftp_services.h"

using namespace devices::gw;
namespace fs = std::filesystem;

namespace {

const char* kGwBenchIni = R"(MAC 02-00-00-00-00-01 IP 192.168.77.1 GATEWAY 192.168.77.254 NETMASK 255.255.255.0
DEVICE host ID 0x2 HARD 0x3 SOFT 0x11
  PORT ETHERNET 02-00-00-00-00-10 192.168.77.10 192.168.77.254 255.255.255.0 SIM
  PORT 64 gw
DEVICE gw ID 0x24 HARD 0x1 SOFT 0x103
  PORT 1 host
)";
const net::Ip4 kGwBenchDevice{1, 1, 2, 2};

void BM_GatewayWrite(benchmark::State& state) {
  const fs::path root = fs::temp_directory_path() / ("gateway_bench_" + std::to_string(::getpid()));
  fs::create_directories(root / "Simulate" / "Files" / "gw");
  simtest::SimProgram net;
  if (!net.start(kGwBenchIni, [](net::sim::SimConfig& c) { c.devices[1].nodeAddr = kGwBenchDevice; })) {
    state.SkipWithError("simulator did not start");
    return;
  }
  net.sim.setProfileFolder(root.string());
  net.helloAndAsk();
  simtest::SimFftpServices svc(net);
  GwTransferState st;
  st.precheck = false;  // every file goes
  GwTransferHost host{{}, {}, [] { return true; }, {}, {}};
  GwModel model;
  model.setDefaults();
  model.linkAt(0)[link::kState] = link::kStateOn;
  common::storeU16Le(model.linkAt(0) + link::kId, 2000);
  std::uint64_t runs = 0, datagrams = 0, simMs = 0;
  for (auto _ : state) {
    // The program's hello and host asks again, as the program repeats them: the boards forget a host they
    // have not heard from, and a long run outlives that.
    state.PauseTiming();
    net.helloAndAsk();
    state.ResumeTiming();
    net::fftp_engine_t e;
    e.services = &svc;
    const int before = svc.datagrams;
    const std::uint32_t start = net.sim.clock();
    GwFftpEngine engine(e, kGwBenchDevice, [&] {
      if (net::FftpStart(e) != 0) return 3;
      return simtest::runFftpOverSim(e, net, svc) == net::kFftpDone ? 1 : 3;
    });
    if (gwEngineWrite(model, kTypeHN45, st, engine, host) != GwTransferResult::Done) {
      state.SkipWithError("write failed");
      break;
    }
    datagrams += std::uint64_t(svc.datagrams - before);
    simMs += net.sim.clock() - start;
    ++runs;
  }
  fs::remove_all(root);
  state.counters["datagrams"] = double(datagrams) / double(runs ? runs : 1);
  state.counters["sim_s"] = double(simMs) / 1000.0 / double(runs ? runs : 1);
}
BENCHMARK(BM_GatewayWrite)->Unit(benchmark::kMillisecond);

void BM_GatewayGraphTick(benchmark::State& state) {
  GwTraceTable graph;
  const std::array<std::uint8_t, 4> a{10, 20, 3, 2};
  for (std::uint8_t i = 0; i < 8; ++i) {
    GwTrace t{a, std::uint8_t(i / 2), kPortHN45, std::uint8_t(i & 1)};
    t.n = (i % 4 == 1) ? 20 : 0;
    t.minimum = i % 4 == 3;
    graph.add(t);
  }
  std::vector<std::uint8_t> link(48, 0), adapt(23, 0);
  link[0] = adapt[0] = 1;
  link[1] = 4;
  adapt[1] = 5;
  std::uint32_t level = 4000;
  for (auto _ : state) {
    auto requests = graph.requests();
    benchmark::DoNotOptimize(requests);
    std::size_t points = 0;
    for (const auto& q : requests) {
      auto& r = q.bytes[1] == 4 ? link : adapt;
      r[2] = q.bytes[2];
      common::storeU32Le(&link[4], level += 13);
      common::storeU32Le(&adapt[11], level & 0x3FFFF);
      points += graph.take(r, a.data()).size();
    }
    benchmark::DoNotOptimize(points);
  }
}
BENCHMARK(BM_GatewayGraphTick);

}  // namespace
BENCHMARK_MAIN();
