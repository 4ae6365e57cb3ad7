// Windows-1251 code table and UTF-8 conversion.
#include "common/cp1251.h"

#include <array>

namespace common {
namespace {

// Converts text between Windows-1251 and UTF-8 one character at a time, with the Unicode code
// point as the step between. This table covers bytes 0x80 to 0xBF; ASCII and the letters from 0xC0
// up are computed. Encoding searches the same table backwards, so both directions agree.
// utf8ToCp1251 and fitsCp1251 run the same two steps, but the first puts a '?' where the second
// gives up. The case helpers work on the bytes directly.
constexpr std::array<char16_t, 64> kHigh80 = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
};

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    // The lead byte holds the length mark and the top bits, each following byte six bits more:
    // 0x0416 becomes 0xD0 0x96.
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Decodes one UTF-8 character at s[i]; returns false on a broken sequence (i still advances).
bool nextUtf8(std::string_view s, std::size_t& i, char32_t& c) {
  auto b = static_cast<unsigned char>(s[i]);
  int n;
  if (b < 0x80) { c = b; ++i; return true; }
  if ((b & 0xE0) == 0xC0) { c = b & 0x1F; n = 1; }
  else if ((b & 0xF0) == 0xE0) { c = b & 0x0F; n = 2; }
  else if ((b & 0xF8) == 0xF0) { c = b & 0x07; n = 3; }
  else { ++i; return false; }
  ++i;
  for (int k = 0; k < n; ++k) {
    // The byte that breaks a sequence is not consumed, so the next call starts on it: for 0xD0
    // 0x41 the first call fails and the second yields 'A'.
    if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return false;
    c = (c << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
    ++i;
  }
  // Indexed by the number of continuation bytes. It rejects overlong forms: 0xC0 0x80 decodes to
  // 0, below the 0x80 a two-byte form must reach. Surrogates are refused as well.
  static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  if (c < kMin[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
  return true;
}

}  // namespace

char32_t cp1251ToUnicode(std::uint8_t b) {
  if (b < 0x80) return b;
  if (b < 0xC0) return kHigh80[b - 0x80];
  // Bytes 0xC0 to 0xFF follow the order of U+0410 to U+044F, so 0xE0 gives 0x0430.
  return 0x0410 + (b - 0xC0);
}

int unicodeToCp1251(char32_t c) {
  if (c < 0x80) return static_cast<int>(c);
  if (c >= 0x0410 && c <= 0x044F) return static_cast<int>(0xC0 + (c - 0x0410));
  for (int i = 0; i < 64; ++i)
    if (kHigh80[static_cast<std::size_t>(i)] == c) return 0x80 + i;
  return -1;
}

std::string cp1251ToUtf8(std::string_view in) {
  std::string out;
  // Two bytes per character are enough for Cyrillic letters; three-byte characters such as U+20AC
  // may make the string grow.
  out.reserve(in.size() * 2);
  for (char ch : in) appendUtf8(out, cp1251ToUnicode(static_cast<std::uint8_t>(ch)));
  return out;
}

std::string utf8ToCp1251(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    char32_t c = 0;
    // nextUtf8 has moved i on by at least one byte even when it fails, so the loop always ends.
    if (!nextUtf8(in, i, c)) { out.push_back('?'); continue; }
    int b = unicodeToCp1251(c);
    out.push_back(b < 0 ? '?' : static_cast<char>(b));
  }
  return out;
}

bool fitsCp1251(std::string_view in) {
  std::size_t i = 0;
  while (i < in.size()) {
    char32_t c = 0;
    if (!nextUtf8(in, i, c)) return false;
    if (unicodeToCp1251(c) < 0) return false;
  }
  return true;
}

std::uint8_t cp1251Lower(std::uint8_t b) {
  if (b >= 'A' && b <= 'Z') return static_cast<std::uint8_t>(b + 32);
  if (b >= 0xC0 && b <= 0xDF) return static_cast<std::uint8_t>(b + 32);
  // These pairs have no common distance: 0xA8 moves by 16, 0xA5 by 15 and 0xB2 by 1, so each is
  // listed.
  switch (b) {
    case 0xA8: return 0xB8;  // Ё
    case 0xAA: return 0xBA;  // Є
    case 0xAF: return 0xBF;  // Ї
    case 0xB2: return 0xB3;  // І
    case 0xA1: return 0xA2;  // Ў
    case 0xA5: return 0xB4;  // Ґ
    case 0x80: return 0x90;
    case 0x81: return 0x83;
    case 0x8A: return 0x9A;
    case 0x8C: return 0x9C;
    case 0x8D: return 0x9D;
    case 0x8E: return 0x9E;
    case 0x8F: return 0x9F;
    case 0xA3: return 0xBC;
    case 0xBD: return 0xBE;
    default: return b;
  }
}

bool cp1251EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (cp1251Lower(static_cast<std::uint8_t>(a[i])) != cp1251Lower(static_cast<std::uint8_t>(b[i]))) return false;
  return true;
}

std::string upperAscii(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return text;
}

}  // namespace common
