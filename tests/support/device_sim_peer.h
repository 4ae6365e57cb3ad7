// A device window's peer in the simulator: an interface board with a ЯЧ-32 board (1.1.2.2) and a ЧЮ-51 block
// (1.1.2.3) behind its neighbour ports. The device windows' sends go to the simulator, and `pump` hands the
// replies to a window's HandlePacket as the packet routing would.
#pragma once

#include <functional>
#include <vector>

#include "app/session/TNetDevice.h"
#include "devices/common/device_send.h"
#include "support/sim_fixture.h"

namespace simtest {

inline const char* kDeviceIni = R"(MAC 02-00-00-00-00-01 IP 192.168.77.1 GATEWAY 192.168.77.254 NETMASK 255.255.255.0
DEVICE host ID 0x2 HARD 0x3 SOFT 0x11
  PORT ETHERNET 02-00-00-00-00-10 192.168.77.10 192.168.77.254 255.255.255.0 SIM
  PORT 64 yq
  PORT 65 qy
DEVICE yq ID 0x23 HARD 0x102 SOFT 0x105
  PORT 1 host
DEVICE qy ID 0x1d HARD 0x401 SOFT 0x203
  PORT 1 host
)";

inline const Ip4 kBoardAddr{1, 1, 2, 2}, kBlockAddr{1, 1, 2, 3};

class DeviceSimPeer {
 public:
  struct Sent {
    Ip4 node;
    std::uint16_t port;
    std::vector<std::uint8_t> data;
  };

  bool start() {
    const bool ok = program.start(kDeviceIni, [](net::sim::SimConfig& c) {
      c.devices[1].nodeAddr = kBoardAddr;
      c.devices[2].nodeAddr = kBlockAddr;
    });
    if (!ok) return false;
    program.helloAndAsk();
    program.tick(5);
    program.received.clear();
    devices::setDeviceSender([this](const common::Addr4& node, std::uint16_t port, std::span<const std::uint8_t> d) {
      sent.push_back({node, port, {d.begin(), d.end()}});
      program.send(node, port, d);
    });
    return true;
  }
  ~DeviceSimPeer() { devices::setDeviceSender({}); }

  // Ticks the simulator `ticks` times, handing every reply to the program's port 5121 to `window`.
  void pump(app::TNetDevice& window, int ticks = 5) {
    for (int i = 0; i < ticks; ++i) {
      program.tick();
      auto replies = std::move(program.received);
      program.received.clear();
      for (auto& r : replies) {
        if (r.dstPort != 5121) continue;
        window.LastPacketLength = std::uint32_t(r.payload.size());
        window.HandlePacket(r.payload.data(), r.srcPort, r.src.data());
      }
    }
  }
  std::size_t count(std::uint16_t port, std::uint8_t first, int at = 0) const {
    std::size_t n = 0;
    for (const auto& s : sent)
      if (s.port == port && s.data.size() > std::size_t(at) && s.data[std::size_t(at)] == first) ++n;
    return n;
  }

  SimProgram program;
  std::vector<Sent> sent;
};

}  // namespace simtest
