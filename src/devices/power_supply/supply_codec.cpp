// Wire records and view state of the power supplies.
#include "devices/power_supply/supply_codec.h"

#include <algorithm>
#include <bit>
#include <cstdio>

#include "common/ByteReader.h"
#include "common/c_numbers.h"
#include "devices/power_feed/feed_view.h"

namespace devices::supply {

using common::loadU16Le;
using common::loadU32Le;

// Turns reply bytes into measured values and those into display text. The status decoders check
// the length and the two leading bytes, keep the raw counts and the calibration table as received,
// and derive amperes and volts from both through the two conversion functions. The view builders
// then format a decoded status, or leave the readings empty when there is none. Nothing is kept
// between calls.
float loadF32Le(const std::uint8_t* p) { return std::bit_cast<float>(loadU32Le(p)); }
void storeF32Le(std::uint8_t* p, float v) { common::storeU32Le(p, std::bit_cast<std::uint32_t>(v)); }

SupplyBytes supplyStatusRequest() { return {0x00, kSupplyOpStatus, 0, 0, 0, 0}; }

std::optional<FeedIdent> decodeSupplyIdent(SupplySpan p) {
  // The words follow the reply's own two bytes; read from byte 0, the first would be the 00 01 itself.
  return feed::decodeFeedFrameIdent(p);
}

float supplyCurrent(std::uint16_t raw, std::uint16_t zero, std::uint16_t ref, float refValue) {
  // Equal counts would make the divisor below zero.
  if (zero == ref) return 0.0f;
  // Straight line through two calibration points. With zero 512, reference 1012 and 5 A, a count
  // of 712 gives 200 / 500 * 5 = 2 A. The int casts keep the sign, so 412 gives -1 A.
  return float(int(raw) - int(zero)) / float(int(ref) - int(zero)) * refValue;
}

float supplyVoltage(std::uint16_t raw, std::uint16_t refCount, float refValue) {
  if (refCount == 0) return 0.0f;
  // One calibration point and a line through the origin: a count of 800 with 1000 at 50 V gives 40
  // V.
  return float(raw) * refValue / float(refCount);
}

namespace {

std::string supplyFormat(const char* fmt, double v) {
  return common::formatC(fmt, v);
}

}  // namespace

std::optional<Oy55Status> decodeOy55Status(SupplySpan p) {
  // The last field is the four-byte restart count at 42, hence 46 bytes.
  if (p.size() < 46 || p[0] != 0 || p[1] != kSupplyOpStatus) return std::nullopt;
  const std::uint8_t* b = p.data();
  Oy55Status s;
  s.poll = b[2] & 1;
  s.calibration = b[3];
  s.rawLoad = loadU16Le(b + 4);
  s.rawCharge = loadU16Le(b + 6);
  s.rawBattery = loadU16Le(b + 8);
  s.rawMains = loadU16Le(b + 10);
  std::copy_n(b + 12, s.table.size(), s.table.begin());
  s.pwm = loadU16Le(b + 40);
  s.restarts = loadU32Le(b + 42);
  // Table layout: load at 0 and charge at 8, each as zero count, reference count and f32
  // reference; battery at 16 and mains at 22, each as reference count and f32 reference.
  const std::uint8_t* t = s.table.data();
  s.load = supplyCurrent(s.rawLoad, loadU16Le(t), loadU16Le(t + 2), loadF32Le(t + 4));
  s.charge = supplyCurrent(s.rawCharge, loadU16Le(t + 8), loadU16Le(t + 10), loadF32Le(t + 12));
  s.battery = supplyVoltage(s.rawBattery, loadU16Le(t + 16), loadF32Le(t + 18));
  s.mains = supplyVoltage(s.rawMains, loadU16Le(t + 22), loadF32Le(t + 24));
  s.total = s.charge + s.load;
  return s;
}

Oy55View buildOy55View(const std::optional<Oy55Status>& st, bool identified, const std::string& name,
                       const common::Addr4& addr) {
  Oy55View v;
  v.caption = identified ? feed::feedCaption("Блок ЮД-55", name, addr) : "Установление связи с блоком ЮД-55...";
  // The caption is already set, so a unit that is identified but has no status yet still shows its
  // name.
  if (!st) {
    v.state = "...";
    v.stateColour = SupplyColour::GrayText;
    return v;
  }
  const Oy55Status& s = *st;
  v.held = true;
  v.load = supplyFormat("%5.1f", s.load);
  v.charge = supplyFormat("%5.1f", s.charge);
  v.battery = supplyFormat("%4.1f", s.battery);
  v.mains = supplyFormat("%3.0f", s.mains);
  v.total = supplyFormat("%5.1f", s.charge + s.load);
  v.pwm = std::to_string(s.pwm);
  // The battery is tested first, so a low battery wins over bad mains. Comparisons use the
  // unrounded value: 45.96 V is shown as 46.0 and still gives the alarm. From 46 to 47 V inclusive
  // with mains in range no branch applies, and Keep leaves the former state text, so a battery
  // hovering near the limit does not make it flicker.
  if (s.battery < 46.0f) {
    v.state = "Авария";
    v.stateColour = SupplyColour::Red;
  } else if (s.mains < 150.0f || s.mains > 290.0f) {
    v.state = "Предавария";
    v.stateColour = SupplyColour::DarkYellow;
  } else if (s.battery > 47.0f) {
    v.state = "Работа";
    v.stateColour = SupplyColour::ButtonText;
  }
  return v;
}

std::optional<Uw36Status> decodeUw36Status(SupplySpan p) {
  // The 14-byte table starts at byte 10 and ends the layout, hence 24 bytes.
  if (p.size() < 24 || p[0] != 0 || p[1] != kSupplyOpStatus) return std::nullopt;
  const std::uint8_t* b = p.data();
  Uw36Status s;
  s.rawVoltage = loadU16Le(b + 2);
  s.rawCurrent = loadU16Le(b + 4);
  s.flags = b[8];
  s.poll = b[8] & 1;
  s.calibration = b[9];
  std::copy_n(b + 10, s.table.size(), s.table.begin());
  // Voltage uses the count at 0 and the f32 at 2; current uses the zero count at 6, the reference
  // count at 8 and the f32 at 10.
  const std::uint8_t* t = s.table.data();
  s.voltage = supplyVoltage(s.rawVoltage, loadU16Le(t), loadF32Le(t + 2));
  s.current = supplyCurrent(s.rawCurrent, loadU16Le(t + 6), loadU16Le(t + 8), loadF32Le(t + 10));
  return s;
}

Uw36View buildUw36View(const std::optional<Uw36Status>& st, bool identified, const std::string& name,
                       const common::Addr4& addr) {
  Uw36View v;
  v.caption = identified ? feed::feedCaption("Плата УШ-36", name, addr) : "Установление связи с платой УШ-36 ...";
  if (!st) return v;
  const Uw36Status& s = *st;
  v.held = true;
  v.voltage = supplyFormat("%8.1f", s.voltage);
  v.current = supplyFormat("%8.3f", s.current);
  v.cassetteGreen = s.flags & 0x10;
  v.cassette = v.cassetteGreen ? "ВКЛЮЧЕНО" : "ВЫКЛЮЧЕНО";
  v.ventEnabled = s.flags & 0x20;
  v.vent = v.ventEnabled ? "ВКЛЮЧЕНЫ" : "ВЫКЛЮЧЕНЫ";
  v.alarmRed = s.flags & 0x80;
  v.alarm = v.alarmRed ? "АВАРИЯ" : "РАБОТА";
  // A set bit means calibrated, so the view inverts it: calibration 0x01 marks just the current as
  // uncalibrated. Without a status both marks stay false.
  v.voltageUncalibrated = !(s.calibration & 1);
  v.currentUncalibrated = !(s.calibration & 2);
  return v;
}

}  // namespace devices::supply
