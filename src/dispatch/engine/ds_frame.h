// The dispatcher network's datagram to the gate (UDP 5170): the 32-byte header, the source route, the payload;
// the reply's header view, the node statuses and their result codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace dispatch::engine {

inline constexpr std::uint16_t kDsPort = 5170;
inline constexpr std::size_t kDsHeaderSize = 32;
inline constexpr std::size_t kDsFrameMax = 1024;
inline constexpr std::size_t kDsRouteMax = 64;
inline constexpr std::size_t kDsPayloadMax = 255;
inline constexpr std::uint16_t kDsMagic = 0x5578;
inline constexpr std::uint16_t kDsKeepAliveMagic = 0x5577;
inline constexpr std::uint16_t kDsKeepAliveTarget = 0xFFFF;

// Node commands; a successful reply carries the command + 16 as its status.
enum DsCommand : std::uint8_t {
  kDsCmdIdentify = 1,
  kDsCmdWriteParams = 2,
  kDsCmdRouteData = 4,
  kDsCmdRouteAnnounce = 5,
  kDsCmdReadParams = 8,
  kDsCmdKeepAlive = 16,
  kDsCmdReadPhones = 48,
  kDsCmdWritePhones = 49,
  kDsCmdReadPhoneStates = 54,
  kDsCmdReadStats = 55,
  kDsCmdReadTable = 56,
  kDsCmdCommand = 58,
  kDsCmdReadEvents = 59,
  kDsCmdWriteTrace = 61,
  kDsCmdReadTrace = 62,
  kDsCmdWriteQueue = 63,
  kDsCmdReadQueue = 80,
  kDsCmdReadPorts = 81,
};
constexpr std::uint8_t dsSuccessStatus(std::uint8_t command) { return std::uint8_t(command + 16); }

// Engine results.
enum DsResult : std::uint16_t {
  kDsOk = 0,
  kDsAborted = 1,
  kDsNoMemory = 2,
  kDsNodeMissing = 3,
  kDsStatus241 = 4,
  kDsStatus242 = 5,
  kDsStatus243 = 6,
  kDsStatus244 = 7,
  kDsUnexpectedStatus = 8,
  kDsStatus245 = 9,
  kDsNoAnswer = 10,
};
// Starter answers.
inline constexpr int kDsStarted = 0;
inline constexpr int kDsAbortPending = 1;
inline constexpr int kDsBusy = 12;

// 241 -> 4, 242 -> 5, 243 -> 6, 244 -> 7, 245 -> 9, anything else -> 8.
std::uint16_t dsnet_error_from_reply(std::uint8_t status);

// The variable fields of a header.
struct DsFrameFields {
  std::uint16_t magic = kDsMagic;
  std::uint16_t requestId = 0;
  std::uint32_t session = 0;
  std::uint16_t timeoutTotal = 0;  // timeout unit × retries
  std::uint16_t target = 0;
  std::uint8_t command = 0;
};

// Builds header + route + payload into `out` (kDsFrameMax bytes); the frame's length, or 0 when the route is
// longer than 64 bytes or the payload longer than 255.
std::size_t buildDsFrame(std::span<std::uint8_t> out, const DsFrameFields& f, std::span<const std::uint8_t> route,
                         std::span<const std::uint8_t> payload);
std::vector<std::uint8_t> buildDsFrame(const DsFrameFields& f, std::span<const std::uint8_t> route,
                                       std::span<const std::uint8_t> payload);
// The 32-byte keep-alive: byte 7 0xFF, magic 0x5577, target 0xFFFF, command 16, no route.
std::vector<std::uint8_t> buildDsKeepAlive(std::uint16_t requestId, std::uint32_t session,
                                           std::uint16_t timeoutTotal);

// A received datagram read as a header; the spans point into the datagram.
struct DsFrameView {
  std::uint16_t magic = 0;
  std::uint16_t requestId = 0;
  std::uint32_t session = 0;
  std::uint16_t timeoutTotal = 0;
  std::uint16_t target = 0;   // in a reply: the id of the replying node
  std::uint8_t command = 0;   // in a reply: the status
  std::uint8_t lengthByte = 0;  // byte 7
  std::span<const std::uint8_t> route;
  std::span<const std::uint8_t> payload;
};
// Nothing when the datagram is shorter than 32 bytes plus the route its byte 29 announces, or the route is
// longer than 64 bytes.
std::optional<DsFrameView> parseDsFrame(std::span<const std::uint8_t> data);

}  // namespace dispatch::engine
