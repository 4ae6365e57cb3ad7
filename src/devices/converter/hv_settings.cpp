// The HV-04 settings packet and the write's checks.
#include "devices/converter/hv_settings.h"

#include <algorithm>
#include <cstdio>

#include "common/ByteReader.h"
#include "common/cp1251.h"

namespace devices::hv {

namespace {

// Offsets of the settings packet.
constexpr std::size_t kHvSpeedAt = 2, kHvDataBitsAt = 6, kHvStopBitsAt = 7, kHvParityAt = 8, kHvServerIpAt = 9,
                      kHvServerPortAt = 13, kHvMacAt = 15, kHvIpAt = 21, kHvMaskAt = 25, kHvGatewayAt = 29,
                      kHvPortAt = 33, kHvDhcpAt = 35, kHvLabelAt = 36;

bool hvDigit(char c) { return c >= '0' && c <= '9'; }
// Takes both letter cases; -1 marks any other character, so callers test for a negative value
// before combining digits.
int hvHexDigit(char c) {
  if (hvDigit(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
// Moves the caller's position past spaces only; a tab stays and makes the parse fail.
void hvSkipBlanks(const std::string& t, std::size_t& at) {
  while (at < t.size() && t[at] == ' ') ++at;
}
// Decimal digits at `at` (blanks before them skipped), at most `max`.
std::optional<std::uint32_t> hvDecimal(const std::string& t, std::size_t& at, std::uint32_t max) {
  hvSkipBlanks(t, at);
  if (at >= t.size() || !hvDigit(t[at])) return std::nullopt;
  // 64 bits wide, so that one digit too many is seen as larger than even the greatest 32-bit `max`
  // instead of wrapping round.
  std::uint64_t v = 0;
  while (at < t.size() && hvDigit(t[at])) {
    v = v * 10 + std::uint64_t(t[at++] - '0');
    // Checked after each digit, which keeps the value small however long the text is. With max
    // 255, "256" runs through 2 and 25 and is refused at 256.
    if (v > max) return std::nullopt;
  }
  return std::uint32_t(v);
}
// `at` is a copy here: the caller's position does not move.
bool hvOnlyBlanksFrom(const std::string& t, std::size_t at) {
  hvSkipBlanks(t, at);
  return at == t.size();
}

std::string hvIpText(const std::array<std::uint8_t, 4>& a) {
  char b[24];
  std::snprintf(b, sizeof b, " %d.%d.%d.%d", a[0], a[1], a[2], a[3]);
  return b;
}

}  // namespace

std::array<std::uint8_t, 2> HvReadRequest() { return {1, 2}; }

std::vector<std::uint8_t> HvBuildWritePacket(const HvSettings& s) {
  // The zero fill supplies the label's padding, its terminator and the tail, so only the fields
  // themselves are written below.
  std::vector<std::uint8_t> p(kHvWriteSize, 0);
  p[0] = 1;
  p[1] = 1;
  // High byte first: 9600 is 0x2580 and goes out as 00 00 25 80 at offsets 2 to 5.
  common::storeU32Be(&p[kHvSpeedAt], s.speed);
  p[kHvDataBitsAt] = s.dataBits;
  p[kHvStopBitsAt] = s.stopBits;
  p[kHvParityAt] = s.parity;
  std::copy(s.serverIp.begin(), s.serverIp.end(), &p[kHvServerIpAt]);
  common::storeU16Be(&p[kHvServerPortAt], s.serverPort);
  std::copy(s.mac.begin(), s.mac.end(), &p[kHvMacAt]);
  std::copy(s.ip.begin(), s.ip.end(), &p[kHvIpAt]);
  std::copy(s.mask.begin(), s.mask.end(), &p[kHvMaskAt]);
  std::copy(s.gateway.begin(), s.gateway.end(), &p[kHvGatewayAt]);
  common::storeU16Be(&p[kHvPortAt], s.port);
  p[kHvDhcpAt] = s.dhcp;
  // At most 50 bytes from offset 36 reach offset 85, so byte 86 keeps its zero and ends the label
  // even at full length.
  const std::size_t n = std::min(s.label.size(), kHvLabelChars);
  std::copy(s.label.begin(), s.label.begin() + std::ptrdiff_t(n), &p[kHvLabelAt]);  // the rest stays zero
  return p;
}

std::optional<HvSettings> HvParseSettings(std::span<const std::uint8_t> p) {
  // This one check covers every read below: the last field, the label, ends at 36 + 51 = 87, which
  // is kHvReplySize.
  if (p.size() < kHvReplySize) return std::nullopt;
  HvSettings s;
  s.speed = common::loadU32Be(&p[kHvSpeedAt]);
  s.dataBits = p[kHvDataBitsAt];
  s.stopBits = p[kHvStopBitsAt];
  s.parity = p[kHvParityAt];
  std::copy_n(&p[kHvServerIpAt], 4, s.serverIp.begin());
  s.serverPort = common::loadU16Be(&p[kHvServerPortAt]);
  std::copy_n(&p[kHvMacAt], 6, s.mac.begin());
  std::copy_n(&p[kHvIpAt], 4, s.ip.begin());
  std::copy_n(&p[kHvMaskAt], 4, s.mask.begin());
  std::copy_n(&p[kHvGatewayAt], 4, s.gateway.begin());
  s.port = common::loadU16Be(&p[kHvPortAt]);
  s.dhcp = p[kHvDhcpAt];
  const auto label = p.subspan(kHvLabelAt, kHvLabelField);
  // When the field holds no NUL, find() returns its end and all 51 bytes become the label.
  const auto end = std::find(label.begin(), label.end(), std::uint8_t(0));
  s.label.assign(label.begin(), end);
  return s;
}

HvReply HvParseReply(std::span<const std::uint8_t> p) {
  // The length is tested first because both leading bytes are read here and below.
  if (p.size() < 2 || p[0] == 0) return std::monostate{};
  if (p[1] == 1) return HvConfirmed{};
  if (p[1] == 2) {
    if (auto s = HvParseSettings(p)) return *s;
  }
  return std::monostate{};
}

HvForm HvShowSettings(const HvSettings& s) {
  HvForm f;
  f.speed = std::to_string(s.speed);
  // 8 data bits give index 3, 5 give 0; a 9 has no button and gives -1.
  f.dataBitsIndex = s.dataBits >= 5 && s.dataBits <= 8 ? s.dataBits - 5 : -1;
  f.stopBitsIndex = s.stopBits <= 2 ? s.stopBits : -1;
  // Any value but 4 shows as parity on, and HvCheckForm() then turns the tick into 3, whatever
  // value was read.
  f.parity = s.parity != 4;
  f.serverIp = hvIpText(s.serverIp);
  f.ip = hvIpText(s.ip);
  f.mask = hvIpText(s.mask);
  f.gateway = hvIpText(s.gateway);
  f.serverPort = " " + std::to_string(s.serverPort);
  f.port = " " + std::to_string(s.port);
  char mac[24];
  std::snprintf(mac, sizeof mac, " %02X:%02X:%02X:%02X:%02X:%02X", s.mac[0], s.mac[1], s.mac[2], s.mac[3], s.mac[4],
                s.mac[5]);
  f.mac = mac;
  f.dhcp = s.dhcp != 0;
  f.label = common::cp1251ToUtf8(s.label);
  return f;
}

// Each octet is read by hvDecimal(), so blanks may stand before any of them but not before a
// point: "1. 2.3.4" is accepted, "1 .2.3.4" is not. Trailing blanks are allowed, other trailing
// text is not.
std::optional<std::array<std::uint8_t, 4>> HvParseIp(const std::string& t) {
  std::array<std::uint8_t, 4> a{};
  std::size_t at = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    if (i > 0) {
      if (at >= t.size() || t[at] != '.') return std::nullopt;
      ++at;
    }
    const auto v = hvDecimal(t, at, 255);
    if (!v) return std::nullopt;
    a[i] = std::uint8_t(*v);
  }
  if (!hvOnlyBlanksFrom(t, at)) return std::nullopt;
  return a;
}

std::optional<std::array<std::uint8_t, 6>> HvParseMac(const std::string& t) {
  std::array<std::uint8_t, 6> m{};
  std::size_t at = 0;
  hvSkipBlanks(t, at);
  for (std::size_t i = 0; i < 6; ++i) {
    if (i > 0) {
      if (at >= t.size() || t[at] != ':') return std::nullopt;
      ++at;
    }
    // Both digits must lie within the text before they are read.
    if (at + 2 > t.size()) return std::nullopt;
    const int hi = hvHexDigit(t[at]), lo = hvHexDigit(t[at + 1]);
    // Exactly two digits are needed: in "0A:1:..." the second pair is "1:", whose colon is no
    // digit, so the text is refused.
    if (hi < 0 || lo < 0) return std::nullopt;
    m[i] = std::uint8_t(hi * 16 + lo);
    at += 2;
  }
  if (!hvOnlyBlanksFrom(t, at)) return std::nullopt;
  return m;
}

// The whole text must be the number, blanks around it aside: "80x", "-1" and an empty text give
// nothing, and so does "70000" with max 65535.
std::optional<std::uint32_t> HvParseNumber(const std::string& t, std::uint32_t max) {
  std::size_t at = 0;
  const auto v = hvDecimal(t, at, max);
  if (!v || !hvOnlyBlanksFrom(t, at)) return std::nullopt;
  return v;
}

// Stops at the first failing field and returns only its message, so the order of the checks
// decides which one the user sees. Settings are returned only when every check has passed.
HvChecked HvCheckForm(const HvForm& f) {
  HvSettings s;
  // A field that is empty, no decimal number or out of range gets its own "Не ..." text.
  const auto speed = HvParseNumber(f.speed, 0xFFFFFFFFu);
  if (!speed) return std::string("Не выбрана скорость работы USART !");
  s.speed = *speed;
  if (f.dataBitsIndex < 0 || f.dataBitsIndex > 3) return std::string("Не выбрано количество бит данных!");
  // The inverse of HvShowSettings(): index 3 becomes 8 data bits.
  s.dataBits = std::uint8_t(5 + f.dataBitsIndex);
  if (f.stopBitsIndex < 0 || f.stopBitsIndex > 2) return std::string("Не выбрано количество стоповых битов!");
  s.stopBits = std::uint8_t(f.stopBitsIndex);
  s.parity = f.parity ? 3 : 4;
  const auto serverIp = HvParseIp(f.serverIp);
  if (!serverIp) return std::string("Неправильно задан IP адрес !");
  s.serverIp = *serverIp;
  const auto serverPort = HvParseNumber(f.serverPort, 0xFFFF);
  if (!serverPort) return std::string("Не указан порт сервера !");
  s.serverPort = std::uint16_t(*serverPort);
  const auto mac = HvParseMac(f.mac);
  if (!mac) return std::string("Неправильно задан MAC адрес !");
  s.mac = *mac;
  const auto ip = HvParseIp(f.ip);
  if (!ip) return std::string("Неправильно задан собственный IP адрес !");
  s.ip = *ip;
  const auto mask = HvParseIp(f.mask);
  if (!mask) return std::string("Неправильно задана маска подсети !");
  s.mask = *mask;
  const auto gateway = HvParseIp(f.gateway);
  if (!gateway) return std::string("Неправильно задан Gateway !");
  s.gateway = *gateway;
  const auto port = HvParseNumber(f.port, 0xFFFF);
  if (!port) return std::string("Не указан порт платы !");
  s.port = std::uint16_t(*port);
  if (f.label.empty()) return std::string("Не задана метка платы!");
  // Converted before it is cut, because the limit counts Windows-1251 bytes. Fifty Cyrillic
  // letters take 100 bytes in UTF-8 but 50 here, so they fit whole.
  s.label = common::utf8ToCp1251(f.label);
  if (s.label.size() > kHvLabelChars) s.label.resize(kHvLabelChars);
  s.dhcp = f.dhcp ? 1 : 0;
  return s;
}

}  // namespace devices::hv
