// Listing records of the device file system, their names' checks and the ".." path rule.
#include "net/fftp_listing.h"

#include "common/ByteReader.h"

namespace net {

// Turns listing blocks into records and back, checks whether a listed name can serve as a file
// name, and works out the step up from a device folder. The functions share no state. A listing
// longer than one block is parsed block by block, and `taken` tells how far the whole records
// reached, so the next block can begin with the record that was cut.
ListingParse ParseListingBlock(std::span<const std::uint8_t> block) {
  ListingParse out;
  std::size_t at = 0;
  // `at` never passes the block's size, so the subtraction cannot wrap.
  while (block.size() - at > kListingFixed) {
    std::size_t end = at + kListingFixed;
    while (end < block.size() && block[end] != 0) ++end;
    if (end >= block.size()) break;  // the name's zero lies beyond the block
    ListingRecord r;
    r.time = common::loadU32Be(&block[at]);
    r.size = common::loadU32Be(&block[at + 4]);
    r.folder = (block[at + 8] & 1) != 0;
    r.name.assign(reinterpret_cast<const char*>(&block[at + kListingFixed]), end - (at + kListingFixed));
    out.records.push_back(std::move(r));
    // Skips the zero too: a record at 0 named "ab" has its zero at 11, so the next begins at 12.
    at = end + 1;
  }
  out.taken = at;
  out.stuck = out.records.empty() && !block.empty();
  return out;
}

void AppendListingRecord(std::vector<std::uint8_t>& out, const ListingRecord& r) {
  std::uint8_t fixed[kListingFixed];
  common::storeU32Be(fixed, r.time);
  common::storeU32Be(fixed + 4, r.size);
  fixed[8] = r.folder ? 1 : 0;
  out.insert(out.end(), fixed, fixed + kListingFixed);
  out.insert(out.end(), r.name.begin(), r.name.end());
  out.push_back(0);
}

std::optional<std::string> ListedNameProblem(std::string_view name) {
  if (name.empty()) return "пустое имя";
  if (name == "." || name == "..") return "имя каталога \"" + std::string(name) + "\"";
  // Unsigned, or Windows-1251 letters from 0x80 up could be negative and count as control
  // characters.
  for (unsigned char c : name) {
    if (c == '/' || c == '\\') return "разделитель пути в имени";
    if (c < 0x20 || c == 0x7F) return "управляющий символ в имени";
  }
  return std::nullopt;
}

std::optional<ParentStep> ListingParentStep(std::string_view path) {
  if (path.size() < 2 || path.back() != '\\') return std::nullopt;  // "\" (or nothing listed yet): the top
  std::string_view rest = path.substr(0, path.size() - 1);          // "\a\b"
  const std::size_t cut = rest.rfind('\\');
  if (cut == std::string_view::npos) return std::nullopt;
  rest = rest.substr(0, cut + 1);  // "\a\": the last folder dropped
  if (rest.size() < 2) return ParentStep{};  // the parent is the top: list "\*.*"
  std::string_view inner = rest.substr(0, rest.size() - 1);  // "\a"
  const std::size_t cut2 = inner.rfind('\\');
  ParentStep s;
  // For "\a\b\c\" `inner` is "\a\b", which gives the path "\a\" and the name "b".
  s.path = std::string(inner.substr(0, cut2 + 1));
  s.name = std::string(inner.substr(cut2 + 1));
  return s;
}

}  // namespace net
