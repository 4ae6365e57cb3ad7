// Shared state of the SOCKS5 link's files: the host table with its lock and the run-time side of each host.
#pragma once

#include <array>
#include <cstddef>
#include <mutex>

#include "net/socks5.h"

namespace net {

struct HostTable {
  // Taken after the connection lock; the link threads take it alone.
  std::mutex lock;
  std::array<socks5_host_t, kSocks5MaxHosts> hosts{};
  std::array<Socks5HostRun, kSocks5MaxHosts> run{};
  std::array<int, kSocks5MaxHosts> sockets = makeSockets();
  std::uint16_t count = 0;

  // Closes a host's TCP control socket (its association ends with it).
  void closeSocketLocked(std::size_t i);

 private:
  static std::array<int, kSocks5MaxHosts> makeSockets() {
    std::array<int, kSocks5MaxHosts> a;
    a.fill(-1);
    return a;
  }
};
HostTable& socks5HostTable();

}  // namespace net
