#include "devices/site_controller/zt_text.h"

#include <cctype>
#include <charconv>
#include <cstdarg>

#include "common/c_numbers.h"

namespace devices::zt {

std::string ztFormat(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string out = common::vformatC(format, ap);
  va_end(ap);
  return out;
}

namespace {
std::string_view skipBlanks(std::string_view t) {
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
  return t;
}
}  // namespace

std::optional<double> readDecimal(std::string_view text) {
  text = skipBlanks(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  double v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::general);
  if (r.ec != std::errc()) return std::nullopt;
  return negative ? -v : v;
}

std::optional<long long> readInteger(std::string_view text) {
  text = skipBlanks(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  long long v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec != std::errc()) return std::nullopt;
  return v;
}

}  // namespace devices::zt
