/*
 * Matches the reply's first byte to a receiver in the caller's set and hands over the whole
 * payload, that byte included; a receiver left unset makes the result false.
 */
#include "devices/polling_controller/ja_reply_router.h"

namespace devices::ja {

bool jaRouteReply(const common::Addr4& controller, const common::Addr4& source, std::span<const std::uint8_t> r,
                  JaReceivers& to) {
  if (source != controller || r.empty()) return false;
  auto call = [&](auto* m) {
    if (!m) return false;
    m->handleReply(r);
    return true;
  };
  auto give = [&](const std::function<void(std::span<const std::uint8_t>)>& f) {
    if (!f) return false;
    f(r);
    return true;
  };
  switch (r[0]) {
    case 1: return call(to.put);
    case 2: return call(to.get);
    // Only this answer is also checked for its second byte and for a length of 6 or more.
    case 4: return r.size() >= 6 && r[1] == 1 && give(to.timeSource);
    case 16: return give(to.statistics);
    case 0x30: return call(to.browser);
    case 0x31: return call(to.ack);
    case 0x33: return give(to.pollOptions);
    default: return false;
  }
}

}  // namespace devices::ja
