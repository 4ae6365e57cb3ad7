// Request and reply forms of the channel block's file-system console.
#include "devices/channel_block/yw_term_codec.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/ByteReader.h"
#include "common/cp1251.h"

namespace devices::yw {

namespace {
// Builds the console's binary requests, decodes their replies and handles the text on both sides.
// Each request starts as a zero-filled buffer from the common header (0x60, operation,
// little-endian sequence number), into which strings are copied. A listing is a chain: the entry
// of one reply goes into the next ywTermListNext request and can be printed with
// ywTermListingLine.
std::vector<std::uint8_t> header(YwTermOp op, std::uint16_t seq, std::size_t length) {
  std::vector<std::uint8_t> b(length, 0);
  b[0] = 0x60;
  b[1] = std::uint8_t(op);
  common::storeU16Le(&b[2], seq);
  return b;
}
// Copies at most field - 1 bytes, so the buffer's zero fill always ends the string; a 40-byte
// pattern keeps 39 characters.
void putZ(std::vector<std::uint8_t>& b, std::size_t at, std::size_t field, const std::string& s) {
  std::memcpy(&b[at], s.data(), std::min(s.size(), field - 1));
}
// Ends at the first blank or zero, or at `n`, since a full name field has no terminator.
std::string part(const std::uint8_t* p, std::size_t n) {
  std::size_t len = 0;
  while (len < n && p[len] != ' ' && p[len] != 0) ++len;
  return std::string(reinterpret_cast<const char*>(p), len);
}
}  // namespace

std::vector<std::uint8_t> ywTermListFirst(std::uint16_t seq, const std::string& pattern) {
  auto b = header(YwTermOp::ListFirst, seq, 4 + kYwTermPatternBytes);
  putZ(b, 4, kYwTermPatternBytes, pattern);
  return b;
}

std::vector<std::uint8_t> ywTermListNext(std::uint16_t seq, const std::string& pattern, const YwTermEntry& previous) {
  auto b = header(YwTermOp::ListNext, seq, 4 + kYwTermPatternBytes + kYwTermEntryBytes);
  putZ(b, 4, kYwTermPatternBytes, pattern);
  std::copy(previous.begin(), previous.end(), b.begin() + 4 + kYwTermPatternBytes);
  return b;
}

std::vector<std::uint8_t> ywTermPathRequest(YwTermOp op, std::uint16_t seq, const std::string& path) {
  auto b = header(op, seq, 4 + kYwTermPathBytes);
  putZ(b, 4, kYwTermPathBytes, path);
  return b;
}

std::vector<std::uint8_t> ywTermFormat(std::uint16_t seq) { return header(YwTermOp::Format, seq, 4); }

std::optional<YwTermReply> ywTermParseReply(std::span<const std::uint8_t> p) {
  if (p.size() < 2 || p[0] != 0x60) return std::nullopt;
  YwTermReply r;
  r.op = p[1];
  if (r.op == 1 || r.op == 2) {
    if (p.size() < 4 + kYwTermEntryBytes) return std::nullopt;
    std::copy_n(p.begin() + 4, kYwTermEntryBytes, r.entry.begin());
    // The result is the record's last word, bytes 44-45 of the reply; other operations carry
    // theirs at 4.
    r.result = common::loadU16Le(&r.entry[40]);
    return r;
  }
  if (p.size() < 6) return std::nullopt;
  r.result = common::loadU16Le(&p[4]);
  return r;
}

std::string ywTermListingLine(const YwTermEntry& e) {
  std::string name = part(&e[0], 8), ext = part(&e[8], 3);
  // The offsets follow a FAT directory entry: 8.3 name at 0, attributes at 11 with 0x10 for a
  // directory, size at 28.
  const bool dir = e[11] & 0x10;
  char line[96];
  if (dir) {
    for (auto* s : {&name, &ext})
      for (char& c : *s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    // Five blanks replace the dot, the extension and its blank, so the columns line up.
    if (ext.empty()) std::snprintf(line, sizeof line, "%-8s     <DIR>", name.c_str());
    else std::snprintf(line, sizeof line, "%-8s.%-3s <DIR>", name.c_str(), ext.c_str());
  } else {
    const std::uint32_t size = common::loadU32Le(&e[28]);
    if (ext.empty()) std::snprintf(line, sizeof line, "%-8s     <%u bytes>", name.c_str(), size);
    else std::snprintf(line, sizeof line, "%-8s.%-3s <%u bytes>", name.c_str(), ext.c_str(), size);
  }
  return line;
}

std::vector<std::string> ywTermSplit(const std::string& lineIn) {
  const std::string line = lineIn.substr(0, 255);
  std::vector<std::string> words;
  std::size_t i = 0;
  while (words.size() < 3) {
    while (i < line.size() && line[i] == ' ') ++i;
    if (i >= line.size()) break;
    std::size_t j = i;
    while (j < line.size() && line[j] != ' ') ++j;
    // A longer word is cut to 79 characters, and its tail is skipped because `i` moves to the
    // word's real end.
    words.push_back(line.substr(i, std::min<std::size_t>(j - i, 79)));
    i = j;
  }
  return words;
}

}  // namespace devices::yw
