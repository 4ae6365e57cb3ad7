// Site controller files from disk: ".zt", the cache file, the module table, the 1-Wire image, the window file.
// What decodes is encoded again and must decode to the same; the module table and the 1-Wire image also go
// through the loaders and savers the windows call.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "devices/site_controller/zt_config.h"
#include "devices/site_controller/zt_module_table.h"
#include "devices/site_controller/zt_sensor_images.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace devices::zt;
  const std::span<const std::uint8_t> in(data, size);
  ZtConfigImage img;
  if (decodeZtFile(in, img) == ZtFileResult::Ok) {
    const auto file = encodeZtFile(img);
    ZtConfigImage back;
    ImageTake take;
    // Compared as bytes: a limit that holds a NaN is the same NaN written again.
    if (decodeZtFile(file, back, &take) != ZtFileResult::Ok || take.refused || encodeZtFile(back) != file)
      std::abort();
  }
  if (const auto cache = decodeCacheFile(in)) {
    const auto bytes = encodeConfigImage(*cache);
    const auto back = decodeCacheFile(bytes);
    if (!back || encodeConfigImage(*back) != bytes) std::abort();
  }

  const std::string folder = fuzz::freshFolder("zt_files");
  const std::string tablePath = folder + "/1PlanZT.cfg", owPath = folder + "/1_1wire.cfg";
  fuzz::writeBytes(tablePath, in.subspan(0, std::min<std::size_t>(size, kModuleTableSize)));
  ZtModuleTable t;
  if (loadModuleTable(tablePath, t) != 0) std::abort();
  for (std::size_t i = 0; i < kModuleEntries; ++i) t.entry(i);
  t.totalStatusSize();
  if (saveModuleTable(tablePath, t) != 0) std::abort();  // t now holds what was written
  ZtModuleTable again;
  if (loadModuleTable(tablePath, again) != 0 || !(again == t) || again.encodeForSave() != t.bytes()) std::abort();

  fuzz::writeBytes(owPath, in);
  ZtOneWireImage ow;
  loadOneWireConfig(owPath, ow);
  for (std::size_t i = 0; i < kOneWireSensors; ++i) ow.record(i);
  if (!saveOneWireConfig(owPath, ow)) std::abort();
  ZtOneWireImage owBack;
  loadOneWireConfig(owPath, owBack);
  if (!(owBack == ow)) std::abort();

  if (const auto w = decodeWindowFile(in)) {
    const auto bytes = encodeWindowFile(*w);
    const auto back = decodeWindowFile(bytes);
    if (!back || back->top != w->top || back->left != w->left || back->width != w->width || back->height != w->height)
      std::abort();
  }
  return 0;
}
