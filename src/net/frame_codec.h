// Ethernet II frames of the capture links: the UDP-in-UDP tunnel (port 5457), ARP, ICMP echo, and checksums.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "net/ConnectionRecord.h"
#include "net/net_system.h"

namespace net {

constexpr std::size_t kEthHeaderSize = 14;
constexpr std::size_t kTunnelHeaderSize = 70;   // Ethernet + outer IPv4/UDP + inner IPv4/UDP
constexpr std::size_t kArpFrameSize = 42;
constexpr std::size_t kEchoFrameSize = 46;
constexpr std::size_t kMaxIpTotalLength = 576;
constexpr std::size_t kMaxTunnelPayload = kMaxIpTotalLength - 56;  // keeps the outer packet within 576 bytes

// RFC 1071 checksum, complemented; a folded sum of 0xFFFF gives 0xFFFF (not 0), so a header holding a correct
// checksum yields 0xFFFF.
std::uint16_t InetChecksum(std::span<const std::uint8_t> data);
// One's-complement sum of two checksums with end-around carry (0 only when both are 0).
std::uint16_t InetChecksumAdd(std::uint16_t a, std::uint16_t b);
// UDP checksum over the pseudo-header and the UDP datagram as it lies in `udp` (its checksum field included).
std::uint16_t UdpChecksum(const Ip4& src, const Ip4& dst, std::span<const std::uint8_t> udp);
// The shared IPv4 identification counter: incremented before use, skipping 0.
std::uint16_t NextIpId();
void SetIpIdCounter(std::uint16_t value);

// The 70 + n byte tunnelled datagram; the destination MAC is left zero for the frame sender.
std::vector<std::uint8_t> BuildTunnelFrame(const Mac& srcMac, const dgram_addr_t& addr, const dgram_ports_t& ports,
                                           std::span<const std::uint8_t> payload);
std::array<std::uint8_t, kArpFrameSize> BuildArpRequest(const Mac& srcMac, const Ip4& srcIp, const Ip4& target);
// ICMP echo request (destination MAC left zero); identifier from the counter, 4 data bytes of marker.
std::vector<std::uint8_t> BuildEchoRequest(const Mac& srcMac, const Ip4& srcIp, const Ip4& dst,
                                           const std::array<std::uint8_t, 4>& marker);

// Why a frame was dropped (the first check that failed).
enum class FrameDrop : std::uint8_t {
  None,
  Short,            // fewer bytes captured than a header needs
  OwnSource,        // sent by the link itself
  NotForUs,         // neither the link's MAC nor broadcast
  EtherType,        // neither IPv4 nor ARP, or an ARP that is not a reply
  IpHeader,         // first byte not 0x45
  IpLength,         // total length out of range or beyond the captured bytes
  IpTtl,
  IpFragment,
  IpChecksum,
  IpDestination,    // neither broadcast nor the link's IP
  IcmpInvalid,      // wrong length, checksum or type
  Protocol,         // neither ICMP nor UDP
  TunnelPorts,      // outer UDP ports not both 5457
  UdpLength,
  InnerIpHeader,
  InnerIpLength,
  InnerIpTtl,
  InnerIpFragment,
  InnerIpChecksum,
  InnerUdpLength,
  InnerUdpChecksum,
  // A nested length that runs past the packet holding it; a conforming peer's lengths fit exactly.
  UdpPastPacket,         // outer UDP length beyond its IPv4 packet
  InnerIpPastDatagram,   // inner IPv4 total length beyond the outer UDP payload
  InnerUdpPastPacket,    // inner UDP length beyond its IPv4 packet
};

// The network log's text for a drop that is worth a line (a malformed frame from a station that reached the
// link); empty for the ordinary ones (foreign traffic, other protocols).
const char* FrameDropLogText(FrameDrop why);

enum class FrameKind : std::uint8_t { Dropped, ArpReply, EchoReply, Datagram };

struct ParsedFrame {
  FrameKind kind = FrameKind::Dropped;
  FrameDrop drop = FrameDrop::None;
  Mac dstMac{};
  Mac srcMac{};
  // ArpReply: the sender's IP (its MAC is srcMac).
  Ip4 arpSenderIp{};
  // EchoReply: the sender and the 4 data bytes.
  Ip4 echoSrc{};
  std::array<std::uint8_t, 4> echoData{};
  // Datagram: the four addresses and ports and the payload (a view into the frame).
  dgram_addr_t addr;
  dgram_ports_t ports;
  std::span<const std::uint8_t> payload;
};

// Checks a received frame in the receive order of the capture link; every length and offset is checked against
// the captured bytes before it is used.
ParsedFrame ParseFrame(std::span<const std::uint8_t> frame, const Mac& linkMac, const Ip4& linkIp);

}  // namespace net
