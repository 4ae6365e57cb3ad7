// The channel block's file-system console over requests 0x60: request forms (list first/next entry, mkdir,
// rmdir, del, format), the 42-byte directory entry record of the replies, the listing line, and the command
// line split into its words.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace devices::yw {

inline constexpr std::size_t kYwTermEntryBytes = 42;
inline constexpr std::size_t kYwTermPatternBytes = 40;
inline constexpr std::size_t kYwTermPathBytes = 80;

enum class YwTermOp : std::uint8_t { ListFirst = 1, ListNext = 2, MakeDir = 3, RemoveDir = 4, Delete = 5, Format = 11 };

using YwTermEntry = std::array<std::uint8_t, kYwTermEntryBytes>;

std::vector<std::uint8_t> ywTermListFirst(std::uint16_t seq, const std::string& pattern);
std::vector<std::uint8_t> ywTermListNext(std::uint16_t seq, const std::string& pattern, const YwTermEntry& previous);
std::vector<std::uint8_t> ywTermPathRequest(YwTermOp op, std::uint16_t seq, const std::string& path);
std::vector<std::uint8_t> ywTermFormat(std::uint16_t seq);

// A reply: its operation and either the entry record (list operations) or the result word.
struct YwTermReply {
  std::uint8_t op = 0;
  YwTermEntry entry{};
  std::uint16_t result = 0;  // list: the entry's result word (0 = an entry)
};
// Null when the reply is too short for its operation (list: 4 + 42 bytes, others: 6) or not 0x60.
std::optional<YwTermReply> ywTermParseReply(std::span<const std::uint8_t> p);

// One listing line (Windows-1251 bytes of the name as received; a directory's name in upper case).
std::string ywTermListingLine(const YwTermEntry& e);

// Up to three blank-separated words of at most 79 characters each, of a line of at most 255.
std::vector<std::string> ywTermSplit(const std::string& line);

}  // namespace devices::yw
