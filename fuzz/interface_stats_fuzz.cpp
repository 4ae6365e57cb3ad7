// Fuzz target: the interface board's and unit's replies. The input is a run of replies, each a port selector
// byte, a length byte and its bytes; each is decoded as the board's reply of that port and as the unit's, and
// every text and figure is built from what was taken. Percentages must stay within 0 to 100.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "devices/interface_board/board_codec.h"
#include "support/fuzz_support.h"

using namespace devices::yh;

namespace {

void interfaceStatsRam(const YhRamBlock& b) {
  for (bool minusOne : {true, false}) {
    const auto v = yhRamView(b, minusOne);
    fuzz::requireMemoryFigures(v.total, {v.free, v.used, v.peakUsed}, {double(v.usedPercent), double(v.peakPercent)});
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::uint16_t ports[] = {kYhStatePort, kYhChecksumPort, kYhEthPort, kYhRs485Port, kYhPppPort,
                                        kYhRamPort,   kWyRs485Port,    kWyPppPort, kWyRamPort};
  std::uint8_t step = 0, unitStep = 0;
  std::size_t at = 0;
  while (at + 2 <= size) {
    const std::uint8_t sel = data[at];
    const std::size_t n = std::min<std::size_t>(data[at + 1], size - at - 2);
    const std::span<const std::uint8_t> reply(data + at + 2, n);
    at += 2 + n;
    const std::uint16_t port = ports[sel % 9];
    if (auto s = yhParseState(reply)) {
      if (yhTimeText(*s).empty() || yhDateText(*s).empty()) std::abort();
      (void)yhTemperatureText(*s);
    }
    (void)yhChecksumText(reply);
    (void)yhParseEth(reply);
    if (auto r = yhParseRs485(reply)) {
      (void)yhStationStatusText(r->status);
      (void)yhActiveStationsText(*r);
    }
    if (auto p = yhParsePpp(reply)) (void)yhPppStateText(p->state);
    if (auto m = yhParseRam(reply)) interfaceStatsRam(*m);
    const WyReply w = wyParseReply(port, reply);
    if (w.ram) interfaceStatsRam(*w.ram);
    if (w.rs485) (void)yhActiveStationsText(*w.rs485);
    const std::array<bool, 4> open{bool(sel & 0x10), bool(sel & 0x20), bool(sel & 0x40), bool(sel & 0x80)};
    const auto p = yhPollStep(step, open);
    if (p.next > 4) std::abort();
    step = p.next;
    unitStep = wyPollStep(unitStep, {bool(sel & 0x10), bool(sel & 0x20), bool(sel & 0x40)}).step;
    if (unitStep > 2) std::abort();
    if (n >= 6) (void)yhClockBlock(2000 + reply[0], reply[1] % 13, reply[2] % 32, reply[3], reply[4], reply[5]);
  }
  return 0;
}
