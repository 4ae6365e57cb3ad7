// Values as an operator types them into a field: one reader for each kind, so that every field of a kind takes
// the same texts and refuses the same texts. A reader gives nothing for a text it does not take; the field then
// shows its own message, keeps what was typed and sends nothing. Nothing is cut, wrapped or defaulted.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace common {

// A decimal number: blanks around it, an optional sign, digits with a point or a comma between the whole and
// the fractional part ("14,5", "14.5", " 14,5 ", "-0,25", ",5", "3."). Refused: anything after the number
// ("14,5x"), an empty text, words such as "nan" and "inf", exponents ("1e400"), and a value outside low..high.
std::optional<double> readTypedDecimal(std::string_view text, double low, double high);
// The same for a field kept as a 32-bit float: within the float's finite range.
std::optional<double> readTypedFloat(std::string_view text);

// A whole number: blanks around it, decimal digits only (a minus sign only when low is below 0), within
// low..high; a number past the bounds is refused, never wrapped ("300" for a byte, "4294967297").
std::optional<long long> readTypedWhole(std::string_view text, long long low, long long high);

// One part of an IPv4 address: digits only, 0..255, no blanks.
std::optional<std::uint8_t> readAddressPart(std::string_view text);
// An IPv4 address "a.b.c.d" of four parts, with blanks around the whole address only (" 10.20.3.6 ").
std::optional<std::array<std::uint8_t, 4>> readTypedIp4(std::string_view text);

}  // namespace common
