// Simulated 16-stream E1 block ЧЮ-51 (type 29) on service port 0x2C0F (payload byte 0 = 1): the block state with
// two E1 groups and two Ethernet ports (alarms on stream 6), G.826 counters that grow every second, the
// Ethernet state, the statistics replies with their resets, and the date/time settings "J" with the time
// source that "K" changes.
#include <ctime>
#include <vector>

#include "common/ByteReader.h"
#include "sim/models/model_common.h"

namespace net::sim {

namespace {

constexpr std::uint16_t kBlockPort = 0x2C0F;
constexpr std::uint8_t kGroups = 2;

struct E1BlockState : SimModelState {
  std::uint32_t seconds = 0, g826Start = 0;
  std::uint32_t ethReceived = 0, ethSent = 0, ethBad = 0;
  std::uint32_t rsReceived = 0, rsSent = 0, rsBad = 0;
  std::array<std::uint32_t, 7> restarts{1, 0, 2, 0, 0, 0, 0};
  std::uint32_t mapperErrors = 0;
  std::array<std::array<std::uint16_t, 8>, 32> hdlc{};
  std::array<std::uint8_t, 4> timeSource{10, 20, 2, 1};
  long long clockOffset = 0;
};

E1BlockState& state(SimDevice& d) { return modelState<E1BlockState>(d); }

void second(Simulator&, SimDevice& d) {
  auto& m = state(d);
  ++m.seconds;
  m.ethReceived += 120;
  m.ethSent += 118;
  if (m.seconds % 10 == 0) ++m.ethBad;
  m.rsReceived += 4;
  m.rsSent += 4;
  for (std::size_t c = 0; c < m.hdlc.size(); ++c) {
    m.hdlc[c][0] = std::uint16_t(m.hdlc[c][0] + 3);
    m.hdlc[c][5] = std::uint16_t(m.hdlc[c][5] + 3);
    if (c == 5 && m.seconds % 5 == 0) ++m.hdlc[c][1];
  }
}

std::tm blockTime(const E1BlockState& m) {
  const std::time_t now = std::time(nullptr) + m.clockOffset;
  std::tm t{};
  localtime_r(&now, &t);
  return t;
}

void putSixBytes(std::vector<std::uint8_t>& r, const std::tm& t) {
  r.insert(r.end(), {std::uint8_t(t.tm_mday), std::uint8_t(t.tm_mon + 1), std::uint8_t(t.tm_year % 100),
                     std::uint8_t(t.tm_hour), std::uint8_t(t.tm_min), std::uint8_t(t.tm_sec)});
}

// year (u16 BE), month, weekday, day, hour, minute, second at q: the block's clock is set.
void setClock(E1BlockState& m, const std::uint8_t* q) {
  std::tm t{};
  t.tm_year = common::loadU16Be(q) - 1900;
  t.tm_mon = q[2] - 1;
  t.tm_mday = q[4];
  t.tm_hour = q[5];
  t.tm_min = q[6];
  t.tm_sec = q[7];
  t.tm_isdst = -1;
  const std::time_t set = std::mktime(&t);
  if (set != std::time_t(-1)) m.clockOffset = (long long)set - (long long)std::time(nullptr);
}

std::vector<std::uint8_t> blockState(const SimDevice& d) {
  std::vector<std::uint8_t> r(69, 0);
  r[0] = 1;
  r[1] = 1;
  r[14] = std::uint8_t(d.hard >> 8);
  r[15] = std::uint8_t(d.hard);
  common::storeU16Be(&r[16], d.soft);
  r[20] = kGroups;
  r[21] = 2;
  r[22] = 0x02;               // warning: a stream has an alarm
  r[23 + 5] = 0x24;           // stream 6: LOF and remote alarm
  common::storeU16Be(&r[43], 0x0008);  // stream 4 looped
  common::storeU16Be(&r[45], 0x000F);  // CRC-4 on streams 1-4
  r[47] = 0x02;               // streams 5-8 AMI
  for (int i = 0; i < 16; ++i) r[48 + i] = i == 0 ? 0 : 1;  // stream 1 internal, the rest from stream 1
  r[64] = 0x30;               // both Ethernet ports enabled
  r[66] = 1;
  r[67] = 4;
  r[68] = 2;
  return r;
}

std::vector<std::uint8_t> g826(const E1BlockState& m, std::uint8_t code) {
  std::vector<std::uint8_t> r(90, 0);
  r[0] = 1;
  r[1] = code;
  const std::uint32_t total = m.seconds - m.g826Start + 7200;
  for (int k = 0; k < 4; ++k) {
    const int stream = 4 * (code - 2) + k + 1;
    std::uint8_t* p = &r[std::size_t(2 + 22 * k)];
    const bool alarmed = stream == 6;
    common::storeU32Be(p, alarmed ? total / 600 : 0);          // SES
    common::storeU32Be(p + 4, alarmed ? total / 60 : stream == 2 ? total / 1800 : 0);  // ES
    common::storeU32Be(p + 8, alarmed ? total / 20 : 0);       // errors
    common::storeU32Be(p + 12, alarmed ? 30 : 0);              // UAS
    common::storeU32Be(p + 16, total);
    p[20] = stream <= 4 ? 2 : stream == 7 ? 1 : 0;            // BBE with CRC-4, CV on 7, else FAS
  }
  return r;
}

void request(Simulator& s, SimDevice& d) {
  if (reqPort(d) != kBlockPort || reqLen(d) < 2) return;
  const std::uint8_t* q = reqPayload(d);
  const std::size_t n = reqLen(d);
  if (q[0] != 1) return;
  auto& m = state(d);
  std::vector<std::uint8_t> r{1, q[1]};
  auto be32 = [&](std::uint32_t v) {
    r.resize(r.size() + 4);
    common::storeU32Be(&r[r.size() - 4], v);
  };
  switch (q[1]) {
    case 1: reply(s, d, blockState(d)); return;
    case 2: case 3: case 4: case 5: reply(s, d, g826(m, q[1])); return;
    case 6:
      r.insert(r.end(), {156, 156, 0x01, 0x02});  // 9984 kbit/s each, filtering on Ethernet 1, Ethernet 2 without link
      break;
    case 0x0A: m.g826Start = m.seconds + 7200; return;
    case 0x10:
      be32(m.ethReceived);
      be32(m.ethSent);
      be32(m.ethBad);
      break;
    case 0x11:
      r.insert(r.end(), {3, 2, 2});
      be32(m.rsReceived);
      be32(m.rsSent);
      be32(m.rsBad);
      be32(0x07);
      r.resize(29, 0);
      break;
    case 0x12: {
      be32(m.mapperErrors);
      be32(41000 + (m.seconds % 7) * 64);
      be32(52000);
      be32(131072);
      for (std::uint32_t c : m.restarts) be32(c);
      putSixBytes(r, blockTime(m));
      break;
    }
    case 0x13: {
      if (n < 4) return;
      const std::uint8_t first = q[2];
      std::uint8_t count = q[3];
      if (first >= 32) return;
      if (first + count > 32) count = std::uint8_t(32 - first);
      r.insert(r.end(), {first, count});
      for (std::uint8_t c = 0; c < count; ++c)
        for (std::uint16_t v : m.hdlc[first + c]) r.insert(r.end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
      break;
    }
    case 26: m.ethReceived = m.ethSent = m.ethBad = 0; return;
    case 27: m.rsReceived = m.rsSent = m.rsBad = 0; return;
    case 29: m.hdlc = {}; return;
    case 28:
      m.restarts = {};
      m.mapperErrors = 0;
      return;
    case 0x4C:
      if (n >= 10) setClock(m, q + 2);
      return;
    case 0x4A:
      putSixBytes(r, blockTime(m));
      r.insert(r.end(), m.timeSource.begin(), m.timeSource.end());
      break;
    case 0x4B:
      if (n >= 14) {
        m.timeSource = {q[2], q[3], q[4], q[5]};
        setClock(m, q + 6);
      }
      return;
    default: return;
  }
  reply(s, d, r);
}

}  // namespace

void RegisterE1BlockModel(Simulator& s) {
  s.registerModel(polledModel(s, 29, request, second, setupState<E1BlockState>(s)));
}

}  // namespace net::sim
