// The program's side of a simulated network: a simulator driven tick by tick (no worker thread, so the
// simulator's seconds are exact), the program's hello and ASK, tunnelled requests to the simulated devices and
// the datagrams their SIM ports send back, each with the simulator clock at which it arrived.
#pragma once

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "net/frame_codec.h"
#include "net/host_discovery.h"
#include "sim/simulator.h"

namespace simtest {

using net::Ip4;
using net::Mac;

inline const Mac kPcMac{0x02, 0, 0, 0, 0, 0x01};
inline const Ip4 kPcIp{192, 168, 77, 1};
inline const Mac kHostMac{0x02, 0, 0, 0, 0, 0x10};
inline const Ip4 kHostIp{192, 168, 77, 10};
// The internal address the first ASK gives the program (router entry 0 of the host board 1.1.2.1).
inline const Ip4 kPcInternal{1, 1, 2, 65};
inline const Ip4 kEveryone{255, 255, 255, 255};

// A datagram the program received, discovery traffic left out.
struct Datagram {
  Ip4 src{}, dst{};
  std::uint16_t srcPort = 0, dstPort = 0;
  std::vector<std::uint8_t> payload;
  std::uint32_t clock = 0;  // simulator clock when it reached the program
};

class SimProgram {
 public:
  ~SimProgram() { sim.stop(); }

  // Starts the simulator and loads `ini`; `adjust` may change the devices first. False on a load error.
  bool start(const char* ini, const std::function<void(net::sim::SimConfig&)>& adjust = {}) {
    if (!sim.start(false)) return false;
    std::vector<std::string> errors;
    net::sim::SimConfig c = net::sim::ParseSimulateIni(ini, "simulate.ini", errors);
    if (!errors.empty()) return false;
    if (adjust) adjust(c);
    sim.loadConfig(std::move(c));
    sim.setFrameSink([this](std::span<const std::uint8_t> f) {
      net::ParsedFrame p = net::ParseFrame(f, kPcMac, kPcIp);
      if (p.kind != net::FrameKind::Datagram || p.ports.innerDst == net::sim::kSimTunnelPort) return;
      received.push_back({p.addr.innerSrc, p.addr.innerDst, p.ports.innerSrc, p.ports.innerDst,
                          std::vector<std::uint8_t>(p.payload.begin(), p.payload.end()), sim.clock()});
    });
    return true;
  }

  // The program's hello (the boards learn its MAC) and its ASK (it becomes kPcInternal).
  void helloAndAsk() {
    net::HostHello h;
    h.code = net::kHelloOpenCode;
    h.mac = kPcMac;
    h.ip = kPcIp;
    h.internal = {1, 1, 1, 1};
    auto hb = net::EncodeHello(h);
    net::dgram_addr_t a{kEveryone, kPcIp, kEveryone, {1, 1, 1, 1}};
    net::dgram_ports_t p{5457, 5457, 5457, 5457};
    auto f = net::BuildTunnelFrame(kPcMac, a, p, hb);
    std::memset(f.data(), 0xFF, 6);
    sim.sendFrame(f);
    const std::uint8_t ask = net::kAskCode;
    send(kEveryone, 5457, std::span(&ask, 1), 5457, {1, 1, 1, 1});
  }

  // A tunnelled UDP datagram from the program (kPcInternal:srcPort) to a device's service port.
  void send(const Ip4& dst, std::uint16_t port, std::span<const std::uint8_t> payload,
            std::uint16_t srcPort = 5121, const Ip4& src = kPcInternal) {
    net::dgram_addr_t a{kHostIp, kPcIp, dst, src};
    net::dgram_ports_t p{5457, 5457, port, srcPort};
    auto f = net::BuildTunnelFrame(kPcMac, a, p, payload);
    std::memcpy(f.data(), kHostMac.data(), 6);
    sim.sendFrame(f);
  }
  void send(const Ip4& dst, std::uint16_t port, std::initializer_list<std::uint8_t> payload,
            std::uint16_t srcPort = 5121) {
    send(dst, port, std::span(payload.begin(), payload.size()), srcPort);
  }

  // Sends a request and ticks until the device's answer from `port` to `srcPort` is back (taken out of
  // `received`); nothing when none comes within `ticks`.
  std::optional<std::vector<std::uint8_t>> request(const Ip4& dst, std::uint16_t port,
                                                   std::span<const std::uint8_t> payload,
                                                   std::uint16_t srcPort = 5121, int ticks = 30) {
    send(dst, port, payload, srcPort);
    for (int i = 0; i <= ticks; ++i) {
      for (auto it = received.begin(); it != received.end(); ++it)
        if (it->src == dst && it->srcPort == port && it->dstPort == srcPort) {
          auto out = std::move(it->payload);
          received.erase(it);
          return out;
        }
      if (i < ticks) sim.tick();
    }
    return std::nullopt;
  }
  std::optional<std::vector<std::uint8_t>> request(const Ip4& dst, std::uint16_t port,
                                                   std::initializer_list<std::uint8_t> payload = {},
                                                   std::uint16_t srcPort = 5121, int ticks = 30) {
    return request(dst, port, std::span(payload.begin(), payload.size()), srcPort, ticks);
  }

  void tick(int n = 1) {
    for (int i = 0; i < n; ++i) sim.tick();
  }
  void runSeconds(int s) { tick(s * 100); }

  // The datagrams received for the program's port `dstPort`, in order.
  std::vector<Datagram> to(std::uint16_t dstPort) const {
    std::vector<Datagram> out;
    for (const auto& d : received)
      if (d.dstPort == dstPort) out.push_back(d);
    return out;
  }

  net::sim::Simulator sim;
  std::vector<Datagram> received;
};

}  // namespace simtest
