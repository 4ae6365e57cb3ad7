// Channel block ".cfg" files read by editors of the older and the newer software.
#include <cstddef>
#include <cstdint>
#include <span>

#include "devices/channel_block/yw_config_file.h"

using namespace devices::yw;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const std::uint8_t> file(data, size);
  for (std::uint16_t sw : {0x0102, 0x0110, 0x020B}) {
    YwConfigSet cfg;
    (void)YwDecodeConfigFile(file, cfg, YwBuildBlockList(sw), sw, [] { return true; });
  }
  return 0;
}
