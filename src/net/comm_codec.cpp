/*
 * Turns the COM modem link's records and packets into fixed byte layouts and back. On the way out
 * BuildCommDatagram wraps a payload in IPv4 and UDP headers, and EncodeCommFrame adds the address
 * bytes, the CRC and the escapes. On the way in TakeCommFrame cuts the receive buffer at the
 * flags, UnescapeCommFrame checks the piece, and DecodeLch or ParseCommDatagram reads the packet
 * inside. The functions keep no state of their own; the IPv4 identification comes from the
 * transport's shared counter.
 */
#include "net/comm_codec.h"

#include <algorithm>
#include <cstring>

#include "common/ByteReader.h"
#include "common/cp1251.h"
#include "common/crc16.h"
#include "common/crypto.h"
#include "net/frame_codec.h"
#include "net/net_system.h"

namespace net {

using common::loadU16Be;
using common::loadU16Le;
using common::loadU32Le;
using common::storeU16Be;
using common::storeU16Le;
using common::storeU32Le;

namespace {

// A NUL-terminated text in a field of `size` bytes (cut to size - 1).
void commPutText(std::uint8_t* p, std::size_t size, std::string_view text) {
  // Writes no terminator itself: the field must already be zeroed by the caller. A text of 300
  // bytes in a 256-byte field leaves 255 bytes and the zero behind them.
  const std::size_t n = std::min(text.size(), size - 1);
  if (n) std::memcpy(p, text.data(), n);
}
// The text up to its zero, at most size - 1 bytes (a field without a zero reads as its writer would cut it).
std::string commGetText(const std::uint8_t* p, std::size_t size) {
  const auto* end = static_cast<const std::uint8_t*>(std::memchr(p, 0, size - 1));
  return std::string(reinterpret_cast<const char*>(p), end ? std::size_t(end - p) : size - 1);
}

}  // namespace

std::string CommLinkName() { return common::utf8ToCp1251("Коммутируемое соединение: "); }

std::array<std::uint8_t, kCommBlockSize> EncodeCommBlock(const CommBlock& b) {
  // Zero-filled first, which gives the texts their terminators and leaves the unnamed gaps
  // (256-259, 318-319, 324-327 and 588-599) as zeros.
  std::array<std::uint8_t, kCommBlockSize> out{};
  std::uint8_t* p = out.data();
  commPutText(p, 256, b.name);
  commPutText(p + 260, 58, b.initString);
  storeU32Le(p + 320, b.pollMinutes);
  storeU32Le(p + 328, b.holdMinutes);
  std::memcpy(p + 332, b.password.data(), 256);
  return out;
}

CommBlock DecodeCommBlock(std::span<const std::uint8_t, kCommBlockSize> bytes) {
  const std::uint8_t* p = bytes.data();
  CommBlock b;
  b.name = commGetText(p, 256);
  b.initString = commGetText(p + 260, 58);
  b.pollMinutes = loadU32Le(p + 320);
  b.holdMinutes = loadU32Le(p + 328);
  std::memcpy(b.password.data(), p + 332, 256);
  return b;
}

std::array<std::uint8_t, 256> CommEncryptPassword(std::string_view clear) {
  std::array<std::uint8_t, 256> f{};
  commPutText(f.data(), 256, clear);
  // The whole 256-byte field is encrypted, zero padding included, so decryption must also run over
  // all 256 bytes before the terminator can be found.
  common::Socks5EncryptBuffer(f.data(), 256);
  return f;
}

std::string CommDecryptPassword(const std::array<std::uint8_t, 256>& field) {
  // Decryption works in place, so it runs on a copy; the stored field stays encrypted and the copy
  // is wiped before the return.
  std::array<std::uint8_t, 256> f = field;
  common::Socks5DecryptBuffer(f.data(), 256);
  std::string clear = commGetText(f.data(), 256);
  common::SecureZero(f.data(), f.size());
  return clear;
}

std::array<std::uint8_t, kCommHostSize> EncodeCommHost(const CommHost& h) {
  std::array<std::uint8_t, kCommHostSize> out{};
  std::uint8_t* p = out.data();
  storeU16Le(p, h.flags);
  commPutText(p + 102, 30, h.dial);
  std::memcpy(p + 132, h.address.data(), 4);
  // The label field ends exactly at byte 200, the record size; bytes 2 to 101 stay zero.
  commPutText(p + 136, 64, h.label);
  return out;
}

CommHost DecodeCommHost(std::span<const std::uint8_t, kCommHostSize> bytes) {
  const std::uint8_t* p = bytes.data();
  CommHost h;
  h.flags = loadU16Le(p);
  h.dial = commGetText(p + 102, 30);
  std::memcpy(h.address.data(), p + 132, 4);
  h.label = commGetText(p + 136, 64);
  return h;
}

// --- frames ---------------------------------------------------------------------------------------------------

std::vector<std::uint8_t> EncodeCommFrame(std::span<const std::uint8_t> packet) {
  std::vector<std::uint8_t> out;
  // Worst case: each packet byte, the two leading bytes and the two CRC bytes are escaped to two,
  // plus the two flags. A 20-byte packet reserves 50 bytes.
  out.reserve(2 * (packet.size() + 4) + 2);
  std::uint16_t crc = 0xFFFF;
  auto put = [&out](std::uint8_t b) {
    if (b == kCommFlag || b == kCommEscape) {
      out.push_back(kCommEscape);
      // Clearing bit 0x20 sends 7E as 7D 5E and 7D as 7D 5D, so a flag value cannot appear inside
      // a frame.
      out.push_back(std::uint8_t(b & ~0x20));
    } else {
      out.push_back(b);
    }
  };
  auto body = [&](std::uint8_t b) {
    // The CRC runs over the byte before escaping, as the receiver checks it after unescaping.
    crc = Crc16UpdateByte(crc, b);
    put(b);
  };
  out.push_back(kCommFlag);
  body(0xFF);
  body(0x03);
  for (std::uint8_t b : packet) body(b);
  // The CRC bytes are escaped but not fed into the CRC. Low byte first is what makes the
  // receiver's CRC over the whole frame come out as 0.
  put(std::uint8_t(crc));
  put(std::uint8_t(crc >> 8));
  out.push_back(kCommFlag);
  return out;
}

std::optional<std::vector<std::uint8_t>> UnescapeCommFrame(std::span<const std::uint8_t> between) {
  std::vector<std::uint8_t> f;
  f.reserve(between.size());
  for (std::size_t i = 0; i < between.size(); ++i) {
    std::uint8_t b = between[i];
    if (b == kCommEscape) {
      if (++i == between.size()) return std::nullopt;
      // Setting bit 0x20 undoes the escape: 5E becomes 7E and 5D becomes 7D.
      b = std::uint8_t(between[i] | 0x20);
    }
    f.push_back(b);
    // 254 bytes hold a packet of kCommMaxPacket (250) plus the two leading bytes and the CRC.
    if (f.size() > kCommFrameMax) return std::nullopt;
  }
  if (f.size() < kCommFrameMin) return std::nullopt;
  if (Crc16Update(0xFFFF, f) != 0) return std::nullopt;
  return f;
}

// For x 7E a b 7E c, `between` becomes a b and the buffer 7E c. Two flags in a row give an empty
// `between` and still true. Each true call removes at least one byte, so a loop over it ends.
bool TakeCommFrame(std::vector<std::uint8_t>& buffer, std::vector<std::uint8_t>& between) {
  auto first = std::find(buffer.begin(), buffer.end(), kCommFlag);
  if (first == buffer.end()) {
    buffer.clear();
    return false;
  }
  auto second = std::find(first + 1, buffer.end(), kCommFlag);
  if (second == buffer.end()) {
    buffer.erase(buffer.begin(), first);
    return false;
  }
  between.assign(first + 1, second);
  buffer.erase(buffer.begin(), second);
  return true;
}

// --- link-channel packet -------------------------------------------------------------------------------------

std::array<std::uint8_t, kLchSize> EncodeLch(const LchPacket& l) {
  std::array<std::uint8_t, kLchSize> p{};
  p[0] = 0x40;
  p[1] = l.type;
  storeU16Le(p.data() + 2, kLchSize);
  storeU32Le(p.data() + 4, l.reserved);
  storeU32Le(p.data() + 8, l.stamp);
  storeU32Le(p.data() + 12, l.value);
  // Computed last, since it covers the 16 bytes filled in above.
  storeU32Le(p.data() + 16, common::Adler32(std::span<const std::uint8_t>(p.data(), 16)));
  return p;
}

std::optional<LchPacket> DecodeLch(std::span<const std::uint8_t> p) {
  if (p.size() < kLchSize || p[0] != 0x40 || loadU16Le(p.data() + 2) != kLchSize) return std::nullopt;
  if (common::Adler32(p.first(16)) != loadU32Le(p.data() + 16)) return std::nullopt;
  LchPacket l;
  l.type = p[1];
  l.reserved = loadU32Le(p.data() + 4);
  l.stamp = loadU32Le(p.data() + 8);
  l.value = loadU32Le(p.data() + 12);
  return l;
}

std::uint32_t CommAccessProof(std::uint32_t challenge, std::string_view password) {
  return common::Adler32(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(password.data()), password.size()),
      challenge);
}

// --- datagrams ------------------------------------------------------------------------------------------------

std::vector<std::uint8_t> BuildCommDatagram(const dgram_addr_t& addr, const dgram_ports_t& ports,
                                            std::span<const std::uint8_t> payload) {
  const std::size_t n = payload.size();
  // 28 is the 20-byte IPv4 header plus the 8-byte UDP header. With a 100-byte payload the IPv4
  // length is 128 and the UDP length 108.
  std::vector<std::uint8_t> f(28 + n, 0);
  std::uint8_t* p = f.data();
  p[0] = 0x45;
  storeU16Be(p + 2, std::uint16_t(28 + n));
  storeU16Le(p + 4, NextIpId());
  p[8] = 255;
  p[9] = 17;
  std::memcpy(p + 12, addr.innerSrc.data(), 4);
  std::memcpy(p + 16, addr.innerDst.data(), 4);
  // Both checksums are taken while their own fields are still zero and after the other covered
  // fields are set; a field changed later would make them wrong.
  storeU16Be(p + 10, InetChecksum(std::span<const std::uint8_t>(p, 20)));
  storeU16Be(p + 20, ports.innerSrc);
  storeU16Be(p + 22, ports.innerDst);
  storeU16Be(p + 24, std::uint16_t(n + 8));
  if (n) std::memcpy(p + 28, payload.data(), n);
  const std::uint16_t sum = UdpChecksum(addr.innerSrc, addr.innerDst, std::span<const std::uint8_t>(p + 20, n + 8));
  // In UDP over IPv4 a checksum of 0 means that none was computed, so a computed 0 is sent as
  // FFFF.
  storeU16Be(p + 26, sum == 0 ? 0xFFFF : sum);
  return f;
}

std::optional<CommDatagram> ParseCommDatagram(std::span<const std::uint8_t> p) {
  if (p.size() < 28 || p[0] != 0x45 || p[9] != 17) return std::nullopt;
  // The datagram ends where its IPv4 total length says, the payload where the UDP length says; either running
  // past the packet (or the UDP part past the datagram) drops it.
  const std::size_t total = loadU16Be(p.data() + 2);
  const std::size_t udp = loadU16Be(p.data() + 24);
  // With a total of 60, a UDP length of 40 just fits (20 + 40) and gives 32 payload bytes, while
  // 41 is refused. A UDP length of 8 gives an empty payload.
  if (total < 28 || total > p.size() || udp < 8 || 20 + udp > total) return std::nullopt;
  CommDatagram d;
  std::memcpy(d.src.data(), p.data() + 12, 4);
  std::memcpy(d.dst.data(), p.data() + 16, 4);
  d.srcPort = loadU16Be(p.data() + 20);
  d.dstPort = loadU16Be(p.data() + 22);
  // A view into the caller's packet, valid only as long as those bytes are.
  d.payload = p.subspan(28, udp - 8);
  return d;
}

}  // namespace net
