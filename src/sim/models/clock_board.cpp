// Simulated ЖХ-42 clock/generator board (type 3): identification on 0x2301, the 29-byte E1 state on 0x2311
// (high byte first; its counters grow with the seconds as those of a working stream, with no alarm, the board
// in its working state as its status reports), the counter reset on 0x2313 and the frequency offset on 0x2312: a
// read (four zero bytes) answers the kept offset; a write is taken only when its first four bytes are the guard
// of simulate.ini (JX42_GUARD, high byte first) and its offset byte has odd parity with its complement after it.
#include <array>
#include <bit>

#include "common/ByteReader.h"
#include "sim/models/model_common.h"

namespace net::sim {

namespace {

struct ClockBoardState : SimModelState {
  std::uint32_t seconds = 0, base = 0;
  std::uint8_t offsetBits = 0;  // bits 0-6 of the offset (7-bit two's complement)
};

void clockBoardSecond(Simulator&, SimDevice& d) { ++modelState<ClockBoardState>(d).seconds; }

void clockBoardRequest(Simulator& s, SimDevice& d) {
  auto& m = modelState<ClockBoardState>(d);
  const std::uint8_t* p = reqPayload(d);
  const std::size_t n = reqLen(d);
  switch (reqPort(d)) {
    case 0x2301: {
      std::array<std::uint8_t, 6> b{};
      common::storeU16Be(&b[0], d.type);
      common::storeU16Le(&b[2], d.hard);
      common::storeU16Le(&b[4], d.soft);
      reply(s, d, b);
      break;
    }
    case 0x2311: {
      const std::uint32_t t = m.seconds - m.base;
      std::array<std::uint8_t, 29> b{};
      common::storeU32Be(&b[0], t);
      b[6] = 0x80;  // keep polling
      common::storeU32Be(&b[7], t);                         // AS: every second available
      common::storeU32Be(&b[11], 0);                        // US
      common::storeU32Be(&b[15], t / 50);                   // ES
      common::storeU32Be(&b[19], t / 1200);                 // SES
      common::storeU32Be(&b[23], 0x80000000u | (t / 3));  // CRC-4, errors
      b[27] = 0x00;                                         // working
      b[28] = 0x00;                                         // no alarm
      reply(s, d, b);
      break;
    }
    case 0x2313: m.base = m.seconds; break;
    case 0x2312: {
      if (n < 6) break;
      const std::uint32_t guard = common::loadU32Be(p);
      const bool sound = std::popcount(unsigned(p[4])) % 2 == 1 && std::uint8_t(p[4] + p[5]) == 0;
      bool applied = false;
      if (guard != 0 && sound && s.jx42Guard() && *s.jx42Guard() == guard) {
        m.offsetBits = p[4] & 0x7F;
        applied = true;
      }
      // A write with another guard is not answered, as the board ignores it.
      if (guard != 0 && !applied) break;
      const std::uint8_t bits = m.offsetBits;
      const std::array<std::uint8_t, 5> b{std::uint8_t(applied ? 1 : 0), 0, 0, 0, bits};
      reply(s, d, b);
      break;
    }
    default: break;
  }
}

}  // namespace

void RegisterClockBoardModel(Simulator& s) {
  s.registerModel(polledModel(s, 3, clockBoardRequest, clockBoardSecond, setupState<ClockBoardState>(s)));
}

}  // namespace net::sim
