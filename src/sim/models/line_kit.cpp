// Simulated КЮ board (type 7) with its line path kit on service port 0x2701: kit frames [addr][cmd]...[xor]
// (a frame whose XOR is not 0 is not answered), answers escaped (7E -> 7D 5E, 7D -> 7D 5D) with the position
// counted from the far end. The sample chain: a two-pair LT head GEC5-E1\Eth (type 0x36) at position 0 on
// both lines, a ЖОЛ-7 at position 1 on both lines, a ЖОЛ at position 2 of line B and a two-pair NT far modem
// with two E1 ports (type 0x3F) at position 3 on both lines. The head's node address is the board's own,
// the far modem's the interface board it hangs on. A setting gives the shorter chain of a single-pair LT
// modem (type 0x33) and a single-pair NT modem (type 0x40) on line A.
// All report growing G.826 counters of working lines and no alarm, as the board's norm status says;
// 0x02/0x03 switch the loop and 0x08/0x09 the G.826 accumulation. The modems answer the basic configuration
// query 0x0A (0xFF: the configuration is in memory, or a DIP value set by a setting) and restart on 0x0D with
// their guard value; the head keeps a 416-byte configuration image served by register blocks on port 0x2702;
// the ЖОЛ-7 serves its register 384 by 0x0B/0x0C. Settings raise the regenerators' telecontrol bit and
// silence line A at the ЖОЛ-7. The board stays in norm.
#include <array>
#include <vector>

#include "sim/models/model_common.h"

namespace net::sim {

namespace {

constexpr std::uint16_t kSimKitPort = 0x2701;
constexpr std::uint16_t kSimKitDirectPort = 0x2702;

enum class SimKitLines : std::uint8_t { A, B, Both };

struct SimKitUnit {
  std::uint8_t type = 0x33, version = 3;
  std::uint8_t position = 0;
  SimKitLines lines = SimKitLines::A;
  bool lt = false;
  bool present = true, loop = false, g826 = true;
  std::uint32_t g826Start = 0;
  std::uint8_t dip = 0xFF;
  unsigned restarts = 0;
  std::array<std::uint8_t, 416> image{};

  bool regenerator() const { return type == 0x39 || type == 0x3A; }
  bool hasE1() const { return type == 0x33 || type == 0x40 || type == 0x36 || type == 0x3F; }
  bool secondE1() const { return type == 0x3F; }
};

// A modem's image: channels 0-31 of line A interleaved on the E1 port, 32 channels, LT or NT, line B and the
// E1 port used, HDB3; the check byte makes registers 0-385 XOR to 0.
std::array<std::uint8_t, 416> simKitImage(bool lt) {
  std::array<std::uint8_t, 416> m{};
  m.fill(0xFF);
  for (std::size_t i = 0; i < 256; ++i) m[i] = 63;
  for (std::size_t i = 0; i < 32; ++i) {
    const std::size_t slot = (i % 2) ? 16 + i / 2 : i / 2;
    m[129 + i] = std::uint8_t(2 * slot);  // the device numbers line A channel c at 129 + c
    m[192 + 2 * slot] = std::uint8_t(65 + i);
  }
  for (std::size_t i = 256; i < 358; ++i) m[i] = 0;
  m[288 + 33 / 6] = std::uint8_t(1u << (33 % 6));
  for (std::size_t i = 0; i < 7; ++i) m[298 + i] = m[288 + i];
  m[384] = std::uint8_t(lt ? 0xA7 : 0x27);
  std::uint8_t x = 0;
  for (std::size_t i = 0; i < 385; ++i) x ^= m[i];
  m[385] = x;
  return m;
}

struct LineKitState : SimModelState {
  std::uint32_t seconds = 0;
  std::vector<SimKitUnit> units;
  bool telecontrol = false, jol7LineASilent = false;
  std::array<std::uint8_t, 3> guard{0x5A, 0xA5, 0x3C};
  LineKitState() { sampleChain(); }
  void sampleChain() {
    units.clear();
    SimKitUnit head{0x36, 3, 0, SimKitLines::Both, true};
    head.image = simKitImage(true);
    SimKitUnit jol7{0x3A, 3, 1, SimKitLines::Both};
    jol7.image[384] = 0x01;
    SimKitUnit jol{0x39, 3, 2, SimKitLines::B};
    SimKitUnit far{0x3F, 3, 3, SimKitLines::Both};
    far.image = simKitImage(false);
    units = {head, jol7, jol, far};
  }
  void singlePairChain() {
    units = {SimKitUnit{0x33, 3, 0, SimKitLines::A, true}, SimKitUnit{0x40, 3, 1, SimKitLines::A}};
  }
  SimKitUnit* at(bool lineB, std::uint8_t pos) {
    for (auto& u : units) {
      if (u.position != pos) continue;
      if (u.lines == SimKitLines::Both || (u.lines == SimKitLines::B) == lineB) return &u;
    }
    return nullptr;
  }
};

LineKitState& kitState(SimDevice& d) { return modelState<LineKitState>(d); }

void kitPut32(std::vector<std::uint8_t>& r, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) r[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}

// [position from the far end][body][xor], escaped.
std::vector<std::uint8_t> kitAnswer(std::uint8_t address, const std::vector<std::uint8_t>& body) {
  std::vector<std::uint8_t> r{std::uint8_t((address & 0x80) | (127 - (address & 0x7F)))};
  r.insert(r.end(), body.begin(), body.end());
  std::uint8_t x = 0;
  for (std::uint8_t b : r) x ^= b;
  r.push_back(x);
  std::vector<std::uint8_t> out;
  for (std::uint8_t b : r) {
    if (b == 0x7E || b == 0x7D) {
      out.push_back(0x7D);
      out.push_back(b == 0x7E ? 0x5E : 0x5D);
    } else {
      out.push_back(b);
    }
  }
  return out;
}

// A DSL status block answered with `code`; byte 7 carries the loop bit and, for a regenerator's NT port,
// the telecontrol bit.
std::vector<std::uint8_t> kitStatusBlock(const SimKitUnit& m, std::uint8_t code, std::uint32_t seconds, bool telecontrol) {
  std::vector<std::uint8_t> b(44, 0);
  b[1] = code;
  b[2] = 0x40;                                 // data mode
  b[3] = 32;                                   // 2048 kbit/s
  b[4] = std::uint8_t(10 + m.position * 3 + (code & 3));  // line loss
  b[6] = std::uint8_t(m.position ? 0xFB : 0x07);
  b[7] = std::uint8_t((m.loop ? 0x40 : 0x00) | (telecontrol ? 0x20 : 0x00));
  b[11] = m.g826 ? 1 : 0;
  const std::uint32_t t = m.g826 ? seconds - m.g826Start : 0;
  const std::uint32_t blocks = std::uint32_t(double(t) * 225.016);
  kitPut32(b, 12, blocks);           // available blocks: every block since the start
  kitPut32(b, 16, 0);                // correction
  kitPut32(b, 20, t / 3);            // BBE
  kitPut32(b, 24, t / 40);           // ES
  kitPut32(b, 28, t / 1200);         // SES
  kitPut32(b, 40, blocks);           // total blocks
  return {b.begin() + 1, b.end()};
}

std::vector<std::uint8_t> kitE1Block(const SimKitUnit& m, std::uint8_t code, std::uint32_t seconds) {
  std::vector<std::uint8_t> b(32, 0);
  b[1] = code;
  b[2] = 0xF0;                       // HDB3
  b[3] = code == 0x87 ? 0xC0 : 0x80; // CRC4 on the first port, off on the second
  b[5] = 0x00;                       // no alarm
  const std::uint32_t t = m.g826 ? seconds - m.g826Start : 0;
  kitPut32(b, 12, t / 50);           // ES
  kitPut32(b, 16, t / 1200);         // SES
  kitPut32(b, 20, t / 5);            // BBE
  kitPut32(b, 24, t);                // available seconds
  kitPut32(b, 28, 0);                // unavailable seconds
  return {b.begin() + 1, b.end()};
}

// A register block on 0x2702 in `from`'s request area, served from the unit's image and answered from `from`.
void lineKitServeDirect(Simulator& s, SimDevice& from, SimKitUnit& unit) {
  const std::uint8_t* q = reqPayload(from);
  const std::size_t n = reqLen(from);
  if (n < 4 || !unit.present || unit.regenerator()) return;
  const std::size_t first = std::size_t(q[1] | (q[2] << 8)), count = q[3];
  std::vector<std::uint8_t> a{std::uint8_t(q[0] | 0x80), q[1], q[2], q[3]};
  if (q[0] == 0x01) {
    for (std::size_t i = 0; i < count && first + i < unit.image.size(); ++i) a.push_back(unit.image[first + i]);
  } else if (q[0] == 0x02) {
    for (std::size_t i = 0; i < count && 4 + i < n && first + i < 386; ++i) unit.image[first + i] = q[4 + i];
  } else {
    return;
  }
  reply(s, from, a);
}

// The head modem answers at the board's own node address.
void lineKitDirect(Simulator& s, SimDevice& d) {
  if (SimKitUnit* head = kitState(d).at(false, 0)) lineKitServeDirect(s, d, *head);
}

void lineKitRequest(Simulator& s, SimDevice& d) {
  if (reqPort(d) == kSimKitDirectPort) return lineKitDirect(s, d);
  if (reqPort(d) != kSimKitPort || reqLen(d) < 3) return;
  const std::uint8_t* q = reqPayload(d);
  const std::size_t n = reqLen(d);
  std::uint8_t x = 0;
  for (std::size_t i = 0; i < n; ++i) x ^= q[i];
  if (x != 0) return;
  const std::uint8_t addr = q[0], pos = addr & 0x7F;
  const bool lineB = addr & 0x80;
  auto& st = kitState(d);
  SimKitUnit* unit = st.at(lineB, pos);
  if (!unit || !unit->present) return;
  SimKitUnit& m = *unit;
  const bool jol7 = m.type == 0x3A;
  if (jol7 && !lineB && st.jol7LineASilent) return;
  std::vector<std::uint8_t> body{std::uint8_t(q[1] | 0x80)};
  switch (q[1]) {
    case 0x01: {
      body.insert(body.end(), {m.type, m.version, std::uint8_t(m.lt ? 0x80 : 0x00)});
      if (!m.regenerator()) {
        const Ip4 node = pos == 0 ? d.nodeAddr : Ip4{d.nodeAddr[0], d.nodeAddr[1], d.nodeAddr[2], 1};
        body.insert(body.end(), node.begin(), node.end());
      }
      break;
    }
    case 0x02: m.loop = true; body.push_back(1); break;
    case 0x03: m.loop = false; body.push_back(1); break;
    case 0x04: body = kitStatusBlock(m, 0x84, st.seconds, m.regenerator() && st.telecontrol); break;
    case 0x05:
      if (m.type != 0x36 && m.type != 0x3F && !m.regenerator()) return;
      body = kitStatusBlock(m, 0x85, st.seconds, false);
      break;
    case 0x06:
      if (jol7) body = kitStatusBlock(m, 0x86, st.seconds, st.telecontrol);
      else if (m.hasE1()) body = kitE1Block(m, 0x86, st.seconds);
      else return;
      break;
    case 0x07:
      if (jol7) body = kitStatusBlock(m, 0x87, st.seconds, false);
      else if (m.secondE1()) body = kitE1Block(m, 0x87, st.seconds);
      else body.push_back(1);
      break;
    case 0x08:
      m.g826 = true;
      m.g826Start = st.seconds;
      break;
    case 0x09: m.g826 = false; break;
    case 0x0A:
      if (m.regenerator()) return;
      body.push_back(m.dip);
      break;
    case 0x0B:
    case 0x0C: {
      if (!jol7 || n < 5) return;
      const std::size_t r = std::size_t(q[2] | (q[3] << 8));
      if (r >= m.image.size()) return;
      if (q[1] == 0x0C) {
        if (n < 6) return;
        m.image[r] = q[4];
      }
      body.insert(body.end(), {q[2], q[3], m.image[r]});
      break;
    }
    case 0x0D:
      // The restart takes effect only with the device's guard value; it is not answered.
      if (n >= 6 && q[2] == st.guard[0] && q[3] == st.guard[1] && q[4] == st.guard[2]) ++m.restarts;
      return;
    default: return;
  }
  reply(s, d, kitAnswer(addr, body));
}

void lineKitSecond(Simulator&, SimDevice& d) { ++kitState(d).seconds; }

LineKitState* kitStateOf(SimDevice& d) { return d.type == 7 && d.model ? &kitState(d) : nullptr; }

}  // namespace

void SimLineKitSetModem(SimDevice& d, std::size_t position, bool present, std::uint8_t version) {
  LineKitState* st = kitStateOf(d);
  if (!st || position >= st->units.size()) return;
  auto& m = st->units[position];
  m.present = present;
  m.version = version;
}

bool SimLineKitLoop(const SimDevice& d, std::size_t position) {
  if (d.type != 7 || !d.model) return false;
  const auto& st = modelState<LineKitState>(d);
  return position < st.units.size() && st.units[position].loop;
}

void SimLineKitSinglePairChain(SimDevice& d) {
  if (LineKitState* st = kitStateOf(d)) st->singlePairChain();
}

void SimLineKitSetDip(SimDevice& d, std::size_t unit, std::uint8_t dip) {
  LineKitState* st = kitStateOf(d);
  if (st && unit < st->units.size()) st->units[unit].dip = dip;
}

void SimLineKitSetTelecontrol(SimDevice& d, bool on) {
  if (LineKitState* st = kitStateOf(d)) st->telecontrol = on;
}

void SimLineKitSilenceJol7LineA(SimDevice& d, bool silent) {
  if (LineKitState* st = kitStateOf(d)) st->jol7LineASilent = silent;
}

void SimLineKitSetRestartGuard(SimDevice& d, const std::array<std::uint8_t, 3>& guard) {
  if (LineKitState* st = kitStateOf(d)) st->guard = guard;
}

unsigned SimLineKitRestarts(SimDevice& d, std::size_t unit) {
  LineKitState* st = kitStateOf(d);
  return st && unit < st->units.size() ? st->units[unit].restarts : 0;
}

const std::array<std::uint8_t, 416>* SimLineKitImage(SimDevice& d, std::size_t unit) {
  LineKitState* st = kitStateOf(d);
  return st && unit < st->units.size() ? &st->units[unit].image : nullptr;
}

bool SimLineKitFarDirect(Simulator& s, SimDevice& board) {
  // The modems past the head answer at their interface board's node address (x.y.z.1 of the КЮ board's).
  for (const SimPort& p : board.ports) {
    SimDevice* kit = p.name.empty() ? nullptr : s.findDevice(p.name);
    LineKitState* st = kit ? kitStateOf(*kit) : nullptr;
    if (!st) continue;
    const Ip4 far{kit->nodeAddr[0], kit->nodeAddr[1], kit->nodeAddr[2], 1};
    if (far != board.nodeAddr) continue;
    for (SimKitUnit& u : st->units)
      if (u.position != 0 && u.present && !u.regenerator()) {
        lineKitServeDirect(s, board, u);
        return true;
      }
  }
  return false;
}

void RegisterLineKitModel(Simulator& s) {
  s.registerModel(polledModel(s, 7, lineKitRequest, lineKitSecond, setupState<LineKitState>(s)));
}

}  // namespace net::sim
