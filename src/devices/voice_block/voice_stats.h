// The voice block's reports and their texts: identification, interface statistics, RAM, the E1 error
// counters, the checksum, the radio path, DTMF, the statistics pages and the diagnostic trace. Every decoder
// takes the received bytes with their length and refuses a reply shorter than its layout.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace devices::voice {

// Caption of the main window after an identification (board type 20), else "Тип платы не опознан".
std::string IdentificationCaption(const std::array<std::uint16_t, 4>& identity, const std::string& name,
                                  const std::array<std::uint8_t, 4>& address);

struct Rs485Stat {
  std::uint8_t state = 0, current = 0, configured = 0;
  std::uint32_t received = 0, sent = 0, bad = 0, stations = 0;
  std::string stateText, stationsText;
};
std::optional<Rs485Stat> DecodeRs485Stat(const std::uint8_t* d, std::size_t len);

struct LinkCounters {
  std::uint8_t state = 0;
  std::uint32_t received = 0, sent = 0, bad = 0;
  std::string stateText;  // PPP: "Активно" for state 9, else "Закрыто"
};
std::optional<LinkCounters> DecodePppStat(const std::uint8_t* d, std::size_t len);
std::optional<LinkCounters> DecodeEthStat(const std::uint8_t* d, std::size_t len);

// RamStatCopy: block size, blocks (one less than received unless 0), free, lowest free.
std::optional<std::array<std::uint16_t, 4>> DecodeRamStat(const std::uint8_t* d, std::size_t len);

struct E1Errors {
  std::array<bool, 4> crc{}, los{}, lof{}, crcFar{}, frameFar{}, multiFrameFar{}, multiFrameLoss{}, slip{};
  std::array<std::uint8_t, 4> es{}, ses{}, us{};
  std::uint32_t seconds = 0;  // observation time T
  std::string timeText;
  std::array<std::optional<std::string>, 4> esr;  // unset: the label keeps its text
  bool restart = false;
};
inline constexpr const char* kInitialEsrText = "9.9E-9";
std::optional<E1Errors> DecodeE1Errors(const std::uint8_t* d, std::size_t len);
// One significant digit and the shortest exponent: 5E-1, 1.25e-5 → 1E-5.
std::string EsrText(double v);

// The checksum reply: big-endian u32 in upper-case hexadecimal without leading zeros.
std::optional<std::string> DecodeChecksum(const std::uint8_t* d, std::size_t len);

struct RadioPath {
  bool received = false, sent = false;
};
std::optional<RadioPath> DecodeRadioPath(const std::uint8_t* d, std::size_t len);

struct DtmfReport {
  std::array<int, 3> levels{};
  std::string version;
  std::vector<std::string> lines;
};
std::optional<DtmfReport> DecodeDtmf(const std::uint8_t* d, std::size_t len);

// The statistics window's pages.
std::vector<std::string> SystemPageLines(const std::uint8_t* reply, std::size_t len, std::uint16_t firmware,
                                         const std::array<std::uint16_t, 4>& ram);
std::vector<std::string> HdlcPageLines(const std::array<std::uint8_t, 64>& page);

// The diagnostic trace: one reply to the request of `sentIndex`. The lines it adds, and the next index to ask
// for, unset when the trace ended (no records, or the next index is not above the one sent).
struct TraceStep {
  std::vector<std::string> lines;
  std::optional<std::uint16_t> next;
};
TraceStep DecodeTraceReply(const std::uint8_t* d, std::size_t len, std::uint16_t sentIndex);
const char* TraceCodeName(unsigned code);

}  // namespace devices::voice
