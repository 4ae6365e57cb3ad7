// Simulated ФНУ-83М units (type 11) on service port 0x2B00: the station unit (hardware variant below 64) and
// the remote unit. Each keeps its configuration record (28 bytes, the word in host order), answers it
// (0x02), takes a written one and answers the changed configuration word (0x03); the station reports its
// line working with subscribers occupying channels (0x01, 30 bytes) and statistics (0x05); the remote its
// line values (0x01).
#include <algorithm>
#include <array>
#include <vector>

#include "common/ByteReader.h"
#include "sim/models/model_common.h"

namespace net::sim {

namespace {

constexpr std::uint16_t kDtsSimPort = 0x2B00;
constexpr std::uint32_t kDtsSimRemotePort = 64;
// The block kind the station's port list names its pair by: 17, the ФНУ-83М.
constexpr std::uint8_t kDtsSimBlockKind = 17;

struct DtsSimState : SimModelState {
  std::array<std::uint8_t, 28> record{};
  std::uint32_t seconds = 0, good = 0;
  bool ready = false;
};

DtsSimState& dtsSimState(SimDevice& d) { return modelState<DtsSimState>(d); }

bool dtsSimStation(const SimDevice& d) { return (d.hard & 0xFF) < 64; }

void dtsSimDefaults(SimDevice& d, DtsSimState& m) {
  if (m.ready) return;
  m.ready = true;
  auto& c = m.record;
  const bool station = dtsSimStation(d);
  c = {};
  c[0] = station ? 0x00 : 0x00;
  c[2] = 2;     // 8 subscriber interfaces
  c[3] = 1;     // 4 trunk lines
  c[4] = 2;     // Ethernet
  c[5] = station ? 0 : 0x10;
  for (int i = 6; i <= 13; ++i) c[std::size_t(i)] = 0xFF;
  c[6] = 2;     // subscriber 3 owns VIP channel 1
  c[14] = 16;
  c[15] = 6;
  c[16] = 1;
  c[17] = 4;
  c[20] = 0x0F;
  c[22] = 0x00;
  c[23] = 16;
  c[24] = 16;
  common::storeU16Le(&c[26], station ? 0x0A01 : 0x0A01);
}

void dtsSimRequest(Simulator& s, SimDevice& d) {
  if (reqPort(d) != kDtsSimPort) return;
  auto& m = dtsSimState(d);
  dtsSimDefaults(d, m);
  const std::uint8_t* q = reqPayload(d);
  const std::size_t n = reqLen(d);
  if (n < 1) return;
  std::vector<std::uint8_t> r;
  const auto& c = m.record;
  switch (q[0]) {
    case 0x01:
      if (dtsSimStation(d)) {
        r.assign(30, 0);
        r[0] = 0x01;
        r[1] = c[27];
        r[2] = c[26];
        // subscribers 1-4 present: in use (first bit) on 2 and 4, idle on 1 and 3
        r[5] = 0x50;
        r[7] = 0x00;  // line working
        r[8] = 2;     // VIP channel 1: subscriber 3
        r[9] = 1;
        r[10] = 3;
        r[16] = 14;
        r[17] = std::uint8_t(std::int8_t(m.seconds % 2 ? 6 : 5));
        common::storeU32Le(&r[26], 0);
      } else {
        r.assign(10, 0);
        r[0] = 0x01;
        r[3] = 1;
        r[4] = 15;
        r[5] = std::uint8_t(std::int8_t(-2));
      }
      break;
    case 0x02:
      r.assign(29, 0);
      r[0] = 0x02;
      std::copy_n(c.begin(), 20, r.begin() + 1);
      common::storeU16Be(&r[21], common::loadU16Le(&c[26]));
      std::copy_n(c.begin() + 20, 6, r.begin() + 23);
      break;
    case 0x03:
      if (n < 26) return;
      std::copy_n(q + 1, 25, m.record.begin());
      common::storeU16Le(&m.record[26], std::uint16_t(common::loadU16Le(&m.record[26]) + 1));
      r = {0x03, 0, 0};
      common::storeU16Be(&r[1], common::loadU16Le(&m.record[26]));
      break;
    case 0x05:
      if (!dtsSimStation(d)) return;
      r.assign(41, 0);
      r[0] = 0x05;
      common::storeU16Le(&r[1], std::uint16_t(m.seconds / 86400));
      r[3] = std::uint8_t(m.seconds / 3600 % 24);
      r[4] = std::uint8_t(m.seconds / 60 % 60);
      r[5] = std::uint8_t(m.seconds % 60);
      r[6] = 120;
      r[7] = 100;
      r[17] = 0x03;
      common::storeU32Le(&r[37], m.good);
      break;
    case 0x06: m.good = 0; return;
    default: return;
  }
  reply(s, d, r);
}

void dtsSimSecond(Simulator&, SimDevice& d) {
  auto& m = dtsSimState(d);
  ++m.seconds;
  m.good += 40;
}

}  // namespace

void RegisterDtsUnitModel(Simulator& s) {
  SimDeviceModel m = polledModel(s, 11, dtsSimRequest, dtsSimSecond, setupState<DtsSimState>(s));
  // The station carries the remote unit behind its port 64: the remote's address (.2 of the station's subnet)
  // and the node routes through that port go there, everything else back through port 1.
  m.portList = [](SimDevice& d, std::uint8_t* buf, std::size_t room) -> std::size_t {
    std::vector<std::uint8_t> out{1, 3};
    for (const auto& pt : d.ports)
      if (pt.type == kDtsSimRemotePort && dtsSimStation(d)) out.insert(out.end(), {'@', 2, kDtsSimBlockKind, 0, 1, 0});
    const std::size_t n = std::min(out.size() / 2, room);
    std::copy_n(out.begin(), n * 2, buf);
    return n;
  };
  m.send = [&s](SimDevice& d, SimPacket&& p) {
    if (p.code == 1 || (p.code == kDtsSimRemotePort && dtsSimStation(d))) s.sendToPort(d, std::move(p));
  };
  m.route = [](SimDevice& d, SimPacket&, const Ip4& dst) -> std::uint16_t {
    if (dst[0] == 1 && dst[1] == 1 && dst[2] == d.nodeAddr[2]) {
      const std::uint8_t low = dst[3] & 0x1F;
      if (low == d.nodeAddr[3]) return 0;
      if (dtsSimStation(d) && low == 2) return kDtsSimRemotePort;
    }
    return 1;
  };
  s.registerModel(m);
}

}  // namespace net::sim
