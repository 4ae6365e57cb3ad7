// A simulated gateway reachable over real UDP: runs a profile's Simulate devices and puts the "SIM" port of the
// device whose port address is ADDRESS (the first "SIM" port when none is) on UDP port 5457 of ADDRESS instead
// of the simulated Ethernet link. A datagram to it carries the inner IPv4/UDP packet of the tunnel (what a
// SOCKS5 relay forwards); the gateway's tunnelled answers go back to whoever sent the last datagram.
//   sim_gateway PROFILE_FOLDER ADDRESS [PORT (default 5457)]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "common/ByteReader.h"
#include "net/frame_codec.h"
#include "net/net_system.h"
#include "sim/simulator.h"

namespace {

std::atomic<bool> g_stop{false};
void onSignal(int) { g_stop = true; }

constexpr std::size_t kEth = 14, kOuter = 20 + 8;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s PROFILE_FOLDER ADDRESS [PORT]\n", argv[0]);
    return 2;
  }
  in_addr bindAddr{};
  if (::inet_pton(AF_INET, argv[2], &bindAddr) != 1) {
    std::fprintf(stderr, "ADDRESS must be an IPv4 address\n");
    return 2;
  }
  const long port = argc >= 4 ? std::strtol(argv[3], nullptr, 10) : 5457;
  if (port < 1 || port > 65535) {
    std::fprintf(stderr, "PORT must be 1..65535\n");
    return 2;
  }
  net::Ip4 address;
  std::memcpy(address.data(), &bindAddr, 4);

  net::sim::Simulator sim;
  sim.setProfileFolder(argv[1]);
  if (!sim.start(true)) {
    std::fprintf(stderr, "the simulator did not start\n");
    return 1;
  }
  net::ConnectionRecord rec;
  rec.kind = net::kLinkSimulated;
  rec.linkName = net::sim::kSimLinkName;
  if (sim.openLink(rec) != 0) {
    std::fprintf(stderr, "cannot load %s\n", sim.simulateFolder().c_str());
    return 1;
  }
  for (const auto& e : sim.loadErrors()) std::fprintf(stderr, "%s\n", e.c_str());

  // The "SIM" port the datagrams go to.
  net::Mac portMac{};
  net::Ip4 portIp{};
  bool found = false;
  sim.withDevices([&](std::vector<net::sim::SimDevice>& devices) {
    for (int pass = 0; pass < 2 && !found; ++pass)  // the port with ADDRESS first, then any
      for (const auto& d : devices)
        for (const auto& p : d.ports)
          if (!found && p.toProgram && p.hasIp() && (pass == 1 || p.ip == address)) {
            portMac = p.mac;
            portIp = p.ip;
            found = true;
          }
  });
  if (!found) {
    std::fprintf(stderr, "no simulated device has a \"SIM\" port with an address\n");
    return 1;
  }

  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(std::uint16_t(port));
  a.sin_addr = bindAddr;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    std::perror("bind");
    return 1;
  }

  std::mutex peerLock;
  sockaddr_in peer{};
  bool havePeer = false;
  sim.setFrameSink([&](std::span<const std::uint8_t> f) {
    if (f.size() < kEth + kOuter + 20) return;
    if (common::loadU16Be(f.data() + 12) != 0x0800 || f[kEth] != 0x45 || f[kEth + 9] != 17) return;
    if (common::loadU16Be(f.data() + kEth + 22) != net::kTunnelPort) return;
    std::lock_guard<std::mutex> g(peerLock);
    if (!havePeer) return;
    ::sendto(fd, f.data() + kEth + kOuter, f.size() - kEth - kOuter, 0, reinterpret_cast<sockaddr*>(&peer),
             sizeof peer);
  });

  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  std::printf("sim_gateway: %s:%ld -> simulated port %d.%d.%d.%d\n", argv[2], port, portIp[0], portIp[1], portIp[2],
              portIp[3]);
  std::fflush(stdout);
  std::vector<std::uint8_t> frame(kEth + kOuter + 2048);
  while (!g_stop.load()) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    sockaddr_in from{};
    socklen_t fl = sizeof from;
    std::uint8_t* inner = frame.data() + kEth + kOuter;
    const ssize_t n = ::recvfrom(fd, inner, 2048, 0, reinterpret_cast<sockaddr*>(&from), &fl);
    if (n < 28 || inner[0] != 0x45) continue;
    {
      std::lock_guard<std::mutex> g(peerLock);
      peer = from;
      havePeer = true;
    }
    // The tunnel frame the simulated port expects: from the program's side of the link to the port.
    std::uint8_t* h = frame.data();
    std::memcpy(h, portMac.data(), 6);
    std::memcpy(h + 6, rec.mac.data(), 6);
    common::storeU16Be(h + 12, 0x0800);
    std::uint8_t* ip = h + kEth;
    std::memset(ip, 0, 20);
    ip[0] = 0x45;
    common::storeU16Be(ip + 2, std::uint16_t(n + kOuter));
    ip[8] = 128;
    ip[9] = 17;
    std::memcpy(ip + 12, rec.ip.data(), 4);
    std::memcpy(ip + 16, portIp.data(), 4);
    common::storeU16Be(ip + 10, net::InetChecksum(std::span<const std::uint8_t>(ip, 20)));
    std::uint8_t* udp = ip + 20;
    common::storeU16Be(udp, net::kTunnelPort);
    common::storeU16Be(udp + 2, net::kTunnelPort);
    common::storeU16Be(udp + 4, std::uint16_t(n + 8));
    common::storeU16Be(udp + 6, 0);
    sim.sendFrame(std::span<const std::uint8_t>(frame.data(), kEth + kOuter + std::size_t(n)));
  }
  sim.setFrameSink({});
  sim.closeLink(rec);
  sim.stop();
  ::close(fd);
  return 0;
}
