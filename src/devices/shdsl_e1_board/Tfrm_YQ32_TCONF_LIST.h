// Tfrm_YQ32_TCONF_LIST: the ЯЧ-32 list of conference channels (a sizeable window, not on top).
#pragma once

#include "devices/common/crossconnect/ConferenceWindows.h"

namespace devices::yq32 {

class Tfrm_YQ32_TCONF_LIST : public crossconnect::ConferenceListWindow {
  Q_OBJECT
 public:
  explicit Tfrm_YQ32_TCONF_LIST(QWidget* parent = nullptr);
};

}  // namespace devices::yq32
