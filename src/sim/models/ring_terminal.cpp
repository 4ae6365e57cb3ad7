// Simulated optical ring terminal ЯУ-21/22 (type 25) on service port 0x2C0B (requests [01 op ...], counters
// big-endian): two optical ports, four E1 groups and two Ethernet ports, all in service with no alarm as the
// terminal's status reports; G.826 counters growing every second within a working line's share of errored
// seconds (stream 6 reserved, stream 8 switched off) and zeroed by 0x0A; stream loopbacks
// 0x21/0x22 and the forced laser 0x71/0x72, each dropped when its hold request (0x23, 0x73) stays away for
// ten seconds; every statistics page with its resets; a clock that 0x63 sets; an SFP module with diagnostics on
// port 1 and none on port 2. Hardware 3.0 works in line mode, older hardware in ring mode (its HDLC page in
// the 50-byte layout of hardware 2.0).
// The configuration (general record and the two channel maps, kept in wire order) is read with '0'-'2',
// written with '@', 'A', 'B' into a pending set and applied with 'P': the identification's mode, masks and
// reserve follow the applied record. 'Q' restarts the unit in the other mode after a pause of silence, or is
// refused with 0x51 (SimRingTerminalRefuseMode). The ring-mode terminal starts with a reserved pair and
// transit channels.
#include <algorithm>
#include <array>
#include <vector>

#include "common/ByteReader.h"
#include "sim/models/model_common.h"

namespace net::sim {

namespace {

constexpr std::uint16_t kRingTerminalPort = 0x2C0B;
constexpr std::uint32_t kRingHoldSeconds = 10;
constexpr std::uint32_t kRingRestartMs = 8000;

// The configuration blocks: the 18-byte record in wire order and the two 73-byte maps.
struct RingTerminalConfig {
  std::array<std::uint8_t, 18> record{};
  std::array<std::array<std::uint8_t, 73>, 2> maps{};
};

struct RingTerminalState : SimModelState {
  std::uint32_t seconds = 0, g826Start = 0;
  std::array<std::uint8_t, 4> loopback{};
  std::uint32_t loopbackHeld = 0;
  bool laserForced = false;
  std::uint32_t laserHeld = 0;
  std::uint32_t ethReceived = 0, ethSent = 0, ethBad = 0;
  std::uint32_t rsReceived = 0, rsSent = 0, rsBad = 0;
  std::array<std::uint32_t, 32> hdlc{};
  std::array<std::uint32_t, 7> restarts{1, 0, 2, 0, 1, 0, 0};
  std::uint32_t mapperRewrites = 3;
  long long clockOffset = 0;
  bool configured = false, ringMode = false, refuseMode = false;
  std::uint32_t silentUntil = 0;
  RingTerminalConfig active, pending;
};

RingTerminalState& ringState(SimDevice& d) { return modelState<RingTerminalState>(d); }

// The hardware word holds the major version in its low byte (the variant the device tree names the model by:
// 1 or 3 a ЯУ-21, 2 or 4 a ЯУ-22) and the minor version in its high byte.
std::uint8_t ringMajor(const SimDevice& d) { return std::uint8_t(d.hard & 0xFF); }
std::uint8_t ringMinor(const SimDevice& d) { return std::uint8_t(d.hard >> 8); }
bool ringModeDevice(const SimDevice& d) { return ringMajor(d) < 3; }

// The configuration a terminal starts with. Line: port 1 Master, port 2 Slave, streams 1-7 on port 1 and 9-16
// on port 2 (stream 8 off, stream 6 reserved), Ethernet 1 on 23 channels of port 1, Ethernet 2 on 11 of port
// 2. Ring: priority 5, stream 6 as a reserved pair in channel 6 of both ports, channels 41-50 transit.
RingTerminalConfig ringStartConfig(bool ring) {
  RingTerminalConfig c;
  auto& r = c.record;
  r[0] = ring ? 5 : 0x10;
  common::storeU32Be(&r[1], 0x000FFF7F);
  r[15] = ring ? 0x10 : 0x00;
  common::storeU16Be(&r[16], 0x0020);
  for (std::uint8_t n = 0; n < 7; ++n) c.maps[0][n] = std::uint8_t(0x40 + n);
  for (std::uint8_t n = 8; n < 16; ++n) c.maps[1][std::size_t(n)] = std::uint8_t(0x40 + n);
  for (std::size_t i = 16; i < 39; ++i) c.maps[0][i] = 0x80;
  if (ring) {
    c.maps[0][5] = c.maps[1][5] = 0xC5;
    for (std::size_t i = 40; i < 50; ++i) c.maps[0][i] = c.maps[1][i] = 0x20;
  } else {
    for (std::size_t i = 16; i < 27; ++i) c.maps[1][i] = 0x81;
  }
  return c;
}

void ringConfigure(const SimDevice& d, RingTerminalState& m) {
  if (m.configured) return;
  m.configured = true;
  m.ringMode = ringModeDevice(d);
  m.active = m.pending = ringStartConfig(m.ringMode);
}

void ringPut32(std::vector<std::uint8_t>& r, std::uint32_t v) {
  r.resize(r.size() + 4);
  common::storeU32Be(&r[r.size() - 4], v);
}

std::vector<std::uint8_t> ringIdentity(const SimDevice& d, const RingTerminalState& m) {
  std::vector<std::uint8_t> r(35, 0);
  r[0] = 1;
  r[1] = 0x60;
  std::uint8_t* id = &r[2];
  id[12] = ringMajor(d);
  id[13] = ringMinor(d);
  id[14] = std::uint8_t(d.soft >> 8);
  id[15] = std::uint8_t(d.soft);
  id[17] = 2;                                    // optical ports
  id[18] = 4;                                    // E1 groups
  id[19] = 2;                                    // Ethernet ports
  const auto& rec = m.active.record;
  const std::uint32_t interfaces = common::loadU32Be(&rec[1]);
  id[20] = m.ringMode ? 0x10 : 0x00;
  id[21] = m.ringMode ? 0x10 : rec[0];           // port modes
  common::storeU16Le(&id[22], std::uint16_t(interfaces));
  id[24] = std::uint8_t((interfaces >> 16) & 0x0F);
  id[26] = 0x00;
  id[27] = 0x00;
  common::storeU16Le(&id[28], common::loadU16Be(&rec[16]));
  id[30] = 2;
  id[31] = 1;
  id[32] = 5;
  return r;
}

std::vector<std::uint8_t> ringOpticalPorts(const RingTerminalState& m) {
  std::vector<std::uint8_t> r{1, 0x01};
  const std::uint32_t t = m.seconds - m.g826Start;
  for (int p = 0; p < 2; ++p) {
    r.push_back(1);                              // receiving data
    r.push_back(0x00);                           // no alarm
    ringPut32(r, t / 60 + std::uint32_t(p));     // ES
    ringPut32(r, t / 1200);                      // SES
    ringPut32(r, t / 7);                         // BBE
    ringPut32(r, 0);
    ringPut32(r, 0);                             // UAS
    ringPut32(r, 0);
    ringPut32(r, 0);
    ringPut32(r, t);                             // elapsed
  }
  return r;
}

std::vector<std::uint8_t> ringStreams(const RingTerminalState& m, std::uint8_t code) {
  std::vector<std::uint8_t> r{1, code};
  const std::uint32_t t = m.seconds - m.g826Start;
  for (int i = 0; i < 4; ++i) {
    const int stream = (code - 2) * 4 + i + 1;
    ringPut32(r, t / 1200);                      // SES
    ringPut32(r, t / 60);                        // ES
    ringPut32(r, t / 11 + std::uint32_t(stream));  // error counter
    ringPut32(r, 0);                             // UAS
    ringPut32(r, t);
    r.push_back(stream % 4 == 1 ? 0x01 : stream % 4 == 2 ? 0x06 : 0x08);
    r.push_back(0x00);                           // no alarm
  }
  return r;
}

std::vector<std::uint8_t> ringSfp(std::uint8_t port) {
  std::vector<std::uint8_t> r(56, 0);
  r[0] = 1;
  r[1] = 0x61;
  r[2] = port;
  if (port != 1) return r;  // no module on port 2
  r[3] = 7;                 // LC
  r[4] = 1;                 // 8B10B
  r[5] = 12;
  r[6] = 20;
  r[8] = 0x04;
  r[9] = 0x40;              // diagnostics, internally calibrated
  r[10] = 31;
  r[11] = 0x80;
  common::storeU16Be(&r[12], 33120);
  common::storeU16Be(&r[14], 9000);
  common::storeU16Be(&r[16], 2512);
  common::storeU16Be(&r[18], 398);
  return r;
}

void ringHdlcPage(const SimDevice& d, const RingTerminalState& m, std::vector<std::uint8_t>& r, std::size_t first) {
  const bool old = std::uint16_t(ringMajor(d) + 256 * ringMinor(d)) < 3;
  const std::size_t count = old ? 12 : 16;
  for (std::size_t i = 0; i < count; ++i) ringPut32(r, m.hdlc[first + i]);
}

void ringRequest(Simulator& s, SimDevice& d) {
  if (reqPort(d) != kRingTerminalPort || reqLen(d) < 2) return;
  const std::uint8_t* q = reqPayload(d);
  const std::size_t n = reqLen(d);
  if (q[0] != 1) return;
  auto& m = ringState(d);
  ringConfigure(d, m);
  if (s.clock() < m.silentUntil) return;  // restarting
  std::vector<std::uint8_t> r{1, q[1]};
  switch (q[1]) {
    case '0': r.insert(r.end(), m.active.record.begin(), m.active.record.end()); break;
    case '1': case '2': {
      const auto& map = m.active.maps[q[1] == '1' ? 0 : 1];
      r.insert(r.end(), map.begin(), map.end());
      break;
    }
    case '@':
      if (n < 20) return;
      std::copy(q + 2, q + 20, m.pending.record.begin());
      break;
    case 'A': case 'B':
      if (n < 75) return;
      std::copy(q + 2, q + 75, m.pending.maps[q[1] == 'A' ? 0 : 1].begin());
      break;
    case 'P':
      if (n < 10) return;
      m.active = m.pending;
      break;
    case 'Q':
      if (n < 3) return;
      if (m.refuseMode) {
        r[1] = 0x51;
        break;
      }
      if ((q[2] == 0x10) != m.ringMode) {
        m.ringMode = q[2] == 0x10;
        m.active = m.pending = ringStartConfig(m.ringMode);
        m.silentUntil = s.clock() + kRingRestartMs;
      }
      return;
    case 0x01: reply(s, d, ringOpticalPorts(m)); return;
    case 0x02: case 0x03: case 0x04: case 0x05: reply(s, d, ringStreams(m, q[1])); return;
    case 0x06: r.insert(r.end(), {48, 48, 0x01, 0x00}); break;  // filter on port 1, both links up
    case 0x0A: m.g826Start = m.seconds; return;
    case 0x10:
      ringPut32(r, m.ethReceived);
      ringPut32(r, m.ethSent);
      ringPut32(r, m.ethBad);
      break;
    case 0x11: case 0x14: ringHdlcPage(d, m, r, q[1] == 0x11 ? 0 : 16); break;
    case 0x12:
      r.insert(r.end(), {4, 1, 1});
      ringPut32(r, m.rsReceived);
      ringPut32(r, m.rsSent);
      ringPut32(r, m.rsBad);
      ringPut32(r, 0x0000000B);                  // stations 0, 1 and 3
      r.resize(29, 0);
      break;
    case 0x13: {
      ringPut32(r, m.mapperRewrites);
      ringPut32(r, 41000 + (m.seconds % 5) * 128);
      ringPut32(r, 52000);
      ringPut32(r, 131072);
      for (std::uint32_t c : m.restarts) ringPut32(r, c);
      const std::tm t = SimDeviceClock(m.clockOffset);
      r.insert(r.end(), {std::uint8_t(t.tm_mday), std::uint8_t(t.tm_mon + 1), std::uint8_t(t.tm_year % 100),
                         std::uint8_t(t.tm_hour), std::uint8_t(t.tm_min), std::uint8_t(t.tm_sec)});
      break;
    }
    case 0x18: m.ethReceived = m.ethSent = m.ethBad = 0; return;
    case 0x19: for (std::size_t i = 0; i < 8; ++i) m.hdlc[i] = 0; return;
    case 0x1A: for (std::size_t i = 8; i < 16; ++i) m.hdlc[i] = 0; return;
    case 0x1D: for (std::size_t i = 16; i < 32; ++i) m.hdlc[i] = 0; return;
    case 0x1B: m.rsReceived = m.rsSent = m.rsBad = 0; return;
    case 0x1C:
      m.restarts = {};
      m.mapperRewrites = 0;
      return;
    case 0x20: r.insert(r.end(), m.loopback.begin(), m.loopback.end()); break;
    case 0x21: case 0x22: {
      if (n < 3 || q[2] < 1 || q[2] > 16) return;
      const int g = (q[2] - 1) / 4, bit = ((q[2] - 1) % 4) ^ 1;
      if (q[1] == 0x21) m.loopback[std::size_t(g)] = std::uint8_t(m.loopback[std::size_t(g)] | (1u << bit));
      else m.loopback[std::size_t(g)] = std::uint8_t(m.loopback[std::size_t(g)] & ~(1u << bit));
      m.loopbackHeld = m.seconds;
      return;
    }
    case 0x23: m.loopbackHeld = m.seconds; return;
    case 0x60: reply(s, d, ringIdentity(d, m)); return;
    case 0x61: if (n >= 3) reply(s, d, ringSfp(q[2])); return;
    case 0x62:
      r.insert(r.end(), {1, 0, 2, 3, 1, 2});
      r.insert(r.end(), {0x81, 0, 0x10, 0, 0, 0, 0, 0, 0, 0});
      r.insert(r.end(), {0, 0x03, 0, 0, 0, 0, 0, 0, 0, 0x01});
      break;
    case 0x63: if (n >= 10) SimSetDeviceClock(m.clockOffset, q + 2); return;
    case 0x71: case 0x72:
      m.laserForced = q[1] == 0x71;
      m.laserHeld = m.seconds;
      break;
    case 0x73: m.laserHeld = m.seconds; return;
    default: return;
  }
  reply(s, d, r);
}

void ringSecond(Simulator&, SimDevice& d) {
  auto& m = ringState(d);
  ++m.seconds;
  m.ethReceived += 40;
  m.ethSent += 38;
  if (m.seconds % 9 == 0) ++m.ethBad;
  m.rsReceived += 5;
  m.rsSent += 5;
  for (std::size_t i = 0; i < m.hdlc.size(); ++i) m.hdlc[i] += std::uint32_t(i % 8 == 0 || i % 8 == 5 ? 10 : 0);
  if (m.seconds - m.loopbackHeld > kRingHoldSeconds) m.loopback = {};
  if (m.laserForced && m.seconds - m.laserHeld > kRingHoldSeconds) m.laserForced = false;
}

}  // namespace

void SimRingTerminalRefuseMode(SimDevice& d, bool refuse) {
  if (d.type == 25) ringState(d).refuseMode = refuse;
}

const std::array<std::uint8_t, 18>* SimRingTerminalRecord(SimDevice& d) {
  if (d.type != 25) return nullptr;
  auto& m = ringState(d);
  ringConfigure(d, m);
  return &m.active.record;
}

void RegisterRingTerminalModel(Simulator& s) {
  s.registerModel(polledModel(s, 25, ringRequest, ringSecond, setupState<RingTerminalState>(s)));
}

}  // namespace net::sim
