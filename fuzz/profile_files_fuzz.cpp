// The profile files through the real loaders, read from a temporary profile folder: conf_nodes.cfg with
// sound.cfg, alarm_mask.cfg, raw_tree.dat and conf_nodes_con_desc.cfg, then DevTree.dtr and pr_info.txt.
// Input: a byte saying which files exist, then each file's bytes (16-bit length first) in that order.
#include <cstdint>
#include <string>

#include "app/profile/device_table.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const std::uint8_t present = in.u8();
  const std::string folder = fuzz::freshFolder("profile");
  const char* names[] = {"conf_nodes.cfg", "sound.cfg", "alarm_mask.cfg", "raw_tree.dat",
                         "conf_nodes_con_desc.cfg", "DevTree.dtr", "pr_info.txt"};
  for (int i = 0; i < 7; ++i) {
    const auto bytes = in.part();
    if (!(present & (1u << i))) fuzz::writeBytes(folder + "/" + names[i], bytes);  // bit set: the file is missing
  }

  static app::DeviceTables tables;
  const app::ProfileConfigFiles files = app::profileConfigFilesIn(folder);
  const app::ProfileLoadResult r = app::LoadProfileConfig(files, tables);
  // A load either fills the tables or leaves them empty with a message.
  if (r.loaded == !r.message.empty() && !r.missing) std::abort();
  if (!r.loaded && tables.DeviceCount != 0 && !r.missing) std::abort();
  const app::TreeLoadResult tree = app::LoadProfileTree(folder + "/DevTree.dtr", folder + "/pr_info.txt", tables);
  if (tree.status == app::TreeLoadStatus::Loaded && tree.itemNodeIds.size() != tree.lines.size()) std::abort();
  app::readProfileName(folder + "/pr_info.txt");
  tables.clear();
  return 0;
}
