// Frames built and parsed per second on one core (tunnelled datagrams of the capture link).
#include <benchmark/benchmark.h>

#include <vector>

#include "net/frame_codec.h"

using namespace net;

namespace {

// Times the codec in both directions with fixed addresses and a payload of repeated 0x5A bytes,
// then the path that rejects a frame. The parse benchmark gets its input from the builder, once
// and outside the timed loop, so it also depends on the builder making a frame that the parser
// takes as a datagram.
const Mac kLink{0x02, 0, 0, 0, 0, 0x01};
const Mac kPeer{0x02, 0, 0, 0, 0, 0x02};
const Ip4 kLinkIp{10, 0, 0, 1};
const Ip4 kPeerIp{10, 0, 0, 2};

void BM_BuildTunnelFrame(benchmark::State& state) {
  std::vector<std::uint8_t> payload(static_cast<std::size_t>(state.range(0)), 0x5A);
  dgram_addr_t a{kPeerIp, kLinkIp, {10, 20, 0, 7}, {10, 20, 0, 1}};
  dgram_ports_t p{kTunnelPort, kTunnelPort, 5130, kDeviceReplyPort};
  for (auto _ : state) {
    auto f = BuildTunnelFrame(kLink, a, p, payload);
    benchmark::DoNotOptimize(f.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BuildTunnelFrame)->Arg(16)->Arg(64)->Arg(256)->Arg(506);

void BM_ParseTunnelFrame(benchmark::State& state) {
  std::vector<std::uint8_t> payload(static_cast<std::size_t>(state.range(0)), 0x5A);
  dgram_addr_t a{kLinkIp, kPeerIp, {1, 1, 1, 1}, {10, 20, 0, 7}};
  dgram_ports_t p{kTunnelPort, kTunnelPort, kDeviceReplyPort, 5130};
  auto f = BuildTunnelFrame(kPeer, a, p, payload);
  // The first six bytes are the destination MAC; they become the link's own, or the parser would
  // take the frame for foreign traffic.
  std::copy(kLink.begin(), kLink.end(), f.begin());
  for (auto _ : state) {
    auto pf = ParseFrame(f, kLink, kLinkIp);
    benchmark::DoNotOptimize(pf.payload.data());
    if (pf.kind != FrameKind::Datagram) state.SkipWithError("frame rejected");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseTunnelFrame)->Arg(16)->Arg(64)->Arg(256)->Arg(506);

// Foreign traffic on the segment is turned away by MAC first.
void BM_RejectForeignFrame(benchmark::State& state) {
  // A full Ethernet frame without its check sequence, 14 + 1500 bytes. Its destination differs
  // from the link's MAC in the last byte alone, 0x77 against 0x01.
  std::vector<std::uint8_t> f(1514, 0);
  f[0] = 0x02;
  f[5] = 0x77;
  for (auto _ : state) {
    auto pf = ParseFrame(f, kLink, kLinkIp);
    benchmark::DoNotOptimize(pf.drop);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RejectForeignFrame);

}  // namespace

BENCHMARK_MAIN();
