// IPv4/UDP packets as the simulated devices and the simulator's forwarding build and check them.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "net/ConnectionRecord.h"

namespace net::sim {

constexpr Ip4 kBroadcast{255, 255, 255, 255};
constexpr Mac kBroadcastMac{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

inline Ip4 simIpAt(const std::uint8_t* p) { return {p[0], p[1], p[2], p[3]}; }
inline void simPutIp(std::uint8_t* p, const Ip4& a) { std::memcpy(p, a.data(), 4); }

// An IPv4/UDP packet (header onward) with both checksums.
std::vector<std::uint8_t> simBuildIpUdp(const Ip4& src, const Ip4& dst, std::uint16_t sport, std::uint16_t dport,
                                        std::span<const std::uint8_t> payload, std::uint8_t ttl, std::uint16_t id);
// Both checksums again after a change of the header or the payload.
void simFixIpChecksums(std::vector<std::uint8_t>& p);
// Valid IPv4 packet: header 0x45, total length within the bytes; trims to the total length.
bool simCheckIp(std::vector<std::uint8_t>& p);

}  // namespace net::sim
