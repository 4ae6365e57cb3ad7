// Fuzz target: the feed boards' replies. The input is a run of replies, each a port selector byte, a length
// byte and its bytes, handed in turn to the ЗГ-72, ЗГ-77 and ЗГ-78 poll classes from their device; the view
// of each is built after every reply and the poll ticks now and then.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "devices/power_feed/feed_poll.h"
#include "devices/power_feed/feed_view.h"

using namespace devices::feed;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const common::Addr4 addr{1, 1, 2, 3};
  const FeedSender none = [](std::uint16_t, std::span<const std::uint8_t>) {};
  Zg72Poll zg72(none);
  Zg77Poll zg77(0x2C08, none);
  Zg78Poll zg78(none);
  zg72.setAddress(addr);
  zg77.setAddress(addr);
  zg78.setAddress(addr);
  zg72.show();
  zg77.show();
  zg78.show();
  static const std::uint16_t kPorts[] = {0x2401, 0x2414, 0x2410, 0x2C08, 0x2C10, 0x2C14};
  std::size_t at = 0;
  while (at + 2 <= size) {
    const std::uint8_t sel = data[at];
    const std::size_t n = std::min<std::size_t>(data[at + 1], size - at - 2);
    const std::span<const std::uint8_t> reply(data + at + 2, n);
    at += 2 + n;
    const std::uint16_t port = kPorts[sel % 6];
    zg72.onReply(port, addr.data(), reply);
    zg77.onReply(port, addr.data(), reply);
    zg78.onReply(port, addr.data(), reply);
    if (sel & 0x80) {
      zg72.tick();
      zg77.tick();
      zg78.tick();
    }
    bool loaded = zg72.link.controlsLoaded;
    const auto v72 = buildZg72View(zg72.status, zg72.link.identHeld, loaded, "fuzz", addr);
    const auto v77 = buildZg77View(zg77Variant(), zg77.status, zg77.link.identHeld, loaded, "fuzz", addr);
    const auto v78 = buildZg78View(zg78.link.statusHeld ? zg78.status : std::nullopt, zg78.link.identHeld,
                                   zg78.ident.hardware, loaded, int(sel % 4) - 1, "fuzz", addr);
    for (const auto* v : {&v72, &v77, &v78})
      if (v->settings.item < -1 || v->settings.item > 6) std::abort();
    if (zg78.pending & ~0x1F1Fu) std::abort();
  }
  return 0;
}
