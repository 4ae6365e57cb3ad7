// The line path kit's wire forms: kit channel frames on port 0x2701 ([payload][xor], the length byte kept
// for the log only), the escaping of the answers, the position byte counted from the far end, and the
// direct register answers of port 0x2702 turned into kit answer records.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace devices::kit {

inline constexpr std::uint16_t kKitPort = 0x2701;     // kit channel through the КЮ board
inline constexpr std::uint16_t kDirectPort = 0x2702;  // register blocks to a modem's own node address
inline constexpr std::size_t kKitRecordSize = 256;    // a ring datagram (255) plus the byte 0x2702 adds
inline constexpr std::size_t kKitAnswerMax = 77;      // unescaped kit answer, check byte included
inline constexpr std::size_t kDirectAnswerMin = 4;    // shorter 0x2702 datagrams are dropped

using KitRecord = std::array<std::uint8_t, kKitRecordSize>;

// [n + 1][payload][xor of the payload]: the whole frame as the log shows it; bytes 1.. are sent.
std::vector<std::uint8_t> buildKitFrame(std::span<const std::uint8_t> payload);

enum class KitUnescape : int {
  Ok = 0,
  BadCheck = 1,     // the XOR of the unescaped bytes is not 0
  EscapeMid = 2,    // 0x7D followed by something else (or by nothing) inside the record
  EscapeFirst = 3,  // the same at the record's first byte
};
// Unescapes in place (7D 5E -> 7E, 7D 5D -> 7D). On an escape error the length stays as received.
KitUnescape unescapeKitAnswer(std::uint8_t* record, std::size_t& length);

// The answer's address byte to a chain address: bits 0-6 become 127 minus them, bit 7 stays.
constexpr std::uint8_t kitChainAddress(std::uint8_t b) {
  return std::uint8_t((b & 0x80) | (127 - (b & 0x7F)));
}

// A 0x2702 datagram as a kit answer record: [0][0x91/0x92 for the low 7 bits 1/2][datagram from byte 1].
// Returns false (and writes nothing) for a datagram under 4 bytes or over 255.
bool directAnswerRecord(std::span<const std::uint8_t> datagram, KitRecord& record);

// Devices the module knows how to show (type code byte 2, version byte 3 of the identification answer).
bool isSupportedKitDevice(std::uint8_t typeCode, std::uint8_t version);

}  // namespace devices::kit
