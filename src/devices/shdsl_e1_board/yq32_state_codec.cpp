// ЯЧ-32 state replies and page texts.
#include "devices/shdsl_e1_board/yq32_state_codec.h"

#include <cstdio>

#include "common/ByteReader.h"
#include "devices/common/g826_format.h"
#include "devices/common/shdsl_line_code.h"

namespace devices::yq32 {

using common::loadU16Le;
using common::loadU32Le;

std::optional<BoardIdentity> decodeIdentity(std::span<const std::uint8_t> p) {
  // The last byte read is p[14], hence the minimum of 15; bytes 11 and 12 are not used.
  if (p.size() < kIdentityReplyMin) return std::nullopt;
  BoardIdentity id;
  id.hardware = loadU16Le(&p[1]);
  id.software = loadU16Le(&p[3]);
  id.fpga = loadU16Le(&p[5]);
  id.dsl = {p[7], p[8], p[9]};
  id.blockedPairs = p[10];
  id.byte12 = p[13];
  id.pageAlarms = p[14];
  return id;
}

namespace {
// r points past the code and index bytes. The record runs to r[39], so 2 + 40 gives the 42-byte
// minimum; r[3], r[18] to r[21] and r[26] to r[33] are passed over.
PairState pairAt(const std::uint8_t* r) {
  PairState s;
  s.state = r[0];
  s.rate = loadU16Le(r + 1);
  // The cast restores the sign: 0xFE reads as -2.
  s.snr = static_cast<std::int8_t>(r[4]);
  s.attenuation = r[5];
  s.es = loadU32Le(r + 6);
  s.ses = loadU32Le(r + 10);
  s.bbe = loadU32Le(r + 14);
  s.uas = loadU32Le(r + 22);
  s.elapsed = loadU32Le(r + 34);
  s.defects = r[38];
  s.lineCode = r[39];
  return s;
}
// Here ses comes before es, the reverse of pairAt(). A record takes 22 bytes, so two of them from
// offset 2 end at 46.
ExtE1State extAt(const std::uint8_t* r) {
  ExtE1State s;
  s.ses = loadU32Le(r);
  s.es = loadU32Le(r + 4);
  s.errors = loadU32Le(r + 8);
  s.uas = loadU32Le(r + 12);
  s.elapsed = loadU32Le(r + 16);
  s.config = r[20];
  s.alarms = r[21];
  return s;
}
std::string num(std::uint32_t v) { return std::to_string(v); }
std::string signedText(int v) { return v > 0 ? "+" + std::to_string(v) : std::to_string(v); }
}  // namespace

std::optional<PairReply> decodePairState(std::span<const std::uint8_t> p) {
  if (p.size() < kPairReplyMin) return std::nullopt;
  // The index is passed on as received and is not limited to kPairs.
  return PairReply{p[1], pairAt(&p[2])};
}

std::optional<std::array<ExtE1State, 2>> decodeExtE1(std::span<const std::uint8_t> p) {
  if (p.size() < kExtE1ReplyMin) return std::nullopt;
  return std::array<ExtE1State, 2>{extAt(&p[2]), extAt(&p[24])};
}

std::optional<IntE1State> decodeIntE1(std::span<const std::uint8_t> p) {
  if (p.size() < kIntE1ReplyMin) return std::nullopt;
  // Five 16-bit masks, one bit per internal stream; intE1Texts() picks the bit.
  return IntE1State{loadU16Le(&p[2]), loadU16Le(&p[4]), loadU16Le(&p[6]), loadU16Le(&p[8]), loadU16Le(&p[10])};
}

std::optional<BoardDate> decodeDate(const std::uint8_t* p, std::size_t n) {
  if (n < kDateReplyMin) return std::nullopt;
  // Byte 5 is skipped between month and day.
  return BoardDate{loadU16Le(p + 2), p[4], p[6], p[7], p[8], p[9]};
}

std::string dateText(const BoardDate& d) {
  char b[64];
  std::snprintf(b, sizeof b, " %02u.%02u.%04u %02u:%02u:%02u", d.day, d.month, d.year, d.hour, d.minute, d.second);
  return b;
}

const char* lineStateText(std::uint8_t code) {
  static const char* const kTexts[] = {"Init", "Preact", "CoreAct", "Data", "PWR Dn", "Except", "Test", "Disable"};
  // The bound is the number of texts in the table, so the two must change together.
  return code < 8 ? kTexts[code] : "Uknown";
}

const char* lineCodeText(std::uint8_t code) {
  switch (code) {
    case 3: return "TCPAM-16";
    case 4: return "TCPAM-32";
    case 5: return "TCPAM-64";
    case 6: return "TCPAM-128";
    default: return "";
  }
}

namespace {
void ratio(double numerator, double den, std::string& m, std::string& e) {
  const auto l = g826RatioLabels(g826Ratio(numerator, den));
  m = l.mantissa;
  e = l.exponent;
}
}  // namespace

PairTexts pairTexts(const PairState& s) {
  PairTexts t;
  t.status = lineStateText(s.state);
  // The channel count is shown just in these two states, otherwise a blank: a rate of 2048 gives
  // 32.
  t.channels = (s.state == kShdslCoreAct || s.state == kShdslData) ? num(s.rate / 64) : " ";
  t.snr = signedText(s.snr);
  t.attenuation = signedText(s.attenuation);
  // One label shows one defect, tested in the order bit 1, bit 0, bit 2, so defects of 3 show
  // "LOSd".
  if (s.defects & 2) t.detail = "LOSd";
  else if (s.defects & 1) t.detail = "SEGDd";
  else if (s.defects & 4) t.detail = "SEGa";
  // Available seconds. The subtraction is unsigned and relies on uas not exceeding elapsed.
  const std::uint32_t as = s.elapsed - s.uas;
  t.uas = g826Duration(s.uas, true);
  t.as = g826Duration(as, true);
  if (s.state == kShdslData) t.lineCode = lineCodeText(s.lineCode);
  t.es = num(s.es);
  t.ses = num(s.ses);
  t.bbe = num(s.bbe);
  // A count of 0 is taken as 1, so an error-free line shows the bound 1 / as instead of a zero
  // ratio, which has no exponent to print.
  ratio(s.es ? s.es : 1, as, t.esr, t.esrExp);
  ratio(s.ses ? s.ses : 1, as, t.sesr, t.sesrExp);
  // Severely errored seconds are taken out of the denominator as well. With bbe 10, as 1000 and
  // ses 0 the ratio is 0.06 / 1000, or 6e-5.
  ratio(s.bbe ? s.bbe * 0.006 : 0.006, std::uint32_t(as - s.ses), t.bber, t.bberExp);
  return t;
}

ExtE1Texts extE1Texts(const ExtE1State& s) {
  ExtE1Texts t;
  const std::uint32_t as = s.elapsed - s.uas;
  t.blocked = s.config & 0x80;
  t.lineCode = (s.config & 8) ? "HDB3" : "AMI";
  t.crcRx = (s.config & 2) ? "Вкл" : "Выкл";
  t.crcTx = (s.config & 4) ? "Вкл" : "Выкл";
  t.loop = s.config & 0x10;
  for (int b = 0; b < 5; ++b) t.alarmLit[std::size_t(b)] = s.alarms & (1u << b);
  // Line code, CRC, loop and alarm fields are already filled at this point and stay valid for a
  // blocked stream.
  if (t.blocked) return t;  // the G.826 labels stay empty
  t.es = num(s.es);
  t.ses = num(s.ses);
  ratio(s.es ? s.es : 1, as, t.esr, t.esrExp);
  ratio(s.ses ? s.ses : 1, as, t.sesr, t.sesrExp);
  // The board sends one error counter, and the configuration decides which label gets it. Bit 0 is
  // tested first, so a config with bits 0 and 1 both set fills the code label and leaves bbe and
  // its ratio empty.
  if (s.config & 1) {
    t.code = num(s.errors);
  } else if (s.config & 2) {
    t.bbe = num(s.errors);
    ratio(s.errors ? s.errors * 0.006 : 0.006, std::uint32_t(as - s.ses), t.bber, t.bberExp);
  } else {
    t.fas = num(s.errors);
  }
  t.uas = g826Duration(s.uas, true);
  t.as = g826Duration(as, true);
  return t;
}

IntE1Texts intE1Texts(const IntE1State& s, int k) {
  // k must be 0 to 15; at 16 the cast would leave an empty mask and all the flags would read as
  // clear.
  const std::uint16_t bit = std::uint16_t(1u << k);
  IntE1Texts t;
  t.lineCode = (s.hdb3 & bit) ? "HDB3" : "AMI";
  t.crcTx = (s.crcTx & bit) ? "Вкл" : "Выкл";
  t.blocked = s.blocked & bit;
  t.lof = s.lof & bit;
  t.loop = s.loop & bit;
  return t;
}

int pageImage(const BoardIdentity& id, int page) {
  // Grey takes precedence over the alarm bit of the Ethernet page. For the rest, pageAlarms of
  // 0x05 turns pages 0 and 2 red.
  if (page == 3 && (id.byte12 & 0x80)) return 3;
  return (id.pageAlarms >> page) & 1;
}

std::string versionText(const BoardIdentity& id) {
  char b[256];
  // The high byte is the major number and the low byte the minor, padded to two digits: 0x0105
  // prints as 1.05.
  std::snprintf(b, sizeof b,
                "Аппаратная версия: %d.%02d\nПрограммная версия: %d.%02d\nВерсия ПЛИС: %d.%02d\nВерсия DSL: %d.%d.%d",
                id.hardware >> 8, id.hardware & 0xFF, id.software >> 8, id.software & 0xFF, id.fpga >> 8,
                id.fpga & 0xFF, id.dsl[0], id.dsl[1], id.dsl[2]);
  return b;
}

}  // namespace devices::yq32
