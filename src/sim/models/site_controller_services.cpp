/*
 * Answers the service requests of a simulated site controller: reading its event journal, its
 * modem block, the clock, calibration steps, traffic counters and a few small settings.
 * siteControllerService is the way in; it fills the state on the first request, then selects by
 * the first byte and mostly by the second. It returns false for a request that is not its own,
 * while true with an empty `out` means handled without a reply. The settings are checked by CRC
 * before they are stored, and the journal days are generated, so they are the same on every run.
 */
#include "sim/models/site_controller_services.h"

#include <algorithm>
#include <cstring>

#include "common/ByteReader.h"
#include "common/cp1251.h"
#include "common/crc16.h"
#include "sim/models/model_common.h"

namespace net::sim {

namespace {

void appendCrc(std::vector<std::uint8_t>& v, std::size_t from) {
  const std::uint16_t crc = common::Crc16Update(0xFFFF, v.data() + from, v.size() - from);
  v.push_back(std::uint8_t(crc));
  v.push_back(std::uint8_t(crc >> 8));
}


// Runs its body once per state. Formatting the card leaves `ready` set, so the erased journal is
// not filled again.
void prepareServices(SiteControllerServices& s) {
  if (s.ready) return;
  s.ready = true;
  s.journal[{2026, 11}][28] = siteControllerJournalDay(40, 1);
  s.journal[{2026, 12}][1] = siteControllerJournalDay(25, 2);
  s.journal[{2026, 12}][7] = siteControllerJournalDay(300, 3);
  s.journal[{2026, 12}][14] = siteControllerJournalDay(4300, 4);  // 21500 bytes: only its end is read
  s.modem[0] = 0x03;
  // Field lengths fix the next offsets: 1 + 60 = 61 and 61 + 30 = 91. The block is returned and
  // overwritten as a whole.
  putCp1251Text(s.modem.data() + 1, 60, "AT&F\r\n");
  putCp1251Text(s.modem.data() + 61, 30, "ATDP84951234567\r\n");
  std::memcpy(s.modem.data() + 91, "1234", 4);
  s.modem[101] = 3;
  s.modem[102] = 15;
  s.eth = {1520, 1498, 3};
  s.rs485 = {812, 815, 1};
  s.rs485_2 = {0, 0, 0};
}

// Each month takes three bytes, the year low byte first: November 2026 is EA 07 0B. The map's key
// order puts them oldest first.
std::vector<std::uint8_t> monthsReply(const SiteControllerServices& s) {
  std::vector<std::uint8_t> r{'0', 2, std::uint8_t(s.journal.size())};
  for (const auto& [m, _] : s.journal) r.insert(r.end(), {std::uint8_t(m.first), std::uint8_t(m.first >> 8), std::uint8_t(m.second)});
  return r;
}

void journalRequest(SiteControllerServices& s, const std::uint8_t* q, std::size_t n, std::vector<std::uint8_t>& out) {
  if (q[1] == 2) {
    out = monthsReply(s);
    return;
  }
  if (n < 5) return;
  const std::pair<int, int> month{common::loadU16Le(q + 2), q[4]};
  const auto it = s.journal.find(month);
  static const std::map<int, std::vector<std::uint8_t>> kNone;
  const auto& days = it == s.journal.end() ? kNone : it->second;
  if (q[1] == 3) {
    out.assign(q, q + 5);
    for (int d = 1; d <= 31; ++d) {
      const auto f = days.find(d);
      // Sizes travel as 16 bits, so a day's file must stay below 65536 bytes, or 13107 records.
      const std::uint16_t size = f == days.end() ? 0 : std::uint16_t(f->second.size());
      out.push_back(std::uint8_t(size));
      out.push_back(std::uint8_t(size >> 8));
    }
    return;
  }
  if (q[1] != 4 || n < 9) return;
  const auto f = days.find(q[5]);
  if (f == days.end()) return;
  const std::vector<std::uint8_t>& file = f->second;
  const std::size_t off = common::loadU16Le(q + 6);
  const std::size_t len = q[8];
  // A block reaching past the end gets no reply instead of a shortened one. For the 21500-byte
  // day, offset 21245 with length 255 ends exactly at the end and is served.
  if (off + len > file.size()) return;
  out.assign(q, q + 9);
  out.push_back(std::uint8_t(file.size()));
  out.push_back(std::uint8_t(file.size() >> 8));
  out.insert(out.end(), file.begin() + std::ptrdiff_t(off), file.begin() + std::ptrdiff_t(off + len));
}

void putCounters(std::vector<std::uint8_t>& out, const std::array<std::uint32_t, 3>& c) {
  for (std::uint32_t v : c) {
    std::uint8_t b[4];
    common::storeU32Le(b, v);
    out.insert(out.end(), b, b + 4);
  }
}

}  // namespace

// Builds a day of exactly `records` five-byte records. The seed sets the first event's time (seed
// 1 starts at 06:01:00) and where the pattern begins; events follow 7 s apart.
std::vector<std::uint8_t> siteControllerJournalDay(std::size_t records, std::uint8_t seed) {
  std::vector<std::uint8_t> d;
  std::size_t i = 0;
  int t = 6 * 3600 + seed * 60;
  auto rec = [&](int source, int event) {
    d.insert(d.end(), {std::uint8_t(t / 3600 % 24), std::uint8_t(t / 60 % 60), std::uint8_t(t % 60),
                       std::uint8_t(source), std::uint8_t(event)});
    t += 7;
    ++i;
  };
  // Continuation bytes carry no time but count as records, so each list must be a multiple of five
  // long. Ten bytes move i by 2, which takes the case choice past the cases in between.
  auto data = [&](std::initializer_list<int> bytes) {
    for (int b : bytes) d.push_back(std::uint8_t(b));
    i += bytes.size() / 5;
  };
  // The longest event is one record plus four of data. Stopping when fewer than five places remain
  // keeps the final resize from cutting an event; it only pads the last records with 0xFF.
  while (i + 4 < records) {
    switch ((i + seed) % 12) {
      case 0: rec(240, 0x84); break;                   // switched on
      case 1: rec(3, 0x83); break;                     // analog input above its alarm limit
      case 2: rec(3, 0x00); break;                     // back to normal
      case 3: rec(23, 0x85); break;                    // the door opened
      case 4: rec(23, 0x05); break;                    // and closed
      case 5:                                          // a key read
        rec(31, 0x90);
        data({0, 0x01, 0x23, 0x45, 0x67, 0, 0x89, 0xAB, 0xCD, 0xEF});
        break;
      case 6: rec(16, 0x80); break;                    // 60 V below its regulatory limit
      case 7:                                          // an analog-input module parameter
        rec(32, 2);
        data({0, 22, 5, 0, 0, 0, 0, 1, 0x82, 0});
        break;
      case 8:                                          // a dry-contact module's link
        rec(32, 2);
        data({0, 25, 6, 0, 0xF0, 0, 0x08, 0, 0, 0});
        break;
      case 9:                                          // a 1-Wire sensor lost on bus 1
        rec(32, 4);
        data({0, 240, 1, 0, 0, 0, 0x28, 0xAA, 0x01, 0x02, 0, 0x03, 0x04, 0x05, 0x06, 0, 1, 0x0F, 0, 0});
        break;
      case 10: rec(240, 0x07); break;                  // configuration changed
      default: d.insert(d.end(), {0xFF, 0, 0, 0, 0}); ++i; break;  // an empty record
    }
  }
  d.resize(records * 5, 0xFF);
  return d;
}

// The set time is kept as a distance from the host clock, which is why it runs on without any
// timer.
std::time_t siteControllerNow(const SiteControllerServices& s) { return std::time(nullptr) + s.clockOffset; }

bool siteControllerService(SiteControllerServices& s, const std::uint8_t* q, std::size_t n,
                           std::vector<std::uint8_t>& out) {
  if (n < 2) return false;
  prepareServices(s);
  out.clear();
  if (q[0] == '0') {
    journalRequest(s, q, n, out);
    return true;
  }
  if (q[0] == '@') {  // modem block
    out = {'@', q[1]};
    out.insert(out.end(), s.modem.begin(), s.modem.end());
    return true;
  }
  if (q[0] == 'A') {
    if (n < 2 + s.modem.size()) return true;
    std::copy_n(q + 2, s.modem.size(), s.modem.begin());
    out = {'A', q[1]};
    return true;
  }
  if (q[0] == 1) {
    switch (q[1]) {
      case 5:  // calibration step: done at once
        if (n < 8) return true;
        ++s.calibrations;
        out = {1, 5, q[2], q[3]};
        return true;
      // q[5] is skipped. The fields are taken as local time, with -1 leaving daylight saving to
      // mktime; year 2026 and month 12 become 126 and 11. If the conversion fails, the old offset
      // stays.
      case 0x11: {  // the clock is set; it runs on from there
        if (n < 10) return true;
        std::tm tm{};
        tm.tm_year = common::loadU16Le(q + 2) - 1900;
        tm.tm_mon = q[4] - 1;
        tm.tm_mday = q[6];
        tm.tm_hour = q[7];
        tm.tm_min = q[8];
        tm.tm_sec = q[9];
        tm.tm_isdst = -1;
        const std::time_t set = std::mktime(&tm);
        if (set != std::time_t(-1)) s.clockOffset = set - std::time(nullptr);
        return true;
      }
      case 18:  // the card is formatted: the journal is gone
        s.journal.clear();
        return true;
      default:
        return false;
    }
  }
  if (q[0] != 0) return false;
  switch (q[1]) {
    case 0x12:
      // Counters rise before they are sent, so repeated polls show traffic: the first read gives
      // 1537, 1514 and 3.
      s.eth[0] += 17;
      s.eth[1] += 16;
      out = {0, 0x12};
      putCounters(out, s.eth);
      return true;
    case 0x14:
    case 0x30: {
      auto& c = q[1] == 0x14 ? s.rs485 : s.rs485_2;
      if (q[1] == 0x14) {
        c[0] += 4;
        c[1] += 4;
      }
      out = {0, q[1], std::uint8_t(q[1] == 0x14 ? 4 : 1), 1, 1, 0};
      putCounters(out, c);
      const std::uint32_t map = q[1] == 0x14 ? 0x00000007u : 0;
      std::uint8_t b[4];
      common::storeU32Le(b, map);
      out.insert(out.end(), b, b + 4);
      return true;
    }
    case 0x18:  // 32-byte blocks: 201 (one reserved), 90 free, least 60
      out = {0, 0x18, 32, 0, 201, 0, 90, 0, 60, 0};
      return true;
    case 0x13: s.eth = {}; return true;
    case 0x15: s.rs485 = {}; return true;
    case 0x19: return true;
    case 0x31: s.rs485_2 = {}; return true;
    case 'W':
    case 'X': {
      // Two value bytes and their CRC. 'W' uses just the second value byte, 'X' both as one 16-bit
      // number. A failed check changes nothing and answers 0.
      if (n < 6 || common::Crc16Update(0xFFFF, q + 2, 4) != 0) {
        out = {0, q[1], 0};
        return true;
      }
      if (q[1] == 'W') s.dcRange = q[3];
      else s.boardKind = common::loadU16Le(q + 2);
      out = {0, q[1], 255};
      return true;
    }
    case 'b': {
      out = {0, 'b', s.led, std::uint8_t(s.rearmSeconds), std::uint8_t(s.rearmSeconds >> 8), 0, 0, 0};
      appendCrc(out, 2);
      return true;
    }
    case 0x60:
    case 'c': {
      // 0x60 carries a 16-bit value and 'c' a single byte, each with a CRC behind it, hence 6 and
      // 5 bytes in all. Both are answered even when refused, with 0 in place of 0xFF.
      const std::size_t len = q[1] == 0x60 ? 6 : 5;
      const bool good = n >= len && common::Crc16Update(0xFFFF, q + 2, len - 2) == 0;
      if (good && q[1] == 0x60) s.rearmSeconds = common::loadU16Le(q + 2);
      if (good && q[1] == 'c') s.led = q[2];
      out = {0, q[1], std::uint8_t(good ? 0xFF : 0)};
      appendCrc(out, 2);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace net::sim
