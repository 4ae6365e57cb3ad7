// A full network scan of generated simulated networks of 10, 50 and 200 devices, from nothing, through the real
// network system (kind-5 link, host discovery, queue B) and the scanner's threads: the root scan with its 15
// opening hellos 100 ms apart, then every node's subtree, one request at a time, then the names. Beside the
// wall time stands the round-trip bound of that scheme: 1500 ms of hellos per Ethernet link plus 10 ms (one
// poll of queue B) for each request made (counter "bound_ms"); "requests" counts the request ids taken.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

#include "common/file_util.h"
#include "net/NetworkScanner.h"
#include "net/ScanDriver.h"
#include "net/host_discovery.h"
#include "net/net_system.h"
#include "sim/simulator.h"
#include "tools/lib/sim_profile_generator.h"

using namespace net;

namespace {

app::SimNetworkLayout layoutFor(int devices) {
  app::SimNetworkLayout s;
  s.membersPerHost = 4;
  s.busHosts = 0;
  switch (devices) {
    case 10: s.ethernetHosts = 2; break;
    case 50: s.ethernetHosts = 8; s.busHosts = 2; break;
    default: s.ethernetHosts = 40; break;
  }
  return s;
}

void BM_FullScan(benchmark::State& state) {
  const int devices = int(state.range(0));
  const app::SimNetworkFiles files = app::makeSimNetwork(layoutFor(devices));
  const std::string dir =
      (std::filesystem::temp_directory_path() / ("linko_scanbench_" + std::to_string(::getpid()))).string();
  std::filesystem::remove_all(dir);
  std::string error;
  if (!app::writeSimProfile(files, dir, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  InstallHostDiscovery();
  sim::InstallSimulatedLinkKind();
  sim::simulator().setProfileFolder(dir);
  ConnectionTable ct;
  ct.records[0] = files.connection;
  ct.count = 1;
  NetStartOptions o;
  o.bindTunnelSocket = false;
  o.refreshAdapters = false;
  if (NetStart(ct, o) != 0 || OpenConnection(ct.records[0]) != 0) {
    state.SkipWithError("the simulated link did not open");
    return;
  }
  scanLog().setFolder(dir);
  NetworkScanner& scanner = networkScanner();
  ScanDriverHooks hooks;
  hooks.settings = [] { return ScanSettings{3, 39}; };
  int found = 0;
  double requests = 0;
  for (auto _ : state) {
    scanner.ScanStart();
    ScanDriver driver(scanner, hooks);
    const std::uint32_t firstId = nodeProtocol().NextRequestId();
    const auto t0 = std::chrono::steady_clock::now();
    const FullScanResult r = driver.FullScan();
    const auto t1 = std::chrono::steady_clock::now();
    requests = double(nodeProtocol().NextRequestId() - firstId - 1);
    found = common::NodeListCount(scanner.results());
    scanner.ScanStop();
    if (r.code != 0) state.SkipWithError("the scan failed");
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  state.counters["devices"] = found;
  state.counters["requests"] = requests;
  state.counters["bound_ms"] = 1500.0 + 10.0 * requests;
  NetStop();
  sim::simulator().stop();
  std::filesystem::remove_all(dir);
}

BENCHMARK(BM_FullScan)->Arg(10)->Arg(50)->Arg(200)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
