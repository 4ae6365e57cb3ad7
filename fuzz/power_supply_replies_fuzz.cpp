// Fuzz target: the power supplies' replies. The input is a run of replies, each a selector byte, a length
// byte and its bytes, handed to the ЮД-55, УШ-36 and ЮД-56/57 poll classes; the views are built after each
// (with the ЮД-56/57's statistics figures), and a correction is tried on the last status with the selector as
// the reading.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "devices/power_supply/oy5657_poll.h"
#include "devices/power_supply/supply_poll.h"
#include "devices/power_supply/supply_tune.h"
#include "support/fuzz_support.h"

using namespace devices::supply;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const common::Addr4 addr{1, 1, 2, 3};
  const FeedSender none = [](std::uint16_t, std::span<const std::uint8_t>) {};
  Oy55Poll oy(none);
  Uw36Poll uw(none);
  oy.setAddress(addr);
  uw.setAddress(addr);
  oy.show();
  uw.show();
  Oy5657Poll yd(none);
  yd.setAddress(addr);
  yd.show({true, true, true});
  Oy55Tune oyTune;
  Uw36Tune uwTune;
  std::size_t at = 0;
  while (at + 2 <= size) {
    const std::uint8_t sel = data[at];
    const std::size_t n = std::min<std::size_t>(data[at + 1], size - at - 2);
    const std::span<const std::uint8_t> reply(data + at + 2, n);
    at += 2 + n;
    const std::uint16_t port = sel & 2 ? kOy5657Port : sel & 1 ? kUw36Port : kOy55Port;
    oy.onReply(port, addr.data(), reply);
    uw.onReply(port, addr.data(), reply);
    yd.onReply(port, addr.data(), reply);
    if (sel & 0x80) {
      oy.tick();
      uw.tick();
      yd.tick({bool(sel & 4), bool(sel & 8), bool(sel & 16)});
    }
    const auto fans = yd.held() ? yd.fans.next(yd.record->fans) : std::array<double, 3>{};
    (void)buildOy5657View(yd.held() ? yd.record : std::nullopt, yd.tableHeld, fans);
    if (yd.ram) {
      const auto v = oy5657RamView(*yd.ram);
      fuzz::requireMemoryFigures(v.total, {v.free, v.used, v.peakUsed}, {double(v.usedPercent), double(v.peakPercent)});
    }
    (void)buildOy55View(oy.link.statusHeld ? oy.status : std::nullopt, oy.link.identHeld, "fuzz", addr);
    (void)buildUw36View(uw.status, uw.link.identHeld, "fuzz", addr);
    const std::string reading(reinterpret_cast<const char*>(reply.data()), reply.size());
    if (oy.status) {
      const auto c = oyTune.correct(Oy55Row(sel % 6), reading, *oy.status, oy.pending);
      if (!c.refused && c.command.size() != 32) std::abort();
      const auto t = oyTune.tick(oy.pending);
      if (t.setPoints && t.setPoints->size() != 22) std::abort();
    }
    if (uw.status) {
      const auto c = uwTune.correct(Uw36Button(sel % 3), reading, *uw.status, uw.pending);
      if (!c.correction.refused && c.correction.command.size() != 18) std::abort();
      bool zero = false;
      (void)uwTune.tick(uw.pending, zero);
    }
  }
  return 0;
}
