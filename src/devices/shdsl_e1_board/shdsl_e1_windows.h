// The SHDSL/E1 board family's start-up windows and its entry in the tree's opener.
#pragma once

namespace devices::yq32 {

// Provides Tfrm_YQ32 and Tfrm_YQ32_RxTxCfg to the start-up window table (before start-up).
void ProvideShdslE1BoardWindows();

}  // namespace devices::yq32
