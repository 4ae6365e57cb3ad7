// The readers of typed values.
#include "common/typed_values.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace common {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view trimBlanks(std::string_view t) {
  while (!t.empty() && isBlank(t.front())) t.remove_prefix(1);
  while (!t.empty() && isBlank(t.back())) t.remove_suffix(1);
  return t;
}

// Digits only, at least one, into an unsigned value; nothing past `limit`.
std::optional<unsigned long long> readDigits(std::string_view t, unsigned long long limit) {
  if (t.empty()) return std::nullopt;
  unsigned long long v = 0;
  for (char c : t) {
    if (!isDigit(c)) return std::nullopt;
    const unsigned d = unsigned(c - '0');
    // Tested before multiplying, so the value never passes the limit. With limit 255 and 25 read
    // so far, a 5 passes since (255 - 5) / 10 is 25, and a 6 fails since (255 - 6) / 10 is 24.
    if (v > (limit - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

}  // namespace

// Rewrites the text into a plain form with a point, then lets from_chars convert it, so the result
// does not depend on the program's locale.
std::optional<double> readTypedDecimal(std::string_view text, double low, double high) {
  const std::string_view t = trimBlanks(text);
  std::string plain;  // the number with a point, for the locale-free conversion
  plain.reserve(t.size());
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) {
    // A plus sign is dropped because from_chars does not take one.
    if (t[i] == '-') plain.push_back('-');
    ++i;
  }
  std::size_t digits = 0;
  bool separator = false;
  for (; i < t.size(); ++i) {
    const char c = t[i];
    if (isDigit(c)) {
      plain.push_back(c);
      // Counted so that "-", "," or "+." is refused although each character is allowed.
      ++digits;
    } else if ((c == '.' || c == ',') && !separator) {
      separator = true;
      plain.push_back('.');
    } else {
      // A second separator ends here too, so "1.234,5" is refused rather than read as a thousands
      // group.
      return std::nullopt;
    }
  }
  if (digits == 0) return std::nullopt;
  double v = 0;
  const auto r = std::from_chars(plain.data(), plain.data() + plain.size(), v, std::chars_format::fixed);
  if (r.ec != std::errc() || r.ptr != plain.data() + plain.size() || !std::isfinite(v)) return std::nullopt;
  // Written as a negated test so that a NaN bound refuses the value.
  if (!(v >= low && v <= high)) return std::nullopt;
  return v;
}

std::optional<double> readTypedFloat(std::string_view text) {
  constexpr double kMax = double(std::numeric_limits<float>::max());
  return readTypedDecimal(text, -kMax, kMax);
}

std::optional<long long> readTypedWhole(std::string_view text, long long low, long long high) {
  std::string_view t = trimBlanks(text);
  bool negative = false;
  if (low < 0 && !t.empty() && t.front() == '-') {
    negative = true;
    t.remove_prefix(1);
  }
  // The magnitude allowed for a negative number is -low, computed without negating low itself: for
  // the smallest long long, low + 1 can be negated and low cannot. With low -128 this gives 127 +
  // 1 = 128.
  const unsigned long long limit =
      negative ? (unsigned long long)(-(low + 1)) + 1 : (high < 0 ? 0 : (unsigned long long)high);
  const auto v = readDigits(t, limit);
  if (!v) return std::nullopt;
  // Negates in two steps for the same reason; a magnitude of 128 becomes -127 - 1. "-0" gives 0.
  const long long value = negative ? (*v == 0 ? 0 : -(long long)(*v - 1) - 1) : (long long)*v;
  // Still needed after the limit: with low 10, a "5" passes readDigits and is refused here.
  if (value < low || value > high) return std::nullopt;
  return value;
}

std::optional<std::uint8_t> readAddressPart(std::string_view text) {
  const auto v = readDigits(text, 255);
  if (!v) return std::nullopt;
  return std::uint8_t(*v);
}

std::optional<std::array<std::uint8_t, 4>> readTypedIp4(std::string_view text) {
  std::string_view t = trimBlanks(text);
  std::array<std::uint8_t, 4> a{};
  for (std::size_t k = 0; k < 4; ++k) {
    // The fourth part takes all that is left, so in "1.2.3.4.5" it is "4.5" and fails on the dot.
    // Fewer than three dots ends with npos.
    const std::size_t dot = k < 3 ? t.find('.') : t.size();
    if (dot == std::string_view::npos) return std::nullopt;
    const auto part = readAddressPart(t.substr(0, dot));
    if (!part) return std::nullopt;
    a[k] = *part;
    t.remove_prefix(k < 3 ? dot + 1 : dot);
  }
  return a;
}

}  // namespace common
