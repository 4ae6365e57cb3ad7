// Simulated optical path device (type 19) and its line units on service port 0x2C06 (requests [00 op ...],
// numbers little-endian). The device named N lists the units named "N-U1" (slot 0) and "N-U2" (slot 1), each
// a type-19 device of its own whose hardware variant (the low byte, by which the device tree names it) is its
// model code: 1 a ЯУ-19 with an Ethernet port, 2 a ЯУ-20 with its two E1 ports, 3 a unit with four E1
// ports. A unit answers its state blocks with no alarm and the counters of working lines growing every
// second, clears them on 0x14, turns its digital loop on and off (0x17/0x18, bit 6 of byte 18 of its entry),
// keeps its 7-byte configuration (0x20/0x40) and applies it on 0x50 to its in-service bits and line flags. A
// silenced unit (UNIT_SILENT in simulate.ini, or SimOpticalPathSilence) answers nothing and drops out of the
// list.
#include <array>
#include <string>
#include <vector>

#include "common/ByteReader.h"
#include "sim/models/model_common.h"

namespace net::sim {

namespace {

constexpr std::uint16_t kPathSimPort = 0x2C06;

struct PathUnitState : SimModelState {
  std::uint32_t seconds = 0, g826Start = 0;
  bool loop = false, silent = false;
  std::array<std::uint8_t, 7> config{0x03, 0x00, 0x00, 0x33, 0x0F, 0x00, 0x00};
  std::uint8_t inService = 0x03;
  std::array<std::uint8_t, 4> lineFlags{0x0E, 0x0E, 0x0E, 0x0E};
};

PathUnitState& pathUnit(SimDevice& d) { return modelState<PathUnitState>(d); }
std::uint8_t pathUnitModel(const SimDevice& d) { return std::uint8_t(d.hard & 0xFF); }
// A unit is the device named after its optical path device with "-U1" or "-U2".
bool pathIsUnit(const SimDevice& d) {
  const std::size_t n = d.name.size();
  return n > 3 && d.name[n - 3] == '-' && d.name[n - 2] == 'U' && (d.name[n - 1] == '1' || d.name[n - 1] == '2');
}
// Equipment bits of a unit: the ЯУ-19 carries Ethernet, model 3 the E1 ports 3 and 4.
std::uint8_t pathUnitEquipment(const SimDevice& d) { return pathUnitModel(d) == 1 ? 0x08 : pathUnitModel(d) == 3 ? 0x06 : 0; }

void pathPut32(std::vector<std::uint8_t>& r, std::size_t at, std::uint32_t v) { common::storeU32Le(&r[at], v); }

std::vector<std::uint8_t> pathLineState(const PathUnitState& m) {
  std::vector<std::uint8_t> r(2 + 34, 0);
  r[1] = 0x10;
  const std::uint32_t t = m.seconds - m.g826Start;
  r[2] = 1;  // data transfer, no alarm, nothing unavailable
  pathPut32(r, 2 + 2, t / 50);
  pathPut32(r, 2 + 6, t / 1200);
  pathPut32(r, 2 + 10, t / 10);
  pathPut32(r, 2 + 30, t);
  return r;
}

std::vector<std::uint8_t> pathE1Ports(const PathUnitState& m, std::uint8_t op) {
  std::vector<std::uint8_t> r(2 + 44, 0);
  r[1] = op;
  const std::uint32_t t = m.seconds - m.g826Start;
  for (std::size_t k = 0; k < 2; ++k) {
    const std::size_t port = (op == 0x15 ? 0 : 2) + k;
    std::uint8_t* p = &r[2 + 22 * k];
    common::storeU32Le(p, t / 1200);
    common::storeU32Le(p + 4, t / (50 + port));
    common::storeU32Le(p + 8, t / 5);
    common::storeU32Le(p + 16, t);  // no unavailable second, no alarm
    p[20] = m.lineFlags[port];
  }
  return r;
}

void pathApply(PathUnitState& m, const SimDevice& d) {
  const std::uint8_t fitted = std::uint8_t(0x03 | ((pathUnitEquipment(d) & 0x06) << 1) | ((pathUnitEquipment(d) & 0x08) << 1));
  m.inService = std::uint8_t(m.config[0] & 0x1F & fitted);
  for (std::size_t n = 0; n < 4; ++n) {
    std::uint8_t f = 0;
    if ((m.config[2] >> n) & 1) f |= 0x01;  // unstructured: code errors counted
    if ((m.config[3] >> n) & 1) f |= 0x02;
    if ((m.config[3] >> (n + 4)) & 1) f |= 0x04;
    if ((m.config[4] >> n) & 1) f |= 0x08;
    m.lineFlags[n] = f;
  }
}

bool pathUnitSilent(const SimDevice& unit) { return unit.unitSilent || modelState<PathUnitState>(unit).silent; }

void pathUnitRequest(Simulator& s, SimDevice& d, const std::uint8_t* q, std::uint8_t len) {
  auto& m = pathUnit(d);
  if (pathUnitSilent(d)) return;
  switch (q[1]) {
    case 0x10: reply(s, d, pathLineState(m)); return;
    case 0x15: reply(s, d, pathE1Ports(m, 0x15)); return;
    case 0x16: reply(s, d, pathE1Ports(m, 0x16)); return;
    case 0x19: {
      const std::uint8_t eth[] = {0x00, 0x19, 0x00, std::uint8_t(m.config[5] & 1), 0x00};
      reply(s, d, eth);
      return;
    }
    case 0x14: m.g826Start = m.seconds; return;
    case 0x17: m.loop = true; return;
    case 0x18: m.loop = false; return;
    case 0x20: {
      std::vector<std::uint8_t> r{0x00, 0x20};
      r.insert(r.end(), m.config.begin(), m.config.end());
      reply(s, d, r);
      return;
    }
    case 0x40:
      if (len < 9) return;
      std::copy(q + 2, q + 9, m.config.begin());
      m.config[6] = 0;
      {
        const std::uint8_t ack[] = {0x00, 0x40};
        reply(s, d, ack);
      }
      return;
    case 0x50: pathApply(m, d); return;
    default: return;
  }
}

void pathListRequest(Simulator& s, SimDevice& d, std::uint8_t slot) {
  if (slot > 1) return;
  SimDevice* unit = s.findDevice(d.name + (slot == 0 ? "-U1" : "-U2"));
  if (!unit || unit->type != 19 || !unit->model) return;
  const auto& m = pathUnit(*unit);
  if (pathUnitSilent(*unit)) return;
  std::vector<std::uint8_t> r(22, 0);
  r[1] = 0x80;
  std::uint8_t* e = &r[2];
  e[0] = slot;
  std::copy(unit->nodeAddr.begin(), unit->nodeAddr.end(), e + 2);
  e[12] = pathUnitModel(*unit);
  e[16] = pathUnitEquipment(*unit);
  e[17] = m.inService;
  e[18] = m.loop ? 0x40 : 0x00;
  e[19] = 0;
  reply(s, d, r);
}

void pathRequest(Simulator& s, SimDevice& d) {
  if (reqPort(d) != kPathSimPort || reqLen(d) < 2) return;
  const std::uint8_t* q = reqPayload(d);
  if (q[1] == 0x80) {
    if (reqLen(d) >= 3) pathListRequest(s, d, q[2]);
    return;
  }
  if (pathIsUnit(d)) pathUnitRequest(s, d, q, reqLen(d));
}

void pathSecond(Simulator&, SimDevice& d) { ++pathUnit(d).seconds; }

}  // namespace

void SimOpticalPathSilence(SimDevice& unit, bool silent) {
  if (unit.type == 19 && unit.model) pathUnit(unit).silent = silent;
}

const std::array<std::uint8_t, 7>* SimOpticalPathUnitConfig(const SimDevice& unit) {
  if (unit.type != 19 || !unit.model) return nullptr;
  return &modelState<PathUnitState>(unit).config;
}

void RegisterOpticalPathModel(Simulator& s) {
  s.registerModel(polledModel(s, 19, pathRequest, pathSecond, setupState<PathUnitState>(s)));
}

}  // namespace net::sim
