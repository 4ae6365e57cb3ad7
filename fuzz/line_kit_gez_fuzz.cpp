// A line path kit configuration file as the editor opens it: the bytes as an image, the check byte, the
// mapper turned to the editor's numbering and committed with validation, for each kind of modem and the
// second-kind regenerator.
#include <cstddef>
#include <cstdint>

#include "devices/line_kit/kit_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace devices::kit;
  KitImage file{};
  if (ParseGezBytes({data, size}, file) != GezResult::Ok) return 0;
  for (std::uint8_t kind : {1, 3, 5, 7, 14, 0x40}) {
    KitImage work{}, config{};
    KitRegisterMap done{};
    const KitImageKind k = kitImageKind(kind);
    if (LoadConfigImage(file, work, config, done, k)) {
      (void)PortMode(work, kind);
      (void)RateChannels(work);
      if (!k.secondE1) (void)NumberEthernetSlots(work, RateChannels(work));
    }
  }
  return 0;
}
