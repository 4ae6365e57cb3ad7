// The gateway state window's replies: state records of every type and layout, link table entries, link
// status, both statistics and the graph's traces, fed in any order between ticks.
#include <cstdint>

#include "devices/tdm_gateway/gw_state_codec.h"
#include "devices/tdm_gateway/gw_stats.h"
#include "support/fuzz_support.h"

using namespace devices::gw;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  static const std::uint16_t kTypes[3] = {kTypeHN45, kTypeHN47, kTypeYI08};
  const std::uint16_t type = kTypes[in.u8() % 3];
  const std::uint16_t version = in.u16();
  GwStatePoll poll(type, version);
  GwTraceTable graph;
  GwLevelRing ring;
  const std::uint8_t source[4] = {10, 0, 0, 5};
  for (std::uint8_t i = 0; i < 4; ++i) {
    GwTrace t{{10, 0, 0, 5}, i, kPortHN45, std::uint8_t(i & 1)};
    t.n = (i & 2) ? 20 : 0;
    t.minimum = i == 3;
    graph.add(t);
  }
  poll.selectLinkStats(in.u8() % 70);
  poll.selectAdaptStats(in.u8() % 5);
  for (int k = 0; k < 200 && in.left() > 2; ++k) {
    const auto reply = in.part();
    poll.handle(reply);
    if (auto s = gwDecodeLinkStats(reply)) {
      ring.add(s->current);
      gwLinkStatsLines(*s, ring);
    }
    if (auto s = gwDecodeAdaptStats(reply)) gwAdaptStatsLines(*s);
    graph.take(reply, source);
    for (const auto& q : poll.tick()) (void)q;
    poll.activeLinks();
    poll.transportAlarm();
    for (int p = 0; p < 4; ++p) {
      gwE1StatusText(poll.state().e1Alarms(p));
      gwAdaptStateText(poll.state().adaptState(p));
    }
  }
  return 0;
}
