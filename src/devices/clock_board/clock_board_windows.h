// The ЖХ-42 clock/generator board window made at start-up and opened from the tree.
#pragma once

namespace devices::jx42 {
void ProvideClockBoardWindows();
}  // namespace devices::jx42
