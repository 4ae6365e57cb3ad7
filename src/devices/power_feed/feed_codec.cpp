// Wire records of the line-power feed boards.
#include "devices/power_feed/feed_codec.h"

#include <bit>
#include <cmath>
#include <cstdlib>

#include "common/typed_values.h"
#include "common/ByteReader.h"
#include "common/c_numbers.h"

namespace devices::feed {

using common::loadU16Be;
using common::loadU16Le;
using common::loadU32Be;

// Converts between the feed boards' wire bytes and plain structures, holding no state between
// calls. Each decoder checks the length, and for framed replies the leading zero and operation
// byte, before it reads any field, so the helpers can index without checks of their own. The
// boards differ in byte order: the ЗГ-72 and ЗГ-77 status words are read low byte first, the ЗГ-78
// records high byte first. Full and fast ЗГ-78 statuses share one record reader, placed at
// different offsets.
float loadF32Be(const std::uint8_t* p) { return std::bit_cast<float>(loadU32Be(p)); }
void storeF32Be(std::uint8_t* p, float v) { common::storeU32Be(p, std::bit_cast<std::uint32_t>(v)); }

std::optional<float> feedScanFloat(const std::string& text) {
  const auto v = common::readTypedFloat(text);
  if (!v) return std::nullopt;
  return float(*v);
}

// Raw 220 is 220 V and 999 is 999 V, but 1000 is 100.0 V and 1234 is 123.4 V, so a larger raw
// value can mean a smaller voltage.
float feedWireVolts(std::uint16_t raw) { return raw > 999 ? float(raw) / 10.0f : float(raw); }

// Item 2 with restart ticked and a press on the unticked leakage box gives 3 | 0x10 | 0x20 = 0x33.
// An item of -1 gives 0 in the low bits, and so does item 7, whose 8 is masked away.
std::uint8_t feedSettingsByte(FeedSettingsInput input, int listItem, bool autoRestartTicked, bool leakWorkTicked) {
  if (input == FeedSettingsInput::AutoRestartPress) autoRestartTicked = !autoRestartTicked;
  if (input == FeedSettingsInput::LeakWorkPress) leakWorkTicked = !leakWorkTicked;
  return std::uint8_t(((listItem + 1) & 7) | (autoRestartTicked ? 0x10 : 0) | (leakWorkTicked ? 0x20 : 0));
}

namespace {

FeedIdent feedIdentAt(const std::uint8_t* p) {
  // Bytes 00 04 01 00 02 00 read as type 4, hardware 1, software 2. The caller must have checked
  // that six bytes are there.
  return {loadU16Be(p), loadU16Le(p + 2), loadU16Le(p + 4)};
}

}  // namespace

std::optional<FeedIdent> decodeZg72Ident(FeedSpan p) {
  if (p.size() < 6) return std::nullopt;
  return feedIdentAt(p.data());
}

std::optional<Zg72Status> decodeZg72Status(FeedSpan p) {
  // There is no operation byte to test, so the caller must pick this decoder by the port the reply
  // came from.
  if (p.size() < 13) return std::nullopt;
  const std::uint8_t* b = p.data();
  Zg72Status s;
  // Load comes in tenths and leakage in hundredths: raw 2005 is 200.5 mA of load, raw 150 is 1.5
  // mA of leakage.
  s.load = float(loadU16Le(b)) / 10.0f;
  s.feed = float(loadU16Le(b + 2));
  s.positive = feedWireVolts(loadU16Le(b + 4));
  s.negative = feedWireVolts(loadU16Le(b + 6));
  s.leakage = float(loadU16Le(b + 8)) / 100.0f;
  s.regenCount = b[10] & 7;
  s.autoRestart = b[10] & 0x10;
  s.leakWork = b[10] & 0x20;
  // Byte 11 holds the alarm flags, byte 12 the regenerator number in bits 0-2 and the mode flags
  // above it.
  const std::uint8_t a = b[11], c = b[12];
  s.poll = a & 1;
  s.reversed = a & 2;
  s.feedOff = a & 4;
  s.ringing = a & 8;
  s.eeprom = a & 0x10;
  s.leak = a & 0x20;
  s.lineBreak = a & 0x40;
  s.over600 = a & 0x80;
  s.regenNumber = c & 7;
  s.pcControl = c & 0x10;
  s.telecontrolAllowed = c & 0x20;
  s.tuning = c & 0x40;
  s.work = c & 0x80;
  return s;
}

FeedBytes feedFrame(std::uint8_t op) { return {0x00, op}; }
FeedBytes feedReleaseFrame(bool closing) { return {0x00, kFeedOpRelease, std::uint8_t(closing ? 1 : 0), 0x00}; }
FeedBytes feedSettingsFrame(std::uint8_t settingsByte) { return {0x00, kFeedOpSettings, settingsByte, 0x00}; }

std::optional<FeedIdent> decodeFeedFrameIdent(FeedSpan p) {
  if (p.size() < 8 || p[0] != 0 || p[1] != kFeedOpIdent) return std::nullopt;
  return feedIdentAt(p.data() + 2);
}

std::optional<Zg77Status> decodeZg77Status(FeedSpan p) {
  if (p.size() < 16 || p[0] != 0 || p[1] != kFeedOpStatus) return std::nullopt;
  const std::uint8_t* b = p.data();
  Zg77Status s;
  // From here to the flag bytes the fields follow the ЗГ-72 status two bytes further on, behind
  // the frame header. Bit 1 of the alarm byte is not read, and the mode has a byte of its own at
  // 15.
  s.load = float(loadU16Le(b + 2)) / 10.0f;
  s.feed = float(loadU16Le(b + 4));
  s.positive = feedWireVolts(loadU16Le(b + 6));
  s.negative = feedWireVolts(loadU16Le(b + 8));
  s.leakage = float(loadU16Le(b + 10)) / 100.0f;
  s.limitCode = b[12] & 7;
  s.autoRestart = b[12] & 0x10;
  s.leakWork = b[12] & 0x20;
  const std::uint8_t a = b[13];
  s.poll = a & 1;
  s.feedOff = a & 4;
  s.ringing = a & 8;
  s.eeprom = a & 0x10;
  s.leak = a & 0x20;
  s.lineBreak = a & 0x40;
  s.overVoltage = a & 0x80;
  s.pcControl = b[14] & 0x10;
  s.tuning = b[14] & 0x40;
  s.mode = b[15];
  return s;
}

FeedBytes zg78StatusRequest() { return {0x00, kFeedOpStatus, 0, 0, 0, 0}; }

namespace {

// The 76-byte status record at `r`; the ADC codes only with `codes`.
void zg78RecordAt(const std::uint8_t* r, Zg78Record& out, bool codes) {
  // Offsets count from the start of the record, not of the reply, and the caller guarantees 76
  // bytes. Bytes 0-7, 12-15 and 54-65 are not decoded.
  out.chartLoad = loadF32Be(r + 8);
  out.chartFeed = loadF32Be(r + 16);
  out.positive = loadF32Be(r + 20);
  out.negative = loadF32Be(r + 24);
  out.load = loadF32Be(r + 28);
  out.leakage = loadF32Be(r + 32);
  out.feed = loadF32Be(r + 36);
  out.pwm = loadF32Be(r + 40);
  out.alarm = loadU32Be(r + 44);
  out.settings = loadU16Be(r + 48);
  // Without codes the three ADC fields of out keep their earlier values, so a fast status can
  // refresh a held record without losing them.
  if (codes) {
    out.adcPositive = loadU16Be(r + 50);
    out.adcNegative = loadU16Be(r + 52);
    out.adcLoad = loadU16Be(r + 66);
  }
  out.mode = loadU16Be(r + 68);
  out.maxFeed = loadF32Be(r + 70);
  out.ringing = r[74];
  out.alarmClass = r[75];
}

}  // namespace

std::optional<Zg78Status> decodeZg78Status(FeedSpan p) {
  // The 4 bytes ahead of the record and its 76 make up the 80; byte 2 gives the poll flag in bit 0
  // and byte 3 the control value.
  if (p.size() < 80 || p[0] != 0 || p[1] != kFeedOpStatus) return std::nullopt;
  Zg78Status s;
  s.poll = p[2] & 1;
  s.control = p[3];
  zg78RecordAt(p.data() + 4, s.record, true);
  return s;
}

bool takeZg78Fast(FeedSpan p, Zg78Record& r) {
  // The checks come before any write, so r is unchanged when false is returned.
  if (p.size() < 78 || p[0] != 0 || p[1] != kZg78OpFast) return false;
  zg78RecordAt(p.data() + 2, r, false);
  return true;
}

std::optional<Zg78Step> decodeZg78Step(FeedSpan p) {
  if (p.size() < 8 || p[0] != 0 || p[1] != kZg78OpStep) return std::nullopt;
  // Byte 3 is skipped; the warm-up time starts at byte 4, high byte first.
  return Zg78Step{p[2], loadU32Be(p.data() + 4)};
}

std::optional<std::array<std::uint8_t, kZg78TableSize>> decodeZg78Table(FeedSpan p) {
  // A longer reply is accepted and its tail ignored. The 30 bytes are copied as they are, with no
  // interpretation here.
  if (p.size() < 2 + kZg78TableSize || p[0] != 0 || p[1] != kZg78OpTable) return std::nullopt;
  std::array<std::uint8_t, kZg78TableSize> t{};
  std::copy_n(p.begin() + 2, t.size(), t.begin());
  return t;
}

std::optional<std::array<std::uint8_t, kZg78RegulatorSize>> decodeZg78Regulator(FeedSpan p) {
  if (p.size() < 2 + kZg78RegulatorSize || p[0] != 0 || p[1] != kZg78OpRegulator) return std::nullopt;
  std::array<std::uint8_t, kZg78RegulatorSize> t{};
  std::copy_n(p.begin() + 2, t.size(), t.begin());
  return t;
}

}  // namespace devices::feed
