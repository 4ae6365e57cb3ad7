// Simulated line terminal (type 14) as the head of a line path: the block model's port list and routing,
// and on 11266 (0x2C02) both the modem's own requests and the rack envelope [00 80 unit command ...] for
// the units behind it. The line: slot 1 the head modem itself (LT), slot 2 a ЖОЛ-9 (type 15) and slot 3
// a ЖОЛ-63К (type 22) regenerator, both software 2.9 with jitter, Z counters and calibration, and slot 4
// the far-end unit, whose address is the next node of the head's segment: a channel unit (type 16), or the
// ЯЧ-32 board (type 35) when that node is one (in the sample network the device that follows the rack head).
// Counters grow second by second with the simulator's clock (which counts milliseconds) as those of working
// lines; the G.826 restart starts them again; the digital loop shows in state byte 21 bit 6; the head's
// interface mask follows the streams its configuration carries.
// The head modem also keeps its configuration and serves its statistics, log files and E1 pointer snapshot
// (line_terminal_modem.cpp).
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "common/ByteReader.h"
#include "common/cp1251.h"
#include "sim/models/line_terminal_modem.h"
#include "sim/models/model_common.h"

namespace net::sim {

namespace {

constexpr std::uint16_t kTerminalPort = 11266;
constexpr int kSlots = 4;

struct RegenUnit {
  std::array<std::uint8_t, 23> image{};
  bool loop = false;
  bool applied = false;
  std::uint32_t g826Since = 0;
};

struct LineTerminalState : SimModelState {
  bool started = false;
  bool loop = false;             // the head modem's digital loop
  std::uint32_t g826Since = 0;   // the head modem's G.826 start
  std::array<RegenUnit, 2> regens{};  // slots 2 and 3
  SimModemTools tools;                // the head modem's configuration, statistics, logs and snapshot
};

LineTerminalState& ltState(SimDevice& d) { return modelState<LineTerminalState>(d); }

void start(Simulator& s, SimDevice& d) {
  auto& m = ltState(d);
  if (m.started) return;
  m.started = true;
  m.g826Since = s.clock();
  const char* labels[] = {"РГ-1 км 12", "РГ-2 км 25"};
  for (int i = 0; i < 2; ++i) {
    auto& r = m.regens[std::size_t(i)];
    r.g826Since = s.clock();
    r.image = {};
    r.image[0] = 0x04 | 0x40;  // LT channel counts fixed, jitter suppression on
    r.image[3] = r.image[4] = 32;
    r.image[5] = r.image[6] = 0x02;  // TCPAM-32
    const std::string l = common::utf8ToCp1251(labels[i]);
    std::memcpy(r.image.data() + 7, l.data(), std::min<std::size_t>(l.size(), 16));
  }
}

void ltPut16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) { common::storeU16Le(&b[at], v); }
void ltPut32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) { common::storeU32Le(&b[at], v); }

// A 41-byte pair record (the modem's pairs and the regenerator's sides share it) at `at`; `seed` varies it.
void sideRecord(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t elapsed, int seed) {
  b[at + 0] = 3;                                    // Data
  ltPut16(b, at + 1, std::uint16_t(32 * 64));         // 32 channels
  b[at + 3] = 0;
  b[at + 4] = std::uint8_t(std::int8_t(12 + seed));  // signal/noise
  b[at + 5] = std::uint8_t(18 + 2 * seed);           // attenuation
  ltPut32(b, at + 6, elapsed / (97 + seed));           // ES
  ltPut32(b, at + 10, elapsed / (1201 + seed));        // SES
  ltPut32(b, at + 14, elapsed / (13 + seed));          // BBE
  ltPut32(b, at + 22, 0);                              // UAS: the pair in data all along
  ltPut32(b, at + 34, elapsed);                        // elapsed
  b[at + 38] = 0;
  b[at + 39] = 4;                                    // TCPAM-32
  b[at + 40] = 0;
}

// Reply 0x81 for `slot`.
bool unitInfo(Simulator& s, SimDevice& d, int slot, std::vector<std::uint8_t>& out) {
  auto& m = ltState(d);
  SimRackUnit u;
  u.address = simRackAddress(d);
  u.type = 14;
  u.hardware = d.hard;
  u.software = d.soft;
  u.status = 0x0F;
  u.state = {88, 0xFF, 0, 0, 0};
  switch (slot) {
    case 1:
      // The pairs, Ethernet and the E1 streams in service are those the modem's configuration carries.
      u.state[1] = modemInterfaceMask(s, m.tools);
      u.state[2] = m.loop ? 0x40 : 0;
      break;
    case 2:
    case 3: {
      const auto& r = m.regens[std::size_t(slot - 2)];
      u.type = slot == 2 ? 15 : 22;
      u.hardware = slot == 2 ? 0x0001 : 0x0102;
      u.software = 0x0902;  // 2.9
      u.status = 0x03;
      u.state[1] = 0x19;  // ZG loop off, channel-block interface shown and powered
      u.state[2] = r.loop ? 0x40 : 0;
      break;
    }
    case 4: {
      u.address[3] = std::uint8_t(u.address[3] + 1);
      // The channel unit Э16 of the block at the far end: hardware 4.00 (its line flags in the interface
      // mask), software 1.22, a two-pair unit with its pairs and streams present.
      u.type = 16;
      u.hardware = 0x0004;
      u.software = 0x1601;
      u.status = 0x03;
      u.state[1] = kSimFarUnitMode;
      u.extra = kSimFarUnitPresence;
      // A ЯЧ-32 board at the far end reports itself with its own versions.
      const SimDevice* far = s.findDeviceByNode({d.nodeAddr[0], d.nodeAddr[1], d.nodeAddr[2], u.address[3]});
      if (far && far->type == 35) {
        u.type = 35;
        u.hardware = far->hard;
        u.software = far->soft;
        u.status = 0x01;
        u.state[1] = 0;
        u.extra = 0;
      }
      break;
    }
    default:
      return false;
  }
  putRackUnitInfo(out, u);
  if (u.type == 22) {
    const std::uint32_t t = s.clock() / 1000;  // seconds
    out[24] = 0x13;            // FPGA 1.3
    ltPut32(out, 25, t / 50);    // LVDS errors, pair 1
    ltPut32(out, 29, t / 70);    // pair 2
    out[33] = 5;               // delay in
    out[34] = 7;               // delay out
    out[35] = 0;               // no Z alarm
    out[36] = 4;               // DSL firmware 4.5.6
    out[37] = 5;
    out[38] = 6;
    out[39] = 1;               // a CPU update is loaded
    out[40] = std::uint8_t(20 + t % 16);  // jitter
    out[41] = 60;
    for (int i = 0; i < 4; ++i) ltPut16(out, std::size_t(42 + 2 * i), std::uint16_t(t / (5 + i)));
  }
  return true;
}

// The rack envelope through the head; replies carry (128 - slot) and the pair-B bit of the request. False when
// the request has no reply.
bool rackReply(Simulator& s, SimDevice& d, const std::uint8_t* q, std::size_t len, std::vector<std::uint8_t>& answer) {
  if (len < 4) return false;
  start(s, d);
  auto& m = ltState(d);
  const int slot = (q[2] & 0x7F) + 1;
  if (slot > kSlots) return false;
  std::vector<std::uint8_t> out{0, 0x80, std::uint8_t((128 - slot) | (q[2] & 0x80)), std::uint8_t(q[3] | 0x80)};
  RegenUnit* r = (slot == 2 || slot == 3) ? &m.regens[std::size_t(slot - 2)] : nullptr;
  const std::uint32_t now = s.clock();  // ms
  switch (q[3]) {
    case 0x01:
      if (!unitInfo(s, d, slot, out)) return false;
      break;
    case 0x20: {
      if (!r) return false;
      out.resize(28, 0);
      std::copy(r->image.begin() + 7, r->image.end(), out.begin() + 12);
      break;
    }
    case 0x04: case 0x05: case 0x06: case 0x07: {
      if (!r) return false;
      out.resize(53, 0);
      sideRecord(out, 12, (now - r->g826Since) / 1000, (q[3] - 4) + slot);
      break;
    }
    case 0x08: {
      if (!r) return false;
      out.resize(34, 0);
      ltPut16(out, 12, std::uint16_t(6200 + now / 1000 % 20));  // about 22 °C
      ltPut16(out, 14, 1500);
      ltPut16(out, 16, std::uint16_t(560 + now / 1000 % 3));
      ltPut16(out, 18, 540);
      out[20] = out[21] = 1;  // calibration reported and valid
      ltPut16(out, 22, 600);
      ltPut16(out, 24, 400);
      ltPut16(out, 26, 620);
      ltPut16(out, 28, 380);
      const float k = 85.0f;
      std::uint32_t bits;
      std::memcpy(&bits, &k, 4);
      ltPut32(out, 30, bits);
      break;
    }
    case 0x09:
      if (r) r->g826Since = now;
      return false;
    case 0x17:
    case 0x18:
      if (r) r->loop = q[3] == 0x17;
      return false;
    case 0x11:
      if (!r) return false;
      out.resize(12, 0);
      out.insert(out.end(), r->image.begin(), r->image.end());
      break;
    case 0x10:
      if (!r || len < 31) return false;
      std::copy(q + 8, q + 31, r->image.begin());
      r->applied = false;
      out.resize(12, 0);
      break;
    case 0x12:
      if (r) r->applied = true;
      return false;
    default:
      return false;
  }
  answer = std::move(out);
  return true;
}

void rackRequest(Simulator& s, SimDevice& d, const std::uint8_t* q, std::size_t len) {
  std::vector<std::uint8_t> out;
  if (rackReply(s, d, q, len, out)) reply(s, d, out);
}

// The modem's own requests: [0x00, code].
void modemRequest(Simulator& s, SimDevice& d, std::uint8_t code) {
  auto& m = ltState(d);
  const std::uint32_t elapsed = (s.clock() - m.g826Since) / 1000;  // seconds of the G.826 count
  std::vector<std::uint8_t> out{0, code};
  switch (code) {
    case 0x10:
    case 0x13:
      out.resize(43, 0);
      sideRecord(out, 2, elapsed, code == 0x10 ? 0 : 1);
      break;
    case 0x15:
    case 0x16:
      out.resize(46, 0);
      for (int k = 0; k < 2; ++k) {
        const std::size_t at = std::size_t(2 + 22 * k);
        ltPut32(out, at + 0, elapsed / 3001);   // SES
        ltPut32(out, at + 4, elapsed / 301);    // ES
        ltPut32(out, at + 8, elapsed / 17);     // errors
        ltPut32(out, at + 12, 0);               // UAS
        ltPut32(out, at + 16, elapsed);
        // The line code and CRC-4 of the stream as the modem's configuration holds them.
        out[at + 20] = modemE1Flags(s, m.tools, (code == 0x15 ? 0 : 2) + k);
        out[at + 21] = 0;
      }
      break;
    case 0x19:
      out.insert(out.end(), {100, 0, 0});  // 6400 kbit/s, filtering on, link up
      break;
    case 0x14:
      m.g826Since = s.clock();
      return;
    case 0x17:
    case 0x18:
      m.loop = code == 0x17;
      return;
    default:
      return;
  }
  reply(s, d, out);
}

void terminalRequest(Simulator& s, SimDevice& d) {
  const std::uint8_t* q = reqPayload(d);
  const std::size_t len = reqLen(d);
  if (len < 2 || !d.model) return;
  start(s, d);
  if (q[0] == 0 && q[1] == 0x80) rackRequest(s, d, q, len);
  else if (modemToolRequest(s, d, ltState(d).tools, q, len)) return;
  else if (q[0] == 0) modemRequest(s, d, q[1]);
}

}  // namespace

bool SimLineUnitReply(Simulator& s, SimDevice& head, int headSlot, const std::uint8_t* q, std::size_t len,
                      std::vector<std::uint8_t>& out) {
  if (!head.model || head.type != 14 || len < 4 || headSlot < 1 || headSlot > kSlots) return false;
  std::vector<std::uint8_t> asked(q, q + len);
  asked[2] = std::uint8_t((headSlot - 1) | (q[2] & 0x80));
  return rackReply(s, head, asked.data(), asked.size(), out);
}

void RegisterLineTerminalModel(Simulator& s) {
  SimDeviceModel m = blockModel(s, 14, [](Simulator& sim, SimDevice& d) {
    if (reqPort(d) == kTerminalPort) terminalRequest(sim, d);
  });
  m.setup = setupState<LineTerminalState>(s);
  s.registerModel(m);
}

}  // namespace net::sim
