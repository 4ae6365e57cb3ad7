// Link and adaptive-clock statistics of the gateway: the two replies, the text lines of the statistics
// window with the 25-sample mean of the jitter-buffer level, and the trace table of the clock-recovery graph.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace devices::gw {

struct GwLinkStats {
  std::uint8_t index = 0;
  std::uint32_t current = 0, minimum = 0, maximum = 0;  // jitter-buffer levels, µs
  std::uint32_t txStops = 0, framesSent = 0, framesReceived = 0, lost = 0, discarded = 0, sequence = 0,
                underruns = 0, jumps = 0;
};
// 1, 4, index, ..., 32-bit fields little-endian; nothing for a short or foreign reply.
std::optional<GwLinkStats> gwDecodeLinkStats(std::span<const std::uint8_t> reply);

struct GwAdaptStats {
  std::uint8_t port = 0;
  std::uint32_t loopBandwidth = 0, pdvStd = 0;
  std::uint32_t current = 0, minimum = 0, maximum = 0;  // DPLL words: bits 0-17 magnitude, bit 18 negative
};
std::optional<GwAdaptStats> gwDecodeAdaptStats(std::span<const std::uint8_t> reply);
// The signed value of a DPLL word.
std::int32_t gwDpllValue(std::uint32_t word);

// The averaging store shared by the statistics windows: the last 25 current levels.
class GwLevelRing {
 public:
  void restart() { m_pos = 0; m_count = 0; }
  void add(std::uint32_t level);
  bool full() const { return m_count == kSize; }
  std::uint32_t mean() const;
  static constexpr std::size_t kSize = 25;

 private:
  std::array<std::uint32_t, kSize> m_values{};
  std::size_t m_pos = 0;
  std::size_t m_count = 0;
};

std::vector<std::string> gwLinkStatsLines(const GwLinkStats& s, const GwLevelRing& ring);
std::vector<std::string> gwAdaptStatsLines(const GwAdaptStats& s);

// What a trace of the graph follows.
enum GwTraceKind : std::uint8_t {
  kTraceDpll = 0,     // the DPLL level of an E1 port
  kTraceBuffer = 1,   // the jitter buffer of a link
};

// The graph's traces.
struct GwTrace {
  std::array<std::uint8_t, 4> address{};
  std::uint8_t index = 0;
  std::uint16_t port = 0;
  std::uint8_t kind = kTraceDpll;  // GwTraceKind
  double average = 0;
  bool first = true;
  int n = 0;             // 0 or 20
  bool minimum = false;
};
struct GwPoint {
  std::size_t series;
  double value;
};

class GwTraceTable {
 public:
  static constexpr std::size_t kMaxTraces = 8;
  // The series number of the new trace, or nothing when the table is full or holds the same trace.
  std::optional<std::size_t> add(const GwTrace& t);
  void clear() { m_traces.clear(); }
  const std::vector<GwTrace>& traces() const { return m_traces; }
  // The title of series k: "3 буфер(ср.)".
  static std::string title(const GwTrace& t);
  // The 1 s poll: one request (destination, port, bytes) per trace.
  struct Request {
    std::array<std::uint8_t, 4> address;
    std::uint16_t port;
    std::array<std::uint8_t, 4> bytes;
  };
  std::vector<Request> requests() const;
  // A statistics reply from `source`: the points it adds.
  std::vector<GwPoint> take(std::span<const std::uint8_t> reply, const std::uint8_t* source);

 private:
  std::vector<GwTrace> m_traces;
};

}  // namespace devices::gw
