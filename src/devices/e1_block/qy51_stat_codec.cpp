// ЧЮ-51 statistics replies and commands.
#include "devices/e1_block/qy51_stat_codec.h"

#include <algorithm>
#include <cstdio>

#include "common/ByteReader.h"
#include "devices/common/memory_figures.h"

namespace devices::qy51 {

using common::loadU16Be;
using common::loadU32Be;

// The length check covers the last counter, bytes 10 to 13, so a short reply is refused whole. A
// longer one passes and its tail is ignored.
std::optional<EthStats> decodeEthStats(std::span<const std::uint8_t> p) {
  if (p.size() < kEthStatReplyMin) return std::nullopt;
  return EthStats{loadU32Be(&p[2]), loadU32Be(&p[6]), loadU32Be(&p[10])};
}

std::optional<Rs485Stats> decodeRs485(std::span<const std::uint8_t> p) {
  if (p.size() < kRs485ReplyMin) return std::nullopt;
  return Rs485Stats{p[2], p[3], p[4], loadU32Be(&p[5]), loadU32Be(&p[9]), loadU32Be(&p[13]), loadU32Be(&p[17])};
}

std::uint32_t SystemStats::free() const { return heapFree(used, total); }
int SystemStats::gauge() const { return memoryPercent(used, total); }

std::optional<SystemStats> decodeSystem(std::span<const std::uint8_t> p) {
  if (p.size() < kSystemReplyMin) return std::nullopt;
  SystemStats s;
  s.mapperErrors = loadU32Be(&p[2]);
  s.used = loadU32Be(&p[6]);
  s.maxUsed = loadU32Be(&p[10]);
  s.total = loadU32Be(&p[14]);
  // Seven four-byte counters fill bytes 18 to 45, so the date begins at 46 and ends at 51, the
  // last byte the length check covers.
  for (std::size_t i = 0; i < 7; ++i) s.restarts[i] = loadU32Be(&p[18 + 4 * i]);
  std::copy_n(p.begin() + 46, 6, s.dateTime.begin());
  return s;
}

// Reads exactly six bytes and has no length to check, so the caller must pass at least that many.
// Each byte prints as a plain decimal: 0x12 shows as 18.
std::string sixBytesText(const std::uint8_t* b) {
  char t[64];
  std::snprintf(t, sizeof t, "%02u.%02u.%02u %02u:%02u:%02u", b[0], b[1], b[2], b[3], b[4], b[5]);
  return t;
}

// High byte, then low byte, both decimal without padding: 0x0203 gives "2.3" and 0x0110 gives
// "1.16".
std::string versionText(std::uint16_t v) { return std::to_string(v >> 8) + "." + std::to_string(v & 0xFF); }

std::optional<HdlcReply> decodeHdlc(std::span<const std::uint8_t> p) {
  if (p.size() < kHdlcReplyMin) return std::nullopt;
  const std::size_t n = p[3];
  // The channel count comes from the reply itself, so the length is checked again: six channels
  // need 4 + 6 × 16 = 100 bytes.
  if (p.size() < 4 + n * 16) return std::nullopt;
  HdlcReply r;
  r.first = p[2];
  // Channels past the last are dropped, not refused: first = 30 with n = 6 keeps only channels 30
  // and 31.
  for (std::size_t k = 0; k < n && r.first + k < kHdlcChannels; ++k) {
    HdlcStats c{};
    for (std::size_t f = 0; f < 8; ++f) c[f] = loadU16Be(&p[4 + k * 16 + f * 2]);
    r.channels.push_back(c);
  }
  return r;
}

std::array<std::string, 9> hdlcRowTexts(const HdlcStats& c) {
  // Counter f goes to this 1-based column; counter 5 lands in column 7, which is t[6].
  static constexpr int kColumn[8] = {1, 2, 3, 4, 5, 7, 8, 9};
  std::array<std::string, 9> t;
  for (std::size_t f = 0; f < 8; ++f)
    if (f == 0 || f == 5 || c[f]) t[std::size_t(kColumn[f] - 1)] = std::to_string(c[f]);
  return t;
}

std::optional<DateReply> decodeDateReply(std::span<const std::uint8_t> p) {
  if (p.size() < kDateReplyMin) return std::nullopt;
  DateReply r;
  std::copy_n(p.begin() + 2, 6, r.dateTime.begin());
  std::copy_n(p.begin() + 8, 4, r.source.begin());
  return r;
}

std::optional<std::array<std::uint8_t, 4>> parseSourceAddress(const std::string& text) {
  std::array<std::uint8_t, 4> a{};
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  // A dot must follow each of the first three numbers directly, so "10.0.1" fails at the fourth
  // pass and "1..2.3" fails for want of a digit.
  for (int k = 0; k < 4; ++k) {
    if (k) {
      if (i >= text.size() || text[i] != '.') return std::nullopt;
      ++i;
    }
    unsigned v = 0;
    int digits = 0;
    // Stopping at three digits keeps v at 999 or less, so it can't overflow before the range
    // check.
    while (i < text.size() && digits < 3 && text[i] >= '0' && text[i] <= '9') {
      v = v * 10 + unsigned(text[i] - '0');
      ++i;
      ++digits;
    }
    if (!digits || v > 255) return std::nullopt;
    a[std::size_t(k)] = std::uint8_t(v);
  }
  return a;
}

std::vector<std::uint8_t> resetCommand(std::uint8_t code) { return {1, code, 0, 0}; }

namespace {
// Appends eight bytes with the year high byte first: 2024 goes out as 07 E8. The month is raised
// by one because tm_mon counts from 0.
void putTime(std::vector<std::uint8_t>& out, const std::tm& t) {
  const std::uint16_t year = std::uint16_t(t.tm_year + 1900);
  out.insert(out.end(), {std::uint8_t(year >> 8), std::uint8_t(year), std::uint8_t(t.tm_mon + 1),
                         std::uint8_t(t.tm_wday), std::uint8_t(t.tm_mday), std::uint8_t(t.tm_hour),
                         std::uint8_t(t.tm_min), std::uint8_t(t.tm_sec)});
}
}  // namespace

std::vector<std::uint8_t> clockCommand(std::uint8_t code, const std::tm& t) {
  std::vector<std::uint8_t> out{1, code};
  putTime(out, t);
  return out;
}

std::vector<std::uint8_t> sourceCommand(const std::array<std::uint8_t, 4>& a, const std::tm& t) {
  std::vector<std::uint8_t> out{1, 0x4B, a[0], a[1], a[2], a[3]};
  putTime(out, t);
  return out;
}

}  // namespace devices::qy51
