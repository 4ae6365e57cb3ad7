// The file transfer's rate against a simulated device: a 256 KiB file read and written through the simulated
// link (tunnel frames in, the simulator's 10 ms ticks, the device's file service, frames out) by the engine,
// with block sizes 96 and 243, one file or two files with flows 2. A job has one request in flight, so the rate
// is bounded by flows x block / round trip; the counters give the rate in bytes per simulated second beside that
// bound, the round trip in simulated milliseconds, and the wall time the simulator and engine spend per file.
// In the program two waits come on top of each round trip: the session receive thread's idle sleep (up to
// 10 ms when queue A was empty) and the window's 10 ms ring drain; `wait_ms` gives their mean (5 + 5 ms).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "common/file_util.h"
#include "net/fftp_engine.h"
#include "tests/support/sim_fixture.h"

namespace {

using namespace net;
namespace fs = std::filesystem;

const char* kIni = R"(MAC 02-00-00-00-00-01 IP 192.168.77.1 GATEWAY 192.168.77.254 NETMASK 255.255.255.0
DEVICE host ID 0x2 HARD 0x3 SOFT 0x11
  PORT ETHERNET 02-00-00-00-00-10 192.168.77.10 192.168.77.254 255.255.255.0 SIM
)";
const Ip4 kHost{1, 1, 2, 1};
constexpr std::size_t kFile = 256 * 1024;

class Timer : public FftpTimer {
 public:
  explicit Timer(bool& on) : m_on(on) {}
  ~Timer() override { m_on = false; }
  void setEnabled(bool on) override { m_on = on; }
  bool& m_on;
};

class Services : public FftpServices {
 public:
  explicit Services(simtest::SimProgram& n) : net(n) {}
  std::unique_ptr<FftpTimer> createTimer(unsigned, std::function<void()> t) override {
    tick = std::move(t);
    return std::make_unique<Timer>(enabled);
  }
  std::uint32_t nowSeconds() override { return net.sim.clock() / 1000; }
  void send(const Ip4& d, std::uint16_t p, std::span<const std::uint8_t> b) override {
    ++requests;
    net.send(d, p, b);
  }
  int registerForward(fftp_engine_t&) override { return 0; }
  int unregisterForward(fftp_engine_t&) override { return 0; }
  simtest::SimProgram& net;
  bool enabled = false;
  std::function<void()> tick;
  std::uint64_t requests = 0;
};

struct Source {
  const std::vector<std::uint8_t>* bytes;
};
std::uint32_t supply(void* c, std::uint32_t, std::uint32_t, std::uint32_t off, std::uint8_t* b, std::uint32_t n) {
  const auto& s = *static_cast<Source*>(c)->bytes;
  const std::uint32_t k = off >= s.size() ? 0 : std::min<std::uint32_t>(n, std::uint32_t(s.size() - off));
  std::copy_n(s.begin() + off, k, b);
  return k;
}
std::uint32_t sink(void*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint8_t*, std::uint32_t n) { return n; }

// state.range(0): block size; range(1): files (1 or 2, flows 2); range(2): 0 read, 1 write.
void BM_Transfer256K(benchmark::State& state) {
  const auto block = std::uint8_t(state.range(0));
  const int files = int(state.range(1));
  const bool write = state.range(2) != 0;
  const fs::path root = fs::temp_directory_path() / ("fftp_bench_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "Simulate" / "Files" / "host");
  std::vector<std::uint8_t> data(kFile);
  std::mt19937 g(1);
  for (auto& x : data) x = std::uint8_t(g());
  for (int f = 0; f < files; ++f)
    common::writeFileAtomic((root / "Simulate" / "Files" / "host" / ("f" + std::to_string(f))).string(), data);
  simtest::SimProgram net;
  net.start(kIni);
  net.sim.setProfileFolder(root.string());
  net.helloAndAsk();
  Services svc(net);
  Source src{&data};
  double simMs = 0, requests = 0;
  for (auto _ : state) {
    fftp_engine_t e;
    e.services = &svc;
    fftp_params_t p;
    p.destination = kHost;
    p.block_size = block;
    p.flows = 2;
    FftpInit(e, p);
    for (int f = 0; f < files; ++f) {
      const std::string name = (write ? "w" : "f") + std::to_string(f);
      FftpAddJob(e, std::uint32_t(f), name.c_str(), write ? std::uint32_t(kFile) : 0, write ? supply : sink,
                 write ? static_cast<void*>(&src) : nullptr, write ? kFftpWrite : kFftpRead);
    }
    const std::uint32_t start = net.sim.clock();
    const std::uint64_t r0 = svc.requests;
    FftpStart(e);
    for (int t = 0; e.timer && t < 10'000'000; ++t) {
      net.tick();
      auto got = std::move(net.received);
      net.received.clear();
      for (const auto& d : got)
        if (d.srcPort == kFftpPort && e.timer) FftpReceive(e, d.payload.data(), d.payload.size(), kFftpPort, d.src.data());
      if (t % 20 == 19 && svc.enabled && svc.tick) svc.tick();
    }
    net.tick(5);
    if (e.result != kFftpDone) state.SkipWithError("transfer failed");
    simMs += net.sim.clock() - start;
    requests += double(svc.requests - r0);
  }
  const double iters = double(state.iterations());
  const double bytes = double(kFile) * files;
  const double ms = simMs / iters;
  const double rtt = ms / (requests / iters / std::min(files, 2));
  state.counters["bytes_per_sim_s"] = bytes / (ms / 1000.0);
  state.counters["bound_bytes_per_s"] = std::min(files, 2) * double(block) / (rtt / 1000.0);
  state.counters["rtt_sim_ms"] = rtt;
  state.counters["wait_ms"] = 10.0;
  fs::remove_all(root);
}
BENCHMARK(BM_Transfer256K)
    ->ArgsProduct({{96, 243}, {1, 2}, {0, 1}})
    ->ArgNames({"block", "files", "write"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
