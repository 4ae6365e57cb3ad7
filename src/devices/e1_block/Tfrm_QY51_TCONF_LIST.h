// Tfrm_QY51_TCONF_LIST: the ЧЮ-51 list of conference channels (a dialog that stays on top).
#pragma once

#include "devices/common/crossconnect/ConferenceWindows.h"

namespace devices::qy51 {

class Tfrm_QY51_TCONF_LIST : public crossconnect::ConferenceListWindow {
  Q_OBJECT
 public:
  explicit Tfrm_QY51_TCONF_LIST(QWidget* parent = nullptr);
};

}  // namespace devices::qy51
