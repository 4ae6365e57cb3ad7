// Windows-1251 <-> UTF-8 for every text on the wire and in files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace common {

// The Unicode code point of one Windows-1251 byte (0x98, unassigned, maps to U+0098).
char32_t cp1251ToUnicode(std::uint8_t b);
// The Windows-1251 byte of a code point, or -1 when it has none.
int unicodeToCp1251(char32_t c);

std::string cp1251ToUtf8(std::string_view cp1251);
// A character with no Windows-1251 code, or a broken UTF-8 sequence, becomes '?'.
std::string utf8ToCp1251(std::string_view utf8);
// True when every character of the UTF-8 text has a Windows-1251 code.
bool fitsCp1251(std::string_view utf8);

// Case folding of Windows-1251 text (Latin and Cyrillic), for keys compared without case.
std::uint8_t cp1251Lower(std::uint8_t b);
bool cp1251EqualNoCase(std::string_view a, std::string_view b);
// Latin letters to upper case; every other byte as it is.
std::string upperAscii(std::string text);

}  // namespace common
