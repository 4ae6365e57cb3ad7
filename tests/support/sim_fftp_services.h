// The file-transfer engine's services over a SimProgram: its timer and clock follow the simulator's ticks, its
// datagrams go through the simulated link; `runFftpOverSim` drives an engine until it ends.
#pragma once

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "net/fftp_engine.h"
#include "sim_fixture.h"

namespace simtest {

class SimFftpTimer : public net::FftpTimer {
 public:
  explicit SimFftpTimer(bool& on) : m_on(on) {}
  ~SimFftpTimer() override { m_on = false; }
  void setEnabled(bool on) override { m_on = on; }
  bool& m_on;
};

class SimFftpServices : public net::FftpServices {
 public:
  explicit SimFftpServices(SimProgram& n) : net(n) {}
  std::unique_ptr<net::FftpTimer> createTimer(unsigned, std::function<void()> t) override {
    tick = std::move(t);
    return std::make_unique<SimFftpTimer>(enabled);
  }
  std::uint32_t nowSeconds() override { return net.sim.clock() / 1000; }
  void send(const Ip4& dst, std::uint16_t port, std::span<const std::uint8_t> d) override {
    ++datagrams;
    net.send(dst, port, d);
  }
  int registerForward(net::fftp_engine_t&) override { return 0; }
  int unregisterForward(net::fftp_engine_t&) override { return 0; }
  SimProgram& net;
  bool enabled = false;
  int datagrams = 0;
  std::function<void()> tick;
};

// The start of a simulate.ini for the services suites: the PC, the shell login, and an interface board on the
// simulated Ethernet; a suite adds its ports and devices.
inline constexpr const char* kSimServicesIniHead =
    "MAC 02-00-00-00-00-01 IP 192.168.77.1 GATEWAY 192.168.77.254 NETMASK 255.255.255.0\n"
    "SHELL_USER admin SHELL_PASSWORD secret\n"
    "DEVICE host ID 0x2 HARD 0x3 SOFT 0x11\n"
    "  PORT ETHERNET 02-00-00-00-00-10 192.168.77.10 192.168.77.254 255.255.255.0 SIM\n";

// `n` bytes of a repeatable pseudo-random pattern: file contents the transfers must carry unchanged.
inline std::vector<std::uint8_t> patternBytes(std::size_t n, unsigned seed) {
  std::vector<std::uint8_t> b(n);
  std::mt19937 g(seed);
  for (auto& x : b) x = std::uint8_t(g());
  return b;
}

// Runs a started engine until it ends: the device's replies go to FftpReceive, the timer ticks every 200 ms.
inline std::uint32_t runFftpOverSim(net::fftp_engine_t& e, SimProgram& net, SimFftpServices& svc) {
  for (int t = 0; t < 200000 && e.timer; ++t) {
    net.tick();
    for (std::size_t i = 0; i < net.received.size() && e.timer; ++i) {
      const auto& d = net.received[i];
      if (d.srcPort == net::kFftpPort) net::FftpReceive(e, d.payload.data(), d.payload.size(), net::kFftpPort, d.src.data());
    }
    net.received.clear();
    if (t % 20 == 19 && svc.enabled && svc.tick) svc.tick();
  }
  net.tick(50);  // the last request (a write's end-of-data) reaches the device
  return e.result;
}

}  // namespace simtest
