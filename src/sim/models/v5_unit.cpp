// Simulated V5 access unit Ш-305 (type 12) on service port 0x2C00: a register file with the defaults of a V5.2
// terminal unit (reads echo the object and register bytes with the value; writes are acknowledged with the two
// bytes and kept; a V5CONF write restarts the unit, which stays silent for 3 s), a PSTN board ЧТ-36 at place 0
// and an ISDN board КЧ-65 at place 1 (other places empty), the PSTN port state and eight line measurements, the
// ISDN M4 bits, port state, EOC channel and CRC-12 counters that reset when read, and a status reply whose bytes 3
// and 4 carry the V5 state.
#include <array>
#include <vector>

#include "sim/models/model_common.h"

namespace net::sim {

namespace {

constexpr std::uint16_t kSimV5Port = 0x2C00;
constexpr std::uint32_t kSimV5RestartMs = 3000;  // the simulator clock counts milliseconds

struct SimV5Board {
  std::uint8_t type = 0;
  std::array<std::uint8_t, 16> regs{};   // one-byte registers by number
  std::array<std::uint16_t, 16> words{}; // two-byte registers by number
  std::array<std::uint8_t, 8> portState{};
  std::array<std::uint8_t, 2> isdnState{}, eocData{}, eocAddr{}, nebe{}, febe{}, berc{};
};

struct SimV5State : SimModelState {
  std::array<std::uint8_t, 16> sys{};    // object 0x80
  std::array<std::uint32_t, 16> ids{};   // object 0x90
  std::array<std::array<std::uint8_t, 16>, 4> ts{};
  std::array<SimV5Board, 16> boards{};
  std::uint32_t silentUntil = 0;
  std::uint32_t seconds = 0;
};

SimV5State& simV5(SimDevice& d) { return modelState<SimV5State>(d); }

void simV5Defaults(SimV5State& m) {
  m.sys = {};
  m.sys[2] = 10;    // LFTIME 0.96 s
  m.sys[4] = 0x0A;  // E1MODE: master, CRC-4 on E1A
  m.sys[11] = 0;
  m.sys[12] = 0x02; // T0LCH: E1A TS16
  m.sys[13] = 0x00;
  m.sys[14] = 0x08; // LCHCTL: C-channel in TS15 of E1A
  m.sys[15] = 0x00; // V5CONF: V5.2, terminal, E1B used, identification on
  m.ids = {};
  m.ids[4] = 123456;  // INT0
  m.ids[5] = 0;
  m.ids[6] = 1;       // VAR0
  m.ids[8] = 16;      // LCH16
  m.ids[9] = 15;
  m.ids[14] = 1;      // LINK0
  m.ids[15] = 2;
  for (auto& row : m.ts) row = {};
  m.ts[0][15] = 0x20;           // E1A TS15 carries signalling
  for (int i = 1; i <= 4; ++i) m.ts[0][std::size_t(i)] = std::uint8_t(0x80 + (i - 1) * 16 + 0);  // PSTN ports 0..3
  m.ts[1][1] = 0x81;            // E1A TS17: ISDN board channel 0
  m.ts[1][2] = 0x91;            // E1A TS18: ISDN board channel 1
  m.ts[2][1] = 0x40;            // E1B TS1 transit
  m.ts[3][15] = 0x60;           // E1B TS31 loop
  m.boards = {};
  SimV5Board& pstn = m.boards[0];
  pstn.type = 1;
  pstn.regs[2] = 0x0F;  // ports 0..3 at 48 V
  pstn.regs[3] = 0x00;
  for (int p = 0; p < 8; ++p) {
    pstn.words[std::size_t(8 + p)] = std::uint16_t(100 + p);
    pstn.portState[std::size_t(p)] = p == 2 ? 0x05 : 0x00;  // port 2 talks
  }
  SimV5Board& isdn = m.boards[1];
  isdn.type = 2;
  isdn.regs[2] = 0x05;   // I0MODE
  isdn.regs[3] = 0x04;
  isdn.words[8] = 200;   // I0PORT
  isdn.words[12] = 201;
  isdn.regs[9] = 0x02;   // DS0LCH E1A TS16
  isdn.regs[13] = 0x02;
  isdn.isdnState = {0xD1, 0xA0};
  isdn.eocData = {0x50, 0xFF};
  isdn.eocAddr = {0x04, 0x0E};
}

void simV5Setup(Simulator& s, SimDevice& d) {
  d.model = std::make_unique<SimV5State>();
  d.model->lastSecond = s.clock();
  simV5Defaults(simV5(d));
}

// Width of a register's value on a read.
int simV5Width(std::uint8_t object, std::uint8_t reg) {
  const int cls = object >> 4;
  if (object == 0x90) return reg == 4 || reg == 5 ? 3 : reg >= 8 && reg <= 12 ? 2 : 1;
  if (cls == 0 && reg >= 8) return 2;
  if (cls == 1 && reg >= 8 && (reg & 3) == 0) return 2;
  return 1;
}

std::uint16_t simV5Measure(int port, int index) {
  static const std::uint16_t base[8] = {12345, 11870, 470, 455, 220, 4800, 2150, 6000};
  std::uint16_t v = std::uint16_t(base[index] + port * 7);
  if (index == 5 && port != 2) v = 0;  // only the talking port has loop voltage
  return v;
}

void simV5Registers(Simulator& s, SimDevice& d, const std::uint8_t* q, std::size_t n) {
  auto& m = simV5(d);
  const std::uint8_t object = q[0], op = q[1] >> 4, reg = q[1] & 0x0F;
  const int cls = object >> 4, place = object & 0x0F;
  if (op == 1) {
    std::uint32_t v = 0;
    if (object == 0x80) v = m.sys[reg];
    else if (object == 0x90) v = m.ids[reg];
    else if (cls >= 4 && cls <= 7) v = m.ts[std::size_t(cls - 4)][reg];
    else if (cls == 0 && reg == 7) v = m.boards[std::size_t(place)].type;
    else if (cls <= 1) {
      const SimV5Board& b = m.boards[std::size_t(place)];
      if ((cls == 0 ? 1 : 2) != b.type) return;  // no such board there: no answer
      v = simV5Width(object, reg) == 2 ? b.words[reg] : b.regs[reg];
    } else return;
    std::vector<std::uint8_t> r{q[0], q[1]};
    for (int i = 0; i < simV5Width(object, reg); ++i) r.push_back(std::uint8_t(v >> (8 * i)));
    if (object == 0x90 && (reg == 4 || reg == 5)) r.push_back(0);  // the fourth byte the windows ignore
    reply(s, d, r);
    return;
  }
  // A write: value bytes after the two.
  std::uint32_t v = 0;
  for (std::size_t i = 2; i < n && i < 5; ++i) v |= std::uint32_t(q[i]) << (8 * (i - 2));
  if (object == 0x80) m.sys[reg] = std::uint8_t(v);
  else if (object == 0x90) m.ids[reg] = v;
  else if (cls >= 4 && cls <= 7) m.ts[std::size_t(cls - 4)][reg] = std::uint8_t(v);
  else if (cls <= 1) {
    SimV5Board& b = m.boards[std::size_t(place)];
    if (simV5Width(object, reg) == 2) b.words[reg] = std::uint16_t(v);
    else b.regs[reg] = std::uint8_t(v);
  }
  const std::uint8_t ack[2] = {q[0], q[1]};
  reply(s, d, ack);
  if (object == 0x80 && reg == 15) m.silentUntil = s.clock() + kSimV5RestartMs;
}

void simV5PstnTest(Simulator& s, SimDevice& d, const std::uint8_t* q, std::size_t n) {
  SimV5Board& b = simV5(d).boards[std::size_t(q[0] & 0x0F)];
  if (b.type != 1) return;
  const int port = q[1] & 7;
  if ((q[1] & 0xF8) == 0x18) {
    const std::uint8_t r[3] = {q[0], q[1], b.portState[std::size_t(port)]};
    reply(s, d, r);
  } else if ((q[1] & 0xF8) == 0x28 && n >= 3) {
    const int index = q[2] & 0x0F;
    if (index == 15) {
      b.portState[std::size_t(port)] = 0;
      const std::uint8_t r[3] = {q[0], q[1], 0x0F};
      reply(s, d, r);
    } else if (index < 8) {
      const std::uint16_t v = simV5Measure(port, index);
      const std::uint8_t r[5] = {q[0], q[1], std::uint8_t(index), std::uint8_t(v), std::uint8_t(v >> 8)};
      reply(s, d, r);
    }
  }
}

void simV5IsdnTest(Simulator& s, SimDevice& d, const std::uint8_t* q, std::size_t n) {
  SimV5Board& b = simV5(d).boards[std::size_t(q[0] & 0x0F)];
  if (b.type != 2 && b.type != 3) return;
  const std::size_t port = (q[1] >> 3) & 1;
  std::vector<std::uint8_t> r{q[0], q[1]};
  switch (q[1] & 0xF7) {
    case 0x12: r.push_back(port == 0 ? 0xE5 : 0x01); break;
    case 0x13: r.push_back(b.isdnState[port]); break;
    case 0x14: r.push_back(b.eocData[port]); r.push_back(b.eocAddr[port]); break;
    case 0x15: r.push_back(b.nebe[port]); b.nebe[port] = 0; break;
    case 0x16: r.push_back(b.febe[port]); b.febe[port] = 0; break;
    case 0x17: r.push_back(b.berc[port]); b.berc[port] = 0; break;
    case 0x23:
      if (n >= 3) b.isdnState[port] = std::uint8_t((b.isdnState[port] & 0xFC) | (q[2] & 3));
      break;
    case 0x44:
      if (n >= 4) {
        b.eocData[port] = q[2];
        b.eocAddr[port] = q[3];
      }
      break;
    case 0x25: case 0x26: case 0x27: break;
    default: return;
  }
  reply(s, d, r);
}

void simV5Request(Simulator& s, SimDevice& d) {
  if (reqPort(d) != kSimV5Port || reqLen(d) < 2) return;
  const std::uint8_t* q = reqPayload(d);
  const std::size_t n = reqLen(d);
  const int cls = q[0] >> 4;
  if (cls == 2) simV5PstnTest(s, d, q, n);
  else if (cls == 3) simV5IsdnTest(s, d, q, n);
  else simV5Registers(s, d, q, n);
}

void simV5Second(Simulator&, SimDevice& d) {
  auto& m = simV5(d);
  ++m.seconds;
  // Errors keep coming on the ISDN line of port 0.
  SimV5Board& isdn = m.boards[1];
  isdn.nebe[0] = std::uint8_t(isdn.nebe[0] + 1);
  if (m.seconds % 3 == 0) isdn.febe[0] = std::uint8_t(isdn.febe[0] + 1);
  if (m.seconds % 5 == 0) isdn.berc[0] = std::uint8_t(isdn.berc[0] + 1);
}

}  // namespace

void RegisterV5UnitModel(Simulator& s) {
  SimDeviceModel model = polledModel(s, 12, {}, {}, {});
  model.setup = [&s](SimDevice& d) { simV5Setup(s, d); };
  // The unit answers its own status (bytes 3 and 4: the V5 state) and stays silent while it restarts.
  model.tick = [&s](SimDevice& d) {
    if (secondDue(s, d)) simV5Second(s, d);
    auto& m = simV5(d);
    while (s.popUserPacket(d)) {
      if (s.clock() < m.silentUntil) continue;
      if (reqPort(d) == 0x2001) {
        reply(s, d, identity(d));
      } else if (reqPort(d) == 0x2002) {
        const std::uint8_t c = m.sys[15];
        // Byte 3: V5CONF bits 3-1, E1A working (bit 4), E1B working unless unused (bit 5); byte 4 the links.
        const std::uint8_t b3 = std::uint8_t((c & 0x0E) | 0x10 | (c & 0x02 ? 0 : 0x20));
        const std::array<std::uint8_t, 5> status{d.stateByte, 0, 0, b3, 0x3F};
        reply(s, d, status);
      } else {
        simV5Request(s, d);
      }
    }
    restUntilNextSecond(s, d);
  };
  s.registerModel(std::move(model));
}

}  // namespace net::sim
