// The feed boards' poll.
#include "devices/power_feed/feed_poll.h"

#include <cstring>

namespace devices::feed {

// Polls feed boards and keeps their last decoded state. Each board class owns a FeedLinkPoll: its
// tick() asks the link what is due, sends those requests and acts on a loss, while its onReply()
// checks the source, decodes the frame and reports the arrival back to the link. show() restarts
// the link and ticks at once, so both requests leave without waiting for the timer. Operator
// commands are sent three times; a settings command also starts a hold, after which the window's
// controls are loaded from the status again.
void FeedLinkPoll::restart() {
  statusHeld = identHeld = pollFlag = controlsLoaded = false;
  loss = hold = 0;
}

FeedLinkPoll::Step FeedLinkPoll::tick() {
  Step s;
  // Both requests are decided before the loss check, so the tick that declares a loss still uses
  // the old flags; a request caused by the loss itself goes out on the next tick.
  s.status = !statusHeld || pollFlag;
  s.ident = !identHeld;
  // With no status held, neither the loss count nor the hold moves.
  if (!statusHeld) return s;
  // The count is tested before it grows. With a limit of 5, six ticks after a status raise it from
  // 0 to 6, and the seventh finds 6 > 5 and declares the loss.
  if (loss > m_limit) {
    statusHeld = false;
    controlsLoaded = false;
    if (m_identWithStatus) identHeld = false;
    s.lost = true;
  } else {
    ++loss;
  }
  // When the hold runs out, clearing controlsLoaded makes the next view build load the settings
  // from the status. A hold of 0 means none is running, and the first test keeps the unsigned
  // count from wrapping.
  if (hold != 0 && --hold == 0) controlsLoaded = false;
  return s;
}

void FeedLinkPoll::statusArrived(bool flag) {
  statusHeld = true;
  pollFlag = flag;
  // Only a decoded status gets here, so identification replies do not keep the link alive.
  loss = 0;
}

void feedSendThrice(const FeedSender& send, std::uint16_t port, std::span<const std::uint8_t> bytes) {
  for (int i = 0; i < 3; ++i) send(port, bytes);
}

// A null source gives false; otherwise it must point to at least 4 readable bytes.
bool feedFromDevice(const common::Addr4& device, const std::uint8_t* source) {
  return source && std::memcmp(device.data(), source, 4) == 0;
}

// Integer division: a time2 below 5 gives 0, which starts no hold, so that command causes no
// reload of the controls.
std::uint32_t feedHoldTicks(std::uint32_t time2) { return time2 / 5; }

// ---- ЗГ-72

void Zg72Poll::show() {
  link.restart();
  status.reset();
  tick();
}

bool Zg72Poll::tick() {
  const auto step = link.tick();
  static const std::uint8_t kStatusRequest[4] = {0, 0, 0, 0}, kIdentRequest[1] = {0x31};
  if (step.status) m_send(kZg72StatusPort, kStatusRequest);
  if (step.ident) m_send(kZg72IdentPort, kIdentRequest);
  // Keeps `status` empty whenever the link holds none, so the two never disagree.
  if (step.lost) status.reset();
  return step.lost;
}

// A reply that fails to decode changes nothing: the earlier data stays and the loss count goes on.
FeedReply Zg72Poll::onReply(std::uint16_t port, const std::uint8_t* source, FeedSpan data) {
  if (!feedFromDevice(m_addr, source)) return FeedReply::None;
  if (port == kZg72IdentPort) {
    const auto id = decodeZg72Ident(data);
    if (!id) return FeedReply::None;
    ident = *id;
    link.identArrived();
    return FeedReply::Ident;
  }
  if (port == kZg72StatusPort) {
    auto s = decodeZg72Status(data);
    if (!s) return FeedReply::None;
    status = *s;
    link.statusArrived(s->poll);
    return FeedReply::Status;
  }
  return FeedReply::None;
}

namespace {

void zg72Command(const FeedSender& send, std::uint16_t port, std::uint8_t byte) {
  // The byte lives only for this call, so a sender that defers its work has to copy it first.
  const std::uint8_t b[1] = {byte};
  feedSendThrice(send, port, b);
}

}  // namespace

void Zg72Poll::takeControl() { zg72Command(m_send, kZg72TakePort, 0x31); }
void Zg72Poll::giveUpControl() { zg72Command(m_send, kZg72ReleasePort, 0x00); }
void Zg72Poll::release() { zg72Command(m_send, kZg72ReleasePort, 0x01); }
bool Zg72Poll::switchFeed(bool on) {
  if (!link.identHeld) return false;
  // The port alone carries on or off; the byte is the same for both.
  zg72Command(m_send, on ? kZg72FeedOnPort : kZg72FeedOffPort, 0x31);
  return true;
}
void Zg72Poll::telecontrol(bool on) { zg72Command(m_send, on ? kZg72ReversePort : kZg72NormalPort, 0x31); }
void Zg72Poll::nextRegenerator() {
  // Without a status the number counts as 0 and 1 is sent. The cast keeps the low 8 bits, so 255 +
  // 1 goes out as 0.
  zg72Command(m_send, kZg72NextRegenPort, std::uint8_t((status ? status->regenNumber : 0) + 1));
}
void Zg72Poll::settings(std::uint8_t byte, std::uint32_t holdTicks) {
  zg72Command(m_send, kZg72SettingsPort, byte);
  // Each settings command sets the hold anew, so a series of edits delays the reload until the
  // full hold after the last one.
  link.holdSettings(holdTicks);
}

// ---- the [0, op] frame boards

void FeedFramePoll::send(std::span<const std::uint8_t> bytes, int times) {
  for (int i = 0; i < times; ++i) m_send(m_port, bytes);
}
void FeedFramePoll::takeControl() { send(feedFrame(kFeedOpTake), 3); }
void FeedFramePoll::giveUpControl() { send(feedReleaseFrame(false), 3); }
void FeedFramePoll::release() { send(feedReleaseFrame(true), 3); }
bool FeedFramePoll::switchFeed(bool on) {
  if (!link.identHeld) return false;
  send(feedFrame(on ? kFeedOpOn : kFeedOpOff), 3);
  return true;
}
void FeedFramePoll::settings(std::uint8_t byte, std::uint32_t holdTicks) {
  send(feedSettingsFrame(byte), 3);
  link.holdSettings(holdTicks);
}

bool FeedFramePoll::ours(std::uint16_t port, const std::uint8_t* source, FeedSpan data) const {
  // The size test has to come before data[0]; it also lets the onReply() methods read data[1]
  // without a check of their own.
  return port == m_port && feedFromDevice(m_addr, source) && data.size() >= 2 && data[0] == 0;
}

FeedReply FeedFramePoll::takeIdent(FeedSpan data) {
  const auto id = decodeFeedFrameIdent(data);
  if (!id) return FeedReply::None;
  ident = *id;
  link.identArrived();
  return FeedReply::Ident;
}

// ---- ЗГ-77 / ЗГ-79

void Zg77Poll::show() {
  link.restart();
  status.reset();
  tick();
}

bool Zg77Poll::tick() {
  const auto step = link.tick();
  if (step.status) send(feedFrame(kFeedOpStatus));
  if (step.ident) send(feedFrame(kFeedOpIdent));
  if (step.lost) status.reset();
  return step.lost;
}

FeedReply Zg77Poll::onReply(std::uint16_t port, const std::uint8_t* source, FeedSpan data) {
  if (!ours(port, source, data)) return FeedReply::None;
  if (data[1] == kFeedOpIdent) return takeIdent(data);
  if (data[1] == kFeedOpStatus) {
    auto s = decodeZg77Status(data);
    if (!s) return FeedReply::None;
    status = *s;
    link.statusArrived(s->poll);
    return FeedReply::Status;
  }
  return FeedReply::None;
}

// ---- ЗГ-78 / ЗГ-80

void Zg78Poll::show() {
  link.restart();
  tick();
}

bool Zg78Poll::tick() {
  const bool wasHeld = link.statusHeld;
  const auto step = link.tick();
  if (step.status) send(zg78StatusRequest());
  if (step.ident) send(feedFrame(kFeedOpIdent));
  // The table and the regulator data are asked for only over a working link, and again on each
  // tick until they arrive. After show() they therefore wait for the first status.
  if (wasHeld && !step.lost) {
    if (!tableReceived) send(feedFrame(kZg78OpTable));
    if (regulatorState == 0) send(feedFrame(kZg78OpRegulator));
  }
  // Without a held status both are marked as not received, so they are read afresh once the link
  // is back.
  if (!link.statusHeld) {
    tableReceived = false;
    regulatorState = 0;
  }
  return step.lost;
}

FeedReply Zg78Poll::onReply(std::uint16_t port, const std::uint8_t* source, FeedSpan data) {
  if (!ours(port, source, data)) return FeedReply::None;
  switch (data[1]) {
    case kFeedOpIdent:
      return takeIdent(data);
    case kFeedOpStatus:
      if (auto s = decodeZg78Status(data)) {
        status = *s;
        link.statusArrived(s->poll);
        return FeedReply::Status;
      }
      return FeedReply::None;
    case kZg78OpFast: {
      // Works on a copy that starts from the held record, so a frame that fails to decode leaves
      // `status` untouched. A fast status does not call statusArrived(): the loss count and
      // statusHeld stay as they were.
      Zg78Record r = status ? status->record : Zg78Record{};
      if (!takeZg78Fast(data, r)) return FeedReply::None;
      if (!status) status = Zg78Status{};
      status->record = r;
      return FeedReply::Other;
    }
    case kZg78OpPoint:
    case kZg78OpSetPoints:
      // Either reply acknowledges every waiting bit at once, moving bit n to bit n + 8: pending
      // 0x05 becomes 0x0500. Bits already acknowledged stay set.
      for (int n = 0; n <= 4; ++n)
        if (pending & (1u << n)) {
          pending &= ~(1u << n);
          pending |= 1u << (n + 8);
        }
      return FeedReply::Other;
    case kZg78OpStep:
      if (const auto st = decodeZg78Step(data)) {
        calibrationState = st->state;
        warmUpMs = st->warmUpMs;
        return FeedReply::Other;
      }
      return FeedReply::None;
    case kZg78OpTable:
      if (const auto t = decodeZg78Table(data)) {
        table = *t;
        tableReceived = true;
        return FeedReply::Other;
      }
      return FeedReply::None;
    case kZg78OpRegulator:
      if (const auto r = decodeZg78Regulator(data)) {
        regulator = *r;
        // Ends the requests in tick(), which are sent only in state 0. A further regulator frame
        // puts a state of 2 back to 1.
        regulatorState = 1;
        return FeedReply::Other;
      }
      return FeedReply::None;
    default:
      return FeedReply::None;
  }
}

}  // namespace devices::feed
