/*
 * Turns the shared conference list into a fixed-size strip that stays above other windows.
 */
#include "devices/e1_block/Tfrm_QY51_TCONF_LIST.h"

namespace devices::qy51 {

Tfrm_QY51_TCONF_LIST::Tfrm_QY51_TCONF_LIST(QWidget* parent) : crossconnect::ConferenceListWindow(parent) {
  setObjectName("Tfrm_QY51_TCONF_LIST");
  setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint);
  setFixedSize(690, 26);
}

}  // namespace devices::qy51
