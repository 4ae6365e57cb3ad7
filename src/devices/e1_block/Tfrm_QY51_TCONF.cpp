/*
 * Fixes the shared conference editor's arguments for this block and its starting size.
 */
#include "devices/e1_block/Tfrm_QY51_TCONF.h"

namespace devices::qy51 {

Tfrm_QY51_TCONF::Tfrm_QY51_TCONF(QWidget* parent) : crossconnect::ConferenceEditorWindow(16, true, parent) {
  setObjectName("Tfrm_QY51_TCONF");
  resize(744, 170);
}

}  // namespace devices::qy51
