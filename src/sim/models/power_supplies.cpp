// Simulated power supplies: the ЮД-55 (type 23, port 0x2C09) and the УШ-36 board (type 20, port 0x2C07).
// Each answers the identification, and after a status request sends its status once a second for 40 s, with
// the poll flag set once fewer than 21 s are left, so a console that polls only on the flag renews in time.
// The counts follow a simulated battery and mains in norm, as the supply's status reports: the mains present,
// the battery charged and kept at its float charge. Corrections (0x40), set points (0x41) and the counter reset (0x50)
// are acknowledged and kept.
#include <array>
#include <cmath>
#include <cstring>

#include "common/ByteReader.h"
#include "sim/models/model_common.h"

namespace net::sim {

namespace {

constexpr std::uint16_t kSupplyOy55Port = 0x2C09, kSupplyUw36Port = 0x2C07;
constexpr std::uint8_t kSupplyCountdown = 40, kSupplyRenewal = 21;

struct PowerSupplyState : SimModelState {
  bool started = false;
  std::array<std::uint8_t, 16> header{};  // the status request's header, the notifications' too
  std::uint8_t countdown = 0;
  std::uint32_t seconds = 0, restarts = 3;
  float battery = 53.5f, mains = 221.0f, load = 0.8f, charge = 0.2f;
  std::uint8_t calibration = 0;
  std::array<std::uint8_t, 28> table{};  // ЮД-55: 28 bytes; УШ-36: the first 14
  std::array<std::uint8_t, 22> setPoints{};
};

PowerSupplyState& supplyState(SimDevice& d) { return modelState<PowerSupplyState>(d); }

void supplyStoreF32(std::uint8_t* p, float v) {
  std::uint32_t u;
  std::memcpy(&u, &v, 4);
  common::storeU32Le(p, u);
}
float supplyLoadF32(const std::uint8_t* p) {
  const std::uint32_t u = common::loadU32Le(p);
  float v;
  std::memcpy(&v, &u, 4);
  return v;
}

// The factory calibration: currents 1000 counts at zero and 3000 at 1 A (load), 2000 / 4000 (charge); the
// battery 25000 counts at 50 V, the mains 22000 at 220 V.
void supplyStartUp(SimDevice& d) {
  auto& m = supplyState(d);
  m.started = true;
  auto& t = m.table;
  if (d.type == 23) {
    common::storeU16Le(&t[0], 1000);
    common::storeU16Le(&t[2], 3000);
    supplyStoreF32(&t[4], 1.0f);
    common::storeU16Le(&t[8], 2000);
    common::storeU16Le(&t[10], 4000);
    supplyStoreF32(&t[12], 1.0f);
    common::storeU16Le(&t[16], 25000);
    supplyStoreF32(&t[18], 50.0f);
    common::storeU16Le(&t[22], 22000);
    supplyStoreF32(&t[24], 220.0f);
    m.calibration = 0x0F;
  } else {
    common::storeU16Le(&t[0], 25000);
    supplyStoreF32(&t[2], 50.0f);
    common::storeU16Le(&t[6], 2000);
    common::storeU16Le(&t[8], 4000);
    supplyStoreF32(&t[10], 1.0f);
    m.calibration = 0x03;
  }
}

// The count a reading gives under the table's calibration (rounded, clamped to 16 bits).
std::uint16_t supplyCount(float v) { return std::uint16_t(std::lround(std::fmin(std::fmax(v, 0.0f), 65535.0f))); }
std::uint16_t currentCount(const std::uint8_t* zeroRef, float refValue, float amps) {
  const float zero = common::loadU16Le(zeroRef), ref = common::loadU16Le(zeroRef + 2);
  return supplyCount(zero + (refValue != 0.0f ? amps / refValue : 0.0f) * (ref - zero));
}
std::uint16_t voltageCount(const std::uint8_t* ref, float refValue, float volts) {
  return supplyCount(refValue > 0.0f ? volts * common::loadU16Le(ref) / refValue : 0.0f);
}

// One second of the battery and mains.
void supplyPhysics(PowerSupplyState& m) {
  ++m.seconds;
  m.mains = 219.0f + float(m.seconds % 5);
  m.charge = m.battery < 54.0f ? 0.4f : 0.05f;
  m.battery = std::fmin(m.battery + 0.05f, 54.6f);
}

std::vector<std::uint8_t> supplyStatus(const SimDevice& d, const PowerSupplyState& m) {
  const bool renew = m.countdown < kSupplyRenewal;
  const auto& t = m.table;
  if (d.type == 23) {
    std::vector<std::uint8_t> b(46, 0);
    b[1] = 0x14;
    b[2] = renew ? 1 : 0;
    b[3] = m.calibration;
    common::storeU16Le(&b[4], currentCount(&t[0], supplyLoadF32(&t[4]), m.load));
    common::storeU16Le(&b[6], currentCount(&t[8], supplyLoadF32(&t[12]), m.charge));
    common::storeU16Le(&b[8], voltageCount(&t[16], supplyLoadF32(&t[18]), m.battery));
    common::storeU16Le(&b[10], voltageCount(&t[22], supplyLoadF32(&t[24]), m.mains));
    std::memcpy(&b[12], t.data(), 28);
    common::storeU16Le(&b[40], std::uint16_t(600 + m.seconds % 40));
    common::storeU32Le(&b[42], m.restarts);
    return b;
  }
  std::vector<std::uint8_t> b(24, 0);
  b[1] = 0x14;
  common::storeU16Le(&b[2], voltageCount(&t[0], supplyLoadF32(&t[2]), m.battery));
  common::storeU16Le(&b[4], currentCount(&t[6], supplyLoadF32(&t[10]), m.charge));
  b[8] = std::uint8_t((renew ? 1 : 0) | 0x10 | (m.charge > 0.1f ? 0x20 : 0));  // no alarm (bit 7)
  b[9] = m.calibration;
  std::memcpy(&b[10], t.data(), 14);
  return b;
}

void supplyNotify(Simulator& s, SimDevice& d, const PowerSupplyState& m) {
  sendKeptHeaderReply(s, d, m.header, supplyStatus(d, m));
}

void supplySecond(Simulator& s, SimDevice& d) {
  auto& m = supplyState(d);
  if (!m.started) supplyStartUp(d);
  supplyPhysics(m);
  if (m.countdown == 0) return;
  --m.countdown;
  supplyNotify(s, d, m);
}

void supplyRequest(Simulator& s, SimDevice& d) {
  auto& m = supplyState(d);
  if (!m.started) supplyStartUp(d);
  const std::uint16_t port = reqPort(d);
  if (port != (d.type == 23 ? kSupplyOy55Port : kSupplyUw36Port)) return;
  const std::uint8_t* p = reqPayload(d);
  const std::size_t n = reqLen(d);
  if (n < 2 || p[0] != 0) return;
  switch (p[1]) {
    case 0x01: {
      // 00 01, then the type (high byte first), hardware and software words (low byte first).
      std::array<std::uint8_t, 8> b{0, 1};
      common::storeU16Be(&b[2], d.type);
      common::storeU16Le(&b[4], d.hard);
      common::storeU16Le(&b[6], d.soft);
      reply(s, d, b);
      break;
    }
    case 0x14:
      std::memcpy(m.header.data(), d.request.data(), m.header.size());
      m.countdown = kSupplyCountdown;
      supplyNotify(s, d, m);
      break;
    case 0x40: {
      const std::size_t size = d.type == 23 ? 28 : 14;
      if (n < 4 + size) return;
      std::memcpy(m.table.data(), p + 4, size);
      if (d.type == 23) m.calibration = std::uint8_t(m.calibration | (p[2] & 0x0F));
      else m.calibration = std::uint8_t(m.calibration | (p[2] == 2 ? 2 : 1));
      const std::array<std::uint8_t, 2> ack{0, 0x40};
      reply(s, d, ack);
      break;
    }
    case 0x41: {
      std::memcpy(m.setPoints.data(), p, std::min<std::size_t>(n, m.setPoints.size()));
      const std::array<std::uint8_t, 2> ack{0, std::uint8_t(d.type == 23 ? 0x41 : 0x40)};
      reply(s, d, ack);
      break;
    }
    case 0x50: {
      m.restarts = 0;
      const std::array<std::uint8_t, 2> ack{0, 0x50};
      reply(s, d, ack);
      break;
    }
    default:
      break;
  }
}

}  // namespace

void RegisterPowerSupplyModels(Simulator& s) {
  for (std::uint16_t type : {20, 23})
    s.registerModel(polledModel(s, type, supplyRequest, supplySecond, setupState<PowerSupplyState>(s)));
}

}  // namespace net::sim
