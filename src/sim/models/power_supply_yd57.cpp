// Simulated ЮД-57 power supply (type 27, port 0x2C0D), [0, op] frames high byte first: after a status request
// it sends its status once a second for 40 s (the poll flag set once fewer than 21 s are left). Its values
// drift with the seconds within their norms and its fans turn at 70 to 100 %, no alarm bit set, as its status
// reports. It keeps the calibration table (0x40 takes it) and the regulator record (0x72 takes it), and its
// PPP, RS-485 and RAM statistics count until their resets.
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "common/ByteReader.h"
#include "sim/models/model_common.h"

namespace net::sim {

namespace {

// Answers [0, op] requests from a state that a once-a-second tick moves on, and pushes status
// frames between requests. The request handler and the tick share one Yd57State, and whichever
// runs first fills in its defaults. The measured record is not stored but computed from the
// seconds counter when a frame is built, so a pushed status and a 0x70 reply within the same
// second carry the same values.
constexpr std::uint16_t kYd57Port = 0x2C0D;
constexpr std::uint8_t kYd57Countdown = 40, kYd57Renewal = 21;

struct Yd57State : SimModelState {
  bool started = false;
  std::array<std::uint8_t, 16> header{};
  std::uint8_t countdown = 0;
  // The bases hold the value of seconds at the last reset, so the PPP and RS-485 counts need no
  // counters of their own.
  std::uint32_t seconds = 0, pppBase = 0, rsBase = 0;
  std::uint16_t lowestFree = 180;
  std::array<std::uint8_t, 30> table{};
  std::array<std::uint8_t, 24> regulator{};
  std::array<std::uint8_t, 22> setPoints{};
};

void yd57StoreF32(std::uint8_t* p, float v) {
  std::uint32_t u;
  std::memcpy(&u, &v, 4);
  common::storeU32Be(p, u);
}

// Callers test started first: a second run would overwrite a table or regulator record that 0x40
// or 0x72 has stored.
void yd57StartUp(Yd57State& m) {
  m.started = true;
  auto& t = m.table;
  common::storeU16Be(&t[0], 1000);
  common::storeU16Be(&t[2], 3000);
  yd57StoreF32(&t[4], 2.0f);
  common::storeU16Be(&t[8], 2000);
  common::storeU16Be(&t[10], 4000);
  yd57StoreF32(&t[12], 2.0f);
  common::storeU16Be(&t[16], 25000);
  yd57StoreF32(&t[18], 50.0f);
  common::storeU16Be(&t[22], 22000);
  yd57StoreF32(&t[24], 220.0f);
  common::storeU16Be(&t[28], 0x0001);  // 1.5 A charge current
  const float reg[] = {2.5f, 0.8f, 1.2f, 0.5f, 1.0f, 0.3f};
  for (std::size_t i = 0; i < 6; ++i) yd57StoreF32(&m.regulator[4 * i], reg[i]);
}

// The 58-byte record of this second.
std::array<std::uint8_t, 58> yd57Record(const Yd57State& m) {
  std::array<std::uint8_t, 58> r{};
  const double t = m.seconds;
  const float battery = float(53.2 + 0.6 * std::sin(t / 17.0)), mains = float(221.0 + 4.0 * std::sin(t / 11.0));
  const float load = float(3.1 + 0.4 * std::sin(t / 7.0)), charge = float(1.2 + 0.2 * std::cos(t / 13.0));
  const float values[] = {battery, mains, load, charge, load + charge, float(34.0 + 2.0 * std::sin(t / 29.0)),
                          float(120.0 + 40.0 * std::sin(t / 23.0))};
  for (std::size_t i = 0; i < 7; ++i) yd57StoreF32(&r[4 * i], values[i]);
  // The step i + 3 makes the words run at different rates: second 31 gives 300 + 93 % 90 = 303,
  // then 364 and 425.
  for (std::size_t i = 0; i < 3; ++i)
    common::storeU32Be(&r[28 + 4 * i], std::uint32_t(300 + 30 * i + (m.seconds * (i + 3)) % 90));
  common::storeU32Be(&r[40], 0u);  // no alarm
  common::storeU16Be(&r[44], 0x000F);
  // These raw codes follow the scales of the start-up table but have them as constants: a load of
  // 2.0 gives 1000 + 2000 = 3000, the code that table holds beside 2.0. A table taken by 0x40
  // leaves them unchanged.
  common::storeU16Be(&r[48], std::uint16_t(mains * 100.0f));
  common::storeU16Be(&r[50], std::uint16_t(battery * 500.0f));
  common::storeU16Be(&r[54], std::uint16_t(1000 + load * 1000.0f));
  common::storeU16Be(&r[56], std::uint16_t(2000 + charge * 1000.0f));
  return r;
}

std::vector<std::uint8_t> yd57Status(const Yd57State& m) {
  // Without a new request, frames go out at countdown 40 and then 39 down to 0, so the flag is 0
  // in the first 20 and 1 in the last 21.
  std::vector<std::uint8_t> b{0x00, 0x14, std::uint8_t(m.countdown < kYd57Renewal ? 1 : 0), 0x00};
  const auto r = yd57Record(m);
  b.insert(b.end(), r.begin(), r.end());
  return b;
}

// Uses the header kept by the latest 0x14, since the tick sends frames with no request of its own
// to answer.
void yd57Notify(Simulator& s, SimDevice& d, const Yd57State& m) {
  sendKeptHeaderReply(s, d, m.header, yd57Status(m));
}

void yd57Second(Simulator& s, SimDevice& d) {
  auto& m = modelState<Yd57State>(d);
  if (!m.started) yd57StartUp(m);
  ++m.seconds;
  // Loses one every 9 s and stops at 120, so the starting 180 takes 540 s to get there.
  if (m.seconds % 9 == 0 && m.lowestFree > 120) --m.lowestFree;
  if (m.countdown == 0) return;
  --m.countdown;
  yd57Notify(s, d, m);
}

void yd57Reply(Simulator& s, SimDevice& d, std::uint8_t op, std::span<const std::uint8_t> body) {
  std::vector<std::uint8_t> b{0x00, op};
  b.insert(b.end(), body.begin(), body.end());
  reply(s, d, b);
}

void yd57Request(Simulator& s, SimDevice& d) {
  auto& m = modelState<Yd57State>(d);
  if (!m.started) yd57StartUp(m);
  if (reqPort(d) != kYd57Port) return;
  const std::uint8_t* p = reqPayload(d);
  const std::size_t n = reqLen(d);
  if (n < 2 || p[0] != 0) return;
  const std::uint32_t ppp = m.seconds - m.pppBase, rs = m.seconds - m.rsBase;
  switch (p[1]) {
    case 0x01: {
      std::array<std::uint8_t, 6> b{};
      common::storeU16Be(&b[0], d.type);
      // The type goes out high byte first, but these two words low byte first.
      common::storeU16Le(&b[2], d.hard);
      common::storeU16Le(&b[4], d.soft);
      yd57Reply(s, d, 0x01, b);
      break;
    }
    case 0x14:
      // The header and countdown must both be set before the notification, which reads them; a
      // repeated request restarts the full 40 s.
      std::memcpy(m.header.data(), d.request.data(), m.header.size());
      m.countdown = kYd57Countdown;
      yd57Notify(s, d, m);
      break;
    case 0x40:
      // The table starts at byte 4, so a frame needs 34 bytes; a shorter one changes nothing and
      // gets no reply.
      if (n < 4 + m.table.size()) return;
      std::memcpy(m.table.data(), p + 4, m.table.size());
      yd57Reply(s, d, 0x40, {});
      break;
    case 0x41:
      std::memcpy(m.setPoints.data(), p, std::min<std::size_t>(n, m.setPoints.size()));
      yd57Reply(s, d, 0x41, {});
      break;
    case 0x60: yd57Reply(s, d, 0x60, m.table); break;
    case 0x70: yd57Reply(s, d, 0x70, yd57Record(m)); break;
    case 0x71: yd57Reply(s, d, 0x71, m.regulator); break;
    case 0x72:
      // Here the data starts at byte 2, so 26 bytes are enough, and no reply is sent either way.
      if (n >= 2 + m.regulator.size()) std::memcpy(m.regulator.data(), p + 2, m.regulator.size());
      break;
    case 0x80: {
      std::array<std::uint8_t, 14> b{3, 0};
      // Counts follow from the seconds since the reset: after 180 s they are 1080, 900 and 2.
      common::storeU32Be(&b[2], ppp * 6);
      common::storeU32Be(&b[6], ppp * 5);
      common::storeU32Be(&b[10], ppp / 90);
      yd57Reply(s, d, 0x80, b);
      break;
    }
    case 0x82: {
      std::array<std::uint8_t, 20> b{3, 2, 2, 0};
      common::storeU32Be(&b[4], rs * 14);
      common::storeU32Be(&b[8], rs * 13);
      common::storeU32Be(&b[12], rs / 100);
      common::storeU32Be(&b[16], 0x00000007);
      yd57Reply(s, d, 0x82, b);
      break;
    }
    case 0x84: {
      std::array<std::uint8_t, 8> b{};
      common::storeU16Be(&b[0], 32);
      common::storeU16Be(&b[2], 256);
      // Falls from 200 to 161 and jumps back every 40 s.
      common::storeU16Be(&b[4], std::uint16_t(200 - m.seconds % 40));
      common::storeU16Be(&b[6], m.lowestFree);
      yd57Reply(s, d, 0x84, b);
      break;
    }
    // Moving the base to the present second zeroes the whole page at once, without a reply.
    case 0x81: m.pppBase = m.seconds; break;
    case 0x83: m.rsBase = m.seconds; break;
    case 0x85: m.lowestFree = 200; break;
    default: break;
  }
}

}  // namespace

void RegisterYd57Model(Simulator& s) {
  s.registerModel(polledModel(s, 27, yd57Request, yd57Second, setupState<Yd57State>(s)));
}

}  // namespace net::sim
