// Building and checking the frames of the capture links.
#include "net/frame_codec.h"

#include <atomic>
#include <cstring>

#include "common/ByteReader.h"

namespace net {

using common::loadU16Be;
using common::storeU16Be;
using common::storeU16Le;

namespace {

// Builds the frames sent on a capture link and takes received ones apart. The builders write
// headers at fixed offsets into a zeroed buffer and compute a checksum only once the bytes it
// covers are in place. ParseFrame works from the Ethernet header inwards, and its first failing
// check decides the drop reason. Both directions share the checksum helpers, and the IPv4 builders
// draw identifications from one atomic counter. sumWords adds big-endian words and pads an odd
// last byte with a low zero byte, so 01 02 03 gives 0x0102 + 0x0300 = 0x0402.
std::uint32_t sumWords(std::span<const std::uint8_t> d) {
  std::uint32_t sum = 0;
  std::size_t i = 0;
  for (; i + 1 < d.size(); i += 2) sum += (std::uint32_t(d[i]) << 8) | d[i + 1];
  if (i < d.size()) sum += std::uint32_t(d[i]) << 8;
  return sum;
}

// Adds the carries above bit 15 back in until none is left: 0x2FFFF becomes 0xFFFF + 2 = 0x10001,
// then 1 + 1 = 2. One round is not enough for such a sum, hence the loop.
std::uint16_t fold(std::uint32_t sum) {
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(sum);
}

// The last identification handed out, shared by all threads that build frames.
std::atomic<std::uint16_t> g_ipId{0};

constexpr std::uint16_t kEtherIpv4 = 0x0800;
constexpr std::uint16_t kEtherArp = 0x0806;

// Writes a 20-byte header without options; totalLength counts these 20 bytes too. Each call uses
// up one identification, so a tunnel frame takes two.
void writeIpv4Header(std::uint8_t* p, std::uint16_t totalLength, std::uint8_t protocol, const Ip4& src,
                     const Ip4& dst) {
  p[0] = 0x45;
  p[1] = 0;
  storeU16Be(p + 2, totalLength);
  storeU16Le(p + 4, NextIpId());  // the device firmware reads the identification low byte first
  p[6] = 0;
  p[7] = 0;
  p[8] = 128;
  p[9] = protocol;
  p[10] = 0;
  p[11] = 0;
  std::memcpy(p + 12, src.data(), 4);
  std::memcpy(p + 16, dst.data(), 4);
  // The checksum field had to be zeroed first because the sum runs over it as well. A header byte
  // changed after this line would make the checksum wrong.
  storeU16Be(p + 10, InetChecksum(std::span<const std::uint8_t>(p, 20)));
}

Ip4 frameIp4At(const std::uint8_t* p) { return Ip4{p[0], p[1], p[2], p[3]}; }

}  // namespace

// The result is never 0: all-zero input gives 0xFFFF, and so does a folded sum of 0xFFFF. That is
// why the checks in ParseFrame compare with 0xFFFF.
std::uint16_t InetChecksum(std::span<const std::uint8_t> data) {
  std::uint16_t folded = fold(sumWords(data));
  if (folded == 0xFFFF) return 0xFFFF;
  return static_cast<std::uint16_t>(~folded);
}

std::uint16_t InetChecksumAdd(std::uint16_t a, std::uint16_t b) {
  return fold(std::uint32_t(a) + std::uint32_t(b));
}

// Joins the complements of two separate sums, which in one's-complement arithmetic equals the
// complement of the joint sum. The pseudo-header has an even length, so the datagram's words keep
// their alignment. With the checksum field zero the result is the value to store; with a correct
// checksum in it the result is 0xFFFF.
std::uint16_t UdpChecksum(const Ip4& src, const Ip4& dst, std::span<const std::uint8_t> udp) {
  std::uint8_t pseudo[12];
  std::memcpy(pseudo, src.data(), 4);
  std::memcpy(pseudo + 4, dst.data(), 4);
  pseudo[8] = 0;
  pseudo[9] = 17;
  storeU16Be(pseudo + 10, static_cast<std::uint16_t>(udp.size()));
  return InetChecksumAdd(InetChecksum(pseudo), InetChecksum(udp));
}

std::uint16_t NextIpId() {
  std::uint16_t cur = g_ipId.load(std::memory_order_relaxed);
  std::uint16_t next;
  // When another thread got in between, compare_exchange_weak reloads cur and next is worked out
  // again, so two callers do not get the same step. After 0xFFFF the increment wraps to 0 and
  // becomes 1. Relaxed order is enough, as the counter guards no other data.
  do {
    next = static_cast<std::uint16_t>(cur + 1);
    if (next == 0) next = 1;
  } while (!g_ipId.compare_exchange_weak(cur, next, std::memory_order_relaxed));
  return next;
}

// The next identification is one above the value set: after 7 comes 8, after 0xFFFF comes 1.
void SetIpIdCounter(std::uint16_t value) { g_ipId.store(value); }

// Outer IPv4 starts at 14, outer UDP at 34, inner IPv4 at 42, inner UDP at 62 and the payload at
// 70. Each length field counts its own header and all that follows, so n = 100 gives 156, 136, 128
// and 108.
std::vector<std::uint8_t> BuildTunnelFrame(const Mac& srcMac, const dgram_addr_t& addr, const dgram_ports_t& ports,
                                           std::span<const std::uint8_t> payload) {
  const std::size_t n = payload.size();
  std::vector<std::uint8_t> f(kTunnelHeaderSize + n, 0);
  std::uint8_t* p = f.data();
  std::memcpy(p + 6, srcMac.data(), 6);
  storeU16Be(p + 12, kEtherIpv4);
  writeIpv4Header(p + 14, static_cast<std::uint16_t>(n + 56), 17, addr.outerSrc, addr.outerDst);
  storeU16Be(p + 34, ports.outerSrc);
  storeU16Be(p + 36, ports.outerDst);
  storeU16Be(p + 38, static_cast<std::uint16_t>(n + 36));
  storeU16Be(p + 40, 0);  // outer UDP without checksum
  writeIpv4Header(p + 42, static_cast<std::uint16_t>(n + 28), 17, addr.innerSrc, addr.innerDst);
  storeU16Be(p + 62, ports.innerSrc);
  storeU16Be(p + 64, ports.innerDst);
  storeU16Be(p + 66, static_cast<std::uint16_t>(n + 8));
  // An empty span may hold a null pointer, which memcpy must not get even for zero bytes.
  if (n) std::memcpy(p + 70, payload.data(), n);
  // The payload must already be copied and the checksum field at 68 still be zero, as both are
  // summed.
  std::uint16_t sum = UdpChecksum(addr.innerSrc, addr.innerDst, std::span<const std::uint8_t>(p + 62, n + 8));
  storeU16Be(p + 68, sum == 0 ? 0xFFFF : sum);
  return f;
}

std::array<std::uint8_t, kArpFrameSize> BuildArpRequest(const Mac& srcMac, const Ip4& srcIp, const Ip4& target) {
  std::array<std::uint8_t, kArpFrameSize> f{};
  std::uint8_t* p = f.data();
  std::memset(p, 0xFF, 6);
  std::memcpy(p + 6, srcMac.data(), 6);
  storeU16Be(p + 12, kEtherArp);
  storeU16Be(p + 14, 1);
  storeU16Be(p + 16, kEtherIpv4);
  p[18] = 6;
  p[19] = 4;
  storeU16Be(p + 20, 1);
  std::memcpy(p + 22, srcMac.data(), 6);
  std::memcpy(p + 28, srcIp.data(), 4);
  std::memset(p + 32, 0xFF, 6);  // target MAC all ones, as the devices expect
  std::memcpy(p + 38, target.data(), 4);
  return f;
}

std::vector<std::uint8_t> BuildEchoRequest(const Mac& srcMac, const Ip4& srcIp, const Ip4& dst,
                                           const std::array<std::uint8_t, 4>& marker) {
  std::vector<std::uint8_t> f(kEchoFrameSize, 0);
  std::uint8_t* p = f.data();
  std::memcpy(p + 6, srcMac.data(), 6);
  storeU16Be(p + 12, kEtherIpv4);
  // 32 is the IPv4 header of 20, the ICMP header of 8 and the 4 marker bytes; ParseFrame accepts
  // echo replies of exactly this length.
  writeIpv4Header(p + 14, 32, 1, srcIp, dst);
  p[34] = 8;
  p[35] = 0;
  storeU16Le(p + 38, NextIpId());
  storeU16Be(p + 40, 0);
  std::memcpy(p + 42, marker.data(), 4);
  storeU16Be(p + 36, InetChecksum(std::span<const std::uint8_t>(p + 34, 12)));
  return f;
}

namespace {

// Fields filled before the failing check stay set, so a drop after the MAC copy still carries both
// MACs.
ParsedFrame dropped(ParsedFrame& pf, FrameDrop why) {
  pf.kind = FrameKind::Dropped;
  pf.drop = why;
  return pf;
}

// The mask leaves out the don't-fragment bit: 40 00 is no fragment, while 20 00 (more fragments)
// or a nonzero offset is one.
bool isFragment(const std::uint8_t* ip) { return (ip[6] & 0x3F) != 0 || ip[7] != 0; }

}  // namespace

const char* FrameDropLogText(FrameDrop why) {
  switch (why) {
    case FrameDrop::UdpPastPacket: return "UDP length exceeds its IPv4 packet";
    case FrameDrop::InnerIpPastDatagram: return "inner IPv4 length exceeds the UDP payload";
    case FrameDrop::InnerUdpPastPacket: return "inner UDP length exceeds the inner IPv4 packet";
    default: return "";
  }
}

ParsedFrame ParseFrame(std::span<const std::uint8_t> f, const Mac& linkMac, const Ip4& linkIp) {
  ParsedFrame pf;
  if (f.size() < kEthHeaderSize) return dropped(pf, FrameDrop::Short);
  const std::uint8_t* p = f.data();
  std::memcpy(pf.dstMac.data(), p, 6);
  std::memcpy(pf.srcMac.data(), p + 6, 6);
  // Foreign frames are rejected by MAC before any other work.
  if (pf.srcMac == linkMac) return dropped(pf, FrameDrop::OwnSource);
  if (!(pf.dstMac == linkMac || (p[0] == 0xFF && p[1] == 0xFF && p[2] == 0xFF && p[3] == 0xFF)))
    return dropped(pf, FrameDrop::NotForUs);

  const std::uint16_t etherType = loadU16Be(p + 12);
  if (etherType == kEtherArp) {
    if (f.size() < kArpFrameSize) return dropped(pf, FrameDrop::Short);
    if (loadU16Be(p + 20) != 2) return dropped(pf, FrameDrop::EtherType);
    pf.arpSenderIp = frameIp4At(p + 28);
    pf.kind = FrameKind::ArpReply;
    return pf;
  }
  if (etherType != kEtherIpv4) return dropped(pf, FrameDrop::EtherType);

  // Outer IPv4 header.
  if (f.size() < kEthHeaderSize + 20) return dropped(pf, FrameDrop::Short);
  const std::uint8_t* ip = p + 14;
  if (ip[0] != 0x45) return dropped(pf, FrameDrop::IpHeader);
  const std::size_t total = loadU16Be(ip + 2);
  // The subtraction cannot wrap, as 34 bytes were checked above. Captured bytes beyond total are
  // allowed, because short Ethernet frames arrive padded.
  if (total < 20 || total > kMaxIpTotalLength || total > f.size() - kEthHeaderSize)
    return dropped(pf, FrameDrop::IpLength);
  if (ip[8] == 0) return dropped(pf, FrameDrop::IpTtl);
  if (isFragment(ip)) return dropped(pf, FrameDrop::IpFragment);
  if (InetChecksum(std::span<const std::uint8_t>(ip, 20)) != 0xFFFF) return dropped(pf, FrameDrop::IpChecksum);
  const Ip4 dst = frameIp4At(ip + 16);
  if (!(dst == Ip4{255, 255, 255, 255} || dst == linkIp)) return dropped(pf, FrameDrop::IpDestination);
  const Ip4 src = frameIp4At(ip + 12);

  if (ip[9] == 1) {
    // total == 32 lies within the captured bytes by the length check above.
    if (total != 32) return dropped(pf, FrameDrop::IcmpInvalid);
    const std::uint8_t* icmp = ip + 20;
    if (InetChecksum(std::span<const std::uint8_t>(icmp, 12)) != 0xFFFF) return dropped(pf, FrameDrop::IcmpInvalid);
    if (icmp[0] != 0) return dropped(pf, FrameDrop::IcmpInvalid);
    pf.echoSrc = src;
    std::memcpy(pf.echoData.data(), icmp + 8, 4);
    pf.kind = FrameKind::EchoReply;
    return pf;
  }
  if (ip[9] != 17) return dropped(pf, FrameDrop::Protocol);

  // Outer UDP header. Every length below is also checked against the captured bytes before it is used.
  if (f.size() < 34 + 8) return dropped(pf, FrameDrop::Short);
  const std::uint8_t* udp = ip + 20;
  if (loadU16Be(udp) != kTunnelPort || loadU16Be(udp + 2) != kTunnelPort) return dropped(pf, FrameDrop::TunnelPorts);
  const std::size_t udpLen = loadU16Be(udp + 4);
  // Together with the next check this demands udpLen + 20 == total. With total 100 and udpLen 85
  // the datagram ends at byte 119: a 120-byte capture reaches UdpPastPacket below, a 114-byte one
  // stops here as UdpLength.
  if (udpLen < 8 || udpLen + 20 < total || 34 + udpLen > f.size()) return dropped(pf, FrameDrop::UdpLength);
  if (udpLen + 20 > total) return dropped(pf, FrameDrop::UdpPastPacket);

  // Inner IPv4 header.
  if (f.size() < 42 + 20) return dropped(pf, FrameDrop::Short);
  const std::uint8_t* iip = udp + 8;
  if (iip[0] != 0x45) return dropped(pf, FrameDrop::InnerIpHeader);
  const std::size_t itotal = loadU16Be(iip + 2);
  if (itotal < 20 || itotal > kMaxIpTotalLength || itotal + 8 < udpLen || 42 + itotal > f.size())
    return dropped(pf, FrameDrop::InnerIpLength);
  if (itotal + 8 > udpLen) return dropped(pf, FrameDrop::InnerIpPastDatagram);
  if (iip[8] == 0) return dropped(pf, FrameDrop::InnerIpTtl);
  if (isFragment(iip)) return dropped(pf, FrameDrop::InnerIpFragment);
  if (InetChecksum(std::span<const std::uint8_t>(iip, 20)) != 0xFFFF) return dropped(pf, FrameDrop::InnerIpChecksum);

  // Inner UDP: the whole datagram lies within the frame.
  if (f.size() < 62 + 8) return dropped(pf, FrameDrop::Short);
  const std::uint8_t* iudp = iip + 20;
  const std::size_t iudpLen = loadU16Be(iudp + 4);
  const std::size_t iudpOff = 62;
  if (iudpLen < 8 || iudpLen + 20 < itotal || iudpOff + iudpLen > f.size())
    return dropped(pf, FrameDrop::InnerUdpLength);
  if (iudpLen + 20 > itotal) return dropped(pf, FrameDrop::InnerUdpPastPacket);
  const Ip4 isrc = frameIp4At(iip + 12);
  const Ip4 idst = frameIp4At(iip + 16);
  // A zero field means that the sender computed no checksum, which UDP over IPv4 permits.
  if (loadU16Be(iudp + 6) != 0 &&
      UdpChecksum(isrc, idst, std::span<const std::uint8_t>(iudp, iudpLen)) != 0xFFFF)
    return dropped(pf, FrameDrop::InnerUdpChecksum);

  pf.addr.outerDst = dst;
  pf.addr.outerSrc = src;
  pf.addr.innerDst = idst;
  pf.addr.innerSrc = isrc;
  pf.ports.outerDst = loadU16Be(udp + 2);
  pf.ports.outerSrc = loadU16Be(udp);
  pf.ports.innerDst = loadU16Be(iudp + 2);
  pf.ports.innerSrc = loadU16Be(iudp);
  // iudpLen is at least 8 here, so a datagram without data gives an empty payload, not a wrapped
  // length. The view lasts only as long as the caller's buffer.
  pf.payload = f.subspan(iudpOff + 8, iudpLen - 8);
  pf.kind = FrameKind::Datagram;
  return pf;
}

}  // namespace net
