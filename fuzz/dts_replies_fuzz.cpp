// ФНУ-83М replies: a run of datagrams [unit and ticks][length][payload] handed to the link as the station's or
// the remote's, with one-second steps between them; the plan that follows must stay within its channels.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "devices/dts/fnu83m_link.h"

using namespace devices::dts;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Fnu83mState st;
  setDefaultRecord(st.station);
  resetCopiesFromStation(st);
  applyStationRecord(st);
  Fnu83mLink link(st);
  link.connect();
  std::size_t at = 0;
  int packets = 0;
  while (at + 2 <= size && packets++ < 128) {
    const std::uint8_t ctl = data[at];
    std::size_t len = data[at + 1];
    at += 2;
    if (len > size - at) len = size - at;
    const std::span<const std::uint8_t> r(data + at, len);
    at += len;
    for (int t = 0; t < (ctl >> 5); ++t) (void)link.second();
    if (ctl & 0x10) link.enterConfigMode();
    if (ctl & 0x08) link.leaveConfigMode();
    link.handle((ctl & 1) ? Unit::Remote : Unit::Station, r);
    (void)fnuStatsTexts(r);
  }
  recalcChannelPlan(st);
  if (st.station[14] > 30 || st.station[15] > 16 || st.station[16] > 8) std::abort();
  return 0;
}
