// The DSL unit's settings record and its dialog's rules.
#include "devices/channel_block/yw_dsl_unit.h"

#include <algorithm>

namespace devices::yw {

namespace {
constexpr std::uint16_t kDslUnitSw207 = 0x0207, kSw112 = 0x0112;
// Bit 7 in the last byte of an 8-byte mapper entry marks an entry that carries no E1 timeslot:
// mapLine clears it on entries it fills and YwDslFillSelection skips entries that have it.
constexpr std::uint8_t kFixed = 0x80;

std::uint16_t flagsAt(std::span<const std::uint8_t, kYwDslUnitSize> r, std::size_t o) {
  return std::uint16_t(r[o] | r[o + 1] << 8);
}
// Adds bits to a little-endian flag word and keeps those already there, so the record has to be
// zeroed first, as YwDslStore does.
void orFlags(std::span<std::uint8_t, kYwDslUnitSize> r, std::size_t o, std::uint16_t f) {
  const std::uint16_t v = std::uint16_t(flagsAt(r, o) | f);
  r[o] = std::uint8_t(v);
  r[o + 1] = std::uint8_t(v >> 8);
}
int clampSpeed(int s) { return std::clamp(s, kYwDslMinChannels, kYwDslMaxChannels); }

// Line A's LT bit in byte 0.
std::uint8_t lineALtBit(const YwDslContext& c) {
  // With 0x01 both lines share one LT bit, so YwDslLoad then gives them the same mode. With 0x04
  // line A has a bit of its own.
  return c.variant == 2 || c.software >= kDslUnitSw207 ? 0x04 : 0x01;
}

// The line is reset first, so fields that a branch does not read keep their defaults. A locked
// line therefore loads with no sources, no code and the minimum speed, whatever its count bytes
// hold.
void loadLine(YwDslLine& l, bool lt, std::uint16_t flags, std::uint8_t count, std::uint8_t e1, std::uint8_t eth) {
  l = {};
  l.lt = lt;
  if (lt) {
    if (flags & 0x20) {
      l.locked = true;
      return;
    }
    // Either of the two low bits means E1, because YwDslStore writes 0x01 or 0x02 for line A
    // depending on independence.
    l.e1 = flags & 0x03;
    l.eth = flags & 0x10;
    l.code = flags & 0x40 ? 0 : flags & 0x80 ? 1 : -1;
    l.speed = clampSpeed(count);
    l.e1Channels = e1;
    l.ethChannels = eth;
  } else {
    // A zero count is the stored form of "rate set by the LT". It must be tested on the raw byte,
    // since the clamp turns 0 into 3.
    l.speedAsLt = count == 0;
    l.speed = clampSpeed(count);
  }
}

void lineRules(YwDslLine& l, YwDslLineRules& r, bool present) {
  r.present = present;
  if (!present) {
    // An absent line is forced to a locked LT before the flags below are derived, which hides its
    // mode, counts and sources together.
    l.locked = true;
    l.lt = true;
  }
  if (!l.lt && !l.speedAsLt) l.e1 = l.eth = false;
  r.speedAsLtVisible = !l.lt && !l.locked;
  r.countsVisible = !l.locked && (l.lt || !l.speedAsLt);
  r.ltOnlyVisible = l.lt && !l.locked;
  r.modeVisible = !l.locked;
  r.sourcesVisible = l.lt && !l.locked;
  r.streamEnabled = l.e1;
  r.e1CaptionVisible = r.ltOnlyVisible && l.e1;
  r.ethCaptionVisible = r.ltOnlyVisible && l.eth;
}

// Packs the selected timeslots, in rising order, into the front of the port's 32 entries and marks
// the rest fixed. For port 6 with timeslots 0, 5 and 16, entries 192 to 194 receive 0, 5 and 16,
// and 195 to 223 get the fixed bit. With e1 false all 32 become fixed; without a usable port the
// image is left alone.
void mapLine(YwConfigSet& cfg, std::optional<std::uint8_t> port, bool e1, const YwDslSelection& sel) {
  if (!port || *port > 7) return;
  const std::size_t base = std::size_t(*port) * 32;
  std::size_t n = 0;
  if (e1)
    for (unsigned t = 0; t < 32; ++t)
      if (sel.ts[t]) {
        cfg.image[img::kMapper + (base + n) * 8 + 7] &= std::uint8_t(~kFixed);
        cfg.image[img::kTimeslots + base + n] = std::uint8_t(t);
        ++n;
      }
  for (; n < 32; ++n) cfg.image[img::kMapper + (base + n) * 8 + 7] |= kFixed;
}
}  // namespace

int YwDslSelection::count() const { return int(std::count(ts.begin(), ts.end(), true)); }

std::optional<std::uint8_t> YwDslPorts::portB() const {
  if (!lineBFound) return std::nullopt;
  return lineB;
}

std::optional<std::uint8_t> YwDslPorts::portA(std::uint16_t sw) const {
  if (sw >= kDslUnitSw207) return std::uint8_t(6);
  if (!lineBFound || lineB >= 7) return std::nullopt;
  return std::uint8_t(lineB + 1);
}

void YwDslPorts::find(const YwConfigSet& cfg) {
  lineBFound = false;
  for (std::uint8_t p = 0; p < 8; ++p)
    if (cfg.image[img::kPortKinds + p] == 6) {
      lineB = p;
      lineBFound = true;
    }
}

std::optional<std::uint8_t> YwDslSelectionPort(const YwDslPorts& p, int k, std::uint16_t sw) {
  return k == 0 ? p.portB() : p.portA(sw);
}

YwDslView YwDslLoad(std::span<const std::uint8_t, kYwDslUnitSize> r, const YwDslContext& ctx) {
  YwDslView v;
  v.independent = r[0] & 0x08;
  loadLine(v.a, r[0] & lineALtBit(ctx), flagsAt(r, 1), r[3], r[10], r[19]);
  loadLine(v.b, r[0] & 0x01, flagsAt(r, 4), r[6], r[13], r[20]);
  return v;
}

YwDslSelection YwDslFillSelection(const YwConfigSet& cfg, std::span<const std::uint8_t, kYwDslUnitSize> r,
                                  const YwDslPorts& ports, int k, std::uint16_t sw) {
  YwDslSelection s;
  if (const auto port = YwDslSelectionPort(ports, k, sw))
    for (std::size_t n = 0; n < 32; ++n) {
      const std::size_t a = std::size_t(*port) * 32 + n;
      // The mask keeps the index inside the 32 flags whatever byte the table holds.
      if (!(cfg.image[img::kMapper + a * 8 + 7] & kFixed)) s.ts[cfg.image[img::kTimeslots + a] & 31] = true;
    }
  // Byte 8 holds receive bits from bit 0 and transmit bits from bit 4, so selection 1 reads bits 1
  // and 5.
  s.crc4Receive = r[8] >> k & 1;
  s.crc4Transmit = r[8] >> (4 + k) & 1;
  s.ts16Signalling = r[18] >> k & 1;
  return s;
}

YwDslRules YwDslUpdateView(YwDslView& v, const YwDslContext& ctx) {
  YwDslRules r;
  if (ctx.variant == 2) {
    r.a.ltEnabled = false;
    r.b.ntEnabled = false;
  } else if (v.independent) {
    // Two NT lines are both turned back to LT. With just one NT line, the other loses its NT
    // choice, so the user cannot reach that state again.
    if (!v.a.lt && !v.b.lt) {
      v.a.lt = v.b.lt = true;
      v.a.speedAsLt = v.b.speedAsLt = false;
      r.bothNtWarning = true;
    } else if (!v.a.lt) {
      r.b.ntEnabled = false;
    } else if (!v.b.lt) {
      r.a.ntEnabled = false;
    }
  }
  if (ctx.software < kDslUnitSw207) {
    v.independent = false;
    // Must precede lineRules, which derives the stream button and E1 caption from this field.
    v.a.e1 = false;
    r.independentEnabled = r.lineAE1Enabled = false;
  }
  lineRules(v.a, r.a, ctx.presence & 0x02);
  lineRules(v.b, r.b, ctx.presence & 0x01);
  return r;
}

// On variant 1 the other line takes the same mode, unless the software is 2.07 or later and the
// lines are independent. Switching to NT also drops the lock, which loadLine reads for LT lines
// only.
void YwDslModeChanged(YwDslView& v, int line, bool lt, const YwDslContext& ctx) {
  auto set = [lt](YwDslLine& l) {
    l.lt = lt;
    l.speedAsLt = !lt;
    if (!lt) l.locked = false;
  };
  set(line == 0 ? v.a : v.b);
  if (ctx.variant == 1 && (ctx.software < kDslUnitSw207 || !v.independent)) set(line == 0 ? v.b : v.a);
}

void YwDslLockChanged(YwDslView& v, int line, bool locked) {
  YwDslLine& l = line == 0 ? v.a : v.b;
  l.locked = locked;
  if (locked) l.lt = true;
}

void YwDslIndependentChanged(YwDslView& v, bool on) {
  v.independent = on;
  if (!on) v.b.lt = v.a.lt;
}

// Speeds 12 to 59 leave the chosen code as it is; 11 forces code 0 and 60 forces code 1.
YwDslCodeRule YwDslSpeedChanged(YwDslLine& l) {
  l.speed = clampSpeed(l.speed);
  YwDslCodeRule r;
  if (l.speed < 12) {
    r.pam32Enabled = false;
    l.code = 0;
  } else if (l.speed >= 60) {
    r.pam16Enabled = false;
    l.code = 1;
  }
  return r;
}

// Example with w = 100, speed 60, Ethernet on and all 32 timeslots selected: inner is 96, the
// unused span is 68 to 98, E1 runs from 2 to 36, and the 28 remaining channels give Ethernet 36 to
// 66. The integer divisions round down, hence the small gap.
YwDslBar YwDslComputeBar(YwDslLine& l, YwDslSelection& sel, int w, int h) {
  YwDslBar b;
  const int inner = std::max(0, w - 4);
  const int speed = clampSpeed(l.speed);
  if (speed < kYwDslMaxChannels)
    b.unused = {(w - 2) - (kYwDslMaxChannels - speed) * inner / kYwDslMaxChannels, w - 2, 2, h - 2};
  int e1 = 0, eth = 0;
  if (!l.locked) {
    if (l.e1) {
      // Changes the caller's selection: timeslots 0 and 16 always travel with E1, so selecting
      // only timeslot 5 counts as 3 channels.
      sel.ts[0] = sel.ts[16] = true;
      e1 = sel.count();
    }
    // Ethernet gets what E1 leaves of the speed, and nothing once E1 reaches it; 32 timeslots at
    // speed 20 give 0.
    if (l.eth && e1 < speed) eth = speed - e1;
  }
  const int e1End = 2 + e1 * inner / kYwDslMaxChannels;
  if (e1) b.e1 = {2, e1End, 6, h - 5};
  if (eth) b.eth = {e1End, std::min(e1End + eth * inner / kYwDslMaxChannels, w - 2), 6, h - 5};
  l.e1Channels = e1;
  l.ethChannels = eth;
  return b;
}

void YwDslStore(YwDslView v, const std::array<YwDslSelection, 2>& sel, const YwDslContext& ctx,
                const YwDslPorts& ports, std::span<std::uint8_t, kYwDslUnitSize> r, YwConfigSet& cfg) {
  // Sources are dropped before the counts are taken, so an NT or locked line counts zero channels
  // and mapLine later marks its port's entries fixed.
  for (YwDslLine* l : {&v.a, &v.b})
    if (!l->lt || l->locked) l->e1 = l->eth = false;
  // The counts are those of the bars as they stand now; the bars also mark timeslots 0 and 16 as carried.
  std::array<YwDslSelection, 2> s = sel;
  // Selection 0 belongs to line B. The image size is arbitrary here, as the counts do not depend
  // on it.
  YwDslComputeBar(v.b, s[0], 100, 20);
  YwDslComputeBar(v.a, s[1], 100, 20);
  std::fill(r.begin(), r.end(), std::uint8_t(0));
  if (v.independent) r[0] |= 0x08;
  if (ctx.variant == 2) {
    v.b.lt = true;
    v.a.lt = false;
  }
  const auto code = [](const YwDslLine& l) -> std::uint16_t { return l.code == 0 ? 0x40 : l.code == 1 ? 0x80 : 0; };
  if (v.a.lt) {
    r[0] |= std::uint8_t(lineALtBit(ctx) | 0x02);
    if (v.a.locked) {
      orFlags(r, 1, 0x20);
    } else {
      // For an independent line A with code 1, E1 and Ethernet the flags become 0x80 | 0x02 | 0x10
      // = 0x92.
      std::uint16_t f = code(v.a);
      if (v.a.e1) f |= v.independent ? 0x02 : 0x01;
      if (v.a.eth) f |= 0x10;
      orFlags(r, 1, f);
      r[3] = std::uint8_t(clampSpeed(v.a.speed));
      if (f & 0x01) r[10] = std::uint8_t(v.a.e1Channels);
      else if (f & 0x02) r[12] = std::uint8_t(v.a.e1Channels);
      r[19] = std::uint8_t(v.a.ethChannels);
    }
  } else {
    // Zero cannot be mistaken for a real rate, because the clamp never returns less than 3.
    r[3] = v.a.speedAsLt ? 0 : std::uint8_t(clampSpeed(v.a.speed));
  }
  if (v.b.lt) {
    r[0] |= 0x03;
    if (v.b.locked) {
      orFlags(r, 4, 0x20);
    } else {
      std::uint16_t f = code(v.b);
      if (v.b.e1) f |= 0x02;
      if (v.b.eth) f |= 0x10;
      orFlags(r, 4, f);
      r[6] = std::uint8_t(clampSpeed(v.b.speed));
      r[13] = std::uint8_t(v.b.e1Channels);
      r[20] = std::uint8_t(v.b.ethChannels);
    }
  } else {
    r[6] = v.b.speedAsLt ? 0 : std::uint8_t(clampSpeed(v.b.speed));
  }
  r[18] = 0x03;
  r[9] = 0x03;
  // Uses the local selections, which the bar calls have completed with timeslots 0 and 16, not the
  // caller's.
  mapLine(cfg, ports.portB(), v.b.e1, s[0]);
  mapLine(cfg, ports.portA(ctx.software), v.a.e1, s[1]);
  if (ctx.software < kSw112) {
    if (ctx.ethernet) r[21] |= 0x02;
    if (ctx.ethernetFilter) r[21] |= 0x04;
  }
}

}  // namespace devices::yw
