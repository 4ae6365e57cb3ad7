// Fuzz target: the ЯЧ-32 configuration container decoder (directory, section bounds and CRCs).
#include <cstddef>
#include <cstdint>
#include <span>

#include "devices/shdsl_e1_board/yq32_container.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  devices::yq32::ConfigImage image{};
  (void)devices::yq32::decodeContainer(std::span<const std::uint8_t>(data, size), image);
  return 0;
}
