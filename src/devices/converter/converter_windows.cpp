// The HV-04 converter window: one instance, opened from the tree for type 28.
#include "devices/converter/converter_windows.h"

#include "devices/common/family_window.h"
#include "devices/converter/Tfrm_HV_Main.h"

namespace devices::hv {

void ProvideConverterWindows() { provideFamilyWindow<Tfrm_HV_Main>("Tfrm_HV_Main", app::FamilyWindow::Tfrm_HV_Main); }

}  // namespace devices::hv
