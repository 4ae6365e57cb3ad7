// Regenerator blocks, measurements, captions and the configuration image.
#include "devices/line_rack/regen_codec.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/ByteReader.h"
#include "common/c_numbers.h"
#include "common/cp1251.h"
#include "common/device_names.h"
#include "devices/common/g826_format.h"
#include "devices/line_rack/rack_codec.h"
#include "devices/line_rack/rack_envelope.h"

namespace devices::rack {

// Turns reply bytes into structs and display texts, and editor values into request packets,
// without a window or a socket. Replies are read at fixed offsets once their length is settled, by
// a check or by a fixed-size span. The other way, a RegenForm becomes a RegenImage, then 23 bytes,
// then a write request. The one state kept between calls is the caller's RegenCalibration:
// decodeMeasurement updates it, and its received flag is meant for the next regenRefreshRequest.
std::string linkStateName(std::uint8_t code) {
  static const char* const kNames[] = {"Init", "Preact", "CoreAct", "Data", "PWR Dn", "Except", "Test", "Disable", "Uknown"};
  return kNames[code > 8 ? 8 : code];
}

std::string tcpamText(std::uint8_t code) {
  switch (code) {
    case 3: return "TCPAM-16";
    case 4: return "TCPAM-32";
    case 5: return "TCPAM-64";
    case 6: return "TCPAM-128";
    default: return {};
  }
}

std::string lineAlarmText(std::uint8_t b) {
  // The test order is the priority, not the bit order: 0x07 gives LOSd and 0x05 gives SEGDd.
  if (b & 2) return "LOSd";
  if (b & 1) return "SEGDd";
  if (b & 4) return "SEGa";
  return {};
}

std::string signedDb(int v) { return v > 0 ? "+" + std::to_string(v) : std::to_string(v); }

SideBlock decodeSideBlock(std::span<const std::uint8_t, kSideBlockSize> b) {
  const std::uint8_t* p = b.data();
  SideBlock s;
  s.status = p[0];
  s.rate = common::loadU16Le(p + 1);
  s.subrate = p[3];
  // The byte is signed: 0xFE is -2, not 254.
  s.snr = std::int8_t(p[4]);
  s.attenuation = p[5];
  s.es = common::loadU32Le(p + 6);
  s.ses = common::loadU32Le(p + 10);
  s.bbe = common::loadU32Le(p + 14);
  // The fields are not contiguous: bytes 18..21 and 26..33 of the block are passed over, so
  // offsets cannot be derived by adding field sizes.
  s.uas = common::loadU32Le(p + 22);
  s.elapsed = common::loadU32Le(p + 34);
  s.alarms = p[38];
  s.coding = p[39];
  s.rateFault = p[40];
  return s;
}

int sideIndex(std::uint8_t code) { return (code >= 0x84 && code <= 0x87) ? code - 0x84 : -1; }

G826Texts g826Texts(std::uint32_t es, std::uint32_t ses, std::uint32_t bbe, std::uint32_t as, std::uint32_t uas) {
  G826Texts t;
  t.es = std::to_string(es);
  t.ses = std::to_string(ses);
  t.bbe = std::to_string(bbe);
  // A zero count is shown as the ratio of a single error.
  auto ratio = [&](std::uint32_t n, std::string& m, std::string& e) {
    // With no available time there is no ratio, and both labels stay empty.
    if (as == 0) return;
    const auto l = g826RatioLabels(g826Ratio(n ? double(n) : 1.0, double(as)));
    m = l.mantissa;
    e = l.exponent;
  };
  ratio(es, t.esr, t.esrPow);
  ratio(ses, t.sesr, t.sesrPow);
  // The comparison comes before the unsigned subtraction: as = 5 and ses = 10 would otherwise wrap
  // to 4294967291 and pass as a huge time.
  if (as >= ses && as - ses != 0) {
    // Severely errored seconds are taken out of the time base. With bbe = 0, as = 100 and ses = 40
    // the ratio is formed from 0.006 and 60.
    const auto l = g826RatioLabels(g826Ratio((bbe ? double(bbe) : 1.0) * 0.006, double(as - ses)));
    t.bber = l.mantissa;
    t.bberPow = l.exponent;
  }
  t.as = g826Duration(as, true);
  t.uas = g826Duration(uas, true);
  return t;
}

std::optional<RegenMeasurement> decodeMeasurement(std::span<const std::uint8_t> r, std::uint16_t type,
                                                  std::uint16_t softwareField, RegenCalibration& cal) {
  // A short reply returns before anything is written, so the calibration keeps its earlier state.
  if (r.size() < kMeasureReplySize) return std::nullopt;
  const std::uint8_t* p = r.data();
  RegenMeasurement m;
  float hum = float(common::loadU16Le(p + 14)), temp = float(common::loadU16Le(p + 12));
  common::ConvertHumidityTemperature(&hum, &temp);
  m.temperature = temp;
  m.humidity = hum;
  const std::uint16_t countOut = common::loadU16Le(p + 16), countIn = common::loadU16Le(p + 18);
  // A count of 512 gives 512 * 2.46 / 1024 * 2 = 2.46 V.
  m.voltsOut = float(countOut * 2.46 / 1024 * 2);
  m.voltsIn = float(countIn * 2.46 / 1024 * 2);
  if (softwareField > 1) {
    // Byte 20 at zero clears only `received`, so the unit is asked again while earlier valid
    // points stay in use. Byte 20 set with byte 21 at zero changes nothing.
    if (p[20] == 0) {
      cal.received = false;
    } else if (p[21] != 0) {
      cal.received = cal.valid = true;
      for (int i = 0; i < 4; ++i) cal.points[std::size_t(i)] = common::loadU16Le(p + 22 + 2 * i);
      std::uint32_t bits = common::loadU32Le(p + 30);
      std::memcpy(&cal.scale, &bits, 4);
    }
  }
  // A calibration whose two points coincide gives no slope; such a unit is shown uncalibrated.
  const int m0 = (cal.points[0] + cal.points[1]) / 2, m1 = (cal.points[2] + cal.points[3]) / 2;
  // The midpoints come from integer division: points 100 and 101 give 100, which equals the first
  // point and counts as coinciding. This test also keeps the divisors below from being zero.
  const bool usable = cal.valid && cal.points[0] != m0 && cal.points[2] != m1 && std::isfinite(cal.scale);
  if (usable) {
    m.calibrated = true;
    // A straight line that is zero at the midpoint and -scale at the first point. With points 600
    // and 400, scale 50 and count 550: (550 - 500) * (-50 / 100) = -25.
    m.currentOut = float((int(countOut) - m0) * (-double(cal.scale) / (cal.points[0] - m0)));
    m.currentIn = float((int(countIn) - m1) * (-double(cal.scale) / (cal.points[2] - m1)));
  } else {
    // Without calibration 2.5 V stands for zero current and the result is in amperes: 4.0 V on a
    // type other than 22 gives 1.5 / 15 = 0.1 A.
    const double k = type == 22 ? 0.12004801920768307 : 1.0 / 15.0;
    m.currentOut = float((m.voltsOut - 2.5) * k);
    m.currentIn = float((m.voltsIn - 2.5) * k);
  }
  return m;
}

std::string currentText(float v, bool calibrated) {
  // The sign is dropped here only; RegenMeasurement keeps it.
  return common::formatC(calibrated ? "%6.0f mA" : "%6.2f A", std::fabs(double(v)));
}

std::vector<std::uint8_t> regenRefreshRequest(int slot, int rotation, std::uint16_t softwareField, bool calReceived) {
  const std::uint8_t cmd = std::uint8_t(0x04 + rotation);
  // Rotation 4 gives 0x08, the one command that grows to 10 bytes; byte 8 is 1 while the
  // calibration is still wanted.
  if (cmd == 0x08 && softwareField > 1) {
    auto b = rackRequest(slot, cmd, 10);
    b[8] = calReceived ? 0 : 1;
    return b;
  }
  return rackRequest(slot, cmd, 8);
}

namespace {

const char* model22(std::uint16_t hw) { return regen63ModelName(hw); }

std::string index2(int slot) {
  char b[16];
  // The shown index is one below the slot: slot 2 reads [01], and slots 1 and 0 both read [00].
  std::snprintf(b, sizeof b, " [%02d]", slot - 1 < 0 ? 0 : slot - 1);
  return b;
}

}  // namespace

std::string regenModel(std::uint16_t type, std::uint16_t hw, int slot) {
  const char* m = type == 15 ? "ЖОЛ-9" : type == 22 ? model22(hw) : "ЖОЛ-???";
  return std::string(m) + index2(slot);
}

std::string regenCaption(std::uint16_t type, std::uint16_t hw, std::uint8_t status, int slot, const std::string& label,
                         std::uint16_t sw, std::uint8_t fpga, const std::array<std::uint8_t, 3>& dsl) {
  auto n = [](unsigned v) { return std::to_string(v); };
  std::string c = regenModel(type, hw, slot) + " [" + label + "] ";
  // Both low status bits must be set for the pair wording; with one or none the hardware code
  // picks between the other two kinds.
  if ((status & 3) == 3) c += (hw == 0x0502 || hw == 0x0602) ? " (4-x парный регенератор" : " (2-x парный регенератор";
  else c += (hw == 0x0202 || hw == 0x0302) ? " (2-x кабельный регенератор" : " (Однопарный регенератор";
  c += ")";
  // The low byte is printed first, so 0x0502 reads 2.5. applyCodingRules expects the major number
  // in the high byte, so this field cannot be passed there unswapped.
  c += ", ПО: " + n(sw & 0xFF) + "." + n(sw >> 8) + ", ПЛИС: " + n(fpga >> 4) + "." + n(fpga & 0x0F) + ", DSL: " +
       n(dsl[0]) + "." + n(dsl[1]) + "." + n(dsl[2]);
  return c;
}

std::string regenFirmwareModel(std::uint16_t hw, const std::string& label) {
  return std::string(model22(hw)) + " [" + label + "]";
}

std::array<std::uint8_t, kRegenImageSize> encodeRegenImage(const RegenImage& i) {
  std::array<std::uint8_t, kRegenImageSize> b{};
  b[0] = i.flags;
  b[1] = i.ntA;
  b[2] = i.ntB;
  b[3] = i.ltA;
  b[4] = i.ltB;
  b[5] = i.codingA;
  b[6] = i.codingB;
  std::memcpy(b.data() + 7, i.label.data(), kRegenLabelSize);
  return b;
}

RegenImage decodeRegenImage(std::span<const std::uint8_t, kRegenImageSize> b) {
  RegenImage i;
  i.flags = b[0];
  i.ntA = b[1];
  i.ntB = b[2];
  i.ltA = b[3];
  i.ltB = b[4];
  i.codingA = b[5];
  i.codingB = b[6];
  std::memcpy(i.label.data(), b.data() + 7, kRegenLabelSize);
  return i;
}

std::optional<RegenImage> decodeConfigReply(std::span<const std::uint8_t> r) {
  if (r.size() < kConfigReplySize) return std::nullopt;
  // 12 + 23 = 35, the length just checked, so the subspan stays inside the reply.
  return decodeRegenImage(r.subspan(12).first<kRegenImageSize>());
}

std::vector<std::uint8_t> regenWriteRequest(int slot, const RegenImage& img) {
  auto b = rackRequest(slot, kCmdWriteConfig, 8);
  const auto im = encodeRegenImage(img);
  b.insert(b.end(), im.begin(), im.end());
  return b;
}

std::string regenLabelText(const RegenImage& img) {
  std::string s;
  // A label of all 16 bytes has no terminating zero; the array's end stops the loop then.
  for (std::uint8_t c : img.label) {
    if (!c) break;
    s.push_back(char(c));
  }
  return common::cp1251ToUtf8(s);
}

void setRegenLabel(RegenImage& img, const std::string& utf8) {
  const std::string s = common::utf8ToCp1251(utf8);
  // Zeroed first, so a shorter label leaves no tail of the old one.
  img.label = {};
  // The cut follows the conversion to a single-byte code page, so it cannot split a character.
  std::memcpy(img.label.data(), s.data(), std::min(s.size(), kRegenLabelSize));
}

// Starts from an all-zero image and copies a value only when its control applies, so settings left
// in hidden or switched-off controls do not reach the unit.
RegenImage buildRegenImage(const RegenForm& f) {
  RegenImage i;
  setRegenLabel(i, f.label);
  if (!f.speedAsLt) {
    i.flags |= kNtSetHere;
    if (f.unlinkNt) i.flags |= kNtIndependent;
    if (f.ntAShown) i.ntA = std::uint8_t(f.ntA);
    if (f.ntBShown) i.ntB = std::uint8_t(f.ntB);
  }
  if (f.fixLt) {
    i.flags |= kLtFixed;
    if (f.unlinkLt) i.flags |= kLtIndependent;
    if (f.ltAShown) {
      i.ltA = std::uint8_t(f.ltA);
      i.codingA = f.codingA;
    }
    if (f.ltBShown) {
      i.ltB = std::uint8_t(f.ltB);
      i.codingB = f.codingB;
    }
  }
  if (f.ywShown && f.ywOn) i.flags |= kChannelBlock;
  if (f.lockShown && f.lock) i.flags |= kLockOutput;
  if (f.jitter) i.flags |= kJitterSuppression;
  return i;
}

void applyCodingRules(PairCoding& b, bool fixLt, int version, int p) {
  if (!fixLt) {
    // `checked` is left alone, so codingBits still reports the old choice; buildRegenImage ignores
    // it while fixLt is off.
    for (auto& x : b) x.shown = x.enabled = false;
    return;
  }
  auto& c16 = b[0];
  auto& c32 = b[1];
  auto& c64 = b[2];
  auto& c128 = b[3];
  c16.shown = c16.enabled = c32.shown = c32.enabled = true;
  if (version < 0x0205) {
    for (auto* x : {&c64, &c128}) x->checked = x->shown = x->enabled = false;
    // Below version 2.5 the bar position decides: under 12 no coding is available, 36..59 offers
    // both with TCPAM-16 as the fallback, and from 60 TCPAM-32 is forced and locked.
    if (p < 12) {
      c16.checked = c16.enabled = c32.checked = c32.enabled = false;
      return;
    }
    c32.enabled = true;
    if (p >= 36 && p < 60) {
      c16.enabled = true;
      if (!c32.checked) c16.checked = true;
    } else {
      c16.checked = c16.enabled = false;
    }
    if (p >= 60) {
      c32.checked = true;
      c32.enabled = false;
    }
    return;
  }
  c64.shown = c64.enabled = c128.shown = c128.enabled = true;
  auto any = [&] { return c16.checked || c32.checked || c64.checked || c128.checked; };
  if (!any()) c16.checked = true;
  // Above each rate the lower coding can no longer carry the channels; the next one takes its place.
  auto limit = [&](CodingBox& low, CodingBox& next, bool over) {
    if (over) {
      // Unchecked before any() is asked, or the box being removed would count as a remaining
      // choice.
      low.checked = low.enabled = false;
      if (!any()) next.checked = true;
    } else {
      low.enabled = true;
    }
  };
  // The limits must run from low to high so a lost choice can climb. At p = 210 with only TCPAM-16
  // checked, the mark moves to 32, then 64, then 128.
  limit(c16, c32, p > 120);
  if (p > 160) limit(c32, c64, true);
  if (p > 200) limit(c64, c128, true);
  c128.enabled = true;
}

std::uint8_t codingBits(const PairCoding& b) {
  // Bit 0 is TCPAM-16 and bit 3 TCPAM-128; 16 and 64 checked together give 0x05.
  std::uint8_t v = 0;
  for (int i = 0; i < 4; ++i)
    if (b[std::size_t(i)].checked) v |= std::uint8_t(1u << i);
  return v;
}

}  // namespace devices::rack

#include "common/crc16.h"

namespace devices::rack {
std::vector<std::uint8_t> regenFirmwareCommand(int slot, const std::array<std::uint8_t, 6>& guard) {
  auto b = rackRequest(slot, kCmdFirmware, 8);
  b.insert(b.end(), guard.begin(), guard.end());
  // The CRC covers the six guard bytes alone, not the header with the slot.
  const std::uint16_t crc = common::Crc16Update(0xFFFF, guard.data(), guard.size());
  b.push_back(std::uint8_t(crc));
  b.push_back(std::uint8_t(crc >> 8));
  return b;
}
}  // namespace devices::rack
