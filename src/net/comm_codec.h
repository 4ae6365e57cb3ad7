// The COM modem link's records and wire formats: the COM block (600 bytes) and the COM host (200 bytes) of
// comm_con.sav and comm_hosts.sav, the HDLC-like serial frame, the link-channel packet and its access proof,
// and the bare IPv4/UDP packet a call carries.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "net/ConnectionRecord.h"

namespace net {

struct dgram_addr_t;
struct dgram_ports_t;

constexpr std::size_t kCommBlockSize = 600;
constexpr std::size_t kCommHostSize = 200;
constexpr std::size_t kCommMaxHosts = 1000;
constexpr std::size_t kCommFileHeaderSize = 20;
constexpr std::uint32_t kCommHostsMagic = 0x26A63939u;
constexpr std::uint32_t kCommConMagic = 0xD959C6C6u;
constexpr std::size_t kCommNameMax = 255;        // connection name, characters
constexpr std::size_t kCommInitMax = 57;         // modem initialisation string
constexpr std::size_t kCommPasswordMax = 8;      // group password as the editor allows it
constexpr std::size_t kCommPasswordUsed = 9;     // characters the link takes from the decrypted buffer
constexpr std::size_t kCommDialMax = 27;
constexpr std::size_t kCommLabelMax = 63;
constexpr std::size_t kCommMaxPacket = 250;      // IPv4 + UDP + payload in one frame
constexpr std::size_t kCommMaxPayload = kCommMaxPacket - 28;
// Link name of the COM connection record (Windows-1251 of "Коммутируемое соединение: ").
std::string CommLinkName();

// The COM block. Run-time fields (port object, last cycle start, thread, current host and device) are kept
// by the link and written as zeros.
struct CommBlock {
  std::string name;                         // Windows-1251, at most 255 bytes
  std::string initString;                   // at most 57 bytes
  std::uint32_t pollMinutes = 5;            // 1 to 254
  std::uint32_t holdMinutes = 10;           // 10 to 254
  std::array<std::uint8_t, 256> password{}; // the group password's field, encrypted

  bool operator==(const CommBlock&) const = default;
};
std::array<std::uint8_t, kCommBlockSize> EncodeCommBlock(const CommBlock& b);
CommBlock DecodeCommBlock(std::span<const std::uint8_t, kCommBlockSize> bytes);
// The password field from a clear text (cut to 255 bytes) and back; the clear copy is the caller's to wipe.
std::array<std::uint8_t, 256> CommEncryptPassword(std::string_view clear);
std::string CommDecryptPassword(const std::array<std::uint8_t, 256>& field);

struct CommHost {
  std::uint16_t flags = 0;  // bit 0 used
  std::string dial;         // Windows-1251, at most 27 bytes
  Ip4 address{};            // the device's network address
  std::string label;        // Windows-1251, at most 63 bytes
  bool used() const { return flags & 1; }
  bool operator==(const CommHost&) const = default;
};
std::array<std::uint8_t, kCommHostSize> EncodeCommHost(const CommHost& h);
CommHost DecodeCommHost(std::span<const std::uint8_t, kCommHostSize> bytes);

// --- serial frames ---------------------------------------------------------------------------------------------
constexpr std::uint8_t kCommFlag = 0x7E;
constexpr std::uint8_t kCommEscape = 0x7D;
constexpr std::size_t kCommFrameMin = 5;    // unescaped: FF 03, at least one byte, the FCS
constexpr std::size_t kCommFrameMax = 254;

// 7E, escaped (FF 03 packet FCS-low FCS-high), 7E.
std::vector<std::uint8_t> EncodeCommFrame(std::span<const std::uint8_t> packet);
// The unescaped frame (FF 03 packet FCS) from the bytes between two flags; nothing when the escape is broken
// (0x7D last), the length is outside 5 to 254 or the CRC residue is not 0.
std::optional<std::vector<std::uint8_t>> UnescapeCommFrame(std::span<const std::uint8_t> between);
// Cuts a receive buffer at flags: the bytes between its first two flags go to `between` and are removed with
// everything before the second flag (which stays as the next frame's opening flag). False when the buffer holds
// no two flags yet (bytes before a first flag are dropped).
bool TakeCommFrame(std::vector<std::uint8_t>& buffer, std::vector<std::uint8_t>& between);

// --- link-channel packet -------------------------------------------------------------------------------------
enum : std::uint8_t {
  kLchAskLevel = 16,
  kLchAnswerLevel = 17,
  kLchProof = 18,
  kLchAccessResult = 19,
  kLchAskDisconnect = 20,
};
constexpr std::size_t kLchSize = 20;
struct LchPacket {
  std::uint8_t type = 0;
  std::uint32_t stamp = 0;
  std::uint32_t value = 0;
  std::uint32_t reserved = 0;  // bytes 4-7
};
std::array<std::uint8_t, kLchSize> EncodeLch(const LchPacket& p);
// A link-channel packet: 0x40, length field 20 and a matching Adler-32; nothing otherwise.
std::optional<LchPacket> DecodeLch(std::span<const std::uint8_t> packet);
// Adler-32 from the challenge over the password's characters (an empty password leaves the challenge).
std::uint32_t CommAccessProof(std::uint32_t challenge, std::string_view password);

// --- datagrams ------------------------------------------------------------------------------------------------
// IPv4 (TTL 255, identification from the transport's counter, low byte first) + UDP with checksum, from the
// inner addresses and ports.
std::vector<std::uint8_t> BuildCommDatagram(const dgram_addr_t& addr, const dgram_ports_t& ports,
                                            std::span<const std::uint8_t> payload);
struct CommDatagram {
  Ip4 src{}, dst{};
  std::uint16_t srcPort = 0, dstPort = 0;
  std::span<const std::uint8_t> payload;
};
// A received IPv4/UDP packet: needs at least 28 bytes, version 4 with a 20-byte header and protocol 17, an IPv4
// total length within the packet and a UDP length (at least 8) within the datagram; the payload is what the UDP
// length gives. Nothing otherwise.
std::optional<CommDatagram> ParseCommDatagram(std::span<const std::uint8_t> packet);

}  // namespace net
