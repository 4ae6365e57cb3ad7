// Ring terminal requests and poll replies.
#include "devices/optical_ring/ring_codec.h"

#include <algorithm>
#include <chrono>

#include "common/ByteReader.h"

namespace devices::ring {

namespace {

// Reads within a 34-byte record, the last field ending at offset 33. Two records from offset 2
// give the 70 bytes of kPortsReplyLen.
RingOpticalPort opticalPortAt(const std::uint8_t* p) {
  RingOpticalPort o;
  o.rxState = p[0];
  o.alarms = p[1];
  o.es = common::loadU32Be(p + 2);
  o.ses = common::loadU32Be(p + 6);
  o.bbe = common::loadU32Be(p + 10);
  o.uas = common::loadU32Be(p + 18);
  o.elapsed = common::loadU32Be(p + 30);
  return o;
}

// Reads a 22-byte record; four of them after the two header bytes make 90. Here ses comes before
// es, the reverse of the optical port record.
RingStream ringStreamAt(const std::uint8_t* p) {
  RingStream r;
  r.ses = common::loadU32Be(p);
  r.es = common::loadU32Be(p + 4);
  r.errors = common::loadU32Be(p + 8);
  r.uas = common::loadU32Be(p + 12);
  r.elapsed = common::loadU32Be(p + 16);
  r.lineFlags = p[20];
  r.alarms = p[21];
  return r;
}

}  // namespace

std::vector<std::uint8_t> ringRequest(std::uint8_t op, std::uint8_t arg) {
  if (op == 0x0A) return {0x01, 0x0A};
  if (op == 0x61) return {0x01, 0x61, arg};
  return {0x01, op, arg, 0};
}

bool streamLooped(const RingState& s, int n) {
  if (n < 1 || n > 16) return false;
  // Stream 6 gives g = 1 and k = 1, so its flag is bit 0 of byte 1; the XOR swaps neighbouring
  // bits.
  const int g = (n - 1) / 4, k = (n - 1) % 4;
  return (s.loopback[std::size_t(g)] >> (k ^ 1)) & 1;
}

bool streamLoopable(const RingState& s, int n) {
  if (n < 1 || n > 16) return false;
  // Stream 1 is bit 0 and stream 16 is bit 15 of both masks. The masks are zero before the first
  // identification, so no stream is loopable until then.
  const unsigned bit = 1u << (n - 1);
  return (s.ident.e1Enabled() & bit) && !(s.ident.e1Reserved() & bit);
}

// Selects by the second byte alone. Replies decoded into records are length-checked first, so a
// short one leaves the state as it was.
RingReply takeRingReply(RingState& s, std::span<const std::uint8_t> d) {
  if (d.size() < 2) return RingReply::Ignored;
  const std::uint8_t code = d[1];
  switch (code) {
    case 0x01:
      if (d.size() < kPortsReplyLen) return RingReply::Ignored;
      s.ports[0] = opticalPortAt(&d[2]);
      s.ports[1] = opticalPortAt(&d[36]);
      s.refresh |= 0x01;
      return RingReply::View;
    case 0x02: case 0x03: case 0x04: case 0x05: {
      if (d.size() < kStreamsReplyLen) return RingReply::Ignored;
      // Code 0x03 gives first = 4, so its records fill streams 5 to 8, and it sets refresh bit 2
      // below.
      const std::size_t first = std::size_t(code - 2) * 4;
      for (std::size_t i = 0; i < 4; ++i) s.streams[first + i] = ringStreamAt(&d[2 + 22 * i]);
      s.refresh |= std::uint8_t(1u << (code - 1));
      return RingReply::View;
    }
    case 0x06:
      if (d.size() < kEthernetReplyLen) return RingReply::Ignored;
      s.ethernet = {{d[2], d[3]}, d[4], d[5]};
      s.refresh |= 0x20;
      return RingReply::View;
    case 0x10: case 0x11: case 0x12: case 0x13: case 0x14: case 0x62:
      return RingReply::Statistics;
    case 0x20:
      if (d.size() < kLoopbackReplyLen) return RingReply::Ignored;
      std::copy_n(&d[2], 4, s.loopback.begin());
      // Recomputed from scratch for each reply. A loopback bit on a stream that is disabled or
      // held in reserve does not count.
      s.loopbackActive = false;
      for (int n = 1; n <= 16; ++n)
        if (streamLoopable(s, n) && streamLooped(s, n)) s.loopbackActive = true;
      return RingReply::Loopback;
    case 0x30: case 0x31: case 0x32:
      return RingReply::ReadDialog;
    case 0x40: case 0x41: case 0x42: case 0x50:
      return RingReply::WriteDialog;
    case 0x51:
      return RingReply::ModeRefused;
    case 0x60:
      if (d.size() < kIdentReplyLen) return RingReply::Ignored;
      std::copy_n(&d[2], s.ident.raw.size(), s.ident.raw.begin());
      // With the mask cleared, streamLoopable depends on the enable mask alone. Version 1.03 reads
      // as 0x0103 and is cleared, 1.04 is kept.
      if (s.ident.software() < 0x0104) s.ident.raw[28] = s.ident.raw[29] = 0;
      s.identified = true;
      return RingReply::Identified;
    case 0x61:
      return d.size() < kSfpReplyLen ? RingReply::Ignored : RingReply::Sfp;
    case 0x71:
    case 0x72:
      s.laserOff = code == 0x71;
      return RingReply::Laser;
    default:
      return RingReply::Ignored;
  }
}

void resetRingStateForShow(RingState& s) {
  s.identified = false;
  s.laserOff = false;
  s.refresh = 0;
}

// Needs a real calendar date. 1 January 2000, a Saturday, gives 6.
int ringWeekday(int year, int month, int day) {
  using namespace std::chrono;
  const year_month_day ymd{std::chrono::year{year}, std::chrono::month{unsigned(month)}, std::chrono::day{unsigned(day)}};
  return int(weekday{sys_days{ymd}}.c_encoding());
}

// The weekday is computed from the date and sits between month and day. The year goes high byte
// first: 2024 is sent as 07 E8.
std::vector<std::uint8_t> ringDateRequest(std::uint8_t op, const RingDateTime& t) {
  return {0x01,
          op,
          std::uint8_t(t.year >> 8),
          std::uint8_t(t.year),
          std::uint8_t(t.month),
          std::uint8_t(ringWeekday(t.year, t.month, t.day)),
          std::uint8_t(t.day),
          std::uint8_t(t.hour),
          std::uint8_t(t.minute),
          std::uint8_t(t.second)};
}

}  // namespace devices::ring
