// Simulated SHDSL/E1 board ЯЧ-32 (type 35) on service port 0x2C15: identity with one blocked pair, the board's
// clock, eight pair states and the external and internal E1 streams with counters that grow every second, the
// statistics with their resets, and a real 27005-byte configuration container (29 sections with their CRCs)
// that the transfer reads window by window and writes, the write taking effect on "apply".
#include <algorithm>
#include <ctime>
#include <vector>

#include "common/ByteReader.h"
#include "common/crc16.h"
#include "sim/models/model_common.h"

namespace net::sim {

namespace {

constexpr std::uint16_t kBoardPort = 0x2C15;
constexpr std::size_t kSections = 29;           // ids 2 to 30
constexpr std::size_t kHead = 1 + 14 * kSections;  // 407
constexpr std::uint8_t kBlockedPairs = 0x01;     // pair index 0 ("Пара 8")

std::size_t sectionLength(std::uint16_t id) { return id <= 9 ? 27 : id <= 29 ? 1061 : 5162; }

// The board's container of its default configuration, in wire form: every pair record with bit 5 of its
// (big-endian) word at 1, every E1 section with byte 20 = 1 and byte 21 = 0x08.
std::vector<std::uint8_t> defaultContainer() {
  std::vector<std::uint8_t> c(kHead);
  c[0] = std::uint8_t(kSections);
  std::size_t at = kHead;
  for (std::uint16_t id = 2; id <= 30; ++id) {
    std::vector<std::uint8_t> sec(sectionLength(id), 0);
    if (id <= 9) sec[2] = 0x20;
    else if (id <= 29) {
      sec[20] = 1;
      sec[21] = 0x08;
    }
    std::uint8_t* e = &c[1 + (id - 2u) * 14];
    common::storeU16Be(e, id);
    common::storeU32Be(e + 2, std::uint32_t(at));
    common::storeU32Be(e + 6, std::uint32_t(sec.size()));
    common::storeU32Be(e + 10, Crc16Update(0xFFFF, sec.data(), sec.size()));
    c.insert(c.end(), sec.begin(), sec.end());
    at += sec.size();
  }
  return c;
}

struct ShdslE1BoardState : SimModelState {
  std::uint32_t seconds = 0;          // since the board started
  std::uint32_t g826Start = 0;        // seconds at the last G.826 restart
  std::uint32_t systemRestarts = 3, softRestarts = 1;
  std::array<std::array<std::uint16_t, 8>, 32> hdlc{};
  std::uint32_t rsReceived = 0, rsSent = 0, rsBad = 0;
  std::array<std::array<std::uint32_t, 5>, 9> eth{};
  std::vector<std::uint8_t> container = defaultContainer();
  std::vector<std::uint8_t> staged;   // what a write has sent, taken on apply
  long long clockOffset = 0;          // seconds between the clock set (0x60 01) and the host's
  std::vector<std::uint8_t> lastClockSet;  // the last clock command as received
};

ShdslE1BoardState& yqState(SimDevice& d) { return modelState<ShdslE1BoardState>(d); }

void yqSecond(Simulator&, SimDevice& d) {
  auto& m = yqState(d);
  ++m.seconds;
  for (auto& ch : m.hdlc) {
    ch[0] = std::uint16_t(ch[0] + 5);
    ch[5] = std::uint16_t(ch[5] + 5);
  }
  m.rsReceived += 7;
  m.rsSent += 7;
  for (std::size_t p = 0; p < m.eth.size(); ++p) {
    m.eth[p][0] += std::uint32_t(10 + p);
    m.eth[p][3] += std::uint32_t(10 + p);
  }
}

std::uint32_t elapsed(const ShdslE1BoardState& m) { return m.seconds - m.g826Start + 3600; }

void pairState(Simulator& s, SimDevice& d, std::uint8_t index) {
  const auto& m = yqState(d);
  std::vector<std::uint8_t> r(42, 0);
  r[0] = 0x10;
  r[1] = index;
  std::uint8_t* p = &r[2];
  const bool up = true;  // every pair in service: the board reports the norm state
  p[0] = up ? 3 : 1;
  common::storeU16Le(p + 1, std::uint16_t(64 * (8 + 3 * index)));
  p[4] = std::uint8_t(std::int8_t(up ? 12 - index : -3));
  p[5] = std::uint8_t(4 + index);
  const std::uint32_t t = elapsed(m);
  common::storeU32Le(p + 6, up ? t / 600 + index : 0);       // ES
  common::storeU32Le(p + 10, index == 6 ? t / 3600 : 0);     // SES
  common::storeU32Le(p + 14, up ? t / 60 : 0);               // BBE
  common::storeU32Le(p + 22, up ? 2 : t);                    // UAS
  common::storeU32Le(p + 34, t);
  p[38] = up ? 0 : 2;
  p[39] = std::uint8_t(3 + index % 4);
  reply(s, d, r);
}

void extStreams(Simulator& s, SimDevice& d, std::uint8_t code) {
  const auto& m = yqState(d);
  std::vector<std::uint8_t> r(46, 0);
  r[0] = code;
  const std::uint32_t t = elapsed(m);
  for (int k = 0; k < 2; ++k) {
    const int stream = (code == 0x40 ? 17 : 19) + k;
    std::uint8_t* p = &r[std::size_t(2 + 22 * k)];
    common::storeU32Le(p, 0);
    common::storeU32Le(p + 4, stream == 18 ? t / 900 : 0);
    common::storeU32Le(p + 8, stream == 18 ? t / 30 : 0);
    common::storeU32Le(p + 12, 0);
    common::storeU32Le(p + 16, t);
    switch (stream) {
      case 17: p[20] = 0x0E; break;          // CRC-4 both ways, HDB3
      case 18: p[20] = 0x09; break;          // code violations counted, HDB3
      case 19: p[20] = 0x18; break;          // looped (a test state, not an alarm), HDB3
      default: p[20] = 0x88; break;          // blocked
    }
  }
  reply(s, d, r);
}

void boardDate(Simulator& s, SimDevice& d) {
  const std::time_t now = std::time(nullptr) + yqState(d).clockOffset;
  std::tm t{};
  localtime_r(&now, &t);
  std::vector<std::uint8_t> r(10, 0);
  r[0] = 0x61;
  common::storeU16Le(&r[2], std::uint16_t(t.tm_year + 1900));
  r[4] = std::uint8_t(t.tm_mon + 1);
  r[6] = std::uint8_t(t.tm_mday);
  r[7] = std::uint8_t(t.tm_hour);
  r[8] = std::uint8_t(t.tm_min);
  r[9] = std::uint8_t(t.tm_sec);
  reply(s, d, r);
}

// 0x60 01 with year (u16 LE), month, weekday, day, hour, minute, second: the board takes the clock.
void yqSetClock(SimDevice& d, const std::uint8_t* q, std::size_t n) {
  auto& m = yqState(d);
  m.lastClockSet.assign(q, q + n);
  if (n < 10) return;
  std::tm t{};
  t.tm_year = common::loadU16Le(q + 2) - 1900;
  t.tm_mon = q[4] - 1;
  t.tm_mday = q[6];
  t.tm_hour = q[7];
  t.tm_min = q[8];
  t.tm_sec = q[9];
  t.tm_isdst = -1;
  const std::time_t set = std::mktime(&t);
  if (set != std::time_t(-1)) m.clockOffset = (long long)set - (long long)std::time(nullptr);
}

void yqRequest(Simulator& s, SimDevice& d) {
  if (reqPort(d) != kBoardPort || reqLen(d) == 0) return;
  auto& m = yqState(d);
  const std::uint8_t* q = reqPayload(d);
  const std::size_t n = reqLen(d);
  auto& c = m.container;
  auto span = [&](std::uint32_t off, std::uint32_t len, std::size_t size) {
    return std::uint64_t(off) + len <= size;
  };
  switch (q[0]) {
    case 0x01: {
      std::vector<std::uint8_t> r(15, 0);
      r[0] = 0x01;
      common::storeU16Le(&r[1], d.hard);
      common::storeU16Le(&r[3], d.soft);
      common::storeU16Le(&r[5], 0x0103);
      r[7] = 1;
      r[8] = 4;
      r[9] = 2;
      r[10] = kBlockedPairs;
      r[14] = 0x00;  // no page carries an alarm: the board reports the norm state
      reply(s, d, r);
      break;
    }
    case 0x61: boardDate(s, d); break;
    case 0x60:
      if (n >= 2 && q[1] == 0x01) yqSetClock(d, q, n);
      break;
    case 0x10:
      if (n >= 2 && q[1] < 8) pairState(s, d, q[1]);
      break;
    case 0x40:
    case 0x41: extStreams(s, d, q[0]); break;
    case 0x44: {
      std::vector<std::uint8_t> r(12, 0);
      r[0] = 0x44;
      common::storeU16Le(&r[2], 0xFFFF);   // HDB3
      common::storeU16Le(&r[4], 0x00FF);   // CRC-4 on streams 1-8
      common::storeU16Le(&r[6], 0x0004);   // stream 3 looped
      common::storeU16Le(&r[8], 0xF000);   // streams 13-16 blocked
      common::storeU16Le(&r[10], 0x0000);  // no LOF
      reply(s, d, r);
      break;
    }
    case 0x14: m.g826Start = m.seconds + 3600; break;  // the counters start again from 0
    case 0x15: {
      std::vector<std::uint8_t> r(18, 0);
      r[0] = 0x15;
      common::storeU16Le(&r[2], 32);
      common::storeU16Le(&r[4], 1001);
      common::storeU16Le(&r[6], std::uint16_t(600 - m.seconds % 50));
      common::storeU16Le(&r[8], 500);
      common::storeU16Le(&r[10], std::uint16_t(m.systemRestarts));
      common::storeU16Le(&r[12], std::uint16_t(m.softRestarts));
      common::storeU32Be(&r[14], 0x08);  // watchdog
      reply(s, d, r);
      break;
    }
    case 0x16: m.systemRestarts = m.softRestarts = 0; break;
    case 0x11:
      if (n >= 2 && q[1] <= 28) {
        std::vector<std::uint8_t> r(66, 0);
        r[0] = 0x11;
        r[1] = q[1];
        for (std::size_t j = 0; j < 4; ++j)
          for (std::size_t k = 0; k < 8; ++k) common::storeU16Le(&r[2 + j * 16 + k * 2], m.hdlc[q[1] + j][k]);
        reply(s, d, r);
      }
      break;
    case 0x12:
      if (n >= 2 && q[1] <= 28)
        for (std::size_t j = 0; j < 4; ++j) m.hdlc[q[1] + j] = {};
      break;
    case 0x17: {
      std::vector<std::uint8_t> r(22, 0);
      r[0] = 0x17;
      r[2] = 4;  // master
      r[3] = 1;
      r[4] = 1;
      common::storeU32Le(&r[6], m.rsReceived);
      common::storeU32Le(&r[10], m.rsSent);
      common::storeU32Le(&r[14], m.rsBad);
      common::storeU32Le(&r[18], 0x0B);
      reply(s, d, r);
      break;
    }
    case 0x18: m.rsReceived = m.rsSent = m.rsBad = 0; break;
    case 0x42:
      if (n >= 2 && q[1] <= 6) {
        std::vector<std::uint8_t> r(62, 0);
        r[0] = 0x42;
        r[1] = q[1];
        for (std::size_t j = 0; j < 3; ++j)
          for (std::size_t f = 0; f < 5; ++f) common::storeU32Le(&r[2 + j * 20 + f * 4], m.eth[q[1] + j][f]);
        reply(s, d, r);
      }
      break;
    case 0x43: m.eth = {}; break;
    // The configuration transfer.
    case 0x20: {
      std::vector<std::uint8_t> r(9, 0);
      r[0] = 0x20;
      common::storeU32Le(&r[1], std::uint32_t(c.size()));
      common::storeU16Be(&r[5], d.hard);
      common::storeU16Be(&r[7], d.soft);
      reply(s, d, r);
      break;
    }
    case 0x23:
      if (n >= 7) {
        const std::uint32_t off = common::loadU32Le(q + 1);
        const std::uint16_t len = common::loadU16Le(q + 5);
        if (!span(off, len, c.size())) break;
        std::vector<std::uint8_t> r(q, q + 7);
        r.resize(9);
        common::storeU16Le(&r[7], Crc16Update(0xFFFF, c.data() + off, len));
        reply(s, d, r);
      }
      break;
    case 0x21:
      if (n >= 7) {
        const std::uint32_t off = common::loadU32Le(q + 1);
        const std::uint16_t len = common::loadU16Le(q + 5);
        if (len > 100 || !span(off, len, c.size())) break;
        std::vector<std::uint8_t> r(q, q + 7);
        r.insert(r.end(), c.begin() + off, c.begin() + off + len);
        reply(s, d, r);
      }
      break;
    case 0x22: {
      const std::uint8_t r[1] = {0x22};
      reply(s, d, r);
      break;
    }
    case 0x30: {
      m.staged = c;
      std::vector<std::uint8_t> r(7, 0);
      r[0] = 0x30;
      common::storeU16Be(&r[5], d.hard);
      reply(s, d, r);
      break;
    }
    case 0x31:
      if (n >= 7) {
        const std::uint32_t off = common::loadU32Le(q + 1);
        const std::uint16_t len = common::loadU16Le(q + 5);
        if (m.staged.empty()) m.staged = c;
        if (len > 100 || n < 7u + len || !span(off, len, m.staged.size())) break;
        std::copy_n(q + 7, len, m.staged.begin() + off);
        reply(s, d, std::span<const std::uint8_t>(q, 7));
      }
      break;
    case 0x50: {
      if (!m.staged.empty()) c = std::move(m.staged);
      m.staged.clear();
      const std::uint8_t r[1] = {0x50};
      reply(s, d, r);
      break;
    }
    default: break;
  }
}

}  // namespace

const std::vector<std::uint8_t>* SimShdslE1BoardContainer(const SimDevice& d) {
  if (d.type != 35 || !d.model) return nullptr;
  return &modelState<ShdslE1BoardState>(d).container;
}

const std::vector<std::uint8_t>* SimShdslE1BoardLastClock(const SimDevice& d) {
  if (d.type != 35 || !d.model) return nullptr;
  return &modelState<ShdslE1BoardState>(d).lastClockSet;
}

void RegisterShdslE1BoardModel(Simulator& s) {
  s.registerModel(polledModel(s, 35, yqRequest, yqSecond, setupState<ShdslE1BoardState>(s)));
}

}  // namespace net::sim
