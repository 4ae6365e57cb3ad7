// The listing file a device gives for "<folder>\*.*": records of u32 change time, u32 size (both big-endian),
// a flags byte (bit 0 folder) and the zero-terminated Windows-1251 name; a record is the name's length + 10 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace net {

inline constexpr std::size_t kListingFixed = 9;  // time, size, flags; the name and its zero follow

struct ListingRecord {
  std::uint32_t time = 0;  // seconds since 1970-01-01
  std::uint32_t size = 0;
  bool folder = false;
  std::string name;        // Windows-1251, as the device gave it
};

struct ListingParse {
  std::vector<ListingRecord> records;
  std::size_t taken = 0;    // bytes of the whole records taken; a cut record is left for the next block
  bool stuck = false;       // a non-empty block without one whole record: asking again would never end
};
// Takes the whole records of one block. Every block begins with a record, so a block holding none whole has
// a record longer than a block (or one cut by the file's end): `stuck`.
ListingParse ParseListingBlock(std::span<const std::uint8_t> block);

void AppendListingRecord(std::vector<std::uint8_t>& out, const ListingRecord& r);

// Why a listed name may not become a file name in the chosen PC folder, or nothing when it may: empty, ".",
// "..", a "/" or "\", or a control character.
std::optional<std::string> ListedNameProblem(std::string_view name);

// The parent of a device folder for the ".." row: from "\a\b\" the entered name "a" and the path "\", from
// "\a\" an empty name and path (listing "\*.*" then leaves "\"); nothing at the top folder "\".
struct ParentStep {
  std::string path;
  std::string name;
};
std::optional<ParentStep> ListingParentStep(std::string_view currentPath);

}  // namespace net
