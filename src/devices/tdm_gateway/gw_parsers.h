// Texts the gateway editor reads from the operator and shows back: timeslot lists, switch rates and dotted
// addresses. UTF-8 in and out.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace devices::gw {

// "1-15,17-31": ascending runs, a run of two or more as "first-last"; an empty mask gives "".
std::string gwTimeslotText(std::uint32_t mask);
struct GwTimeslotParse {
  bool valid = false;
  std::uint32_t mask = 0;  // the bits of the valid items, also when the text as a whole is invalid
};
// Items separated by ','; an item is n or a-b with 0 <= a < b <= 31; characters other than digits, '-' and
// ',' are skipped; an empty item, a number above 31 or a bad range make the text invalid.
GwTimeslotParse gwParseTimeslots(std::string_view text);

// A typed rate ("64K", "1.5M", "2000000") in bit/s after its round trip through the rate code; copper ports
// are capped at 100 Mbit/s first. 0 means no limit.
std::uint32_t gwParseRate(std::string_view text, bool copperPort);
// The text the rate editor shows for a rate: "выкл.", "N Кбит/c" or "N Мбит/c".
std::string gwRateEditText(std::uint32_t rate);
// The text the switch grid draws for a rate code: "N Кбит/с" or "N Мбит/с" (no limit is the caller's).
std::string gwRateDrawText(std::uint32_t code);

// Four decimal numbers 0..255 separated by points, blanks around allowed; nothing for anything else.
std::optional<std::array<std::uint8_t, 4>> gwParseDotted(std::string_view text);
std::string gwDottedText(const std::uint8_t* addr);

}  // namespace devices::gw
