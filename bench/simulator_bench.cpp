// The simulator's worker tick over about 1000 generated simulated devices (143 boards with 6 neighbours each):
// idle ticks, and ticks that each carry one status poll as the session's ring sends them. At 100 ticks a
// second, the share of one core is 100 x the tick time / 1 s (counter "core_share_pct").
#include <benchmark/benchmark.h>

#include <cstring>

#include "tools/lib/sim_profile_generator.h"
#include "net/frame_codec.h"
#include "net/host_discovery.h"
#include "sim/simulator.h"

using namespace net;

namespace {

struct Fixture {
  app::SimNetworkFiles files;
  sim::Simulator s;
  std::vector<std::vector<std::uint8_t>> polls;  // one tunnelled status poll per directly polled device
  // The program's hello and its ASKs, which it repeats (every 2000 and 2501 ticks) so that the boards keep its MAC
  // and its internal addresses.
  std::vector<std::vector<std::uint8_t>> keep;
  std::size_t replies = 0;

  Fixture() {
    app::SimNetworkLayout layout;
    layout.ethernetHosts = 143;
    layout.busHosts = 0;
    layout.boardFiles = false;
    files = app::makeSimNetwork(layout);
    s.start(false);
    std::vector<std::string> errors;
    sim::SimConfig cfg = sim::ParseSimulateIni(files.simulateIni, "simulate.ini", errors);
    for (std::size_t i = 0; i < cfg.devices.size(); ++i) {
      cfg.devices[i].nodeAddr = files.devices[i].nodeAddr;
      cfg.devices[i].netAddr = files.devices[i].netAddr;
      cfg.devices[i].rt2 = files.devices[i].rt2;
    }
    const Mac pcMac = files.connection.mac;
    const Ip4 pcIp = files.connection.ip;
    s.loadConfig(std::move(cfg));
    s.setFrameSink([this](std::span<const std::uint8_t>) { ++replies; });
    HostHello h;
    h.mac = pcMac;
    h.ip = pcIp;
    h.internal = {1, 1, 1, 1};
    auto hf = BuildTunnelFrame(pcMac, {{255, 255, 255, 255}, pcIp, {255, 255, 255, 255}, {1, 1, 1, 1}},
                               {5457, 5457, 5457, 5457}, EncodeHello(h));
    std::memset(hf.data(), 0xFF, 6);
    s.sendFrame(hf);
    h.code = kHelloPeriodicCode;
    keep.push_back(BuildTunnelFrame(pcMac, {{255, 255, 255, 255}, pcIp, {255, 255, 255, 255}, {1, 1, 1, 1}},
                                    {5457, 5457, 5457, 5457}, EncodeHello(h)));
    std::memset(keep.back().data(), 0xFF, 6);
    std::map<std::uint8_t, std::pair<Mac, Ip4>> boards;  // subnet byte -> board MAC, IP
    s.withDevices([&](std::vector<sim::SimDevice>& ds) {
      for (const auto& d : ds)
        if (!d.ports.empty() && d.ports[0].hasIp()) boards[d.nodeAddr[2]] = {d.ports[0].mac, d.ports[0].ip};
    });
    const std::uint8_t ask = kAskCode;
    for (const auto& [subnet, b] : boards) {
      auto af = BuildTunnelFrame(pcMac, {b.second, pcIp, {255, 255, 255, 255}, {1, 1, 1, 1}},
                                 {5457, 5457, 5457, 5457}, std::span(&ask, 1));
      std::memcpy(af.data(), b.first.data(), 6);
      s.sendFrame(af);
      keep.push_back(std::move(af));
    }
    for (const auto& d : files.table.devices) {
      if (d.block_member) continue;
      const auto& b = boards[d.net_address[2]];
      auto f = BuildTunnelFrame(pcMac, {b.second, pcIp, {1, 1, d.net_address[2], d.net_address[3]},
                                        {1, 1, d.net_address[2], 65}},
                                {5457, 5457, 0x2002, 5121}, {});
      std::memcpy(f.data(), b.first.data(), 6);
      polls.push_back(std::move(f));
    }
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_SimIdleTick(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) f.s.tick();
  state.counters["devices"] = double(f.files.devices.size());
  state.counters["core_share_pct"] =
      benchmark::Counter(1.0 / 10000.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SimIdleTick)->Unit(benchmark::kMicrosecond);

void BM_SimTickWithOnePoll(benchmark::State& state) {
  Fixture& f = fixture();
  std::size_t i = 0;
  const std::size_t before = f.replies;
  for (auto _ : state) {
    if (i % 2000 == 0)
      for (const auto& k : f.keep) f.s.sendFrame(k);
    f.s.sendFrame(f.polls[i++ % f.polls.size()]);
    f.s.tick();
  }
  state.counters["replies_per_tick"] = double(f.replies - before) / double(state.iterations());
  state.counters["core_share_pct"] =
      benchmark::Counter(1.0 / 10000.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SimTickWithOnePoll)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
