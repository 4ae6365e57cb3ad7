// The line terminal modem's (type 14) own protocol on 0x2C02: the poll chain by interface mask, the pair
// (41-byte), E1 (22-byte) and Ethernet (3-byte) records, the window caption, and the reply router that
// hands the configuration transfer, statistics and file replies on.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "devices/line_rack/regen_codec.h"

namespace devices::rack {

inline constexpr std::size_t kPairReplySize = 43;   // 2 + 41
inline constexpr std::size_t kE1ReplySize = 46;     // 2 + 2 x 22
inline constexpr std::size_t kEthReplySize = 5;     // 2 + 3
inline constexpr std::size_t kE1RecordSize = 22;

// Interface mask bits (state byte 20 of the unit).
enum ModemMask : std::uint8_t {
  kMaskLt = 0x01, kMaskPairA = 0x02, kMaskPairB = 0x04, kMaskEthernet = 0x08,
  kMaskE1_1 = 0x10, kMaskE1_2 = 0x20, kMaskE1_3 = 0x40, kMaskE1_4 = 0x80,
};

// One tick of the poll chain: the requests (second bytes after 0x00) and the next step.
struct ModemPollStep {
  std::vector<std::uint8_t> requests;
  std::uint8_t next = 0;
};
ModemPollStep modemPollStep(std::uint8_t step, std::uint8_t mask);

struct E1Record {
  std::uint32_t ses = 0, es = 0, errors = 0, uas = 0, elapsed = 0;
  std::uint8_t config = 0, alarms = 0;
  std::uint32_t available() const { return elapsed >= uas ? elapsed - uas : 0; }
};
struct EthRecord {
  std::uint8_t speed = 0, filter = 0, link = 0;
};

// The records of replies that passed their size check.
std::optional<SideBlock> decodePairReply(std::span<const std::uint8_t> reply);                 // 0x10, 0x13
std::optional<std::array<E1Record, 2>> decodeE1Reply(std::span<const std::uint8_t> reply);    // 0x15, 0x16
std::optional<EthRecord> decodeEthReply(std::span<const std::uint8_t> reply);                 // 0x19

// Where a packet for the modem window goes.
enum class ModemRoute {
  PairA, PairB, E1_12, E1_34, Ethernet,
  Transfer,       // the SHDSL configuration transfer router (read 0x20..0x24, write 0x40..0x44)
  Statistics,     // [non-zero, 0x18]
  LogFile,        // [non-zero, 0x60]
  E1Pointers,     // [non-zero, 0x70 / 0x71]
  Drop,
};
ModemRoute routeModemReply(std::span<const std::uint8_t> data);
// The transfer router's choice: the read dialog takes 0x20..0x24 (and the write dialog after it), the write
// dialog 0x20..0x24 and 0x40..0x44.
bool transferForRead(std::uint8_t code);
bool transferForWrite(std::uint8_t code);

// The unit data the rack hands over.
struct ModemUnit {
  std::uint16_t type = 14, hardware = 0, software = 0;  // hardware: low model, high variant
  std::uint8_t status = 0;
  std::array<std::uint8_t, 5> state{};  // bytes 19..23: byte 20 mask, 21 mode, 22 alarm, 23 line flags
  std::uint8_t mask() const { return state[1]; }
  bool loopOn() const { return (state[2] & 0x40) != 0; }
  int version() const { return (software & 0xFF) * 256 + (software >> 8); }
};
// The window caption: model, label, side, kind, streams, Ethernet.
std::string modemCaption(const ModemUnit& u, const std::string& label);
// The caption of its statistics window (no description).
std::string modemStatCaption(const ModemUnit& u, const std::string& label);

// The E1 texts of one stream.
struct E1Texts {
  std::string es, ses, esr, esrPow, sesr, sesrPow, bbe, bber, bberPow, fas, code, as, uas;
  std::string hdb, crcIn, crcOut;
};
E1Texts e1Texts(const E1Record& r);

}  // namespace devices::rack
