// ARP frames for the tests of the frame links: the requests a link sent, and a reply as a neighbour sends it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "net/ConnectionRecord.h"
#include "net/frame_codec.h"

namespace testsupport {

// An ARP request (who has `ip`).
inline bool IsArpRequestFor(const std::vector<std::uint8_t>& f, const net::Ip4& ip) {
  return f.size() == net::kArpFrameSize && f[12] == 0x08 && f[13] == 0x06 && f[21] == 1 &&
         net::Ip4{f[38], f[39], f[40], f[41]} == ip;
}

inline std::size_t CountArpRequestsFor(const std::vector<std::vector<std::uint8_t>>& frames, const net::Ip4& ip) {
  std::size_t n = 0;
  for (auto& f : frames) n += IsArpRequestFor(f, ip);
  return n;
}

// The ARP reply of `from` (at `fromIp`) to `to` (at `toIp`).
inline std::vector<std::uint8_t> ArpReplyFrame(const net::Mac& to, const net::Mac& from, const net::Ip4& fromIp,
                                               const net::Ip4& toIp) {
  std::vector<std::uint8_t> f(42, 0);
  std::copy(to.begin(), to.end(), f.begin());
  std::copy(from.begin(), from.end(), f.begin() + 6);
  f[12] = 0x08; f[13] = 0x06; f[15] = 1; f[16] = 0x08; f[18] = 6; f[19] = 4; f[21] = 2;
  std::copy(from.begin(), from.end(), f.begin() + 22);
  std::copy(fromIp.begin(), fromIp.end(), f.begin() + 28);
  std::copy(to.begin(), to.end(), f.begin() + 32);
  std::copy(toIp.begin(), toIp.end(), f.begin() + 38);
  return f;
}

}  // namespace testsupport
