// Gateway statistics and the clock-recovery graph's traces.
#include "devices/tdm_gateway/gw_stats.h"

#include <cstdio>
#include <cstring>

#include "common/ByteReader.h"
#include "common/c_numbers.h"

namespace devices::gw {

// Turns statistics replies into structs, then into text lines or graph points. The link and DPLL
// replies have their own decoders, which check the length and the two leading bytes before reading
// little-endian fields. GwLevelRing keeps the latest levels for the mean in the text lines.
// GwTraceTable builds the poll requests from its traces, and take() decodes a reply and derives
// points for the traces that match its source, kind and index.
std::optional<GwLinkStats> gwDecodeLinkStats(std::span<const std::uint8_t> r) {
  if (r.size() < 48 || r[0] != 1 || r[1] != 4) return std::nullopt;
  GwLinkStats s;
  s.index = r[2];
  auto at = [&](std::size_t off) { return common::loadU32Le(&r[off]); };
  s.current = at(4);
  s.minimum = at(8);
  s.maximum = at(12);
  s.txStops = at(16);
  s.framesSent = at(20);
  s.framesReceived = at(24);
  s.lost = at(28);
  s.discarded = at(32);
  s.sequence = at(36);
  s.underruns = at(40);
  s.jumps = at(44);
  return s;
}

std::optional<GwAdaptStats> gwDecodeAdaptStats(std::span<const std::uint8_t> r) {
  // The fields follow the port byte directly, from offset 3 rather than 4, and the last ends at 19
  // + 4 = 23.
  if (r.size() < 23 || r[0] != 1 || r[1] != 5) return std::nullopt;
  GwAdaptStats s;
  s.port = r[2];
  s.loopBandwidth = common::loadU32Le(&r[3]);
  s.pdvStd = common::loadU32Le(&r[7]);
  s.current = common::loadU32Le(&r[11]);
  s.minimum = common::loadU32Le(&r[15]);
  s.maximum = common::loadU32Le(&r[19]);
  return s;
}

std::int32_t gwDpllValue(std::uint32_t w) {
  // Sign and magnitude, not two's complement: 0x40005 gives -5, and bits above 18 are ignored.
  const std::int32_t magnitude = std::int32_t(w & 0x3FFFF);
  return (w & (1u << 18)) ? -magnitude : magnitude;
}

void GwLevelRing::add(std::uint32_t level) {
  m_values[m_pos] = level;
  m_pos = (m_pos + 1) % kSize;
  if (m_count < kSize) ++m_count;
}

std::uint32_t GwLevelRing::mean() const {
  if (m_count == 0) return 0;
  // 25 levels near the 32-bit maximum would overflow a 32-bit sum.
  std::uint64_t sum = 0;
  // After restart() the ring fills from slot 0, so the first m_count slots are the valid ones even
  // before it is full.
  for (std::size_t i = 0; i < m_count; ++i) sum += m_values[i];
  return std::uint32_t(sum / m_count);
}

namespace {

std::string gwStatsFormat(const char* fmt, double a, double b = 0) {
  return common::formatC(fmt, a, b);
}
std::string gwStatsCount(const char* label, std::uint32_t v) { return label + std::to_string(v); }
std::string gwSignedDpll(std::uint32_t w) {
  // A positive value gets a blank where the minus would be.
  return std::string(1, (w & (1u << 18)) ? '-' : ' ') + std::to_string(w & 0x3FFFF);
}

}  // namespace

std::vector<std::string> gwLinkStatsLines(const GwLinkStats& s, const GwLevelRing& ring) {
  std::vector<std::string> l;
  l.push_back("Уровень джиттер-буфера (мсек):");
  l.push_back(gwStatsFormat("  мин.:  %3.1f, макс.: %3.1f", s.minimum * 0.001, s.maximum * 0.001));
  std::string mean = "  средний: ";
  // The mean is shown only once all 25 samples are in; levels are µs, so 1500 prints as 1.5.
  mean += ring.full() ? gwStatsFormat("%3.1f", ring.mean() * 0.001) : "--";
  mean += gwStatsFormat(", текущий:  %3.1f", s.current * 0.001);
  l.push_back(mean);
  l.push_back(gwStatsCount("Опустошений буфера: ", s.underruns));
  l.push_back(gwStatsCount("Отброшено: ", s.discarded));
  l.push_back(gwStatsCount("Нарушений порядка следования: ", s.sequence));
  l.push_back(gwStatsCount("jump_events: ", s.jumps));
  l.push_back(gwStatsCount("Передано кадров: ", s.framesSent));
  l.push_back(gwStatsCount("Принято  кадров: ", s.framesReceived));
  l.push_back(gwStatsCount("Потеряно пакетов: ", s.lost));
  l.push_back(gwStatsCount("Остановок передачи: ", s.txStops));
  return l;
}

std::vector<std::string> gwAdaptStatsLines(const GwAdaptStats& s) {
  return {"Уровень DPLL:", "  текущий: " + gwSignedDpll(s.current),
          "  мин.: " + gwSignedDpll(s.minimum) + ", макс.: " + gwSignedDpll(s.maximum),
          gwStatsCount("loop_bandwidth: ", s.loopBandwidth), gwStatsCount("pdv_std: ", s.pdvStd)};
}

std::optional<std::size_t> GwTraceTable::add(const GwTrace& t) {
  if (m_traces.size() >= kMaxTraces) return std::nullopt;
  // The port isn't compared: the same trace on another port counts as a duplicate.
  for (const auto& o : m_traces)
    if (o.address == t.address && o.index == t.index && o.kind == t.kind && o.n == t.n && o.minimum == t.minimum)
      return std::nullopt;
  GwTrace fresh = t;
  // The running average starts afresh whatever the caller's trace carried.
  fresh.average = 0;
  fresh.first = true;
  m_traces.push_back(fresh);
  // The position is the series number; it stays fixed because traces are removed only all at once,
  // by clear().
  return m_traces.size() - 1;
}

std::string GwTraceTable::title(const GwTrace& t) {
  std::string s = std::to_string(t.index + 1) + (t.kind == kTraceDpll ? " DPLL" : " буфер");
  if (t.n != 0) s += "(ср.)";
  if (t.minimum) s += "(мин.)";
  return s;
}

std::vector<GwTraceTable::Request> GwTraceTable::requests() const {
  std::vector<Request> out;
  for (const auto& t : m_traces)
    out.push_back({t.address, t.port, {1, std::uint8_t(t.kind == kTraceDpll ? 5 : 4), t.index, 0}});
  return out;
}

std::vector<GwPoint> GwTraceTable::take(std::span<const std::uint8_t> r, const std::uint8_t* source) {
  std::vector<GwPoint> out;
  if (r.size() < 3 || r[0] != 1 || (r[1] != 4 && r[1] != 5)) return out;
  const auto link = r[1] == 4 ? gwDecodeLinkStats(r) : std::nullopt;
  const auto adapt = r[1] == 5 ? gwDecodeAdaptStats(r) : std::nullopt;
  if (!link && !adapt) return out;
  const std::uint8_t kind = r[1] == 5 ? kTraceDpll : kTraceBuffer;
  // No break after a match: the current and the averaged trace of one link both take the same
  // reply.
  for (std::size_t k = 0; k < m_traces.size(); ++k) {
    GwTrace& t = m_traces[k];
    if (std::memcmp(t.address.data(), source, 4) != 0 || t.index != r[2] || t.kind != kind) continue;
    if (kind == kTraceDpll) {
      out.push_back({k, double(gwDpllValue(adapt->current))});
      continue;
    }
    double value;
    if (t.n != 0) {
      if (t.first) {
        t.average = link->current;
        t.first = false;
      } else {
        // Each sample moves the average by 1/(n+1) of the difference: with n = 20, average 2100
        // and level 4200 give 2200.
        t.average += (double(link->current) - t.average) / (t.n + 1);
      }
      value = t.average;
    } else {
      value = t.minimum ? link->minimum : link->current;
    }
    // A level of 4294967295, the 32-bit maximum, draws no point; others go from µs to ms.
    if (value < 4294967295.0) out.push_back({k, value * 0.001});
  }
  return out;
}

}  // namespace devices::gw
