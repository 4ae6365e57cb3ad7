// The ЖХ-42 clock/generator board window: one instance, opened from the tree for type 3.
#include "devices/clock_board/clock_board_windows.h"

#include "devices/clock_board/TJX42_FORM.h"
#include "devices/common/family_window.h"

namespace devices::jx42 {

void ProvideClockBoardWindows() { provideFamilyWindow<TJX42_FORM>("TJX42_FORM", app::FamilyWindow::TJX42_FORM); }

}  // namespace devices::jx42
