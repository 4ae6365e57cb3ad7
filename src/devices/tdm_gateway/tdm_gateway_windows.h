// The gateway family's start-up window and its entry in the tree's opener.
#pragma once

namespace devices::gw {

// Provides TwndHN45_main to the start-up window table and the opener (types 36, 38, 39).
void ProvideTdmGatewayWindows();

}  // namespace devices::gw
