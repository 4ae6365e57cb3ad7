// The device files of a profile's DevCfg folder through the loaders the windows call when they open: the
// channel block's ".cfg" (YwLoadConfigFile, then saved and read again), a site controller's module files
// (loadModuleConfig, then the status walk over them) and the ЯЧ-32 cache (readCacheFile, then written and
// read again).
// Input: a selector byte (0 channel block, 1 site controller module, 2 ЯЧ-32 cache), two parameter bytes,
// then the file's bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "devices/channel_block/yw_config_file.h"
#include "devices/shdsl_e1_board/yq32_cache_file.h"
#include "devices/site_controller/zt_module_table.h"
#include "devices/site_controller/zt_status_area.h"
#include "support/fuzz_support.h"

namespace {

void channelBlockFile(const std::string& folder, std::uint8_t param, std::span<const std::uint8_t> bytes) {
  using namespace devices::yw;
  static const std::uint16_t kVersions[] = {0x0102, 0x0110, 0x020B, 0x0207};
  const std::uint16_t sw = kVersions[param % 4];
  const bool acceptOther = param & 4;
  const std::string path = YwDeviceConfigPath(folder, 7);
  fuzz::writeBytes(path, bytes);
  const YwBlockList list = YwBuildBlockList(sw);
  YwConfigSet cfg;
  const YwLoadResult r = YwLoadConfigFile(path, cfg, list, sw, [&] { return acceptOther; });
  if (r.status != YwLoadStatus::Read) return;
  // What was read is saved for the program's blocks, reads back, and saves the same bytes again.
  if (!YwSaveConfigFile(path, cfg, list, sw, r.fileCrc)) std::abort();
  YwConfigSet back;
  const YwLoadResult again = YwLoadConfigFile(path, back, list, sw, [] { return false; });
  if (again.status != YwLoadStatus::Read ||
      YwEncodeConfigFile(back, list, sw, r.fileCrc) != YwEncodeConfigFile(cfg, list, sw, r.fileCrc))
    std::abort();
}

void siteControllerModule(const std::string& folder, std::uint8_t type, std::uint8_t size,
                          std::span<const std::uint8_t> bytes) {
  using namespace devices::zt;
  static const std::uint8_t kTypes[] = {kModuleAnalog, kModuleDiscrete, kModuleDry, kModuleSerial, 0, 24};
  ZtModuleEntry e;
  e.type = kTypes[type % 6];
  e.number = std::uint16_t(type >> 3);
  e.statusSize = size;
  fuzz::writeBytes(moduleFilePath(folder, 3, e.type, e.number), bytes);
  const ZtModuleConfig config = loadModuleConfig(folder, 3, e);
  // The frame's walk over a status area taken from the same bytes, present and absent.
  std::vector<ZtStatusInput> inputs(2);
  inputs[0] = {e, true, &config};
  inputs[1] = {e, false, &config};
  std::vector<ZtModuleStatusView> views(inputs.size());
  walkStatus(bytes, inputs, views);
}

void yq32Cache(const std::string& folder, std::uint16_t size, std::span<const std::uint8_t> bytes) {
  using namespace devices::yq32;
  const std::string path = cacheFilePath(folder, 5);
  fuzz::writeBytes(path, bytes);
  const auto buffer = readCacheFile(path, size);
  if (!buffer) return;
  if (buffer->size() > size) std::abort();
  // Written whole and read again, the buffer comes back as it was.
  if (!writeCacheFile(path, *buffer)) std::abort();
  const auto back = readCacheFile(path, size);
  if (!back || *back != *buffer) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const std::uint8_t which = std::uint8_t(in.u8() % 3);
  const std::uint8_t a = in.u8(), b = in.u8();
  const auto bytes = in.rest();
  const std::string folder = fuzz::freshFolder("devcfg");
  if (which == 0) channelBlockFile(folder, a, bytes);
  else if (which == 1) siteControllerModule(folder, a, b, bytes);
  else yq32Cache(folder, std::uint16_t(a << 8 | b), bytes);
  return 0;
}
