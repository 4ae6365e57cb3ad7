// The board editors' receive ring under one producer thread: records per second through PushPacket on the
// producer and PopPacket on the consumer, for a short reply (an acknowledgement) and a mapper reply.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>
#include <vector>

#include "devices/e1_board/board_packet_ring.h"

namespace {

void BM_BoardRingOneProducer(benchmark::State& state) {
  const std::size_t payload = std::size_t(state.range(0));
  devices::lys::BoardPacketRing ring;
  std::atomic<bool> stop{false};
  std::thread producer([&] {
    const std::vector<std::uint8_t> p(payload, 0x5A);
    while (!stop.load(std::memory_order_relaxed))
      if (!ring.PushPacket(0x1404, {10, 20, 4, 2}, p)) std::this_thread::yield();
  });
  std::array<std::uint8_t, devices::lys::BoardPacketRing::kSize> buf{};
  std::uint16_t port = 0, len = 0;
  common::Addr4 src{};
  std::int64_t records = 0;
  for (auto _ : state) {
    while (!ring.PopPacket(port, src, len, buf)) {
    }
    ++records;
  }
  stop = true;
  producer.join();
  state.SetItemsProcessed(records);
}
BENCHMARK(BM_BoardRingOneProducer)->Arg(1)->Arg(72);

}  // namespace
BENCHMARK_MAIN();
