// Simulated КЮ board (type 7) with its line path kit on service port 0x2701: kit frames [addr][cmd]...[xor]
// (a frame whose XOR is not 0 is not answered), answers escaped (7E -> 7D 5E, 7D -> 7D 5D) with the position
// counted from the far end. Line A holds an LT modem GEC4-E1\Eth (type 0x33) at position 0 and an NT modem
// KY-86 (type 0x40) at position 1; nothing answers at position 2 or on line B. The LT modem's node address
// is the board's own, the NT modem's the interface board it hangs on. Both report growing G.826 counters;
// 0x02/0x03 switch the loop and 0x08/0x09 the G.826 accumulation. The board itself stays in norm.
#include <array>
#include <vector>

#include "sim/models/model_common.h"

namespace net::sim {

namespace {

constexpr std::uint16_t kSimKitPort = 0x2701;

struct SimKitModem {
  std::uint8_t type = 0x33, version = 3;
  bool present = true, loop = false, g826 = true;
  std::uint32_t g826Start = 0;
};

struct LineKitState : SimModelState {
  std::uint32_t seconds = 0;
  std::array<SimKitModem, 2> modems{SimKitModem{0x33, 3}, SimKitModem{0x40, 3}};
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

std::vector<std::uint8_t> kitStatusBlock(const SimKitModem& m, std::uint32_t seconds, std::size_t pos) {
  std::vector<std::uint8_t> b(44, 0);
  b[1] = 0x84;
  b[2] = 0x40;                       // data mode
  b[3] = 32;                         // 2048 kbit/s
  b[4] = std::uint8_t(10 + pos * 3); // line loss
  b[6] = std::uint8_t(pos ? 0xFB : 0x07);
  b[7] = m.loop ? 0x40 : 0x00;
  b[11] = m.g826 ? 1 : 0;
  const std::uint32_t t = m.g826 ? seconds - m.g826Start : 0;
  const std::uint32_t blocks = std::uint32_t(double(t) * 225.016);
  kitPut32(b, 12, blocks);           // available blocks
  kitPut32(b, 16, t / 600);          // correction
  kitPut32(b, 20, t / 3);            // BBE
  kitPut32(b, 24, t / 40);           // ES
  kitPut32(b, 28, t / 400);          // SES
  kitPut32(b, 40, blocks + 900);     // total blocks
  std::vector<std::uint8_t> body(b.begin() + 1, b.end());
  return body;
}

std::vector<std::uint8_t> kitE1Block(const SimKitModem& m, std::uint32_t seconds) {
  std::vector<std::uint8_t> b(32, 0);
  b[1] = 0x86;
  b[2] = 0xF0;   // HDB3
  b[3] = 0x80;   // CRC4 on
  b[5] = 0x10;   // RA from the far end
  const std::uint32_t t = m.g826 ? seconds - m.g826Start : 0;
  kitPut32(b, 12, t / 50);
  kitPut32(b, 16, t / 500);
  kitPut32(b, 20, t / 5);
  kitPut32(b, 24, t);
  kitPut32(b, 28, 2);
  return {b.begin() + 1, b.end()};
}

void lineKitRequest(Simulator& s, SimDevice& d) {
  if (reqPort(d) != kSimKitPort || reqLen(d) < 3) return;
  const std::uint8_t* q = reqPayload(d);
  const std::size_t n = reqLen(d);
  std::uint8_t x = 0;
  for (std::size_t i = 0; i < n; ++i) x ^= q[i];
  if (x != 0) return;
  const std::uint8_t addr = q[0], pos = addr & 0x7F;
  auto& st = kitState(d);
  if ((addr & 0x80) || pos >= st.modems.size()) return;
  SimKitModem& m = st.modems[pos];
  if (!m.present) return;
  std::vector<std::uint8_t> body{std::uint8_t(q[1] | 0x80)};
  switch (q[1]) {
    case 0x01: {
      const Ip4 node = pos == 0 ? d.nodeAddr : Ip4{d.nodeAddr[0], d.nodeAddr[1], d.nodeAddr[2], 1};
      body.insert(body.end(), {m.type, m.version, std::uint8_t(pos == 0 ? 0x80 : 0x00)});
      body.insert(body.end(), node.begin(), node.end());
      break;
    }
    case 0x02: m.loop = true; body.push_back(1); break;
    case 0x03: m.loop = false; body.push_back(1); break;
    case 0x04: body = kitStatusBlock(m, st.seconds, pos); break;
    case 0x06:
      if (m.type != 0x33 && m.type != 0x40) return;
      body = kitE1Block(m, st.seconds);
      break;
    case 0x07: body.push_back(1); break;
    case 0x08:
      m.g826 = true;
      m.g826Start = st.seconds;
      break;
    case 0x09: m.g826 = false; break;
    case 0x0A: body.push_back(0xFF); break;
    default: return;
  }
  reply(s, d, kitAnswer(addr, body));
}

void lineKitSecond(Simulator&, SimDevice& d) { ++kitState(d).seconds; }

}  // namespace

void SimLineKitSetModem(SimDevice& d, std::size_t position, bool present, std::uint8_t version) {
  if (d.type != 7 || !d.model || position >= 2) return;
  auto& m = kitState(d).modems[position];
  m.present = present;
  m.version = version;
}

bool SimLineKitLoop(const SimDevice& d, std::size_t position) {
  if (d.type != 7 || !d.model || position >= 2) return false;
  return modelState<LineKitState>(d).modems[position].loop;
}

void RegisterLineKitModel(Simulator& s) {
  s.registerModel(polledModel(s, 7, lineKitRequest, lineKitSecond, setupState<LineKitState>(s)));
}

}  // namespace net::sim
