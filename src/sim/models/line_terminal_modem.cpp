// The simulated line terminal modem's configuration, statistics, log files and E1 pointer snapshot.
#include "sim/models/line_terminal_modem.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/ByteReader.h"
#include "sim/models/model_common.h"

namespace net::sim {

namespace {

// Answers configuration, statistics, log and snapshot requests from one SimModemTools, which the
// caller keeps between calls. The three public functions call setUp() before they touch that
// state, so the first to use it fills in the defaults. A request with first byte 0 reads or writes
// the configuration; other values select the tools. The E1 flags and the interface mask are worked
// out from the record on each call, so a written record shows there at once, without the apply
// command.
constexpr std::uint32_t kEpoch = 1765800000;  // the simulated modem's clock at the simulator's start (UTC)

std::uint32_t seconds(const Simulator& s) { return kEpoch + s.clock() / 1000; }  // the clock counts ms

// Both lines LT (extended model, compatibility off); line A carries stream 1 (timeslots 0..15) and Ethernet,
// line B the unstructured stream 2; TC-PAM 32, HDB3.
void defaultConfig(SimModemTools& t) {
  auto& r = t.record;
  r.fill(0);
  r[0] = 0x04 | 0x01 | 0x10;
  common::storeU16Le(&r[1], 0x01 | 0x10 | 0x80);
  r[3] = 32;
  common::storeU16Le(&r[4], 0x02 | 0x80);
  r[6] = 32;
  r[7] = 0x02;
  r[9] = 0x0F;
  r[10] = 16;  // A1
  r[13] = 32;  // B2
  r[19] = 16;
  common::storeU32Le(&r[23], 0x0000FFFF);
  common::storeU32Le(&r[27], 0xFFFFFFFF);
  auto& m = t.map;
  // Each 64-byte quarter is filled with its entries' top two bits and the low six bits set: the
  // quarter at 64 holds 0xC0 + ts or 0xFF. The fill must come first, or it would wipe the entries
  // set below.
  const std::uint8_t fill[8] = {0xBF, 0xBF, 0xFF, 0xFF, 0x3F, 0x3F, 0x7F, 0x7F};
  for (std::size_t i = 0; i < 256; ++i) m[i] = fill[i / 32];
  for (std::uint8_t ts = 0; ts < 32; ++ts) {  // stream 2: all 32
    m[ts] = std::uint8_t(0x80 + ts);
    m[64 + ts] = std::uint8_t(0xC0 + ts);
  }
  for (std::uint8_t ts = 0; ts < 16; ++ts) {  // stream 1: 0..15
    m[192 + ts] = std::uint8_t(0x40 + ts);
    m[128 + ts] = ts;
  }
}

// Whole lines are added until the size is reached, then the last is cut. A SHDSL line has 42
// bytes, so 300 bytes take seven full lines and 6 bytes of the eighth.
std::vector<std::uint8_t> logText(const char* head, std::size_t size) {
  std::string s;
  for (int line = 1; s.size() < size; ++line) {
    char b[96];
    std::snprintf(b, sizeof b, "%s %04d: line state checked, no alarm\r\n", head, line);
    s += b;
  }
  s.resize(size);
  return {s.begin(), s.end()};
}

// The start advances by 211 modulo 600: 178, 389, then 0. The 600 seconds covered end one second
// before now, and the snapshot number in the byte pattern makes each ring differ from the one
// before.
void takeSnapshot(Simulator& s, SimModemTools& t) {
  ++t.snapshots;
  t.snapFirst = (t.snapFirst + 211) % 600;  // never 0 after the first
  t.snapCount = 600;
  t.snapStart = seconds(s) - 600;
  for (std::size_t e = 0; e < 600; ++e)
    for (std::size_t b = 0; b < 8; ++b)
      t.ring[e * 8 + b] = std::uint8_t((e * 7 + b * 13 + t.snapshots * 3) % 251);
}

// Runs its body once, so later calls keep written settings. Statistics count from this first use,
// not from the simulator's start.
void setUp(Simulator& s, SimModemTools& t) {
  if (t.ready) return;
  t.ready = true;
  defaultConfig(t);
  t.shdslLog = logText("SHDSL", 300);
  t.systemLog = logText("SYSTEM", 5120);
  t.statsSince = s.clock();
  t.snapFirst = 567;  // the first snapshot starts at ring entry 178
  takeSnapshot(s, t);
}

}  // namespace

std::uint8_t modemE1Flags(Simulator& s, SimModemTools& t, int stream) {
  setUp(s, t);
  // Keeps the shifts within four streams: 5 is read as 1. The default record gives 0x09 for each
  // stream.
  const unsigned k = unsigned(stream) & 3u;
  const bool crcIn = t.record[8] >> k & 1u, crcOut = t.record[8] >> (k + 4) & 1u, hdb3 = t.record[9] >> k & 1u;
  return std::uint8_t((crcIn ? 0x02 : 0x01) | (crcOut ? 0x04 : 0) | (hdb3 ? 0x08 : 0));
}

std::uint8_t modemInterfaceMask(Simulator& s, SimModemTools& t) {
  setUp(s, t);
  const auto& r = t.record;
  const std::uint16_t a = common::loadU16Le(&r[1]), b = common::loadU16Le(&r[4]);
  // The default record has a = 0x91 and b = 0x82, which gives 0x3F: every bit but those of streams
  // 3 and 4.
  std::uint8_t mask = (r[0] & 0x05) ? 0x01 : 0x00;
  if (!(a & 0x20)) mask |= 0x02;
  if (!(b & 0x20)) mask |= 0x04;
  if ((a | b) & 0x10) mask |= 0x08;
  mask |= std::uint8_t(((a | b) & 0x0F) << 4);
  return mask;
}

// True means the request was recognised, not that it was answered: short requests, apply, the
// statistics reset and a file close return true without a reply.
bool modemToolRequest(Simulator& s, SimDevice& d, SimModemTools& t, const std::uint8_t* q, std::size_t len) {
  if (len < 2) return false;
  setUp(s, t);
  std::vector<std::uint8_t> out{q[0] ? std::uint8_t(1) : std::uint8_t(0), q[1]};
  if (q[0] == 0) {
    const std::uint8_t c = q[1];
    if (c == 0x20) {
      out.insert(out.end(), t.record.begin(), t.record.end());
    } else if (c >= 0x21 && c <= 0x24) {
      const auto at = t.map.begin() + 64 * (c - 0x21);
      out.insert(out.end(), at, at + 64);
    } else if (c == 0x40) {
      if (len < 69) return true;
      std::copy_n(q + 2, 67, t.record.begin());
    } else if (c >= 0x41 && c <= 0x44) {
      if (len < 66) return true;
      std::copy_n(q + 2, 64, t.map.begin() + 64 * (c - 0x41));
    } else if (c == 0x50) {
      ++t.applied;
      return true;
    } else {
      return false;
    }
    reply(s, d, out);
    return true;
  }
  switch (q[1]) {
    case 0x18: {
      out.resize(50, 0);
      const std::uint32_t up = (s.clock() - t.statsSince) / 1000;  // seconds
      common::storeU16Le(&out[2], 32);                          // block size
      common::storeU16Le(&out[4], 1001);                        // blocks (one is the manager's)
      common::storeU16Le(&out[6], std::uint16_t(600 - up % 50));  // free now
      common::storeU16Le(&out[8], 520);                         // fewest free
      common::storeU16Le(&out[10], t.restarts);
      common::storeU16Le(&out[12], t.softRestarts);
      common::storeU32Be(&out[14], 0x0201);                     // JTAG hard reset and power-on
      // Sixteen counters growing at different rates, big-endian unlike the fields at 2 to 12;
      // after 10 seconds the first four are 2, 5, 7 and 10.
      for (std::size_t i = 0; i < 16; ++i) common::storeU16Be(&out[18 + 2 * i], std::uint16_t(up * (i + 1) / 4));
      break;
    }
    case 0x19:
      t.restarts = t.softRestarts = 0;
      t.statsSince = s.clock();
      return true;
    case 0x60: {
      if (len < 4) return true;
      out.resize(10, 0);
      out[2] = q[2];
      if (q[2] == 0) {
        const std::string name(reinterpret_cast<const char*>(q + 4), strnlen(reinterpret_cast<const char*>(q + 4), len - 4));
        // An unknown name also drops the file opened before. The pointer refers to vectors inside
        // t itself, so a copy of t would still point into the original.
        t.openFile = name == "log\\shdsl.log" ? &t.shdslLog : name == "log\\system.log" ? &t.systemLog : nullptr;
        if (!t.openFile) common::storeU16Le(&out[4], 2);  // no such file
        else common::storeU32Le(&out[6], std::uint32_t(t.openFile->size()));
      } else if (q[2] == 1) {
        if (len < 8) return true;
        const std::uint32_t off = common::loadU32Le(q + 4);
        common::storeU32Le(&out[6], off);
        if (!t.openFile) {
          common::storeU16Le(&out[4], 9);
        } else {
          // The smallest of the requested count, 100 and what is left: offset 250 in the 300-byte
          // log gives at most 50 bytes. An offset at or past the end gives an empty block, which
          // also keeps the subtraction from wrapping.
          const std::size_t n = off < t.openFile->size() ? std::min<std::size_t>({q[3], 100, t.openFile->size() - off}) : 0;
          out[3] = std::uint8_t(n);
          if (n) out.insert(out.end(), t.openFile->begin() + off, t.openFile->begin() + off + std::ptrdiff_t(n));
        }
      } else {
        t.openFile = nullptr;
        return true;
      }
      break;
    }
    case 0x70:
      if (len < 3) return true;
      if (q[2] == 1) takeSnapshot(s, t);
      out.resize(22, 0);
      common::storeU32Be(&out[2], t.snapStart);
      common::storeU32Be(&out[6], t.snapStart + t.snapCount - 1);
      common::storeU32Be(&out[10], t.snapCount);
      common::storeU32Be(&out[14], t.snapFirst);
      common::storeU32Be(&out[18], t.snapshots);
      break;
    case 0x71: {
      if (len < 10) return true;
      const std::uint32_t off = common::loadU32Le(q + 2), cnt = common::loadU32Le(q + 6);
      // The offset is tested before it is subtracted, so the difference cannot wrap. Offset 4790
      // may read 10 bytes but not 11; a refused read gets no reply.
      if (cnt > 64 || off > t.ring.size() || cnt > t.ring.size() - off) return true;
      out.insert(out.end(), q + 2, q + 10);
      out.insert(out.end(), t.ring.begin() + off, t.ring.begin() + off + cnt);
      break;
    }
    default:
      return false;
  }
  reply(s, d, out);
  return true;
}

}  // namespace net::sim
