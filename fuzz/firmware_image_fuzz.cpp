// Firmware image files: any bytes read as an image for a few device types, with and without the hardware check.
#include <cstddef>
#include <cstdint>
#include <span>

#include "net/firmware_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> file(data, size);
  for (std::uint16_t type : {2, 16, 18}) {
    auto r = net::FwReadImageBytes(file, type, net::kDefaultFwSignature);
    if (r.result == net::FwReadResult::Ok && r.image.blocks.size() != std::size_t(r.image.blockCount) * net::kFwBlockSize)
      __builtin_trap();
    net::FwReadImageBytes(file, type, net::kDefaultFwSignature, std::uint16_t(0x61));
  }
  return 0;
}
