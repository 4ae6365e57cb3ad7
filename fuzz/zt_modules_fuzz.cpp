// Expansion module input from disk and wire: the four module files, the status walk over a chunk reply, the
// application list and the module replies.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "devices/site_controller/zt_app_list.h"
#include "devices/site_controller/zt_module_configs.h"
#include "devices/site_controller/zt_module_protocol.h"
#include "devices/site_controller/zt_status_area.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace devices::zt;
  const std::span<const std::uint8_t> in(data, size);
  ZtModuleConfigFile<Zt86Config> f86;
  ZtModuleConfigFile<Zt87Config> f87;
  ZtModuleConfigFile<Zt89Config> f89;
  ZtModuleConfigFile<Zt91Config> f91;
  decodeModuleConfigFile(in, f86);
  decodeModuleConfigFile(in, f87);
  decodeModuleConfigFile(in, f89);
  decodeModuleConfigFile(in, f91);
  parseAppList(in);

  // The status walk: the input is a chunk reply, followed by the modules its table would hold.
  ZtStatusArea area;
  area.reset(801);
  area.store(in);
  const ZtModuleConfig configs[4] = {f86.config, f87.config, f89.config, f91.config};
  const std::uint8_t types[4] = {22, 23, 25, 26};
  std::vector<ZtStatusInput> mods(32);
  for (std::size_t i = 0; i < mods.size(); ++i) {
    const std::uint8_t b = i < size ? data[i] : 0;
    mods[i].entry.type = types[b & 3];
    mods[i].entry.statusSize = std::uint16_t(b >> 2);
    mods[i].present = (b & 0x80) == 0;
    mods[i].config = &configs[b & 3];
  }
  std::vector<ZtModuleStatusView> out(32);
  walkStatus(area.bytes(), mods, out);

  decodeEntryPair(in);
  decodeTableCommit(in);
  decodePresence(in);
  decodeModuleWriteAck(in);
  decodeModuleApply(in);
  decodeModuleRead(in);
  decodeSensorValue(in);
  decodeCurrentCheck(in);
  ZtPlanTransfer tr;
  tr.start(1, 100, {});
  tr.onReply(in);
  ZtModuleWriter w;
  w.start(22, 1, writeImage(Zt86Config::defaults()), 5, true);
  w.onReply(in);
  return 0;
}
