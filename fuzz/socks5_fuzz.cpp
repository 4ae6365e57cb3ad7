// The SOCKS5 link's outside input: socks5_hosts.sav and socks5_srvs.sav through their parsers, and datagrams
// from a relay through the receive path (no host is known, so every one is dropped after its header checks).
// Input: a selector byte (0 hosts file, 1 servers file, else datagram), then the bytes.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "net/socks5.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const std::uint8_t which = in.u8() % 3;
  const auto bytes = in.rest();
  if (which == 0) {
    std::vector<net::socks5_host_t> hosts;
    net::Socks5ParseHostsFile(bytes, hosts, "socks5_hosts.sav");
    if (hosts.size() > net::kSocks5MaxHosts) std::abort();
    for (const auto& h : hosts)
      if (*net::DecodeSocks5Host(net::EncodeSocks5Host(h)) != h) std::abort();
  } else if (which == 1) {
    std::vector<net::socks5_server_t> servers;
    net::Socks5ParseServersFile(bytes, servers, "socks5_srvs.sav");
    for (const auto& s : servers)
      if (*net::DecodeSocks5Server(net::EncodeSocks5Server(s)) != s) std::abort();
  } else {
    net::Socks5Drop why;
    if (auto d = net::ParseSocks5Datagram(bytes, why)) {
      if (d->payload.data() + d->payload.size() > bytes.data() + bytes.size()) std::abort();
    }
    net::Socks5HandleDatagram(bytes, {127, 0, 0, 1}, 1080);
  }
  return 0;
}
