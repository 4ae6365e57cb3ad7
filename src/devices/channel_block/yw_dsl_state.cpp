// The DSL unit's state.
#include "devices/channel_block/yw_dsl_state.h"

#include <algorithm>
#include <bit>
#include <cstdio>

#include "common/ByteReader.h"
#include "devices/common/g826_format.h"
#include "devices/common/shdsl_line_code.h"

namespace devices::yw {

namespace {
// Stores the DSL unit's state replies, chooses the next state request and turns the raw counters
// into display texts. YwDslStateTake sorts a reply by its leading bytes into a pair record or the
// E1 record; the line flags drawn from such data tell YwDslPollStep which requests are worth
// sending, and the two view functions format the stored records. The caller keeps the step counter
// between calls. Hardware version 0x0400 is where the flags change their source from the record to
// the mode byte.
constexpr std::array<const char*, 9> kStates = {"Init", "Preact", "CoreAct", "Data", "PWR Dn",
                                                "Except", "Test", "Disable", "Uknown"};
std::uint32_t dslU32(const std::uint8_t* p) { return common::loadU32Le(p); }
std::string dslNum(std::uint32_t v) { return std::to_string(v); }
std::string signedDb(int v) { return v > 0 ? "+" + std::to_string(v) : std::to_string(v); }

void dslRatio(double n, double d, std::string& m, std::string& e) {
  const auto l = g826RatioLabels(g826Ratio(n, d));
  m = l.mantissa;
  e = l.exponent;
}
// ES/AS, SES/AS and BBE*0.006/(AS-SES), each with its zero count read as 1.
void ratios(std::uint32_t es, std::uint32_t ses, std::uint32_t bbe, std::uint32_t as, std::string* out) {
  // With no available seconds the first four strings stay empty, which avoids a division by zero.
  // No errored seconds in 3600 are shown as 1/3600.
  if (as) {
    dslRatio(es ? es : 1, as, out[0], out[1]);
    dslRatio(ses ? ses : 1, as, out[2], out[3]);
  }
  // Subtracted as doubles, because an unsigned difference would wrap if ses exceeded as.
  const double free = double(as) - double(ses);
  if (free != 0) dslRatio((bbe ? bbe : 1) * 0.006, free, out[4], out[5]);
}
}  // namespace

// False means the reply was not recognised or is too short, and d is then unchanged.
bool YwDslStateTake(YwDslStateData& d, std::span<const std::uint8_t> p, std::uint16_t hw) {
  if (p.size() < 2 || p[0] != 4) return false;
  if (p[1] == 1) {
    if (p.size() < 3 + kYwPairStateSize) return false;
    // The byte is used as an index into the pairs, so larger values are refused first.
    if (p[2] > 3) return false;
    std::copy_n(p.begin() + 3, kYwPairStateSize, d.pairs[p[2]].begin());
    // Older hardware may append the unit mode after the record; without that byte the last known
    // mode stays.
    if (hw < 0x0400 && p.size() > 3 + kYwPairStateSize) d.unitMode = p[3 + kYwPairStateSize];
    return true;
  }
  if (p[1] == 2) {
    if (p.size() < 2 + kYwE1StateSize) return false;
    std::copy_n(p.begin() + 2, kYwE1StateSize, d.e1.begin());
    d.e1Received = true;
    return true;
  }
  return false;
}

YwDslLineFlags YwDslStateFlags(std::span<const std::uint8_t> rec, std::uint8_t mode, std::uint16_t hw) {
  YwDslLineFlags f;
  if (hw < 0x0400) {
    if (rec.size() >= 6) {
      f.a = std::uint16_t(rec[1] | rec[2] << 8);
      f.b = std::uint16_t(rec[4] | rec[5] << 8);
      // Both lines get the union of their stream bits while the higher bits stay separate: a =
      // 0x01 and b = 0x22 become 0x03 and 0x23. A record shorter than six bytes leaves the flags
      // at their defaults.
      const std::uint16_t streams = (f.a | f.b) & 0x0F;
      f.a = std::uint16_t((f.a & ~0x0F) | streams);
      f.b = std::uint16_t((f.b & ~0x0F) | streams);
    }
    return f;
  }
  // The mode's high four bits are the streams, and its line bits are inverted into flag 0x20. Mode
  // 0x3A gives a = 0x13 and b = 0x33.
  const std::uint16_t streams = mode >> 4, eth = mode & 0x08 ? 0x10 : 0;
  f.a = std::uint16_t(streams | eth | (mode & 0x02 ? 0 : 0x20));
  f.b = std::uint16_t(streams | eth | (mode & 0x04 ? 0 : 0x20));
  return f;
}

// Unlike YwDslStateFlags, older hardware's stream bits are not merged here, and a record of three
// to five bytes still fills line A.
YwDslLineFlags YwDslViewFlags(std::span<const std::uint8_t> rec, std::uint8_t mode, std::uint16_t hw) {
  if (hw >= 0x0400) return YwDslStateFlags(rec, mode, hw);
  YwDslLineFlags f;
  if (rec.size() >= 3) f.a = std::uint16_t(rec[1] | rec[2] << 8);
  if (rec.size() >= 6) f.b = std::uint16_t(rec[4] | rec[5] << 8);
  return f;
}

std::vector<std::uint8_t> YwDslPollStep(int& step, const YwDslLineFlags& f, std::uint8_t presence) {
  const int s = step;
  step = s + 1;
  // A line is asked about when its presence bit is set and its 0x20 flag is clear. Line A is
  // presence bit 1 and pair 3 in the request; line B is bit 0 and pair 0.
  const bool aLive = (presence & 0x02) && !(f.a & 0x20), bLive = (presence & 0x01) && !(f.b & 0x20);
  if (s == 0 && aLive) return {4, 1, 3};
  if (s <= 1 && bLive) return {4, 1, 0};
  if (s <= 2 && (presence & 0x0C) && ((f.a | f.b) & 0x03)) return {4, 2};
  // An empty request ends the round, and the next call starts again from line A.
  step = 0;
  return {};
}

int YwStreamsCarried(std::uint16_t flags) {
  const int n = std::popcount(unsigned(flags & 0x0F));
  // Capped at two: flags 0x0F give 2, not 4.
  return n > 1 ? 2 : n;
}

YwPairTexts YwPairView(std::span<const std::uint8_t, kYwPairStateSize> s, bool locked) {
  YwPairTexts t;
  const std::uint8_t state = s[0];
  const std::uint16_t rate = std::uint16_t(s[1] | s[2] << 8);
  // The raw rate is shown in units of 64, so 2048 reads as 32. In other states a single space
  // takes its place.
  t.rate = state == kShdslCoreAct || state == kShdslData ? std::to_string(rate / 64) : " ";
  // The byte is signed: 0xFD shows as -3.
  t.margin = signedDb(std::int8_t(s[4]));
  t.attenuation = signedDb(std::int8_t(s[5]));
  // A locked pair keeps only margin and attenuation; all other texts stay empty.
  if (locked) {
    t.rate.clear();
    return t;
  }
  // State codes past the table show its last entry.
  t.state = kStates[std::min<std::size_t>(state, kStates.size() - 1)];
  const std::uint32_t es = dslU32(&s[6]), ses = dslU32(&s[10]), bbe = dslU32(&s[14]), uas = dslU32(&s[22]), as = dslU32(&s[34]);
  t.es = dslNum(es);
  t.ses = dslNum(ses);
  t.bbe = dslNum(bbe);
  t.uas = g826Duration(uas, true);
  t.as = g826Duration(as, true);
  std::string r[6];
  ratios(es, ses, bbe, as, r);
  t.esr = r[0], t.esrPow = r[1], t.sesr = r[2], t.sesrPow = r[3], t.bber = r[4], t.bberPow = r[5];
  const std::uint8_t bits = s[38];
  // One text is shown even if several bits are set: bit 1 wins over bit 0, and bit 0 over bit 2.
  t.status = bits & 2 ? "LOSd" : bits & 1 ? "SEGDd" : bits & 4 ? "SEGa" : "";
  return t;
}

YwStreamTexts YwStreamView(std::span<const std::uint8_t, kYwE1StateSize> e1, int stream, bool shown) {
  YwStreamTexts t;
  if (!shown || stream < 0 || stream > 1) return t;
  const std::uint8_t* r = &e1[std::size_t(stream) * kYwE1StreamSize];
  // This record stores ses before es, the reverse of the pair record.
  const std::uint32_t ses = dslU32(r), es = dslU32(r + 4), err = dslU32(r + 8), uas = dslU32(r + 12), as = dslU32(r + 16);
  const std::uint8_t cfg = r[20], alarms = r[21];
  t.es = dslNum(es);
  t.ses = dslNum(ses);
  std::string x[6];
  ratios(es, ses, err, as, x);
  t.esr = x[0], t.esrPow = x[1], t.sesr = x[2], t.sesrPow = x[3];
  // The same error counter is shown under one of three headings, chosen by the configuration bits.
  // Bit 0 takes precedence, and the BBE ratio is filled only when bit 1 decides.
  if (cfg & 1) {
    t.cv = dslNum(err);
  } else if (cfg & 2) {
    t.bbe = dslNum(err);
    t.bber = x[4], t.bberPow = x[5];
  } else {
    t.fas = dslNum(err);
  }
  t.uas = g826Duration(uas, true);
  t.as = g826Duration(as, true);
  t.code = cfg & 8 ? "HDB3" : "AMI";
  t.crcIn = cfg & 2 ? "Вкл" : "Выкл";
  t.crcOut = cfg & 4 ? "Вкл" : "Выкл";
  for (int i = 0; i < 5; ++i) t.alarms[std::size_t(i)] = alarms >> i & 1;
  return t;
}

}  // namespace devices::yw
