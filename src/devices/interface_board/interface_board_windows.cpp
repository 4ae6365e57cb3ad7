// The interface board window (type 2) and the interface unit's statistics window (type 1): one instance each.
#include "devices/interface_board/interface_board_windows.h"

#include "devices/common/family_window.h"
#include "devices/interface_board/TWY007_wndStat.h"
#include "devices/interface_board/Tfrm_YH_25.h"

namespace devices::yh {

void ProvideInterfaceBoardWindows() {
  provideFamilyWindow<Tfrm_YH_25>("Tfrm_YH_25", app::FamilyWindow::Tfrm_YH_25);
  provideFamilyWindow<TWY007_wndStat>("TWY007_wndStat", app::FamilyWindow::TWY007_wndStat);
}

}  // namespace devices::yh
