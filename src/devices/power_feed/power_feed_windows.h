// Start-up windows of the line-power feed boards and the power supplies.
#pragma once

namespace devices::feed {

void ProvidePowerFeedWindows();

}  // namespace devices::feed
