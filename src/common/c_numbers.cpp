// Locale-free number texts: the C library's conversions run under a "C" locale of their own, per thread.
#include "common/c_numbers.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <locale.h>
#include <vector>

namespace common {

namespace {

// Number formatting and parsing share one "C" locale object, created on first use and kept until
// the process ends. The printf and scanf wrappers switch the calling thread to it through
// CNumbersScope and switch back on return; the strtod and strtof wrappers pass it as an argument
// instead. If newlocale fails, the scopes change nothing and conversions use the current locale.
locale_t cLocale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
  return c;
}

}  // namespace

void UseCNumbers() { std::setlocale(LC_NUMERIC, "C"); }

CNumbersScope::CNumbersScope() : previous_(cLocale() ? uselocale(cLocale()) : nullptr) {}

CNumbersScope::~CNumbersScope() {
  if (previous_) uselocale(static_cast<locale_t>(previous_));
}

std::string vformatC(const char* format, va_list args) {
  CNumbersScope c;
  char buf[512];
  va_list copy;
  // The first vsnprintf uses up its argument list, so it runs on a copy and args stays good for a
  // second pass.
  va_copy(copy, args);
  const int n = std::vsnprintf(buf, sizeof buf, format, copy);
  va_end(copy);
  if (n <= 0) return {};
  // n leaves out the terminator: 511 characters still fit in buf, 512 take the second pass with
  // 513 bytes.
  if (std::size_t(n) < sizeof buf) return std::string(buf, std::size_t(n));
  std::vector<char> big(std::size_t(n) + 1);
  std::vsnprintf(big.data(), big.size(), format, args);
  return std::string(big.data(), std::size_t(n));
}

std::string formatC(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string out = vformatC(format, args);
  va_end(args);
  return out;
}

int scanC(const char* text, const char* format, ...) {
  CNumbersScope c;
  va_list args;
  va_start(args, format);
  const int n = std::vsscanf(text, format, args);
  va_end(args);
  return n;
}

double strtodC(const char* text, char** end) { return cLocale() ? strtod_l(text, end, cLocale()) : std::strtod(text, end); }

float strtofC(const char* text, char** end) { return cLocale() ? strtof_l(text, end, cLocale()) : std::strtof(text, end); }

}  // namespace common
