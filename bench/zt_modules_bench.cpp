// Site controller modules: the status walk over 32 modules and a full 801-byte area, and the serial bridge's
// 50 ms tick with eight channels idle (a driver stand-in that reads nothing; no file I/O in the tick).
#include <benchmark/benchmark.h>

#include <bit>

#include "common/ByteReader.h"
#include "devices/site_controller/zt_serial_bridge.h"
#include "devices/site_controller/zt_status_area.h"

using namespace devices::zt;

// One index, i % 4, picks the type, status size and configuration together, so the three arrays
// must keep the same order. Eight rounds of 25 + 20 + 24 + 1 = 70 bytes come to 560 of the area's
// 801.
static void BM_StatusWalk32Modules(benchmark::State& state) {
  std::vector<std::uint8_t> area(kStatusAreaSize);
  for (std::size_t i = 0; i < area.size(); ++i) area[i] = std::uint8_t(i * 7);
  const ZtModuleConfig configs[4] = {Zt86Config::defaults(), Zt87Config::defaults(), Zt89Config::defaults(),
                                     Zt91Config{}};
  const std::uint8_t types[4] = {22, 23, 25, 26};
  const std::uint16_t sizes[4] = {25, 20, 24, 1};
  std::vector<ZtStatusInput> in(32);
  for (std::size_t i = 0; i < in.size(); ++i) {
    in[i].entry.type = types[i % 4];
    in[i].entry.statusSize = sizes[i % 4];
    in[i].present = true;
    in[i].config = &configs[i % 4];
  }
  std::vector<ZtModuleStatusView> out(32);
  for (auto _ : state) {
    walkStatus(area, in, out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_StatusWalk32Modules);

namespace {
// Opening returns the port number itself, and a read returns an empty vector, which is not the
// same as nullopt.
class IdleDriver final : public platform::VirtualSerialDriver {
 public:
  int open(std::uint8_t port) override { return port; }
  std::optional<std::vector<std::uint8_t>> read(int, std::size_t) override { return std::vector<std::uint8_t>{}; }
  bool write(int, std::span<const std::uint8_t>) override { return true; }
  void noAnswer(int) override {}
  void close(int) override {}
  std::vector<platform::VirtualPortKind> ports() override { return {}; }
};
}  // namespace

// One pass ticks all eight channels, so the reported time is for eight ticks. The driver is
// declared before the bridge that is given its address, so it is destroyed after it.
static void BM_BridgeTick8Idle(benchmark::State& state) {
  IdleDriver drv;
  ZtSerialBridge b(&drv);
  b.reset();
  for (std::uint16_t m = 0; m < 8; ++m) b.attach(m, std::uint8_t(m + 1), true);
  std::vector<Frame> out;
  out.reserve(16);
  for (auto _ : state) {
    // Frames of one pass must not pile up into the next; clearing keeps the reserved room for 16.
    out.clear();
    for (std::uint16_t m = 0; m < 8; ++m) b.tick(m, m, true, out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_BridgeTick8Idle);

BENCHMARK_MAIN();
