// The ЖХ-42 clock/generator board (type 3): identification, the 29-byte E1 state, the frequency offset
// request and reply, the offset computed from a measured E1 frequency and the tuning dialog's parsers.
// No widget here. Multi-byte fields of the state are big-endian.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>

namespace devices::jx42 {

constexpr std::uint16_t kJxIdentPort = 0x2301, kJxStatePort = 0x2311, kJxOffsetPort = 0x2312,
                        kJxResetPort = 0x2313;
constexpr std::int8_t kJxOffsetUnknown = 127;
constexpr int kJxOffsetMin = -64, kJxOffsetMax = 63;
constexpr double kJxFreqMin = 2047000.0, kJxFreqMax = 2049000.0;

// Identification (6 bytes): type u16 BE, version u16 LE, sub-type u16 LE.
struct JxIdent {
  std::uint16_t type = 0, version = 0, subType = 0;
};
std::optional<JxIdent> jxParseIdent(std::span<const std::uint8_t> reply);

// The state reply (29 bytes), with AS and US held within the observation time: AS above it becomes it (US 0),
// then US above it makes AS 0 and US the observation time.
struct JxState {
  std::uint32_t observation = 0;
  std::uint16_t kept = 0;
  bool keepPolling = false;
  std::uint32_t as = 0, us = 0, es = 0, ses = 0, errors = 0;  // errors: bits 0-30
  bool crc4 = false;
  std::uint8_t boardState = 0, alarms = 0;
};
std::optional<JxState> jxParseState(std::span<const std::uint8_t> reply);

// "АВАРИЯ" (bit 7), "ПРЕДАВАРИЯ" (bit 6) or "РАБОЧЕЕ".
enum class JxBoardState { Alarm, PreAlarm, Working };
JxBoardState jxBoardState(std::uint8_t stateByte);
const char* jxBoardStateText(JxBoardState s);
// "Количество фоновых ошибок (BBE):" with CRC-4, "Количество FAS за время AS:" without.
const char* jxErrorsLabel(bool crc4);

// The offset byte: bits 0-6 the offset's 7-bit two's complement, bit 7 making the count of one bits odd.
std::uint8_t jxOffsetByte(int offset);
// The 6-byte offset request: the write guard (zeros for a read), the offset byte and its two's complement.
std::array<std::uint8_t, 6> jxOffsetRequest(const std::array<std::uint8_t, 4>& guard, int offset);
// The offset reply (5 bytes): whether the written offset was applied (byte 0) and the board's offset (byte 4
// bits 0-6, sign-extended from bit 6).
struct JxOffsetReply {
  bool applied = false;
  std::int8_t offset = 0;
};
std::optional<JxOffsetReply> jxParseOffsetReply(std::span<const std::uint8_t> reply);

// From a measured E1 frequency f (Hz): G1 = 16 f; k from x = (16 − G1·2^-21)·2^39, taken as
// floor((x − 3·2^36 + 2^23) / 2^24) in 64 bits so that it cannot wrap, then clamped to −64..63; the E1
// frequency that k gives, G1·32768 / (524288 − k).
struct JxTuning {
  double e1 = 0, g1 = 0;
  std::int8_t offset = kJxOffsetUnknown;
};
JxTuning jxComputeFrequencyOffset(double f);

// The dialog's texts: "%11.3f" of the E1 frequency within 2,047,000..2,049,000, else empty; the offset as
// "0" or "%+d" within −64..63, else empty; the note lines of the offset and of G1.
std::string jxFrequencyText(double e1);
std::string jxOffsetText(int offset);
std::string jxOffsetNote(int offset);
std::string jxG1Note(double g1);

// A refused entry: the box's text (caption "Ошибка ввода") and where the caret goes.
struct JxEntryError {
  std::string text;
  int caret = 0;
};
std::variant<double, JxEntryError> jxParseE1Frequency(const std::string& text);
std::variant<int, JxEntryError> jxParseOffset(const std::string& text);

}  // namespace devices::jx42
