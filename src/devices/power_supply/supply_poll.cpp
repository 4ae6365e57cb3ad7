// The power supplies' poll.
#include "devices/power_supply/supply_poll.h"

namespace devices::supply {

namespace {

// The link tick on `port`: status and identification requests.
bool supplyTick(feed::FeedLinkPoll& link, const FeedSender& send, std::uint16_t port) {
  // One tick can ask for both frames; the status request then goes out first.
  const auto step = link.tick();
  if (step.status) send(port, supplyStatusRequest());
  if (step.ident) send(port, feed::feedFrame(kSupplyOpIdent));
  return step.lost;
}

// The identification and status replies of either supply; None for any other (or a broken one), which the
// caller then takes itself.
template <class Poll, class Decode>
FeedReply supplyLinkReply(Poll& poll, SupplySpan data, Decode decode) {
  // The link is told only about a frame that decodes. A broken one leaves ident, status and the
  // link's state as they were.
  if (data[1] == kSupplyOpIdent) {
    if (const auto id = decodeSupplyIdent(data)) {
      poll.ident = *id;
      poll.link.identArrived();
      return FeedReply::Ident;
    }
  } else if (data[1] == kSupplyOpStatus) {
    if (auto s = decode(data)) {
      poll.status = *s;
      poll.link.statusArrived(s->poll);
      return FeedReply::Status;
    }
  }
  return FeedReply::None;
}

}  // namespace

void Oy55Poll::show() {
  // The restart comes first, so that the tick made at once, without waiting for the caller's
  // timer, runs on a fresh link.
  link.restart();
  tick();
}

bool Oy55Poll::tick() { return supplyTick(link, m_send, kOy55Port); }

void Oy55Poll::send(SupplySpan bytes, int times) {
  for (int i = 0; i < times; ++i) m_send(kOy55Port, bytes);
}

FeedReply Oy55Poll::onReply(std::uint16_t port, const std::uint8_t* source, SupplySpan data) {
  // The size test must stand before data[0], and it also covers the data[1] read in the switch and
  // in supplyLinkReply.
  if (port != kOy55Port || !feed::feedFromDevice(m_addr, source) || data.size() < 2 || data[0] != 0)
    return FeedReply::None;
  switch (data[1]) {
    case kSupplyOpIdent:
    case kSupplyOpStatus:
      return supplyLinkReply(*this, data, [](SupplySpan d) { return decodeOy55Status(d); });
    case kSupplyOpCorrection:
    case kSupplyOpSetPoints: {
      const int last = data[1] == kSupplyOpCorrection ? 0 : 6;
      // Moves waiting bits up by eight, so 0x0004 becomes 0x0400 for Oy55Tune::tick to collect. A
      // set-point reply touches bit 6 alone. A repeated reply finds the waiting bit already
      // cleared and changes nothing.
      for (int n = 6; n >= last; --n)
        if (pending & (1u << n)) pending = std::uint16_t((pending & ~(1u << n)) | (1u << (n + 8)));
      return FeedReply::Other;
    }
    default:
      return FeedReply::None;
  }
}

void Uw36Poll::show() {
  link.restart();
  tick();
}

bool Uw36Poll::tick() {
  const bool lost = supplyTick(link, m_send, kUw36Port);
  // Dropping the status on a lost link makes Uw36Tune::correct refuse until a new status decodes.
  if (lost) status.reset();
  return lost;
}

void Uw36Poll::send(SupplySpan bytes, int times) {
  for (int i = 0; i < times; ++i) m_send(kUw36Port, bytes);
}

FeedReply Uw36Poll::onReply(std::uint16_t port, const std::uint8_t* source, SupplySpan data) {
  if (port != kUw36Port || !feed::feedFromDevice(m_addr, source) || data.size() < 2 || data[0] != 0)
    return FeedReply::None;
  switch (data[1]) {
    case kSupplyOpIdent:
    case kSupplyOpStatus:
      return supplyLinkReply(*this, data, [](SupplySpan d) { return decodeUw36Status(d); });
    case kSupplyOpCorrection:
      // Waiting bits move up by four, so 0x02 becomes 0x20 for Uw36Tune::tick.
      for (int n = 0; n <= 3; ++n)
        if (pending & (1u << n)) pending = std::uint8_t((pending & ~(1u << n)) | (1u << (n + 4)));
      return FeedReply::Other;
    default:
      return FeedReply::None;
  }
}

}  // namespace devices::supply
