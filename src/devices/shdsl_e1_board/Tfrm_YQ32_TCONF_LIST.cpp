/*
 * Gives the shared conference list plain window flags, making it top-level even with a parent.
 */
#include "devices/shdsl_e1_board/Tfrm_YQ32_TCONF_LIST.h"

namespace devices::yq32 {

Tfrm_YQ32_TCONF_LIST::Tfrm_YQ32_TCONF_LIST(QWidget* parent) : crossconnect::ConferenceListWindow(parent) {
  setObjectName("Tfrm_YQ32_TCONF_LIST");
  setWindowFlags(Qt::Window);
  resize(690, 26);
}

}  // namespace devices::yq32
