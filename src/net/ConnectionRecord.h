// One link of the connection table and its 1100-byte record in connect.dat (little-endian, fixed offsets).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace net {

using Ip4 = std::array<std::uint8_t, 4>;   // IPv4 address in wire order
using Mac = std::array<std::uint8_t, 6>;

// Link kinds (byte 512 of the record).
enum : std::uint8_t {
  kLinkDialup = 1,
  kLinkEthernet = 2,
  kLinkSocks5 = 3,
  kLinkCom = 4,
  kLinkSimulated = 5,
};

// Link states (byte 516). A COM link's open state is its modem ready on hook; its calls add the kComm states.
enum : std::uint8_t {
  kStateClosed = 0,
  kStateOpening = 1,
  kStateOpen = 2,
  kStateClosing = 3,
  kCommDialling = 4,
  kCommAnswering = 6,   // an incoming call
  kCommCallUp = 7,      // datagrams may be sent
  kCommHangingUp = 10,
};

// Request bits (bytes 514-515).
enum : std::uint16_t {
  kRequestOpen = 0x0001,
  kRequestClose = 0x0002,
};

constexpr std::size_t kConnectionRecordSize = 1100;
constexpr std::size_t kMaxConnections = 255;
constexpr std::size_t kTextFieldSize = 256;

// The record's values. Run-time handles (capture handles, threads, sockets, kind blocks) are not kept here: they
// belong to the link object of the network system, found by link name, so a record may be copied or moved in the
// table without taking a thread or a handle with it. Their slots in the file are written as zeros.
struct ConnectionRecord {
  std::string text;            // 0, 256: display text (Windows-1251 bytes)
  std::string linkName;        // 256, 256: key of the link, compared byte for byte
  std::uint8_t kind = 0;       // 512
  std::uint8_t enabled = 0;    // 513
  std::uint16_t requestBits = 0;    // 514, run-time
  std::uint8_t state = 0;           // 516, run-time
  std::uint16_t watchdogCount = 0;  // 518, run-time
  Mac mac{};                   // 520: Ethernet MAC; SOCKS5: proxy IPv4 (4) + TCP port (u16 LE)
  Ip4 ip{};                    // 526
  Ip4 gateway{};               // 530
  Ip4 mask{};                  // 534
  std::string captureDevice;   // 544, 256: full name of the capture device
  std::string captureError;    // 804, 256, run-time: why the capture could not be opened
  Ip4 pppServer{};             // 1064, run-time
  Ip4 pppLocal{};              // 1068, run-time
  std::uint16_t gatewayArpCountdown = 0;  // 1098, run-time

  bool operator==(const ConnectionRecord&) const = default;
};

// The record as its 1100 bytes; each 256-byte text field ends in a zero (a longer text is cut to 255 bytes).
std::array<std::uint8_t, kConnectionRecordSize> EncodeConnectionRecord(const ConnectionRecord& r);
// A record from exactly 1100 bytes (nothing for another size). Each text is read only within its own field,
// up to its first zero or the whole field when it has none (files written by older versions).
std::optional<ConnectionRecord> DecodeConnectionRecord(std::span<const std::uint8_t> bytes);

// connect.dat: the records back to back, no header. Reading takes whole records up to 255 (a short tail is
// ignored); false with `error` when the file cannot be read. Writing is count x 1100 bytes, atomically.
bool LoadConnectDat(const std::string& path, std::vector<ConnectionRecord>& out, std::string* error = nullptr);
bool SaveConnectDat(const std::string& path, std::span<const ConnectionRecord> records,
                    std::string* error = nullptr);

// The fixed table handed to NetStart: up to 255 records and a one-byte count.
struct ConnectionTable {
  std::array<ConnectionRecord, kMaxConnections> records;
  std::uint8_t count = 0;
};

}  // namespace net
