// The gateway's ".cfg" file: a file that loads is written back byte for byte, and one that does not leaves
// the model untouched; the loaded model then converts to the wire form and back for every type.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "devices/tdm_gateway/gw_cfg_file.h"
#include "support/fuzz_support.h"

using namespace devices::gw;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  GwModel model;
  model.setDefaults();
  const GwModel before = model;
  const auto err = gwDecodeCfg({data, size}, model);
  if (err != GwCfgError::None) {
    if (!(model == before)) std::abort();
    return 0;
  }
  const auto again = gwEncodeCfg(model);
  if (std::memcmp(again.data(), data, kCfgFileSize) != 0) std::abort();
  for (std::uint16_t type : {kTypeHN45, kTypeHN47, kTypeYI08}) {
    GwModel m = model;
    const GwWire w = gwToWire(m, type);
    gwFromWire(w);
    gwFromWire(w, true);
  }
  return 0;
}
