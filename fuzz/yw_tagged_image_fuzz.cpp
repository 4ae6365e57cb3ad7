// Channel block tagged configuration images as a block of hardware 4.00 or later sends them, read by every
// software form; an image that reads is written again and must read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "devices/channel_block/yw_set_transfer.h"
#include "devices/channel_block/yw_tagged_image.h"

using namespace devices::yw;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const std::uint8_t> image(data, size);
  for (std::uint16_t sw : {0x0200, 0x0207}) {
    YwTaggedImage t;
    t.setSoftware(sw);
    t.setHardware(0x0400);
    YwConfigSet cfg;
    if (!t.unpack(image, cfg)) continue;
    const auto again = t.serialize(cfg);
    YwConfigSet back;
    if (!t.unpack(again, back) || !(t.serialize(back) == again)) std::abort();
  }
  YwConfigSet cfg;
  std::string why;
  (void)YwTakeSetBuffer(image, cfg, YwBuildBlockList(0x0207), 0x0300, 0x0207, &why);
  return 0;
}
