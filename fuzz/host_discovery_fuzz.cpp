// Host discovery on the capture path: hellos and ASK answers (port 5457), echo replies, the reply-source rewrite,
// and the maintenance ticks between them, over a fake connection table with one Ethernet link.
// Input: a series of events, each an operation byte and its fields (see the switch).
#include <cstdint>
#include <vector>

#include "net/host_discovery.h"
#include "net/host_tables.h"
#include "net/host_test_fakes.h"
#include "support/fuzz_support.h"

namespace {

constexpr int kMaxEvents = 64;

net::Mac macOf(std::uint8_t b) { return {0x02, 0, 0, 0, 0, b}; }
net::Ip4 ipOf(std::uint8_t b) { return {192, 168, 1, b}; }

hostfake::HostFakeTransport& transport() {
  static hostfake::HostFakeTransport* t = [] {
    auto* made = new hostfake::HostFakeTransport();
    made->links.push_back(hostfake::HostFakeLink{"eth0", net::kLinkEthernet, net::kStateOpen, {0x02, 0, 0, 0, 0, 1},
                                             {192, 168, 1, 10}, {192, 168, 1, 1}, {255, 255, 255, 0}, {}});
    net::SetHostTransport(made);
    return made;
  }();
  return *t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto& tr = transport();
  hostfake::ResetHostState();
  tr.sent.clear();
  tr.echoes.clear();
  tr.logLines.clear();
  fuzz::Input in(data, size);
  for (int e = 0; e < kMaxEvents && in.left(); ++e) {
    switch (in.u8() % 4) {
      case 0: {  // a tunnelled datagram for port 5457 from one of the stations on the segment
        const std::uint8_t station = in.u8();
        auto d = hostfake::Datagram("eth0", ipOf(station), fuzz::toVector(in.part()));
        net::OnDiscoveryDatagram(d, macOf(station));
        break;
      }
      case 1: {  // an echo reply: its 4 data bytes decide whether it answers a probe or the host test
        const std::uint8_t station = in.u8();
        std::array<std::uint8_t, 4> marker{};
        for (auto& b : marker) b = in.u8();
        net::OnEchoReply("eth0", ipOf(station), marker);
        break;
      }
      case 2: {  // maintenance ticks (ASK schedule, aging)
        const int n = in.u8() % 32;
        for (int i = 0; i < n; ++i) net::HostDiscoveryTick();
        break;
      }
      default: {  // a device reply's source as the capture path rewrites it
        net::Ip4 inner{10, 20, 0, in.u8()};
        net::RewriteReplySource(ipOf(in.u8()), inner);
        break;
      }
    }
  }
  return 0;
}
