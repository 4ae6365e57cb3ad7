// Frame building and the receive checks: checksums against a plain reference, round trips, and a table of
// rejected frames with the reason each is dropped.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "common/ByteReader.h"
#include "net/frame_codec.h"

using namespace net;

namespace {

// kLink is the receiving station in the ParseFrame tests and kPeer the sender. The TunnelFrame
// test swaps the roles: kLink builds the frame and kPeer parses it.
const Mac kLink{0x02, 0, 0, 0, 0, 0x01};
const Mac kPeer{0x02, 0, 0, 0, 0, 0x02};
const Ip4 kLinkIp{10, 0, 0, 1};
const Ip4 kPeerIp{10, 0, 0, 2};

// Sums big-endian 16-bit words, pads an odd last byte with a zero low byte, folds the carries back
// in until the sum fits 16 bits, and returns the complement. The single byte 0x01 counts as 0x0100
// and gives 0xFEFF; empty input gives 0xFFFF.
std::uint16_t reference(std::span<const std::uint8_t> d) {
  std::uint32_t s = 0;
  for (std::size_t i = 0; i < d.size(); i += 2) s += (d[i] << 8) | (i + 1 < d.size() ? d[i + 1] : 0);
  while (s >> 16) s = (s & 0xFFFF) + (s >> 16);
  // A folded sum of 0xFFFF becomes 0 here. That is the one value the comparison below has to
  // translate before it matches InetChecksum.
  return static_cast<std::uint16_t>(~s);
}

TEST(InetChecksum, MatchesTheReferenceAndVerifiesAsFFFF) {
  // The fixed seed makes the byte sequence the same on every run, so a failing length printed by
  // the test can be reproduced.
  std::mt19937 rng(7);
  // Lengths 0 to 199 take in the empty buffer and the odd sizes, where the last byte has no
  // partner.
  for (int n = 0; n < 200; ++n) {
    std::vector<std::uint8_t> d(n);
    for (auto& b : d) b = std::uint8_t(rng());
    const std::uint16_t ref = reference(d);
    const std::uint16_t got = InetChecksum(d);
    // The one difference: a folded sum of 0xFFFF gives 0xFFFF, never 0.
    EXPECT_EQ(got, ref == 0 ? 0xFFFF : ref) << n;
    // The first word plays the checksum field, so at least two bytes are needed. It is zeroed
    // before summing and then stored high byte first, to match how the words are read. The whole
    // buffer then folds to 0xFFFF, whose complement 0 InetChecksum reports as 0xFFFF; that is why
    // a valid header shows up as 0xFFFF in the tests below.
    if (n >= 2 && n % 2 == 0) {
      d[0] = d[1] = 0;
      const std::uint16_t c = InetChecksum(d);
      d[0] = std::uint8_t(c >> 8);
      d[1] = std::uint8_t(c);
      EXPECT_EQ(InetChecksum(d), 0xFFFF) << "a header with its checksum verifies";
    }
  }
  EXPECT_EQ(InetChecksumAdd(0, 0), 0);
  // The carry out of bit 15 is added back at the bottom: 0xFFFF + 1 is 0x10000, which folds to 0 +
  // 1 = 1. Plain 16-bit wrapping would give 0.
  EXPECT_EQ(InetChecksumAdd(0xFFFF, 1), 1);
  EXPECT_EQ(InetChecksumAdd(0x8000, 0x8000), 1);
}

TEST(NextIpId, SkipsZeroAfterWrapping) {
  // The counter holds the last identification handed out, so setting 65534 makes the next call
  // return 65535. The call after that would wrap to 0 and moves on to 1.
  SetIpIdCounter(65534);
  EXPECT_EQ(NextIpId(), 65535);
  EXPECT_EQ(NextIpId(), 1);
  EXPECT_EQ(NextIpId(), 2);
}

// The initialisers run destination before source: outer destination, outer source, inner
// destination, inner source. The ports below follow the same order, with 5130 as the inner source.
dgram_addr_t addrIn() { return {kLinkIp, kPeerIp, {1, 1, 1, 1}, {10, 20, 0, 7}}; }
dgram_ports_t portsIn(std::uint16_t innerDst = kDeviceReplyPort) { return {kTunnelPort, kTunnelPort, innerDst, 5130}; }

// A received tunnel frame addressed to the link.
std::vector<std::uint8_t> incoming(std::vector<std::uint8_t> payload = {1, 2, 3, 4, 5},
                                   std::uint16_t innerDst = kDeviceReplyPort) {
  // The frame is built with kPeer as source, then its first six bytes are overwritten with the
  // receiver's MAC. The Ethernet header lies outside the IP and UDP checksums, so none has to be
  // redone.
  auto f = BuildTunnelFrame(kPeer, addrIn(), portsIn(innerDst), payload);
  std::copy(kLink.begin(), kLink.end(), f.begin());
  return f;
}

// Recomputes the checksum of the 20-byte IPv4 header at `off`: 14 for the outer header, 42 for the
// inner one. The field has to be zero while summing, or the old value would be counted. Mangled
// frames call this so that they are rejected for the changed field and not for a stale checksum.
void refixIp(std::vector<std::uint8_t>& f, std::size_t off) {
  f[off + 10] = f[off + 11] = 0;
  common::storeU16Be(&f[off + 10], InetChecksum(std::span<const std::uint8_t>(&f[off], 20)));
}
// Recomputes the inner UDP checksum from the inner addresses at 54 and 58 and the datagram at 62.
// The frame must already hold both inner headers, 70 bytes in all, because the code indexes up to
// byte 69 and subtracts 62 from the size.
void refixInnerUdp(std::vector<std::uint8_t>& f) {
  f[68] = f[69] = 0;
  const std::size_t len = common::loadU16Be(&f[66]);
  // The length field may claim more than was captured, so the span is clamped to the bytes the
  // vector really has.
  const std::size_t n = std::min(len, f.size() - 62);
  std::uint16_t c = UdpChecksum({f[54], f[55], f[56], f[57]}, {f[58], f[59], f[60], f[61]},
                                std::span<const std::uint8_t>(&f[62], n));
  // In UDP over IPv4 a zero field means "no checksum", so a computed 0 is sent as 0xFFFF.
  common::storeU16Be(&f[68], c == 0 ? 0xFFFF : c);
}
// Sets the outer total length to `total` and keeps the other lengths consistent with it.
void setOuterTotal(std::vector<std::uint8_t>& f, std::size_t total) {
  // Cuts or zero-pads the payload to fit. Each inner length is the outer total minus the headers
  // in front of it: 576 gives 556 for the outer UDP, 548 for the inner IPv4 packet and 528 for the
  // inner UDP, leaving 520 payload bytes. `total` must be at least 56, the size of the four
  // headers.
  f.resize(14 + total, 0);
  common::storeU16Be(&f[16], std::uint16_t(total));
  common::storeU16Be(&f[38], std::uint16_t(total - 20));
  common::storeU16Be(&f[44], std::uint16_t(total - 28));
  common::storeU16Be(&f[66], std::uint16_t(total - 48));
  // The checksums come after the stores because each of them covers a length that was just
  // written.
  refixIp(f, 14);
  refixIp(f, 42);
  refixInnerUdp(f);
}

TEST(TunnelFrame, BuildsTheSpecifiedHeadersAndParsesBack) {
  // One frame uses two identifications, the outer header's first: 0x0101, then 0x0102. The second
  // has two different bytes, so it reveals a wrong byte order, which 0x0101 cannot.
  SetIpIdCounter(0x0100);
  std::vector<std::uint8_t> payload = {9, 8, 7};
  auto f = BuildTunnelFrame(kLink, {kPeerIp, kLinkIp, {10, 20, 0, 7}, {10, 20, 0, 1}},
                            {kTunnelPort, kTunnelPort, 5130, 5121}, payload);
  // 14 Ethernet + 20 outer IPv4 + 8 outer UDP + 20 inner IPv4 + 8 inner UDP + 3 payload = 73. The
  // length fields checked below peel off one header at a time: 59, 39, 31, 11.
  ASSERT_EQ(f.size(), 73u);
  EXPECT_EQ(common::loadU16Be(&f[12]), 0x0800);
  EXPECT_EQ(f[14], 0x45);
  EXPECT_EQ(common::loadU16Be(&f[16]), 59);
  EXPECT_EQ(common::loadU16Le(&f[18]), 0x0101) << "identification low byte first";
  EXPECT_EQ(f[22], 128);
  EXPECT_EQ(f[23], 17);
  EXPECT_EQ(common::loadU16Be(&f[38]), 39);
  EXPECT_EQ(common::loadU16Be(&f[40]), 0) << "outer UDP without checksum";
  EXPECT_EQ(common::loadU16Be(&f[44]), 31);
  EXPECT_EQ(common::loadU16Le(&f[46]), 0x0102);
  EXPECT_EQ(common::loadU16Be(&f[66]), 11);
  EXPECT_NE(common::loadU16Be(&f[68]), 0);
  EXPECT_EQ(InetChecksum(std::span<const std::uint8_t>(&f[14], 20)), 0xFFFF);
  EXPECT_EQ(InetChecksum(std::span<const std::uint8_t>(&f[42], 20)), 0xFFFF);
  // The same valid header gives 0 with the reference and 0xFFFF with InetChecksum.
  EXPECT_EQ(reference(std::span<const std::uint8_t>(&f[14], 20)), 0);

  // Seen from the peer, addressed to it, it parses with the same fields.
  std::copy(kPeer.begin(), kPeer.end(), f.begin());
  auto pf = ParseFrame(f, kPeer, kPeerIp);
  ASSERT_EQ(pf.kind, FrameKind::Datagram) << int(pf.drop);
  EXPECT_EQ(pf.addr.outerSrc, kLinkIp);
  EXPECT_EQ(pf.addr.innerDst, (Ip4{10, 20, 0, 7}));
  EXPECT_EQ(pf.ports.innerDst, 5130);
  EXPECT_EQ(pf.ports.innerSrc, 5121);
  EXPECT_EQ(std::vector<std::uint8_t>(pf.payload.begin(), pf.payload.end()), payload);
}

TEST(ArpAndEcho, RequestsCarryTheSpecifiedFields) {
  auto a = BuildArpRequest(kLink, kLinkIp, kPeerIp);
  // 14 bytes of Ethernet header and 28 of ARP, with no padding up to the Ethernet minimum. The
  // target hardware address is filled with 0xFF, not zeros.
  const std::vector<std::uint8_t> want = {
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0, 0, 0, 0, 0x01, 0x08, 0x06, 0, 1, 0x08, 0, 6, 4, 0, 1,
      0x02, 0, 0, 0, 0, 0x01, 10, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 10, 0, 0, 2};
  EXPECT_EQ(std::vector<std::uint8_t>(a.begin(), a.end()), want);
  auto e = BuildEchoRequest(kLink, kLinkIp, kPeerIp, {'K', 'N', 'P', 'R'});
  // 14 Ethernet + 20 IPv4 + 8 ICMP header + 4 data bytes. The ICMP message starts at 34 and its
  // data at 42; its checksum covers those 12 bytes.
  ASSERT_EQ(e.size(), 46u);
  EXPECT_EQ(common::loadU16Be(&e[16]), 32);
  EXPECT_EQ(e[23], 1);
  EXPECT_EQ(e[34], 8);
  EXPECT_EQ(InetChecksum(std::span<const std::uint8_t>(&e[34], 12)), 0xFFFF);
  EXPECT_EQ(e[42], 'K');
}

TEST(ParseFrame, AcceptsWhatTheLinkShouldSee) {
  // The payload points into the frame that was parsed, and this frame is a temporary that is gone
  // after the statement, so the test reads the payload's size and not its bytes.
  auto pf = ParseFrame(incoming(), kLink, kLinkIp);
  ASSERT_EQ(pf.kind, FrameKind::Datagram);
  EXPECT_EQ(pf.payload.size(), 5u);

  // Total length 576 is the largest accepted; DF set is fine; a zero inner UDP checksum is not verified.
  auto f = incoming();
  setOuterTotal(f, 576);
  EXPECT_EQ(ParseFrame(f, kLink, kLinkIp).kind, FrameKind::Datagram);
  f = incoming();
  f[20] = 0x40;
  refixIp(f, 14);
  EXPECT_EQ(ParseFrame(f, kLink, kLinkIp).kind, FrameKind::Datagram);
  f = incoming();
  // With the checksum field zeroed, the flipped payload byte goes unnoticed. The same flip with
  // the checksum left in place is the InnerUdpChecksum row of the reject table.
  f[68] = f[69] = 0;
  f[70] ^= 0xFF;
  EXPECT_EQ(ParseFrame(f, kLink, kLinkIp).kind, FrameKind::Datagram);
  // Broadcast destination, Ethernet padding behind the packet.
  f = incoming();
  std::fill(f.begin(), f.begin() + 6, 0xFF);
  // The IPv4 total length, not the captured size, decides where the packet ends, so the ten extra
  // bytes are ignored.
  f.resize(f.size() + 10, 0);
  EXPECT_EQ(ParseFrame(f, kLink, kLinkIp).kind, FrameKind::Datagram);
}

// One row of the reject table: `mangle` damages a valid frame in place and `drop` is the reason
// ParseFrame must then give.
struct Reject {
  const char* why;
  std::function<void(std::vector<std::uint8_t>&)> mangle;
  FrameDrop drop;
};

TEST(ParseFrame, RejectsEachMalformedOrForeignFrame) {
  // The rows start from a 75-byte frame with outer total 61, outer UDP length 41, inner total 33
  // and inner UDP length 13. Rows that edit a checksummed field and still expect another reason
  // repair the checksum. The two IPv4 options rows do not, which also fixes that the header byte
  // is judged before the checksum.
  const Reject cases[] = {
      {"own source MAC, even broadcast", [](auto& f) { std::fill(f.begin(), f.begin() + 6, 0xFF);
                                                        // The broadcast destination would be accepted by
                                                        // itself, so the source MAC at bytes 6 to 11 is what
                                                        // gets the frame dropped.
                                                        std::copy(kLink.begin(), kLink.end(), f.begin() + 6); },
       FrameDrop::OwnSource},
      {"another station's frame", [](auto& f) { f[5] = 0x77; }, FrameDrop::NotForUs},
      {"IPv6 ethertype", [](auto& f) { f[12] = 0x86; f[13] = 0xDD; }, FrameDrop::EtherType},
      {"shorter than an Ethernet header", [](auto& f) { f.resize(13); }, FrameDrop::Short},
      {"cut inside the IPv4 header", [](auto& f) { f.resize(30); }, FrameDrop::Short},
      {"IPv4 options", [](auto& f) { f[14] = 0x46; }, FrameDrop::IpHeader},
      {"total length 577", [](auto& f) { setOuterTotal(f, 577); }, FrameDrop::IpLength},
      {"total length beyond the capture", [](auto& f) { f.resize(f.size() - 1); }, FrameDrop::IpLength},
      {"total length below 20", [](auto& f) { common::storeU16Be(&f[16], 19); refixIp(f, 14); }, FrameDrop::IpLength},
      {"TTL 0", [](auto& f) { f[22] = 0; refixIp(f, 14); }, FrameDrop::IpTtl},
      {"more fragments", [](auto& f) { f[20] = 0x20; refixIp(f, 14); }, FrameDrop::IpFragment},
      {"fragment offset", [](auto& f) { f[21] = 0x01; refixIp(f, 14); }, FrameDrop::IpFragment},
      {"bad header checksum", [](auto& f) { f[24] ^= 1; }, FrameDrop::IpChecksum},
      {"for another IP", [](auto& f) { f[33] = 9; refixIp(f, 14); }, FrameDrop::IpDestination},
      {"TCP", [](auto& f) { f[23] = 6; refixIp(f, 14); }, FrameDrop::Protocol},
      {"outer source port not 5457", [](auto& f) { f[35] ^= 1; }, FrameDrop::TunnelPorts},
      {"outer destination port not 5457", [](auto& f) { f[37] ^= 1; }, FrameDrop::TunnelPorts},
      {"outer UDP length below the packet", [](auto& f) { common::storeU16Be(&f[38], 40); }, FrameDrop::UdpLength},
      {"outer UDP length beyond the capture", [](auto& f) { common::storeU16Be(&f[38], 2000); }, FrameDrop::UdpLength},
      {"outer UDP length below 8", [](auto& f) { common::storeU16Be(&f[38], 4); }, FrameDrop::UdpLength},
      {"inner IPv4 options", [](auto& f) { f[42] = 0x46; }, FrameDrop::InnerIpHeader},
      {"inner total below the outer UDP payload", [](auto& f) { common::storeU16Be(&f[44], 30); refixIp(f, 42); },
       FrameDrop::InnerIpLength},
      {"inner total beyond the capture", [](auto& f) { common::storeU16Be(&f[44], 500); refixIp(f, 42); },
       FrameDrop::InnerIpLength},
      {"inner TTL 0", [](auto& f) { f[50] = 0; refixIp(f, 42); }, FrameDrop::InnerIpTtl},
      {"inner fragment", [](auto& f) { f[48] = 0x20; refixIp(f, 42); }, FrameDrop::InnerIpFragment},
      {"inner bad header checksum", [](auto& f) { f[52] ^= 1; }, FrameDrop::InnerIpChecksum},
      {"inner UDP length beyond the frame", [](auto& f) { common::storeU16Be(&f[66], 300); }, FrameDrop::InnerUdpLength},
      {"inner UDP length below the packet", [](auto& f) { common::storeU16Be(&f[66], 9); }, FrameDrop::InnerUdpLength},
      {"inner UDP length below 8", [](auto& f) { common::storeU16Be(&f[66], 7); }, FrameDrop::InnerUdpLength},
      {"inner UDP checksum bad", [](auto& f) { f[70] ^= 0xFF; }, FrameDrop::InnerUdpChecksum},
      // Nested lengths that run past the packet holding them, with trailer bytes behind it in the capture.
      {"outer UDP length past its IPv4 packet",
       [](auto& f) { f.push_back(0); common::storeU16Be(&f[38], std::uint16_t(common::loadU16Be(&f[38]) + 1)); },
       FrameDrop::UdpPastPacket},
      {"inner IPv4 length past the UDP payload",
       [](auto& f) { f.push_back(0); common::storeU16Be(&f[44], std::uint16_t(common::loadU16Be(&f[44]) + 1));
                     // The inner total goes from 33 to 34. The pushed byte keeps it inside the
                     // capture, so what it exceeds is the 33-byte outer UDP payload.
                     refixIp(f, 42); },
       FrameDrop::InnerIpPastDatagram},
      {"inner UDP length past its IPv4 packet",
       [](auto& f) { f.push_back(0); common::storeU16Be(&f[66], std::uint16_t(common::loadU16Be(&f[66]) + 1));
                     // The checksum is redone over 14 bytes, trailer included, so it is correct
                     // and the length alone can cause the drop.
                     refixInnerUdp(f); },
       FrameDrop::InnerUdpPastPacket},
  };
  for (const auto& c : cases) {
    // A fresh frame for each row keeps the damage of one row out of the next.
    auto f = incoming();
    c.mangle(f);
    auto pf = ParseFrame(f, kLink, kLinkIp);
    EXPECT_EQ(pf.kind, FrameKind::Dropped) << c.why;
    EXPECT_EQ(int(pf.drop), int(c.drop)) << c.why;
  }
}

TEST(ParseFrame, InnerUdpLengthOneBytePastTheDatagramIsDropped) {
  // 117 bytes captured: a 46-byte payload, one trailer byte, and an inner UDP length that counts the trailer.
  std::vector<std::uint8_t> payload(46);
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = std::uint8_t(i);
  auto f = incoming(payload);
  f.push_back(0x5A);
  ASSERT_EQ(f.size(), 117u);
  EXPECT_EQ(ParseFrame(f, kLink, kLinkIp).kind, FrameKind::Datagram) << "the trailer alone changes nothing";
  common::storeU16Be(&f[66], 46 + 8 + 1);
  // The inner packet has room for 54 bytes of UDP and the length now says 55. Summing the trailer
  // as well keeps the checksum valid, so a parser comparing the length with the capture alone
  // would accept this frame.
  refixInnerUdp(f);
  auto pf = ParseFrame(f, kLink, kLinkIp);
  EXPECT_EQ(pf.kind, FrameKind::Dropped);
  EXPECT_EQ(pf.drop, FrameDrop::InnerUdpPastPacket);
  EXPECT_STREQ(FrameDropLogText(pf.drop), "inner UDP length exceeds the inner IPv4 packet");
  EXPECT_STREQ(FrameDropLogText(FrameDrop::NotForUs), "") << "foreign traffic is not logged";
}

TEST(ParseFrame, ArpRepliesAndEchoReplies) {
  // Only the Ethernet header, the low opcode byte and the sender IP are filled in. The sender
  // hardware address at 22 stays zero, so the srcMac checked below has to come from the Ethernet
  // header.
  std::vector<std::uint8_t> arp(42, 0);
  std::copy(kLink.begin(), kLink.end(), arp.begin());
  std::copy(kPeer.begin(), kPeer.end(), arp.begin() + 6);
  arp[12] = 0x08; arp[13] = 0x06; arp[21] = 2;
  std::copy(kPeerIp.begin(), kPeerIp.end(), arp.begin() + 28);
  auto pf = ParseFrame(arp, kLink, kLinkIp);
  ASSERT_EQ(pf.kind, FrameKind::ArpReply);
  EXPECT_EQ(pf.arpSenderIp, kPeerIp);
  EXPECT_EQ(pf.srcMac, kPeer);
  arp[21] = 1;
  EXPECT_EQ(ParseFrame(arp, kLink, kLinkIp).drop, FrameDrop::EtherType) << "requests are the kernel's to answer";
  arp[21] = 2;
  // One byte short of the 14 + 28 an ARP frame needs.
  arp.resize(41);
  EXPECT_EQ(ParseFrame(arp, kLink, kLinkIp).drop, FrameDrop::Short);

  auto e = BuildEchoRequest(kPeer, kPeerIp, kLinkIp, {1, 2, 3, 4});
  std::copy(kLink.begin(), kLink.end(), e.begin());
  EXPECT_EQ(ParseFrame(e, kLink, kLinkIp).drop, FrameDrop::IcmpInvalid) << "an echo request is not a reply";
  // Type 8 becomes 0, which turns the request into a reply. The ICMP checksum covers the type and
  // is recomputed with its own field zeroed; the IPv4 header is unchanged and needs no repair.
  e[34] = 0;
  e[36] = e[37] = 0;
  common::storeU16Be(&e[36], InetChecksum(std::span<const std::uint8_t>(&e[34], 12)));
  pf = ParseFrame(e, kLink, kLinkIp);
  ASSERT_EQ(pf.kind, FrameKind::EchoReply);
  EXPECT_EQ(pf.echoSrc, kPeerIp);
  EXPECT_EQ(pf.echoData, (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
  e[44] ^= 1;
  EXPECT_EQ(ParseFrame(e, kLink, kLinkIp).drop, FrameDrop::IcmpInvalid) << "bad ICMP checksum";
}

TEST(ParseFrame, EveryTruncationOfAValidFrameIsSafe) {
  // Each prefix of a valid frame, and each single-byte corruption, must be handled without reading past it.
  auto f = incoming({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  for (std::size_t n = 0; n < f.size(); ++n) {
    // The prefix is copied into a vector of exactly n bytes, so reading past it leaves the buffer
    // instead of landing in the rest of the frame.
    std::vector<std::uint8_t> cut(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_EQ(ParseFrame(cut, kLink, kLinkIp).kind, FrameKind::Dropped) << n;
  }
  // Starts at the EtherType and leaves the MAC addresses alone. Some results are still valid
  // datagrams, for instance when a byte that was already 0 is set to 0, so the check is that an
  // accepted payload ends within the frame.
  for (std::size_t i = 12; i < f.size(); ++i) {
    for (std::uint8_t v : {std::uint8_t(0), std::uint8_t(0xFF)}) {
      auto g = f;
      g[i] = v;
      auto pf = ParseFrame(g, kLink, kLinkIp);
      if (pf.kind == FrameKind::Datagram) {
        EXPECT_LE(pf.payload.data() + pf.payload.size(), g.data() + g.size());
      }
    }
  }
}

}  // namespace
