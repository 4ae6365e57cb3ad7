// Simulated interface unit ЩЮ-007 (type 1), polled behind a board's neighbour port: its RS-485 statistics on
// 0x2114 (the 20-byte block: a master of stations 1 to 3), the PPP state on 0x2116 (12, then the state and the
// counters) and the RAM use on 0x2118 (10, then the 8-byte block). The counters grow with every second; the
// resets 0x2115, 0x2117 and 0x2119 clear them (no answer).
#include <array>

#include "common/ByteReader.h"
#include "sim/models/model_common.h"

namespace net::sim {

namespace {

struct InterfaceUnitState : SimModelState {
  std::uint32_t seconds = 0, rs485Base = 0, pppBase = 0;
  std::uint16_t lowestFree = 220;
};

void unitSecond(Simulator&, SimDevice& d) {
  auto& m = modelState<InterfaceUnitState>(d);
  ++m.seconds;
  if (m.seconds % 7 == 0 && m.lowestFree > 150) --m.lowestFree;
}

void unitRequest(Simulator& s, SimDevice& d) {
  auto& m = modelState<InterfaceUnitState>(d);
  const std::uint32_t rs = m.seconds - m.rs485Base, ppp = m.seconds - m.pppBase;
  switch (reqPort(d)) {
    case 0x2114: {
      std::array<std::uint8_t, 20> b{4, 1, 1, 0};
      common::storeU32Le(&b[4], rs * 12);
      common::storeU32Le(&b[8], rs * 11);
      common::storeU32Le(&b[12], rs / 60);
      common::storeU32Le(&b[16], 0x0000000E);
      reply(s, d, b);
      break;
    }
    case 0x2116: {
      std::array<std::uint8_t, 14> b{12, 9};
      common::storeU32Le(&b[2], ppp * 5);
      common::storeU32Le(&b[6], ppp * 4);
      common::storeU32Le(&b[10], ppp / 120);
      reply(s, d, b);
      break;
    }
    case 0x2118: {
      std::array<std::uint8_t, 9> b{10};
      common::storeU16Le(&b[1], 64);
      common::storeU16Le(&b[3], 401);
      common::storeU16Le(&b[5], std::uint16_t(300 - m.seconds % 50));
      common::storeU16Le(&b[7], m.lowestFree);
      reply(s, d, b);
      break;
    }
    case 0x2115: m.rs485Base = m.seconds; break;
    case 0x2117: m.pppBase = m.seconds; break;
    case 0x2119: m.lowestFree = 300; break;
    default: break;
  }
}

}  // namespace

void RegisterInterfaceUnitModel(Simulator& s) {
  s.registerModel(polledModel(s, 1, unitRequest, unitSecond, setupState<InterfaceUnitState>(s)));
}

}  // namespace net::sim
