// Start-up window of the optical path family.
#pragma once

namespace devices::jupath {

class Tfrm_JU_CONF;

void ProvideOpticalPathWindows();
// Makes `editor` the one the unit windows open and the device window hands the transfer replies to.
void BindOpticalPathEditor(Tfrm_JU_CONF* editor);

}  // namespace devices::jupath
