// A unit window's view.
#include "devices/optical_path/unit_view.h"

#include "devices/common/g826_format.h"

namespace devices::jupath {

namespace {

// Turns the stored state blocks and the unit's list entry into display texts and flags.
// refreshUnitView goes section by section: the line row and the E1 ports are rebuilt or cleared
// according to the received flags, while the loop texts and colours come from the list entry
// alone. Available seconds are the total minus the unavailable ones, and the ratio helpers return
// empty labels where the divisor would be zero.
UnitRatioLabels unitRatioLabels(const G826Ratio& r) {
  const auto l = g826RatioLabels(r);
  return {l.mantissa, l.exponent};
}

}  // namespace

std::string unitDuration(std::uint32_t seconds) { return g826Duration(seconds, true); }

UnitRatioLabels unitSecondsRatio(std::uint32_t count, std::uint32_t as) {
  if (as == 0) return {};
  return unitRatioLabels(g826Ratio(count == 0 ? 1.0 : double(count), double(as)));
}

UnitRatioLabels unitBlockRatio(std::uint32_t count, std::uint32_t as, std::uint32_t ses) {
  // More SES than available seconds (a block taken while the counters restart) has no ratio either, rather
  // than one over a wrapped-around difference.
  if (as <= ses) return {};
  const std::uint32_t q = as - ses;
  // For count 12, as 1000 and ses 40 this is 12 * 0.006 = 0.072 over 960, a ratio of 0.000075.
  return unitRatioLabels(g826Ratio((count == 0 ? 1.0 : double(count)) * 0.006, double(q)));
}

void refreshUnitView(UnitViewLabels& v, const UnitBlocks& b, const UnitInfoRecord& info) {
  // The optical line.
  if (b.receivedFlags & 0x01) {
    const OpticalLineStatus& s = b.line;
    v.status = s.state == kOpticalCoreAct ? "CoreAct" : s.state == kOpticalData ? "Data" : "Uknown";
    // In any other state statusAlarm keeps its previous text. In the Data state bit 1 outranks bit
    // 0, so alarms 0x03 shows LOS.
    if (s.state == kOpticalCoreAct)
      v.statusAlarm = "LOS";
    else if (s.state == kOpticalData)
      v.statusAlarm = (s.alarms & 0x02) ? "LOS" : (s.alarms & 0x01) ? "RA" : "";
    const std::uint32_t as = s.totalSeconds - s.uas;
    v.line = {};
    v.line.es = std::to_string(s.es);
    v.line.ses = std::to_string(s.ses);
    v.line.bbe = std::to_string(s.bbe);
    v.line.uas = unitDuration(s.uas);
    v.line.as = unitDuration(as);
    v.line.esr = unitSecondsRatio(s.es, as);
    v.line.sesr = unitSecondsRatio(s.ses, as);
    v.line.bber = unitBlockRatio(s.bbe, as, s.ses);
  } else {
    v.line = {};
  }

  // The E1 ports.
  for (std::size_t n = 0; n < 4; ++n) {
    UnitE1View& e = v.e1[n];
    const bool arrived = (b.receivedFlags & (n < 2 ? 0x02 : 0x04)) != 0;
    // A port needs both its service bit and its pair's reply: inService 0x05 with only flag 0x02
    // received fills port 0 and clears the other three.
    if (!((info.inService() >> n) & 1) || !arrived) {
      e = {};
      continue;
    }
    const E1PortStatus& p = b.e1[n];
    const std::uint32_t as = p.totalSeconds - p.uas;
    e.row = {};
    e.row.es = std::to_string(p.es);
    e.row.ses = std::to_string(p.ses);
    e.row.esr = unitSecondsRatio(p.es, as);
    e.row.sesr = unitSecondsRatio(p.ses, as);
    const std::string counter = std::to_string(p.errorCount);
    // The single error counter goes to one column, chosen by lineFlags with bit 0 first: 0x03
    // fills CODE and leaves BBE and BBER empty. Clearing the row beforehand removes the text of a
    // column used earlier.
    if (p.lineFlags & 0x01) {
      e.row.code = counter;
    } else if (p.lineFlags & 0x02) {
      e.row.bbe = counter;
      e.row.bber = unitBlockRatio(p.errorCount, as, p.ses);
    } else {
      e.row.fas = counter;
    }
    e.row.uas = unitDuration(p.uas);
    e.row.as = unitDuration(as);
    e.hdb = (p.lineFlags & 0x08) ? "HDB3" : "AMI";
    e.crcIn = (p.lineFlags & 0x02) ? "Вкл" : "Выкл";
    e.crcOut = (p.lineFlags & 0x04) ? "Вкл" : "Выкл";
    e.genAis = p.alarms & 0x01;
    e.ais = p.alarms & 0x02;
    e.ra = p.alarms & 0x04;
    e.los = p.alarms & 0x08;
    e.lof = p.alarms & 0x10;
  }

  // Ethernet.
  v.ethShown = (info.inService() & 0x10) && (b.receivedFlags & 0x08);
  // While Ethernet is hidden, the link alarm and filter text keep their old values, so ethShown
  // must be checked first.
  if (v.ethShown) {
    v.ethLinkAlarm = b.eth.linkByte & 0x01;
    // The bit is inverted: set means the filter is off.
    v.ethFilter = (b.eth.filterByte & 0x01) ? "Выкл" : "Вкл";
  }
  refreshUnitLoop(v, info);
  v.left = info.alarm() ? UnitColour::Red : UnitColour::Green;
  // Alarm and loop together give Red and Yellow; without a loop both sides have the same colour.
  v.right = info.loopOn() ? UnitColour::Yellow : v.left;
}

void refreshUnitLoop(UnitViewLabels& v, const UnitInfoRecord& info) {
  v.loopText = info.loopOn() ? "Вкл" : "Выкл";
  v.loopButton = info.loopOn() ? "Выключить" : "Включить";
}

}  // namespace devices::jupath
