// The regenerator (ЖОЛ) codec: its line-side blocks (replies 0x84..0x87), the measurement reply 0x88 with
// the line-feed currents (with or without the unit's calibration), the refresh request rotation, the window
// caption, and the 23-byte configuration image with the TC-PAM coding rules of its editor.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace devices::rack {

inline constexpr std::size_t kSideBlockSize = 41;      // reply bytes 12..52
inline constexpr std::size_t kSideReplySize = 53;
inline constexpr std::size_t kMeasureReplySize = 34;   // bytes 12..33
inline constexpr std::size_t kRegenImageSize = 23;
inline constexpr std::size_t kConfigReplySize = 35;    // 0x91: image at 12..34
inline constexpr std::size_t kRegenLabelSize = 16;

// Link state names of the SHDSL transceivers (codes 0..8; anything above shows the last one).
std::string linkStateName(std::uint8_t code);
// "TCPAM-16" .. "TCPAM-128" for the codes 3..6, else empty.
std::string tcpamText(std::uint8_t code);
// "LOSd" (bit 1), else "SEGDd" (bit 0), else "SEGa" (bit 2), else empty.
std::string lineAlarmText(std::uint8_t bits);
// "+%d" above 0, else "%d".
std::string signedDb(int v);

// A line-side block of a regenerator, or a pair record of a line terminal modem (the same 41-byte layout).
struct SideBlock {
  std::uint8_t status = 0;
  std::uint16_t rate = 0;
  std::uint8_t subrate = 0;
  std::int8_t snr = 0;
  std::uint8_t attenuation = 0;
  std::uint32_t es = 0, ses = 0, bbe = 0, uas = 0, elapsed = 0;
  std::uint8_t alarms = 0, coding = 0, rateFault = 0;
  std::uint32_t available() const { return elapsed >= uas ? elapsed - uas : 0; }
};
SideBlock decodeSideBlock(std::span<const std::uint8_t, kSideBlockSize> b);
// 0x84 pair A NT, 0x85 pair A LT, 0x86 pair B NT, 0x87 pair B LT -> index 0..3; -1 for another code.
int sideIndex(std::uint8_t code);

// The G.826 texts of one side (ESR, SESR, BBER as mantissa and exponent labels; AS, UAS as times).
struct G826Texts {
  std::string es, ses, bbe, esr, esrPow, sesr, sesrPow, bber, bberPow, as, uas;
};
G826Texts g826Texts(std::uint32_t es, std::uint32_t ses, std::uint32_t bbe, std::uint32_t available,
                    std::uint32_t uas);

// The regenerator's calibration of its current sensors (kept between measurement replies).
struct RegenCalibration {
  bool received = false, valid = false;
  std::array<std::uint16_t, 4> points{};
  float scale = 0;
};
struct RegenMeasurement {
  float temperature = 0, humidity = 0;
  float voltsOut = 0, voltsIn = 0;
  float currentOut = 0, currentIn = 0;  // mA with calibration, A without
  bool calibrated = false;
};
// Reply 0x88 (at least 34 bytes); updates the calibration when `softwareField` > 1.
std::optional<RegenMeasurement> decodeMeasurement(std::span<const std::uint8_t> reply, std::uint16_t type,
                                                  std::uint16_t softwareField, RegenCalibration& cal);
// The current texts: "%6.0f mA" with calibration, "%6.2f A" without (absolute values).
std::string currentText(float value, bool calibrated);

// The refresh request for rotation index 0..4 (commands 0x04..0x08); 0x08 carries the calibration request
// in byte 8 when the software field is above 1.
std::vector<std::uint8_t> regenRefreshRequest(int slot, int rotation, std::uint16_t softwareField,
                                              bool calibrationReceived);

// The regenerator window's model text ("ЖОЛ-63К [01]").
std::string regenModel(std::uint16_t type, std::uint16_t hardware, int slot);
// The whole caption: model, label, kind, software, FPGA and DSL versions.
std::string regenCaption(std::uint16_t type, std::uint16_t hardware, std::uint8_t status, int slot,
                         const std::string& label, std::uint16_t softwareField, std::uint8_t fpga,
                         const std::array<std::uint8_t, 3>& dsl);
// The firmware window's caption part by hardware with the slot label ("ЖОЛ-63К [label]").
std::string regenFirmwareModel(std::uint16_t hardware, const std::string& label);

// ---- The 23-byte configuration image ----
struct RegenImage {
  std::uint8_t flags = 0;
  std::uint8_t ntA = 0, ntB = 0, ltA = 0, ltB = 0, codingA = 0, codingB = 0;
  std::array<std::uint8_t, kRegenLabelSize> label{};  // Windows-1251, zero-padded
};
enum RegenFlag : std::uint8_t {
  kNtSetHere = 0x01, kNtIndependent = 0x02, kLtFixed = 0x04, kLtIndependent = 0x08,
  kLockOutput = 0x10, kJitterSuppression = 0x40, kChannelBlock = 0x80,
};
std::array<std::uint8_t, kRegenImageSize> encodeRegenImage(const RegenImage& img);
RegenImage decodeRegenImage(std::span<const std::uint8_t, kRegenImageSize> b);
// Reply 0x91 of at least 35 bytes.
std::optional<RegenImage> decodeConfigReply(std::span<const std::uint8_t> reply);
// The write request 0x10 (31 bytes) and the read and apply requests.
std::vector<std::uint8_t> regenWriteRequest(int slot, const RegenImage& img);
// The label as UTF-8 text, and a UTF-8 text cut to 16 Windows-1251 bytes.
std::string regenLabelText(const RegenImage& img);
void setRegenLabel(RegenImage& img, const std::string& utf8);

// The editor's controls as values, so the image is built and loaded without a window.
struct RegenForm {
  bool speedAsLt = true, unlinkNt = false, fixLt = false, unlinkLt = false;
  bool ntAShown = false, ntBShown = false, ltAShown = false, ltBShown = false;
  int ntA = 3, ntB = 3, ltA = 3, ltB = 3;
  std::uint8_t codingA = 0, codingB = 0;   // the checked boxes as image bits
  bool ywShown = false, ywOn = false, lockShown = false, lock = false, jitter = false;
  std::string label;  // UTF-8
};
RegenImage buildRegenImage(const RegenForm& f);

// One TC-PAM box of the editor.
struct CodingBox {
  bool shown = false, enabled = false, checked = false;
};
using PairCoding = std::array<CodingBox, 4>;  // TCPAM-16, -32, -64, -128
// The coding rules for one pair at LT bar position `p`; `version` is major x 256 + minor.
void applyCodingRules(PairCoding& pair, bool fixLt, int version, int p);
// The checked boxes as image bits and back.
std::uint8_t codingBits(const PairCoding& pair);

}  // namespace devices::rack

namespace devices::rack {
// The firmware activation or clearing command: [0x00, 0x80, slot - 1, 0xC4, 0 x 4, guard (6), CRC-16 of
// the guard from 0xFFFF, low byte first] (16 bytes).
std::vector<std::uint8_t> regenFirmwareCommand(int slot, const std::array<std::uint8_t, 6>& guard);
}  // namespace devices::rack
