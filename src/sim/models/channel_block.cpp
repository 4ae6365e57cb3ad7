// Simulated channel block (type 16): the block model's port list and routing and its hello reply.
#include "sim/models/model_common.h"

namespace net::sim {

void RegisterChannelBlockModel(Simulator& s) { s.registerModel(blockModel(s, 16, {})); }

}  // namespace net::sim
