// The ЮД-56/57 poll.
#include "devices/power_supply/oy5657_poll.h"

#include <algorithm>

namespace devices::supply {

// Runs both directions of the unit's polling. A tick asks the link object what is due, adds the
// table and regulator requests until those replies have come, and sends at most one statistics
// request, picked by the rotation. Replies are decoded into the poll's public fields, where the
// window and its dialogs read them. The rotation itself keeps no state: it takes the current state
// and the open flags and returns the next state, which the tick stores.
Oy5657RotationStep oy5657Rotation(std::uint8_t state, const std::array<bool, 3>& open) {
  static const std::uint8_t ops[] = {kOy5657OpPpp, kOy5657OpRs485, kOy5657OpRam};
  // The returned state is one past the dialog asked, so closed ones cost no tick: from state 0
  // with just RAM open, the result is state 3 with the RAM request.
  for (std::uint8_t st = state; st < 3; ++st)
    if (open[st]) return {std::uint8_t(st + 1), ops[st]};
  // State 3 (or none open from this state on, which acts as it): PPP when open, then state 1.
  Oy5657RotationStep s{1, std::nullopt};
  if (open[0]) s.op = kOy5657OpPpp;
  return s;
}

void Oy5657Poll::show(const std::array<bool, 3>& open) {
  link.restart();
  tableHeld = false;
  fans.restart();
  rotation = 0;
  tick(open);
}

bool Oy5657Poll::tick(const std::array<bool, 3>& open) {
  const auto step = link.tick();
  if (step.status) send(supplyStatusRequest());
  if (step.ident) send(feed::feedFrame(kSupplyOpIdent));
  if (link.statusHeld) {
    if (!tableHeld) send(feed::feedFrame(kOy5657OpTable));
    if (regulatorState == 0) send(feed::feedFrame(kOy5657OpRegulator));
  } else if (!step.lost) {
    // Clearing the flag while no status is held makes the table be requested again once one
    // returns. The tick that reports the loss leaves it alone.
    tableHeld = false;
  }
  if (step.lost) fans.restart();
  if (!link.statusHeld) {
    // Without a status no statistics are asked, and the next held tick starts from PPP again.
    rotation = 0;
    return step.lost;
  }
  const auto r = oy5657Rotation(rotation, open);
  rotation = r.state;
  if (r.op) send(feed::feedFrame(*r.op));
  return step.lost;
}

void Oy5657Poll::send(SupplySpan bytes, int times) {
  for (int i = 0; i < times; ++i) m_send(kOy5657Port, bytes);
}

feed::FeedReply Oy5657Poll::onReply(std::uint16_t port, const std::uint8_t* source, SupplySpan d) {
  using feed::FeedReply;
  // The length test comes before the reads of d[0] and d[1], and also keeps the subspan(2) calls
  // below within range.
  if (port != kOy5657Port || !feed::feedFromDevice(m_addr, source) || d.size() < 2 || d[0] != 0)
    return FeedReply::None;
  switch (d[1]) {
    case kSupplyOpIdent:
      if (const auto id = feed::decodeFeedFrameIdent(d)) {
        ident = *id;
        link.identArrived();
        return FeedReply::Ident;
      }
      return FeedReply::None;
    case kSupplyOpStatus:
      // The record starts at byte 4, after the two frame bytes and two more, of which bit 0 of
      // byte 2 goes to the link.
      if (d.size() < 4 + kOy5657RecordSize) return FeedReply::None;
      record = decodeOy5657Record(d.subspan(4));
      link.statusArrived((d[2] & 1) != 0);
      return FeedReply::Status;
    case kSupplyOpCorrection:
    case kSupplyOpSetPoints: {
      // A correction reply moves each waiting bit 0-6 up by eight, a set-points reply just bit 6.
      // For example, pending 0x0004 becomes 0x0400, which the calibration dialog sees as bit 10.
      const int last = d[1] == kSupplyOpCorrection ? 0 : 6;
      for (int n = 6; n >= last; --n)
        if (pending & (1u << n)) pending = std::uint16_t((pending & ~(1u << n)) | (1u << (n + 8)));
      return FeedReply::Other;
    }
    case kOy5657OpTable:
      if (d.size() < 2 + kOy5657TableSize) return FeedReply::None;
      std::copy_n(d.begin() + 2, kOy5657TableSize, table.begin());
      tableHeld = true;
      return FeedReply::Other;
    // Same record as in a status, but from byte 2 and without telling the link, so this reply does
    // not count as a status arrival.
    case kOy5657OpFast:
      if (d.size() < 2 + kOy5657RecordSize) return FeedReply::None;
      record = decodeOy5657Record(d.subspan(2));
      return FeedReply::Other;
    case kOy5657OpRegulator:
      if (d.size() < 2 + kOy5657RegulatorSize) return FeedReply::None;
      std::copy_n(d.begin() + 2, kOy5657RegulatorSize, regulator.begin());
      // Leaving state 0 is what stops the tick from asking for the regulator record again.
      regulatorState = 1;
      return FeedReply::Other;
    case kOy5657OpPpp:
      // A record that fails to decode leaves the previous one and its data flag as they were.
      if (auto r = decodeOy5657Ppp(d.subspan(2))) {
        ppp = r;
        statData[0] = true;
        return FeedReply::Other;
      }
      return FeedReply::None;
    case kOy5657OpRs485:
      if (auto r = decodeOy5657Rs485(d.subspan(2))) {
        rs485 = r;
        statData[1] = true;
        return FeedReply::Other;
      }
      return FeedReply::None;
    case kOy5657OpRam:
      if (auto r = decodeOy5657Ram(d.subspan(2))) {
        ram = r;
        statData[2] = true;
        return FeedReply::Other;
      }
      return FeedReply::None;
    default:
      return FeedReply::None;
  }
}

}  // namespace devices::supply
