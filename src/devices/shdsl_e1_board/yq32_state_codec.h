// The SHDSL/E1 board's (ЯЧ-32) state replies on service port 0x2C15: the records as they arrive (little-endian)
// with the minimum length of each reply, and the texts of the board window's four pages.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace devices::yq32 {

inline constexpr std::uint16_t kPort = 0x2C15;

// Minimum reply lengths (payload bytes with the code byte).
inline constexpr std::size_t kIdentityReplyMin = 15;
inline constexpr std::size_t kPairReplyMin = 42;
inline constexpr std::size_t kExtE1ReplyMin = 46;
inline constexpr std::size_t kIntE1ReplyMin = 12;
inline constexpr std::size_t kDateReplyMin = 10;

inline constexpr int kPairs = 8;

struct BoardIdentity {
  std::uint16_t hardware = 0, software = 0, fpga = 0;  // high byte major, low byte minor
  std::array<std::uint8_t, 3> dsl{};
  std::uint8_t blockedPairs = 0;  // bit i: pair index i blocked
  std::uint8_t byte12 = 0;        // bit 7: Ethernet page grey
  std::uint8_t pageAlarms = 0;    // bit 0 SHDSL, 1 external E1, 2 internal E1, 3 Ethernet
};

struct PairState {
  std::uint8_t state = 0;
  std::uint16_t rate = 0;
  std::int8_t snr = 0;
  std::uint8_t attenuation = 0;
  std::uint32_t es = 0, ses = 0, bbe = 0, uas = 0, elapsed = 0;
  std::uint8_t defects = 0;
  std::uint8_t lineCode = 0;
};

struct ExtE1State {
  std::uint32_t ses = 0, es = 0, errors = 0, uas = 0, elapsed = 0;
  std::uint8_t config = 0;  // bit 0 CV counted, 1 CRC-4 rx, 2 CRC-4 tx, 3 HDB3, 4 loop, 7 blocked
  std::uint8_t alarms = 0;  // bit 0 AIS generated, 1 AIS, 2 RA, 3 LOS, 4 LOF
};

struct IntE1State {
  std::uint16_t hdb3 = 0, crcTx = 0, loop = 0, blocked = 0, lof = 0;
};

struct BoardDate {
  std::uint16_t year = 0;
  std::uint8_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// Each takes the whole payload (code byte first); a reply shorter than its layout gives nothing.
std::optional<BoardIdentity> decodeIdentity(std::span<const std::uint8_t> p);
struct PairReply {
  std::uint8_t index = 0;
  PairState state;
};
std::optional<PairReply> decodePairState(std::span<const std::uint8_t> p);
std::optional<std::array<ExtE1State, 2>> decodeExtE1(std::span<const std::uint8_t> p);
std::optional<IntE1State> decodeIntE1(std::span<const std::uint8_t> p);
std::optional<BoardDate> decodeDate(std::uint8_t const* p, std::size_t n);
inline std::optional<BoardDate> decodeDate(std::span<const std::uint8_t> p) { return decodeDate(p.data(), p.size()); }

// " %02d.%02d.%04d %02d:%02d:%02d"
std::string dateText(const BoardDate& d);
// "Init" ... "Disable"; 8 and above "Uknown".
const char* lineStateText(std::uint8_t code);
// "TCPAM-16" ... "TCPAM-128" for codes 3 to 6, else empty.
const char* lineCodeText(std::uint8_t code);

// Texts of one pair's labels (pair index i shows as pair 8 − i).
struct PairTexts {
  std::string status, detail, channels, attenuation, snr, lineCode, es, ses, bbe;
  std::string esr, esrExp, sesr, sesrExp, bber, bberExp, as, uas;
};
PairTexts pairTexts(const PairState& s);

// Texts of one external stream (17 to 20).
struct ExtE1Texts {
  std::string lineCode, crcRx, crcTx, es, ses, bbe, fas, code, esr, esrExp, sesr, sesrExp, bber, bberExp, as, uas;
  bool blocked = false;
  bool loop = false;  // "Вкл" (olive) or "Выкл"
  std::array<bool, 5> alarmLit{};  // AIS generation, AIS, RA, LOS, LOF
};
ExtE1Texts extE1Texts(const ExtE1State& s);

// One internal stream k (0 to 15, stream k + 1).
struct IntE1Texts {
  std::string lineCode, crcTx;
  bool blocked = false, lof = false, loop = false;
};
IntE1Texts intE1Texts(const IntE1State& s, int k);

// Page icon (0 green, 1 red, 3 grey) of page 0 to 3 from the identity.
int pageImage(const BoardIdentity& id, int page);

// "Аппаратная версия: %d.%02d\nПрограммная версия: ..." of the version box.
std::string versionText(const BoardIdentity& id);

}  // namespace devices::yq32
