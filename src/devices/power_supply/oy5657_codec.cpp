// The ЮД-56/57 power supply codec.
#include "devices/power_supply/oy5657_codec.h"

#include <cstdio>

#include "common/ByteReader.h"
#include "common/c_numbers.h"
#include "devices/common/memory_figures.h"
#include "devices/common/ppp_state.h"

namespace devices::supply {

namespace {

// Turns the unit's replies into records, records into texts and colours, and edited tables into
// command bytes. The decoders check the length once and then read fixed offsets, so a changed
// layout needs both adjusted. Apart from the fan smoothing, which remembers the last shown speeds,
// the functions keep no state between calls. The commands carry a whole table or regulator record,
// so the caller has to hold one read from the unit before changing a part of it.
std::string oy5657Format(const char* fmt, double v) {
  return common::formatC(fmt, v);
}

}  // namespace

std::optional<Oy5657Record> decodeOy5657Record(SupplySpan p) {
  // The last field read ends at byte 57, so this one test covers every access below. A longer
  // reply is accepted and its tail ignored.
  if (p.size() < kOy5657RecordSize) return std::nullopt;
  Oy5657Record r;
  // The pointers stand in wire order, four bytes each: load is third and so comes from byte 8.
  float* floats[] = {&r.battery, &r.mains, &r.load, &r.charge, &r.total, &r.temperature, &r.offset};
  for (std::size_t i = 0; i < 7; ++i) *floats[i] = feed::loadF32Be(&p[4 * i]);
  for (std::size_t i = 0; i < 3; ++i) r.fans[i] = common::loadU32Be(&p[28 + 4 * i]);
  r.alarm = common::loadU32Be(&p[40]);
  // The 16-bit fields are not contiguous: bytes 46, 47, 52 and 53 are passed over.
  r.calibration = common::loadU16Be(&p[44]);
  r.rawMains = common::loadU16Be(&p[48]);
  r.rawBattery = common::loadU16Be(&p[50]);
  r.rawLoad = common::loadU16Be(&p[54]);
  r.rawCharge = common::loadU16Be(&p[56]);
  return r;
}

std::optional<Oy5657Ppp> decodeOy5657Ppp(SupplySpan p) {
  if (p.size() < 14) return std::nullopt;
  // Byte 1 is skipped, so the counters start at 2 and the last one ends exactly at byte 13.
  return Oy5657Ppp{p[0], common::loadU32Be(&p[2]), common::loadU32Be(&p[6]), common::loadU32Be(&p[10])};
}

std::optional<Oy5657Rs485> decodeOy5657Rs485(SupplySpan p) {
  if (p.size() < 20) return std::nullopt;
  return Oy5657Rs485{p[0],
                     p[1],
                     p[2],
                     common::loadU32Be(&p[4]),
                     common::loadU32Be(&p[8]),
                     common::loadU32Be(&p[12]),
                     common::loadU32Be(&p[16])};
}

std::optional<Oy5657Ram> decodeOy5657Ram(SupplySpan p) {
  if (p.size() < 8) return std::nullopt;
  return Oy5657Ram{common::loadU16Be(&p[0]), common::loadU16Be(&p[2]), common::loadU16Be(&p[4]),
                   common::loadU16Be(&p[6])};
}

const char* oy5657PppStateText(std::uint8_t state) { return state == kSupplyPppOpen ? "Открыто" : "Закрыто"; }

Oy5657RamView oy5657RamView(const Oy5657Ram& r) {
  Oy5657RamView v;
  const PoolMemory m = poolMemory(r.size, r.blocks, r.free, r.lowest);
  v.total = m.total;
  v.free = m.free;
  v.used = m.used;
  v.peakUsed = m.peakUsed;
  // A unit with no memory shows both bars full.
  v.usedPercent = m.total ? m.usedPercent : 100;
  v.peakPercent = m.total ? m.peakPercent : 100;
  return v;
}

// A smaller count means a faster fan: 600 gives 50 % and 300 gives 100 %. If 600 comes first, 50
// is shown; a following 300 shows 0.25 × 100 + 0.75 × 50 = 62.5.
std::array<double, 3> Oy5657Fans::next(const std::array<std::uint32_t, 3>& counts) {
  std::array<double, 3> shown{};
  for (std::size_t i = 0; i < 3; ++i) {
    const double raw = counts[i] == 0 ? 0.0 : 300.0 / double(counts[i]) * 100.0;
    // Seeding the previous value with the raw one makes the formula below return the raw speed
    // itself.
    if (!m_started) m_prev[i] = raw;
    shown[i] = 0.25 * raw + 0.75 * m_prev[i];
    m_prev[i] = shown[i];
  }
  // Set after the loop, so that all three fans are seeded in the same call and not just the first.
  m_started = true;
  return shown;
}

Oy5657View buildOy5657View(const std::optional<Oy5657Record>& r, bool tableHeld, const std::array<double, 3>& fans) {
  Oy5657View v;
  if (!r) return v;
  v.held = true;
  const std::uint32_t a = r->alarm;
  // Bit 0 or bit 31 wins over any warning: a word of 0x03 has a warning bit too, yet reads
  // "Авария".
  if ((a & 1u) || (a & 0x80000000u)) {
    v.state = "Авария";
    v.stateColour = Oy5657Colour::Red;
  } else if (a & kOy5657WarningMask) {
    v.state = "Предупреждение";
    v.stateColour = Oy5657Colour::DarkYellow;
  } else {
    v.state = "Работа";
    v.stateColour = Oy5657Colour::ButtonText;
  }
  // Until the table is held the flags stay false, so no calibration note appears, whatever the
  // record's bits say.
  if (tableHeld) {
    const std::uint16_t c = r->calibration;
    // The total is the sum of two measurements and needs both bits. With c = 5 battery and load
    // are calibrated, so charge, total and mains get the note.
    v.uncalibrated = {!(c & 4), !(c & 8), (c & 12) != 12, !(c & 1), !(c & 2)};
  }
  v.mains = oy5657Format("%6.0f", r->mains);
  v.battery = oy5657Format("%6.1f", r->battery);
  v.load = oy5657Format("%6.1f", r->load);
  v.charge = oy5657Format("%6.1f", r->charge);
  v.total = oy5657Format("%6.1f", r->total);
  v.temperature = oy5657Format("%6.1f", r->temperature);
  v.batteryColour = (a & 1u) ? Oy5657Colour::Red : (a & 2u) ? Oy5657Colour::DarkYellow : Oy5657Colour::ButtonText;
  // Red is tested first. These bits lie in the warning mask, so 0x04 alone gives a red mains
  // voltage under the state "Предупреждение".
  v.mainsColour = (a & 0x14u)   ? Oy5657Colour::Red
                  : (a & 0x28u) ? Oy5657Colour::DarkYellow
                                : Oy5657Colour::ButtonText;
  for (std::size_t i = 0; i < 3; ++i) {
    v.fans[i] = oy5657Format("%6.0f", fans[i]);
    // The fans use neighbouring bits: 0x40, 0x80 and 0x100.
    v.fanColours[i] = (a & (0x40u << i)) ? Oy5657Colour::Red : Oy5657Colour::WindowText;
  }
  // Prints no trailing zeros, so 12 shows as "12".
  v.offset = oy5657Format("%.15g", r->offset);
  return v;
}

std::string oy5657Caption(bool identified, const std::string& name, const common::Addr4& a) {
  if (!identified) return "Установление связи с блоком ЮД-56/57...";
  char b[160];
  // snprintf cuts a caption that would exceed the buffer, so a long device name cannot overrun it.
  std::snprintf(b, sizeof b, "%s [%s], адрес: [%d.%d.%d.%d]", "Блок ЮД-57", name.c_str(), a[0], a[1], a[2], a[3]);
  return b;
}

std::string oy5657ModelCaption(const char* prefix, std::uint8_t model) {
  return std::string(prefix) + (model == 2 ? "ЮД-56" : model == 3 ? "ЮД-57" : "ЮД-56/57");
}

bool oy5657FiveAmps(const Oy5657Table& t) { return (common::loadU16Be(&t[28]) & 0x8000u) != 0; }
void oy5657SetFiveAmps(Oy5657Table& t, bool five) {
  const std::uint16_t w = common::loadU16Be(&t[28]);
  // The other 15 bits are kept: 0x0123 becomes 0x8123 when set and 0x0123 again when cleared.
  common::storeU16Be(&t[28], std::uint16_t(five ? (w | 0x8000u) : (w & 0x7FFFu)));
}

// The table follows the four-byte head whole, whatever the mask says, so bytes not meant to change
// must already hold the unit's values.
SupplyBytes oy5657CorrectionCommand(std::uint8_t mask, const Oy5657Table& t) {
  SupplyBytes b{0x00, kSupplyOpCorrection, mask, 0x00};
  b.insert(b.end(), t.begin(), t.end());
  return b;
}

SupplyBytes oy5657RegulatorCommand(const Oy5657Regulator& r) {
  SupplyBytes b{0x00, kOy5657OpRegulatorWrite};
  b.insert(b.end(), r.begin(), r.end());
  return b;
}

}  // namespace devices::supply
