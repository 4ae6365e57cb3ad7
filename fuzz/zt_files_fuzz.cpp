// Site controller files from disk: ".zt", the cache file, the module table, the 1-Wire image, the window file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "devices/site_controller/zt_config.h"
#include "devices/site_controller/zt_module_table.h"
#include "devices/site_controller/zt_sensor_images.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace devices::zt;
  const std::span<const std::uint8_t> in(data, size);
  ZtConfigImage img;
  decodeZtFile(in, img);
  encodeZtFile(img);
  decodeCacheFile(in);
  ZtModuleTable t;
  t.loadFromFile(in.subspan(0, std::min<std::size_t>(size, kModuleTableSize)));
  for (std::size_t i = 0; i < kModuleEntries; ++i) t.entry(i);
  t.totalStatusSize();
  t.encodeForSave();
  ZtOneWireImage ow;
  ow.loadFromFile(in);
  for (std::size_t i = 0; i < kOneWireSensors; ++i) ow.record(i);
  decodeWindowFile(in);
  return 0;
}
