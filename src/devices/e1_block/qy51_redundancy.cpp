/*
 * Translates a redundancy pair between the packed fields of the general block and the texts and
 * flags of a dialog. A pair slot names the working stream, and the partner is found through that
 * stream's reserve link; bit 7 of each link becomes its work flag. showPair scales the stored
 * integers into texts, and applyPair parses the texts and reverses the scaling.
 */
#include "devices/e1_block/qy51_redundancy.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "common/c_numbers.h"

namespace devices::qy51 {

namespace {
std::string trimmed(const std::string& s) {
  const auto a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}
// The whole trimmed text must be a decimal number: "300 " gives 300, "300ms" nothing. strtol
// saturates on overflow, so a huge entry still exceeds applyPair's upper limit.
std::optional<long> parseInt(const std::string& text) {
  const std::string t = trimmed(text);
  if (t.empty()) return std::nullopt;
  char* end = nullptr;
  const long v = std::strtol(t.c_str(), &end, 10);
  if (*end) return std::nullopt;
  return v;
}
// A comma counts as the decimal point. Infinities and NaN give nothing, because a NaN would pass
// every range comparison in applyPair.
std::optional<float> parseFloat(std::string text) {
  text = trimmed(text);
  for (char& c : text)
    if (c == ',') c = '.';
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const float v = common::strtofC(text.c_str(), &end);
  if (*end || !std::isfinite(v)) return std::nullopt;
  return v;
}
std::string sci(double v) {
  return common::formatC("%1.1E", v);
}
const char* kFormat = "Неверный фомат записи\nФомат: X.XE-XX";
}  // namespace

const std::vector<std::string>& measurementPeriods() {
  static const std::vector<std::string> p{"15 мин", "30 мин", "1 час", "2 часа", "4 часа", "8 часов", "16 часов",
                                          "1 день", "2 дня", "4 дня", "8 дней", "16 дней", "1 месяц"};
  return p;
}

std::vector<int> pairSlots(const Qy51GeneralBlock& g) {
  std::vector<int> out;
  for (int s = 0; s < 5; ++s)
    if (g.pairMain(s)) out.push_back(s);
  return out;
}

std::string pairEntry(const Qy51GeneralBlock& g, int n, int slot) {
  const int m = g.pairMain(slot) & 63;
  // The range check keeps a stray stream number from indexing outside the reserve links; the
  // partner then shows as 0.
  const int r = m >= 1 && m <= 16 ? g.reserve(m) & 63 : 0;
  char buf[48];
  std::snprintf(buf, sizeof buf, " %d: %dE1 -> %dE1", n, m, r);
  return buf;
}

RedundancyPair showPair(Qy51GeneralBlock& g, int slot) {
  RedundancyPair p;
  p.main = g.pairMain(slot) & 63;
  p.reserve = p.main >= 1 && p.main <= 16 ? g.reserve(p.main) & 63 : 0;
  p.workMain = p.main >= 1 && p.main <= 16 && (g.reserve(p.main) & 0x80);
  p.workReserve = p.reserve >= 1 && p.reserve <= 16 && (g.reserve(p.reserve) & 0x80);
  p.criteria = g.criteria(slot);
  // The block counts in units of 10 ms, so the default 30 is shown as 300.
  if (g.almTime(slot) == 0) g.setAlmTime(slot, 30);
  p.almTime = std::to_string(g.almTime(slot) * 10);
  p.esr = sci(g.esr(slot) * 5.0E-05);
  p.sesr = sci(g.sesr(slot) * 2.5E-06);
  p.period = g.period(slot);
  return p;
}

std::optional<RedundancyRefusal> applyPair(Qy51GeneralBlock& g, int slot, const RedundancyPair& p) {
  const long alm = parseInt(p.almTime).value_or(1);
  if (alm > 600000) return RedundancyRefusal{RedundancyField::AlmTime, "Значение должно быть не больше 600000"};
  if (alm < 100) return RedundancyRefusal{RedundancyField::AlmTime, "Значение должно быть не меньше 100"};
  const auto esr = parseFloat(p.esr);
  if (!esr) return RedundancyRefusal{RedundancyField::Esr, kFormat};
  // The slack of a tenth of the minimum lets an entry at the limit pass despite float rounding.
  if (*esr + 5.0E-06f < 5.0E-05f) return RedundancyRefusal{RedundancyField::Esr, "Значение должно быть не меньше 5.0E-05"};
  if (*esr > 0.08f) return RedundancyRefusal{RedundancyField::Esr, "Значение должно быть не больше 8.0E-02"};
  const auto sesr = parseFloat(p.sesr);
  if (!sesr) return RedundancyRefusal{RedundancyField::Sesr, kFormat};
  if (*sesr + 5.0E-08f < 2.5E-06f) return RedundancyRefusal{RedundancyField::Sesr, "Значение должно быть не меньше 2.5E-06"};
  if (*sesr - 0.0005f > 0.004f) return RedundancyRefusal{RedundancyField::Sesr, "Значение должно быть не больше 4.0E-03"};

  const int m = g.pairMain(slot) & 63;
  const int r = m >= 1 && m <= 16 ? g.reserve(m) & 63 : 0;
  if (m >= 1 && m <= 16 && r >= 1 && r <= 16 && (p.workMain || p.workReserve)) {
    // Both links lose bits 6 and 7 before one gets bit 7, so the two are not both marked working;
    // workMain wins if both flags are set, and with neither set the links stay unchanged.
    g.reserve(m) = std::uint8_t(g.reserve(m) & 0x3F);
    g.reserve(r) = std::uint8_t(g.reserve(r) & 0x3F);
    g.reserve(p.workMain ? m : r) |= 0x80;
  }
  const std::uint8_t mask = kCritLos | kCritAis | kCritLof | kCritSes | kCritEs;
  g.criteria(slot) = std::uint8_t((g.criteria(slot) & ~mask) | (p.criteria & mask));
  g.setAlmTime(slot, std::uint16_t(alm / 10));
  // Adding 0.5 before truncation rounds to the nearest step: 1.2E-04 × 20000 = 2.4 is stored as 2
  // and shown again as 1.0E-04.
  g.setEsr(slot, std::uint16_t(std::trunc(*esr * 20000.0f + 0.5f)));
  g.setSesr(slot, std::uint16_t(std::trunc(*sesr * 400000.0f + 0.5f)));
  if (p.period >= 0 && p.period < int(measurementPeriods().size())) g.period(slot) = std::uint8_t(p.period);
  return std::nullopt;
}

std::string stepAlmTime(const std::string& text, int delta) {
  const auto v = parseInt(text);
  long n = v ? *v + delta : 100;
  n = std::clamp(n, 100L, 600000L);
  return std::to_string(n);
}

}  // namespace devices::qy51
