// Simulated line terminal (type 14): the block model's port list and routing, its own requests on 11266.
#include <algorithm>
#include <bit>
#include <cstring>
#include <ctime>
#include <vector>

#include "common/ByteReader.h"
#include "common/crc16.h"
#include "sim/models/model_common.h"

namespace net::sim {

namespace {

// Four 41-byte records and its status bytes; nothing in the simulator fills them yet.
struct LineTerminalState : SimModelState {
  std::array<std::array<std::uint8_t, 41>, 4> terminalRecords{};
  std::array<std::uint8_t, 8> terminalStatus{};
};

const LineTerminalState& state(const SimDevice& d) { return modelState<LineTerminalState>(d); }

constexpr std::uint16_t kTerminalPort = 11266;

// The line terminal's own requests on 11266: payload byte 0 is 0, byte 1 the operation. Anything else: no reply.
void terminalRequest(Simulator& s, SimDevice& d) {
  const std::uint8_t* q = reqPayload(d);
  if (reqLen(d) < 2 || q[0] != 0 || !d.model) return;
  const auto& m = state(d);
  std::vector<std::uint8_t> out{0, q[1]};
  switch (q[1]) {
    case 16:
    case 19: {
      const auto& rec = m.terminalRecords[q[1] == 16 ? 3 : 0];
      out.insert(out.end(), rec.begin(), rec.end());
      break;
    }
    case 128: {
      if (reqLen(d) < 4 || (q[2] & 0x7F) != 0 || q[3] != 1) return;
      out.insert(out.end(), {127, 129, d.netAddr[0], d.netAddr[1], d.nodeAddr[2], d.nodeAddr[3], 0, 0, 0, 0});
      for (std::uint16_t v : {d.type, d.hard, d.soft}) out.insert(out.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
      out.insert(out.end(), {5, 127, m.terminalStatus[6], 0, 0, 0});
      break;
    }
    default:
      return;
  }
  reply(s, d, out);
}

}  // namespace

void RegisterLineTerminalModel(Simulator& s) {
  SimDeviceModel m = blockModel(s, 14, [](Simulator& sim, SimDevice& d) {
    if (reqPort(d) == kTerminalPort) terminalRequest(sim, d);
  });
  m.setup = setupState<LineTerminalState>(s);
  s.registerModel(m);
}

}  // namespace net::sim
