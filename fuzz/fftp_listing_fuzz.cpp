// Listing blocks of a device's folder: whole records only, every count inside the block.
#include <cstddef>
#include <cstdint>

#include "net/fftp_listing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto p = net::ParseListingBlock(std::span<const std::uint8_t>(data, size));
  if (p.taken > size) __builtin_trap();
  for (const auto& r : p.records) (void)net::ListedNameProblem(r.name);
  (void)net::ListingParentStep(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
