// Small text helpers of the site controller's codecs: printf-style formatting into a std::string (a decimal
// point whatever the locale) and the
// decimal reading of a typed field as the editors do it ("%f": leading blanks skipped, the longest number
// prefix taken, anything else counts as 0), independent of the process locale.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace devices::zt {

std::string ztFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The number at the start of `text` (after blanks); nothing when there is none.
std::optional<double> readDecimal(std::string_view text);
// The same, 0 when the text holds no number.
inline double readDecimalOr0(std::string_view text) { return readDecimal(text).value_or(0.0); }
// A whole decimal number ("%d"); nothing when the text does not start with one.
std::optional<long long> readInteger(std::string_view text);

}  // namespace devices::zt
