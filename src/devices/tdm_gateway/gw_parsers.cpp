// Timeslot lists, switch rates and dotted addresses of the gateway editor.
#include "devices/tdm_gateway/gw_parsers.h"

#include <cstdio>

#include "devices/tdm_gateway/gw_model.h"

namespace devices::gw {

// Converts between the operator's texts and the gateway's values: a 32-bit timeslot mask, a rate
// in bit/s and a four-byte address. The functions are independent and keep no state. The list and
// rate parsers drop characters they don't know, while the address parser refuses them.
// gwTimeslotText walks the mask run by run, so bits 1-3 and 5 give "1-3,5". A typed rate passes
// through the rate code, so the result is the rate its code stands for.
std::string gwTimeslotText(std::uint32_t mask) {
  std::string out;
  int i = 0;
  while (i < 32) {
    if (!(mask & (1u << i))) {
      ++i;
      continue;
    }
    int j = i;
    while (j + 1 < 32 && (mask & (1u << (j + 1)))) ++j;
    if (!out.empty()) out += ',';
    out += std::to_string(i);
    if (j > i) out += '-' + std::to_string(j);
    i = j + 1;
  }
  return out;
}

GwTimeslotParse gwParseTimeslots(std::string_view text) {
  std::string clean;
  for (char c : text)
    if ((c >= '0' && c <= '9') || c == '-' || c == ',') clean += c;
  GwTimeslotParse r;
  r.valid = true;
  // Text with nothing usable is a valid empty mask, but "," is not: it holds two empty items.
  if (clean.empty()) return r;
  std::size_t pos = 0;
  while (true) {
    const std::size_t end = clean.find(',', pos);
    const std::string_view item = std::string_view(clean).substr(pos, end == std::string::npos ? clean.npos : end - pos);
    const std::size_t dash = item.find('-');
    auto number = [](std::string_view s) -> int {
      // Two digits at most, so "007" is refused; in "1-2-3" the part after the first dash, "2-3",
      // is refused here as well.
      if (s.empty() || s.size() > 2) return -1;
      int v = 0;
      for (char c : s) {
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
      }
      return v <= 31 ? v : -1;
    };
    if (dash == std::string::npos) {
      const int a = number(item);
      if (a < 0) r.valid = false;
      else r.mask |= 1u << a;
    } else {
      const int a = number(item.substr(0, dash));
      const int b = number(item.substr(dash + 1));
      if (a < 0 || b < 0 || b <= a) {
        r.valid = false;
      } else {
        for (int k = a; k <= b; ++k) r.mask |= 1u << k;
      }
    }
    if (end == std::string::npos) break;
    // After a trailing comma pos equals the length, so the next round reads an empty item and the
    // text is invalid.
    pos = end + 1;
  }
  return r;
}

std::uint32_t gwParseRate(std::string_view text, bool copperPort) {
  std::uint64_t number = 0;
  std::uint64_t unit = 1;
  int fraction = -1;  // digits after the point, -1 before it
  std::size_t chars = 0;
  // chars counts characters, not bytes: a two-byte Cyrillic letter is one of the 99.
  for (std::size_t i = 0; i < text.size() && chars < 99; ++chars) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == 0xD0 && i + 1 < text.size()) {
      const unsigned char d = static_cast<unsigned char>(text[i + 1]);
      i += 2;
      if (d == 0x9A || d == 0xBA) { unit = 1024; break; }        // К к
      if (d == 0x9C || d == 0xBC) { unit = 1048576; break; }     // М м
      continue;
    }
    ++i;
    if (c >= 0x80) {
      while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
      continue;
    }
    if (c == 'K' || c == 'k') { unit = 1024; break; }
    if (c == 'M' || c == 'm') { unit = 1048576; break; }
    if (c == '.') {
      if (fraction < 0) fraction = 0;
      continue;
    }
    if (c >= '0' && c <= '9') {
      // The number stays below 10^12, so even times 1048576 it fits in 64 bits.
      if (number < 100000000000ull) number = number * 10 + (c - '0');
      if (fraction >= 0) ++fraction;
    }
  }
  std::uint64_t rate = number * unit;
  // "1.5M" gives number 15 and fraction 1: 15 * 1048576 / 10 = 1572864.
  for (int k = 0; k < fraction; ++k) rate /= 10;
  if (copperPort && rate > 104857600) rate = 104857600;
  // Without the clamp 4096M, which is 2^32, would narrow to 0.
  if (rate > 0xFFFFFFFFull) rate = 0xFFFFFFFFull;
  return gwRateFromCode(gwCodeFromRate(std::uint32_t(rate)));
}

std::string gwRateEditText(std::uint32_t rate) {
  // gwParseRate reads this text back as 0, since it stops at the letter к with no digits seen.
  if (rate == 0) return "выкл.";
  if (rate >= 1048576) return std::to_string(rate / 1048576) + " Мбит/c";
  return std::to_string(rate / 1024) + " Кбит/c";
}

std::string gwRateDrawText(std::uint32_t code) {
  const std::uint32_t rate = gwRateFromCode(code);
  if (rate < 1048576) return std::to_string(rate / 1024) + " Кбит/с";
  return std::to_string(rate / 1048576) + " Мбит/с";
}

std::optional<std::array<std::uint8_t, 4>> gwParseDotted(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  std::array<std::uint8_t, 4> out{};
  std::size_t pos = 0;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (pos >= text.size() || text[pos] != '.') return std::nullopt;
      ++pos;
    }
    unsigned v = 0;
    std::size_t digits = 0;
    // Stopping at the fourth digit keeps v small, while digits > 3 still refuses a number such as
    // 0001.
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < 4) {
      v = v * 10 + unsigned(text[pos] - '0');
      ++pos;
      ++digits;
    }
    if (digits == 0 || digits > 3 || v > 255) return std::nullopt;
    out[i] = std::uint8_t(v);
  }
  if (pos != text.size()) return std::nullopt;
  return out;
}

std::string gwDottedText(const std::uint8_t* a) {
  char buf[20];
  std::snprintf(buf, sizeof buf, "%d.%d.%d.%d", a[0], a[1], a[2], a[3]);
  return buf;
}

}  // namespace devices::gw
