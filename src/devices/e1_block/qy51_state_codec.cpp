// ЧЮ-51 state replies and block window texts.
#include "devices/e1_block/qy51_state_codec.h"

#include <algorithm>
#include <cstdio>

#include "common/ByteReader.h"
#include "devices/common/g826_format.h"

namespace devices::qy51 {

using common::loadU16Be;
using common::loadU32Be;

// All offsets are fixed and the highest is byte 68, which the minimum length covers. Bytes without
// a field of their own, such as 18, 19 and 39 to 42, stay available in raw.
std::optional<Qy51BlockState> decodeBlockState(std::span<const std::uint8_t> p) {
  if (p.size() < kStateReplyMin) return std::nullopt;
  Qy51BlockState s;
  std::copy_n(p.begin() + 2, s.raw.size(), s.raw.begin());
  s.hardware = loadU16Be(&p[14]);
  s.software = loadU16Be(&p[16]);
  s.groups = p[20];
  s.ethPorts = p[21];
  s.alarms = p[22];
  std::copy_n(p.begin() + 23, 16, s.status.begin());
  s.loop = loadU16Be(&p[43]);
  s.crc4 = loadU16Be(&p[45]);
  s.ami = p[47];
  std::copy_n(p.begin() + 48, 16, s.sync.begin());
  s.ethEnable = p[64];
  s.pld = {p[66], p[67], p[68]};
  return s;
}

std::optional<std::array<Qy51G826Counters, 4>> decodeG826(std::span<const std::uint8_t> p) {
  if (p.size() < kG826ReplyMin) return std::nullopt;
  std::array<Qy51G826Counters, 4> out{};
  for (std::size_t k = 0; k < 4; ++k) {
    // Each record takes 22 bytes: five 32-bit counters, the mode at offset 20 and one byte that is
    // not read. The fourth starts at 68 and ends at 89. The initializer follows the field order,
    // so ses comes before es.
    const std::uint8_t* r = &p[2 + 22 * k];
    out[k] = {loadU32Be(r), loadU32Be(r + 4), loadU32Be(r + 8), loadU32Be(r + 12), loadU32Be(r + 16), r[20]};
  }
  return out;
}

std::optional<Qy51EthState> decodeEthState(std::span<const std::uint8_t> p) {
  if (p.size() < kEthStateReplyMin) return std::nullopt;
  return Qy51EthState{p[2], p[3], p[4], p[5]};
}

// i must be 0 to 15, as it indexes the status and sync arrays unchecked.
E1RowTexts e1RowTexts(const Qy51BlockState& s, int i) {
  E1RowTexts r;
  const bool crc = s.crc4 & (1u << i);
  r.cells[0] = (s.loop & (1u << i)) ? " Вкл" : " Выкл";
  r.cells[1] = crc ? " Вкл" : " Выкл";
  // One bit serves four streams: rows 4 to 7 all test bit 1.
  r.cells[2] = (s.ami & (1u << (i / 4))) ? " AMI" : " HDB3";
  const std::uint8_t sync = s.sync[std::size_t(i)];
  r.cells[3] = (sync >= 1 && sync <= 16) ? " " + std::to_string(sync) + "E1" : " Внутр";
  const std::uint8_t st = s.status[std::size_t(i)];
  // A clear flag adds as many blanks as its text has characters, so each alarm keeps its place in
  // the cell.
  std::string t;
  t += (st & 0x80) ? " LOS " : "     ";
  t += (st & 0x40) ? "AIS " : "    ";
  t += (st & 0x20) ? "LOF " : "    ";
  t += (st & 0x10) ? "LOM " : "    ";
  t += (st & 0x08) ? (crc ? "ош.CRC " : "ош.ЦСС ") : "       ";
  t += (st & 0x04) ? "RA " : "   ";
  t += (st & 0x02) ? "изв.СЦС " : "        ";
  t += (st & 0x01) ? "изв.CRC " : "        ";
  r.cells[4] = t;
  r.alarm = st != 0;
  return r;
}

std::array<std::string, 10> g826RowTexts(const Qy51G826Counters& c) {
  std::array<std::string, 10> t;
  // Total time less the unavailable time; when it is zero the ratio cells stay empty, which avoids
  // a division by zero.
  const std::uint32_t as = c.total - c.uas;
  t[0] = std::to_string(c.es);
  t[1] = std::to_string(c.ses);
  if (as) {
    // A zero count enters as 1, so with as = 1000 and no errors the ratio is taken from 1 and
    // 1000.
    t[5] = g826RatioText(g826Ratio(c.es ? c.es : 1, as));
    t[6] = g826RatioText(g826Ratio(c.ses ? c.ses : 1, as));
  }
  // Bit 0 wins over bit 1: mode 3 fills t[4] only, and t[7] stays empty.
  if (c.mode & 1) {
    t[4] = std::to_string(c.errors);
  } else if (c.mode & 2) {
    t[2] = std::to_string(c.errors);
    const std::uint32_t den = as - c.ses;
    if (den) t[7] = g826RatioText(g826Ratio(0.006 * (c.errors ? c.errors : 1), den));
  } else {
    t[3] = std::to_string(c.errors);
  }
  t[9] = g826Duration(c.uas, false);
  t[8] = g826Duration(as, false);
  return t;
}

const char* kindText(int kind) {
  if (qy51KindIsBoard(kind)) return "Плата ЧЮ-51";
  if (qy51KindIsBlock(kind)) return "Блок ЧЮ-51";
  return "ЧЮ-???";
}

std::string titleText(const Qy51BlockState& s, const std::string& name, const std::array<std::uint8_t, 4>& a) {
  char b[256];
  std::snprintf(b, sizeof b, " [%s], адрес: [%u.%u.%u.%u]", name.c_str(), a[0], a[1], a[2], a[3]);
  std::string t = std::string(kindText(s.kind())) + b;
  // The parenthesis opened here is closed in the return, after the optional Ethernet part. Group
  // counts outside 1 to 3 read as 16 streams.
  switch (s.groups) {
    case 1: t += "( 4 потока E1"; break;
    case 2: t += "( 8 потоков E1"; break;
    case 3: t += "( 12 потоков E1"; break;
    default: t += "( 16 потоков E1"; break;
  }
  if (s.ethPorts == 1) t += ", 1 Ethernet (100Base-TX)";
  else if (s.ethPorts == 2) t += ", 2 Ethernet (100Base-TX)";
  return t + ")";
}

std::string groupCaption(std::uint8_t groups) {
  switch (groups) {
    case 1: return " 1-4 E1 ";
    case 2: return " 1-8 E1 ";
    case 3: return " 1-12 E1 ";
    default: return " 1-16 E1 ";
  }
}

// One header row plus four rows per group: two groups give 9. Values outside 1 to 3 give the full
// 17.
int gridRows(std::uint8_t groups) { return (groups >= 1 && groups <= 3) ? groups * 4 + 1 : 17; }

// Two separate ranges: 0x0200 to 0x0202 are refused although 0x0110 is accepted.
bool dateButtonVisible(std::uint16_t sw) { return sw >= 0x0203 || (sw >= 0x0110 && sw < 0x0200); }

}  // namespace devices::qy51
