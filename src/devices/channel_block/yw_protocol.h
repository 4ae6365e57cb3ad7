// The channel block's protocol on service port 11268: the requests of the main window, the decoders of the
// state and statistics replies (each with its minimum length; a shorter reply is dropped), the routing of a
// reply by its first byte, and the main window's poll cycle as a machine over its send-timer ticks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace devices::yw {

using Bytes = std::vector<std::uint8_t>;
using Payload = std::span<const std::uint8_t>;

// Reply 0x01.
struct YwIdentity {
  std::uint16_t type = 0;
  std::uint16_t hardware = 0;  // numeric versions (major * 256 + minor)
  std::uint16_t software = 0;
  std::uint8_t fpga = 0;       // high nibble major, low nibble minor
  std::uint8_t options = 0;
};
// Reply 0x02.
struct YwState {
  std::uint8_t inputAlarms = 0;
  std::uint8_t flags = 0;      // bit 0 mismatch with the line path, bit 6 the block failed to save
  std::uint16_t configCrc = 0;
  std::uint8_t modules = 0;    // bit i alarm, bit i+4 warning
};
// Reply 0x03 after conversion.
struct YwClimate {
  float temperature = 0;
  float humidity = 0;
};
// Reply 0x05.
struct YwLine {
  std::uint32_t errors1 = 0, errors2 = 0;
  std::uint8_t flags = 0;  // bit 0 LOF 1, bit 1 LOF 2, bit 2 RA 1, bit 3 RA 2
};
// Reply 0x06: loss of frame on streams A and B.
struct YwE1 {
  bool lofA = false, lofB = false;
};
// Reply 0x1F.
struct YwClock {
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
// Reply 0x75.
struct YwChecksums {
  std::uint32_t cpu = 0, fpga = 0, sdfe = 0;
};
// Reply 0x0A of blocks below hardware 4.00, after the window's arithmetic.
struct YwMemory {
  std::uint32_t total = 0, free = 0, used = 0, peakUsed = 0;
  unsigned usedPercent = 0, peakPercent = 0;
};
// Reply 0x10 of blocks below hardware 4.00: [counter][channel], counters good rx, good tx, bad rx, bad tx.
using YwHdlcOld = std::array<std::array<std::uint16_t, 4>, 4>;
// Reply 0x0A from hardware 4.00.
struct YwSysValues {
  std::uint32_t heapUsed = 0, heapPeak = 0, heapSize = 0;
  std::array<std::uint32_t, 7> restarts{};
};
// Reply 0x10 from hardware 4.00: records by index 0..3 (eight counters each).
struct YwHdlcRecord {
  std::uint8_t index = 0;
  std::array<std::uint16_t, 8> counters{};
};
// Reply 0x0F.
struct YwEthStat {
  std::uint8_t part = 0;  // 1 or 2
  std::array<std::uint8_t, 6> small{};              // part 1: free clusters, records, 4 envelopes; part 2: 4 envelopes
  std::array<std::array<std::uint32_t, 5>, 3> cols{};  // part 1: 3 columns x rows 1..5; part 2: 2 columns
};
// Reply 0x11: the shown counters by offset.
struct YwDebug {
  std::array<std::uint16_t, 13> words{};  // offsets 1, 3, ..., 25 (u16 LE)
  std::uint8_t mcucsr = 0;                // offset 27
  std::uint16_t mapRetry = 0;             // offset 28
};
// Reply 0x08.
struct YwModuleStat {
  std::uint8_t half = 0;  // m or m + 3
  bool remoteLoop = false;
  std::array<std::uint32_t, 4> counters{};
};

// Decoders. `hw` is the numeric hardware version where a layout depends on it (big-endian from 4.00).
std::optional<YwIdentity> decodeIdentity(Payload p);
std::optional<YwState> decodeState(Payload p, std::uint16_t hw);
std::optional<YwClimate> decodeClimate(Payload p);
std::optional<YwLine> decodeLine(Payload p, std::uint16_t hw);
std::optional<YwE1> decodeE1(Payload p);
std::optional<std::array<std::uint8_t, 3>> decodeModules(Payload p);  // 0x07, and 0x04 with byte 1 = 4
std::optional<std::uint8_t> decodeEthPorts(Payload p);
std::optional<YwClock> decodeClock(Payload p);
std::optional<YwChecksums> decodeChecksums(Payload p);
std::optional<YwMemory> decodeMemory(Payload p);
std::optional<YwHdlcOld> decodeHdlcOld(Payload p);
std::optional<YwSysValues> decodeSysValues(Payload p);
// The records of a 0x10 reply from hardware 4.00 that fit the datagram; those with index above 3 are dropped.
std::vector<YwHdlcRecord> decodeHdlcRecords(Payload p);
std::optional<YwEthStat> decodeEthStat(Payload p);
std::optional<YwDebug> decodeDebug(Payload p);
std::optional<YwModuleStat> decodeModuleStat(Payload p);

// The minimum length of a reply that the main window decodes itself (0: no decoder of its own).
std::size_t ywMinReplyLength(std::uint8_t code);

// Where a reply goes (by byte 0, the hardware and software versions).
enum class YwRoute : std::uint8_t {
  Ignore,        // 0x00, 0x09, 0x0B..0x0D from hardware 4.00, unknown codes
  Main,          // decoded by the main window
  ModuleBytes,   // 0x04: module bytes when byte 1 is 4, then the DSL unit state window
  ModuleStat,    // 0x08
  OldStat,       // TYW_wndStat
  SysStat,       // TwndYW_SysStat
  EthStat,       // 0x0F
  Debug,         // 0x11
  Load,          // older transfer (software below 1.03)
  RxTxCfg,       // configuration set transfer
  Term,          // 0x60
  Activation,    // 0x74, 0x76, 0x77
  Log,           // 0xF0
};
YwRoute ywRouteReply(std::uint8_t code, std::uint16_t hw, std::uint16_t sw);

// Which optional windows are shown (they decide the optional poll steps).
struct YwPollVisibility {
  bool ethStat = false;
  bool oldStat = false;
  bool sysStat = false;
  bool debug = false;
  bool moduleStat = false;
  std::uint8_t moduleStatTag = 0;
  bool fourPortEthernet = false;
};

// The send timer's cycle: a tick counter 1..5 (identity on the 5th) and a step counter 0..13 that skips the
// steps whose window is hidden within the same tick; and the silence watch.
class YwPollCycle {
 public:
  struct Tick {
    std::vector<Bytes> requests;  // in send order
    bool silent = false;          // more than TIME2 ticks without a reply
  };
  Tick tick(const YwPollVisibility& v, std::uint16_t sw, std::uint16_t time2);
  // Every reply from the block on port 11268.
  void onReply() {
    m_noReplyTicks = 0;
    m_answered = true;
  }
  void clearAnswered() { m_answered = false; }
  bool answered() const { return m_answered; }
  std::uint16_t noReplyTicks() const { return m_noReplyTicks; }
  int step() const { return m_step; }

 private:
  int m_tickCounter = 0;
  int m_step = 0;
  std::uint16_t m_noReplyTicks = 0;
  bool m_answered = false;
};

}  // namespace devices::yw
