// Simulated channel block (type 16): the block model's port list and routing, its hello reply and the
// firmware upgrade on 11268.
#include "net/firmware_image.h"
#include "sim/models/model_common.h"

namespace net::sim {

void RegisterChannelBlockModel(Simulator& s) {
  s.registerModel(blockModel(s, 16, [](Simulator& sim, SimDevice& d) {
    if (reqPort(d) == kFwPortChannelBlock) SimFirmwareRequest(sim, d);
  }));
}

}  // namespace net::sim
