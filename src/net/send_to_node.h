// SendToNode: sends a datagram to a device by its node address, choosing the first route that fits.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "net/ConnectionRecord.h"
#include "net/host_seams.h"
#include "net/net_system.h"

namespace net {

// Set by the network scanner while it runs: SendToNode then sends nothing (the scanner owns the node traffic).
void SetNetworkScanRunning(bool running);
bool IsNetworkScanRunning();

// Knet_Use_Nat of Knet_settings (NAT support for remote hosts): the application core keeps it current.
void SetKnetUseNat(bool on);
bool KnetUseNat();

// Routing-table entry `byte` of level 0..2 of a device: width 0 or 16 reads 256 u16 (little-endian) entries;
// width 1..8 reads packed entries, 8/width per byte, lowest bits first; any other width or level reads 0.
// 0 no route, 1..255 near, 256 and more far.
std::uint16_t RouteTableLookup(const DeviceView& device, int level, std::uint8_t byte);

// Whether an IP address needs the remote-host probe: 0.0.0.0 never; without NAT support when no open Ethernet or
// SOCKS5 link holds it in its subnet; with NAT support when no local host has it (a local-host lock not taken in
// 5 tries counts as inside, so no probe goes out on a guess). Takes the connection lock.
bool IsOutsideLocalSubnets(const Ip4& ip);

// The inner destination of a route: byte 0 becomes 1 when it equals the prefix's byte 0; then, when byte 0 is 1
// and byte 1 equals the prefix's byte 1, byte 1 becomes 1 (a device inside the gateway's network is 1.1.c.d).
Ip4 RewriteInnerDestination(const Ip4& target, const Ip4& prefix);

// The route families of the links whose code lies outside this file (SOCKS5 hosts, COM link): each, when set, is
// tried in its place with the target and the ports; it returns true when it handed the datagram to a link.
// Called with the connection lock held.
struct SendToNodeExtensions {
  std::function<bool(const DeviceView& target, const dgram_ports_t& ports, std::span<const std::uint8_t> payload)>
      socks5;
  std::function<bool(const DeviceView& target, const dgram_ports_t& ports, std::span<const std::uint8_t> payload)>
      com;
};
void SetSendToNodeExtensions(SendToNodeExtensions ext);
// The families set now (each family sets its own member and keeps the others').
SendToNodeExtensions GetSendToNodeExtensions();

// Sets only the COM route, keeping the others.
void SetSendToNodeComRoute(decltype(SendToNodeExtensions::com) route);

// Sends `length` bytes of `payload` to the first device with node address `node`, to its service port (host
// order) from inner port 5121. The length when handed to a link; 0 while a scan runs, for an unknown address,
// or when no route fits. The payload is copied before it returns. Any thread; holds the connection lock.
std::uint32_t SendToNode(const Ip4& node, std::uint16_t servicePort, const std::uint8_t* payload,
                         std::uint16_t length);
inline std::uint32_t SendToNode(const Ip4& node, std::uint16_t servicePort, std::span<const std::uint8_t> payload) {
  return SendToNode(node, servicePort, payload.data(), static_cast<std::uint16_t>(payload.size()));
}

// What the last route choice of this thread picked (tests and the bench look at it).
enum class RouteFamily : std::uint8_t { None, LocalHost, Dialup, RemoteHost, Socks5, Com };
struct RouteChoice {
  RouteFamily family = RouteFamily::None;
  int level = -1;
  bool far = false;
  int hostIndex = -1;        // host table index (local or remote)
  std::size_t gateway = 0;   // device index of the gateway device
  int probesSent = 0;        // echo requests sent by this call
};
RouteChoice LastRouteChoice();

// Whether the first `level` bytes of two addresses agree: the route lookups' prefix levels 1 to 3.
inline bool prefixEqual(const Ip4& a, const Ip4& b, int level) {
  for (int i = 0; i < level; ++i)
    if (a[std::size_t(i)] != b[std::size_t(i)]) return false;
  return true;
}

}  // namespace net
