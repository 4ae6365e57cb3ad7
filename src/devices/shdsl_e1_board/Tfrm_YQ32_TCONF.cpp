/*
 * Builds the shared conference editor window for 8 members with its own initial size.
 */
#include "devices/shdsl_e1_board/Tfrm_YQ32_TCONF.h"

namespace devices::yq32 {

Tfrm_YQ32_TCONF::Tfrm_YQ32_TCONF(QWidget* parent) : crossconnect::ConferenceEditorWindow(8, false, parent) {
  setObjectName("Tfrm_YQ32_TCONF");
  resize(377, 218);
}

}  // namespace devices::yq32
