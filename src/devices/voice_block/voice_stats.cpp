// The voice block's reports and their texts.
#include "devices/voice_block/voice_stats.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "common/ByteReader.h"
#include "common/c_numbers.h"
#include "devices/common/memory_figures.h"
#include "devices/common/ppp_state.h"
#include "devices/common/station_state.h"

namespace devices::voice {

namespace {
// GCC takes this trailing attribute on a declaration but not on a definition, hence the separate
// declaration. It makes the compiler check the arguments of each call against a literal format.
std::string vsFmt(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string vsFmt(const char* f, ...) {
  va_list ap;
  va_start(ap, f);
  std::string out = common::vformatC(f, ap);
  va_end(ap);
  return out;
}
}  // namespace

std::string IdentificationCaption(const std::array<std::uint16_t, 4>& id, const std::string& name,
                                  const std::array<std::uint8_t, 4>& a) {
  if (id[0] != 20) return "Тип платы не опознан";
  // The last two numbers are printed with no separator between them, so an id of 20, 1, 0, 4 gives
  // "1.04".
  return vsFmt("Конфигурирование платы ЖХ-44 [%s], адрес: [%d.%d.%d.%d], версия %u.%u%u", name.c_str(), a[0], a[1],
               a[2], a[3], unsigned(id[1]), unsigned(id[2]), unsigned(id[3]));
}

std::optional<Rs485Stat> DecodeRs485Stat(const std::uint8_t* d, std::size_t len) {
  // Three state bytes, a skipped byte 3 and four little-endian words from offset 4 make 20 bytes.
  if (len < 20) return std::nullopt;
  Rs485Stat s;
  s.state = d[0];
  s.current = d[1];
  s.configured = d[2];
  s.received = common::loadU32Le(d + 4);
  s.sent = common::loadU32Le(d + 8);
  s.bad = common::loadU32Le(d + 12);
  s.stations = common::loadU32Le(d + 16);
  s.stateText = stationStateText(s.state);
  s.stationsText = stationsText(s.state, s.stations);
  return s;
}

std::optional<LinkCounters> DecodePppStat(const std::uint8_t* d, std::size_t len) {
  // The counters start at offset 2 with byte 1 skipped, and the last of them ends at byte 13.
  if (len < 14) return std::nullopt;
  LinkCounters c;
  c.state = d[0];
  c.received = common::loadU32Le(d + 2);
  c.sent = common::loadU32Le(d + 6);
  c.bad = common::loadU32Le(d + 10);
  c.stateText = c.state == kPppOpened ? "Активно" : "Закрыто";
  return c;
}

// The counters stand at the same offsets as in the PPP reply. The first two bytes are not read, so
// state stays 0 and stateText empty.
std::optional<LinkCounters> DecodeEthStat(const std::uint8_t* d, std::size_t len) {
  if (len < 14) return std::nullopt;
  LinkCounters c;
  c.received = common::loadU32Le(d + 2);
  c.sent = common::loadU32Le(d + 6);
  c.bad = common::loadU32Le(d + 10);
  return c;
}

std::optional<std::array<std::uint16_t, 4>> DecodeRamStat(const std::uint8_t* d, std::size_t len) {
  if (len < 10) return std::nullopt;
  std::array<std::uint16_t, 4> r{};
  for (int i = 0; i < 4; ++i) r[std::size_t(i)] = common::loadU16Le(d + 2 + 2 * i);
  // The test for 0 keeps the unsigned count from wrapping to 65535; a received 8 becomes 7.
  if (r[1] != 0) --r[1];
  return r;
}

std::string EsrText(double v) {
  std::string s = common::formatC("%.0E", v);
  const auto e = s.find('E');
  if (e == std::string::npos) return s;  // inf or nan as printed
  std::string mant = s.substr(0, e);
  const char sign = s[e + 1];
  // Leading zeros of the exponent are dropped while more than one digit is left, so 0.5 goes from
  // "5E-01" to "5E-1" and 1 from "1E+00" to "1E+0".
  std::string exp = s.substr(e + 2);
  while (exp.size() > 1 && exp[0] == '0') exp.erase(0, 1);
  return mant + "E" + sign + exp;
}

std::optional<E1Errors> DecodeE1Errors(const std::uint8_t* d, std::size_t len) {
  if (len < 64) return std::nullopt;
  E1Errors e;
  // The flags are packed in two ways: one byte per stream, or one bit per stream with two flags
  // sharing a byte. For n = 2, los is bit 2 of byte 4 and lof is bit 6 of the same byte.
  for (int n = 0; n < 4; ++n) {
    const std::size_t i = std::size_t(n);
    e.crc[i] = d[n] & 1;
    e.los[i] = (d[4] >> n) & 1;
    e.lof[i] = (d[4] >> (4 + n)) & 1;
    e.crcFar[i] = d[5 + n] & 1;
    e.frameFar[i] = (d[5 + n] >> 1) & 1;
    e.multiFrameFar[i] = (d[9] >> n) & 1;
    e.multiFrameLoss[i] = (d[9] >> (4 + n)) & 1;
    e.slip[i] = (d[10] >> n) & 1;
    // These three counters lie four bytes apart and only the first byte of each four is used: es
    // of stream 1 is byte 15.
    e.es[i] = d[11 + 4 * n];
    e.ses[i] = d[27 + 4 * n];
    e.us[i] = d[43 + 4 * n];
  }
  // The time arrives as seconds, minutes, hours and days. Bytes 5, 2, 1, 0 give 5 + 120 + 3600 =
  // 3725; even 255 days fit in 32 bits.
  e.seconds = d[59] + 60u * d[60] + 3600u * d[61] + 86400u * d[62];
  e.timeText = vsFmt("%uд %u : %u : %u          ", unsigned(d[62]), unsigned(d[61]), unsigned(d[60]), unsigned(d[59]));
  // The ratio is es over the observed time less us: 5 / (110 - 10) = 0.05 gives "5E-2". When the
  // two times are equal the divisor would be zero, so the entry stays unset.
  for (std::size_t n = 0; n < 4; ++n)
    if (e.seconds != e.us[n]) e.esr[n] = EsrText(double(e.es[n]) / (double(e.seconds) - double(e.us[n])));
  e.restart = d[63] == 1;
  return e;
}

std::optional<std::string> DecodeChecksum(const std::uint8_t* d, std::size_t len) {
  if (len < 4) return std::nullopt;
  // Bytes 00 00 1A 2B give "1A2B", and four zero bytes give "0".
  return vsFmt("%X", unsigned(common::loadU32Be(d)));
}

std::optional<RadioPath> DecodeRadioPath(const std::uint8_t* d, std::size_t len) {
  if (len < 2) return std::nullopt;
  return RadioPath{d[0] != 0, d[1] != 0};
}

std::optional<DtmfReport> DecodeDtmf(const std::uint8_t* d, std::size_t len) {
  // The highest byte read below is 66, so this one test covers all the fixed offsets.
  if (len < 67) return std::nullopt;
  DtmfReport r;
  // Levels are signed bytes: 0xF6 is shown as -10.
  for (int i = 0; i < 3; ++i) r.levels[std::size_t(i)] = std::int8_t(d[i]);
  // The number before the point comes from the later byte, 66, and the one after it from 65.
  r.version = vsFmt("%d.%d", int(std::int8_t(d[66])), int(std::int8_t(d[65])));
  // The cast matches the %lu and %lx formats whatever the width of unsigned long on the platform.
  auto u = [d](int at) { return static_cast<unsigned long>(common::loadU32Le(d + at)); };
  r.lines.push_back(vsFmt("enable: %d", int(std::int8_t(d[3]))));
  r.lines.push_back(vsFmt("status: %lx", u(52)));
  // Each format is paired with the offset of its word, and the table's order is the order of the
  // lines. Each format must hold exactly one %lu, as the compiler cannot check it in the loop.
  static constexpr std::pair<const char*, int> kFields[] = {
      {"dtmf_op_err: %lu", 4},     {"dtmf_op_cnt: %lu", 8},      {"err_cnt: %lu", 16},
      {"op_cnt: %lu", 24},         {"reload_cnt: %lu", 28},      {"reload_err: %lu", 32},
      {"reload_intlost: %lu", 36}, {"reload_intdummy: %lu", 40}, {"reload_trash: %lu", 44},
      {"reload_bug: %lu", 48},     {"reload_stop: %lu", 60}};
  char buf[64];
  for (const auto& [f, at] : kFields) {
    std::snprintf(buf, sizeof buf, f, u(at));
    r.lines.emplace_back(buf);
  }
  return r;
}

std::vector<std::string> SystemPageLines(const std::uint8_t* d, std::size_t len, std::uint16_t fw,
                                         const std::array<std::uint16_t, 4>& ram) {
  std::vector<std::string> out;
  // The threshold 1038 is 4 * 256 + 14, version 4.14. Below it, or with a short reply, the version
  // comes from fw and the reply is not read; the RAM lines follow in both cases.
  if (fw < 1038 || len < 13) {
    out.push_back(vsFmt("Програмная версия: %d.%d", fw >> 8, fw & 0xFF));
    out.push_back("Версия ПЛИС: ?.?.?");
  } else {
    out.push_back(vsFmt("Програмная версия: %d.%d", d[4], d[5]));
    out.push_back(vsFmt("Версия ПЛИС: %d.%d.%d", d[6], d[7], d[12]));
    // All four bytes must match; a single difference reports no loader.
    const bool loader = d[8] == 0x0E && d[9] == 0x94 && d[10] == 0x01 && d[11] == 0x9E;
    out.push_back(loader ? "Загрузчик: есть" : "Загрузчик: нет");
  }
  out.push_back("");
  out.push_back("ОЗУ:");
  // A block reporting more free blocks than it has, or a fewest free above them, shows all of it free and
  // nothing used; a block with no memory shows a total of 1 and no shares.
  const PoolMemory m = poolMemory(ram[0], ram[1], ram[2], ram[3]);
  out.push_back(vsFmt("  всего:    %6u", m.total ? m.total : 1u));
  out.push_back(vsFmt("  свободно: %6u (%3.1f%%)", m.free, double(memoryPercent(m.free, m.total))));
  out.push_back(vsFmt("  занято:   %6u (%3.1f%%)", m.used, double(m.usedPercent)));
  out.push_back(vsFmt("  максимум: %6u (%3.1f%%)", m.peakUsed, double(m.peakPercent)));
  out.push_back("");
  return out;
}

std::vector<std::string> HdlcPageLines(const std::array<std::uint8_t, 64>& page) {
  std::vector<std::string> out;
  for (int p = 0; p < 8; ++p) {
    // A port takes 8 bytes, port 3 starting at 24. The words run received good, sent good,
    // received bad, sent bad, so each printed line takes two that are not adjacent.
    const std::uint8_t* q = &page[std::size_t(8 * p)];
    out.push_back(vsFmt("HDLC порт %d:", p));
    out.push_back(vsFmt("  принято  хороших: %u, плохих: %u", unsigned(common::loadU16Le(q)),
                        unsigned(common::loadU16Le(q + 4))));
    out.push_back(vsFmt("  передано хороших: %u, плохих: %u", unsigned(common::loadU16Le(q + 2)),
                        unsigned(common::loadU16Le(q + 6))));
  }
  return out;
}

const char* TraceCodeName(unsigned code) {
  static constexpr const char* kNames[29] = {
      "", "TRACE_START", "===TRACE_READ===", "TRACE_CLEAR", "DS_CALLEVENT", "DS_CH_GETERR", "DS_CH_GET",
      "DS_POLL_GETFREE_TS", "DS_POLL_GETFREE_ERR", "DS_CH_CHANGE_STATE", "DS_SEND", "DS_SEND1", "DS_SEND2",
      "DS_SEND_ERR", "DS_SEND_ERR1", "DS_RECV", "DS_RECV1", "DS_RECV2", "DS_RECV_ERR", "DS_RECV_ERR1",
      "DS_POLL_GET_TS", "DS_POLL_GET_ERR", "DS_CH_TOUT", "DS_CH_RETRY", "DS_CH_IDLE_TOUT", "TRACE_DS_CALL_ERRROUTE",
      "TRACE_DS_CALL_ERRGROUP", "TRACE_DS_WR_RTBL", "TRACE_DS_ST_RTBL"};
  // The table covers codes 0 to 28. Code 0 has an empty name, while a code past the end gives "?".
  return code < 29 ? kNames[code] : "?";
}

TraceStep DecodeTraceReply(const std::uint8_t* d, std::size_t len, std::uint16_t sent) {
  TraceStep step;
  if (len < 3) return step;
  const std::uint16_t next = common::loadU16Le(d);
  const unsigned n = d[2];
  // The count in the reply is not relied on alone: with len 9 and a count of 5, only the two
  // records that fit are decoded.
  for (unsigned i = 0; i < n && 3 + 3 * (i + 1) <= len; ++i) {
    const std::uint8_t* r = d + 3 + 3 * i;
    step.lines.push_back(vsFmt("   %u: %s %d(0x%x) %d(0x%x)", unsigned(sent) + i, TraceCodeName(r[0]), r[1], r[1], r[2],
                               r[2]));
  }
  // The count as received decides here, even if fewer records fitted. As the index must rise at
  // each step, a chain of requests is bound to end.
  if (n != 0 && next > sent) step.next = next;
  return step;
}

}  // namespace devices::voice
