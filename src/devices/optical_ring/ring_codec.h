// The optical ring terminal's protocol on service port 0x2C0B: the requests [01 op ...], the decoded state that
// the poll replies fill (counters big-endian on the wire, host order here) and the date/time block of the
// clock and counter-reset commands.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace devices::ring {

constexpr std::uint16_t kRingPort = 0x2C0B;

// Reply lengths each code uses; a shorter reply is dropped.
constexpr std::size_t kPortsReplyLen = 70, kStreamsReplyLen = 90, kEthernetReplyLen = 6, kLoopbackReplyLen = 6,
                      kIdentReplyLen = 35, kSfpReplyLen = 56, kShortReplyLen = 2;

// [01 op 0 0]; 0x0A is the two-byte [01 0A], 0x61 the three-byte [01 61 port].
std::vector<std::uint8_t> ringRequest(std::uint8_t op, std::uint8_t arg = 0);

// The 33-byte identification record, kept as received (the reserve mask cleared for software below 1.04).
struct RingIdent {
  std::array<std::uint8_t, 33> raw{};
  std::uint8_t modelCode() const { return raw[12] & 0x0F; }
  std::uint16_t hardware() const { return std::uint16_t(raw[12] * 256 + raw[13]); }
  // The statistics HDLC layout compares major + 256 x minor.
  std::uint16_t hardwareSwapped() const { return std::uint16_t(raw[12] + 256 * raw[13]); }
  std::uint16_t software() const { return std::uint16_t(raw[14] * 256 + raw[15]); }
  std::uint8_t opticalPorts() const { return raw[17]; }
  std::uint8_t groups() const { return raw[18]; }
  std::uint8_t ethernetPorts() const { return raw[19]; }
  bool ringMode() const { return raw[20] == 0x10; }
  std::uint8_t portModes() const { return raw[21]; }
  std::uint16_t e1Enabled() const { return std::uint16_t(raw[22] | (raw[23] << 8)); }
  std::uint8_t portEnable() const { return raw[24]; }
  std::uint8_t warning() const { return raw[26]; }
  std::uint8_t alarm() const { return raw[27]; }
  std::uint16_t e1Reserved() const { return std::uint16_t(raw[28] | (raw[29] << 8)); }
};

struct RingOpticalPort {
  std::uint8_t rxState = 0, alarms = 0;
  std::uint32_t es = 0, ses = 0, bbe = 0, uas = 0, elapsed = 0;
};

struct RingStream {
  std::uint32_t ses = 0, es = 0, errors = 0, uas = 0, elapsed = 0;
  std::uint8_t lineFlags = 0, alarms = 0;
};

struct RingEthernet {
  std::array<std::uint8_t, 2> speed{};
  std::uint8_t filter = 0, link = 0;
};

struct RingState {
  RingIdent ident;
  bool identified = false;
  std::array<RingOpticalPort, 2> ports{};
  std::array<RingStream, 16> streams{};
  RingEthernet ethernet;
  std::uint8_t refresh = 0;  // bit 0 ports, bits 1-4 E1 groups, bit 5 Ethernet
  std::array<std::uint8_t, 4> loopback{};
  bool loopbackActive = false;
  bool laserOff = false;  // automatic laser shutdown switched off
};

// Stream n (1..16): its loopback bit (byte (n-1)/4, bit ((n-1) mod 4) XOR 1).
bool streamLooped(const RingState& s, int n);
// Switched on and not held in reserve: a loopback can be shown and commanded.
bool streamLoopable(const RingState& s, int n);

// What a reply asks of the window after it was taken into the state.
enum class RingReply {
  Ignored,      // unknown code, short reply or other address
  View,         // ports, streams, Ethernet: RefreshView
  Identified,   // identification: titles, then RefreshView
  Loopback,     // loopback column
  Laser,        // laser flag changed
  ModeRefused,  // 0x51
  Statistics,   // 0x10-0x14, 0x62: the statistics window's page
  Sfp,          // 0x61
  ReadDialog,   // 0x30-0x32: the configuration read dialog
  WriteDialog,  // 0x40-0x42, 0x50: the configuration write dialog
};

// Decodes one reply (the source already checked) into `s`.
RingReply takeRingReply(RingState& s, std::span<const std::uint8_t> data);

// The window's show: flags and refresh bits cleared; records, loopback bits and its flag kept.
void resetRingStateForShow(RingState& s);

// The eight-byte date/time block: year (BE), month, day of week (0 Sunday), day, hour, minute, second.
struct RingDateTime {
  int year = 2000, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};
int ringWeekday(int year, int month, int day);
// [01 op] + the date block (10 bytes).
std::vector<std::uint8_t> ringDateRequest(std::uint8_t op, const RingDateTime& t);

}  // namespace devices::ring
