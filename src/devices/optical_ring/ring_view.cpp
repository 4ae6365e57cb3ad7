// The ring terminal's view model.
#include "devices/optical_ring/ring_view.h"

#include <cstdio>

#include "devices/common/g826_format.h"

namespace devices::ring {

namespace {

// Builds everything the window shows from a RingState as texts and flags, without touching a
// control. buildRingView stops at once if the unit is not identified; otherwise it fills the port,
// stream group and Ethernet sections whose refresh bits are set, then derives colours, caption and
// mode from the identification on every call. Port and stream G.826 rows share the helpers here,
// which take ratios over elapsed minus uas and leave a cell empty when the denominator is zero.
// ringTitles and ringLoopbackTexts are separate entry points for other replies.
std::string ringNumberText(std::uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, " %u", v);
  return b;
}

// ESR / SESR: a count of 0 reads as 1.
std::string ringSecondsRatio(std::uint32_t count, std::uint32_t as) {
  if (as == 0) return {};
  return ringRatio(count ? double(count) : 1.0, double(as));
}

// BBER over AS - SES, a count of 0 read as 1.
std::string ringBlockRatio(std::uint32_t bbe, std::uint32_t as, std::uint32_t ses) {
  const std::uint32_t d = as - ses;
  if (d == 0) return {};
  // With bbe = 0 and d = 600 the ratio is 1 * 0.006 / 600, or 1E-5.
  return ringRatio((bbe ? double(bbe) : 1.0) * 0.006, double(d));
}

// Cells 3 and 4 stay empty for a port; only the stream rows use them.
RingG826Row ringPortG826(const RingOpticalPort& p) {
  RingG826Row r{};
  const std::uint32_t as = p.elapsed - p.uas;
  r[0] = ringNumberText(p.es);
  r[1] = ringNumberText(p.ses);
  r[2] = ringNumberText(p.bbe);
  r[5] = ringSecondsRatio(p.es, as);
  r[6] = ringSecondsRatio(p.ses, as);
  r[7] = ringBlockRatio(p.bbe, as, p.ses);
  r[8] = ringDuration(as);
  r[9] = ringPortUasDuration(p.uas);
  return r;
}

RingStreamView ringStreamView(const RingStream& st) {
  RingStreamView v;
  v.e1[0] = (st.lineFlags & 0x08) ? " AMI" : " HDB3";
  v.e1[1] = (st.lineFlags & 0x02) ? " Вкл" : " Выкл";
  v.e1[2] = (st.lineFlags & 0x04) ? " Вкл" : " Выкл";
  v.e1[3] = (st.alarms & 0x01) ? "AIS" : "   ";
  static const struct {
    std::uint8_t bit;
    const char* name;
  } kSlots[] = {{0x02, "AIS"}, {0x08, "LOS"}, {0x10, "LOF"}, {0x04, "RA"}};
  // A clear bit adds three blanks so that the names after it keep their place: alarms 0x0A gives
  // "AISLOS" and six blanks. Bit 0x01 has its own cell above and does not set the alarm mark.
  for (const auto& slot : kSlots) {
    if (st.alarms & slot.bit) {
      v.e1[4] += slot.name;
      v.mark = kMarkAlarm;
    } else {
      v.e1[4] += "   ";
    }
  }
  const std::uint32_t as = st.elapsed - st.uas;
  auto& g = v.g826;
  g[0] = ringNumberText(st.es);
  g[1] = ringNumberText(st.ses);
  g[5] = ringSecondsRatio(st.es, as);
  g[6] = ringSecondsRatio(st.ses, as);
  // The one error counter goes to a single cell chosen by the line flags, with 0x01 taking
  // precedence over 0x02. Only the 0x02 case also gets a block ratio.
  if (st.lineFlags & 0x01) {
    g[4] = ringNumberText(st.errors);
  } else if (st.lineFlags & 0x02) {
    g[2] = std::to_string(st.errors);
    g[7] = ringBlockRatio(st.errors, as, st.ses);
  } else {
    g[3] = ringNumberText(st.errors);
  }
  g[8] = ringDuration(as);
  g[9] = ringDuration(st.uas);
  return v;
}

void ringDrawPort(RingPortView& v, const RingOpticalPort& p, std::uint8_t modeNibble, bool shown) {
  v.shown = shown;
  // A blocked port returns early, so its mode, status and G.826 texts are empty and its alarm
  // stays nullopt.
  if (!shown) {
    v.panelCaption = "Заблокирован";
    return;
  }
  v.mode = modeNibble == 1 ? "Slave" : modeNibble == 2 ? "Transit" : "Master";
  v.status = p.rxState == 0 ? "CoreAct" : p.rxState == 1 ? "Data" : "Uknown";
  // LOS wins when both alarm bits are set. An rxState other than 0 or 1 leaves the alarm as
  // nullopt, so the label is not changed.
  if (p.rxState == 0) v.alarm = "LOS";
  else if (p.rxState == 1) v.alarm = (p.alarms & 0x02) ? "LOS" : (p.alarms & 0x01) ? "RA" : "";
  v.g826 = ringPortG826(p);
}

// Groups count from 0, and the first exists whatever the count says. With groups = 2, streams 1 to
// 8 exist.
bool ringGroupExists(int g, std::uint8_t groups) {
  return g == 0 || (g == 1 && groups >= 2) || (g == 2 && groups >= 3) || (g == 3 && groups == 4);
}

}  // namespace

std::string ringDuration(std::uint32_t seconds) { return " " + g826Duration(seconds, false); }

std::string ringPortUasDuration(std::uint32_t s) {
  const std::uint32_t d = s / 86400;
  if (d == 0) return ringDuration(s);
  char b[40];
  // The blank flag with zero padding to width 3 gives one day as " 01": 90061 seconds is 86400 +
  // 3600 + 60 + 1, or " 01.01:01:01".
  std::snprintf(b, sizeof b, "% 03d.%02u:%02u:%02u", int(d), (s % 86400) / 3600, (s % 3600) / 60, s % 60);
  return b;
}

std::string ringRatio(double numerator, double denominator) {
  const G826Ratio r = g826Ratio(numerator, denominator);
  if (r.none) return {};
  return " " + g826RatioText(r);
}

std::string ringModelNumber(const RingIdent& id) {
  switch (id.modelCode()) {
    case 1: case 3: return "21";
    case 2: case 4: return "22";
    default: return "???";
  }
}

// Only the tail goes through the fixed buffer, where it takes at most 33 bytes with its UTF-8
// letters and the terminator. The name is joined as a string, so its length does not matter.
std::string ringNameAndAddress(const std::string& name, const common::Addr4& a) {
  char b[48];
  std::snprintf(b, sizeof b, "], адрес: [%u.%u.%u.%u]", unsigned(a[0]), unsigned(a[1]), unsigned(a[2]),
                unsigned(a[3]));
  return " [" + name + b;
}

RingView buildRingView(const RingState& s, const std::string& name, const common::Addr4& address) {
  RingView v;
  if (!s.identified) return v;
  v.drawn = true;
  const RingIdent& id = s.ident;
  const std::uint8_t enable = id.portEnable();
  if (s.refresh & 0x01) {
    v.portsDrawn = true;
    // The low nibble of the modes belongs to the first port and the high one to the second: 0x21
    // makes them Slave and Transit.
    ringDrawPort(v.ports[0], s.ports[0], id.portModes() & 0x0F, enable & 0x04);
    ringDrawPort(v.ports[1], s.ports[1], id.portModes() >> 4, (enable & 0x08) && id.opticalPorts() == 2);
    for (int p = 0; p < 2; ++p) v.sfpButton[std::size_t(p)] = v.ports[std::size_t(p)].shown;
  }
  for (int g = 0; g < 4; ++g) {
    // Refresh bits 1 to 4 stand for the four groups; bit 0 is the ports and bit 5 the Ethernet
    // panels.
    if (!(s.refresh & (1u << (g + 1)))) continue;
    v.groupDrawn[std::size_t(g)] = true;
    const bool exists = ringGroupExists(g, id.groups());
    for (int i = 4 * g; i < 4 * g + 4; ++i) {
      RingStreamView& sv = v.streams[std::size_t(i)];
      const unsigned bit = 1u << i;
      const bool active = (id.e1Enabled() & bit) && exists;
      // Reserved is tested first, so such a stream shows neither its line settings nor its
      // counters.
      if (active && (id.e1Reserved() & bit)) {
        sv.mark = kMarkReserved;
        sv.e1[4] = " Зарезервирован";
      } else if (active) {
        sv = ringStreamView(s.streams[std::size_t(i)]);
      } else {
        // A disabled stream of an existing group reads as blocked, one of an absent group stays
        // blank.
        sv.e1[4] = exists ? " Заблокирован" : "";
      }
    }
  }
  if (s.refresh & 0x20) {
    v.ethernetDrawn = true;
    for (int p = 0; p < 2; ++p) {
      RingEthernetView& e = v.ethernet[std::size_t(p)];
      const std::uint8_t bit = std::uint8_t(1u << p);
      e.shown = enable & bit;
      if (!e.shown) {
        e.panelCaption = "Заблокирован";
        continue;
      }
      e.linkRed = s.ethernet.link & bit;
      e.filter = (s.ethernet.filter & bit) ? "Вкл" : "Выкл";
      // A speed value of 10 is shown as 21120.
      e.speed = std::to_string(unsigned(s.ethernet.speed[std::size_t(p)]) * 2112u);
    }
  }
  v.left = id.alarm() ? RingColour::Red : RingColour::Green;
  // The warning changes only the right half: with an alarm as well, left is red and right is
  // yellow.
  v.right = (id.warning() & 0x40) ? RingColour::Yellow : v.left;
  // This must follow the ports section, because it replaces the button flags set there. It also
  // sets them when the ports were not refreshed; older software then leaves them nullopt.
  if (id.software() > 0x0100) {
    v.sfpButton[0] = bool(enable & 0x04);
    v.sfpButton[1] = bool(enable & 0x08);
  }
  v.caption = "ЯУ-" + ringModelNumber(id) + ringNameAndAddress(name, address);
  if (id.opticalPorts() == 1) v.caption += " (1 Оптический стык";
  else if (id.opticalPorts() == 2) v.caption += " (2 Оптических стыка";
  switch (id.groups()) {
    case 1: v.caption += ", 4 потока E1"; break;
    case 2: v.caption += ", 8 потоков E1"; break;
    case 3: v.caption += ", 12 потоков E1"; break;
    // Any count other than 1 to 3 reads as 16 streams.
    default: v.caption += ", 16 потоков E1"; break;
  }
  if (id.ethernetPorts() == 1) v.caption += ", 1 Ethernet (100Base-TX)";
  else if (id.ethernetPorts() == 2) v.caption += ", 2 Ethernet (100Base-TX)";
  v.caption += ")";
  v.ring = id.ringMode();
  v.mode = v.ring ? "Кольцо" : "Линия";
  // In ring mode both port mode labels are hidden, whatever the enable bits say.
  v.portModeVisible = {!v.ring && (enable & 0x04), !v.ring && (enable & 0x08)};
  v.port2Box = id.opticalPorts() != 1;
  v.ethernet1Box = id.ethernetPorts() >= 1;
  v.ethernet2Box = id.ethernetPorts() == 2;
  return v;
}

RingTitles ringTitles(const RingIdent& id) {
  RingTitles t;
  t.g826[1] = " 1 ЯУ";
  t.g826[2] = id.opticalPorts() == 2 ? " 2 ЯУ" : "";
  for (int n = 1; n <= 16; ++n) {
    // Stream n has row n in the E1 grid but row n + 3 in the G.826 grid, below the two port rows.
    // With two groups, titles stop at n = 8 and the other rows are empty.
    if (n <= 4 * id.groups()) {
      const std::string title = " " + std::to_string(n) + " E1";
      t.g826[std::size_t(n + 3)] = title;
      t.e1[std::size_t(n)] = title;
    }
  }
  return t;
}

std::array<std::string, 16> ringLoopbackTexts(const RingState& s) {
  std::array<std::string, 16> out{};
  for (int n = 1; n <= 16; ++n)
    if (streamLoopable(s, n)) out[std::size_t(n - 1)] = streamLooped(s, n) ? " Вкл" : " Выкл";
  return out;
}

}  // namespace devices::ring
